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

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

namespace Ventrix {

namespace {

/// What the sideways offset of the two centres at a level jump adds to the difference of a variable across it.
///
/// The coarse cell's gradient stops at a sheet in the air and, for the temperature, at a contact resistance or a
/// partition: the step across one is no slope of the field on either side.
class LevelJumpCorrection {
public:
    /// For one field, whose gradients `memo` keeps while the correction lives.
    LevelJumpCorrection(const SolutionMatrix& matrix, const MultiLevelGrid& grid,
                        const std::array<std::vector<LevelJump>, 3>& jumps, GradientMemo& memo)
        : grid_(grid), jumps_(jumps), conductivity_(matrix.cellWork), resists_(grid.faceCount()), memo_(memo)
    {
        memo_.restart(grid.cellCount());
        if (!matrix.currentVariable->isTemperature())
            return;
        for (const FaceRegion* region : matrix.GetProject().GetRegionCntrl().thermalResistanceFaceRegions) {
            const auto& resistance = *region->attribute<ThermalResistance>(ThermalResistance::listType);
            if (!resistance.anisotropicCorrection &&
                (resistance.scaledValue(1) > 0 || resistance.scaledValue(1, ThermalResistance::Side::Second) > 0))
                for (const int face : region->faces)
                    resists_[face] = true;
        }
    }

    template <class Field>
    float sidewaysDifference(const LevelJump& jump, int axis, const Field& field) const
    {
        const auto forEachSmoothFace = [&](int cell, int along, int side, const auto& visit) {
            grid_.forEachFaceOnSide(cell, along, side, [&](int face, int other) {
                const bool isSheet = !grid_.isFaceOpen(face) && grid_.isFlowCell(cell) && grid_.isFlowCell(other);
                if (!isSheet && !resists_[face])
                    visit(face, other);
            });
        };
        return jump.sidewaysDifference(axis, [&](int cell, int along) {
            return rememberedGradientFromSideValues(
                memo_, grid_, cell, along, field, [&](int at) { return conductivity_[at]; }, forEachSmoothFace);
        });
    }

    /// The same for any inner face; 0 between cells of one level.
    template <class Field>
    float sidewaysDifference(int face, const Field& field) const
    {
        const int axis = grid_.faceDirection(face);
        const auto jump = std::ranges::lower_bound(jumps_[axis], face, {}, &LevelJump::face);
        return jump != jumps_[axis].end() && jump->face == face ? sidewaysDifference(*jump, axis, field) : 0;
    }

private:
    const MultiLevelGrid& grid_;
    const std::array<std::vector<LevelJump>, 3>& jumps_;
    std::span<const float> conductivity_;
    std::vector<bool> resists_; ///< by face
    GradientMemo& memo_;
};

/// As std::ranges::equal, with a comparison of the bits first: values of the same bits give the same conductances,
/// whatever == says of them.
bool sameValues(std::span<const float> a, std::span<const float> b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0 || std::ranges::equal(a, b));
}

} // namespace

// ---- Time

void MultiLevelSolutionMatrix::AddFalseTimeStepTerm()
{
    if (!currentVariable->isVelocityComponent())
        return addCellFalseTimeStepTerm();
    addFaceFalseTimeStepTerm<false>();
}

template <bool WritesFields>
void MultiLevelSolutionMatrix::addFaceFalseTimeStepTerm()
{
    const int axis = currentVariable->direction;
    const auto massOf = controlVolumeMass(axis);
    const float rate = 1 / currentVariable->falseTimeStep;
    const auto fractions = grid.openAreaFractions();
    faceInertia.resize(grid.openFacesByDirection(axis).size());
    faceInertiaAxis = axis;
    // A nearly closed face keeps the inertia of an open one.
    std::size_t position = 0;
    openFaces(axis).forEach([&](InnerFace face) {
        const float mass = massOf(face);
        const float inertia = mass * rate * std::max(fractions[face.slot], 1.0f);
        if constexpr (WritesFields) {
            faceAp[face.slot] = 0.0f + inertia;
            faceSu[face.slot] = 0.0f;
        } else {
            faceAp[face.slot] += inertia;
        }
        faceInertia[position++] = mass * fractions[face.slot] * rate;
    });
}

/// The work fields of the component's open faces are written by its false time step, and only the other faces that
/// ClearFaceWorkFields() clears are cleared.
void MultiLevelSolutionMatrix::ClearFaceWorkFieldsAndAddFalseTimeStepTerm()
{
    if (!currentVariable->isVelocityComponent())
        return SolutionMatrix::ClearFaceWorkFieldsAndAddFalseTimeStepTerm();
    const int axis = currentVariable->direction;
    if (!unlistedWorkFacesKnown) {
        const auto& connectivity = grid.connectivity();
        const int firstSplitFace = grid.faceCount() - connectivity.trailingFaceCount;
        std::vector<std::uint8_t> listed(faceAp.size());
        for (int along = 0; along < 3; ++along) {
            std::ranges::fill(listed, 0);
            for (const int face : grid.openFacesByDirection(along))
                listed[face] = 1;
            std::vector<int>& unlisted = unlistedWorkFaces[along];
            unlisted.clear();
            const auto range = connectivity.directionRanges[along];
            for (int face = range.first; face <= range.last; ++face)
                if (!listed[face])
                    unlisted.push_back(face);
            for (int face = firstSplitFace; face < std::ssize(faceAp); ++face)
                if (!listed[face])
                    unlisted.push_back(face);
        }
        unlistedWorkFacesKnown = true;
    }
    for (const int face : unlistedWorkFaces[axis])
        faceAp[face] = faceSu[face] = 0;
    addFaceFalseTimeStepTerm<true>();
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
    forgetMomentumConductances();
    faceConductances.assign(grid.faceCount(), 0.0f);
}

void MultiLevelSolutionMatrix::computeSplitFaceConductances(int axis, std::span<const float> resistivity)
{
    // A rank's copy keeps the split faces at the edge of its halo without their far cell; they conduct nothing here.
    if (const HybridCellCntrl* hybrid = project.GetHybridCellCntrl())
        for (const SplitFace& split : hybrid->splitFaces[axis])
            if (split.lowCell >= 0 && split.highCell >= 0)
                computeConductances(FaceList(grid, {&split.newFace, 1}), grid.faceAreas(), grid.cellWidths(axis),
                                    resistivity, faceConductances);
}

void MultiLevelSolutionMatrix::computeFaceConductances(int axis, std::span<const float> resistivity)
{
    computeSplitFaceConductances(axis, resistivity);
    const auto areas = grid.faceAreas();
    const auto widths = grid.cellWidths(axis);
    const int *const lowCells = grid.faceLowCells().data(), *const highCells = grid.faceHighCells().data();
    if (crossesClosedFaces(*currentVariable)) {
        for (const FaceRun run : innerFaceRunsOfAxis(axis))
            for (int face = run.first; face < run.end; ++face)
                faceConductances[face] =
                    halfCellsConductance({face, lowCells[face], highCells[face]}, areas, widths, resistivity);
        return;
    }
    // The faces of the axis between its runs of open faces conduct nothing; the split faces come after them all.
    const auto range = grid.connectivity().directionRanges[axis];
    int next = range.first;
    const auto clearUpTo = [&](int end) {
        if (next < end)
            std::fill(faceConductances.begin() + next, faceConductances.begin() + end, 0.0f);
    };
    for (const FaceRun run : grid.openFaceRunsByDirection(axis)) {
        clearUpTo(std::min(run.first, range.last + 1));
        for (int face = run.first; face < run.end; ++face)
            faceConductances[face] =
                halfCellsConductance({face, lowCells[face], highCells[face]}, areas, widths, resistivity);
        next = std::max(next, run.end);
    }
    clearUpTo(range.last + 1);
}

std::span<const FaceRun> MultiLevelSolutionMatrix::innerFaceRunsOfAxis(int axis)
{
    const int *const lowCells = grid.faceLowCells().data(), *const highCells = grid.faceHighCells().data();
    const auto& ranges = grid.connectivity().directionRanges;
    InnerFaceRuns& held = innerFaceRuns;
    const auto sameRange = [](const auto& a, const auto& b) { return a.first == b.first && a.last == b.last; };
    if (held.lowCells != lowCells || held.highCells != highCells ||
        !std::equal(held.ranges.begin(), held.ranges.end(), ranges.begin(), sameRange)) {
        held = {.lowCells = lowCells, .highCells = highCells};
        for (int dir = 0; dir < 3; ++dir) {
            held.ranges[dir] = ranges[dir];
            std::vector<FaceRun>& runs = held.runs[dir];
            for (int face = ranges[dir].first; face <= ranges[dir].last; ++face)
                if (lowCells[face] >= 0 && highCells[face] >= 0)
                    addToRuns(runs, face);
        }
    }
    return held.runs[axis];
}

void MultiLevelSolutionMatrix::SetDiffusionConductances(int axis)
{
    if (interiorFaceCounts[axis] < 1)
        return;
    forgetMomentumConductances();
    computeFaceConductances(axis, updateResistivities());
    SurfaceConductances(*this, grid, faceConductances, faceWork).adjustThermalConductancesInDirection(axis);
}

void MultiLevelSolutionMatrix::SetAllDiffusionConductances()
{
    if (isFaceEquation())
        return setMomentumConductances();
    forgetMomentumConductances();
    const auto resistivity = updateResistivities();
    for (int axis = 0; axis < 3; ++axis)
        computeFaceConductances(axis, resistivity);
    SurfaceConductances(*this, grid, faceConductances, faceWork).adjustFaceConductances();
}

/// A component needs the conductances of the two other axes only, and those that the components before it in the same
/// sweep computed from the same viscosity are still in place: nothing else writes them meanwhile.
void MultiLevelSolutionMatrix::setMomentumConductances()
{
    const int own = currentVariable->direction;
    if (own <= lastMomentumAxis || !sameValues(cellWork, momentumViscosity)) {
        forgetMomentumConductances();
        momentumViscosity.assign(cellWork.begin(), cellWork.end());
    }
    lastMomentumAxis = own;
    std::span<const float> resistivity;
    for (int axis = 0; axis < 3; ++axis) {
        if (axis == own || momentumConductancesHeld[axis])
            continue;
        if (resistivity.empty())
            resistivity = updateResistivities();
        computeFaceConductances(axis, resistivity);
        momentumConductancesHeld[axis] = true;
    }
    SurfaceConductances(*this, grid, faceConductances, faceWork).adjustFaceConductances();
}

void MultiLevelSolutionMatrix::AddDiffusionTerms(int axis)
{
    VisitEquation([&](auto equations) { addDiffusion(InnerFacesOfAxis(grid, axis), faceConductances, equations); });
    addLevelJumpDiffusion(axis);
}

bool MultiLevelSolutionMatrix::diffusesTemperatureByAxis(const Variable& variable) const
{
    return variable.isTemperature() && !HasAnisotropicConduction() && !GetNetworks();
}

void MultiLevelSolutionMatrix::clearFacesOfNoAxis()
{
    const auto& ranges = grid.connectivity().directionRanges;
    VisitEquation([&](auto equations) {
        std::array<int, 3> axes{0, 1, 2};
        std::ranges::sort(axes, {}, [&](int axis) { return ranges[axis].first; });
        std::size_t next = 0;
        const auto clearUpTo = [&](std::size_t end) {
            for (const auto coefficients : {equations.aLow, equations.aHigh})
                std::fill(coefficients.begin() + next, coefficients.begin() + std::max(next, end), 0);
        };
        for (const int axis : axes) {
            if (ranges[axis].first > ranges[axis].last)
                continue;
            clearUpTo(ranges[axis].first);
            next = std::max(next, static_cast<std::size_t>(ranges[axis].last) + 1);
        }
        clearUpTo(equations.aLow.size());
    });
}

bool MultiLevelSolutionMatrix::diffusesInOnePass(const Variable& variable) const
{
    const bool heldByFaces = variable.isVelocityComponent() && !project.settings().useSSMethod;
    return !heldByFaces && !SurfaceConductances<MultiLevelGrid>::adjusts(variable) && !crossesClosedFaces(variable);
}

namespace {

/// Equations::addDiffusionWithFlux(), or, where the face coefficients hold what an earlier equation left, the same with
/// the cleared coefficients that they stand for.
template <bool WritesFaces, class T>
[[gnu::always_inline]] inline void addCouplingAt(const Equations<T>& equations, std::ptrdiff_t face, int low, int high,
                                                 T conductance, T flux)
{
    if constexpr (WritesFaces) {
        equations.aLow[face] = T(0) + conductance;
        equations.aHigh[face] = T(0) + conductance;
        equations.su[low] -= flux;
        equations.su[high] += flux;
    } else {
        equations.addDiffusionWithFlux(static_cast<int>(face), low, high, conductance, flux);
    }
}

/// Equations::addDiffusion() in the same way.
template <bool WritesFaces, class T>
[[gnu::always_inline]] inline void addDiffusionAt(const Equations<T>& equations, std::ptrdiff_t face, int low,
                                                  int high, T conductance)
{
    addCouplingAt<WritesFaces>(equations, face, low, high, conductance,
                               conductance * (equations.x[low] - equations.x[high]));
}

} // namespace

/// AddDiffusionTerms() of each axis. Where the face coefficients were left uncleared, each face of an axis has its
/// coefficients written, and those of the faces of no axis are cleared.
void MultiLevelSolutionMatrix::AddAllDiffusionTerms()
{
    if (!std::exchange(faceCoefficientsLeft, false))
        return SolutionMatrix::AddAllDiffusionTerms();
    clearFacesOfNoAxis();
    const auto lowCells = grid.faceLowCells(), highCells = grid.faceHighCells();
    const float* const conductances = faceConductances.data(); // taken once: only the inner faces read it
    for (int axis = 0; axis < 3; ++axis) {
        const auto range = grid.connectivity().directionRanges[axis];
        VisitEquation([&]<class T>(const Equations<T>& equations) {
            // The faces between the runs, with a cell on one side only, couple nothing.
            int next = range.first;
            const auto clearUpTo = [&](int end) {
                for (; next < end; ++next)
                    equations.aLow[next] = equations.aHigh[next] = 0;
            };
            for (const FaceRun run : innerFaceRunsOfAxis(axis)) {
                clearUpTo(run.first);
                for (int face = run.first; face < run.end; ++face) {
                    const int low = lowCells[face], high = highCells[face];
                    addDiffusionAt<true>(equations, face, low, high, T(conductances[face]));
                }
                next = run.end;
            }
            clearUpTo(range.last + 1);
        });
        addLevelJumpDiffusion(axis);
    }
}

/// The same as SetAllDiffusionConductances() and AddAllDiffusionTerms(), with one pass over each axis's faces in place
/// of three: a face that is not open conducts nothing, as computeFaceConductances() leaves it. Where the face
/// coefficients were left uncleared, the pass writes each of them, and those of the faces of no axis are cleared.
void MultiLevelSolutionMatrix::AddAllDiffusion()
{
    if (isFaceEquation() || !diffusesInOnePass(*currentVariable)) {
        SettleFaceCoefficients();
        return SolutionMatrix::AddAllDiffusion();
    }
    forgetMomentumConductances();
    const auto resistivity = updateResistivities();
    const BitSet& open = grid.openFaceFlags();
    const auto areas = grid.faceAreas();
    const auto lowCells = grid.faceLowCells(), highCells = grid.faceHighCells();
    const auto& ranges = grid.connectivity().directionRanges;
    const bool writesFaces = std::exchange(faceCoefficientsLeft, false);
    if (writesFaces)
        clearFacesOfNoAxis();
    for (int axis = 0; axis < 3; ++axis) {
        computeSplitFaceConductances(axis, resistivity);
        const auto widths = grid.cellWidths(axis);
        const auto range = ranges[axis];
        const auto addAll = [&]<bool WritesFaces, class T>(const Equations<T>& equations) {
            open.forEachRun(range.first, range.last + 1, [&](int first, int end, bool isOpen) {
                if (!isOpen) { // as every face on the boundary
                    for (int face = first; face < end; ++face) {
                        const int low = lowCells[face], high = highCells[face];
                        faceConductances[face] = 0;
                        if (low >= 0 && high >= 0)
                            addDiffusionAt<WritesFaces>(equations, face, low, high, T(0.0f));
                        else if (WritesFaces)
                            equations.aLow[face] = equations.aHigh[face] = 0;
                    }
                    return;
                }
                for (std::ptrdiff_t face = first; face < end; ++face) {
#if defined(__GNUC__)
                    asm("" : "+r"(face)); // one index for every array, in place of a pointer stepped for each
#endif
                    const int low = lowCells[face], high = highCells[face];
                    const float conductance = halfCellsConductance(face, low, high, areas, widths, resistivity);
                    faceConductances[face] = conductance;
                    addDiffusionAt<WritesFaces>(equations, face, low, high, T(conductance));
                }
            });
        };
        VisitEquation([&](auto equations) {
            if (writesFaces)
                addAll.template operator()<true>(equations);
            else
                addAll.template operator()<false>(equations);
        });
        addLevelJumpDiffusion(axis);
    }
}

void MultiLevelSolutionMatrix::addLevelJumpDiffusion(int axis)
{
    VisitEquation([&](auto equations) {
        if (!reconstructsGradients(*currentVariable) || levelJumps[axis].empty())
            return;
        // Only the difference along the face's normal drives a flux through it.
        const LevelJumpCorrection correction(*this, grid, levelJumps, levelJumpGradients);
        for (const LevelJump& jump : levelJumps[axis]) {
            const float flux = faceConductances[jump.face] * correction.sidewaysDifference(jump, axis, equations.x);
            const auto [low, high] = grid.faceCells(jump.face);
            equations.addSu(low, -flux);
            equations.addSu(high, flux);
        }
    });
}

void MultiLevelSolutionMatrix::ComputeRegionSurfaceHeatFluxes()
{
    const bool reconstruct = reconstructsGradients(*currentVariable);
    const LevelJumpCorrection correction(*this, grid, levelJumps, levelJumpGradients);
    std::as_const(*currentVariable).visitValues([&](auto temperature) {
        computeSurfaceHeatFluxes(*this, grid, faceConductances, temperature, [&](int face, FaceCells cells) {
            return static_cast<float>(temperature[cells.high] - temperature[cells.low]) -
                   (reconstruct ? correction.sidewaysDifference(face, temperature) : 0);
        });
    });
}

void MultiLevelSolutionMatrix::meanConductiveFluxes(int axis, std::span<float> flux) const
{
    const bool reconstruct = reconstructsGradients(*currentVariable);
    const LevelJumpCorrection correction(*this, grid, levelJumps, levelJumpGradients);
    std::as_const(*currentVariable).visitValues([&](auto temperature) {
        computeMeanFluxes(InnerFacesOfAxis(grid, axis), grid.faceAreas(), flux, [&](InnerFace face) {
            const float rise = static_cast<float>(temperature[face.high] - temperature[face.low]) -
                               (reconstruct ? correction.sidewaysDifference(face.slot, temperature) : 0);
            return -faceConductances[face.slot] * rise;
        });
    });
}

// ---- Convection

void MultiLevelSolutionMatrix::ResetFaceFluxArrays()
{
    if (!solvesFlow())
        return;
    heldFluxSum.reset();
    faceMassFluxes.assign(grid.faceCount(), 0.0f);
    faceDvelDp.assign(grid.faceCount(), 0.0f);
}

void MultiLevelSolutionMatrix::UpdateConvectionFluxes()
{
    if (faceMassFluxes.empty() || faceVelocity.empty())
        return;
    heldFluxSum.reset();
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
    // Where every cell has the reference specific heat, as in air alone, the weights change no product.
    if (currentVariable->isTemperature() && !allSpecificHeatRatiosOne())
        addWeighted(specificHeatRatios());
    else
        addWeighted(UnitWeights());
    AddMovingZoneSources();
}

float MultiLevelSolutionMatrix::SumConvectionFluxes() const
{
    if (heldFluxSum)
        return static_cast<float>(Mpi::sum(*heldFluxSum));
    double sum = 0;
    const bool parallel = Mpi::isParallel();
    if (!faceMassFluxes.empty())
        for (int axis = 0; axis < 3; ++axis)
            for (const int face : grid.openFacesByDirection(axis)) {
                const double flux = std::abs(faceMassFluxes[face]);
                if (!parallel) {
                    sum += flux;
                } else {
                    const auto [low, high] = grid.faceCells(face);
                    sum += parallelShareOf(low, high) * flux;
                }
            }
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

bool MultiLevelSolutionMatrix::renewsContinuityInOneWalk(const Variable& variable) const
{
    return variable.isPressure() && !faceMassFluxes.empty() && !faceVelocity.empty();
}

void MultiLevelSolutionMatrix::clearFacesOfNoList()
{
    VisitEquation([&](auto equations) {
        if (unlistedFaceCount != std::ssize(equations.aLow)) {
            std::vector<std::uint8_t> listed(equations.aLow.size());
            for (int axis = 0; axis < 3; ++axis)
                for (const int face : grid.openFacesByDirection(axis))
                    listed[face] = 1;
            unlistedFaces.clear();
            for (std::size_t face = 0; face < listed.size(); ++face)
                if (!listed[face])
                    unlistedFaces.push_back(static_cast<int>(face));
            unlistedFaceCount = std::ssize(equations.aLow);
        }
        for (const int face : unlistedFaces)
            equations.aLow[face] = equations.aHigh[face] = 0;
    });
}

/// Where the face coefficients were left uncleared, each open face has its coefficients written, and those of the
/// faces that no list holds are cleared.
void MultiLevelSolutionMatrix::AssemblePressureEquationWithNewFluxes()
{
    heldFluxSum.reset();
    if (faceMassFluxes.empty() || faceVelocity.empty()) {
        SettleFaceCoefficients();
        return SolutionMatrix::AssemblePressureEquationWithNewFluxes();
    }
    const bool writesFaces = std::exchange(faceCoefficientsLeft, false);
    if (writesFaces)
        clearFacesOfNoList();
    const OpenAreas areas = openAreas();
    const auto density = densities();
    // The residual scale of this equation is the sum of the new fluxes, over the same lists in the same order; in
    // parallel each face counts once over the processes, as in the residual.
    double fluxSum = 0;
    const bool parallel = Mpi::isParallel();
    VisitEquation([&]<class T>(const Equations<T>& equations) {
        const auto walk = [&]<bool WritesFaces>() {
            for (int axis = 0; axis < 3; ++axis)
                openFaces(axis).forEach([&](InnerFace face) {
                    const float openArea = areas[face.slot];
                    const float flux = faceMassFluxes[face.slot] = massFluxOf(face, faceVelocity, openArea, density);
                    fluxSum += parallel ? parallelShareOf(face.low, face.high) * std::abs(flux) : std::abs(flux);
                    const float coefficient = pressureCorrectionCoefficient(face, flux, faceDvelDp, openArea, density);
                    addCouplingAt<WritesFaces>(equations, face.slot, face.low, face.high, T(coefficient), T(flux));
                });
        };
        if (writesFaces)
            walk.template operator()<true>();
        else
            walk.template operator()<false>();
    });
    heldFluxSum = fluxSum;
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
