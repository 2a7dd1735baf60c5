#include "Ventrix/Attributes/Heat/CoolingNetwork.h"

#include "Ventrix/Attributes/AttributeLists.h"
#include "Ventrix/Attributes/Heat/EquipmentHeat.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Regions/CompositeRegion.h"

#include <stdexcept>

namespace Ventrix {

namespace {

constexpr char nodeError[] = "Error reading CoolingNetwork node data\n";
constexpr char connectionError[] = "Error reading CoolingNetwork connection data\n";
constexpr float returnRelaxation = 0.5f;

void sumLiquidCoolingOfMembers(const CompositeRegion& object)
{
    auto* whole = object.attribute<EquipmentHeat>();
    if (!whole || whole->dataType != HeatDataType::SubRegionHeat || !whole->network() || !object.supplyComposite() ||
        !object.returnComposite())
        return;
    whole->liquidHeatDissipation = whole->liquidFlowRate = 0;
    for (const auto& member : object.supplyComposite()->GetMembers())
        if (const auto* part = member->attribute<EquipmentHeat>()) {
            whole->liquidHeatDissipation += part->liquidHeatDissipation;
            whole->liquidFlowRate += part->liquidFlowRate;
            whole->liquidTemperatureIn = part->liquidTemperatureIn;
        }
}

} // namespace

void CoolingNetwork::build()
{
    stations_.clear();
    nodeNumbers_.clear();
    for (const Node& entry : nodes) {
        auto* node = dynamic_cast<CoolingNetworkNode*>(context() ? context()->find(entry.type, entry.index) : nullptr);
        // A pair that names no node, or a connection to a node that is not listed, is refused here, where an empty
        // entry would be reached by every update of the network, and a model error would pass for cold coolant.
        if (!node)
            throw std::runtime_error(nodeError);
        // A node that names no network (files from before nodes kept their network do not) belongs to the one that
        // lists it; without this it would get no coolant at all.
        if (!node->network())
            node->setNetworkIndex(index);
        nodeNumbers_[node] = static_cast<int>(stations_.size());
        stations_.push_back({.node = node});
    }
    for (const Connection& connection : connections) {
        if (!joinsNodes(connection))
            throw std::runtime_error(connectionError);
        stations_[connection.from].downstream.push_back(connection);
    }
}

bool CoolingNetwork::joinsNodes(const Connection& connection) const
{
    const auto isNode = [&](int position) { return position >= 0 && position < std::ssize(nodes); };
    return isNode(connection.from) && isNode(connection.to);
}

void CoolingNetwork::distributeFlows()
{
    for (Station& source : stations_) {
        if (!source.node->isSource())
            continue;
        source.coolant.massFlow = source.node->coolantMassFlow();
        for (const Connection& connection : source.downstream)
            stations_[connection.to].coolant.massFlow = connection.fraction * source.coolant.massFlow;
    }
}

float CoolingNetwork::temperatureRise(float heat, float massFlow) const
{
    // A fluid without a specific heat (a block that gives none) is not warmed: the rise would be a division by 0.
    return massFlow > 0 && fluidSpecificHeat > 0 ? heat / (massFlow * fluidSpecificHeat) : 0;
}

void CoolingNetwork::propagateTemperatures()
{
    for (Station& source : stations_) {
        if (!source.node->isSource())
            continue;
        const float inlet = source.node->coolantTemperature();
        const float supply = inlet + temperatureRise(source.node->networkHeat(inlet), source.coolant.massFlow);

        float load = 0;
        for (const Connection& connection : source.downstream) {
            Station& consumer = stations_[connection.to];
            const float heat = consumer.node->networkHeat(supply);
            consumer.coolant.inletTemperature = supply;
            consumer.coolant.outletTemperature = supply + temperatureRise(heat, consumer.coolant.massFlow);
            load += heat;
        }
        const float returning = supply + temperatureRise(load, source.coolant.massFlow);
        source.coolant.inletTemperature = inlet + returnRelaxation * (returning - inlet);
        source.coolant.outletTemperature = supply;
    }
}

CoolingNetwork::Coolant CoolingNetwork::coolantAt(const CoolingNetworkNode& node) const
{
    const auto number = nodeNumbers_.find(&node);
    return number == nodeNumbers_.end() ? Coolant{} : stations_[number->second].coolant;
}

bool CoolingNetwork::equals(const RegionAttribute& other) const
{
    return sameMembers(*this, other, &CoolingNetwork::nodes, &CoolingNetwork::connections) &&
           RegionAttribute::equals(other);
}

void CoolingNetwork::describeSettings(Record r)
{
    r.name(name, "Error reading CoolingNetwork object name!\n");
    r.named("FluidDensity=", "CoolingNetwork fluid density", fluidDensity);
    r.named("FluidCp=", "CoolingNetwork fluid Cp", fluidSpecificHeat);

    std::size_t count = nodes.size();
    r.named("NumberOfNodes=", "CoolingNetwork number of nodes", count);
    r.items(nodes, count, [&](Node& node) { r.indented(6).scanned("", nodeError, node.type, node.index); });

    count = connections.size();
    r.named("NumberOfConnections=", "CoolingNetwork number of connections", count);
    r.items(connections, count, [&](Connection& connection) {
        r.indented(6).scanned("", connectionError, connection.from, connection.to, connection.fraction);
        r.require(joinsNodes(connection), connectionError);
    });
}

void updateCoolingNetworks(const AttributeLists& attributes, std::span<CompositeRegion* const> objects)
{
    if (attributes.count(CoolingNetwork::listType) == 0)
        return;
    for (CoolingNetwork* network : attributes.all<CoolingNetwork>()) {
        network->distributeFlows();
        network->propagateTemperatures();
    }
    for (HeatExchanger* exchanger : attributes.all<HeatExchanger>())
        if (const CoolingNetwork* network = exchanger->network())
            exchanger->coolantInletTemperature = network->coolantAt(*exchanger).inletTemperature;
    for (EquipmentHeat* equipment : attributes.all<EquipmentHeat>())
        if (const CoolingNetwork* network = equipment->network()) {
            const CoolingNetwork::Coolant coolant = network->coolantAt(*equipment);
            equipment->liquidTemperatureIn = coolant.inletTemperature;
            equipment->liquidHeatDissipation = equipment->networkHeat(coolant.inletTemperature);
            equipment->liquidFlowRate = network->fluidDensity > 0 ? coolant.massFlow / network->fluidDensity : 0;
        }
    for (const CompositeRegion* object : objects)
        sumLiquidCoolingOfMembers(*object);
}

} // namespace Ventrix
