// What the flow does at the regions: their monitors, the data of shared boundary faces, and the mass balance.

#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/BoundarySummary.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Regions/Objects/FlowPaths.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Regions/WeightedPercentile.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace Ventrix {

namespace {

/// The matrix leaves alone the monitors that hold surface or solid temperatures, or another model's values.
bool takesFlowSummary(const Region& region, const Monitor& monitor)
{
    return !region.asComposite() && !monitor.externallyComputed && !monitor.statisticsValid;
}

/// The temperature of the air that crosses each face of a flow boundary.
class CrossingTemperature {
public:
    /// Where the region's own flow crosses it, an opening's outside holds 0 °C unless it gives a temperature; for a
    /// coupled region (`asCoupled`) air enters at the cell's temperature then.
    CrossingTemperature(const FaceRegion& region, const Variable* temperature, bool asCoupled = false)
        : region_(region), temperature_(temperature)
    {
        const Environment* environment = region.attribute<Environment>();
        if (!environment || !temperature)
            return;
        entering_ = environment->valueOf(temperature->name);
        if (!asCoupled && region.has(RegionAttributeType::FixPressure) && !entering_)
            entering_ = 0.0f;
    }

    float operator()(int position) const
    {
        if (entering_ && !region_.faceFlows.empty() && region_.faceFlows[position] > 0)
            return *entering_;
        return temperature_ ? static_cast<float>(temperature_->value(region_.cells[position])) : 0;
    }

private:
    const FaceRegion& region_;
    const Variable* temperature_;
    std::optional<float> entering_;
};

/// The regions that a region without a flow of its own is coupled to, taken together: the flow of their fixed flows,
/// and the temperature of the air at all their faces.
struct CoupledFlow {
    const FaceRegion* region = nullptr;
    double massFlow = 0;       ///< kg/s
    WeightedRange temperature; ///< by area
};

CoupledFlow measureCoupledFlow(const FaceRegion& region, const SolutionMatrix& matrix)
{
    const ComputationalGrid& grid = matrix.GetGrid();
    const RegionCoupling& coupling = *region.attribute<RegionCoupling>();
    CoupledFlow total;
    total.region = &region;
    for (const int number : coupling.coupledRegions) {
        const Region* coupled = matrix.GetProject().GetRegionCntrl().region(number);
        const FaceRegion* source = coupled ? coupled->asFace() : nullptr;
        if (!source)
            continue;
        if (const FixFlow* fixFlow = source->attribute<FixFlow>(); fixFlow && fixFlow->useMassFlow)
            total.massFlow += fixFlow->massFlow;
        else if (const Environment* environment = source->attribute<Environment>(); fixFlow && environment)
            total.massFlow += environment->ambientDensity() * fixFlow->flow;
        const CrossingTemperature temperatureAt(*source, matrix.temperatureVariable(), true);
        for (int i = 0; i < source->size(); ++i)
            if (!grid.isHaloCell(source->cells[i]))
                total.temperature.add(temperatureAt(i), grid.faceAreaSeenFrom(source->faces[i], source->cells[i]));
    }
    return total;
}

/// The sides of a zoom-in may reach several air spaces, which a solid parts inside it: the air that its sides bring into
/// each space whose pressure floats must leave that space, so the balance is made up space by space, by the larger
/// stream of its own sides, with `net` the flow into it through its other boundaries. The sides of a model of one
/// space are balanced as a whole below. Left unbalanced where there were several, a space whose sides' values,
/// interpolated from a coarser source, let 0.2 % more air leave than enter kept that imbalance, which no pressure can
/// make up: such a zoom-in on cells of half its source's stalled at some 2000 times its stop, its heat 3.5 % open.
void balanceEachCluster(std::vector<BoundaryFields>& sides, const ComputationalGrid& grid,
                        std::span<const int> clusterOfCell, std::span<const int> referenceCells,
                        std::span<const double> net)
{
    std::vector<double> inflow(net.size()), outflow(net.size());
    for (const BoundaryFields& boundary : sides)
        for (std::size_t entry = 0; entry < boundary.cellFlows.size(); ++entry)
            if (const int cell = boundary.cells[entry], k = clusterOfCell[cell]; k >= 0 && !grid.isHaloCell(cell))
                (boundary.cellFlows[entry] > 0 ? inflow : outflow)[k] += std::abs(boundary.cellFlows[entry]);
    Mpi::sumEach(inflow);
    Mpi::sumEach(outflow);
    std::vector<double> factors(net.size(), 1);
    std::vector<bool> scalesInflow(net.size());
    for (std::size_t k = 0; k < net.size(); ++k) {
        scalesInflow[k] = inflow[k] > outflow[k];
        const double scaled = scalesInflow[k] ? inflow[k] : outflow[k];
        const double imbalance = inflow[k] - outflow[k] + net[k];
        if (referenceCells[k] > 0 && scaled > 0)
            factors[k] = 1 + (scalesInflow[k] ? -imbalance : imbalance) / scaled;
    }
    for (BoundaryFields& boundary : sides)
        for (std::size_t entry = 0; entry < boundary.cellFlows.size(); ++entry)
            if (const int k = clusterOfCell[boundary.cells[entry]]; k >= 0)
                if (float& flow = boundary.cellFlows[entry]; (flow > 0) == scalesInflow[k])
                    flow = static_cast<float>(flow * factors[k]);
}

/// 0 when the flows balance within 1e-4 of the inflow.
float significantImbalance(double imbalance, double inflow, double outflow)
{
    constexpr double tolerance = 1e-4;
    const double reference = inflow != 0 ? inflow : outflow;
    return reference == 0 || std::abs(imbalance) / reference < tolerance ? 0 : static_cast<float>(imbalance);
}

} // namespace

int exchangeSign(const ComputationalGrid& grid, int face, int cell)
{
    return grid.isBoundaryFaceOfCell(face, cell) ? 1 : grid.faceSign(face, cell);
}

// ---- Monitors

void SolutionMatrix::CollectRegionBoundarySummary(Region& region, Monitor& monitor)
{
    if (!solvesFlow() || !takesFlowSummary(region, monitor))
        return;
    const SummarySources sources(*this);
    Mpi::Reduction reduction;
    const BoundarySummary summary(sources, region, monitor, reduction);
    reduction.run();
    summary.finish();
}

void SolutionMatrix::CollectRegionBoundarySummaries(std::span<Region* const> regions, bool skipInternalParts)
{
    if (!solvesFlow())
        return;
    const SummarySources sources(*this);
    Mpi::Reduction reduction;
    std::deque<BoundarySummary> summaries;
    for (Region* region : regions)
        if (!(skipInternalParts && region->partType == PartType::Internal) &&
            takesFlowSummary(*region, region->monitor))
            summaries.emplace_back(sources, *region, region->monitor, reduction);
    reduction.run();
    for (const BoundarySummary& summary : summaries)
        summary.finish();
}

/// Run on the iterations that record monitors, which also decides which iterations skip the internal parts; the
/// caller passes no interval. The hosted cells' temperatures are swapped in and out around the regions' update by the
/// multi-level ApplyRegionsToMatrix(). The face resistances' coefficients are not collected here: the pressure collects
/// them before each update of its boundary flows (Pressure::updateFaceResistances), so that the fixed-pressure
/// boundaries of every iteration see the present ones, and not those of the last iteration that recorded monitors.
void SolutionMatrix::UpdateRegions(bool skipInternalParts)
{
    RegionCntrl& regions = project.GetRegionCntrl();
    const auto isSkipped = [&](const Region& region) {
        return skipInternalParts && region.partType == PartType::Internal;
    };
    FillBoundaryFieldBuffer();
    ApplyRegionsToMatrix(skipInternalParts);
    UpdateRegionFlowStatistics();
    regions.topRegion().UpdateStatistics(skipInternalParts);
    regions.recordMonitorHistory(skipInternalParts);
    for (Region* region : regions.allRegions)
        if (!isSkipped(*region))
            region->monitor.externallyComputed = false;
}

void SolutionMatrix::UpdateRegionsForVariable()
{
    if (currentVariable && currentVariable->isTemperature())
        setSupplyTemperatures(project.GetRegionCntrl().compositeRegions, *currentVariable);
}

void SolutionMatrix::UpdateRegionResults()
{
    RegionCntrl& regions = project.GetRegionCntrl();
    for (Region* region : regions.allRegions)
        region->ApplyFaceTermsToMatrix(*this);
    regions.topRegion().UpdateStatistics(false);
}

void SolutionMatrix::CollectRegionOutflowData(FaceRegion& region)
{
    if (!solvesFlow() || !takesFlowSummary(region, region.monitor))
        return;
    const FixFlow* fixFlow = region.attribute<FixFlow>();
    const auto forEachOwnedFace = [&](const auto& visit) {
        for (int i = 0; i < region.size(); ++i)
            if (!IsHaloCell(region.cells[i]))
                visit(i, region.cells[i]);
    };

    const float threshold = project.settings().maximumTemperatureThreshold;
    const Variable* temperature = temperatureVariable();
    if (threshold < 1 && region.totalArea > 0 && (fixFlow || region.has(RegionAttributeType::FixPressure)) &&
        temperature && region.monitor.values[Monitor::VolumeOutflow] != 0) {
        std::vector<WeightedValue> leaving;
        forEachOwnedFace([&](int i, int cell) {
            if (!region.faceFlows.empty() && region.faceFlows[i] < 0)
                leaving.push_back({static_cast<float>(temperature->value(cell)), -region.faceFlows[i]});
        });
        Mpi::allGather(leaving);
        if (leaving.size() > 1)
            region.monitor.values[Monitor::MaxOutflowTemperature] = weightedPercentile(std::move(leaving), threshold);
    }

    // The entry that a fixed flow's coupling number selects is the fan control it names; the pressures and areas
    // handed to it are its outlet distribution, which it writes with its state.
    FanControl* fan = fixFlow ? fixFlow->fanControl() : nullptr;
    if (const Variable* pressure = project.GetVariableCntrl().pressure(); fan && pressure) {
        fan->outletPressures.clear();
        fan->outletFlows.clear();
        forEachOwnedFace([&](int i, int cell) {
            fan->outletPressures.push_back(static_cast<float>(pressure->value(cell)));
            fan->outletFlows.push_back(computationalGrid.faceAreaSeenFrom(region.faces[i], cell));
        });
        Mpi::allGather(fan->outletPressures);
        Mpi::allGather(fan->outletFlows);
    }
}

// ---- Faces that several regions share

void SolutionMatrix::FillBoundaryFieldBuffer()
{
    using Buffer = BoundaryFieldBuffer;
    const Buffer& buffer = project.GetBoundaryFieldBuffer();
    const RegionCntrl& regions = project.GetRegionCntrl();
    const ComputationalGrid& grid = computationalGrid;
    const std::size_t entryCount =
        buffer.isEmpty(Buffer::Type::FaceResistance) ? 0 : buffer.valuesOfType(Buffer::Type::FaceResistance, 0).size();
    boundaryExchange.massFlux.assign(entryCount, 0.0f);
    boundaryExchange.temperature.assign(entryCount, 0.0f);

    const auto hasOwnFlow = [](const FaceRegion& region) {
        return region.has(RegionAttributeType::FixFlow) || region.has(RegionAttributeType::FixPressure);
    };
    std::deque<CoupledFlow> coupledFlows;
    Mpi::Reduction reduction;
    for (const FaceRegion* region : regions.faceRegions)
        if (!hasOwnFlow(*region) && region->has(RegionAttributeType::RegionCoupling))
            coupledFlows.emplace_back(measureCoupledFlow(*region, *this)).temperature.reduceWith(reduction);
    reduction.run();

    const auto publish = [&](const FaceRegion& region, int i, double inflow, double temperature) {
        if (const int entry = region.entryIndices[i]; entry >= 0) {
            boundaryExchange.massFlux[entry] =
                static_cast<float>(inflow * exchangeSign(grid, region.faces[i], region.cells[i]));
            boundaryExchange.temperature[entry] = static_cast<float>(temperature);
        }
    };
    auto coupled = coupledFlows.begin();
    for (const FaceRegion* region : regions.faceRegions) {
        const int count = static_cast<int>(region->entryIndices.size());
        if (hasOwnFlow(*region)) {
            const CrossingTemperature temperatureAt(*region, temperatureVariable());
            // An opening has no flow of its own where a fixed flow covers it.
            const bool yields = !region->has(RegionAttributeType::FixFlow);
            for (int i = 0; i < count && !region->faceFlows.empty(); ++i)
                if (grid.isFlowCell(region->cells[i]) && (!yields || region->ownsFace(i)))
                    publish(*region, i, region->faceFlows[i], temperatureAt(i));
        } else if (coupled != coupledFlows.end() && coupled->region == region) {
            const double perArea = region->totalArea > 0 ? coupled->massFlow / region->totalArea : 0;
            for (int i = 0; i < count; ++i)
                publish(*region, i, perArea * grid.faceAreaSeenFrom(region->faces[i], region->cells[i]),
                        coupled->temperature.mean());
            ++coupled;
        }
    }
}

// ---- Mass balance

SolutionMatrix::BoundaryAir SolutionMatrix::MeasureBoundaryAir() const
{
    BoundaryAir air;
    const Variable* temperature = temperatureVariable();
    if (!solvesFlow() || !temperature)
        return air;
    // Only the faces through which air enters or leaves the air of the model: an opening, a supply or an extract,
    // and an object's intake or exhaust, whose other side is no air. A fan within the air only moves it on.
    double in = 0, inHeat = 0, out = 0, outHeat = 0;
    for (const FaceRegion* region : project.GetRegionCntrl().faceRegions) {
        if (region->faceFlows.empty() ||
            !(region->has(RegionAttributeType::FixFlow) || region->has(RegionAttributeType::FixPressure)))
            continue;
        const CrossingTemperature temperatureAt(*region, temperature);
        for (int i = 0; i < region->size(); ++i) {
            const int cell = region->cells[i];
            if (IsHaloCell(cell) || !computationalGrid.isFlowCell(cell))
                continue;
            const int across = computationalGrid.neighbourAcrossFace(region->faces[i], cell);
            if (across >= 0 && computationalGrid.isFlowCell(across))
                continue;
            const double flow = region->faceFlows[i], heat = flow * temperatureAt(i);
            if (flow > 0) {
                in += flow;
                inHeat += heat;
            } else {
                out -= flow;
                outHeat -= heat;
            }
        }
    }
    Mpi::Reduction().sum(in, inHeat, out, outHeat).run();
    if (in <= 0 || out <= 0)
        return air;
    const double entering = inHeat / in, leaving = outHeat / out;
    air.net = in - out;
    // Air that leaves as warm as it came, to the rounding of floats, carries no heat.
    constexpr double rounding = 1e-6;
    if (std::abs(leaving - entering) > rounding * std::max(std::abs(leaving), 1.0))
        air.carried = out * std::abs(leaving - entering);
    air.unbalanced = std::abs(air.net * leaving);
    return air;
}

float SolutionMatrix::ComputeMassImbalance()
{
    const SolutionRegionCntrl& control = project.GetSolutionRegionCntrl();
    const std::size_t clusterCount = std::max<std::size_t>(control.clusters.size(), 1);
    std::vector<int> clusterOfCell;
    if (clusterCount > 1) {
        clusterOfCell.assign(GetCellCount(), -1);
        for (std::size_t k = 0; k < clusterCount; ++k)
            for (const int region : control.clusters[k])
                for (const int cell : control.solutionRegions[region]->cells)
                    clusterOfCell[cell] = static_cast<int>(k);
    }

    // Only a cluster with a reference cell, on whichever process, has no opening to make up for an imbalance.
    struct ClusterFlows {
        double in = 0;
        double out = 0;
        int referenceCells = 0;
    };
    std::vector<ClusterFlows> clusters(clusterCount);
    for (const FaceRegion* region : project.GetRegionCntrl().faceRegions)
        for (std::size_t i = 0; i < region->faceFlows.size(); ++i) {
            const int cell = region->cells[i], k = clusterOfCell.empty() ? 0 : clusterOfCell[cell];
            if (k >= 0 && !IsHaloCell(cell))
                (region->faceFlows[i] > 0 ? clusters[k].in : clusters[k].out) += std::abs(region->faceFlows[i]);
        }
    Mpi::Reduction reduction;
    for (std::size_t k = 0; k < clusterCount; ++k) {
        clusters[k].referenceCells = k < control.pressureData.size() && control.pressureData[k].cell >= 0;
        reduction.sum(clusters[k].in, clusters[k].out, clusters[k].referenceCells);
    }
    reduction.run();

    MassBalanceTotals& totals = massBalanceTotals;
    if (clusterCount > 1 && hasBoundaryFields()) {
        std::vector<int> referenceCells;
        std::vector<double> net;
        for (const ClusterFlows& cluster : clusters) {
            referenceCells.push_back(cluster.referenceCells);
            net.push_back(cluster.in - cluster.out);
        }
        balanceEachCluster(project.GetBoundaryFields(), *project.GetComputationalGridPtr(), clusterOfCell,
                           referenceCells, net);
    }
    const bool withBoundaryFields = clusterCount == 1 && hasBoundaryFields();
    for (const ClusterFlows& cluster : clusters) {
        if (cluster.referenceCells == 0)
            continue;
        totals.regionInflow = cluster.in;
        totals.regionOutflow = cluster.out;
        // From the boundary fields' totals, not from the imbalance that an earlier check left, which holds the
        // region flows already.
        const double fieldNet = withBoundaryFields ? totals.boundaryFieldInflow - totals.boundaryFieldOutflow : 0;
        totals.imbalance = fieldNet + cluster.in - cluster.out;
        if (withBoundaryFields)
            BalanceBoundaryFieldFluxes();
        const double fieldInflow = withBoundaryFields ? totals.boundaryFieldInflow : 0;
        const double fieldOutflow = withBoundaryFields ? totals.boundaryFieldOutflow : 0;
        if (const float imbalance =
                significantImbalance(totals.imbalance, cluster.in + fieldInflow, cluster.out + fieldOutflow);
            imbalance != 0)
            return imbalance;
    }
    return 0;
}

} // namespace Ventrix
