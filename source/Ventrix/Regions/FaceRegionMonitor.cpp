// Means and sums of a variable over the faces of a region.

#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/CellProperties.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/FaceMean.h"
#include "Ventrix/Regions/FaceRegion.h"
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

bool takesUpperPart(const MonitorQuery& query)
{
    return query.statistic == MonitorStatistic::UpperPart && query.weighting != MonitorWeighting::Sum;
}

} // namespace

FaceMean::FaceMean(const FaceRegion& region, VariableModifier& modifier, const MonitorQuery& query,
                   Mpi::Reduction& reduction)
    : query_(query), blocked_(region.IsBlocked())
{
    modifier.prepare(region);
    if (!modifier.variable()) {
        known_.emplace();
    } else if (const auto network = networkBoundaryOf(region);
               network && network->connection == NetworkBoundary::Connection::CompactModel) {
        known_ = NetworkMonitorValue(*network, *modifier.variable(), query);
    } else {
        addFaces(region, modifier);
        reduction.sum(valueSum_, byArea_.weightedSum, byArea_.weight, byFlow_.weightedSum, byFlow_.weight,
                      withoutFlow_.weightedSum, withoutFlow_.weight, flowCount_);
    }
}

void FaceMean::addFaces(const FaceRegion& region, VariableModifier& modifier)
{
    // A derived field has no matrix to name the cells' materials, and is weighted by the mass flow alone.
    std::optional<CellProperties> properties;
    if (const SolutionMatrix* matrix = modifier.variable()->solutionMatrix;
        matrix && query_.weighting == MonitorWeighting::HeatFlow)
        properties.emplace(*matrix);
    const std::vector<float>& flows = region.faceFlows;
    const bool byFlow = weighsByFlow(query_) && !flows.empty();
    flowCount_ = static_cast<int>(flows.size());

    const std::vector<float> values = monitoredValues(region, modifier, query_.useBufferedValues);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int cell = region.cells[i];
        if (region.grid->isHaloCell(cell))
            continue;
        double weight = region.grid->faceAreaSeenFrom(region.faces[i], cell);
        valueSum_ += values[i];
        byArea_.add(values[i], weight);
        if (byFlow) {
            if (flows[i] == 0)
                withoutFlow_.add(values[i], weight);
            weight = countedFlow(flows[i], query_.statistic) * (properties ? properties->specificHeat(cell) : 1);
            byFlow_.add(values[i], weight);
        }
        if (takesUpperPart(query_))
            samples_.push_back({values[i], static_cast<float>(weight)});
    }
}

MonitorValue FaceMean::resultOfSums() const
{
    if (query_.weighting == MonitorWeighting::Sum)
        return {static_cast<float>(valueSum_), static_cast<float>(byArea_.weight)};
    if (!weighsByFlow(query_) || (flowCount_ == 0 && !blocked_))
        return byArea_.result();
    const bool oneWay =
        query_.statistic == MonitorStatistic::InflowOnly || query_.statistic == MonitorStatistic::OutflowOnly;
    return byFlow_.weight > 0 || oneWay ? byFlow_.result() : withoutFlow_.result();
}

MonitorValue FaceMean::result() const
{
    if (known_)
        return *known_;
    MonitorValue mean = resultOfSums();
    if (takesUpperPart(query_)) {
        std::vector<WeightedValue> samples = samples_;
        Mpi::allGather(samples);
        mean.value = UpperMean(std::move(samples), query_.fraction);
    }
    return mean;
}

MonitorValue FaceRegion::EvaluateMonitor(VariableModifier& modifier, const MonitorQuery& query)
{
    Mpi::Reduction reduction;
    const FaceMean mean(*this, modifier, query, reduction);
    reduction.run();
    return mean.result();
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
