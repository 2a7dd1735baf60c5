// Time terms, diffusion, convection and continuity on the structured grid.
//
// The passes over runs of faces are built for AVX as well as for the base processor (target_clones), with all that they
// call inlined (flatten), as the momentum's are (StructuredMomentum.cpp), and give the same values bit for bit.

#include "Foundation/Maths/FloatArray.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/LinearSolvers/VectorTypes.h"
#include "Ventrix/Matrix/LatentHeat.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Matrix/SurfaceConductances.h"
#include "Ventrix/Matrix/SurfaceHeatFluxes.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace Ventrix {

namespace {

/// Calls `visit(row, mass)` with the kg of fluid in the control volume of each open face, were it fully open. `visit`
/// writes only at its row.
template <class Visit>
void forEachControlVolume(const OpenFaces& faces, std::span<const float> volumes, std::span<const float> density,
                          Visit visit)
{
    faces.forEachOnItsOwn([=](InnerFace face) {
        visit(face.low, 0.5f * (volumes[face.low] * density[face.low] + volumes[face.high] * density[face.high]));
    });
}

/// `sum` plus the magnitudes of `count` values, added one after the other in ascending order, each widened to double
/// precision. The magnitudes are formed and widened eight at a time; only the sum runs one value at a time.
[[gnu::target_clones("avx", "default")]] double addMagnitudesInOrder(double sum, const float* values, int count)
{
    using vectors::Eight;
    using vectors::EightDoubles;
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        Eight magnitudes;
        std::memcpy(&magnitudes, values + i, sizeof magnitudes);
        vectors::clearSign(magnitudes);
        const EightDoubles wide = __builtin_convertvector(magnitudes, EightDoubles);
        for (int lane = 0; lane < 8; ++lane)
            sum += wide[lane];
    }
    for (; i < count; ++i)
        sum += std::abs(values[i]);
    return sum;
}

} // namespace

// ---- Time

void StructuredSolutionMatrix::AddFalseTimeStepTerm()
{
    addFalseTimeStepPasses();
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::addFalseTimeStepPasses()
{
    // Volumes and densities to sp, su, dx and the own terms.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 6);
    if (!currentVariable->isVelocityComponent())
        return addCellFalseTimeStepTerm();
    const float rate = 1 / currentVariable->falseTimeStep;
    // Only the rows of open faces take the inertia, as they take the time derivative: the row of a closed face is held
    // at its value (FixReferenceValues), and an inertia there would be written over.
    if (std::exchange(falseTimeStepWritesWorkspace, false)) {
        // The first term of the equation: it writes all three work arrays, which were left uncleared for it, a row
        // of a closed face with zeros.
        const int axis = currentVariable->direction, stride = grid.cellStride(axis);
        const BitSet& open = grid.openSides[sideIndex(axis, highSide)];
        const std::span<const float> volumes = grid.cellVolumes(), density = flowDensities();
        float *const sp = workspace.apField.data(), *const su = workspace.sourceField.data();
        float* const dx = workspace.correctionField.data();
        const std::size_t rows = workspace.apField.size();
        // The false time step's own coefficients, which the residual's scale leaves out, are the same as written.
        falseTimeStepCoefficients.resize(rows);
        float* const own = falseTimeStepCoefficients.data();
        const auto zero = [=](std::size_t begin, std::size_t end) {
            std::fill(sp + begin, sp + end, 0.0f);
            std::fill(su + begin, su + end, 0.0f);
            std::fill(dx + begin, dx + end, 0.0f);
            std::fill(own + begin, own + end, 0.0f);
        };
        open.forEachRun(0, std::min(open.size(), rows), [&](std::size_t first, std::size_t end, bool set) {
            if (!set)
                return zero(first, end);
            const int begin = static_cast<int>(first), last = static_cast<int>(end);
#pragma omp simd
            for (int low = begin; low < last; ++low) {
                const int high = low + stride;
                const float mass = 0.5f * (volumes[low] * density[low] + volumes[high] * density[high]);
                sp[low] = own[low] = 0.0f + mass * rate;
                su[low] = 0.0f;
                dx[low] = 0.0f;
            }
        });
        if (open.size() < rows)
            zero(open.size(), rows);
        return;
    }
    forEachControlVolume(openFaces(currentVariable->direction), grid.cellVolumes(), flowDensities(),
                         [=, equations = cellEquations()](int row, float mass) { equations.addSp(row, mass * rate); });
    falseTimeStepCoefficients.resize(workspace.apField.size());
    FloatArray::assign(falseTimeStepCoefficients, workspace.apField);
}

void StructuredSolutionMatrix::AddTransientTerm()
{
    if (!project.isTransient())
        return;
    if (!currentVariable->isVelocityComponent())
        return addCellTransientTerm();
    const int axis = currentVariable->direction;
    const float rate = 1 / static_cast<float>(project.timeStep());
    // Only the rows of open faces take the term: the row of a closed face is held at its value (FixReferenceValues),
    // whatever its coefficients.
    const std::span<const float> fractions = grid.openAreaFractions[axis];
    // Volumes, densities, open fractions and the values before to sp and su, both read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 8);
    currentVariable->visitValuesAndPrevious([&](auto, auto previous) {
        if (!previous.empty())
            forEachControlVolume(openFaces(axis), grid.cellVolumes(), flowDensities(),
                                 [=, equations = cellEquations()](int row, float mass) {
                                     equations.addFixedValue(row, mass * fractions[row] * rate,
                                                             static_cast<float>(previous[row]));
                                 });
    });
}

// ---- Diffusion

void StructuredSolutionMatrix::ResetFaceConductances()
{
    faceConductances.assign(3 * static_cast<std::size_t>(grid.cellCount()), 0.0f);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::computeAxisConductances(int axis, std::span<const float> resistivity)
{
    const std::span<float> conductance = GetAxisConductances(axis);
    // Areas, widths and resistivities to the conductances.
    if (crossesClosedFaces(*currentVariable) && UsesHybridCells()) { // no face of a solid has an open area then
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 4);
        return computeConductances(InnerLayers(grid, axis), grid.cellFaceAreas(axis), grid.cellWidths(axis),
                                   resistivity, conductance);
    }
    // Those of the open faces also their open fractions; a velocity's counts its own.
    if (!currentVariable->isVelocityComponent() || crossesClosedFaces(*currentVariable))
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 5);
    if (crossesClosedFaces(*currentVariable))
        return computeConductances(InnerLayers(grid, axis), openAreas(axis), grid.cellWidths(axis), resistivity,
                                   conductance);
    if (currentVariable->isVelocityComponent()) {
        computeMomentumConductances(axis, resistivity);
        if (UsesHybridCells())
            uncoupleFacesWithoutOpenArea(axis);
        return;
    }
    computeOpenFaceConductances(axis, resistivity);
}

/// Where cut cells are solved, a face flagged open may be left with no open area (a controller may close one so): no
/// shear passes it, as none passes a closed face. Along the component's axis that face is one of the pair's rows;
/// across it, the face that the pair's two rows share halves, and the rows of the last layer have one. A face that the
/// cut cells closed below their least open fraction passes none either, whatever fraction was measured for it.
void StructuredSolutionMatrix::uncoupleFacesWithoutOpenArea(int axis)
{
    const std::span<float> conductance = GetAxisConductances(axis);
    const std::span<const float> fractions = grid.openAreaFractions[axis];
    const auto isBare = [&](int cell) { return !(fractions[cell] > leastOpenFraction); };
    const int component = currentVariable->direction;
    if (axis == component) {
        InnerLayers(grid, axis).forEach([&](InnerFace face) {
            if (isBare(face.low) || isBare(face.high))
                conductance[face.slot] = 0;
        });
        return;
    }
    const int step = grid.cellStride(component), layers = grid.dimensions()[component];
    for (int row = 0; row < grid.cellCount(); ++row) {
        const bool lastLayer = (row / step) % layers == layers - 1;
        if (isBare(row) || (!lastLayer && isBare(row + step)))
            conductance[row] = 0;
    }
}

/// computeConductances() over the open faces of an axis, the others' conductances 0, in one walk.
void StructuredSolutionMatrix::computeOpenFaceConductances(int axis, std::span<const float> resistivity)
{
    const std::span<float> conductance = GetAxisConductances(axis);
    const OpenAreas areas = openAreas(axis);
    const std::span<const float> widths = grid.cellWidths(axis);
    const int stride = grid.cellStride(axis);
    forEachRunZeroingOthers(grid.openSides[sideIndex(axis, highSide)], conductance, [&](int begin, int end) {
#pragma omp simd
        for (int low = begin; low < end; ++low)
            conductance[low] = halfCellsConductance(InnerFace{low, low, low + stride}, areas, widths, resistivity);
    });
}

/// Two rows of a component meet at a cell's centre along its own axis, and across the others on the halves of two
/// faces. Where cut cells are solved, the faces' open flags are asked as well as their fractions: the row of a closed
/// face is fixed, and no shear passes a closed face.
void StructuredSolutionMatrix::computeMomentumConductances(int axis, std::span<const float> resistivity)
{
    const std::span<float> conductance = GetAxisConductances(axis);
    const std::span<const float> widths = grid.cellWidths(axis), areas = grid.cellFaceAreas(axis), viscosity = cellWork;
    const BitSet& open = grid.openSides[sideIndex(axis, highSide)];
    // Cells cut by the model's own regions narrow the faces of a pair of rows; without any, the whole face counts.
    const HybridCellCntrl* hybrid = project.GetHybridCellCntrl();
    const bool narrows = hybrid && !UsesHybridCells() && !hybrid->hybridCells.empty();
    const int stride = grid.cellStride(axis);
    BitSet& pairs = momentumPairRows;
    if (axis == currentVariable->direction) {
        // The viscosities, widths and areas (or open areas) to the conductances.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), narrows ? 5 : 4);
        pairs = open;
        pairs.keepWhereSetAhead(open, stride);
        const OpenAreas openArea = openAreas(axis);
        const auto byRuns = [&](auto area) {
            forEachRunZeroingOthers(pairs, conductance, [&](int begin, int end) {
#pragma omp simd
                for (int low = begin; low < end; ++low)
                    conductance[low] = area(low) * viscosity[low + stride] / widths[low + stride];
            });
        };
        if (narrows)
            return byRuns([=](int low) { return 0.5f * (openArea[low] + openArea[low + stride]); });
        return byRuns([=](int low) { return areas[low + stride]; });
    }

    // The mean of the two faces of a pair of rows, over the rows of InnerLayers along the component's axis, each face's
    // conductance as computeOpenFaceConductances() forms it; the rows of the last layer keep their own face's, since the
    // cell one stride on is the first of the next line and no neighbour of theirs, and the other rows 0. One walk:
    // areas, open fractions, widths and resistivities to the conductances.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 5);
    const int along = currentVariable->direction, step = grid.cellStride(along);
    const int period = step * grid.dimensions()[along];
    if (period <= step)
        return computeOpenFaceConductances(axis, resistivity);
    const OpenAreas openArea = openAreas(axis);
    const auto own = [=](int low) {
        return halfCellsConductance(InnerFace{low, low, low + stride}, openArea, widths, resistivity);
    };
    pairs = open;
    pairs.keepWhereSetAhead(open, step);
    for (int first = 0; first < grid.cellCount(); first += period) {
        pairs.forEachRun(first, first + period - step, [&](std::size_t begin, std::size_t end, bool set) {
            const int from = static_cast<int>(begin), to = static_cast<int>(end);
            if (!set)
                return std::fill(conductance.begin() + from, conductance.begin() + to, 0.0f);
#pragma omp simd
            for (int low = from; low < to; ++low)
                conductance[low] = 0.5f * (own(low) + own(low + step));
        });
        open.forEachRun(first + period - step, first + period, [&](std::size_t begin, std::size_t end, bool set) {
            const int from = static_cast<int>(begin), to = static_cast<int>(end);
            if (!set)
                return std::fill(conductance.begin() + from, conductance.begin() + to, 0.0f);
#pragma omp simd
            for (int low = from; low < to; ++low)
                conductance[low] = own(low);
        });
    }
}

/// Only the temperature, whose conduction may differ by axis, takes its conductances axis by axis. Its faces are those
/// of SetAllDiffusionConductances(), and so would any other variable's be: the same forms serve both calls.
void StructuredSolutionMatrix::SetDiffusionConductances(int axis)
{
    if (grid.dimensions()[axis] < 2)
        return;
    computeAxisConductances(axis, updateResistivities());
    SurfaceConductances(*this, grid, faceConductances, faceWork).adjustThermalConductancesInDirection(axis);
    if (UsesHybridCells())
        conductThroughHostedCells();
}

void StructuredSolutionMatrix::SetAllDiffusionConductances()
{
    // A hosted cell lends its other part's diffusion coefficient to its faces while they are computed, and keeps its own.
    // Every variable that the air carries borrows it, a scalar as well as a velocity: its cut cell is merged for either.
    HybridCellCntrl* hybrid = UsesHybridCells() && !crossesClosedFaces(*currentVariable) ? project.GetHybridCellCntrl()
                                                                                       : nullptr;
    if (hybrid) {
        hybrid->gatherHybridCellValues(std::span<const float>(cellWork));
        copyLinkedCellValues(cellWork);
    }
    const auto resistivity = updateResistivities();
    for (int axis = 0; axis < 3; ++axis)
        computeAxisConductances(axis, resistivity);
    SurfaceConductances(*this, grid, faceConductances, faceWork).adjustFaceConductances();
    if (currentVariable->isVelocityComponent() && !project.settings().allowMomentumDiffusionAcrossResistance)
        uncoupleMomentumAtResistances();
    if (const HybridCellCntrl* control = project.GetHybridCellCntrl();
        control && control->settings.smoothWallDistance && currentVariable->isVelocityComponent())
        uncoupleUnlikeHybridFaces();
    if (UsesHybridCells() && currentVariable->isTemperature())
        conductThroughHostedCells();
    if (hybrid)
        hybrid->scatterHybridCellValues(std::span<float>(cellWork));
}

/// No shear passes a grille that turns the air or narrows its way.
void StructuredSolutionMatrix::uncoupleMomentumAtResistances()
{
    constexpr float nearlyOpen = 0.95f;
    for (const FaceRegion* region : project.GetRegionCntrl().faceResistanceRegions) {
        const FaceResistance& resistance = *region->attribute<FaceResistance>();
        if (resistance.action == FaceResistance::Action::None &&
            !(resistance.useOpenArea && resistance.openArea < nearlyOpen))
            continue;
        // Both momentum places of the low cell along the component: its own, at its high face, whether that face is
        // open or not, and the one below it where its low face is open.
        const int component = currentVariable->direction;
        for (const int face : region->faces)
            if (grid.isFaceOpen(face)) {
                const int low = grid.faceCell(face, lowSide);
                const std::span<float> conductances = GetAxisConductances(grid.faceDirection(face));
                conductances[low] = 0;
                if (grid.isOpenSide(low, component, lowSide))
                    conductances[grid.facePosition(low, component, lowSide)] = 0;
            }
    }
}

void StructuredSolutionMatrix::AddDiffusionTerms(int axis)
{
    addDiffusionPasses(axis);
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::addDiffusionPasses(int axis)
{
    const bool writes = writesFaceCoefficients(axis);
    // Conductances and x to both coefficients (written, or read and written) and su, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), writes ? 6 : 8);
    addDiffusion(InnerLayers(grid, axis), GetAxisConductances(axis), axisEquations(axis), writes);
}

void StructuredSolutionMatrix::ComputeRegionSurfaceHeatFluxes()
{
    const std::span<const float> temperature = currentVariable->floatValues();
    computeSurfaceHeatFluxes(*this, grid, faceConductances, temperature,
                             [=](int, FaceCells cells) { return temperature[cells.high] - temperature[cells.low]; });
}

void StructuredSolutionMatrix::meanConductiveFluxes(int axis, std::span<float> flux) const
{
    const std::span<const float> temperature = currentVariable->floatValues(), conductance = GetAxisConductances(axis);
    computeMeanFluxes(InnerLayers(grid, axis), grid.cellFaceAreas(axis), flux, [&](InnerFace face) {
        return grid.isDummyCell(face.low) || grid.isDummyCell(face.high)
                   ? std::nullopt
                   : std::optional(conductance[face.slot] * (temperature[face.low] - temperature[face.high]));
    });
}

/// The sides that meet flow cells, but for those on the domain's edge, which have no cell behind them. A solid's
/// surface is a wall towards the air, and it exchanges its heat there: the walls that face regions set do not count.
float StructuredSolutionMatrix::areaTowardsFlowCells(int cell) const
{
    float area = 0;
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {lowSide, highSide})
            if (!grid.isBoundaryFaceOfCellSide(cell, axis, side) && grid.isFlowCell(grid.neighbourOf(cell, axis, side)))
                area += grid.cellFaceArea(axis, cell);
    return area;
}

// ---- Convection

void StructuredSolutionMatrix::ResetFaceFluxArrays()
{
    for (int axis = 0; axis < 3 && solvesFlow(); ++axis) {
        faceMassFluxes[axis].assign(grid.cellCount(), 0.0f);
        faceDvelDp[axis].assign(grid.cellCount(), 0.0f);
    }
}

void StructuredSolutionMatrix::UpdateConvectionFluxes()
{
    updateMassFluxes();
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::updateMassFluxes()
{
    withLinkedCells(densities(), linkedDensities);
    for (int axis = 0; axis < 3 && !faceMassFluxes[axis].empty(); ++axis) {
        // Velocities, areas, open fractions and densities to the fluxes.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 5);
        computeMassFluxes(openFaces(axis), velocities(axis), openAreas(axis), flowDensities(), faceMassFluxes[axis]);
    }
}

void StructuredSolutionMatrix::AddConvectionTerms()
{
    addConvectionPasses();
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::addConvectionPasses()
{
    if (faceMassFluxes[0].empty())
        return;
    // Each axis: fluxes (and the weights) and x to both coefficients and su, all three read and written. A velocity's
    // convection counts its own passes.
    const int arrays = currentVariable->isVelocityComponent() ? 0 : currentVariable->isTemperature() ? 27 : 24;
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), arrays);
    if (currentVariable->isVelocityComponent()) {
        // Outside its momentum equations, whose convection is explicit, a component's inflow couples it to its
        // neighbours, unless the cells convect its momentum.
        if (project.settings().useCellMomentumConvection)
            AddStructuredMomentumConvection();
        else
            addMomentumConvectionAcrossFaces();
        return AddStructuredMomentumHigherOrder();
    }
    // Equations::addUpwind() in one walk of the cells, each taking the flux that enters it as the high cell of the face
    // below it and then as the low cell of its own. As on the multi-level grid, the coefficient carries the specific
    // heat of the cell that receives the flux and the difference weighs each cell's value by its own, so that the heat
    // that leaves one fluid enters the next: weighing both by the low cell's, as the structured rows once did, lost
    // or made heat wherever the air passed from a fluid of one heat capacity into another downstream.
    const auto addWeighted = [&](auto weights) {
        for (int axis = 0; axis < 3; ++axis) {
            const Equations<float> equations = axisEquations(axis);
            const float* __restrict x = equations.x.data();
            const float* __restrict massFlux = faceMassFluxes[axis].data();
            const auto forward = [=](InnerFace face) { return positivePart(massFlux[face.slot]); };
            const auto difference = [=](InnerFace face) {
                return weights[face.low] * x[face.low] - weights[face.high] * x[face.high];
            };
            openFaces(axis).forEachInTwoPasses(
                [=](InnerFace face) {
                    equations.aHigh[face.slot] += forward(face) * weights[face.high];
                    equations.su[face.high] += forward(face) * difference(face);
                },
                [=](InnerFace face) {
                    const float backward = massFlux[face.slot] - forward(face);
                    equations.aLow[face.slot] -= backward * weights[face.low];
                    equations.su[face.low] += backward * difference(face);
                });
        }
    };
    if (currentVariable->isTemperature())
        addWeighted(withLinkedCells(specificHeatRatios(), linkedWork));
    else
        addWeighted(UnitWeights());
    AddStructuredHigherOrderConvection();
}

void StructuredSolutionMatrix::AddStructuredHigherOrderConvection()
{
    const auto scheme = createConvectionScheme(currentVariable->convectionScheme);
    if (!scheme)
        return;
    const std::span<const float> values = currentVariable->floatValues();
    // The temperature's correction takes the specific heat of the face's low cell, as on the multi-level grid, in
    // step with the upwind terms that it corrects: without it a fluid of another heat capacity than the reference
    // one had its correction scaled apart from them, a quarter of its strength in one that holds four times the heat.
    const std::span<const float> weights =
        currentVariable->isTemperature() ? withLinkedCells(specificHeatRatios(), linkedWork) : std::span<const float>();
    for (int axis = 0; axis < 3; ++axis) {
        const auto widths = grid.cellWidths(axis);
        const auto gradientBehind = [&](int cell, int side) {
            if (!grid.isOpenSide(cell, axis, side))
                return SideGradient{};
            const int behind = grid.neighbourOf(cell, axis, side);
            const float distance = 0.5f * (widths[cell] + widths[behind]);
            return SideGradient{(values[cell] - values[behind]) / distance, distance};
        };
        DeferredFluxes& deferred = clearDeferredFluxes();
        openFaces(axis).forEach([&](InnerFace face) {
            const float flux = faceMassFluxes[axis][face.slot] * (weights.empty() ? 1.0f : weights[face.low]);
            (flux > 0 ? deferred[highSide][face.low] : deferred[lowSide][face.high]) =
                flux * higherOrderIncrement(*scheme, face, flux > 0, values, widths, gradientBehind);
        });
        applyDeferredFluxes(axis);
    }
}

StructuredSolutionMatrix::DeferredFluxes& StructuredSolutionMatrix::clearDeferredFluxes()
{
    for (std::vector<float>& fluxes : deferredFluxes)
        fluxes.assign(grid.cellCount(), 0.0f);
    return deferredFluxes;
}

void StructuredSolutionMatrix::applyDeferredFluxes(int axis)
{
    for (std::vector<float>& fluxes : deferredFluxes)
        ExchangeHaloValues(fluxes);
    const std::span<const float> upwards = deferredFluxes[highSide], downwards = deferredFluxes[lowSide];
    InnerLayers(grid, axis).forEach([=, source = sourceField()](InnerFace face) {
        const float flux = upwards[face.low] + downwards[face.high];
        source[face.low] -= flux;
        source[face.high] += flux;
    });
}

float StructuredSolutionMatrix::SumConvectionFluxes() const
{
    double sum = 0;
    // The fluxes of every axis, to their sum.
    MemoryTraffic::count(MemoryTraffic::Pass::residual, grid.cellCount(), 3);
    // Without halo cells, as on one process, no face is left out, and the walk needs no test a face.
    const bool hasHalo = grid.haloCells().count() != 0;
    for (int axis = 0; axis < 3 && !faceMassFluxes[axis].empty(); ++axis) {
        const float* const fluxes = faceMassFluxes[axis].data();
        if (hasHalo)
            openFaces(axis).forEach([&](InnerFace face) {
                if (!grid.isHaloCell(face.low))
                    sum += std::abs(fluxes[face.slot]);
            });
        else
            forEachRunIn(grid.openSides[sideIndex(axis, highSide)],
                         [&](int begin, int end) { sum = addMagnitudesInOrder(sum, fluxes + begin, end - begin); });
    }
    return static_cast<float>(Mpi::sum(sum));
}

void StructuredSolutionMatrix::transportCondensate(const CondensedWater& condensed, BitSet& reachedCells)
{
    for (int axis = 0; axis < 3; ++axis)
        addCondensateTransport(openFaces(axis), faceMassFluxes[axis], GetAxisConductances(axis), condensed,
                               reachedCells, axisEquations(axis));
}

// ---- Continuity

void StructuredSolutionMatrix::AssemblePressureEquation()
{
    assembleContinuity();
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::assembleContinuity()
{
    for (int axis = 0; axis < 3; ++axis) {
        const bool writesCoefficients = writesFaceCoefficients(axis);
        // Fluxes, their slopes, areas, open fractions and densities to both coefficients (written, or read and
        // written) and su, read and written.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), writesCoefficients ? 9 : 11);
        if (writesCoefficients)
            zeroFaceCoefficientsOutside(grid.openSides[sideIndex(axis, highSide)], axis);
        addPressureCorrection(openFaces(axis), faceMassFluxes[axis], faceDvelDp[axis], openAreas(axis), flowDensities(),
                              axisEquations(axis), writesCoefficients);
    }
}

void StructuredSolutionMatrix::CorrectFaceVelocities()
{
    correctFaceVelocityPasses();
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::correctFaceVelocityPasses()
{
    ExchangeHaloValues(correctionField());
    for (VelocityComponent* component : project.GetVariableCntrl().velocity) {
        // The pressure corrections and slopes to the velocities, read and written.
        MemoryTraffic::count(MemoryTraffic::Pass::vectors, grid.cellCount(), 4);
        const int axis = component->direction;
        correctVelocities(openFaces(axis), std::span<const float>(correctionField()), faceDvelDp[axis],
                          {component->minimumBound, component->maximumBound}, component->values);
        ExchangeHaloValues(component->values);
    }
}

void StructuredSolutionMatrix::addInnerDynamicPressures(std::span<float> totalPressure) const
{
    const std::span<const float> density = densities();
    for (int axis = 0; axis < 3; ++axis)
        openFaces(axis).forEach([=, velocity = velocities(axis)](InnerFace face) {
            const float u = velocity[face.slot];
            const int downwind = u > 0 ? face.high : face.low;
            totalPressure[downwind] += 0.5f * density[downwind] * u * u;
        });
}

} // namespace Ventrix
