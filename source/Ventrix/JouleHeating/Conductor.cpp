#include "Ventrix/JouleHeating/Conductor.h"

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/Direct/RegionEquationRecord.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/WeightedMean.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {
namespace {

/// Differences of potentials need the mean in double precision.
struct Mean : WeightedMean {
    double value() const { return weight > 0 ? weightedSum / weight : 0; }
};

/// The terminal that a record of the region names.
const ElectricConditions::Terminal& terminalOf(const ElectricConditions& conditions,
                                               const SolutionRegion::BoundaryRecord& record)
{
    return conditions.terminals[record.id];
}

} // namespace

Conductor::Conductor(SolutionRegion& owner, const ComputationalGrid& grid, bool reconstructsGradients)
    : region(owner), reconstructsGradients_(reconstructsGradients && grid.kind() == GridKind::MultiLevel)
{
    gatherGeometry(grid);
    for (const SolutionRegion::BoundaryRecord& record : region.boundaryRecords)
        for (std::size_t i = 0; i < record.cells.size(); ++i)
            terminalFaces_.push_back({record.id, record.cells[i], record.items[i], record.values[i]});
}

void Conductor::gatherGeometry(const ComputationalGrid& grid)
{
    const auto isOwned = [&](int cell) {
        return region.localCells[cell] >= 0 && !grid.isHaloCell(region.localCells[cell]);
    };
    cells_.resize(region.localCells.size());
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> centres(cells_.size()), widths(cells_.size());
        for (int cell = 0; cell < std::ssize(cells_); ++cell)
            if (isOwned(cell)) {
                const Box bounds = grid.cellBounds(region.localCells[cell]);
                centres[cell] = bounds.centre()[axis];
                widths[cell] = bounds.width(axis);
            }
        Mpi::sumEach(centres);
        Mpi::sumEach(widths);
        for (std::size_t cell = 0; cell < cells_.size(); ++cell) {
            cells_[cell].centre[axis] = centres[cell];
            cells_[cell].width[axis] = widths[cell];
        }
    }

    const MGraph& graph = region.graph;
    faceArea_.assign(graph.numberOfFaces(), 0);
    faceAxis_.assign(graph.numberOfFaces(), 0);
    for (int face = 0; face < graph.numberOfFaces(); ++face) {
        if (!isOwned(graph.faceLowCell[face]))
            continue;
        const int low = region.localCells[graph.faceLowCell[face]], high = region.localCells[graph.faceHighCell[face]];
        const int onGrid = high < 0 ? -1 : grid.faceBetweenCellsAnyOrder(low, high);
        if (onGrid < 0)
            throw std::runtime_error("The Joule heating boundaries do not fit the grid!\n");
        faceArea_[face] = grid.faceArea(onGrid);
        faceAxis_[face] = grid.faceDirection(onGrid);
    }
    Mpi::sumEach(faceArea_);
    Mpi::sumEach(faceAxis_);
}

int Conductor::faceBetween(int cell, int other) const
{
    int found = -1;
    region.graph.forEachNeighbour(cell, [&](int face, int neighbour) {
        if (neighbour == other)
            found = face;
    });
    return found;
}

int Conductor::sideOf(int face, int cell) const
{
    const int other = region.graph.faceLowCell[face] + region.graph.faceHighCell[face] - cell;
    return cells_[other].centre[faceAxis_[face]] > cells_[cell].centre[faceAxis_[face]] ? highSide : lowSide;
}

// ---- Conditions

double Conductor::halfCellConductance(int cell, int side, double area) const
{
    return area * conductivity_[cell] / (0.5 * cells_[cell].width[side / 2]);
}

void Conductor::setConditions(std::vector<double> conductivities, const ElectricConditions& conditions)
{
    conductivity_ = std::move(conductivities);
    conditions_ = conditions;
    largestConductivity_ = std::max(std::ranges::max(conductivity_), 0.0);

    const MGraph& graph = region.graph;
    conductance_.resize(faceArea_.size());
    for (int face = 0; face < graph.numberOfFaces(); ++face) {
        const auto resistance = [&](int cell) {
            return 1 / halfCellConductance(cell, sideIndex(faceAxis_[face], lowSide), faceArea_[face]);
        };
        conductance_[face] = 1 / (resistance(graph.faceLowCell[face]) + resistance(graph.faceHighCell[face]));
    }
    isContact_.assign(faceArea_.size(), false);
    for (const SolutionRegion::FacePairRecord& contact : region.facePairRecords)
        if (const double resistance = conditions.contactResistances[contact.tag]; resistance > 0)
            for (std::size_t i = 0; i < contact.sideA.size(); ++i)
                if (const int face = faceBetween(contact.sideA[i], contact.sideB[i]); face >= 0) {
                    conductance_[face] = 1 / (1 / conductance_[face] + resistance / faceArea_[face]);
                    isContact_[face] = true;
                }

    double lowest = HUGE_VAL;
    for (const auto& record : region.boundaryRecords)
        if (terminalOf(conditions, record).isVoltage())
            lowest = std::min(lowest, terminalOf(conditions, record).value);
    region.fixValueBoundary = {};
    if (lowest < HUGE_VAL)
        referencePotential_ = lowest;
    else
        chooseReferenceFace();
}

/// Where only currents are given, nothing else would hold the level of the potential.
void Conductor::chooseReferenceFace()
{
    const auto lowest = std::ranges::min_element(
        terminalFaces_, {}, [&](const TerminalFace& face) { return conditions_.terminals[face.terminal].value; });
    if (lowest != terminalFaces_.end())
        region.fixValueBoundary = {lowest->terminal, {lowest->cell}, {lowest->side}, {lowest->area}};
}

bool Conductor::isTrivial() const
{
    // A conductor none of whose cells conducts carries no current, and its conductivities cannot be scaled by the
    // largest: it is not solved, as a conductor without a voltage or a current is not.
    if (largestConductivity_ == 0)
        return true;
    // Over the terminals as a whole: the voltages above the reference and the currents given.
    double voltageTotal = 0, currentTotal = 0, highest = -HUGE_VAL, lowest = HUGE_VAL;
    for (const auto& record : region.boundaryRecords) {
        const auto& terminal = terminalOf(conditions_, record);
        if (terminal.isVoltage()) {
            const double above = terminal.value - referencePotential_;
            highest = std::max(highest, above);
            lowest = std::min(lowest, above);
            voltageTotal += std::abs(above);
        } else if (terminal.isCurrent()) {
            currentTotal += std::abs(terminal.value);
        }
    }
    if (voltageTotal < 1e-10)        // V
        return currentTotal < 1e-10; // A
    return highest - lowest < 1e-14 && currentTotal < 1e-14;
}

bool Conductor::hasSteadyState() const
{
    if (region.fixValueBoundary.cells.empty())
        return true;
    double net = 0, total = 0;
    for (const TerminalFace& face : terminalFaces_) {
        net += terminalCurrent(face);
        total += std::abs(terminalCurrent(face));
    }
    constexpr double rounding = 1e-6; // the currents are stored in single precision
    return std::abs(net) <= std::max<double>(region.residualFactor, rounding) * total;
}

// ---- Currents

double Conductor::terminalCurrent(const TerminalFace& face) const
{
    const ElectricConditions::Terminal& terminal = conditions_.terminals[face.terminal];
    if (terminal.isVoltage())
        return (terminal.value - referencePotential_ - region.cellValues[face.cell]) *
               halfCellConductance(face.cell, face.side, face.area);
    return terminal.isCurrent() ? terminal.value * face.area / terminal.area : 0;
}

/// From the potentials on the cell's two sides, or on one side and at its centre.
double Conductor::gradient(int cell, int axis) const
{
    const std::vector<double>& phi = region.cellValues;
    const auto weightOf = [&](int of) { return conductivity_[of] / cells_[of].width[axis]; };
    Mean sides[2];
    region.graph.forEachNeighbour(cell, [&](int face, int other) {
        if (faceAxis_[face] != axis || conductance_[face] == 0)
            return;
        // The share of the fall that lies within this cell; a contact takes its own.
        const double share = conductance_[face] / (2 * faceArea_[face] * weightOf(cell));
        sides[sideOf(face, cell)].add(phi[cell] + share * (phi[other] - phi[cell]), faceArea_[face]);
    });
    const auto [low, high] = sides;
    const double rise = (high.weight > 0 ? high.value() : phi[cell]) - (low.weight > 0 ? low.value() : phi[cell]);
    return rise / cells_[cell].width[axis] * (low.weight > 0 && high.weight > 0 ? 1 : 2);
}

/// Of the high cell over the low one. Where two levels meet, the coarse cell's potential is taken opposite the centre
/// of the fine one.
double Conductor::edgePotentialDifference(int face) const
{
    const int low = region.graph.faceLowCell[face], high = region.graph.faceHighCell[face];
    double difference = region.cellValues[high] - region.cellValues[low];
    // Across a contact the potential jumps by the contact's own fall, which no gradient of the cells describes.
    if (!reconstructsGradients_ || isContact_[face])
        return difference;
    for (int axis = 0; axis < 3; ++axis) {
        const double offset = cells_[high].centre[axis] - cells_[low].centre[axis];
        if (axis != faceAxis_[face] && offset != 0)
            difference -= offset * gradient(cells_[low].width[axis] > cells_[high].width[axis] ? low : high, axis);
    }
    return difference;
}

double Conductor::faceCurrent(int face) const
{
    return -conductance_[face] * edgePotentialDifference(face);
}

void Conductor::updateTerminalCurrents()
{
    region.totalCurrentIn = region.totalCurrentOut = 0;
    for (const TerminalFace& face : terminalFaces_) {
        const double current = terminalCurrent(face);
        (current > 0 ? region.totalCurrentIn : region.totalCurrentOut) += std::abs(current);
    }
}

void Conductor::addTerminalFlows(std::span<TerminalFlow> flows) const
{
    for (const TerminalFace& face : terminalFaces_) {
        const double current = terminalCurrent(face),
                     conductance = halfCellConductance(face.cell, face.side, face.area);
        flows[face.terminal].current += current;
        flows[face.terminal].areaPotential +=
            face.area * (potential(face.cell) + (conductance > 0 ? current / conductance : 0));
    }
}

std::vector<double> Conductor::currentDensities() const
{
    constexpr int sideCount = 6;
    std::vector<std::array<Mean, sideCount>> sides(cells_.size()); // of the density along the axis
    for (int face = 0; face < region.graph.numberOfFaces(); ++face) {
        const int low = region.graph.faceLowCell[face], high = region.graph.faceHighCell[face];
        const int side = sideOf(face, low);
        const double density = (side == highSide ? 1 : -1) * faceCurrent(face) / faceArea_[face];
        sides[low][sideIndex(faceAxis_[face], side)].add(density, faceArea_[face]);
        sides[high][sideIndex(faceAxis_[face], 1 - side)].add(density, faceArea_[face]);
    }
    // Every terminal face of a cell adds to the mean of its side, weighted by its area as the inner faces are, where a
    // cell could take only its last terminal face: a conductor one cell long, with a terminal at each end, would then
    // show half of its current, and a side shared by a terminal and an inner face would weigh them unequally.
    for (const TerminalFace& face : terminalFaces_)
        sides[face.cell][face.side].add((face.side % 2 == lowSide ? 1 : -1) * terminalCurrent(face) / face.area,
                                        face.area);

    std::vector<double> densities(cells_.size());
    std::ranges::transform(sides, densities.begin(), [](const auto& of) {
        const auto along = [&](int axis) {
            return (of[sideIndex(axis, lowSide)].value() + of[sideIndex(axis, highSide)].value()) / 2;
        };
        return std::hypot(along(0), along(1), along(2));
    });
    return densities;
}

double Conductor::currentDensityBetween(int cell, int other) const
{
    const int face = faceBetween(cell, other);
    return face < 0 ? 0 : std::abs(faceCurrent(face)) / faceArea_[face];
}

// ---- The equations

void Conductor::assemble(RegionEquationRecord& record) const
{
    const MGraph& graph = region.graph;
    record.resize(cells_.size(), faceArea_.size());
    std::ranges::fill(record.su, 0);
    // A cell that does not conduct at its temperature keeps its potential.
    std::ranges::transform(conductivity_, record.sp.begin(), [](double value) { return value > 0 ? 0.0 : 1.0; });
    const double scale = largestConductivity_ > 0 ? 1 / largestConductivity_ : 0;
    for (int face = 0; face < graph.numberOfFaces(); ++face) {
        const double current = faceCurrent(face);
        record.aLow[face] = record.aHigh[face] = scale * conductance_[face];
        record.su[graph.faceLowCell[face]] -= current;
        record.su[graph.faceHighCell[face]] += current;
    }
    for (const TerminalFace& face : terminalFaces_) {
        record.su[face.cell] += terminalCurrent(face);
        if (conditions_.terminals[face.terminal].isVoltage())
            record.sp[face.cell] += scale * halfCellConductance(face.cell, face.side, face.area);
    }
    if (const auto& held = region.fixValueBoundary; !held.cells.empty())
        record.sp[held.cells[0]] += scale * halfCellConductance(held.cells[0], held.sides[0], held.values[0]);
    if (isTrivial())
        std::ranges::fill(record.su, 0);
}

void Conductor::applyCorrection(std::span<const double> correction)
{
    if (isTrivial())
        return;
    for (std::size_t cell = 0; cell < correction.size(); ++cell)
        region.cellValues[cell] += correction[cell] / largestConductivity_;
}

} // namespace Ventrix
