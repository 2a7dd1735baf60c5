// The sides of a model that was cut out of a larger solution, where the outside state is given cell by cell.

#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Regions/MonitorRanges.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Turbulence/Turbulence.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VariableNames.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <deque>
#include <unordered_map>

namespace Ventrix {

namespace {

/// Empty for a variable that the boundary says nothing about.
std::span<const float> valuesOf(const BoundaryFields& boundary, const Variable* variable)
{
    if (!variable || variable->index < 0 || variable->index >= std::ssize(boundary.fields))
        return {};
    return boundary.fields[variable->index];
}

/// kg/s; 0 in a model without flow.
float flowAt(const BoundaryFields& boundary, std::size_t entry)
{
    return boundary.cellFlows.empty() ? 0 : boundary.cellFlows[entry];
}

std::unordered_map<int, int> entriesByCell(const BoundaryFields& boundary)
{
    std::unordered_map<int, int> entries;
    for (int entry = 0; entry < std::ssize(boundary.cells); ++entry)
        entries[boundary.cells[entry]] = entry;
    return entries;
}

/// The air that passes a region one way.
struct Stream {
    double massFlow = 0;       ///< kg/s
    WeightedRange temperature; ///< by volume flow
};

struct RegionStreams {
    FaceRegion* region;
    Stream in = {}, out = {};
    double conductedIn = 0, conductedOut = 0; ///< W
};

/// A plain region on the same side of the domain. One that blocks or moves air itself has results of its own.
///
/// A boundary field names the side of the grid that it lies on, and no object id or flag (its stored form has none),
/// so the regions that it feeds are found by their side, not by an id. A region that blocks or moves air is left out
/// rather than matched and cleared: its monitor holds what its own faces carry, which the boundary's flows are not.
bool isFedBy(const FaceRegion& region, const BoundaryFields& boundary)
{
    return region.direction == boundary.direction && (region.side == -1) == (boundary.side == highSide) &&
           !region.interiorOnly && !region.IsBlocked() && !region.IsFlowBoundary();
}

/// Collective: a process that holds none of a region's faces cannot tell where it lies.
std::vector<FaceRegion*> regionsFedBy(const BoundaryFields& boundary, const std::vector<FaceRegion*>& regions)
{
    std::vector<double> votes;
    for (const FaceRegion* region : regions)
        votes.push_back(isFedBy(*region, boundary));
    Mpi::sumEach(votes);
    std::vector<FaceRegion*> fed;
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (votes[i] > 0)
            fed.push_back(regions[i]);
    return fed;
}

void storeStreams(const RegionStreams& streams, bool withTemperature)
{
    Monitor& monitor = streams.region->monitor;
    monitor.clearValues();
    monitor.values[Monitor::VolumeInflow] = static_cast<float>(streams.in.temperature.weight);
    monitor.values[Monitor::VolumeOutflow] = static_cast<float>(streams.out.temperature.weight);
    monitor.values[Monitor::MassInflow] = static_cast<float>(streams.in.massFlow);
    monitor.values[Monitor::MassOutflow] = static_cast<float>(streams.out.massFlow);
    if (!withTemperature)
        return;
    monitor.values[Monitor::HeatIntoFlowCells] = static_cast<float>(streams.conductedIn);
    monitor.values[Monitor::HeatFromFlowCells] = static_cast<float>(streams.conductedOut);
    storeRange(streams.in.temperature, monitor,
               {Monitor::MinInflowTemperature, Monitor::MaxInflowTemperature, Monitor::MeanInflowTemperature});
    storeRange(streams.out.temperature, monitor,
               {Monitor::MinOutflowTemperature, Monitor::MaxOutflowTemperature, Monitor::MeanOutflowTemperature});
}

} // namespace

void StructuredSolutionMatrix::checkBoundaryFields() const
{
    const auto isCell = [&](int cell) { return cell >= 0 && cell < grid.cellCount(); };
    for (const BoundaryFields& boundary : project.GetBoundaryFields())
        if (boundary.direction < 0 || boundary.direction > 2 ||
            (boundary.side != lowSide && boundary.side != highSide) || !std::ranges::all_of(boundary.cells, isCell))
            throw std::runtime_error("A boundary field does not fit the grid!\n");
}

// ---- Their flows

void StructuredSolutionMatrix::UpdateBoundaryFieldFluxes()
{
    if (!hasBoundaryFields() || !solvesFlow())
        return;
    double inflow = 0, outflow = 0;
    for (BoundaryFields& boundary : project.GetBoundaryFields()) {
        const auto velocity = valuesOf(boundary, project.GetVariableCntrl().velocity[boundary.direction]);
        boundary.cellFlows.assign(boundary.cells.size(), 0.0f);
        for (std::size_t entry = 0; entry < velocity.size(); ++entry) {
            const int cell = boundary.cells[entry];
            if (!grid.isFlowCell(cell)) // whose equations take none of the field's sources
                continue;
            const float flow = boundary.cellFlows[entry] = inwards(boundary.side) * velocity[entry] *
                                                           densities()[cell] *
                                                           grid.cellFaceArea(boundary.direction, cell);
            if (!grid.isHaloCell(cell))
                (flow > 0 ? inflow : outflow) += std::abs(flow);
        }
    }
    // Over all processes, each cell once: the imbalance that the balance step makes up with them is the whole model's.
    Mpi::Reduction reduction;
    reduction.sum(inflow, outflow);
    reduction.run();
    massBalanceTotals.boundaryFieldInflow = inflow;
    massBalanceTotals.boundaryFieldOutflow = outflow;
    massBalanceTotals.imbalance = inflow - outflow;
}

/// The larger of the two streams takes up the imbalance.
void StructuredSolutionMatrix::BalanceBoundaryFieldFluxes()
{
    MassBalanceTotals& totals = massBalanceTotals;
    const bool scalesInflow = totals.boundaryFieldInflow > totals.boundaryFieldOutflow;
    double& scaled = scalesInflow ? totals.boundaryFieldInflow : totals.boundaryFieldOutflow;
    if (!hasBoundaryFields() || scaled == 0)
        return;
    const double factor = 1 + (scalesInflow ? -totals.imbalance : totals.imbalance) / scaled;
    scaled *= factor;
    for (BoundaryFields& boundary : project.GetBoundaryFields())
        for (float& flow : boundary.cellFlows)
            if ((flow > 0) == scalesInflow)
                flow = static_cast<float>(flow * factor);
    totals.imbalance =
        totals.regionInflow - totals.regionOutflow + totals.boundaryFieldInflow - totals.boundaryFieldOutflow;
}

// ---- Their sources

void StructuredSolutionMatrix::AddBoundaryFieldSources()
{
    for (BoundaryFields& boundary : project.GetBoundaryFields()) {
        if (currentVariable->isPressure()) {
            for (std::size_t entry = 0; entry < boundary.cellFlows.size(); ++entry)
                workspace.sourceField[boundary.cells[entry]] += boundary.cellFlows[entry];
        } else if (currentVariable->isVelocityComponent()) {
            addBoundaryFieldToVelocity(boundary);
        } else {
            addBoundaryFieldToScalar(boundary);
        }
    }
}

/// m: how far the centre of the cell beyond lies, as the diffusion of the current variable sees it. The half cell
/// beyond conducts by its own coefficient, which differs from that of the cell inside by their turbulent viscosities,
/// in series with the half cell inside, as a face between two cells of the source does. Taken with the inside cell's
/// coefficient, the diffusion through a side across which the turbulence changes was not the source's: that and the
/// gradients taken as closed at the sides put a zoom-in solved with k-epsilon 1.3 % of the temperature's rise and
/// 0.6 % of the largest speed off its source.
///
/// The viscosity beyond is the source's, where the field holds it; else that inside scaled as k²/epsilon, from the
/// field's k and epsilon: the k-epsilon models' viscosity is rho C_mu k²/epsilon, whose C_mu is then taken as that of
/// the cell inside, as it is in the models whose C_mu is a constant.
float StructuredSolutionMatrix::boundaryFieldDistance(const BoundaryFields& boundary, std::size_t entry) const
{
    const Turbulence* turbulence = project.GetTurbulenceModel();
    const float share = turbulence ? turbulence->turbulentDiffusionShare(*currentVariable) : 0;
    if (share == 0)
        return boundary.distance;
    const VariableCntrl& variables = project.GetVariableCntrl();
    const Variable *k = variables.findVariable(VariableNames::kineticEnergy),
                   *epsilon = variables.findVariable(VariableNames::dissipation);
    const auto kBeyond = valuesOf(boundary, k), epsilonBeyond = valuesOf(boundary, epsilon);
    const int cell = boundary.cells[entry];
    const std::span<const float> viscosity = turbulence->turbulentViscosity.values;
    if (kBeyond.size() != boundary.cells.size() || epsilonBeyond.size() != boundary.cells.size() ||
        cell >= std::ssize(viscosity))
        return boundary.distance;
    const auto kInside = static_cast<float>(k->value(cell)), epsilonInside = static_cast<float>(epsilon->value(cell));
    if (!(kInside > 0 && epsilonBeyond[entry] > 0))
        return boundary.distance;
    const float ratio = kBeyond[entry] / kInside;
    const float viscosityBeyond = boundary.turbulentViscosities.size() == boundary.cells.size()
                                      ? boundary.turbulentViscosities[entry]
                                      : viscosity[cell] * ratio * ratio * epsilonInside / epsilonBeyond[entry];
    const float own = cellWork[cell], beyond = own + share * (viscosityBeyond - viscosity[cell]);
    return beyond > 0 ? boundary.distance * own / beyond : boundary.distance;
}

void StructuredSolutionMatrix::addBoundaryFieldToScalar(BoundaryFields& boundary)
{
    const Equations<float> equations = cellEquations();
    const auto outside = valuesOf(boundary, currentVariable);
    // The monitors of the sides count the heat that is conducted through them too.
    const bool isTemperature = currentVariable == temperatureVariable();
    if (isTemperature)
        boundary.cellConductances.assign(outside.size(), 0.0f);
    for (std::size_t entry = 0; entry < outside.size(); ++entry)
        if (const int cell = boundary.cells[entry]; grid.isFlowCell(cell)) {
            const float conductance =
                grid.cellFaceArea(boundary.direction, cell) * cellWork[cell] /
                (0.5f * grid.cellWidth(boundary.direction, cell) + boundaryFieldDistance(boundary, entry));
            equations.addFixedValue(cell, conductance + std::max(flowAt(boundary, entry), 0.0f), outside[entry]);
            if (isTemperature)
                boundary.cellConductances[entry] = conductance;
        }
}

void StructuredSolutionMatrix::addBoundaryFieldToVelocity(const BoundaryFields& boundary)
{
    const Equations<float> equations = cellEquations();
    const auto outside = valuesOf(boundary, currentVariable);
    const int axis = currentVariable->direction, normal = boundary.direction;
    const auto areas = grid.cellFaceAreas(normal), widths = grid.cellWidths(normal);
    const auto entries = axis == normal ? std::unordered_map<int, int>() : entriesByCell(boundary);

    for (std::size_t entry = 0; entry < outside.size(); ++entry) {
        const int cell = boundary.cells[entry], side = axis == normal ? 1 - boundary.side : highSide;
        if (!grid.isOpenSide(cell, axis, side))
            continue;
        const int row = grid.facePosition(cell, axis, side), above = row + grid.cellStride(axis);
        // Along the normal, the row inside and the side's face meet at the centre of the cell between them, whose
        // viscosity is the cell's own (on a high side the row is that of the cell below), and the air between them
        // passes that centre at the mean of the two velocities, as it passes between two rows of the source. Taken at
        // the side's velocity alone, the momentum carried in differed from the source's wherever the velocity
        // through the side changes across its cells, as where the air turns along a wall that the side meets: the
        // room cut at z = 1.0 came 0.96 % of the temperature's rise off its source with Standard KE, and 1.5 % with
        // Low Re KE, at the floor of both, and 0.14 % of the largest speed with a constant viscosity.
        float conductance = areas[cell] * cellWork[cell] / widths[cell], flow = flowAt(boundary, entry);
        float inflow = 0, damping = 0;
        if (axis == normal) {
            flow = 0.5f * (flow + inwards(boundary.side) * equations.x[row] * densities()[cell] * areas[cell]);
            inflow = std::max(flow, 0.0f);
        } else {
            const auto next = entries.find(above);
            const float distance = boundaryFieldDistance(boundary, entry),
                        nextDistance = next == entries.end() ? distance : boundaryFieldDistance(boundary, next->second);
            conductance = 0.5f * (areas[row] * cellWork[row] / (0.5f * widths[row] + distance) +
                                  areas[above] * cellWork[above] / (0.5f * widths[row] + nextDistance));
            // Each half of the side brings its own inflow in, and the flow that two halves crossed opposite ways
            // exchange damps the row, as between two rows inside (addMomentumConvectionByRuns). The mean of the two
            // flows let the air that enters through one half and leaves through the other bring nothing in, and the
            // room cut at z = 1.0 came 2.5e-4 of the largest speed off its source at the floor of both. Each entry's
            // flow is that of a whole face, of which the half carries half: the exchange is a quarter of the sum below,
            // taken three times over as inside.
            const float nextFlow = next == entries.end() ? 0 : flowAt(boundary, next->second);
            inflow = 0.5f * (std::max(flow, 0.0f) + std::max(nextFlow, 0.0f));
            damping = 0.75f * (std::abs(flow) + std::abs(nextFlow) - std::abs(flow + nextFlow));
        }
        equations.addFixedValue(row, conductance + inflow, outside[entry]);
        equations.addSources(row, damping, 0);
    }
}

/// The edge of the grid that a boundary field lies on is no closed side: the air passes it at the field's velocity,
/// which the mean of a cell beside it takes as that of its other face, as a cell of the source there does. Without it
/// the cells along the side took the velocity of their inner face alone, and the speeds reported in them (and the
/// gradients that the turbulence takes from them) were those of a cell closed on that side.
void StructuredSolutionMatrix::addBoundaryFieldVelocitiesToCells(int axis, std::span<const float> values,
                                                                 std::span<float> means) const
{
    if (!hasBoundaryFields())
        return;
    const Variable* component = project.GetVariableCntrl().velocity[axis];
    const int stride = grid.cellStride(axis);
    for (const BoundaryFields& boundary : project.GetBoundaryFields()) {
        const auto outside = valuesOf(boundary, component);
        if (boundary.direction != axis || outside.size() != boundary.cells.size())
            continue;
        // The flows that the balance step has scaled, while the solve has them; else the field's own velocities.
        const bool hasFlows = boundary.cellFlows.size() == boundary.cells.size();
        for (std::size_t entry = 0; entry < outside.size(); ++entry) {
            const int cell = boundary.cells[entry];
            if (!grid.isFlowCell(cell) || cell >= std::ssize(means))
                continue;
            const float velocity = hasFlows ? inwards(boundary.side) * boundary.cellFlows[entry] /
                                                  (densities()[cell] * grid.cellFaceArea(axis, cell))
                                            : outside[entry];
            const int otherSide = 1 - boundary.side;
            const int inner = otherSide == highSide ? cell : cell - stride;
            means[cell] = grid.isOpenSide(cell, axis, otherSide) ? 0.5f * (velocity + values[inner]) : velocity;
        }
    }
}

/// The sides of the boundary fields are open to the source's cells beyond them, whose centres lie as far outside as
/// those of the cells beside them lie inside: the gradients of those cells are two-sided, as the source's cells there
/// are, and take the source's values beyond. Taken as closed, those cells' gradients were one-sided, the rise of the
/// velocity across the side and the temperature's gradient along gravity left out, and a zoom-in solved with k-epsilon
/// generated turbulence beside its sides that its source did not.
///
/// The velocities beyond are those at the centres of the source's cells, the means of their faces': the field's values
/// at single faces leave out the faces on the edges of the side, which lie outside the grid.
CellDerivatives::OutsideSides StructuredSolutionMatrix::boundaryFieldOutsideSides()
{
    CellDerivatives::OutsideSides sides;
    boundaryFieldOutside = {};
    if (!hasBoundaryFields() || !solvesFlow())
        return sides;
    const Variable* temperature = temperatureVariable();
    for (const BoundaryFields& boundary : project.GetBoundaryFields()) {
        const int normal = boundary.direction;
        const auto fits = [&](const Variable* variable) {
            return !variable || valuesOf(boundary, variable).size() == boundary.cells.size();
        };
        const auto fitsCells = [&](const std::vector<float>& values) { return values.size() == boundary.cells.size(); };
        if (!fits(temperature) || boundary.cellVelocities.size() != 3 ||
            !std::ranges::all_of(boundary.cellVelocities, fitsCells))
            continue;
        for (std::size_t entry = 0; entry < boundary.cells.size(); ++entry) {
            const int cell = boundary.cells[entry];
            if (!grid.isFlowCell(cell))
                continue;
            sides[normal].push_back({cell, boundary.side, grid.cellFaceArea(normal, cell), 2 * boundary.distance});
            for (int component = 0; component < 3; ++component)
                if (component != normal)
                    boundaryFieldOutside.velocity[normal][component].push_back(
                        boundary.cellVelocities[component][entry]);
            if (temperature)
                boundaryFieldOutside.temperature[normal].push_back(valuesOf(boundary, temperature)[entry]);
        }
    }
    return sides;
}

/// The rise of a velocity component along its own axis in a cell beside a boundary field's side, open on both sides,
/// takes the field's velocity through that side (the flow that the balance step has scaled), as the source's cell there
/// takes that of its face.
void StructuredSolutionMatrix::updateBoundaryFieldRises()
{
    boundaryFieldRiseFlags.clear();
    if (!hasBoundaryFields() || !solvesFlow() ||
        std::ranges::all_of(cellDerivatives.outsideSides(), [](const auto& sides) { return sides.empty(); }))
        return;
    boundaryFieldRiseFlags.assign(grid.cellCount(), 0);
    std::array<std::unordered_map<int, std::array<float, 2>>, 3> faces; // by axis and cell, the low and high velocity
    for (const BoundaryFields& boundary : project.GetBoundaryFields()) {
        const int axis = boundary.direction, stride = grid.cellStride(axis);
        const auto outside = valuesOf(boundary, project.GetVariableCntrl().velocity[axis]);
        if (outside.size() != boundary.cells.size())
            continue;
        const bool hasFlows = boundary.cellFlows.size() == boundary.cells.size();
        const std::span<const float> velocity = velocities(axis);
        for (std::size_t entry = 0; entry < boundary.cells.size(); ++entry) {
            const int cell = boundary.cells[entry];
            if (!grid.isFlowCell(cell) || !cellDerivatives.isTwoSided(cell, axis))
                continue;
            const float fed = hasFlows ? inwards(boundary.side) * boundary.cellFlows[entry] /
                                             (densities()[cell] * grid.cellFaceArea(axis, cell))
                                       : outside[entry];
            auto [at, added] = faces[axis].try_emplace(cell);
            if (added)
                at->second = {cell >= stride ? velocity[cell - stride] : 0.0f, velocity[cell]};
            at->second[boundary.side] = fed;
        }
    }
    for (int axis = 0; axis < 3; ++axis) {
        if (faces[axis].empty())
            continue;
        boundaryFieldRises[axis].resize(grid.cellCount());
        for (const auto& [cell, velocity] : faces[axis]) {
            boundaryFieldRiseFlags[cell] |= 1 << axis;
            boundaryFieldRises[axis][cell] = velocity[highSide] - velocity[lowSide];
        }
    }
}

// ---- The monitors of the regions that lie on them

void StructuredSolutionMatrix::UpdateRegionFlowStatistics()
{
    if (project.settings().solutionType != SolutionType::ZoomIn || !hasBoundaryFields())
        return;
    const Variable* temperature = temperatureVariable();
    for (const BoundaryFields& boundary : project.GetBoundaryFields()) {
        const auto entries = entriesByCell(boundary);
        const auto outside = valuesOf(boundary, temperature);
        std::deque<RegionStreams> all;
        Mpi::Reduction reduction;
        for (FaceRegion* region : regionsFedBy(boundary, project.GetRegionCntrl().faceRegions)) {
            RegionStreams& streams = all.emplace_back(region);
            for (const int cell : region->cells) {
                const auto found = entries.find(cell);
                // A cell that is no flow cell carries none of the field's air (its flow is left 0), and would only
                // put its temperature among the leaving extremes: it is left out. Each process takes only the cells
                // it owns, so that the sums over the processes count each cell once.
                if (found == entries.end() || !grid.isOwnedFlowCell(cell))
                    continue;
                const float flow = flowAt(boundary, found->second);
                const double carried = outside.empty() ? 0
                                       : flow > 0      ? outside[found->second]
                                                       : temperature->value(cell);
                Stream& stream = flow > 0 ? streams.in : streams.out;
                stream.massFlow += std::abs(flow);
                stream.temperature.add(carried, std::abs(flow) / densities()[cell]);
                if (const std::size_t at = found->second; at < boundary.cellConductances.size()) {
                    const double conducted = ReferenceSpecificHeat() * boundary.cellConductances[at] *
                                             (outside[at] - temperature->value(cell));
                    (conducted > 0 ? streams.conductedIn : streams.conductedOut) += std::abs(conducted);
                }
            }
            for (Stream* stream : {&streams.in, &streams.out}) {
                reduction.sum(stream->massFlow);
                stream->temperature.reduceWith(reduction);
            }
            reduction.sum(streams.conductedIn, streams.conductedOut);
        }
        reduction.run();
        for (const RegionStreams& streams : all)
            storeStreams(streams, temperature && temperature->index < std::ssize(boundary.fields));
    }
}

} // namespace Ventrix
