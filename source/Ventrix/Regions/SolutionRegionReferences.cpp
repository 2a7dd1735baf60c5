#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>

namespace Ventrix {

bool SolutionRegionCntrl::hasPassiveRegions() const
{
    if (!enabled || (removePassiveRegions && solutionRegions.size() != 1))
        return false;
    return std::ranges::any_of(solutionRegions, [](const auto& region) { return region->isPassive(); });
}

void SolutionRegionCntrl::correctFloatingPressure()
{
    if (pressureData.empty() || correctFlowOnlyRegionBoundaries)
        return;
    Variable* pressure = project->findVariable(VariableNames::pressure);
    if (!pressure)
        return;

    // Only the process that owns a reference cell knows the shift.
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

    std::vector<double> sums(2 * clusters.size()); // of T V and of V, for each cluster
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
