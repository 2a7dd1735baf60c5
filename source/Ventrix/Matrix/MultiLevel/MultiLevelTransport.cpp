// Time terms, diffusion, convection and continuity on the multi-level grid.

#include "Ventrix/Grid/MultiLevelGradients.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Matrix/SurfaceConductances.h"
#include "Ventrix/Matrix/SurfaceHeatFluxes.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

namespace Ventrix {

// ---- Time

void MultiLevelSolutionMatrix::AddFalseTimeStepTerm()
{
    if (!currentVariable->isVelocityComponent())
        return addCellFalseTimeStepTerm();
    const int axis = currentVariable->direction;
    const auto massOf = controlVolumeMass(axis);
    const float rate = 1 / currentVariable->falseTimeStep;
    const auto fractions = grid.openAreaFractions();
    // A nearly closed face keeps the inertia of an open one.
    openFaces(axis).forEach(
        [&](InnerFace face) { faceAp[face.slot] += massOf(face) * rate * std::max(fractions[face.slot], 1.0f); });
}

void MultiLevelSolutionMatrix::AddTransientTerm()
{
    if (!project.isTransient())
        return;
    if (!currentVariable->isVelocityComponent())
        return addCellTransientTerm();
    if (savedFaceVelocity.empty())
        return;
    const int axis = currentVariable->direction;
    const auto massOf = controlVolumeMass(axis);
    const float rate = 1 / static_cast<float>(project.timeStep());
    const auto fractions = grid.openAreaFractions();
    openFaces(axis).forEach([&](InnerFace face) {
        pullFaceVelocity(face.slot, massOf(face) * fractions[face.slot] * rate, savedFaceVelocity[face.slot]);
    });
}

// ---- Diffusion

void MultiLevelSolutionMatrix::ResetFaceConductances()
{
    faceConductances.assign(grid.faceCount(), 0.0f);
}

void MultiLevelSolutionMatrix::computeFaceConductances(int axis, std::span<const float> resistivity)
{
    const auto compute = [&](const auto& faces) {
        computeConductances(faces, grid.faceAreas(), grid.cellWidths(axis), resistivity, faceConductances);
    };
    if (const HybridCellCntrl* hybrid = project.GetHybridCellCntrl())
        for (const SplitFace& split : hybrid->splitFaces[axis])
            compute(FaceList(grid, {&split.newFace, 1}));
    if (crossesClosedFaces(*currentVariable))
        return compute(InnerFacesOfAxis(grid, axis));
    const auto range = grid.connectivity().directionRanges[axis];
    std::fill(faceConductances.begin() + range.first, faceConductances.begin() + range.last + 1, 0.0f);
    compute(openFaces(axis));
}

void MultiLevelSolutionMatrix::SetDiffusionConductances(int axis)
{
    if (interiorFaceCounts[axis] < 1)
        return;
    computeFaceConductances(axis, updateResistivities());
    SurfaceConductances(*this, grid, faceConductances, faceWork).adjustThermalConductancesInDirection(axis);
}

void MultiLevelSolutionMatrix::SetAllDiffusionConductances()
{
    const auto resistivity = updateResistivities();
    for (int axis = 0; axis < 3; ++axis)
        if (!isFaceEquation() || axis != currentVariable->direction)
            computeFaceConductances(axis, resistivity);
    SurfaceConductances(*this, grid, faceConductances, faceWork).adjustFaceConductances();
}

void MultiLevelSolutionMatrix::AddDiffusionTerms(int axis)
{
    VisitEquation([&](auto equations) {
        addDiffusion(InnerFacesOfAxis(grid, axis), faceConductances, equations);
        if (!reconstructsGradients(*currentVariable))
            return;
        // Only the difference along the face's normal drives a flux through it.
        const auto gradient = [&](int cell, int along) {
            return conductiveCellGradient(grid, cell, along, equations.x, cellWork);
        };
        for (const LevelJump& jump : levelJumps[axis]) {
            const float flux = faceConductances[jump.face] * jump.sidewaysDifference(axis, gradient);
            const auto [low, high] = grid.faceCells(jump.face);
            equations.addSu(low, -flux);
            equations.addSu(high, flux);
        }
    });
}

void MultiLevelSolutionMatrix::ComputeRegionSurfaceHeatFluxes()
{
    const bool reconstruct = reconstructsGradients(*currentVariable);
    std::as_const(*currentVariable).visitValues([&](auto temperature) {
        computeSurfaceHeatFluxes(*this, grid, faceConductances, temperature, [&](int face, FaceCells cells) {
            return reconstruct ? levelJumpFaceDifference(grid, face, temperature, cellWork)
                               : static_cast<float>(temperature[cells.high] - temperature[cells.low]);
        });
    });
}

// ---- Convection

void MultiLevelSolutionMatrix::ResetFaceFluxArrays()
{
    if (!solvesFlow())
        return;
    faceMassFluxes.assign(grid.faceCount(), 0.0f);
    faceDvelDp.assign(grid.faceCount(), 0.0f);
}

void MultiLevelSolutionMatrix::UpdateConvectionFluxes()
{
    if (faceMassFluxes.empty() || faceVelocity.empty())
        return;
    for (int axis = 0; axis < 3; ++axis)
        computeMassFluxes(openFaces(axis), faceVelocity, openAreas(), densities(), faceMassFluxes);
}

void MultiLevelSolutionMatrix::AddConvectionTerms()
{
    if (faceMassFluxes.empty())
        return;
    const auto scheme = createConvectionScheme(currentVariable->convectionScheme);
    const auto addWeighted = [&](auto weights) {
        VisitEquation([&](auto equations) {
            for (int axis = 0; axis < 3; ++axis) {
                addUpwindConvection(openFaces(axis), faceMassFluxes, weights, equations);
                if (!scheme)
                    continue;
                const auto gradientBehind = [&](int cell, int side) {
                    return sideGradient(grid, equations.x, cell, axis, side);
                };
                addDeferredCorrection(openFaces(axis), *scheme, faceMassFluxes, weights, grid.cellWidths(axis),
                                      gradientBehind, equations);
            }
        });
    };
    if (currentVariable->isTemperature())
        addWeighted(specificHeatRatios());
    else
        addWeighted(UnitWeights());
    AddMovingZoneSources();
}

float MultiLevelSolutionMatrix::SumConvectionFluxes() const
{
    double sum = 0;
    if (!faceMassFluxes.empty())
        for (int axis = 0; axis < 3; ++axis)
            for (const int face : grid.openFacesByDirection(axis))
                sum += std::abs(faceMassFluxes[face]);
    return static_cast<float>(Mpi::sum(sum));
}

// ---- Continuity

void MultiLevelSolutionMatrix::AssemblePressureEquation()
{
    VisitEquation([&](auto equations) {
        for (int axis = 0; axis < 3; ++axis)
            addPressureCorrection(openFaces(axis), faceMassFluxes, faceDvelDp, openAreas(), densities(), equations);
    });
}

void MultiLevelSolutionMatrix::CorrectFaceVelocities()
{
    const ParallelCntrl& parallel = project.GetParallelCntrl();
    VisitEquation([&]<class T>(const Equations<T>& equations) {
        parallel.exchangeCellField(equations.dx);
        for (int axis = 0; axis < 3; ++axis) {
            const Variable& component = velocityComponent(axis);
            correctVelocities(openFaces(axis), std::span<const T>(equations.dx), faceDvelDp,
                              {component.minimumBound, component.maximumBound}, faceVelocity);
        }
    });
    parallel.exchangeFaceField(faceVelocity);
    UpdateCellVelocities();
}

} // namespace Ventrix
