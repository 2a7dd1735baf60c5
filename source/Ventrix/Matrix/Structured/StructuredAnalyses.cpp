// What the analyses after a solve ask of the frozen flow: the tracers of the aisles, and the balance of exergy.

#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Monitors/Aisle.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/WeightedMean.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <cmath>

namespace Ventrix {

namespace {

template <class Visit>
void forEachFaceRegion(ModelContext& project, std::span<const int> numbers, Visit&& visit)
{
    for (const int number : numbers)
        if (const Region* region = project.GetRegionCntrl().region(number); region && region->asFace())
            visit(*region->asFace());
}

/// Calls `visit(cell, flow)` for the owned cells of the numbered regions; the flow is in kg/s, into the model.
template <class Visit>
void forEachOwnedFlow(const SolutionMatrix& matrix, std::span<const int> numbers, Visit&& visit)
{
    forEachFaceRegion(matrix.GetProject(), numbers, [&](const FaceRegion& region) {
        for (std::size_t i = 0; i < region.faceFlows.size(); ++i)
            if (!matrix.IsHaloCell(region.cells[i]))
                visit(region.cells[i], region.faceFlows[i]);
    });
}

/// Collective: the mean of the tracer in the air that leaves through the regions, and that air's mass flow.
WeightedMean leavingTracer(const SolutionMatrix& matrix, std::span<const int> numbers, std::span<const float> tracer)
{
    WeightedMean leaving;
    forEachOwnedFlow(matrix, numbers, [&](int cell, float flow) { leaving.add(tracer[cell], -flow); });
    Mpi::Reduction reduction;
    reduction.sum(leaving.weightedSum, leaving.weight);
    reduction.run();
    return leaving;
}

/// The work that a kilogram of air could do on its way to the dead state, J/kg.
struct SpecificExergy {
    double temperature; ///< K
    double pressure;    ///< Pa

    double thermal(double celsius, double specificHeat) const
    {
        const double excess = (celsius + Psychrometry::zeroCelsius) / temperature - 1;
        return specificHeat * temperature * (excess - std::log1p(excess));
    }
    double ofPressure(double gauge, const Material& gas) const
    {
        return gas.gasConstant() * temperature * std::log1p(gauge / pressure);
    }
};

template <class Visit>
void forEachFlowOf(const FaceRegion& region, float value, Visit&& visit)
{
    for (std::size_t i = 0; i < region.faceFlows.size(); ++i)
        if (region.grid->isFlowCell(region.cells[i]))
            visit(value, region, i, region.cells[i], region.faceFlows[i]);
}

bool bringsAir(const BndrySource& source)
{
    return source.region->asFace() &&
           (source.kind == RegionAttributeType::FixFlow || source.kind == RegionAttributeType::FixPressure);
}

/// Calls `visit(value, region, position, cell, flow)` for the faces of the variable's fixed flows and openings.
template <class Visit>
void forEachBoundaryFlow(const Variable& variable, Visit&& visit)
{
    for (const BndrySource& source : variable.boundarySources)
        if (bringsAir(source))
            forEachFlowOf(*source.region->asFace(), source.currentValue(), visit);
}

/// The same for the temperature, which has no source of its own where equipment works out what it discharges.
template <class Visit>
void forEachHeatCarryingFlow(const Variable& temperature, const RegionCntrl& regions, Visit&& visit)
{
    forEachBoundaryFlow(temperature, visit);
    BitSet visited(regions.allRegions.size());
    for (const BndrySource& source : temperature.boundarySources)
        if (bringsAir(source))
            visited.set(source.region->index);
    for (const FaceRegion* region : regions.fixedFlowFaceRegions)
        if (const auto* environment = region->attribute<Environment>(); environment && !visited[region->index])
            forEachFlowOf(*region, environment->valueOf(temperature.name).value_or(0), visit);
}

} // namespace

// ---- Aisles

void StructuredSolutionMatrix::AddAisleRowFluxSources(AisleRack& row)
{
    double total = 0;
    forEachOwnedFlow(*this, row.regions, [&](int cell, float flow) {
        workspace.sourceField[cell] += flow;
        total += flow;
    });
    row.totalFlux = static_cast<float>(Mpi::sum(total));
}

void StructuredSolutionMatrix::ComputeAisleRowMean(std::span<const float> tracer, const Aisle& aisle,
                                                   AisleRack& row) const
{
    if (row.totalFlux > 0)
        row.captureIndex =
            static_cast<float>(leavingTracer(*this, aisle.coolerRegions, tracer).weightedSum / row.totalFlux);
}

void StructuredSolutionMatrix::SetAisleSupplySources(const Aisle& aisle)
{
    const Equations<float> equations = cellEquations();
    forEachOwnedFlow(*this, aisle.coolerRegions, [&](int cell, float flow) { equations.addSu(cell, flow); });
    // A grille has no flows of its own: the air behind it is pure supply air. Its cell is held at 1 from whatever
    // value it has now, as every equation here is in correction form: a source of 1e10 alone would hold it at 1 only
    // where it starts from 0.
    forEachFaceRegion(project, aisle.coolerRegions, [&](const FaceRegion& region) {
        for (int i = 0; i < region.size() && region.faceFlows.empty(); ++i) {
            const int face = region.faces[i], cell = region.cells[i];
            if (static_cast<float>(grid.faceSign(face, cell)) * GetSuperficialVelocity(face) <= 0)
                continue;
            if (const int behind = grid.neighbourAcrossFace(face, cell); !grid.isHaloCell(behind))
                equations.setFixedValue(behind, fixedCoefficient, 1);
        }
    });
}

void StructuredSolutionMatrix::ComputeAisleRowIndices(std::span<const float> tracer, Aisle& aisle) const
{
    for (AisleRack& row : aisle.racks)
        if (const WeightedMean leaving = leavingTracer(*this, row.regions, tracer); leaving.weight > 0)
            row.captureIndex = static_cast<float>(leaving.mean());
}

// ---- Exergy

void StructuredSolutionMatrix::UpdateExergyFlowBalance(const DeadState& deadState, std::span<float> balance) const
{
    const VariableCntrl& variables = project.GetVariableCntrl();
    const auto withField = [](const Variable* variable) {
        return variable && variable->hasField() ? variable : nullptr;
    };
    const Variable *temperature = withField(temperatureVariable()), *pressure = withField(variables.pressure()),
                   *speed = withField(&variables.velocityMagnitude);
    const SpecificExergy exergy{deadState.temperature + Psychrometry::zeroCelsius, deadState.pressure};
    const auto thermal = [&](int cell, double celsius) {
        return exergy.thermal(celsius,
                              cellMaterials[cell]->specificHeatAt(static_cast<float>(temperature->value(cell))));
    };
    const auto ofPressure = [&](int cell) { return exergy.ofPressure(pressure->value(cell), *cellMaterials[cell]); };

    std::vector<double> specific(grid.cellCount()), sums(grid.cellCount());
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        if (grid.isFlowCell(cell))
            specific[cell] = (temperature ? thermal(cell, temperature->value(cell)) : 0) +
                             (speed ? 0.5 * std::pow(speed->value(cell), 2) : 0) + (pressure ? ofPressure(cell) : 0);
    for (int axis = 0; axis < 3 && !faceMassFluxes[axis].empty(); ++axis)
        openFaces(axis).forEach([&](InnerFace face) {
            const float flux = faceMassFluxes[axis][face.slot];
            const double carried = flux * specific[flux > 0 ? face.low : face.high];
            sums[face.low] -= carried;
            sums[face.high] += carried;
        });

    for (int axis = 0; axis < 3 && speed; ++axis)
        forEachBoundaryFlow(*variables.velocity[axis],
                            [&](float given, const FaceRegion& region, std::size_t i, int cell, float flow) {
                                const std::vector<float>& profile = region.faceVelocities[axis];
                                const double u = flow <= 0         ? variables.cellVelocity[axis].value(cell)
                                                 : profile.empty() ? given
                                                                   : profile[i];
                                sums[cell] += 0.5 * flow * u * u;
                            });
    if (temperature)
        forEachHeatCarryingFlow(*temperature, project.GetRegionCntrl(),
                                [&](float given, const FaceRegion&, std::size_t, int cell, float flow) {
                                    sums[cell] += flow * thermal(cell, flow > 0 ? given : temperature->value(cell));
                                });
    // The air crosses a boundary at its cell's pressure. Without that, a supply would seem to destroy less than
    // nothing.
    if (pressure)
        forEachBoundaryFlow(*pressure, [&](float, const FaceRegion&, std::size_t, int cell, float flow) {
            sums[cell] += flow * ofPressure(cell);
        });
    std::ranges::transform(sums, balance.begin(), [](double sum) { return static_cast<float>(sum); });
}

} // namespace Ventrix
