#include "Ventrix/Attributes/Heat/GenericResistor.h"

#include <algorithm>
#include <tuple>

namespace Ventrix {

using ResistorNetwork::Edge;
using ResistorNetwork::Node;

std::vector<const Node*> GenericResistor::heatedNodes() const
{
    constexpr double leastSource = 1e-6;
    std::vector<const Node*> heated;
    for (const Node& node : network.nodes)
        if (node.source.value > leastSource)
            heated.push_back(&node);
    return heated;
}

std::string GenericResistor::itemName(int item) const
{
    const std::vector<const Node*> heated = heatedNodes();
    return item >= 0 && item < std::ssize(heated) ? subName + " - " + heated[item]->name : "";
}

void GenericResistor::recordHistory()
{
    if (!history_.active)
        return;
    const std::vector<const Node*> heated = heatedNodes();
    if (std::ssize(heated) != history_.itemCount())
        return;
    for (std::size_t item = 0; item < heated.size(); ++item)
        if (history_.activeItems[item])
            history_.values[item].push_back(heated[item]->currentValue);
}

std::vector<int> GenericResistor::nodeMemberPositions() const
{
    std::vector<int> positions;
    for (const ExternalLink& link : externalLinks)
        positions.insert(positions.end(), link.regions.begin(), link.regions.end());
    return positions;
}

void GenericResistor::resolveReferences()
{
    if (context())
        for (const Node& node : network.nodes)
            node.source.sensorGroup.checkMembers(*context());
    network.updateMinimumResistances(context());
    history_.resize(static_cast<int>(heatedNodes().size()));
}

bool GenericResistor::equals(const RegionAttribute& other) const
{
    if (!sameMembers(*this, other, &GenericResistor::externalLinks, &GenericResistor::controllerIndex))
        return false;
    const auto nodeKey = [](const Node& node) {
        return std::tie(node.name, node.number, node.currentValue, node.oldValue, node.capacitance, node.auxiliaryValue,
                        node.source.value, node.source.type);
    };
    const auto edgeKey = [](const Edge& edge) { return std::tie(edge.firstNode, edge.secondNode, edge.resistance); };
    const ResistorNetwork::Network& theirs = static_cast<const GenericResistor&>(other).network;
    return std::ranges::equal(network.nodes, theirs.nodes, {}, nodeKey, nodeKey) &&
           std::ranges::equal(network.edges, theirs.edges, {}, edgeKey, edgeKey) && RegionAttribute::equals(other);
}

void GenericResistor::describeSettings(Record r)
{
    r.name(name, "Error reading Generic Resistor attribute name!\n");
    r.since(3).name(subName, "Error reading Generic Resistor attribute subname!\n");
    history_.describeStatus(r.since(3));
    r.since(10).named("ControllerIndex=", "Generic Resistor Controller Index", controllerIndex);
    r.heading("Network");
    network.describe(r);
    describeLinks(r);
    if (r.reading())
        history_.resize(static_cast<int>(heatedNodes().size()));
}

void GenericResistor::describeLinks(Record r)
{
    constexpr std::string_view nodeError = "Error reading external link node number!\n";
    constexpr std::string_view regionError = "Error reading external link region number!\n";
    std::size_t count = externalLinks.size();
    r.scanned("External Links:", "Error reading number of external links!\n", count);
    r.items(externalLinks, count, [&](ExternalLink& link) {
        r.indented(6).scanned("node", nodeError, link.node);
        // A link to no node, or to a negative member, is refused with the text of its line: both index lists later.
        r.require(network.hasNode(link.node), nodeError);
        std::size_t regionCount = link.regions.size();
        r.indented(8).scanned("regions", "Error reading external link number of regions!\n", regionCount);
        r.items(link.regions, regionCount, [&](int& region) {
            r.indented(8).scanned("", regionError, region);
            r.require(region >= 0, regionError);
        });
    });
}

void GenericResistor::describeState(Record r)
{
    r.title(name);
    r.heading("Node Values");
    for (Node& node : network.nodes) {
        r.scanned("", "Error reading resistor node value from result file!\n", node.currentValue);
        if (r.reading())
            node.oldValue = node.currentValue;
    }
}

} // namespace Ventrix
