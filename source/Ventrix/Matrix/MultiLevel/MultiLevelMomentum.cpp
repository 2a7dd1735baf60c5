// The momentum equations of the face velocities: their transport terms, their forces and their explicit step.

#include "Ventrix/Grid/MultiLevelGradients.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/Buoyancy.h"
#include "Ventrix/Matrix/MultiLevel/FaceMomentum.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <cmath>

namespace Ventrix {

namespace {

/// Pa/m inside a cell, from the pressures on its open faces; one-sided beside a wall. `memo` holds those of one field.
template <class Values>
float pressureGradient(GradientMemo& memo, const MultiLevelGrid& grid, const OpenSides& sides, Values pressure,
                       int cell, int axis)
{
    const auto forEachOpenFace = [&](int at, int along, int side, const auto& visit) {
        for (const int face : sides.faces(at, along, side))
            visit(face, grid.faceCell(face, side));
    };
    return rememberedGradientFromSideValues(
        memo, grid, cell, axis, pressure, [](int) { return 1.0f; }, forEachOpenFace);
}

} // namespace

/// A component's equations live on the faces of its own axis and on the split faces after the grid's own; the faces
/// of the other axes keep what their components left, which nothing reads.
void MultiLevelSolutionMatrix::ClearFaceWorkFields()
{
    const auto& connectivity = grid.connectivity();
    const auto range = connectivity.directionRanges[currentVariable->direction];
    const int firstSplitFace = grid.faceCount() - connectivity.trailingFaceCount;
    for (std::vector<float>* field : {&faceAp, &faceSu}) {
        std::fill(field->begin() + range.first, field->begin() + range.last + 1, 0.0f);
        std::fill(field->begin() + firstSplitFace, field->end(), 0.0f);
    }
}

FaceMomentum MultiLevelSolutionMatrix::faceMomentum()
{
    const VelocityComponent& component = velocityComponent(currentVariable->direction);
    splitParents.assign(grid.connectivity().trailingFaceCount, -1);
    if (const HybridCellCntrl* hybrid = project.GetHybridCellCntrl())
        for (int position = 0; position < std::ssize(splitParents); ++position)
            splitParents[position] = hybrid->splitFaceIndex(position);
    const MomentumFields fields{.faceVelocity = faceVelocity,
                                .massFlux = faceMassFluxes,
                                .conductance = faceConductances,
                                .sideVelocity = {component.otherValues, component.values},
                                .density = densities(),
                                .viscosity = cellWork,
                                .splitParents = splitParents};
    return {grid, openSides, component.direction, fields, faceAp, faceSu};
}

void MultiLevelSolutionMatrix::AssembleFaceMomentumEquations()
{
    if (project.settings().useSSMethod)
        return assembleCellMomentumEquations();
    const FaceMomentum momentum = faceMomentum();
    momentum.addUpwindTerms(momentumHalves[currentVariable->direction]);
    if (const auto scheme = createConvectionScheme(currentVariable->convectionScheme)) {
        faceWork.resize(grid.faceCount());
        momentum.addHigherOrderTerms(*scheme, faceWork);
    }
    AddFaceResistanceConvection(momentum);
}

// ---- The SS method: transport is assembled in the cells, and each face takes the mean of its two cells' equations.
// The downwind cell of every face takes the inflow |F| and the source F (phi_low - phi_high), whatever the order of
// the cells' numbers: a conductance in that source would make it kg/s squared, and faces whose low cell has the
// higher number are as much inflow as the others.

void MultiLevelSolutionMatrix::assembleCellMomentumEquations()
{
    VisitEquation([&](auto equations) {
        for (const auto field : {equations.sp, equations.su, equations.dx})
            std::ranges::fill(field, 0);
        for (int axis = 0; axis < 3; ++axis)
            openFaces(axis).forEach([&](InnerFace face) {
                const auto drop = equations.x[face.low] - equations.x[face.high];
                const float conductance = faceConductances[face.slot], flux = faceMassFluxes[face.slot];
                equations.addSources(face.low, conductance, -conductance * drop);
                equations.addSources(face.high, conductance, conductance * drop);
                equations.addSources(flux < 0 ? face.low : face.high, std::abs(flux), flux * drop);
            });
    });
}

/// On entry the cells hold the transport of momentum and the faces hold the forces. Each gets what it lacks from the
/// other, and the cell velocities take their Jacobi step. The cells take the forces of their faces, not only the
/// pressure on their sides: a grille's loss and the buoyancy act on the faces alone, and with the pressure alone the
/// jump across a grille drove the cells beside it at twice the channel's flow. They take their faces' stiffness too, in
/// place of their own inertia where it is the greater: with their inertia alone a grille of 3 kPa made a channel
/// diverge.
void MultiLevelSolutionMatrix::AddSSMethodTerms()
{
    if (!project.settings().useSSMethod || !currentVariable->isVelocityComponent())
        return;
    Variable& component = *currentVariable;
    const int axis = component.direction;
    const auto density = densities();
    const VelocityLimits limits{component.minimumBound, component.maximumBound};
    VisitEquation([&](auto equations) {
        // The faces need their halo cell's whole equation, which only its owner has.
        ExchangeHaloValues(equations.sp);
        ExchangeHaloValues(equations.su);
        for (int cell = 0; cell < grid.cellCount(); ++cell) {
            float force = 0, damping = 0;
            openSides.forEachFace(cell, axis, [&](int face) {
                force += 0.5f * faceSu[face];
                damping += 0.5f * faceAp[face];
            });
            if (damping > 0) {
                const float inertia = grid.cellVolume(cell) * density[cell] / component.falseTimeStep;
                equations.dx[cell] = (equations.su[cell] + force) / (equations.sp[cell] + std::max(inertia, damping));
            }
        }
        // A face's equation is about the mean of its cells' velocities; without that the two sets drift apart, as
        // nothing else in a face's equation holds its velocity (a channel at 1 m/s passed 100 m/s in 500 iterations).
        openFaces(axis).forEach([&](InnerFace face) {
            for (const int cell : {face.low, face.high}) {
                const float share = 0.5f * grid.faceArea(face.slot) / grid.cellFaceArea(axis, cell);
                pullFaceVelocity(face.slot, share * equations.sp[cell], equations.x[cell]);
                faceSu[face.slot] += share * equations.su[cell];
            }
        });
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            component.values[cell] =
                limits(component.values[cell] + component.outerLinearRelaxation * equations.dx[cell]);
    });
    ExchangeHaloValues(component.values);
}

// ---- Forces

void MultiLevelSolutionMatrix::AddFacePressureForces()
{
    addPressureForcesTo(faceSu);
}

void MultiLevelSolutionMatrix::addPressureForcesTo(std::span<float> force)
{
    const int axis = currentVariable->direction;
    const Variable& variable = drivingPressure();
    variable.visitValues([&](auto pressure) {
        addPressureForces(openFaces(axis), pressure, openAreas(), force);
        if (!reconstructsGradients(variable))
            return;
        levelJumpGradients.restart(grid.cellCount());
        const auto gradient = [&](int cell, int along) {
            return pressureGradient(levelJumpGradients, grid, openSides, pressure, cell, along);
        };
        for (const LevelJump& jump : levelJumps[axis])
            if (grid.isFaceOpen(jump.face))
                force[jump.face] += openAreas()[jump.face] * jump.sidewaysDifference(axis, gradient);
    });
}

auto MultiLevelSolutionMatrix::buoyancyActs() const
{
    return [this](InnerFace face) { return buoyancyFaceMask.empty() || buoyancyFaceMask[face.slot]; };
}

void MultiLevelSolutionMatrix::AddFaceBuoyancyForces()
{
    addWeightsTo(faceSu);
}

void MultiLevelSolutionMatrix::addWeightsTo(std::span<float> force)
{
    const int axis = currentVariable->direction;
    addBuoyancyForces(
        *this, openFaces(axis),
        [&](const SolutionRegion& region) { return FaceList(grid, region.directionFaces[axis]); }, buoyancyActs(),
        openAreas(), force);
}

/// Each face takes its pressure force and then its weight, in one walk over the faces where both act on all of them
/// and nothing else comes between: no level jump adds to the pressure forces, and no face's stages are noted.
void MultiLevelSolutionMatrix::AddFaceForces()
{
    const int axis = currentVariable->direction;
    const Variable& variable = drivingPressure();
    if (buoyancyReach(*this) != BuoyancyReach::AllFaces || !faceEquationInfos.empty() ||
        (reconstructsGradients(variable) && !levelJumps[axis].empty()))
        return SolutionMatrix::AddFaceForces();
    const OpenAreas areas = openAreas();
    variable.visitValues([&](auto pressure) {
        addBuoyancy(*this, openFaces(axis), project.GetGravity().referenceTemperature, buoyancyActs(), areas, faceSu,
                    [&](InnerFace face) { addPressureForce(face, pressure, areas, faceSu); });
    });
}

// ---- The step

/// A face between two halo cells has no equation here: its velocity comes from its owner.
void MultiLevelSolutionMatrix::fixHaloFaces()
{
    if (!Mpi::isParallel())
        return;
    openFaces(currentVariable->direction).forEach([&](InnerFace face) {
        if (grid.isHaloCell(face.low) && grid.isHaloCell(face.high)) {
            faceAp[face.slot] = fixedCoefficient;
            faceSu[face.slot] = 0;
        }
    });
}

void MultiLevelSolutionMatrix::UpdateDvelDp()
{
    fixHaloFaces();
    const OpenAreas areas = openAreas();
    for (const FaceRun run : grid.openFaceRunsByDirection(currentVariable->direction))
        for (int face = run.first; face < run.end; ++face)
            renewDvelDp(face, areas);
}

template <class Use>
auto MultiLevelSolutionMatrix::withFaceInertia(int axis, const Use& use)
{
    // The false-time-step term of this equation left each face's inertia; nothing that it depends on has changed since.
    const auto result = [&] {
        if (faceInertiaAxis == axis)
            return use([&](InnerFace, std::size_t position) { return faceInertia[position]; });
        const auto massOf = controlVolumeMass(axis);
        const float rate = 1 / currentVariable->falseTimeStep;
        const auto fractions = grid.openAreaFractions();
        return use([&](InnerFace face, std::size_t) { return massOf(face) * fractions[face.slot] * rate; });
    }();
    faceInertiaAxis = -1;
    return result;
}

float MultiLevelSolutionMatrix::faceResidualScale()
{
    const int axis = currentVariable->direction;
    // The arrays are taken before the walk: only the free faces read the velocities and sources. In parallel each face
    // counts once over the processes, as in the residual. The inertia taken out is the fluid mass of the face's control
    // volume times its open fraction over the false time step: this grid keeps no momentum area factor of its own, and
    // the open fraction is what narrows the other momentum terms of a face. A narrowed face took the whole inertia of
    // an open one from its false time step, so the rest of it, (1 - fraction) of the open face's, stays in its scale:
    // the measure takes out what the face's narrowed area carries, as its transient term does, not what the false time
    // step lent it, and the stop of every run, its residual figures and the convergence files are scaled by it so.
    const float *const ap = faceAp.data(), *const su = faceSu.data(), *const velocity = faceVelocity.data();
    const bool parallel = Mpi::isParallel();
    return withFaceInertia(axis, [&](const auto& inertiaOf) {
        double scale = 0;
        std::size_t position = 0;
        openFaces(axis).forEach([&](InnerFace face) {
            const float inertia = inertiaOf(face, position++);
            if (isFixedCoefficient(ap[face.slot]))
                return;
            const float physical = ap[face.slot] - inertia;
            const double term = std::abs(physical * velocity[face.slot]) + std::abs(su[face.slot]);
            scale += parallel ? parallelShareOf(face.low, face.high) * term : term;
        });
        return static_cast<float>(scale);
    });
}

float MultiLevelSolutionMatrix::parallelShareOf(int low, int high) const
{
    const bool lowIsHalo = grid.isHaloCell(low), highIsHalo = grid.isHaloCell(high);
    return lowIsHalo && highIsHalo ? 0.0f : lowIsHalo || highIsHalo ? 0.5f : 1.0f;
}

void MultiLevelSolutionMatrix::UpdateVelocityExplicitly()
{
    advanceFaceVelocities([](int) {});
}

/// The same in one walk over the faces, which the sum of the residual, one term after the other, leaves time for.
void MultiLevelSolutionMatrix::UpdateDvelDpAndVelocityExplicitly()
{
    const OpenAreas areas = openAreas();
    advanceFaceVelocities([&](int face) { renewDvelDp(face, areas); });
}

/// The sums of faceResidualScale() and of the step in one walk, each in the order of its own. In parallel the halo
/// faces are fixed between the scale and the step, so that the two walks stay apart there. The walk keeps each face's
/// velocity before its step in the scratch of the faces, for UndoFaceVelocityStep().
std::optional<SolutionMatrix::FaceStepSums> MultiLevelSolutionMatrix::UpdateDvelDpAndVelocityWithScale()
{
    if (Mpi::isParallel())
        return std::nullopt;
    const Variable& component = *currentVariable;
    const int axis = component.direction;
    const OpenAreas areas = openAreas();
    const float relaxation = component.outerLinearRelaxation;
    const VelocityLimits limits{component.minimumBound, component.maximumBound};
    faceWork.resize(grid.faceCount());
    const float *const ap = faceAp.data(), *const su = faceSu.data();
    float *const velocity = faceVelocity.data(), *const before = faceWork.data();
    return withFaceInertia(axis, [&](const auto& inertiaOf) {
        double scale = 0, residual = 0;
        std::size_t position = 0;
        openFaces(axis).forEach([&](InnerFace face) {
            const int slot = face.slot;
            const float inertia = inertiaOf(face, position++), start = velocity[slot];
            before[slot] = start;
            renewDvelDp(slot, areas);
            const float coefficient = ap[slot], source = su[slot];
            velocity[slot] = limits(start + relaxation * source / coefficient);
            if (isFixedCoefficient(coefficient))
                return;
            scale += std::abs((coefficient - inertia) * start) + std::abs(source);
            residual += std::abs(source);
        });
        return std::optional(FaceStepSums{static_cast<float>(scale), residual});
    });
}

/// The two forces apart, each as AddFacePressureForces() and AddFaceBuoyancyForces() form it, on the free faces. In
/// parallel each face counts once over the processes, as in the residual: a face between two halo cells has no
/// equation here, and one between the domains is held by both, each with half of it.
std::optional<SolutionMatrix::FaceForceSums> MultiLevelSolutionMatrix::FaceForceMagnitudes()
{
    if (buoyancyReach(*this) == BuoyancyReach::None)
        return std::nullopt;
    const int axis = currentVariable->direction;
    facePressureForces.assign(grid.faceCount(), 0.0f);
    faceWeights.assign(grid.faceCount(), 0.0f);
    addPressureForcesTo(facePressureForces);
    addWeightsTo(faceWeights);
    const OpenAreas areas = openAreas();
    const auto density = densities();
    const bool parallel = Mpi::isParallel();
    FaceForceSums sums;
    openFaces(axis).forEach([&](InnerFace face) {
        const float coefficient = faceAp[face.slot];
        if (isFixedCoefficient(coefficient))
            return;
        const float share = parallel ? parallelShareOf(face.low, face.high) : 1.0f;
        if (share == 0)
            return;
        const float magnitude =
            share * (std::abs(facePressureForces[face.slot]) + std::abs(faceWeights[face.slot]));
        sums.force += magnitude;
        sums.flow += 0.5f * (density[face.low] + density[face.high]) * areas[face.slot] * magnitude /
                     (coefficient + tinyCoefficient);
    });
    return sums;
}

void MultiLevelSolutionMatrix::UndoFaceVelocityStep()
{
    openFaces(currentVariable->direction).forEach([&](InnerFace face) {
        faceVelocity[face.slot] = faceWork[face.slot];
    });
}

template <class BeforeStep>
void MultiLevelSolutionMatrix::advanceFaceVelocities(const BeforeStep& beforeStep)
{
    fixHaloFaces();
    Variable& component = *currentVariable;
    const float relaxation = component.outerLinearRelaxation;
    const VelocityLimits limits{component.minimumBound, component.maximumBound};
    const auto advance = [&](const auto& shareOf) {
        double residual = 0;
        for (const FaceRun run : grid.openFaceRunsByDirection(component.direction))
            for (int face = run.first; face < run.end; ++face) {
                beforeStep(face);
                faceVelocity[face] = limits(faceVelocity[face] + relaxation * faceSu[face] / faceAp[face]);
                if (!isFixedCoefficient(faceAp[face]))
                    residual += shareOf(face) * std::abs(faceSu[face]);
            }
        return residual;
    };
    // Two processes hold each face between their domains.
    const auto parallelShare = [&](int face) {
        const auto [low, high] = grid.faceCells(face);
        return grid.isHaloCell(low) || grid.isHaloCell(high) ? 0.5f : 1.0f;
    };
    const double residual = Mpi::isParallel() ? advance(parallelShare) : advance([](int) { return 1.0f; });
    component.initialResidual = static_cast<float>(Mpi::sum(residual));
    component.finalResidual = 0;
}

} // namespace Ventrix
