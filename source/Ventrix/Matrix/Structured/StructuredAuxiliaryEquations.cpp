// The wall potential, plain diffusion, potential flow, turbulence and cross conduction on the structured grid.

#include "Ventrix/Matrix/AuxiliaryEquations.h"
#include "Ventrix/Matrix/CrossFluxes.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Matrix/TurbulenceGeneration.h"
#include "Ventrix/Parallel/Mpi.h"

namespace Ventrix {

namespace {

/// The topology that `CrossFluxes` walks.
struct ConductingFaces {
    const StructuredGrid& grid;
    std::span<const float> conductances;

    template <class Visit>
    void forEachOnSide(int cell, int axis, int side, Visit&& visit) const
    {
        if (!grid.isBoundaryFaceOfCellSide(cell, axis, side))
            visit(grid.neighbourOf(cell, axis, side), grid.cellFaceArea(axis, cell),
                  conductances[firstSlotOfAxis(grid, axis) + grid.facePosition(cell, axis, side)]);
    }

    std::array<float, 2> gradientsAtFace(int, int, int, const SideGradients& ofLow, const SideGradients& ofHigh) const
    {
        return {ofLow.mean(), ofHigh.mean()};
    }
};

} // namespace

std::vector<float> StructuredSolutionMatrix::allFaceAreas() const
{
    std::vector<float> areas;
    for (int axis = 0; axis < 3; ++axis)
        areas.insert(areas.end(), grid.cellFaceAreas(axis).begin(), grid.cellFaceAreas(axis).end());
    return areas;
}

template <class Assemble>
void StructuredSolutionMatrix::assembleOnAllFaces(Assemble assemble)
{
    std::vector<float> ofLowCells(faceConductances.size()), ofHighCells(faceConductances.size());
    Equations<float> equations = cellEquations();
    equations.aLow = ofLowCells;
    equations.aHigh = ofHighCells;
    assemble(equations);
    for (int axis = 0; axis < 3; ++axis)
        openFacesOfAxis()(axis).forEach([&, target = axisEquations(axis)](InnerFace face) {
            target.addLowCoefficient(face.low, ofLowCells[face.slot]);
            target.addHighCoefficient(face.low, ofHighCells[face.slot]);
        });
}

std::vector<float> StructuredSolutionMatrix::MarkCellsThatReachWalls() const
{
    return markCellsThatReachWalls(
        grid, openFacesOfAxis(), [this](std::span<float> values) { ExchangeHaloValues(values); },
        [](bool flag) { return Mpi::any(flag); });
}

void StructuredSolutionMatrix::AssembleWallDistanceEquation()
{
    assembleOnAllFaces(
        [&](auto equations) { assembleWallPotential(grid, allFaceAreas(), openFacesOfAxis(), equations); });
}

void StructuredSolutionMatrix::ComputeWallDistanceFromField(std::span<const float> phi, std::span<float> distance,
                                                            std::span<float> gap) const
{
    computeWallDistances(grid, allFaceAreas(), openFacesOfAxis(), phi, distance, gap);
}

void StructuredSolutionMatrix::AssembleDiffusionEquation(std::span<const float> gamma)
{
    const auto mean = [=](InnerFace face) { return 0.5f * (gamma[face.low] + gamma[face.high]); };
    assembleOnAllFaces(
        [&](auto equations) { assembleLaplacian(grid, allFaceAreas(), openFacesOfAxis(), mean, equations); });
}

void StructuredSolutionMatrix::AssemblePotentialFlowEquation()
{
    const auto open = [&](InnerFace face) { return grid.openAreaFractions[face.slot / grid.cellCount()][face.low]; };
    assembleOnAllFaces(
        [&](auto equations) { assembleLaplacian(grid, allFaceAreas(), openFacesOfAxis(), open, equations); });
}

void StructuredSolutionMatrix::ComputePotentialFlowFaceVelocities()
{
    ZeroClosedFaceVelocities();
    for (int axis = 0; axis < 3; ++axis) {
        computePotentialFlow(openFaces(axis), cellEquations().x, grid.cellWidths(axis), densities(), velocities(axis));
        ExchangeHaloValues(velocities(axis));
    }
}

// ---- Turbulence

auto StructuredSolutionMatrix::turbulenceGeneration()
{
    if (cellDerivatives.empty())
        cellDerivatives.prepare(grid, allFaceAreas(), openFacesOfAxis());
    const std::array velocity{velocities(0), velocities(1), velocities(2)};
    return TurbulenceGeneration(*this, cellDerivatives, openFacesOfAxis(), [=, this](int axis, int cell) {
        return cellDerivatives.isTwoSided(cell, axis)
                   ? velocity[axis][cell] - velocity[axis][cell - grid.cellStride(axis)]
                   : 0.0f;
    });
}

void StructuredSolutionMatrix::AddTurbulenceGenerationTerms(Turbulence& model)
{
    generateTurbulence(model);
}

/// Built for AVX as well as for the base processor, as the passes of StructuredTransport.cpp, with the same values.
[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::generateTurbulence(Turbulence& model)
{
    turbulenceGeneration().generate(model, derivativeWork);
}

void StructuredSolutionMatrix::GetCellVelocityGradients(VelocityGradients& gradients)
{
    turbulenceGeneration().computeGradients(gradients);
}

// ---- Anisotropic conduction

void StructuredSolutionMatrix::ApplyAnisotropicCorrection()
{
    if (project.settings().applyAnisotropicCorrection == 1)
        addCrossFluxes(*this, ConductingFaces{grid, faceConductances}, {});
}

} // namespace Ventrix
