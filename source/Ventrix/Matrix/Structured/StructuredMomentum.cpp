// The staggered momentum equations: their transport terms, their forces and their explicit step.
//
// A row is a cell, and stands for its high face along the component's axis. Diffusion is implicit; convection adds to
// the diagonal and takes its neighbours as they are.

#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/Buoyancy.h"
#include "Ventrix/Matrix/MomentumSources.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Parallel/Mpi.h"

#include <cmath>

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

void StructuredSolutionMatrix::AddStructuredMomentumDiffusion()
{
    const int axis = currentVariable->direction;
    const BitSet& isRow = grid.openSides[sideIndex(axis, highSide)];
    const std::span<const float> fractions = grid.openAreaFractions[axis];
    const bool hasHybridCells = project.GetHybridCellCntrl() != nullptr;
    for (int along = 0; along < 3; ++along) {
        const Equations<float> equations = axisEquations(along);
        const std::span<const float> conductance = GetAxisConductances(along);
        openFaces(along).forEach([=, &isRow](InnerFace pair) {
            if (!isRow[pair.low] || !isRow[pair.high])
                return;
            // The air that speeds up through a narrowed face is not sheared for that.
            const float drop = hasHybridCells ? equations.x[pair.low] - equations.x[pair.high]
                                              : fractions[pair.low] * equations.x[pair.low] -
                                                    fractions[pair.high] * equations.x[pair.high];
            equations.addDiffusionWithFlux(pair.slot, pair.low, pair.high, conductance[pair.slot],
                                           conductance[pair.slot] * drop);
        });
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
        return openFaces(axis).forEach([&](InnerFace pair) {
            if (!isRow[pair.high])
                return;
            const float mean = 0.5f * (velocity[pair.low] + velocity[pair.high]);
            const float volumeFlow =
                grid.isHybridCell(pair.high)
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

void StructuredSolutionMatrix::AddStructuredMomentumConvection()
{
    const Equations<float> equations = cellEquations();
    const bool byHalves = project.settings().useCellMomentumConvection;
    std::span<const float> carried = equations.x;
    if (!byHalves && !project.GetRegionCntrl().flowResistanceFaceRegions.empty()) {
        carriedVelocity.assign(carried.begin(), carried.end());
        ComputeFaceResistanceDeflection(carriedVelocity);
        carried = carriedVelocity;
    }
    for (int along = 0; along < 3; ++along)
        forEachMomentumPair(along, [=](int low, int high, float first, float second) {
            // No branch on the sign: across a plane flow it is noise.
            const float net = first + second, gross = byHalves ? std::abs(first) + std::abs(second) : std::abs(net);
            equations.addFixedValue(high, 0.5f * (gross + net), carried[low]);
            equations.addFixedValue(low, 0.5f * (gross - net), carried[high]);
        });
    if (byHalves)
        AddFaceResistanceConvection();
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
        forEachMomentumPair(along, [&](int low, int high, float first, float second) {
            const float flux = first + second;
            const int upwind = flux > 0 ? low : high, downwind = flux > 0 ? high : low;
            const int back = flux > 0 ? lowSide : highSide, behind = grid.neighbourOf(upwind, along, back);
            if (!grid.isOpenSide(upwind, along, back) || !grid.isOpenSide(behind, axis, highSide))
                return;
            const float ahead = distance(upwind, downwind), astern = distance(upwind, behind);
            const float halfWidth = 0.5f * (along == axis ? ahead : widths[upwind]);
            deferred[1 - back][upwind] =
                flux * halfWidth *
                scheme->limit({(velocity[downwind] - velocity[upwind]) / ahead, ahead,
                               (velocity[upwind] - velocity[behind]) / astern, astern, halfWidth});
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
    const int axis = currentVariable->direction;
    addPressureForces(openFaces(axis), drivingPressure().floatValues(), openAreas(axis), sourceField());
}

void StructuredSolutionMatrix::AddFaceBuoyancyForces()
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
        [&](InnerFace face) { return mask.empty() || (mask[face.low] && mask[face.high]); }, openAreas(axis),
        sourceField());
}

// ---- The step

/// Without the diffusion in the divisor, the neighbours are taken to change as the face itself does.
void StructuredSolutionMatrix::UpdateDvelDp()
{
    const int axis = currentVariable->direction;
    const std::span<const float> fixing = apField();
    const std::span<const float> divisor = project.settings().pressureCoefficientType != 0 ? matrixData.ap : fixing;
    const OpenAreas areas = openAreas(axis);
    const std::span<float> dvelDp = faceDvelDp[axis];
    for (int row = 0; row < grid.cellCount(); ++row) // the rows of closed faces are fixed
        dvelDp[row] = isFixedCoefficient(fixing[row]) ? 0 : areas[row] / (divisor[row] + tinyCoefficient);
    ExchangeHaloValues(dvelDp);
}

void StructuredSolutionMatrix::UpdateVelocityExplicitly()
{
    Variable& component = *currentVariable;
    if (!component.isVelocityComponent())
        return;
    const std::span<float> correction = correctionField(), source = sourceField(), velocity = component.values;
    matrixData.solveDiagonal(correction, source);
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
