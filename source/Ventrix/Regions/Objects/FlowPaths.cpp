#include "Ventrix/Regions/Objects/FlowPaths.h"

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/Objects/PathSource.h"
#include "Ventrix/Variables/Variable.h"

#include <deque>

namespace Ventrix {

namespace {

bool isCarriedByAir(const BndrySource& source)
{
    const Variable& variable = *source.variable;
    if (source.kind == RegionAttributeType::Heat)
        return variable.isTemperature();
    return source.kind == RegionAttributeType::FixConcentration &&
           (variable.isConcentration() || variable.name == VariableNames::humidity);
}

} // namespace

bool belongsToFlowPath(const BndrySource& source)
{
    const CompositeRegion* object = source.region->asComposite();
    return object && !object->has(RegionAttributeType::HeatExchanger) && object->IsSupplyReturnPath();
}

void applyPathSources(std::span<BndrySource> sources)
{
    Mpi::Reduction reduction;
    std::deque<PathSource> paths;
    for (const BndrySource& source : sources)
        if (belongsToFlowPath(source) && isCarriedByAir(source))
            paths.emplace_back(source, reduction);
    reduction.run();
    for (PathSource& path : paths)
        path.apply();
}

void setSupplyTemperatures(std::span<CompositeRegion* const> objects, const Variable& temperature)
{
    NullVariableModifier plain(&temperature);
    Mpi::Reduction reduction;
    std::vector<std::pair<CompositeRegion*, PathMeans>> intakes;
    for (CompositeRegion* object : objects)
        if (object->IsSupplyReturnPath() && object->attribute<Heat>()->dataType == HeatDataType::HeatLoad)
            intakes.emplace_back(object, PathMeans(*object, plain, intakeByHeatCapacity, reduction));
    reduction.run();

    for (const auto& [object, intake] : intakes) {
        const auto [inletTemperature, heatCapacityFlow] = intake.ofReturns();
        if (!(heatCapacityFlow > 0))
            continue;
        // Not the power over the flow: a thermal mass or a coil gives the air something else.
        const Heat& heat = *object->attribute<Heat>();
        const float supplyTemperature = inletTemperature + (heat.outTemperature - heat.inTemperature);
        for (const auto& supply : object->supplyComposite()->GetMembers())
            if (auto* environment = supply->attribute<Environment>())
                environment->setValue(temperature.name, supplyTemperature);
    }
}

void adjustFaceValuesToMean(const FaceRegion& region, std::span<float> values, float target)
{
    double flowAbove = 0, flowBelow = 0, shortfall = 0;
    for (std::size_t i = 0; i < region.faceFlows.size(); ++i)
        if (const double flow = region.faceFlows[i]; flow > 0 && !region.grid->isHaloCell(region.cells[i])) {
            (values[i] > target ? flowAbove : flowBelow) += flow;
            shortfall += flow * (double{target} - values[i]);
        }
    Mpi::sumAll(flowAbove, flowBelow, shortfall);

    const double movedFlow = shortfall > 0 ? flowBelow : flowAbove;
    const double shift = movedFlow > 0 ? shortfall / movedFlow : 0;
    // A face that stands at the target is among the low ones that are raised, as it is among those whose flow the
    // shift is spread over: left where it is, it would keep its share of the shortfall, and the mean would stay short.
    for (float& value : values)
        if (shift > 0 ? value <= target : value > target)
            value += static_cast<float>(shift);
}

} // namespace Ventrix
