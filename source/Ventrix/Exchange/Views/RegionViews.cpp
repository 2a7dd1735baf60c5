#include "Ventrix/Exchange/Views/RegionViews.h"

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Regions/Region.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace SolverInterface {

using namespace Ventrix;

namespace {

constexpr std::string_view flowRate = "Flow Rate";
constexpr std::string_view massFlowRate = "Mass Flow Rate";

/// 0 without the variable.
float meanOf(Region& region, const Variable* variable, MonitorWeighting weighting = MonitorWeighting::Size)
{
    NullVariableModifier modifier(variable);
    return variable ? region.EvaluateMonitor(modifier, {.weighting = weighting}).value : 0;
}

template <class Modifier>
float flowThrough(Region& region, const Variable* pressure)
{
    Modifier modifier(pressure, &region);
    const float flow = pressure ? region.EvaluateMonitor(modifier, {.weighting = MonitorWeighting::Sum}).value : 0;
    return region.monitorSum == MonitorSum::AddReversed ? -flow : flow;
}

} // namespace

void SolverRegion::attach(const EntityCollection& entities, SolveState& solve)
{
    model_ = &solve.model;
    region_ = model_->findRegion(regionNumber);
    for (auto& [quantity, reference] : variables)
        reference.resolve(entities);
}

void SolverRegion::describe(ExchangeRecord& r)
{
    std::vector<std::pair<std::string, AttributeReference>> entries(variables.begin(), variables.end());
    r.value("RegionNumber", regionNumber);
    r.list("Size", entries, [&](auto& entry) {
        r.value("Key", entry.first);
        entry.second.describe(r);
    });
    if (r.reading()) {
        region_ = nullptr;
        variables = decltype(variables)(entries.rbegin(), entries.rend()); // of two with one key, the later
    }
}

bool SolverRegion::operator==(const SolverRegion& other) const
{
    return regionNumber == other.regionNumber && variables == other.variables;
}

const Variable* SolverRegion::findVariable(std::string_view name) const
{
    return name == "Velocity" ? &model_->GetVariableCntrl().velocityMagnitude : model_->findVariable(name);
}

void SolverRegion::publish(Phase phase, Indexes indexes) const
{
    if (phase != Phase::BeforeHandler || !region_)
        return;
    for (const auto& [quantity, reference] : variables)
        if (const Slot slot = reference.resolved)
            slot.write(regionValue(*region_, quantity), indexes);
}

float SolverVolumeRegion::regionValue(Region& region, const std::string& quantity) const
{
    return meanOf(region, findVariable(quantity));
}

float SolverFaceRegion::regionValue(Region& region, const std::string& quantity) const
{
    using enum RegionAttributeType;
    if (quantity == "Open Area") {
        const auto* resistance = region.attribute<Ventrix::FaceResistance>();
        return 100 * (resistance ? resistance->controlledOpenAreaFraction() : 1);
    }
    if (region.has(FixFlow))
        return fixedFlowValue(region, quantity);
    const bool passesAir = region.has(FixPressure) || region.has(FaceResistance) || region.has(FlowDevice);
    return passesAir ? openingValue(region, quantity) : 0;
}

float SolverFaceRegion::fixedFlowValue(Region& region, const std::string& quantity) const
{
    const FixFlow& fixed = *region.attribute<FixFlow>();
    if (quantity == flowRate)
        return fixed.flow;
    if (quantity == massFlowRate)
        return fixed.massFlow;

    const Variable* variable = findVariable(quantity);
    const auto* environment = region.attribute<Environment>();
    const bool comesWithAir = quantity == VariableNames::temperature || quantity == VariableNames::humidity;
    if (comesWithAir && fixed.flow >= 0 && variable && environment)
        if (const auto incoming = environment->valueOf(quantity))
            return *incoming;
    return meanOf(region, variable);
}

float SolverFaceRegion::openingValue(Region& region, const std::string& quantity) const
{
    const Variable* pressure = findVariable(VariableNames::pressure);
    if (quantity == massFlowRate)
        return flowThrough<MassFlowRateVariableModifier>(region, pressure);
    const float flow = flowThrough<FlowRateVariableModifier>(region, pressure);
    if (quantity == flowRate)
        return flow;
    return meanOf(region, findVariable(quantity), flow >= 0 ? MonitorWeighting::Flow : MonitorWeighting::Size);
}

} // namespace SolverInterface
