#include "CFDGenerator/FlowNetworks/NetworkBuilder.h"

#include "CFDGenerator/Schedule.h"
#include "EntityModel/EntityFetcher.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/FlowNetwork/FlowNetworkCntrl.h"

#include <algorithm>
#include <numbers>
#include <unordered_map>

namespace CFDGenerator {

using namespace EntityModel::Types;
using namespace FNSolver;
using EntityModel::Entity;
using EntityModel::TypeRef;
using Ventrix::FlowNetworkData;

namespace {

/// Reporting every iteration of every solve would drown the progress of the flow field.
constexpr std::size_t reportInterval = 10;

double given(const Entity& entity, const std::string& name)
{
    const auto value = entity.optionalNumber(TypeRef(name));
    if (!value)
        throw std::runtime_error("it has no " + name + ".");
    return *value;
}

Curve toCurve(const EntityModel::Curve& points, const std::string& name)
{
    if (!std::ranges::is_sorted(points, {}, &EntityModel::CurvePoint::x))
        throw std::runtime_error("the first values of its " + name + " must not fall.");
    Curve curve;
    for (const auto [x, y] : points)
        curve.addPoint(x, y);
    return curve;
}

ControlLaw lawOf(const Schedule& schedule)
{
    return {.output = schedule.value, .curve = toCurve(schedule.curve, "schedule")};
}

std::string fittingOf(const Entity& node)
{
    return node.choice("Fitting").getName();
}

HydraulicGeometry boreOf(const Entity& element)
{
    HydraulicGeometry bore = HydraulicGeometry::circular(given(element, "Diameter"));
    bore.wettedArea = element.optionalNumber("Flow Area").value_or(bore.wettedArea);
    return bore;
}

GenericEdgeAttribute localLoss(const Entity& loss, const HydraulicGeometry& bore)
{
    const std::string type = loss.choice("Loss Type").getName();
    const double angle = loss.number("Bend Angle");
    if (type == "Orifice")
        return OrificeFunctor(bore.wettedArea, given(loss, "Open Area"));
    if (type == "Mitre Bend")
        return MitreBendFunctor(angle, bore.wettedArea);
    if (type == "Coefficient")
        return LossCoefficientFunctor(given(loss, "Loss Coefficient"), bore.wettedArea);
    const double ratio = loss.number("Radius Ratio");
    const double arc = ratio * bore.hydraulicDiameter * angle * std::numbers::pi / 180;
    return BendFunctor(DarcyWeisbachFunctor(bore, arc), ratio, angle);
}

class NetworkBuilder {
public:
    NetworkBuilder(const Entity& entity, Findings& findings) : entity_(entity), findings_(findings) {}

    BuiltNetwork build()
    {
        if (!control_) {
            findings_.critical(entity_, "Missing Object", "its model has no Solution Control.");
            return {};
        }
        graph_.addFluid(fluid());
        network_.settings.reportInterval = reportInterval;
        built_.data.setUseSparseMatrix(control_->isYes(Use_Sparse_Matrix_t));
        guard(entity_, [&] { setTimes(); });
        const auto nodes = entity_.link("Nodes").getEntities();
        for (const Entity* node : nodes)
            guard(*node, [&] { addNode(*node); });
        for (const Entity* element : entity_.link("Elements").getEntities())
            guard(*element, [&] { addElement(*element); });
        for (const Entity* vent : entity_.getRootOwner().getOwnedChildEntitiesOfType(Vent_t))
            if (nodes_.contains(networkNodeOf(*vent)))
                guard(*vent, [&] { addVent(*vent); });
        if (!findings_.hasCritical())
            for (const Entity* node : nodes)
                guard(*node, [&] { finishNode(*node); });
        setLink();
        return std::move(built_);
    }

private:
    void guard(const Entity& entity, const std::function<void()>& step)
    {
        findings_.guard(entity, "Invalid Value", step);
    }

    bool isAir() const { return entity_.choice("Fluid") == Air_t; }

    FluidProperties fluid() const
    {
        const auto property = [&](TypeRef name, double ofWater) {
            return entity_.optionalNumber(name).value_or(isAir() ? control_->number(Air_t / name) : ofWater);
        };
        const FluidProperties water;
        return {property(Density_t, water.density), property(Viscosity_t, water.viscosity),
                property(Specific_Heat_t, water.specificHeat)};
    }

    void setTimes()
    {
        if (!control_->isYes(Time_Varying_t))
            return;
        Ventrix::TransientCntrl schedule;
        const auto [end, step] = timeStepsOf(*control_);
        schedule.SetUniformTimeSteps(end, step);
        built_.data.setTimeSteps(schedule);
    }

    void addNode(const Entity& entity)
    {
        const std::size_t node = nodes_[&entity] = graph_.addNode({.id = entity.getID(), .name = entity.getName()});
        if (const auto pressure = entity.optionalNumber(Pressure_t))
            graph_.getNode(node).pressure = {VariableStatus::Fixed, *pressure};
        if (const auto temperature = readSchedule(entity, Temperature_t, Temperature_Schedule_t))
            network_.convectiveControllers.push_back({node, lawOf(*temperature)});
    }

    std::size_t addInnerNode(const Entity& owner, const std::string& place)
    {
        return graph_.addNode({.name = owner.getName() + " (" + place + ")"});
    }

    std::size_t endOf(const Entity& element, const std::string& end) const
    {
        const auto found = nodes_.find(element.link(TypeRef(end)).getEntity());
        if (found == nodes_.end())
            throw std::runtime_error("its \"" + end + "\" names no node of its network.");
        return found->second;
    }

    void addElement(const Entity& element)
    {
        Edge edge{.id = element.getID(),
                  .name = element.getName(),
                  .first = endOf(element, "From"),
                  .second = endOf(element, "To")};
        require(edge.first != edge.second, "it joins a node to itself.");
        const std::string& type = element.getType().getName();
        if (type == "Coil")
            return addCoil(element, std::move(edge));
        if (type == "Pump")
            return addPump(element, std::move(edge));
        if (type == "Valve")
            return addValve(element, std::move(edge));

        edge.geometry = boreOf(element);
        if (type == "Pipe") {
            edge.attribute = DarcyWeisbachFunctor(edge.geometry, given(element, "Length"), element.number("Roughness"));
            edge.heat = element.number("Heat Gain");
        } else {
            edge.attribute = localLoss(element, edge.geometry);
        }
        edge.first = behindFitting(element, "From", edge.geometry);
        edge.second = behindFitting(element, "To", edge.geometry);
        graph_.addEdge(std::move(edge));
    }

    /// The node at that end of an element. A fitting replaces the laws of its legs, so it gets a leg of its own, and
    /// the element keeps its loss.
    std::size_t behindFitting(const Entity& element, const std::string& end, const HydraulicGeometry& bore)
    {
        const std::size_t node = endOf(element, end);
        if (fittingOf(*element.link(TypeRef(end)).getEntity()) == "None")
            return node;
        const std::size_t inner = addInnerNode(element, end);
        legs_.push_back(graph_.addEdge({.name = element.getName(), .first = node, .second = inner, .geometry = bore}));
        return inner;
    }

    /// A setting that follows a sensor, or else its schedule.
    ControlLaw settingOf(const Entity& element, TypeRef number, TypeRef schedule)
    {
        ControlLaw law = lawOf(*readSchedule(element, number, schedule));
        const Entity* sensor = element.link("Control Sensor").getEntity();
        require((sensor != nullptr) == element["Control Curve"].isDefined(),
                "a Control Sensor and a Control Curve go together.");
        if (!sensor)
            return law;
        require(!element[schedule].isDefined(), "it follows both a sensor and a schedule.");
        require(control_->isYes(Solve_Temperature_t), "it follows a temperature that is not solved.");
        law.curve = toCurve(element.curve("Control Curve"), "Control Curve");
        law.physicalSensor = built_.sensors.size();
        built_.sensors.push_back(sensor);
        network_.physicalSensors.push_back(static_cast<float>(control_->number(Ambient_Temperature_t)));
        return law;
    }

    void addPump(const Entity& pump, Edge edge)
    {
        const auto flow = pump.optionalNumber(Flow_Rate_t);
        require(flow.has_value() != pump["Pump Curve"].isDefined(), "it needs either a Flow Rate or a Pump Curve.");
        ControlLaw speed = settingOf(pump, Relative_Speed_t, TypeRef("Speed Schedule"));
        if (flow) {
            require(speed.curve.empty(), "only a pump with a Pump Curve can change its speed.");
            edge.flow = {VariableStatus::Fixed, *flow * speed.output * graph_.fluids()[0].density};
            graph_.addEdge(std::move(edge));
            return;
        }
        Curve rise = toCurve(pump.curve("Pump Curve"), "Pump Curve");
        require(rise.points().back().x > rise.points().front().x, "its Pump Curve needs points at two flows.");
        network_.hydraulicControllers.pumps.push_back(
            {graph_.addEdge(std::move(edge)), std::move(rise), std::move(speed)});
    }

    void addValve(const Entity& valve, Edge edge)
    {
        edge.attribute = FlowCoefficientFunctor(given(valve, "Kv"));
        ControlLaw opening = settingOf(valve, TypeRef("Opening"), TypeRef("Opening Schedule"));
        network_.hydraulicControllers.valves.push_back({graph_.addEdge(std::move(edge)), std::move(opening)});
    }

    void addCoil(const Entity& coil, Edge edge)
    {
        const Entity* unit = coil.link("Cooling Unit").getEntity();
        require(unit, "it has no Cooling Unit.");
        require((*unit)["Coolant Flow Rate"].isDefined(), "its Cooling Unit has no Water Coil.");
        require(control_->isYes(Solve_Temperature_t), "the temperature is not solved.");
        const double flow = unit->number("Coolant Flow Rate");
        // Through a square metre the speed is the flow.
        const LossCoefficientFunctor law(2 * coil.number("Rated Pressure Drop") /
                                         (graph_.fluids()[0].density * flow * flow));
        const BuiltNetwork::Coil nodes{&coil, edge.first, addInnerNode(coil, "coil outlet"),
                                       addInnerNode(coil, "valve outlet"), edge.second};
        graph_.addEdge({.name = edge.name, .first = nodes.inlet, .second = nodes.coilOutlet, .attribute = law});
        graph_.addEdge({.name = edge.name, .first = nodes.coilOutlet, .second = nodes.mixed});
        if (coil.isYes("Bypass"))
            graph_.addEdge({.name = edge.name, .first = nodes.inlet, .second = nodes.mixed, .attribute = law});
        edge.first = nodes.mixed;
        graph_.addEdge(std::move(edge));
        built_.coils.push_back(nodes);
    }

    void addVent(const Entity& vent)
    {
        require(isAir(), "the Fluid of its network is not Air.");
        std::array sizes{vent.number(Width_t), vent.number(Height_t), vent.number(Depth_t)};
        std::ranges::sort(sizes);
        const double area = sizes[1] * sizes[2], open = vent.number(Open_Area_t);
        const double loss = vent.optionalNumber(Loss_Coefficient_t).value_or(1 / (open * open));
        require(area > 0, "it needs two sizes.");

        const BuiltNetwork::Vent nodes{&vent, addInnerNode(vent, "room"), nodes_.at(networkNodeOf(vent))};
        graph_.getNode(nodes.boundaryNode).pressure = {VariableStatus::Datum, 0};
        graph_.addEdge({.name = vent.getName(),
                        .first = nodes.connectedNode,
                        .second = nodes.boundaryNode,
                        .attribute = LossCoefficientFunctor(loss, area)});
        built_.vents.push_back(nodes);
    }

    void finishNode(const Entity& entity)
    {
        const std::size_t index = nodes_.at(&entity);
        Node& node = graph_.getNode(index);
        const auto legs = graph_.incidentEdges(index);
        require(!legs.empty(), "nothing is joined to it.");
        // What a duct draws from outside is ambient, unless the node's controller says otherwise.
        if (!built_.vents.empty() && legs.size() == 1 && node.pressure.fixesNode())
            node.temperature = {VariableStatus::Fixed, control_->number(Ambient_Temperature_t)};

        const std::string fitting = fittingOf(entity);
        if (fitting == "None")
            return;
        require(std::ranges::all_of(legs, [&](std::size_t leg) { return std::ranges::binary_search(legs_, leg); }),
                "only pipes and local losses can meet at a Fitting.");
        require(fitting != "Join" || legs.size() == 2, "two elements meet at a Join.");
        require(fitting != "Tee" || legs.size() == 3, "three elements meet at a Tee.");
        if (fitting == "Join")
            node.fixture.kind = JoinFixture();
        else if (fitting == "Tee")
            node.fixture.kind = TeeFixture();
        else
            node.fixture.kind = ManifoldFixture();
    }

    void setLink()
    {
        using enum FlowNetworkData::Link;
        FlowNetworkData& data = built_.data;
        const bool hasDevices = !built_.coils.empty() || !built_.sensors.empty();
        data.link3D = built_.vents.empty() ? (hasDevices ? Liquid : None) : (hasDevices ? AirAndLiquid : Air);
        // A slope is needed for each vent in each iteration, and that of the whole network would cost a solve.
        data.dmDpOption = FlowNetworkData::DmDpOption::BoundaryEdge;
        if (data.linkedTo3D() && !control_->isYes(Solve_Flow_t))
            findings_.critical(entity_, "Invalid Value", "it is linked to the room, but the flow is not solved.");
    }

    const Entity& entity_;
    Findings& findings_;
    const Entity* const control_ = EntityModel::EntityFetcher::getSolutionControl(&entity_);
    BuiltNetwork built_;
    ThermalFluidNetwork& network_ = built_.data.network;
    Graph& graph_ = network_.graph;
    std::unordered_map<const Entity*, std::size_t> nodes_;
    std::vector<std::size_t> legs_; ///< the edges of the fittings, ascending
};

} // namespace

BuiltNetwork buildNetwork(const Entity& network, Findings& findings)
{
    return NetworkBuilder(network, findings).build();
}

std::size_t addNetwork(const Entity& network, FlowNetworkData data, Ventrix::FlowNetworkCntrl& control)
{
    const Graph& graph = data.network.graph;
    for (std::size_t index = 0; index < graph.edges().size(); ++index) {
        const Edge& edge = graph.edges()[index];
        const Entity* element = edge.id.empty() ? nullptr : network.findEntity(edge.id);
        const bool isPump = element && element->is(TypeRef("Pump"));
        if (!isPump && !(element && element->is(TypeRef("Coil"))))
            continue;
        SensorMonitor& monitor = data.network.sensorMonitors.emplace_back();
        monitor.quantity = isPump ? SensorMonitor::Quantity::VolumeFlow : SensorMonitor::Quantity::Temperature;
        if (isPump)
            monitor.edges = {{graph.positionOf(index)}};
        else
            monitor.nodes = {{edge.first}};
        std::string name = edge.name; // it must not look like markup, or span lines
        std::ranges::replace_if(
            name, [](char c) { return c == '<' || c == '\n'; }, '_');
        monitor.sensorIndex = control.monitors.addMonitor({edge.id,
                                                           name,
                                                           static_cast<std::int32_t>(monitor.quantity),
                                                           {isPump ? "Volume Flow" : "Outlet Temperature"}});
    }
    control.plotResidualsFlag = EntityModel::hasVisibleAttributeSetTo(
        EntityModel::EntityFetcher::getSolutionControl(&network), Plot_Flow_Network_Residuals_t, Yes_t);
    control.addNetwork(network.getID(), network.getName()) = std::move(data);
    return control.networks.size() - 1;
}

const Entity* networkNodeOf(const Entity& vent)
{
    return vent.link("Network Node").getEntity();
}

} // namespace CFDGenerator
