// The surface and solid temperatures that the regions report.

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/ResistorNetworks.h"
#include "Ventrix/Matrix/SurfaceHeatFluxes.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/MonitorRanges.h"
#include "Ventrix/Variables/Variable.h"

#include <map>
#include <optional>

namespace Ventrix {

namespace {

/// A plate has no cells: its own temperature lies midway between those of its sides. False when a side has none.
bool averageSides(CompositeRegion& plate)
{
    const auto [first, second, middle] = plate.GetThinSolidFaces();
    if (!first || !second || !first->monitor.statisticsValid || !second->monitor.statisticsValid)
        return false;
    if (middle && middle->monitor.statisticsValid)
        return true; // the plate has worked out a temperature of its own
    for (const auto item : {&RangeItems::min, &RangeItems::max, &RangeItems::mean}) {
        const float mean =
            0.5f * (first->monitor.values[surfaceItems.*item] + second->monitor.values[surfaceItems.*item]);
        plate.monitor.values[solidItems.*item] = mean;
        if (middle)
            middle->monitor.values[surfaceItems.*item] = mean;
    }
    return true;
}

} // namespace

void storeSurfaceTotals(std::span<SurfaceTotals> totals)
{
    Mpi::Reduction reduction;
    for (SurfaceTotals& surface : totals) {
        surface.temperature.reduceWith(reduction);
        for (double& flow : surface.heatFlows)
            reduction.sum(flow);
    }
    reduction.run();
    for (const SurfaceTotals& surface : totals) {
        Monitor& monitor = surface.region->monitor;
        monitor.statisticsValid = surface.temperature.hasValues();
        if (monitor.statisticsValid)
            storeRange(surface.temperature, monitor, surfaceItems);
        std::ranges::copy(surface.heatFlows, monitor.values.begin() + Monitor::HeatFromSolidCells);
    }
}

bool reportsOwnSurface(const FaceRegion& region)
{
    const ThermalResistance* resistance = region.attribute<ThermalResistance>();
    if (resistance && resistance->resistanceType == ThermalResistance::Type::NonRadiating)
        return true;
    const CompactModelLayout* model = region.parent ? compactModelOf(*region.parent) : nullptr;
    return model && model->compactModelKind() == CompactModelLayout::Kind::TwoResistor;
}

void SolutionMatrix::UpdateThermalMonitorData()
{
    if (!project.settings().monitorThermalData)
        return;
    const RegionCntrl& regions = project.GetRegionCntrl();
    if (networks)
        networks->protectLinkResults();
    ComputeRegionSurfaceHeatFluxes();
    if (networks)
        networks->UpdateNetworkLinkedSurfaces();
    MergeCoupledSurfaceTemperatures();
    calculateFieldStatistics(regions.type1MaterialRegions, *currentVariable);
    for (CompositeRegion* object : regions.compositeRegions)
        object->UpdateTemperatureStatistics();
}

void SolutionMatrix::MergeCoupledSurfaceTemperatures()
{
    struct Plates {
        WeightedRange surface, solid;
    };
    std::map<CompositeRegion*, Plates> objects;
    const RegionCntrl& regions = project.GetRegionCntrl();
    // The conductors are only listed when some plate asks, which few models do.
    std::optional<bool> conducting;
    const auto leftApart = [&](const CompositeRegion& plate) {
        if (!plate.keptOutOfJouleHeating || !project.GetJouleHeating())
            return false;
        if (!conducting)
            conducting = !regions.jouleHeatingRegionList().empty();
        return *conducting;
    };
    for (const auto* list : {&regions.heatedThinSolidRegions, &regions.thinSolidRegions})
        for (CompositeRegion* plate : *list) {
            if (leftApart(*plate) || !averageSides(*plate))
                continue;
            plate->UpdateTemperatureStatistics();
            Plates& sums = objects[&plate->outermostOfObject()];
            const double area = plate->GetThinSolidFaces().first->totalArea;
            addRange(sums.surface, plate->monitor, surfaceItems, area);
            addRange(sums.solid, plate->monitor, solidItems, area);
        }
    for (const auto& [object, sums] : objects)
        if (sums.surface.weight > 0) {
            storeRange(sums.surface, object->monitor, surfaceItems);
            storeRange(sums.solid, object->monitor, solidItems);
        }
}

} // namespace Ventrix
