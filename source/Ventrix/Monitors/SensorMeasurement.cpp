#include "Ventrix/Monitors/Sensor.h"

#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/WeightedMean.h"
#include "Ventrix/Variables/VariableCntrl.h"

namespace Ventrix {
namespace {

constexpr std::string_view flowRateName = "Flow Rate";
constexpr std::string_view massFlowRateName = "Mass Flow Rate";

const Variable* findMeasuredVariable(const AttributeContext& context, std::string_view name)
{
    if (name == "Velocity")
        return context.solvedVariables() ? &context.solvedVariables()->velocityMagnitude : nullptr;
    if (name == flowRateName || name == massFlowRateName)
        return context.findVariable(VariableNames::pressure);
    return context.findVariable(name);
}

MonitorQuery queryOf(const Sensor& sensor)
{
    return {.weighting = static_cast<MonitorWeighting>(sensor.averageType)};
}

/// Over the supply or the return faces of every object at and below the region.
MonitorValue faceGroupMean(const Sensor& sensor, Region& region)
{
    const CompositeRegion* object = region.asComposite();
    if (!object)
        return {};
    WeightedMean mean;
    const auto add = [&](MonitorValue part) { mean.add(part.value, part.weight); };
    if (!object->IsSupplyReturnPath()) {
        for (const auto& member : object->GetMembers())
            add(faceGroupMean(sensor, *member));
        return mean.result();
    }
    const bool supply = sensor.dataType == SensorDataType::FirstFaceGroup;
    NullVariableModifier modifier(*sensor.variable);
    // A member without faces on this process still takes part in the reduction; one without any weighs nothing.
    for (const auto& member : (supply ? object->supplyComposite() : object->returnComposite())->GetMembers())
        if (member->asFace())
            add(member->EvaluateMonitor(modifier, queryOf(sensor)));
    return mean.result();
}

/// The temperature of a solid that the cells beside its region do not show, as the solution matrix left it.
std::optional<float> storedTemperature(const Region& region)
{
    const auto* level = region.attribute<GeometricalModellingLevel>();
    if (region.asFace() && level && level->levelType == 0)
        return region.monitor.values[Monitor::MeanSolidTemperature];
    if (region.partType == PartType::MonitoredSurface)
        return region.monitor.values[Monitor::MeanSurfaceTemperature];
    return std::nullopt;
}

float regionMean(const Sensor& sensor, Region& region)
{
    const Variable* variable = *sensor.variable;
    MonitorQuery query = queryOf(sensor);
    if (sensor.variableName == flowRateName) {
        FlowRateVariableModifier modifier(variable, &region);
        return region.EvaluateMonitor(modifier, query).value;
    }
    if (sensor.variableName == massFlowRateName) {
        MassFlowRateVariableModifier modifier(variable, &region);
        return region.EvaluateMonitor(modifier, query).value;
    }
    if (sensor.variableName == VariableNames::temperature) {
        if (const auto stored = storedTemperature(region))
            return *stored;
        const FaceRegion* surface = region.asFace();
        query.useBufferedValues = surface && variable->solutionMatrix && Mpi::any(!surface->entryIndices.empty());
        if (query.useBufferedValues)
            variable->solutionMatrix->FillBoundaryFieldBuffer();
    }
    NullVariableModifier modifier(variable);
    return region.EvaluateMonitor(modifier, query).value;
}

/// The process that holds the cell supplies the value; the others offer the lowest number there is.
float cellValue(const Sensor& sensor)
{
    const Variable& variable = **sensor.variable;
    return Mpi::max(sensor.cellIndex >= 0 ? static_cast<float>(variable.value(sensor.cellIndex)) : Sensor::noValue);
}

class RegionSite final : public SensorSite {
public:
    explicit RegionSite(Region& region) : region_(region) {}

    bool hasVariable(Sensor& sensor) const override
    {
        if (!sensor.variable && sensor.context())
            sensor.variable = findMeasuredVariable(*sensor.context(), sensor.variableName);
        return sensor.variable.value_or(nullptr) != nullptr;
    }

    float fieldValue(Sensor& sensor) const override
    {
        switch (sensor.dataType) {
        case SensorDataType::Cell: return cellValue(sensor);
        case SensorDataType::RegionAverage: return regionMean(sensor, region_);
        default: return faceGroupMean(sensor, region_).value;
        }
    }

    const RegionAttribute* attribute(RegionAttributeType type) const override { return region_.attribute(type); }

private:
    Region& region_;
};

} // namespace

void Sensor::measure(Region& region)
{
    measure(RegionSite(region));
}

void Sensor::measureAndRecord(Region& region)
{
    measureAndRecord(RegionSite(region));
}

} // namespace Ventrix
