#pragma once

#include "Ventrix/Attributes/Flow/FieldPattern.h"
#include "Ventrix/Attributes/RegionAttribute.h"
#include "Ventrix/Monitors/SensorGroup.h"

#include <optional>

namespace Ventrix {

class CurveControl;
class FanControl;
class RegionCoupling;

/// Where a fixed flow takes its rate from. The values are stored in files.
enum class FixFlowOption {
    FlowRate = 0,
    FlowRateAlternative = 1, ///< has the same rate as `FlowRate`
    CurveControl = 2,
    Coupling = 3,           ///< the weighted sum of other regions' fixed flows
    VelocityComponents = 4, ///< the rate is the flow value
    CurveArrayControl = 5,
    Controller = 6,
    External = 7, ///< another model writes the rate
};

/// Prescribes the flow through a boundary region; positive into the domain. An index that names nothing counts as none.
class FixFlow final : public RegionAttribute {
public:
    static constexpr auto listType = RegionAttributeType::FixFlow;

    /// The values are stored in files.
    enum class DmDpOption { None = 0, FromCurve = 1 };

    FixFlowOption option = FixFlowOption::FlowRate;
    DmDpOption dMdPOption = DmDpOption::None;
    float flowValue = 0;         ///< the specified flow: m³/s, or kg/s with `useMassFlow`
    Float3 velocityComponents{}; ///< m/s
    Float3 surfaceNormal{};
    int curveControlIndex = 0; ///< curve control or curve array control, by the option
    int couplingIndex = 0;
    int spatialMappingIndex = -1; ///< region coupling
    int transientCurve = -1;
    int dllMultiplierIndex = -1;
    int controllerIndex = -1;
    int controllerResponseCurve = -1;
    int fanControlIndex = -1;
    bool momentumConvectionModification = false;
    bool useVelocity = false; ///< the face velocities are kept, and the flow follows from them
    bool useMassFlow = false;
    std::optional<SensorGroup> sensorGroup; ///< its reading shifts the input of the curve
    std::optional<FieldPattern> flowPattern;
    float relaxation = 0.1f; ///< of flows that follow a curve

    // State
    float flow = 0;            ///< m³/s
    float massFlow = 0;        ///< kg/s
    float lastAppliedFlow = 0; ///< the flow for which the region last set its face velocities
    float flowRatio = 1;       ///< of a curve's flow to the specified one
    float dMdP = 0;            ///< the slope of the flow over pressure
    bool updated = false;      ///< in this outer iteration; the solve loop clears it
    bool havePreviousValue = false;

    FixFlow();

    bool equals(const RegionAttribute& other) const override;
    int settingsVersion() const override { return 18; }
    void resolveReferences() override;
    bool hasState() const override { return true; }
    void commitStep() override;
    void setTransientMultiplier(int curve) override { transientCurve = curve; }
    int dllMultiplier() const override { return dllMultiplierIndex; }
    void setDllMultiplier(int control) override { dllMultiplierIndex = control; }

    /// The prescribed quantity: the mass flow with `useMassFlow`, else the volume flow.
    float governingFlow() const { return useMassFlow ? massFlow : flow; }
    float& governingFlow() { return useMassFlow ? massFlow : flow; }
    bool isOutflow() const { return governingFlow() < 0; }
    bool followsCurve() const
    {
        return option == FixFlowOption::CurveControl || option == FixFlowOption::CurveArrayControl;
    }
    FanControl* fanControl() const;

    /// Sets the governing flow, the ratio and dM/dP for the region with that number, unless `updated`. Collective.
    void updateFlowRate(int regionNumber);
    /// Makes the mass flow of a coupled flow the weighted sum of its sources' mass flows.
    void updateCoupledMassFlow();
    void registerWithController() const;

    // Combining boundary regions. The curves and couplings that the flow names change with it.
    bool canMergeWith(const FixFlow& other) const;
    void mergeFrom(const FixFlow& other, float weight);
    void scale(float factor);

protected:
    void describeSettings(Record r) override;
    void describeState(Record r) override;

private:
    void describeSource(Record r);
    float sourceFlow(int regionNumber);
    float curveFlow(CurveControl& curve, int regionNumber);
    float coupledFlow() const;
    float controlledFlow() const;
    float sensorOffset() const;
    CurveControl* curveControl() const;
    RegionCoupling* coupling() const;

    bool firstUpdate_ = true;
};

} // namespace Ventrix
