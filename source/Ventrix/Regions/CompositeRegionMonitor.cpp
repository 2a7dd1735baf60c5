// The monitor values of an object, gathered from those of its regions.

#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/MonitorRanges.h"
#include "Ventrix/Regions/Objects/PathMeans.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <cmath>

namespace Ventrix {

namespace {

/// The items of the air that enters, or of the air that leaves.
struct FlowItems {
    RangeItems temperature;
    Monitor::Item meanCic, volumeFlow, massFlow;
};

constexpr FlowItems inflowItems{
    {Monitor::MinInflowTemperature, Monitor::MaxInflowTemperature, Monitor::MeanInflowTemperature},
    Monitor::MeanInflowCic,
    Monitor::VolumeInflow,
    Monitor::MassInflow};
constexpr FlowItems outflowItems{
    {Monitor::MinOutflowTemperature, Monitor::MaxOutflowTemperature, Monitor::MeanOutflowTemperature},
    Monitor::MeanOutflowCic,
    Monitor::VolumeOutflow,
    Monitor::MassOutflow};

/// Fills one side of the object's monitor. A reversed member contributes its `opposite` side.
void gatherFlow(CompositeRegion& object, const FlowItems& side, const FlowItems& opposite)
{
    WeightedRange temperature;
    WeightedMean cic;
    double massFlow = 0;
    for (const auto& member : object.GetMembers()) {
        if (member->monitorSum != MonitorSum::Add && member->monitorSum != MonitorSum::AddReversed)
            continue;
        const FlowItems& items = member->monitorSum == MonitorSum::Add ? side : opposite;
        const auto& values = member->monitor.values;
        massFlow += std::abs(values[items.massFlow]);
        if (const double volumeFlow = std::abs(values[items.volumeFlow]); volumeFlow > 0) {
            addRange(temperature, member->monitor, items.temperature, volumeFlow);
            cic.add(values[items.meanCic], volumeFlow);
        }
    }

    auto& values = object.monitor.values;
    values[side.volumeFlow] = static_cast<float>(temperature.weight);
    values[side.massFlow] = static_cast<float>(massFlow);
    values[side.meanCic] = cic.weight > 0 ? cic.mean() : Monitor::noValue;
    values[side.temperature.min] = values[side.temperature.max] = values[side.temperature.mean] = Monitor::noValue;
    storeRange(temperature, object.monitor, side.temperature);
}

} // namespace

void CompositeRegion::UpdateStatistics(bool skipInternalParts)
{
    if ((skipInternalParts && partType == PartType::Internal) || IsEmpty() ||
        has(RegionAttributeType::CompactThermalModel))
        return;
    for (const auto& member : members_)
        member->UpdateStatistics(skipInternalParts);
    gatherFlow(*this, inflowItems, outflowItems);
    gatherFlow(*this, outflowItems, inflowItems);
    if (members_.back()->partType == PartType::Equipment)
        UpdateSupplyTemperatureStatistics();
}

void CompositeRegion::UpdateSupplyTemperatureStatistics()
{
    if (!parent || !parent->IsSupplyReturnPath())
        return;
    WeightedRange temperature;
    for (const auto& supply : parent->supplyComposite()->members_) {
        const Heat* heat = supply->attribute<Heat>();
        const FixFlow* flow = supply->attribute<FixFlow>();
        if (!heat || !flow)
            continue;
        // Equipment that gets less air than it needs makes up the rest from its own exhaust.
        const float fresh = std::min(flow->flowRatio, 1.0f);
        temperature.add(fresh * heat->inTemperature + (1 - fresh) * heat->outTemperature, flow->flow);
    }
    storeRange(temperature, monitor, inflowItems.temperature);
}

void CompositeRegion::UpdateTemperatureStatistics()
{
    std::vector<FaceRegion*> faces;
    std::vector<VolumeRegion*> volumes;
    for (const auto& member : members_) {
        if (FaceRegion* face = member->asFace()) {
            faces.push_back(face);
        } else if (VolumeRegion* volume = member->asVolume()) {
            volumes.push_back(volume);
        } else if (const CompositeRegion* part = member->asComposite();
                   part && (part->regionId == regionId || part->monitorSum == MonitorSum::Temperatures)) {
            part->CollectObjectFaceRegions(faces, true);
            part->CollectObjectVolumeRegions(volumes, part->regionId);
        }
    }

    WeightedRange surface, solid;
    for (const FaceRegion* face : faces)
        if (face->IsBlocked() && face->monitor.statisticsValid)
            addRange(surface, face->monitor, surfaceItems, face->totalArea);
    for (const VolumeRegion* volume : volumes)
        if (volume->monitor.statisticsValid) {
            addRange(solid, volume->monitor, solidItems, volume->volume);
            // Its faces against the edge of the grid are part of its surface too: a pad between a block and a wall
            // on the edge reported the face that it shares with the block alone, above its own hottest cell.
            if (const WeightedRange& edge = volume->edgeSurface; edge.weight > 0 && edge.hasValues())
                surface.add(static_cast<float>(edge.weightedSum / edge.weight), edge.weight, edge.min, edge.max);
        }
    storeRange(surface, monitor, surfaceItems);
    storeRange(solid, monitor, solidItems);
    monitor.statisticsValid = true;
}

MonitorValue CompositeRegion::EvaluateMonitor(VariableModifier& modifier, const MonitorQuery& query)
{
    MonitorQuery memberQuery = query;
    memberQuery.useBufferedValues = false;
    WeightedMean mean;
    double sum = 0;
    for (const auto& member : members_) {
        const MonitorValue part = member->EvaluateMonitor(modifier, memberQuery);
        mean.add(part.value, part.weight);
        sum += part.value;
    }
    return query.weighting == MonitorWeighting::Sum ? MonitorValue{static_cast<float>(sum), 0} : mean.result();
}

MonitorValue CompositeRegion::PathMean(VariableModifier& modifier, const MonitorQuery& query)
{
    if (!IsSupplyReturnPath())
        return {};
    MonitorQuery memberQuery = query;
    memberQuery.useBufferedValues = false;
    Mpi::Reduction reduction;
    const PathMeans means(*this, modifier, memberQuery, reduction);
    reduction.run();
    return means.overall();
}

} // namespace Ventrix
