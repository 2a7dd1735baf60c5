#include "Ventrix/Attributes/Heat/ResistorNetwork.h"

#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"

#include <sstream>

namespace Ventrix::ResistorNetwork {

namespace {

/// A multiplier of a source or a resistance: a curve over a controller's output, or else over an argument.
class VariableFactor {
public:
    VariableFactor(const AttributeContext* context, int curveIndex, int controllerIndex)
        : curve_(context ? context->find<CurveControl>(curveIndex) : nullptr),
          controller_(context ? context->find<Controller>(controllerIndex) : nullptr)
    {
    }

    float evaluate(float argument) const { return curve_ ? curve_->evaluate(input(argument)) : input(1); }
    float lastValue() const { return curve_ ? curve_->valueWithoutMeasuring(input(0)) : input(1); }

private:
    float input(float otherwise) const { return controller_ ? controller_->currentOutput : otherwise; }

    CurveControl* curve_;
    const Controller* controller_;
};

/// A word between the values of a line. The reader does not compare it.
struct Label {
    std::string_view text;
};

void readValue(std::istream& line, const Label&)
{
    std::string word;
    line >> word;
}

void writeValue(std::ostream& out, const Label& label)
{
    out << label.text;
}

void describeNodeName(Record r, std::string& name)
{
    if (!r.reading()) {
        r.heading("node: " + name);
        return;
    }
    std::istringstream words(r.readWholeLine());
    std::string word;
    if (words >> word && word == "node:" && words >> name)
        while (words >> word)
            name += ' ' + word;
}

void describeSensors(Record r, SensorGroup& group)
{
    std::size_t count = group.members.size();
    r.indented(16).scanned("sensorgroup:", "Error reading sensor group size and type!\n", group.valueType, count);
    r.items(group.members, count, [&](SensorGroup::Member& member) {
        r.indented(18).scanned("", "Error reading sensor group sensors and weights!\n", member.sensorIndex,
                               member.weight);
    });
}

void describeSource(Record r, NodeSource& source)
{
    constexpr std::string_view key = "source:  type=";
    constexpr std::string_view error = "Error reading node source!\n";
    r.since(7).scanned(key, error, source.type, Label{"variableValueIndex="}, source.variableValueIndex,
                       Label{"timeFactorIndex="}, source.timeFactorIndex, Label{"value="}, source.value);
    r.between(5, 6).scanned(key, error, source.type, Label{}, source.variableValueIndex, Label{}, source.value);
    r.before(5).scanned(key, error, source.type, Label{}, source.value);
    if (source.type == NodeSourceType::VariableHeatSource)
        describeSensors(r.since(8), source.sensorGroup);

    const Record nested = r.indented(10);
    nested.since(9).scanned("ambient source:  ambCoeff=", "Error reading ambient node source!\n",
                            source.ambientCoefficient, Label{"ambValue="}, source.ambientValue);
    nested.since(10).scanned("controllerIndex=", "Error reading controller index!\n", source.controllerIndex);
}

void describeNode(Record record, Node& node)
{
    describeNodeName(record, node.name);
    const Record r = record.indented(8);
    r.scanned("number= ", "Error reading node number!\n", node.number);
    r.scanned("current value= ", "Error reading current node value!\n", node.currentValue);
    r.scanned("old value= ", "Error reading old node value!\n", node.oldValue);
    r.scanned("capacitance= ", "Error reading node capacitance!\n", node.capacitance);
    r.scanned("auxiliary value= ", "Error reading auxiliary node value!\n", node.auxiliaryValue);
    describeSource(r, node.source);
}

void describeEdge(Record record, Edge& edge, const Network& network)
{
    constexpr std::string_view nodeError = "Error reading node number!\n";
    record.scanned("edge:", nodeError, edge.firstNode, Label{"-"}, edge.secondNode);
    // An end that names no node is refused here, with the same text, rather than read past the list of nodes.
    record.require(network.hasNode(edge.firstNode) && network.hasNode(edge.secondNode), nodeError);
    const Record r = record.indented(8);
    r.scanned("resistance= ", "Error reading edge resistance!\n", edge.resistance);
    r.since(6).scanned("variableFactorIndex=", "Error reading edge resistance variable factor!\n",
                       edge.variableFactorIndex);
    r.since(10).scanned("controllerIndex=", "Error reading edge resistance controller index!\n", edge.controllerIndex);
}

} // namespace

float Node::sourceStrength(const AttributeContext* context) const
{
    float strength = source.value;
    if (source.type == NodeSourceType::VariableHeatSource) {
        const bool sensed = context && !source.sensorGroup.members.empty();
        strength *= VariableFactor(context, source.variableValueIndex, source.controllerIndex)
                        .evaluate(sensed ? source.sensorGroup.value(*context) : currentValue);
    }
    if (source.timeFactorIndex >= 0)
        strength *= VariableFactor(context, source.timeFactorIndex, source.controllerIndex).evaluate(0);
    return strength;
}

float Edge::effectiveResistance(const AttributeContext* context) const
{
    return resistance * VariableFactor(context, variableFactorIndex, controllerIndex).evaluate(0);
}

// Found when the references are resolved, before any solve: each factor is its curve as last measured, for a
// measurement there would be collective and would move a curve's hysteresis before the first iteration.
void Network::updateMinimumResistances(const AttributeContext* context)
{
    for (Node& node : nodes)
        node.minimumResistance = Node{}.minimumResistance;
    for (const Edge& edge : edges) {
        const float resistance =
            edge.resistance * VariableFactor(context, edge.variableFactorIndex, edge.controllerIndex).lastValue();
        for (int end : {edge.firstNode, edge.secondNode})
            nodes.at(end).minimumResistance = std::min(nodes.at(end).minimumResistance, resistance);
    }
}

void Network::describe(Record record)
{
    const Record r = record.indented(6);
    std::size_t count = nodes.size();
    r.scanned("nodes: ", "Error reading number of nodes!\n", count);
    r.items(nodes, count, [&](Node& node) { describeNode(r, node); });
    count = edges.size();
    r.scanned("edges: ", "Error reading number of edges!\n", count);
    r.items(edges, count, [&](Edge& edge) { describeEdge(r, edge, *this); });
}

} // namespace Ventrix::ResistorNetwork
