#include "FNSolver/ThermalFluidNetwork.h"
#include "Foundation/Streams/ElementText.h"
#include "Foundation/Streams/StreamResetter.h"

#include <algorithm>
#include <limits>

// Each `describe` function writes a const object with an ElementWriter, and reads one with an ElementReader.
namespace FNSolver {

namespace {

using StreamUtilities::ElementReader;
using StreamUtilities::ElementWriter;

constexpr int textVersion = 1;

/// A name may hold what would end it.
void describeName(const std::string& name, std::string_view key, ElementWriter& record)
{
    std::string safe = name;
    std::ranges::replace(safe, '\n', ' ');
    std::ranges::replace(safe, '<', '_');
    record.text(key, safe);
}

void describeName(std::string& name, std::string_view key, ElementReader& record)
{
    record.text(key, name);
}

template <class Record>
void describeOptional(auto& optional, std::string_view key, Record& record)
{
    bool present = optional.has_value();
    double number = optional.value_or(0);
    record.value(key, present, number);
    if constexpr (Record::reading)
        optional = present ? std::optional(number) : std::nullopt;
}

template <class Record>
void describeCurve(auto& curve, Record& record)
{
    auto points = curve.points();
    record.list("Points", points, [&](auto& point) { record.value("Point", point.x, point.y); });
    if constexpr (Record::reading)
        for (const auto& [x, y] : points)
            curve.addPoint(x, y);
}

void describeHysteresis(auto& state, auto& record)
{
    record.value("Ends", state.ends.extrapolateBelow, state.ends.extrapolateAbove, state.ends.periodic);
    record.value("Hysteresis", state.hysteresisWidth, state.initialised, state.branch, state.previousInput,
                 state.currentInput, state.trackInput);
    describeCurve(state.fallingCurve, record);
}

void describeAttribute(auto& attribute, auto& record)
{
    record.template product<HydraulicFunctors>("Law", attribute.functor);
    record.template product<ResistanceModulators>("Modulator", attribute.modulator);
    describeCurve(attribute.resistanceCurve, record);
    if (!attribute.resistanceCurve.empty())
        describeHysteresis(attribute.hysteresis, record);
    record.value("Relaxation", attribute.relaxation);
    describeOptional(attribute.rememberedResistance, "Resistance", record);
    record.value("Pressure Rise", attribute.pressureRise, attribute.fixturePressureRise);
}

template <class Record>
void describeFixture(auto& fixture, Record& record)
{
    std::size_t kind = fixture.kind.index();
    record.value("Fixture", kind);
    if constexpr (Record::reading) {
        const Fixture::Kind kinds[] = {std::monostate(), TeeFixture(), CombinedResistanceTeeFixture(), JoinFixture(),
                                       ManifoldFixture()};
        fixture.kind = kinds[CustomStreams::checkedIndex(kind, std::size(kinds), "Fixture")];
    }
    if (auto* tee = std::get_if<TeeFixture>(&fixture.kind))
        record.value("Tee", tee->branch, tee->runLoss, tee->branchLoss);
    if (auto* manifold = std::get_if<ManifoldFixture>(&fixture.kind))
        record.value("Manifold", manifold->entryLoss);
    if (auto* tee = std::get_if<CombinedResistanceTeeFixture>(&fixture.kind)) {
        record.value("Branches", tee->firstBranch.node, tee->firstBranch.position, tee->secondBranch.node,
                     tee->secondBranch.position);
        describeAttribute(tee->combined, record);
    }
}

void describeNode(auto& node, auto& record)
{
    describeName(node.id, "ID", record);
    describeName(node.name, "Name", record);
    record.value("Fluid", node.fluid);
    record.value("Pressure", node.pressure.status, node.pressure.value);
    record.value("Temperature", node.temperature.status, node.temperature.value);
    describeFixture(node.fixture, record);
}

void describeEdge(auto& edge, auto& record)
{
    describeName(edge.id, "ID", record);
    describeName(edge.name, "Name", record);
    record.value("Ends", edge.first, edge.second);
    record.value("Geometry", edge.geometry.wettedArea, edge.geometry.hydraulicDiameter);
    record.value("Mass Flow", edge.flow.status, edge.flow.value);
    record.value("Heat", edge.heat);
    describeAttribute(edge.attribute, record);
}

/// The items of a graph are added one by one, which checks them.
template <class Record, class Item>
void describeItems(std::span<const Item> items, std::string_view key, Record& record, auto describe, auto add)
{
    const std::string countKey = "Number of " + std::string(key) + "s";
    if constexpr (Record::reading) {
        for (std::size_t left = record.count(countKey); left > 0; --left) {
            Item item;
            record.group(key, [&] { describe(item); });
            add(std::move(item));
        }
    } else {
        record.value(countKey, items.size());
        for (const Item& item : items)
            record.group(key, [&] { describe(item); });
    }
}

template <class AnyGraph>
void describeGraph(AnyGraph& graph, auto& record)
{
    const Graph& view = graph;
    const auto add = [&]<class Item>(Item item) {
        if constexpr (std::is_same_v<Item, FluidProperties>)
            graph.addFluid(item);
        else if constexpr (std::is_same_v<Item, Node>)
            graph.addNode(std::move(item));
        else
            graph.addEdge(std::move(item));
    };
    const auto describeFluid = [&](auto& fluid) {
        record.value("Properties", fluid.density, fluid.viscosity, fluid.specificHeat);
    };
    describeItems(view.fluids(), "Fluid", record, describeFluid, add);
    describeItems(
        view.nodes(), "Node", record, [&](auto& node) { describeNode(node, record); }, add);
    describeItems(
        view.edges(), "Edge", record, [&](auto& edge) { describeEdge(edge, record); }, add);
}

void describeLaw(auto& law, auto& record)
{
    record.value("Control", law.output, law.physicalSensor);
    describeCurve(law.curve, record);
    describeHysteresis(law.hysteresis, record);
}

void describeControllers(auto& network, auto& record)
{
    record.list("Number of Pumps", network.hydraulicControllers.pumps, [&](auto& pump) {
        record.value("Pump", pump.edge);
        describeCurve(pump.pressureRise, record);
        describeLaw(pump.speed, record);
    });
    record.list("Number of Valves", network.hydraulicControllers.valves, [&](auto& valve) {
        record.value("Valve", valve.edge);
        describeLaw(valve.opening, record);
    });
    record.list("Number of Temperature Controllers", network.convectiveControllers, [&](auto& controller) {
        record.value("Node", controller.node);
        describeLaw(controller.temperature, record);
    });
}

void describeMonitor(auto& monitor, auto& record)
{
    record.value("Monitor", monitor.sensorIndex, monitor.quantity, monitor.mode);
    record.list("Nodes", monitor.nodes, [&](auto& at) { record.value("At", at.node, at.reference, at.weight); });
    record.list("Edges", monitor.edges, [&](auto& at) {
        record.value("At", at.edge.node, at.edge.position, at.reference.node, at.reference.position, at.weight);
    });
}

void describeSettings(auto& settings, auto& record)
{
    record.value("Iterations", settings.maximumIterations, settings.reportInterval);
    record.value("Sparse Matrix", settings.useSparseMatrix);
    record.value("Relaxation", settings.relaxationFactor, settings.adaptiveRelaxation, settings.relaxationThreshold);
    record.value("Tolerance", settings.convergenceTolerance);
    describeOptional(settings.equationTolerance, "Equation Tolerance", record);
}

template <class Record>
void describeTimes(auto& control, Record& record)
{
    auto times = control.times();
    std::size_t current = control.currentTimeStep();
    record.list("Number of Times", times, [&](auto& time) { record.value("Time", time); });
    record.value("Current Time Step", current);
    if constexpr (Record::reading) {
        control.setTimes(std::move(times));
        control.setCurrentTimeStep(current);
    }
}

void describeConvergence(auto& info, auto& record)
{
    record.value("Convergence", info.registeredTimeSteps, info.latest.converged, info.latest.iterations,
                 info.missedAStep);
}

} // namespace

void ThermalFluidNetwork::describe(auto& self, auto& record)
{
    record.group("Thermal Fluid Network", [&] {
        int version = textVersion;
        record.value("Version", version);
        if (version != textVersion)
            throw std::runtime_error("Unknown version of a flow network: " + std::to_string(version) + "\n");
        describeSettings(self.settings, record);
        describeTimes(self, record);
        describeGraph(self.graph, record);
        describeControllers(self, record);
        record.list("Number of Monitors", self.sensorMonitors, [&](auto& item) { describeMonitor(item, record); });
        record.list("Number of Sensors", self.physicalSensors, [&](auto& value) { record.value("Sensor", value); });
        record.list("Number of Faults", self.faults_,
                    [&](auto& fault) { record.value("Fault", fault.place, fault.index, fault.statusBefore); });
        describeConvergence(self.convergence, record);
        describeConvergence(self.convectiveConvergence_, record);
    });
}

std::ostream& operator<<(std::ostream& stream, const ThermalFluidNetwork& network)
{
    const Utilities::StreamResetter resetter(stream);
    stream << std::defaultfloat;
    stream.precision(std::numeric_limits<double>::max_digits10);
    ElementWriter record(stream);
    ThermalFluidNetwork::describe(network, record);
    return stream;
}

std::istream& operator>>(std::istream& stream, ThermalFluidNetwork& network)
{
    ThermalFluidNetwork read;
    ElementReader record(stream);
    ThermalFluidNetwork::describe(read, record);
    network = std::move(read);
    return stream;
}

} // namespace FNSolver
