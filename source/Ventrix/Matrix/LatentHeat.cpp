// What water does to the energy and the continuity equations when it evaporates, condenses or is filtered out.

#include "Ventrix/Matrix/LatentHeat.h"

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/MoistureFilter.h"
#include "Ventrix/Variables/SprayedCells.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/WettedSurface.h"

namespace Ventrix {

namespace {

/// The slopes stay empty when no cell of this process holds fog.
CondensedWater measureFog(const SolutionMatrix& matrix, const Humidity& humidity)
{
    CondensedWater fog;
    fog.latentHeat = static_cast<float>(latentHeatOfEvaporation / matrix.ReferenceSpecificHeat());
    if (const Turbulence* model = matrix.turbulence; model && model->hasTransportEquations())
        fog.diffusionRatio = model->turbulentPrandtlNumber() / model->turbulentSchmidtNumber();

    const std::span<const float> density = matrix.densities();
    const ComputationalGrid& grid = matrix.GetGrid();
    std::as_const(*matrix.currentVariable).visitValues([&](auto temperature) {
        fog.amount.resize(temperature.size());
        humidity.visitValues([&](auto moisture) {
            for (int cell = 0; cell < std::ssize(temperature); ++cell)
                if (grid.isFlowCell(cell))
                    fog.amount[cell] = static_cast<float>(
                        Psychrometry::condensableMoisture(moisture[cell], temperature[cell], density[cell]));
        });
        if (std::ranges::none_of(fog.amount, [](float amount) { return amount > 0; }))
            return;
        fog.slope.resize(temperature.size());
        const bool onlyInFog = matrix.GetKind() == MatrixKind::Structured;
        for (int cell = 0; cell < std::ssize(temperature); ++cell)
            if (onlyInFog ? fog.amount[cell] > 0 : grid.isFlowCell(cell))
                fog.slope[cell] = static_cast<float>(Psychrometry::saturationSlope(temperature[cell], density[cell]));
    });
    return fog;
}

/// All the water counts as evaporated; where the air cannot hold it, the fog gives the heat back.
template <class Equation>
void addSprayEvaporation(const VolumeRegion& region, const Humidity& humidity, const CondensedWater& fog,
                         const Equation& equation)
{
    const std::span<const float> density = humidity.solutionMatrix->densities();
    forEachSprayedCell(region, [&](int cell, double water) {
        double slope = 0;
        if (fog.amount[cell] > 0)
            slope = Psychrometry::saturationSlope(
                Psychrometry::dewPointTemperature(humidity.value(cell), equation.x[cell], density[cell]),
                density[cell]);
        const double heat = water * fog.latentHeat;
        equation.addSources(cell, slope * heat, -(1 - fog.amount[cell]) * heat);
    });
}

/// Fog that a filter catches does not evaporate downstream, and none diffuses through it.
template <class Equation>
void addFilterHeat(const FaceRegion& region, const Humidity& humidity, const CondensedWater& fog,
                   const Equation& equation)
{
    forEachFilterFace(region, humidity, [&](const FilterFace& face) {
        const double diffusing = fog.diffusionRatio * humidity.solutionMatrix->GetFaceConductance(face.face) *
                                 (fog.amount[face.upwind] - fog.amount[face.downwind]);
        equation.addSu(face.upwind, -diffusing * fog.latentHeat);
        equation.addSu(face.downwind, (diffusing + face.caught * (1 - fog.amount[face.downwind])) * fog.latentHeat);
    });
}

} // namespace

void SolutionMatrix::AddLatentHeatSources()
{
    const Humidity* humidity = project.GetVariableCntrl().humidity();
    if (!humidity || !solvesFlow())
        return;
    const CondensedWater fog = measureFog(*this, *humidity);
    const RegionCntrl& regions = project.GetRegionCntrl();
    VisitEquation([&](const auto& equation) {
        for (const VolumeRegion* region : regions.volumeRegions)
            if (region->has(RegionAttributeType::Spray))
                addSprayEvaporation(*region, *humidity, fog, equation);
        if (fog.slope.empty())
            return;
        for (const FaceRegion* region : regions.faceRegions)
            addFilterHeat(*region, *humidity, fog, equation);

        BitSet reachedCells(fog.amount.size());
        transportCondensate(fog, reachedCells);
        // Fog buffers the temperature, and so it slows the iteration too.
        const float rate = 1 / currentVariable->falseTimeStep + 1;
        const std::span<const float> density = densities(), volumes = computationalGrid.cellVolumes();
        reachedCells.forEachSet([&](std::size_t cell) {
            equation.addSp(static_cast<int>(cell),
                           fog.latentHeat * fog.slope[cell] * volumes[cell] * density[cell] * rate);
        });
    });
}

void SolutionMatrix::AddCondensationMassSources()
{
    const Humidity* humidity = project.GetVariableCntrl().humidity();
    if (!humidity || !solvesFlow())
        return;
    const EquationRef equation = CurrentEquation();
    for (const FaceRegion* region : project.GetRegionCntrl().faceRegions) {
        FixConcentration* filter = moistureFilterOf(*region);
        if (!filter)
            continue;
        double caught = 0;
        forEachFilterFace(*region, *humidity, [&](const FilterFace& face) {
            equation.addSu(face.downwind, -face.caught);
            if (!IsHaloCell(face.downwind))
                caught += face.caught;
        });
        filter->filteredMass = static_cast<float>(Mpi::sum(caught));
    }
}

} // namespace Ventrix
