#pragma once

#include "Ventrix/Exchange/Views/SolverData.h"

#include <map>

namespace Ventrix {
class Region;
class Variable;
} // namespace Ventrix

namespace SolverInterface {

/// Publishes quantities of one region.
class SolverRegion : public SolverDataAbstract {
public:
    int regionNumber = -1;
    std::map<std::string, AttributeReference> variables; ///< by quantity

    void attach(const EntityCollection& entities, SolveState& solve) final;
    void describe(ExchangeRecord& r) final;
    bool operator==(const SolverRegion& other) const;

protected:
    /// Collective.
    virtual float regionValue(Ventrix::Region& region, const std::string& quantity) const = 0;
    /// Null when it is not solved.
    const Ventrix::Variable* findVariable(std::string_view name) const;

private:
    void onStart(Phase phase, bool /*isContinue*/) final { publish(phase, atStart); }
    void onStepEnd(Phase phase) final { publish(phase, atStepEnd); }
    void publish(Phase phase, Indexes indexes) const;

    Ventrix::ModelContext* model_ = nullptr;
    Ventrix::Region* region_ = nullptr;
};

/// Besides the variables it knows "Flow Rate", "Mass Flow Rate" and "Open Area".
class SolverFaceRegion final : public SolverDataBaseEx<SolverFaceRegion, SolverDataType::FaceRegion, SolverRegion> {
public:
    using SolverRegion::operator==;

private:
    float regionValue(Ventrix::Region& region, const std::string& quantity) const override;
    float fixedFlowValue(Ventrix::Region& region, const std::string& quantity) const;
    float openingValue(Ventrix::Region& region, const std::string& quantity) const;
};

/// Means by volume.
class SolverVolumeRegion final
    : public SolverDataBaseEx<SolverVolumeRegion, SolverDataType::VolumeRegion, SolverRegion> {
public:
    using SolverRegion::operator==;

private:
    float regionValue(Ventrix::Region& region, const std::string& quantity) const override;
};

} // namespace SolverInterface
