// The wall potential, plain diffusion and potential flow on the multi-level grid.

#include "Ventrix/Grid/MultiLevelGradients.h"
#include "Ventrix/Matrix/AuxiliaryEquations.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

std::vector<float> MultiLevelSolutionMatrix::MarkCellsThatReachWalls(std::span<const OutsideValue> outside) const
{
    return markCellsThatReachWalls(
        grid, openFacesOfAxis(), [this](std::span<float> values) { ExchangeHaloValues(values); },
        [](bool flag) { return Mpi::any(flag); }, outside);
}

void MultiLevelSolutionMatrix::AssembleWallDistanceEquation(std::span<const OutsideValue> outside)
{
    VisitEquation([&](auto equations) {
        assembleWallPotential(grid, grid.faceAreas(), openFacesOfAxis(), equations, outside);
        // Where two levels meet at a wall, the steep rise away from it must not drive a flux along it.
        const std::vector<float> uniform(grid.cellCount(), 1.0f);
        const auto gradient = [&](int cell, int along) {
            return conductiveCellGradient(grid, cell, along, equations.x, uniform);
        };
        for (int axis = 0; axis < 3; ++axis)
            for (const LevelJump& jump : levelJumps[axis]) {
                const auto flux = equations.lowCoefficient(jump.face) * jump.sidewaysDifference(axis, gradient);
                const auto [low, high] = grid.faceCells(jump.face);
                equations.addSu(low, -flux);
                equations.addSu(high, flux);
            }
    });
}

void MultiLevelSolutionMatrix::ComputeWallDistanceFromField(std::span<const float> phi, std::span<float> distance,
                                                            std::span<float> gap,
                                                            std::span<const OutsideValue> outside) const
{
    computeWallDistances(grid, grid.faceAreas(), openFacesOfAxis(), phi, distance, gap, outside);
}

void MultiLevelSolutionMatrix::AssembleDiffusionEquation(std::span<const float> gamma)
{
    const auto mean = [=](InnerFace face) { return 0.5f * (gamma[face.low] + gamma[face.high]); };
    VisitEquation(
        [&](auto equations) { assembleLaplacian(grid, grid.faceAreas(), openFacesOfAxis(), mean, equations); });
}

void MultiLevelSolutionMatrix::AssemblePotentialFlowEquation()
{
    // A face couples its cells by its open area: this grid keeps no momentum area factor of its own, and the open
    // fraction is what narrows a face in the momentum equations too, so the potential flow shares itself out as the
    // flow will, and as the structured grid's does.
    const auto open = [fractions = grid.openAreaFractions()](InnerFace face) { return fractions[face.slot]; };
    VisitEquation(
        [&](auto equations) { assembleLaplacian(grid, grid.faceAreas(), openFacesOfAxis(), open, equations); });
}

void MultiLevelSolutionMatrix::ComputePotentialFlowFaceVelocities()
{
    std::as_const(*currentVariable).visitValues([&](auto potential) {
        for (int axis = 0; axis < 3; ++axis)
            computePotentialFlow(openFaces(axis), potential, grid.cellWidths(axis), densities(), faceVelocity);
    });
    project.GetParallelCntrl().exchangeFaceField(faceVelocity);
    UpdateCellVelocities();
}

} // namespace Ventrix
