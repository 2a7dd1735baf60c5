#pragma once

#include "Ventrix/Attributes/RegionAttributeType.h"
#include "Ventrix/Exchange/Transformations.h"
#include "Ventrix/Exchange/Views/SolverData.h"

namespace Ventrix {
class RegionAttribute;
}

namespace SolverInterface {

/// A view of one region attribute. Without that attribute it publishes NaN, and takes nothing.
class SolverRegionAttribute : public SolverDataAbstract {
public:
    Ventrix::RegionAttributeType regAttrType = Ventrix::RegionAttributeType::None;
    int regAttrNumber = -1;
    /// Of the entity with the view's named attributes; for the two controls, of the value itself.
    AttributeReference reference;

    void attach(const EntityCollection& entities, SolveState& solve) final;
    void describe(ExchangeRecord& r) override;
    bool operator==(const SolverRegionAttribute& other) const;

protected:
    virtual void resolveAttributes() {}

    /// Null when the attribute is missing, or of another class.
    template <class T>
    T* solverObject() const
    {
        return dynamic_cast<T*>(solverObject_);
    }

    template <class T, class Get>
    void publish(Slot slot, Get get, Indexes indexes) const;

private:
    Ventrix::RegionAttribute* solverObject_ = nullptr;
};

template <class View, SolverDataType type>
using SolverRegionAttributeEx = SolverDataBaseEx<View, type, SolverRegionAttribute>;

/// `operator==` of a view whose record is its base's.
template <class View, SolverDataType type>
class PlainAttributeView : public SolverRegionAttributeEx<View, type> {
public:
    using SolverRegionAttribute::operator==;
};

class SolverController final : public PlainAttributeView<SolverController, SolverDataType::Controller> {
    void resolveAttributes() override;
    void onStart(Phase phase, bool isContinue) override;
    void onStepEnd(Phase phase) override;
    void onControllerUpdate(Phase phase) override;
    void publishReadings(Indexes indexes) const;
    void takeInputs(int setPointIndex, Indexes echoedAt) const;

    Slot gain_, gainScaling_, output_, smoothing_, error_, input_, deadBand_, setPoint_, gainOverride_, outputOverride_;
};

/// Publishes a sensor's value, or sets that of an external one.
class SolverSensor final : public PlainAttributeView<SolverSensor, SolverDataType::Sensor> {
    void resolveAttributes() override;
    void onStart(Phase phase, bool isContinue) override;
    void onStepStart(Phase phase) override;
    void onStepEnd(Phase phase) override;
    bool isExternal() const;

    Slot value_, override_;
};

class SolverACUCooling final : public PlainAttributeView<SolverACUCooling, SolverDataType::ACUCooling> {
    void resolveAttributes() override;
    void onStart(Phase phase, bool isContinue) override;
    void onStepEnd(Phase phase) override;

    Slot temperatureOut_;
};

class SolverHeatExchanger final : public PlainAttributeView<SolverHeatExchanger, SolverDataType::HeatExchanger> {
    void resolveAttributes() override;
    void onStart(Phase phase, bool isContinue) override;
    void onStepStart(Phase phase) override;
    void onStepEnd(Phase phase) override;

    Slot flowRate_, temperature_, temperatureOut_;
};

class SolverCurveControl final : public PlainAttributeView<SolverCurveControl, SolverDataType::CurveControl> {
    void onStart(Phase phase, bool isContinue) override;
    void onStepEnd(Phase phase) override;
};

/// Sets a multiplier. A number that is not finite is ignored.
class SolverValueControl final : public SolverRegionAttributeEx<SolverValueControl, SolverDataType::ValueControl> {
public:
    SolverExchange::Transformations::Family::Storage transformation;

    void describe(ExchangeRecord& r) override;
    bool operator==(const SolverValueControl& other) const;

private:
    void onStart(Phase phase, bool /*isContinue*/) override { onStepStart(phase); }
    void onStepStart(Phase phase) override;
};

/// Sets what an environment prescribes.
class SolverEnvironment final : public PlainAttributeView<SolverEnvironment, SolverDataType::Environment> {
    void resolveAttributes() override;
    void onStart(Phase phase, bool /*isContinue*/) override { onStepStart(phase); }
    void onStepStart(Phase phase) override;

    std::map<std::string, Slot> values_; ///< by solved variable
};

} // namespace SolverInterface
