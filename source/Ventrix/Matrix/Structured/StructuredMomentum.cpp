// The staggered momentum equations: their transport terms, their forces and their explicit step.
//
// A row is a cell, and stands for its high face along the component's axis. Diffusion is implicit; convection adds to
// the diagonal and takes its neighbours as they are.
//
// The passes over runs of faces are built for AVX as well as for the base processor (target_clones), with all that they
// call inlined (flatten), and the one for the processor is taken as the program loads. Each row takes its terms one
// operation at a time in the order of the code, with nothing fused and nothing summed over rows, so both give the same
// values bit for bit.

#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/Buoyancy.h"
#include "Ventrix/Matrix/MomentumSources.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/Mpi.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <utility>

namespace Ventrix {

namespace {

/// A hosted cell belongs to the air space of its other part.
std::vector<int> withHostedCells(std::vector<int> cells, const HybridCellCntrl& hybrid)
{
    BitSet isListed(hybrid.grid().cellCount());
    for (const int cell : cells)
        isListed.set(cell);
    for (const int position : hybrid.hostedCells)
        if (const HybridCell& record = hybrid.hybridCells[position];
            record.otherPartCell >= 0 && isListed[record.otherPartCell] && !isListed[record.cell]) {
            isListed.set(record.cell);
            cells.push_back(record.cell);
        }
    return cells;
}

} // namespace

void StructuredSolutionMatrix::AssembleFaceMomentumEquations()
{
    AddStructuredMomentumDiffusion();
    AddStructuredMomentumConvection();
    AddStructuredMomentumHigherOrder();
}

/// Over runs of neighbouring pairs in one walk of the rows, as addMomentumConvectionByRuns() below.
[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::AddStructuredMomentumDiffusion()
{
    const int axis = currentVariable->direction;
    const BitSet& isRow = grid.openSides[sideIndex(axis, highSide)];
    const HybridCellCntrl* hybrid = project.GetHybridCellCntrl();
    // Cells cut by a model's own hybrid regions may close a face beside open ones: the air there is sheared against
    // that still face, as against a wall.
    const bool shearsAgainstClosedFaces = hybrid && !UsesHybridCells() && !hybrid->hybridCells.empty();
    // Where cut cells are solved, their open fractions are not the speed-up of the air: the drop is of the velocities.
    const bool dropsPlainVelocities = UsesHybridCells() || shearsAgainstClosedFaces;
    for (int along = 0; along < 3; ++along) {
        const int step = grid.cellStride(along);
        BitSet& pairs = momentumPairRows;
        pairs = grid.openSides[sideIndex(along, highSide)];
        if (!shearsAgainstClosedFaces) {
            pairs.keepWhereSetAhead(isRow, 0);
            pairs.keepWhereSetAhead(isRow, step);
        }
        const Equations<float> equations = axisEquations(along);
        const bool writes = writesFaceCoefficients(along);
        // Conductances, x and open fractions to both coefficients (written, or read and written) and su, read and
        // written.
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), writes ? 7 : 9);
        float* __restrict su = equations.su.data();
        float* __restrict aLow = equations.aLow.data();
        float* __restrict aHigh = equations.aHigh.data();
        const float* __restrict x = equations.x.data();
        const float* __restrict fractions = grid.openAreaFractions[axis].data();
        const float* __restrict conductance = GetAxisConductances(along).data();
        // The coefficients towards the high neighbour stop a layer short of the grid's end.
        const std::size_t lowRows = equations.aLow.size(), highRows = equations.aHigh.size();
        // Where the pass writes the face coefficients, those of the rows outside the pairs take 0 as the runs pass,
        // in place of a walk of their own.
        const auto byRuns = [&](auto couple, auto drop, auto zeroesOutside) {
            pairs.forEachRun(0, pairs.size(), [&](std::size_t first, std::size_t last, bool set) {
                if (!set) {
                    if constexpr (decltype(zeroesOutside)::value) {
                        for (std::size_t row = first; row < std::min(last, lowRows); ++row)
                            aLow[row] = 0.0f;
                        for (std::size_t row = first; row < std::min(last, highRows); ++row)
                            aHigh[row] = 0.0f;
                    }
                    return;
                }
                addInTwoPasses(
                    static_cast<int>(first), static_cast<int>(last), step,
                    [=](InnerFace pair) {
                        couple(pair.low);
                        su[pair.high] += conductance[pair.low] * drop(pair);
                    },
                    [=](InnerFace pair) { su[pair.low] -= conductance[pair.low] * drop(pair); });
            });
        };
        const auto withDrop = [&](auto couple, auto zeroesOutside) {
            if (dropsPlainVelocities)
                return byRuns(
                    couple, [=](InnerFace pair) { return x[pair.low] - x[pair.high]; }, zeroesOutside);
            // The air that speeds up through a narrowed face is not sheared for that.
            byRuns(
                couple,
                [=](InnerFace pair) { return fractions[pair.low] * x[pair.low] - fractions[pair.high] * x[pair.high]; },
                zeroesOutside);
        };
        if (writes) {
            withDrop([=](int low) { aLow[low] = aHigh[low] = conductance[low]; }, std::true_type{});
        } else {
            withDrop(
                [=](int low) {
                    aLow[low] += conductance[low];
                    aHigh[low] += conductance[low];
                },
                std::false_type{});
        }
    }
}

template <class Visit>
void StructuredSolutionMatrix::forEachMomentumPair(int along, Visit visit) const
{
    const int axis = currentVariable->direction, stride = grid.cellStride(axis);
    const BitSet& isRow = grid.openSides[sideIndex(axis, highSide)];
    if (along == axis) {
        const std::span<const float> velocity = velocities(axis), density = flowDensities();
        const OpenAreas areas = openAreas(axis);
        const HybridCellCntrl* hybrid = project.GetHybridCellCntrl();
        const bool weighsEveryCell = hybrid && hybrid->allCellsHybrid;
        return openFaces(axis).forEach([&](InnerFace pair) {
            if (!isRow[pair.high])
                return;
            const float mean = 0.5f * (velocity[pair.low] + velocity[pair.high]);
            const float volumeFlow =
                weighsEveryCell || grid.isHybridCell(pair.high)
                    ? 0.5f * (areas[pair.low] * velocity[pair.low] + areas[pair.high] * velocity[pair.high])
                    : mean * areas[mean > 0 ? pair.high : pair.low];
            const float half = 0.5f * volumeFlow * density[pair.high];
            visit(pair.low, pair.high, half, half);
        });
    }
    const BitSet& open = grid.openSides[sideIndex(along, highSide)];
    const std::span<const float> flux = faceMassFluxes[along];
    openFaces(along).forEach([&](InnerFace pair) {
        if (isRow[pair.low] && isRow[pair.high] && open[pair.low + stride])
            visit(pair.low, pair.high, 0.5f * flux[pair.low], 0.5f * flux[pair.low + stride]);
    });
}

/// As forEachMomentumPair() without hybrid cells, over runs of neighbouring pairs. Each run takes one walk of its rows
/// without branches (walkRows), a row taking its terms in the same order as pair by pair: as the high row of the pair
/// below it, before as the low row of its own.
template <class Shares>
void StructuredSolutionMatrix::addMomentumConvectionByRuns(int along, const Equations<float>& equations,
                                                           std::span<const float> carried, Shares shares)
{
    const int axis = currentVariable->direction, stride = grid.cellStride(axis), step = grid.cellStride(along);
    const BitSet& isRow = grid.openSides[sideIndex(axis, highSide)];
    BitSet& pairs = momentumPairRows;
    pairs = grid.openSides[sideIndex(along, highSide)];
    pairs.keepWhereSetAhead(isRow, step);
    if (along != axis) {
        pairs.keepWhereSetAhead(isRow, 0);
        pairs.keepWhereSetAhead(grid.openSides[sideIndex(along, highSide)], stride);
    }
    float* __restrict sp = equations.sp.data();
    float* __restrict su = equations.su.data();
    const float* __restrict x = equations.x.data();
    const float* __restrict from = carried.data();
    const float* __restrict velocity = velocities(axis).data();
    const float* __restrict density = flowDensities().data();
    const float* __restrict flux = faceMassFluxes[along].data();
    const float* __restrict areas = grid.cellFaceAreas(axis).data();
    const float* __restrict fractions = grid.openAreaFractions[axis].data();
    // Where the air crosses the two halves of a side in opposite directions, the flow that they exchange damps both
    // rows, three times over: it relaxes the step and leaves the solution as it is. With the shares alone a heated
    // room in 0.025 m cells diverged within ten iterations, and with the exchange once or the inflow twice over within
    // fifty; with the whole inflow of every side twice over, as the multi-level grid takes it, the structured solves
    // came 7 to 13 % slower, and a hall of uneven cabinets at 0.2 m missed its stop at 3,000 iterations.
    const float damping = along == axis ? 0.0f : 3.0f;
    const auto exchanged = [](const std::pair<float, float>& flows) {
        return 0.5f * (std::abs(flows.first) + std::abs(flows.second) - std::abs(flows.first + flows.second));
    };
    const auto byRuns = [&](auto pairFlows) {
        forEachRunIn(pairs, [&](int begin, int end) {
            walkRows(begin, end, step, [=](int row, auto below, auto own) {
                float rowSp = sp[row], rowSu = su[row];
                if constexpr (decltype(below)::value) {
                    const auto flows = pairFlows(row - step);
                    const float toHigh = std::apply(shares, flows).first;
                    rowSp += toHigh + damping * exchanged(flows);
                    rowSu += (from[row - step] - x[row]) * toHigh;
                }
                if constexpr (decltype(own)::value) {
                    const auto flows = pairFlows(row);
                    const float toLow = std::apply(shares, flows).second;
                    rowSp += toLow + damping * exchanged(flows);
                    rowSu += (from[row + step] - x[row]) * toLow;
                }
                sp[row] = rowSp;
                su[row] = rowSu;
            });
        });
    };
    if (along != axis)
        return byRuns([=](int low) { return std::pair{0.5f * flux[low], 0.5f * flux[low + stride]}; });
    byRuns([=](int low) {
        const int high = low + stride;
        const float mean = 0.5f * (velocity[low] + velocity[high]);
        const float highArea = areas[high] * fractions[high], lowArea = areas[low] * fractions[low];
        const float half = 0.5f * (mean * (mean > 0 ? highArea : lowArea)) * density[high];
        return std::pair{half, half};
    });
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::AddStructuredMomentumConvection()
{
    // Each axis: fluxes and x to both coefficients and su, read and written; along the component's own axis the flows
    // come from x, its areas, open fractions and densities.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 20);
    const Equations<float> equations = cellEquations();
    const int axis = currentVariable->direction;
    const bool byHalves = project.settings().useCellMomentumConvection;
    const std::span<const float> carried = byHalves ? equations.x : carriedMomentum(equations.x);
    // The shares of the high and the low row: each half of the side takes its own inflow, as on the multi-level grid,
    // whether or not the cells convect momentum, where without them the rows once took the net flow of the halves.
    // Where the air enters through one half and leaves through the other, as beside an opening's edge, the net flow
    // of the two would let the air that comes in bring nothing with it, and the two grids then gave two answers
    // (1.6 % of the rise apart in a heated room of identical cells). No branch on the sign: across a plane flow it is
    // noise.
    const auto byEachHalf = [](float first, float second) {
        const float net = first + second, gross = std::abs(first) + std::abs(second);
        return std::pair{0.5f * (gross + net), 0.5f * (gross - net)};
    };
    const HybridCellCntrl* hybrid = project.GetHybridCellCntrl();
    const bool hasHybridCells = grid.hybridCells().count() != 0 || (hybrid && hybrid->allCellsHybrid);
    for (int along = 0; along < 3; ++along) {
        if (!hasHybridCells) {
            addMomentumConvectionByRuns(along, equations, carried, byEachHalf);
            continue;
        }
        forEachMomentumPair(along, [=](int low, int high, float first, float second) {
            const auto [toHigh, toLow] = byEachHalf(first, second);
            // As in addMomentumConvectionByRuns(): three times the flow that the halves exchange, half the sum below.
            const float damping =
                along == axis ? 0.0f : 1.5f * (std::abs(first) + std::abs(second) - std::abs(first + second));
            equations.addSources(high, toHigh + damping, (carried[low] - equations.x[high]) * toHigh);
            equations.addSources(low, toLow + damping, (carried[high] - equations.x[low]) * toLow);
        });
    }
    if (byHalves)
        AddFaceResistanceConvection();
}

std::span<const float> StructuredSolutionMatrix::carriedMomentum(std::span<const float> velocity)
{
    if (project.GetRegionCntrl().flowResistanceFaceRegions.empty())
        return velocity;
    carriedVelocity.assign(velocity.begin(), velocity.end());
    ComputeFaceResistanceDeflection(carriedVelocity);
    return carriedVelocity;
}

void StructuredSolutionMatrix::addMomentumConvectionAcrossFaces()
{
    SettleFaceCoefficients(); // which a component's equation leaves for its diffusion to write
    const std::span<const float> carried = carriedMomentum(cellEquations().x);
    for (int along = 0; along < 3; ++along) {
        const Equations<float> equations = axisEquations(along);
        forEachMomentumPair(along, [&](int low, int high, float first, float second) {
            const float flux = first + second, toHigh = positivePart(flux), toLow = toHigh - flux;
            equations.aHigh[low] += toHigh;
            equations.su[high] += (carried[low] - equations.x[high]) * toHigh;
            equations.aLow[low] += toLow;
            equations.su[low] += (carried[high] - equations.x[low]) * toLow;
        });
    }
}

/// Only where a third row lies behind the upwind one.
void StructuredSolutionMatrix::AddStructuredMomentumHigherOrder()
{
    const auto scheme = createConvectionScheme(currentVariable->convectionScheme);
    const int axis = currentVariable->direction;
    const std::span<const float> velocity = velocities(axis);
    for (int along = 0; along < 3 && scheme; ++along) {
        const auto widths = grid.cellWidths(along);
        const auto distance = [&](int row, int other) {
            return along == axis ? widths[std::max(row, other)] : 0.5f * (widths[row] + widths[other]);
        };
        DeferredFluxes& deferred = clearDeferredFluxes();
        const auto correct = [&](int upwind, int downwind, float flux) {
            const int back = upwind < downwind ? lowSide : highSide, behind = grid.neighbourOf(upwind, along, back);
            if (!grid.isOpenSide(upwind, along, back) || !grid.isOpenSide(behind, axis, highSide))
                return;
            const float ahead = distance(upwind, downwind), astern = distance(upwind, behind);
            const float halfWidth = 0.5f * (along == axis ? ahead : widths[upwind]);
            deferred[1 - back][upwind] =
                flux * halfWidth *
                scheme->limit({(velocity[downwind] - velocity[upwind]) / ahead, ahead,
                               (velocity[upwind] - velocity[behind]) / astern, astern, halfWidth});
        };
        // Each half of a side is corrected from its own upwind row, as on the multi-level grid and as the upwind terms
        // take each half's inflow (AddStructuredMomentumConvection). The net flow of the two halves, corrected from the
        // row upwind of it, left the air that comes in through one half while the other half's leaves, as beside an
        // opening's edge, with the correction of the air going out, or none where the two cancel: with SOU a heated
        // room of identical cells then lay 1.9 % of the rise and 1.4 % of the largest speed apart on the two grids.
        // Where the halves carry the air one way, the shares sum to the net flow to the bit.
        // Without a row behind the upwind one, as beside a wall, no correction is made, where the multi-level grid
        // takes a gradient of zero from the missing side: the schemes that give nothing for it agree, but QUICK and
        // central differences do not: with QUICK that room lies 6.2 % of the rise apart on the two grids, and 0.7 %
        // with the other grid's rule on the side faces beside the walls.
        forEachMomentumPair(along, [&](int low, int high, float first, float second) {
            const float toHigh = positivePart(first) + positivePart(second);
            const float toLow = (first - positivePart(first)) + (second - positivePart(second));
            if (toHigh > 0)
                correct(low, high, toHigh);
            if (toLow < 0)
                correct(high, low, toLow);
        });
        applyDeferredFluxes(along);
    }
}

// ---- Grilles

template <class Visit>
void StructuredSolutionMatrix::forEachRowBehindGrille(bool byHalves, Visit visit)
{
    const int axis = currentVariable->direction;
    Deflection::Rules rules;
    if (!byHalves)
        rules = {.straightensReversedFlow = project.settings().straightenReversedGrilleFlows,
                 .needsDeflectingAction = true};
    const auto forEachOpenFace = [&](int cell, const auto& visitFace) {
        forEachOpenPosition(grid, cell, axis, [&](int row) { visitFace(grid.faceOfCell(row, axis, highSide)); });
    };
    forEachDeflectedFace(*this, rules, forEachOpenFace, [&](InnerFace face, int across, int side, float slope) {
        if (!grid.isOpenSide(face.low, across, side) || !grid.isOpenSide(face.high, across, side))
            return;
        if (const int before = grid.neighbourOf(face.low, across, side); grid.isOpenSide(before, axis, highSide))
            visit(face.low, before, across, side, slope);
    });
}

/// The row upwind of the grille carries the turned speed into the row behind it. As on the other grid, air that crosses
/// a grille face either way counts, not only air that leaves the region's cells, or a grille whose cells lie downstream
/// (the usual way round) would turn nothing; the slope is 0 for air that crosses against the grille's normal. Where the
/// mean flow of the two faces runs against that of the grille face, the other row is upwind and takes the turned speed
/// negated, whatever turns the air.
void StructuredSolutionMatrix::ComputeFaceResistanceDeflection(std::span<float> carried)
{
    const int stride = grid.cellStride(currentVariable->direction);
    forEachRowBehindGrille(false, [&](int row, int before, int across, int side, float slope) {
        const int first = grid.facePosition(row, across, side), second = first + stride;
        const float speed = 0.5f * std::abs(velocities(across)[first] + velocities(across)[second]);
        if (inwards(side) * (faceMassFluxes[across][first] + faceMassFluxes[across][second]) > 0)
            carried[before] = speed * slope;
        else
            carried[row] = -speed * slope;
    });
}

/// Each half of the row behind a grille face takes the air of its own side face, and turns it by the speed of that
/// face, not by one speed of the grille face for both: the two halves may pass unequal air (one half at a grille's
/// edge, or partly blocked), and each carries only the momentum of what enters through it, as on the other grid. The
/// turned speed is not negated for air that crosses against the grille's normal: the slope is 0 for air that crosses
/// against the grille's own direction, and otherwise the blades set which way the air leaves whichever way it came
/// in, as the other grid turns it, so that both grids turn the same grille's air the same way.
void StructuredSolutionMatrix::AddFaceResistanceConvection()
{
    const Equations<float> equations = cellEquations();
    const int stride = grid.cellStride(currentVariable->direction);
    forEachRowBehindGrille(true, [&](int row, int before, int across, int side, float slope) {
        for (const int cell : {row, row + stride}) {
            const int position = grid.facePosition(cell, across, side);
            if (const float inflow = 0.5f * inwards(side) * faceMassFluxes[across][position]; inflow > 0)
                equations.addSu(row, inflow * (slope * std::abs(velocities(across)[position]) - equations.x[before]));
        }
    });
}

// ---- Forces

void StructuredSolutionMatrix::AddFacePressureForces()
{
    addPressureForcePasses();
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::addPressureForcePasses()
{
    // The pressures and open areas to su, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 5);
    const int axis = currentVariable->direction;
    addPressureForces(openFaces(axis), drivingPressure().floatValues(), openAreas(axis), sourceField());
}

/// Where buoyancy acts on every open face of one fluid, the pressure force and buoyancy are added in one walk, each
/// face's pressure force before its buoyancy as in two.
void StructuredSolutionMatrix::AddFaceForces()
{
    if (addBuoyancyOfOneFluid(drivingPressure().floatValues().data()))
        return;
    AddFacePressureForces();
    AddFaceBuoyancyForces();
}

void StructuredSolutionMatrix::AddFaceBuoyancyForces()
{
    if (addBuoyancyOfOneFluid(nullptr))
        return;
    // Where buoyancy acts: temperatures, widths, densities and open areas to su, read and written.
    if (buoyancyReach(*this) != BuoyancyReach::None)
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 7);
    addWeights(sourceField());
}

void StructuredSolutionMatrix::addWeights(std::span<float> force)
{
    const int axis = currentVariable->direction;
    const BitSet& mask = buoyancyCellMasks[axis];
    std::vector<int> cells;
    addBuoyancyForces(
        *this, openFaces(axis),
        [&](const SolutionRegion& region) {
            if (!UsesHybridCells())
                return OpenFacesAbove{grid, axis, region.cells};
            cells = withHostedCells(region.cells, *project.GetHybridCellCntrl());
            return OpenFacesAbove{grid, axis, cells};
        },
        [&](InnerFace face) { return mask.empty() || (mask[face.low] && mask[face.high]); }, openAreas(axis), force);
}

/// The weights apart, as addBuoyancyOfOneFluid() forms the same in its walk; the pressure force of a face as
/// addPressureForces() does.
std::optional<SolutionMatrix::FaceForceSums> StructuredSolutionMatrix::FaceForceMagnitudes()
{
    if (buoyancyReach(*this) == BuoyancyReach::None)
        return std::nullopt;
    const int axis = currentVariable->direction;
    faceWeights.assign(grid.cellCount(), 0.0f);
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), 7);
    addWeights(faceWeights);
    // The pressures, weights, open areas, both central coefficients and the densities, to the sums.
    MemoryTraffic::count(MemoryTraffic::Pass::residual, grid.cellCount(), 7);
    const std::span<const float> pressure = drivingPressure().floatValues(), weight = faceWeights,
                                 central = matrixData.ap, density = densities();
    // The step divides by the diagonal that UpdateDvelDp() takes.
    const std::span<const float> divisor = project.settings().pressureCoefficientType != 0 ? matrixData.ap : apField();
    const OpenAreas areas = openAreas(axis);
    FaceForceSums sums;
    openFaces(axis).forEach([&](InnerFace face) {
        if (isFixedCoefficient(central[face.slot]))
            return;
        const float openArea = areas[face.slot];
        const float magnitude =
            std::abs((pressure[face.low] - pressure[face.high]) * openArea) + std::abs(weight[face.slot]);
        sums.force += magnitude;
        sums.flow += 0.5f * (density[face.low] + density[face.high]) * openArea * magnitude /
                     (divisor[face.slot] + tinyCoefficient);
    });
    return sums;
}

/// The weights of addBuoyancy() where every cell holds the same fluid, with one reference temperature, in runs of the
/// faces on which buoyancy acts that run in vector registers; each face's weight is formed by the same operations in
/// the same order. With `pressure`, where buoyancy acts on every open face, each face's pressure force comes first, as
/// addPressureForces() forms it. False, having done nothing, for any other case.
[[gnu::target_clones("avx", "default"), gnu::flatten]] bool StructuredSolutionMatrix::addBuoyancyOfOneFluid(
    const float* pressure)
{
    const Variable* const temperature = temperatureVariable();
    if (buoyancyReach(*this) != BuoyancyReach::AllFaces || !temperature || temperature->hasDoubleValues() ||
        cellMaterials.empty() || !cellMaterials.front() ||
        std::ranges::any_of(cellMaterials, [fluid = cellMaterials.front()](const Material* m) { return m != fluid; }))
        return false;
    const int axis = currentVariable->direction, stride = grid.cellStride(axis);
    if (pressure && !buoyancyCellMasks[axis].empty())
        return false;
    // The faces that buoyancy acts on: open, with both cells unmasked.
    BitSet acting = grid.openSides[sideIndex(axis, highSide)];
    if (const BitSet& mask = buoyancyCellMasks[axis]; !mask.empty()) {
        acting.keepWhereSetAhead(mask, 0);
        acting.keepWhereSetAhead(mask, stride);
    }
    const Gravity& gravity = project.GetGravity();
    const float halfGravity = 0.5f * gravity.vector()[axis];
    const DensityExcess excess(*cellMaterials.front(), gravity.referenceTemperature);
    // (Pressures,) temperatures, widths, the densities where they count and open areas to su, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(),
                         (excess.usesCellDensity ? 7 : 6) + (pressure ? 1 : 0));
    const float *const widths = grid.cellWidths(axis).data(), *const density = flowDensities().data();
    const float* const values = std::as_const(*temperature).floatValues().data();
    const OpenAreas areas = openAreas(axis);
    float* const force = sourceField().data();
    // DensityExcess's choice and the pressure force, taken outside the loop so that the loop has no branch.
    const auto addWith = [&](auto densityPart, auto withPressure) {
        const auto weight = [&](int cell) {
            return excess.perKelvin * (values[cell] - excess.referenceTemperature) + densityPart(cell);
        };
        forEachRunIn(acting, [&](int begin, int end) {
#pragma omp simd
            for (int low = begin; low < end; ++low) {
                const int high = low + stride;
                if constexpr (decltype(withPressure)::value)
                    force[low] += (pressure[low] - pressure[high]) * areas[low];
                force[low] += areas[low] * halfGravity * (weight(low) * widths[low] + weight(high) * widths[high]);
            }
        });
    };
    const auto addWithDensity = [&](auto withPressure) {
        if (excess.usesCellDensity)
            addWith([&, reference = excess.referenceDensity](int cell) { return density[cell] - reference; },
                    withPressure);
        else
            addWith([](int) { return 0.0f; }, withPressure);
    };
    if (pressure)
        addWithDensity(std::true_type{});
    else
        addWithDensity(std::false_type{});
    return true;
}

// ---- The step

/// Without the diffusion in the divisor, the neighbours are taken to change as the face itself does.
void StructuredSolutionMatrix::UpdateDvelDp()
{
    updateDvelDpRows();
}

[[gnu::target_clones("avx", "default"), gnu::flatten]] void StructuredSolutionMatrix::updateDvelDpRows()
{
    const int axis = currentVariable->direction;
    const std::span<const float> fixing = apField();
    const std::span<const float> divisor = project.settings().pressureCoefficientType != 0 ? matrixData.ap : fixing;
    // Areas, open fractions, the central coefficients (both kinds, where they differ) to the slopes.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, grid.cellCount(), divisor.data() == fixing.data() ? 4 : 5);
    const float *const areas = grid.cellFaceAreas(axis).data(), *const fractions = grid.openAreaFractions[axis].data();
    const float *const fixed = fixing.data(), *const diagonal = divisor.data();
    float* const dvelDp = faceDvelDp[axis].data();
    const int rows = grid.cellCount();
#pragma omp simd
    for (int row = 0; row < rows; ++row) { // the rows of closed faces are fixed
        const float quotient = areas[row] * fractions[row] / (diagonal[row] + tinyCoefficient);
        dvelDp[row] = isFixedCoefficient(fixed[row]) ? 0.0f : quotient;
    }
    ExchangeHaloValues(faceDvelDp[axis]);
}

void StructuredSolutionMatrix::UpdateVelocityExplicitly()
{
    Variable& component = *currentVariable;
    if (!component.isVelocityComponent())
        return;
    const std::span<float> correction = correctionField(), source = sourceField(), velocity = component.values;
    matrixData.solveDiagonal(correction, source);
    // The sources and corrections to the velocities, read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::vectors, velocity.size(), 4);
    const float relaxation = component.outerLinearRelaxation;
    const float lowest = component.minimumBound, highest = component.maximumBound;
    double residual = 0;
    for (std::size_t row = 0; row < velocity.size(); ++row) {
        residual += std::abs(source[row]);
        velocity[row] = std::min(std::max(velocity[row] + relaxation * correction[row], lowest), highest);
    }
    component.initialResidual = static_cast<float>(Mpi::sum(residual));
    component.finalResidual = 0;
    ExchangeHaloValues(velocity);
}

} // namespace Ventrix
