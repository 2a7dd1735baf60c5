// The wall potential, plain diffusion, potential flow, turbulence and cross conduction on the structured grid.

#include "Ventrix/Matrix/AuxiliaryEquations.h"
#include "Ventrix/Matrix/CrossFluxes.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Matrix/TurbulenceGeneration.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/BoundaryFields.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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

std::vector<float> StructuredSolutionMatrix::MarkCellsThatReachWalls(std::span<const OutsideValue> outside) const
{
    return markCellsThatReachWalls(
        grid, openFacesOfAxis(), [this](std::span<float> values) { ExchangeHaloValues(values); },
        [](bool flag) { return Mpi::any(flag); }, outside);
}

void StructuredSolutionMatrix::AssembleWallDistanceEquation(std::span<const OutsideValue> outside)
{
    assembleOnAllFaces(
        [&](auto equations) { assembleWallPotential(grid, allFaceAreas(), openFacesOfAxis(), equations, outside); });
}

void StructuredSolutionMatrix::ComputeWallDistanceFromField(std::span<const float> phi, std::span<float> distance,
                                                            std::span<float> gap,
                                                            std::span<const OutsideValue> outside) const
{
    computeWallDistances(grid, allFaceAreas(), openFacesOfAxis(), phi, distance, gap, outside);
}

/// A zoom-in's sides that lie inside its source are open to the source's cells beyond them, whose centres lie
/// `distance` outside: the potential there is the source's, which reaches the source's walls beyond the side.
std::vector<OutsideValue> StructuredSolutionMatrix::BoundaryFieldWallPotentials() const
{
    std::vector<OutsideValue> outside;
    for (const BoundaryFields& boundary : project.GetBoundaryFields()) {
        if (boundary.wallPotentials.size() != boundary.cells.size())
            continue;
        for (std::size_t entry = 0; entry < boundary.cells.size(); ++entry)
            // A negative potential marks air beyond that reaches no wall, which says nothing of the distance.
            if (const int cell = boundary.cells[entry]; grid.isFlowCell(cell) && boundary.wallPotentials[entry] >= 0)
                outside.push_back({cell, boundary.direction, boundary.side, grid.cellFaceArea(boundary.direction, cell),
                                   boundary.distance, boundary.wallPotentials[entry]});
    }
    return outside;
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

namespace {

/// By the flags of eight cells as the bits of a byte, cell l's at bit l: 1 in lane l where it is set, else 0. A vector
/// of floats compares them without the integer vectors that AVX lacks.
constexpr auto laneFlags = [] {
    std::array<std::array<float, 8>, 256> flags{};
    for (std::size_t pattern = 0; pattern < flags.size(); ++pattern)
        for (std::size_t lane = 0; lane < 8; ++lane)
            flags[pattern][lane] = static_cast<float>(pattern >> lane & 1);
    return flags;
}();

/// A velocity component's value on a cell's high side less that on its low side, where both are open, else 0. Where
/// `fed` is given, a cell whose flag of the axis is set there takes its rise from `fedRises`: one side of it is a
/// boundary field's, whose velocity the grid does not hold.
struct StructuredVelocityRise {
    std::array<const float*, 3> velocity;
    std::array<int, 3> strides;
    const std::uint8_t* twoSided;
    const std::uint8_t* fed = nullptr;
    std::array<const float*, 3> fedRises{};

    float operator()(int axis, int cell) const
    {
        if (fed && (fed[cell] >> axis & 1) != 0)
            return fedRises[axis][cell];
        return (twoSided[cell] >> axis & 1) != 0 ? velocity[axis][cell] - velocity[axis][cell - strides[axis]] : 0.0f;
    }

    using Eight = vectors::Eight;

    /// The same for the eight cells from `first`, each of which has a low neighbour along every axis. The vectors are
    /// given by reference, which the base processor's calling convention passes alike for either width.
    [[gnu::always_inline]] void rises(int axis, int first, Eight& into) const
    {
        Eight high, low, open;
        std::memcpy(&high, velocity[axis] + first, sizeof high);
        std::memcpy(&low, velocity[axis] + first - strides[axis], sizeof low);
        // The eight cells' flags of the axis, one a byte of a word, gathered into the bits of its top byte.
        std::uint64_t flags;
        std::memcpy(&flags, twoSided + first, sizeof flags);
        const std::uint64_t pattern = ((flags >> axis & 0x0101010101010101u) * 0x0102040810204080u) >> 56;
        std::memcpy(&open, laneFlags[pattern].data(), sizeof open);
        into = open != 0 ? high - low : Eight{};
        if (!fed)
            return;
        std::uint64_t fedFlags;
        std::memcpy(&fedFlags, fed + first, sizeof fedFlags);
        if ((fedFlags >> axis & 0x0101010101010101u) != 0)
            for (int lane = 0; lane < 8; ++lane)
                if ((fed[first + lane] >> axis & 1) != 0)
                    into[lane] = fedRises[axis][first + lane];
    }

    /// The first cell from which `rises` holds.
    int firstInner() const { return std::max({strides[0], strides[1], strides[2]}); }
};

} // namespace

auto StructuredSolutionMatrix::turbulenceGeneration()
{
    if (cellDerivatives.empty())
        cellDerivatives.prepare(grid, allFaceAreas(), openFacesOfAxis(), faceWork, boundaryFieldOutsideSides());
    updateBoundaryFieldRises();
    const bool fed = !boundaryFieldRiseFlags.empty();
    return TurbulenceGeneration(
        *this, cellDerivatives, openFacesOfAxis(),
        StructuredVelocityRise{{velocities(0).data(), velocities(1).data(), velocities(2).data()},
                               {grid.cellStride(0), grid.cellStride(1), grid.cellStride(2)},
                               cellDerivatives.twoSidedFlags().data(),
                               fed ? boundaryFieldRiseFlags.data() : nullptr,
                               {boundaryFieldRises[0].data(), boundaryFieldRises[1].data(),
                                boundaryFieldRises[2].data()}},
        fed ? &boundaryFieldOutside : nullptr);
}

// The fields "SGen", "BGen" and "DTDY" are shown here too, where a model asks for them, as the multi-level matrix
// shows them: on this grid they would otherwise stay empty though asked for.
void StructuredSolutionMatrix::AddTurbulenceGenerationTerms(Turbulence& model)
{
    generateTurbulence(model);
}

/// Built for AVX as well as for the base processor, as the passes of StructuredTransport.cpp, with the same values.
[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::generateTurbulence(Turbulence& model)
{
    // Three velocities, the viscosity and density to the generation.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 6);
    turbulenceGeneration().generate(model, faceWork);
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
