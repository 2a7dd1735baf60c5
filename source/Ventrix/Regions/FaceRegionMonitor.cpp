// Means and sums of a variable over the faces of a region.

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/CellProperties.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/WeightedMean.h"
#include "Ventrix/Regions/WeightedPercentile.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>
#include <cmath>

namespace Ventrix {

namespace {

bool weighsByFlow(const MonitorQuery& query)
{
    return query.weighting == MonitorWeighting::Flow || query.weighting == MonitorWeighting::HeatFlow;
}

/// The magnitude of a flow, which is positive into the region, or 0 when the statistic leaves it out.
double countedFlow(double flow, MonitorStatistic statistic)
{
    const bool excluded = (statistic == MonitorStatistic::InflowOnly && flow < 0) ||
                          (statistic == MonitorStatistic::OutflowOnly && flow > 0);
    return excluded ? 0 : std::abs(flow);
}

MonitorValue NetworkMonitorValue(const NetworkBoundary& network, const Variable& variable, const MonitorQuery& query)
{
    double weight = network.area;
    if (weighsByFlow(query)) {
        // The network counts a flow that enters it as positive.
        weight = countedFlow(-network.flow.value_or(0), query.statistic) * network.density;
        if (query.weighting == MonitorWeighting::HeatFlow)
            weight *= network.specificHeat;
    }
    const auto value = variable.isPressure()      ? network.pressure
                       : variable.isTemperature() ? network.temperature
                                                  : std::nullopt;
    return {static_cast<float>(value.value_or(0)), static_cast<float>(weight)};
}

/// The value at every face of the region. A face of a dummy cell is seen from its other side.
std::vector<float> monitoredValues(const FaceRegion& region, VariableModifier& modifier, bool useBufferedValues)
{
    std::vector<int> cells = region.cells;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (region.grid->isDummyCell(cells[i]))
            if (const int other = region.grid->neighbourAcrossFace(region.faces[i], cells[i]); other >= 0)
                cells[i] = other;
    std::vector<float> values(cells.size());
    modifier.values(region.faces, cells, values);

    const Variable& variable = *modifier.variable();
    if (useBufferedValues && variable.isTemperature() && variable.solutionMatrix) {
        const std::vector<float>& crossing = variable.solutionMatrix->GetBoundaryExchange().temperature;
        for (std::size_t i = 0; i < region.entryIndices.size() && !crossing.empty(); ++i)
            if (const int entry = region.entryIndices[i]; entry >= 0)
                values[i] = crossing[entry];
    }
    return values;
}

/// What the faces of all processes add up to.
struct FaceSums {
    double values = 0;
    WeightedMean byArea;
    WeightedMean byFlow;
    WeightedMean withoutFlow; ///< by area
    int flowCount = 0;

    void reduce()
    {
        Mpi::sumAll(values, byArea.weightedSum, byArea.weight, byFlow.weightedSum, byFlow.weight,
                    withoutFlow.weightedSum, withoutFlow.weight, flowCount);
    }
};

MonitorValue resultOf(const FaceSums& sums, const MonitorQuery& query, bool blocked)
{
    if (query.weighting == MonitorWeighting::Sum)
        return {static_cast<float>(sums.values), static_cast<float>(sums.byArea.weight)};
    if (!weighsByFlow(query) || (sums.flowCount == 0 && !blocked))
        return sums.byArea.result();
    const bool oneWay =
        query.statistic == MonitorStatistic::InflowOnly || query.statistic == MonitorStatistic::OutflowOnly;
    return sums.byFlow.weight > 0 || oneWay ? sums.byFlow.result() : sums.withoutFlow.result();
}

} // namespace

MonitorValue FaceRegion::EvaluateMonitor(VariableModifier& modifier, const MonitorQuery& query)
{
    modifier.prepare(*this);
    const Variable* variable = modifier.variable();
    if (!variable)
        return {};
    if (const auto network = networkBoundaryOf(*this);
        network && network->connection == NetworkBoundary::Connection::CompactModel)
        return NetworkMonitorValue(*network, *variable, query);

    // A derived field has no matrix to name the cells' materials, and is weighted by the mass flow alone.
    std::optional<CellProperties> properties;
    if (query.weighting == MonitorWeighting::HeatFlow && variable->solutionMatrix)
        properties.emplace(*variable->solutionMatrix);
    const bool keepSamples = query.statistic == MonitorStatistic::UpperPart && query.weighting != MonitorWeighting::Sum;
    const bool byFlow = weighsByFlow(query) && !faceFlows.empty();

    const std::vector<float> values = monitoredValues(*this, modifier, query.useBufferedValues);
    FaceSums sums{.flowCount = static_cast<int>(faceFlows.size())};
    std::vector<WeightedValue> samples;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (grid->isHaloCell(cells[i]))
            continue;
        double weight = grid->faceAreaSeenFrom(faces[i], cells[i]);
        sums.values += values[i];
        sums.byArea.add(values[i], weight);
        if (byFlow) {
            if (faceFlows[i] == 0)
                sums.withoutFlow.add(values[i], weight);
            weight = countedFlow(faceFlows[i], query.statistic) * (properties ? properties->specificHeat(cells[i]) : 1);
            sums.byFlow.add(values[i], weight);
        }
        if (keepSamples)
            samples.push_back({values[i], static_cast<float>(weight)});
    }
    sums.reduce();

    MonitorValue result = resultOf(sums, query, IsBlocked());
    if (keepSamples) {
        Mpi::allGather(samples);
        result.value = UpperMean(std::move(samples), query.fraction);
    }
    return result;
}

std::vector<float> FaceRegion::FaceValuesOf(VariableModifier& modifier)
{
    modifier.prepare(*this);
    std::vector<float> owned;
    if (modifier.variable()) {
        std::vector<float> values(faces.size());
        modifier.values(faces, cells, values);
        for (std::size_t i = 0; i < values.size(); ++i)
            if (!grid->isHaloCell(cells[i]))
                owned.push_back(values[i]);
    }
    Mpi::allGather(owned);
    return owned;
}

} // namespace Ventrix
