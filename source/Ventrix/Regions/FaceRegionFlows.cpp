// The flows through the faces of openings and of fixed flows.

#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Flow/FlowDevice.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/CellProperties.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/NearestPoint.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Variables/Variable.h"

#include <cmath>
#include <stdexcept>

namespace Ventrix {

namespace {

/// kg/(s m² Pa): ties the cells of a fixed flow that holds the pressure reference to zero pressure.
constexpr float referenceBoundaryCoefficient = 1000;
/// A fixed flow counts as met when it is at least this share of what its velocities carry.
constexpr float achievedFlowRatio = 0.99f;
/// Pa for the whole travel of a controlled resistance: its controller's first estimate.
constexpr float resistanceGainEstimate = 50;

// A fixed flow is spread in the same way over the faces of a face region and the walls of a hybrid cell region.
std::vector<float>& flowsOf(FaceRegion& region)
{
    return region.faceFlows;
}

std::vector<float>& flowsOf(HybridCellRegion& region)
{
    return region.itemFlows;
}

float itemArea(const FaceRegion& region, std::size_t i)
{
    return region.faceOpenArea(i);
}

float itemArea(const HybridCellRegion& region, std::size_t i)
{
    return region.wallArea(i);
}

const Environment& environmentOf(const Region& region)
{
    const Environment* environment = region.attribute<Environment>();
    if (!environment)
        throw std::runtime_error("Flow boundary has no environment: " + region.pathName());
    if (!environment->context())
        throw std::runtime_error("No project attached to the environment!");
    return *environment;
}

/// The sum of `term(i)` over this rank's own faces.
template <class Term>
double sumOverOwnFaces(const FaceRegion& region, Term term)
{
    double sum = 0;
    for (std::size_t i = 0; i < region.faceFlows.size(); ++i)
        if (!region.grid->isHaloCell(region.cells[i]))
            sum += term(i);
    return sum;
}

double ownFlow(const FaceRegion& region)
{
    return sumOverOwnFaces(region, [&](std::size_t i) { return region.faceFlows[i]; });
}

double totalFlow(const FaceRegion& region)
{
    return Mpi::sum(ownFlow(region));
}

void scale(std::vector<float>& values, double factor)
{
    for (float& value : values)
        value = static_cast<float>(value * factor);
}

/// Solves Δp = ρ (a v |v| + b v) / 2 for v, with a > 0.
double velocityThroughResistance(double pressureDifference, double density, double a, double b)
{
    if (pressureDifference == 0)
        return 0;
    const double half = b / (2 * a);
    const double speed = std::sqrt(2 * std::abs(pressureDifference) / (a * density) + half * half) - half;
    return pressureDifference > 0 ? speed : -speed;
}

/// Gives every face the velocity `at(face, its centre)`: the device's outlet lies in the faces, not in their cells.
template <class Profile>
void setFaceVelocities(FaceRegion& region, Profile at)
{
    for (std::vector<float>& component : region.faceVelocities)
        component.resize(region.faces.size());
    for (std::size_t i = 0; i < region.faces.size(); ++i) {
        const Float3 velocity = at(region.faces[i], region.grid->faceCentre(region.faces[i]));
        for (int axis = 0; axis < 3; ++axis)
            region.faceVelocities[axis][i] = velocity[axis];
    }
}

void setFaceVelocities(FaceRegion& region, const Float3& mean, const FlowDevice* device)
{
    setFaceVelocities(
        region, [&](int face, const Point& centre) { return device ? device->velocityAt(mean, face, centre) : mean; });
}

/// The area that a network's flow passes through, m².
double freeArea(const FaceRegion& region)
{
    const FaceResistance* resistance = region.attribute<FaceResistance>();
    return region.totalArea * (resistance ? resistance->controlledOpenAreaFraction() : 1.0);
}

/// The velocity along the network's flow direction that carries `flow` (m³/s) through the region, if any does.
std::optional<Float3> networkVelocity(const FaceRegion& region, const NetworkBoundary& network, double flow)
{
    const double projectedArea = freeArea(region) * dot(network.flowDirection, network.referenceDirection);
    return projectedArea != 0 ? std::optional(toFloat3(flow / projectedArea * network.flowDirection)) : std::nullopt;
}

/// Prepares a device for a new flow (m³/s) and returns its normal speed.
float deviceSpeed(FlowDevice& device, const Region& region, float flow)
{
    device.updateForRegion(region.attribute<FixFlow>(), region.attribute<Environment>());
    return device.flowArea() > 0 ? flow / device.flowArea() : 0;
}

/// The flow is whatever holds the region's cells at zero pressure.
void applyPressureReference(FaceRegion& region, FixFlow& fixFlow, const Variable& pressure)
{
    pressure.visitValues([&](auto p) {
        for (std::size_t i = 0; i < region.faces.size(); ++i)
            region.faceFlows[i] = static_cast<float>(-referenceBoundaryCoefficient * p[region.cells[i]] *
                                                     region.grid->faceAreaSeenFrom(region.faces[i], region.cells[i]));
    });
    (fixFlow.useMassFlow ? fixFlow.flowValue : fixFlow.massFlow) = static_cast<float>(totalFlow(region));
}

/// The sums over a fixed flow's faces from which its new totals follow without a further reduction.
struct FlowProfile {
    double massFlow = 0;       ///< kg/s, of the present flows
    double volumeFlow = 0;     ///< m³/s, of the same at the densities of the cells
    double densityByArea = 0;  ///< Σ ρ A
    double areaPerDensity = 0; ///< Σ A / ρ

    template <class Boundary>
    void measure(Boundary& region, const CellProperties& inside, Mpi::Reduction& reduction)
    {
        *this = {};
        flowsOf(region).resize(region.cells.size());
        const bool needsDensities = inside.dependOnTemperature() || region.template attribute<FixFlow>()->useMassFlow;
        for (std::size_t i = 0; i < region.cells.size(); ++i) {
            if (region.grid->isHaloCell(region.cells[i]))
                continue;
            massFlow += flowsOf(region)[i];
            if (needsDensities) {
                const double density = inside.density(region.cells[i]), area = itemArea(region, i);
                volumeFlow += flowsOf(region)[i] / density;
                densityByArea += density * area;
                areaPerDensity += area / density;
            }
        }
        reduction.sum(massFlow, volumeFlow, densityByArea, areaPerDensity);
    }
};

/// Idle equipment needs no profile, which would cost it two reductions of its own in every iteration.
bool staysIdle(const Region& region, FixFlow& fixFlow)
{
    if (fixFlow.useVelocity) // its flow follows from the profile
        return false;
    fixFlow.updateFlowRate(region.index);
    return fixFlow.governingFlow() == 0;
}

template <class Boundary>
void spreadFixFlow(Boundary& region, FixFlow& fixFlow, const Environment& environment, const FlowProfile& present,
                   const CellProperties& inside)
{
    fixFlow.updateFlowRate(region.index);
    const bool coupledByMass = fixFlow.option == FixFlowOption::Coupling && inside.dependOnTemperature();
    if (coupledByMass)
        fixFlow.updateCoupledMassFlow();
    const double area = region.totalArea;
    if (area == 0 || (present.massFlow == 0 && fixFlow.governingFlow() == 0))
        return;

    // Air leaves at the density of its cell. A return that follows its supplies takes back their mass, once they have
    // been applied.
    const bool leavesAtCellDensity = fixFlow.isOutflow() && inside.dependOnTemperature();
    const bool massGoverns = fixFlow.useMassFlow || (leavesAtCellDensity && coupledByMass && fixFlow.massFlow < 0);
    double massFlow = massGoverns ? fixFlow.massFlow : double{environment.ambientDensity()} * fixFlow.flow;
    double volumeFlow = fixFlow.flow;

    std::vector<float>& flows = flowsOf(region);
    if (leavesAtCellDensity && !massGoverns) {
        for (std::size_t i = 0; i < flows.size(); ++i)
            flows[i] = static_cast<float>(inside.density(region.cells[i]) * volumeFlow * itemArea(region, i) / area);
        massFlow = volumeFlow * present.densityByArea / area;
    } else if (present.massFlow == 0) {
        for (std::size_t i = 0; i < flows.size(); ++i)
            flows[i] = static_cast<float>(massFlow * itemArea(region, i) / area);
        volumeFlow = massFlow * present.areaPerDensity / area;
    } else {
        scale(flows, massFlow / present.massFlow);
        volumeFlow = massFlow * present.volumeFlow / present.massFlow;
    }

    // The attribute learns the quantity that it does not prescribe.
    (massGoverns ? fixFlow.flow : fixFlow.massFlow) = static_cast<float>(massGoverns ? volumeFlow : massFlow);
    if (massGoverns || leavesAtCellDensity)
        fixFlow.updated = true;
    if (present.massFlow != 0)
        region.UpdateFixFlowVelocities();
}

} // namespace

// Openings ------------------------------------------------------------------------------------------------------------

void FaceRegion::ComputePressureBoundaryFlows(const BndrySource& source, bool includeZeroResistance)
{
    const SolutionMatrix& matrix = *source.variable->solutionMatrix;
    ModelContext& model = matrix.GetProject();
    const FixPressure* opening = attribute<FixPressure>();
    if (!opening || (model.settings().freezeFlow && model.usesPotentialFlowSolver()))
        return;

    const double outsidePressure = source.currentValue();
    const float outsideDensity = environmentOf(*this).ambientDensity();
    const CellProperties inside(matrix);
    std::span<const float> quadratic, linear;
    if (!entryIndices.empty()) {
        using Buffer = BoundaryFieldBuffer;
        const Buffer& buffer = model.GetBoundaryFieldBuffer();
        quadratic = buffer.valuesOfType(Buffer::Type::FaceResistance, Buffer::quadraticCoefficients);
        linear = buffer.valuesOfType(Buffer::Type::FaceResistance, Buffer::linearCoefficients);
    }

    faceFlows.resize(faces.size());
    source.variable->visitValues([&](auto pressure) {
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const bool hasEntries = !entryIndices.empty();
            if (hasEntries && (!ownsFace(i) || entryIndices[i] < 0))
                continue;
            const double difference = outsidePressure - pressure[cells[i]];
            if (hasEntries && quadratic[entryIndices[i]] > 0) {
                const double density =
                    difference < 0 && inside.dependOnTemperature() ? inside.density(cells[i]) : outsideDensity;
                const double velocity =
                    velocityThroughResistance(difference, density, quadratic[entryIndices[i]], linear[entryIndices[i]]);
                faceFlows[i] = static_cast<float>(density * velocity * faceOpenArea(i));
            } else if (!hasEntries || includeZeroResistance) {
                faceFlows[i] = static_cast<float>(opening->boundaryCoefficient * difference * faceOpenArea(i));
            }
        }
    });
}

// Fixed flows ---------------------------------------------------------------------------------------------------------

void applyFixFlows(std::span<FaceRegion* const> regions, ModelContext& context)
{
    const CellProperties inside(*context.GetSolutionMatrix());
    std::vector<FlowProfile> profiles(regions.size());
    Mpi::Reduction reduction;
    for (std::size_t i = 0; i < regions.size(); ++i)
        profiles[i].measure(*regions[i], inside, reduction);
    reduction.run();

    for (std::size_t i = 0; i < regions.size(); ++i) {
        FaceRegion& region = *regions[i];
        FixFlow& fixFlow = *region.attribute<FixFlow>();
        const Environment& environment = environmentOf(region);
        if (region.pressureReferenceFixed) {
            applyPressureReference(region, fixFlow, *context.findVariable(VariableNames::pressure));
            continue;
        }
        // The present flows give the profile; without any, the given velocities do; failing those, it is uniform.
        if (profiles[i].massFlow == 0 && !staysIdle(region, fixFlow)) {
            region.ComputeFixFlowVelocities(false);
            profiles[i].measure(region, inside, reduction);
            reduction.run();
        }
        spreadFixFlow(region, fixFlow, environment, profiles[i], inside);
    }
}

void FaceRegion::ApplyFixFlow(ModelContext& context)
{
    if (has(RegionAttributeType::FixFlow))
        applyFixFlows(std::array{this}, context);
}

void FaceRegion::UpdateFixFlowState()
{
    FixFlow* fixFlow = attribute<FixFlow>();
    const auto network = networkBoundaryOf(*this);
    if (fixFlow && !(network && network->connection == NetworkBoundary::Connection::Domain))
        fixFlow->updated = false;
}

void FaceRegion::SpreadFixFlow(FixFlowSpread& spread, Mpi::Reduction& reduction)
{
    FixFlow* fixFlow = attribute<FixFlow>();
    if (!fixFlow)
        return;
    const Environment* environment = attribute<Environment>();
    double density = environment ? environment->ambientDensity() : 1.0;
    float wanted = fixFlow->flowValue; // m³/s
    if (fixFlow->useMassFlow)
        fixFlow->flow = wanted = static_cast<float>(wanted / density);
    fixFlow->lastAppliedFlow = wanted;
    if (!environment)
        return;

    Float3 mean{};
    if (const auto network = networkBoundaryOf(*this)) {
        if (network->flow.value_or(0) <= 0) {
            setFaceVelocities(*this, mean, nullptr);
            return;
        }
        density = network->density;
        mean = networkVelocity(*this, *network, *network->flow).value_or(mean);
    } else {
        for (int axis = 0; axis < 3; ++axis)
            mean[axis] = environment->valueOf(VariableNames::velocity[axis]).value_or(0);
    }
    FlowDevice* device = attribute<FlowDevice>();
    if (device)
        device->prepareProfile(mean);
    setFaceVelocities(*this, mean, device);

    faceFlows.resize(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const float flow =
            faceVelocities[grid->faceDirection(faces[i])][i] * faceOpenArea(i) * grid->faceSign(faces[i], cells[i]);
        faceFlows[i] = (flow < 0 && wanted > 0) || (flow > 0 && wanted < 0) ? 0 : flow;
    }
    spread = {.carried = ownFlow(*this), .wanted = wanted, .density = density, .scales = true};
    reduction.sum(spread.carried);
}

void FaceRegion::ScaleFixFlow(const FixFlowSpread& spread, bool rescaleComponents)
{
    FixFlow* fixFlow = attribute<FixFlow>();
    const auto carried = static_cast<float>(spread.carried);
    const double density = spread.density;
    float wanted = spread.wanted;
    if (fixFlow->useVelocity) {
        scale(faceFlows, density);
        (fixFlow->useMassFlow ? fixFlow->flow : fixFlow->flowValue) = fixFlow->lastAppliedFlow = carried;
        flowAchieved = true;
        return;
    }
    if (wanted == 0)
        fixFlow->lastAppliedFlow = wanted = carried;
    const double ratio = carried != 0 ? double{wanted} / carried : 1;
    scale(faceFlows, ratio * density);
    flowAchieved = rescaleComponents || (flowAchieved && ratio >= achievedFlowRatio);
    if (rescaleComponents)
        for (std::vector<float>& component : faceVelocities)
            scale(component, ratio);
}

void FaceRegion::UpdateFixFlowVelocities()
{
    FixFlow* fixFlow = attribute<FixFlow>();
    if (!fixFlow || !(fixFlow->governingFlow() > 0))
        return;
    const float flow = fixFlow->flow;
    const float previous = std::exchange(fixFlow->lastAppliedFlow, flow);
    FlowDevice* device = attribute<FlowDevice>();

    if (const auto network = networkBoundaryOf(*this)) {
        const FaceResistance* resistance = attribute<FaceResistance>();
        if (freeArea(*this) == 0 || (flow == previous && !(resistance && resistance->controller())))
            return;
        if (device)
            setFaceVelocities(*this, toFloat3(deviceSpeed(*device, *this, flow) * network->flowDirection), device);
        else if (const auto velocity = networkVelocity(*this, *network, flow))
            setFaceVelocities(*this, *velocity, nullptr);
    } else if (device && !device->hasFixedProfile()) {
        if (faceVelocities[0].empty())
            return;
        const float speed = deviceSpeed(*device, *this, flow);
        setFaceVelocities(*this,
                          [&](int face, const Point& centre) { return device->velocityAtSpeed(speed, face, centre); });
    } else if (previous != 0 && flow != previous) {
        for (std::vector<float>& component : faceVelocities)
            scale(component, double{flow} / previous);
    }
}

void FaceRegion::FindCoupledFaces()
{
    const FixFlow* fixFlow = attribute<FixFlow>();
    RegionCoupling* coupling = fixFlow && fixFlow->context()
                                   ? fixFlow->context()->find<RegionCoupling>(fixFlow->spatialMappingIndex)
                                   : nullptr;
    if (!coupling || coupling->couplingType != RegionCoupling::Type::Displaced)
        return;
    const FaceRegion* source = coupling->coupledRegion(0) ? coupling->coupledRegion(0)->asFace() : nullptr;
    if (!source)
        return;

    std::vector<Point> centres;
    for (std::size_t i = 0; i < source->faces.size(); ++i)
        if (!grid->isHaloCell(source->cells[i]))
            centres.push_back(grid->faceCentre(source->faces[i]));
    Mpi::allGather(centres);

    const NearestPoint nearest(centres);
    const auto [x, y, z] = coupling->regionOffset;
    coupling->faceMap.clear();
    for (const int face : faces)
        coupling->faceMap.push_back(nearest.find(grid->faceCentre(face) - Vector{x, y, z}));
}

// The rest of the solver ----------------------------------------------------------------------------------------------

void FaceRegion::AddFlowTotals(double, FlowTotals& totals, std::vector<ProjectError>&) const
{
    FlowTotals own;
    if (const auto network = networkBoundaryOf(*this);
        network && network->connection == NetworkBoundary::Connection::Domain) {
        const double flow =
            networkConnectionOf(*this, RegionAttributeType::FlowNetwork)->estimateBoundaryFlow().value_or(0);
        (flow > 0 ? own.inflow : own.outflow) = flow;
    } else {
        for (std::size_t i = 0; i < faceFlows.size(); ++i) {
            if (grid->isHaloCell(cells[i]))
                continue;
            (faceFlows[i] > 0 ? own.inflow : own.outflow) += faceFlows[i];
            ++(faceFlows[i] > 0 ? own.inflowFaces : own.outflowFaces);
        }
        Mpi::sumAll(own.inflow, own.outflow, own.inflowFaces, own.outflowFaces);
    }
    totals += own;
}

void FaceRegion::InitAttributeStates(Variable*)
{
    if (const FixFlow* fixFlow = attribute<FixFlow>())
        fixFlow->registerWithController();
    if (const FaceResistance* resistance = attribute<FaceResistance>(); resistance && resistance->controller())
        resistance->controller()->setGainEstimate(*resistance, resistanceGainEstimate, 1);
    registerEvaporation();
}

void FaceRegion::ApplyBndrySource(BndrySource& source)
{
    source.variable->setFaceRegionBoundary(*this, source);
}

void FaceRegion::ApplyFaceTermsToMatrix(SolutionMatrix& matrix)
{
    matrix.CollectRegionOutflowData(*this);
}

// Hybrid cell regions -------------------------------------------------------------------------------------------------

void HybridCellRegion::ComputePressureBoundaryFlows(const BndrySource& source, bool)
{
    environmentOf(*this);
    const float coefficient = attribute<FixPressure>()->boundaryCoefficient;
    itemFlows.resize(items.size());
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (!grid->isDummyCell(cells[i]))
            itemFlows[i] = static_cast<float>((source.currentValue() - source.variable->value(cells[i])) * wallArea(i) *
                                              coefficient);
}

void HybridCellRegion::ApplyFixFlow(ModelContext& context)
{
    FixFlow* fixFlow = attribute<FixFlow>();
    if (!fixFlow)
        return;
    const CellProperties inside(*context.GetSolutionMatrix());
    FlowProfile profile;
    Mpi::Reduction reduction;
    profile.measure(*this, inside, reduction);
    reduction.run();
    spreadFixFlow(*this, *fixFlow, environmentOf(*this), profile, inside);
}

void HybridCellRegion::UpdateFixFlowState()
{
    if (FixFlow* fixFlow = attribute<FixFlow>(); fixFlow && !has(RegionAttributeType::FlowNetwork))
        fixFlow->updated = false;
}

void HybridCellRegion::SpreadFixFlow(FixFlowSpread& spread, Mpi::Reduction& reduction)
{
    FixFlow* fixFlow = attribute<FixFlow>();
    const Environment* environment = attribute<Environment>();
    if (!fixFlow || !environment)
        return;
    const float density = environment->ambientDensity();
    const float wanted = fixFlow->lastAppliedFlow = fixFlow->flowValue / (fixFlow->useMassFlow ? density : 1);
    Float3 mean{};
    for (int axis = 0; axis < 3; ++axis) {
        mean[axis] = environment->valueOf(VariableNames::velocity[axis]).value_or(0);
        itemVelocities[axis].assign(items.size(), 0.0f);
    }
    FlowDevice* device = attribute<FlowDevice>();
    if (device)
        device->prepareProfile(mean);

    ResetItemFlows();
    double carried = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (grid->isDummyCell(cells[i]))
            continue;
        const Float3 velocity = device ? device->velocityAt(mean, -1, grid->cellCentre(cells[i])) : mean;
        for (int axis = 0; axis < 3; ++axis)
            itemVelocities[axis][i] = velocity[axis];
        const auto flow = static_cast<float>(dot(toVector(velocity), GetHybridCell(i).wallNormal) * wallArea(i));
        itemFlows[i] = flow * wanted < 0 ? 0 : flow;
        carried += grid->isHaloCell(cells[i]) ? 0 : itemFlows[i];
    }
    spread = {.carried = carried, .wanted = wanted, .density = density, .scales = true};
    reduction.sum(spread.carried);
}

void HybridCellRegion::ScaleFixFlow(const FixFlowSpread& spread, bool rescaleComponents)
{
    FixFlow* fixFlow = attribute<FixFlow>();
    const double carried = spread.carried;
    const float wanted = spread.wanted, density = static_cast<float>(spread.density);
    if (fixFlow->useVelocity)
        (fixFlow->useMassFlow ? fixFlow->flow : fixFlow->flowValue) = fixFlow->lastAppliedFlow =
            static_cast<float>(carried);
    const double ratio = carried != 0 && wanted != 0 && !fixFlow->useVelocity ? wanted / carried : 1;
    scale(itemFlows, ratio * density);
    flowAchieved = rescaleComponents || ratio >= achievedFlowRatio;
    for (std::vector<float>& component : itemVelocities)
        scale(component, rescaleComponents ? ratio : 1);
}

void HybridCellRegion::UpdateFixFlowVelocities()
{
    FixFlow* fixFlow = attribute<FixFlow>();
    if (!fixFlow || !(fixFlow->flow > 0))
        return;
    const float flow = fixFlow->flow, previous = std::exchange(fixFlow->lastAppliedFlow, flow);
    if (previous == 0 || previous == flow)
        return;
    FlowDevice* device = attribute<FlowDevice>();
    const bool followsDevice = device && !device->hasFixedProfile();
    const float speed = followsDevice ? deviceSpeed(*device, *this, flow) : 0;
    for (int axis = 0; axis < 3; ++axis)
        for (std::size_t i = 0; float& component : itemVelocities[axis])
            component = followsDevice ? device->velocityAtSpeed(speed, -1, grid->cellCentre(cells[i++]))[axis]
                                      : component * flow / previous;
}

} // namespace Ventrix
