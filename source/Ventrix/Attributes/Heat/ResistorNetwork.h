#pragma once

#include "Foundation/Maths/SquareMatrix.h"
#include "Ventrix/Monitors/SensorGroup.h"

#include <string>
#include <vector>

namespace Ventrix {
class AttributeContext;
}

/// Nodes with heat sources and capacities, joined by thermal resistances. The functions that take a context evaluate
/// curves, and so are collective; without a context every factor is 1.
namespace Ventrix::ResistorNetwork {

/// The values are stored in files; any other holds the node at its present temperature.
enum class NodeSourceType { HeatSource = 0, FixedValue = 1, VariableHeatSource = 2 };

struct NodeSource {
    NodeSourceType type = NodeSourceType::HeatSource;
    float value = 0;              ///< W, or °C of a fixed node
    int variableValueIndex = -1;  ///< curve control: the factor of a variable source, over the node's temperature
    SensorGroup sensorGroup;      ///< its reading takes the place of that temperature
    int timeFactorIndex = -1;     ///< curve control
    int controllerIndex = -1;     ///< its output takes the place of the input of both factors
    float ambientCoefficient = 0; ///< W/K; no link to the ambient unless positive
    float ambientValue = 0;       ///< °C
};

struct Node {
    std::string name = "node";
    int number = -1;        ///< only carried along: nodes are addressed by their position
    float currentValue = 0; ///< °C
    float oldValue = 0;     ///< °C at the end of the previous time step
    float capacitance = 0;  ///< J/K
    float auxiliaryValue = 0;
    NodeSource source;
    float minimumResistance = 1e20f; ///< of the edges that meet here, K/W

    /// Whether its temperature is solved for.
    bool isFree() const
    {
        return source.type == NodeSourceType::HeatSource || source.type == NodeSourceType::VariableHeatSource;
    }
    /// The source's value times its factors.
    float sourceStrength(const AttributeContext* context) const;
};

struct Edge {
    int firstNode = -1;
    int secondNode = -1;
    float resistance = 0;         ///< K/W
    int variableFactorIndex = -1; ///< curve control
    int controllerIndex = -1;

    /// The resistance times its factor.
    float effectiveResistance(const AttributeContext* context) const;
};

struct Network {
    std::vector<Node> nodes;
    std::vector<Edge> edges;

    bool hasNode(int position) const { return position >= 0 && position < std::ssize(nodes); }
    /// With the factors as they were last measured: not collective.
    void updateMinimumResistances(const AttributeContext* context);
    void describe(Record r);
};

/// The node equations in correction form, divided by `referenceSpecificHeat` as the temperature equation is:
/// conductances are in kg/s, and heat in kg K/s. Arrays about the links to the grid have a value for each node.
struct NetworkSolver {
    Network* network = nullptr;
    double timeStep = 0;              ///< s; steady unless positive
    double referenceSpecificHeat = 1; ///< J/(kg K)
    bool useFalseTimeRelaxation = false;
    double falseTimeStep = 1e10; ///< s

    // By node
    std::vector<double> sources;    ///< as of the last `computeResidual`
    std::vector<double> correction; ///< K, of the last `solve`

    /// Sizes the matrix and the vectors for the attached network, and zeroes them.
    void prepare();
    /// Builds and factorises the equations about the present temperatures. Throws when a source cannot lose its heat.
    void assemble(const AttributeContext* context, std::span<const double> linkConductances);
    /// What each node gains at the present temperatures, apart from its links.
    void computeResidual(const AttributeContext* context);
    /// Finds the correction when the links bring this heat at the present temperatures of the nodes.
    void solve(std::span<const double> linkHeat);
    /// Adds the correction to the temperatures, and zeroes it.
    void applyCorrection();
    /// No node is fixed, stores heat or is tied to the ambient.
    bool losesHeatByLinksOnly() const;

private:
    double storageCoefficient(const Node& node) const;
    double ambientConductance(const Node& node) const;
    void holdUndeterminedNodes(std::vector<bool> anchored);

    Utilities::SquareMatrix<double> matrix;
    std::vector<double> rhs;
    std::vector<double> edgeConductances;
    std::vector<bool> held; ///< the nodes that keep their temperature
};

} // namespace Ventrix::ResistorNetwork
