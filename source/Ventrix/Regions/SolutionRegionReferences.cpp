#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <ranges>

namespace Ventrix {

bool SolutionRegionCntrl::hasPassiveRegions() const
{
    if (!enabled || (removePassiveRegions && solutionRegions.size() != 1))
        return false;
    return std::ranges::any_of(solutionRegions, [](const auto& region) { return region->isPassive(); });
}

int SolutionRegionCntrl::heldPressureCell(const SolutionRegion& region) const
{
    if (!region.isPassive() || region.cells.empty() || region.fixValueCell < 0)
        return -1;
    const int cell = region.cells[region.fixValueCell];
    return project->GetComputationalGridPtr()->isHaloCell(cell) ? -1 : cell;
}

// A sealed space's pressure equation is singular: its level is free, and its sources sum to zero. The raised diagonal
// of a closed region lets it be solved, and the level is held here by shifting the whole space, which changes no flow.
// Holding the correction of the cell in the equation, with a coefficient ten orders above the others, would leave
// that cell no balance of mass: it takes what an iterative solve leaves of the other cells' sum, a source that
// streams from it through every layer of the space, and still air with its pressure at rest never settles.
void SolutionRegionCntrl::restoreHeldPressures()
{
    Variable* pressure = project->findVariable(VariableNames::pressure);
    if (!pressure || !hasPassiveRegions())
        return;
    std::vector<double> shifts(solutionRegions.size());
    for (std::size_t k = 0; k < shifts.size(); ++k)
        if (const int cell = heldPressureCell(*solutionRegions[k]); cell >= 0)
            shifts[k] = -pressure->value(cell);
    Mpi::sumEach(shifts);

    pressure->visitValues([&](auto field) {
        for (std::size_t k = 0; k < shifts.size(); ++k)
            if (shifts[k] != 0)
                for (const int cell : solutionRegions[k]->cells)
                    field[cell] += shifts[k];
    });
}

bool SolutionRegionCntrl::allRegionsConverged() const
{
    return std::ranges::all_of(solutionRegions, [](const auto& region) {
        return region->residualScale < SolutionRegion::leastResidualScale ||
               region->residual < region->residualFactor * region->residualScale;
    });
}

void SolutionRegionCntrl::removeInactiveRegions()
{
    std::erase_if(solutionRegions,
                  [](const auto& region) { return !(region->residualScale > SolutionRegion::leastResidualScale); });
}

void SolutionRegionCntrl::markRegionOfCells(std::vector<int>& regionOfCell) const
{
    if (solutionRegions.size() < 2)
        return;
    regionOfCell.assign(project->GetComputationalGridPtr()->cellCount(), -1);
    for (int number = 0; number < std::ssize(solutionRegions); ++number)
        for (const int cell : solutionRegions[number]->cells)
            regionOfCell[cell] = number;
}

void SolutionRegionCntrl::collectRegionFaces()
{
    std::vector<int> regionOfCell;
    markRegionOfCells(regionOfCell);
    collectRegionFaces(regionOfCell);
}

void SolutionRegionCntrl::collectRegionFaces(std::span<const int> regionOfCell)
{
    const ComputationalGrid& grid = *project->GetComputationalGridPtr();
    if (grid.kind() != GridKind::MultiLevel || solutionRegions.size() < 2)
        return;
    for (const auto& region : solutionRegions)
        region->directionFaces = {};
    for (int face = 0; face < grid.faceCount(); ++face) {
        const auto [low, high] = grid.faceCells(face);
        if (grid.isFaceOpen(face) && low >= 0 && high >= 0 && regionOfCell[low] >= 0 &&
            regionOfCell[low] == regionOfCell[high])
            solutionRegions[regionOfCell[low]]->directionFaces[grid.faceDirection(face)].push_back(face);
    }
}

void SolutionRegionCntrl::findPressureReferenceCells()
{
    pressureData.clear();
    const ComputationalGrid* grid = project->GetComputationalGridPtr();
    const Variable* pressure = project->findVariable(VariableNames::pressure);
    if (!grid || !pressure)
        return;
    const auto referenceOf = [&](const std::vector<int>& cluster) -> PressureReference {
        if (std::ranges::all_of(cluster, [&](int number) { return solutionRegions[number]->isFloating(); }))
            for (const int number : cluster)
                for (const int cell : solutionRegions[number]->cells | std::views::reverse)
                    if (grid->isOwnedFlowCell(cell))
                        return {cell, pressure->initialValue};
        return {};
    };
    for (const std::vector<int>& cluster : clusters)
        pressureData.push_back(referenceOf(cluster));
}

void SolutionRegionCntrl::correctFloatingPressure()
{
    if (pressureData.empty() || correctFlowOnlyRegionBoundaries)
        return;
    Variable* pressure = project->findVariable(VariableNames::pressure);
    if (!pressure)
        return;

    // Only the process that owns a reference cell knows the shift. All clusters share one reduction; with the flag
    // above set no process shifts, so none reduces either.
    std::vector<double> shifts(pressureData.size());
    for (std::size_t k = 0; k < shifts.size(); ++k)
        if (const auto [cell, value] = pressureData[k];
            cell >= 0 && !project->GetComputationalGridPtr()->isHaloCell(cell))
            shifts[k] = value - pressure->value(cell);
    Mpi::sumEach(shifts);

    pressure->visitValues([&](auto field) {
        for (std::size_t k = 0; k < shifts.size(); ++k)
            for (const int number : clusters[k])
                if (shifts[k] != 0 && solutionRegions[number]->isFloating())
                    for (const int cell : solutionRegions[number]->cells)
                        field[cell] += shifts[k];
    });
}

void SolutionRegionCntrl::updateReferenceTemperatures()
{
    if (!useMultipleReferenceTemperatures || project->runState().mode == RunMode::ViewOnly)
        return;
    const Variable* temperature = project->findVariable(VariableNames::temperature);
    if (!temperature || !temperature->hasField())
        return;
    const ComputationalGrid& grid = *project->GetComputationalGridPtr();

    // Of T V and of V, for each cluster. A halo cell is counted by the process that owns it, so that the sums over the
    // processes take each cell once; a cluster without a cell of its own keeps the temperature it had.
    std::vector<double> sums(2 * clusters.size());
    temperature->visitValues([&](auto field) {
        for (std::size_t k = 0; k < clusters.size(); ++k)
            for (const int number : clusters[k])
                for (const int cell : solutionRegions[number]->cells)
                    if (!grid.isHaloCell(cell)) {
                        sums[2 * k] += field[cell] * grid.cellVolume(cell);
                        sums[2 * k + 1] += grid.cellVolume(cell);
                    }
    });
    Mpi::sumEach(sums);

    const auto hasOpening = [&](int number) { return solutionRegions[number]->hasFixPressure; };
    for (std::size_t k = 0; k < clusters.size(); ++k)
        if (sums[2 * k + 1] > 0 && std::ranges::none_of(clusters[k], hasOpening))
            for (const int number : clusters[k])
                solutionRegions[number]->referenceTemperature = static_cast<float>(sums[2 * k] / sums[2 * k + 1]);
}

} // namespace Ventrix
