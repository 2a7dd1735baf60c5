// The surfaces of other objects that touch the links of a resistor network.

#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/ResistorNetworks.h"
#include "Ventrix/Matrix/SurfaceHeatFluxes.h"
#include "Ventrix/Regions/MonitorRanges.h"
#include "Ventrix/Variables/Variable.h"

#include <unordered_map>

namespace Ventrix {
namespace {

using FaceTemperatures = std::unordered_map<int, float>;

/// The side that touches the link has the node's temperature; the far one lies between that and the cell before it.
void updatePlate(const SolutionMatrix& matrix, FaceRegion& touching, const FaceTemperatures& links)
{
    const auto [first, second, layer] = touching.parent->GetThinSolidFaces();
    if (!first || !second || !layer)
        return;
    for (const FaceRegion* member : {first, second, layer})
        if (member->faces != touching.faces || member->faceTemperatures.empty())
            return;
    FaceRegion& far = &touching == first ? *second : *first;
    const ComputationalGrid& grid = matrix.GetGrid();
    const float specificHeat = matrix.ReferenceSpecificHeat();
    const float plate = layer->attribute<ThermalResistance>()->scaledValue(specificHeat) / specificHeat; // m²K/W

    for (int i = 0; i < touching.size(); ++i) {
        const int face = touching.faces[i], cell = touching.cells[i], axis = grid.faceDirection(face);
        const int outside = grid.neighbourAcrossFace(face, cell);
        const auto link = links.find(face);
        if (link == links.end() || outside < 0)
            continue;
        const auto beyond = static_cast<float>(matrix.temperatureVariable()->value(outside));
        // m²K/W, as the plate's: the two resistances that share the drop from the link to the cell are in one unit.
        const float halfCell = 0.5f * grid.cellWidth(axis, outside) /
                               matrix.GetCellMaterial(outside)->thermalConductivity().component(axis, axis, beyond);
        const float flux = (link->second - beyond) / (halfCell + plate);
        touching.faceTemperatures[i] = link->second;
        far.faceTemperatures[i] = beyond + flux * halfCell;
        layer->faceTemperatures[i] = 0.5f * (first->faceTemperatures[i] + second->faceTemperatures[i]);

        if (first->faceValues.empty() || second->faceValues.empty())
            continue;
        const float towardsLowCell = static_cast<float>(-grid.faceSign(face, outside)) * flux * grid.faceArea(face);
        first->faceValues[i] = outside < cell ? -towardsLowCell : towardsLowCell;
        second->faceValues[i] = -first->faceValues[i];
    }
}

/// Collective: the two sides share one range of temperatures, and the plate itself has that of its middle.
void summarisePlate(const ComputationalGrid& grid, CompositeRegion& plate)
{
    const auto [first, second, layer] = plate.GetThinSolidFaces();
    if (!first || !second || !layer)
        return;
    WeightedRange sides, middle;
    for (const FaceRegion* member : {first, second, layer})
        for (int i = 0; i < std::ssize(member->faceTemperatures); ++i)
            if (!grid.isHaloCell(member->cells[i]))
                (member == layer ? middle : sides).add(member->faceTemperatures[i], grid.faceArea(member->faces[i]));
    Mpi::Reduction reduction;
    sides.reduceWith(reduction);
    middle.reduceWith(reduction);
    reduction.run();
    for (Monitor* monitor : {&first->monitor, &second->monitor, &plate.monitor})
        storeRange(sides, *monitor, surfaceItems);
    storeRange(middle, plate.monitor, solidItems);
}

WeightedRange updateSurface(const ComputationalGrid& grid, FaceRegion& surface, const FaceTemperatures& links)
{
    WeightedRange statistics;
    for (int i = 0; i < std::ssize(surface.faceTemperatures); ++i) {
        if (const auto link = links.find(surface.faces[i]); link != links.end())
            surface.faceTemperatures[i] = link->second;
        if (!grid.isHaloCell(surface.cells[i]))
            statistics.add(surface.faceTemperatures[i], grid.faceArea(surface.faces[i]));
    }
    return statistics;
}

} // namespace

void ResistorNetworks::CollectNetworkLinkedSurfaces()
{
    const ComputationalGrid& grid = matrix_.GetGrid();
    BitSet componentCells(grid.cellCount()), linkFaces(grid.faceCount());
    for (const Component& component : components_) {
        if (component.volume)
            for (const int cell : component.volume->cells)
                componentCells.set(cell);
        for (const Link& link : component.links)
            for (const int face : link.region->faces)
                linkFaces.set(face);
    }

    const std::vector<FaceRegion*>& surfaces = matrix_.GetProject().GetRegionCntrl().blockedFaceRegions;
    std::vector<int> touches(surfaces.size());
    for (std::size_t s = 0; s < surfaces.size(); ++s) {
        // On the structured grid the side matters for a plate only.
        const CompositeRegion* parent = surfaces[s]->parent;
        const bool eitherSide = grid.kind() == GridKind::Structured && parent && !parent->IsThinSolid();
        for (int i = 0; i < surfaces[s]->size(); ++i)
            touches[s] |= linkFaces[surfaces[s]->faces[i]] && (eitherSide || componentCells[surfaces[s]->cells[i]]);
    }
    Mpi::maxEach(touches);

    for (std::size_t s = 0; s < surfaces.size(); ++s)
        if (const CompositeRegion* parent = surfaces[s]->parent;
            touches[s] && parent && parent->GetThinSolidConductionFace() != surfaces[s])
            linkedSurfaces_.push_back(surfaces[s]);
}

/// On both grids only the surfaces that touch a link are visited: the surface heat step has just formed the statistics
/// of every other surface from the same face temperatures (SolutionMatrix::UpdateThermalMonitorData).
void ResistorNetworks::UpdateNetworkLinkedSurfaces() const
{
    if (linkedSurfaces_.empty())
        return;
    FaceTemperatures links;
    for (const Component& component : components_)
        for (const Link& link : component.links)
            for (const int face : link.region->faces)
                links[face] = component.model->network.nodes[link.node].currentValue;

    std::vector<WeightedRange> statistics(linkedSurfaces_.size());
    Mpi::Reduction reduction;
    for (std::size_t s = 0; s < linkedSurfaces_.size(); ++s) {
        FaceRegion& surface = *linkedSurfaces_[s];
        if (surface.parent->IsThinSolid())
            updatePlate(matrix_, surface, links);
        else
            statistics[s] = updateSurface(matrix_.GetGrid(), surface, links);
        statistics[s].reduceWith(reduction);
    }
    reduction.run();

    for (std::size_t s = 0; s < linkedSurfaces_.size(); ++s) {
        if (CompositeRegion& parent = *linkedSurfaces_[s]->parent;
            parent.IsThinSolid() && matrix_.GetKind() == MatrixKind::Structured)
            summarisePlate(matrix_.GetGrid(), parent);
        if (!statistics[s].hasValues())
            continue;
        Monitor& monitor = linkedSurfaces_[s]->monitor;
        monitor.values[Monitor::MinSurfaceTemperature] = monitor.values[Monitor::MinSolidTemperature] =
            statistics[s].min;
        monitor.values[Monitor::MaxSurfaceTemperature] = monitor.values[Monitor::MaxSolidTemperature] =
            statistics[s].max;
        monitor.values[Monitor::MeanSurfaceTemperature] = monitor.values[Monitor::MeanSolidTemperature] =
            statistics[s].mean();
        monitor.statisticsValid = true;
    }
}

} // namespace Ventrix
