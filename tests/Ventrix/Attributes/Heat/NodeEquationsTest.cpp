#include "Ventrix/Attributes/Heat/ResistorNetwork.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Ventrix::ResistorNetwork;

namespace {

constexpr double specificHeat = 1000; // J/(kg K): conductances below are W/K over it

NetworkSolver solverOf(Network& network)
{
    NetworkSolver solver;
    solver.network = &network;
    solver.referenceSpecificHeat = specificHeat;
    return solver;
}

/// One node of 10 W, tied to an ambient of 20 °C by 2 W/K, starting at 20 °C.
struct OneNode {
    Network network{{{.currentValue = 20, .oldValue = 20, .capacitance = 100,
                      .source = {.value = 10, .ambientCoefficient = 2, .ambientValue = 20}}},
                    {}};
    NetworkSolver solver = solverOf(network);

    double firstCorrection(double linkConductance)
    {
        const std::vector<double> links{linkConductance}, noHeat{0};
        solver.assemble(nullptr, links);
        solver.solve(noHeat);
        return solver.correction[0];
    }
};

TEST(NodeEquations, EachSolveTakesTheWholeStepOfItsStorageAmbientAndLinks)
{
    constexpr double source = 10 / specificHeat, ambient = 2 / specificHeat, storage = 100 / specificHeat;
    struct Case {
        const char* name;
        double timeStep, falseTimeStep, link, correction;
    };
    const Case cases[] = {
        {"steady", 0, 0, 0, source / ambient},
        {"steady, linked", 0, 0, 3e-3, source / (ambient + 3e-3)},
        {"steady, false time", 0, 50, 0, source / (ambient + storage / 50)},
        {"transient", 10, 0, 3e-3, source / (ambient + storage / 10 + 3e-3)},
    };
    for (const Case& c : cases) {
        OneNode node;
        node.solver.timeStep = c.timeStep;
        node.solver.useFalseTimeRelaxation = c.falseTimeStep > 0;
        node.solver.falseTimeStep = c.falseTimeStep;
        EXPECT_NEAR(node.firstCorrection(c.link), c.correction, 1e-9 * c.correction) << c.name;
    }
}

TEST(NodeEquations, TheResidualCountsTheAmbientSoThatTheSettledNodeLacksNothing)
{
    // 10 W to 20 °C through 2 W/K: 25 °C, where nothing is left over.
    OneNode node;
    node.firstCorrection(0);
    node.solver.applyCorrection();
    ASSERT_NEAR(node.network.nodes[0].currentValue, 25, 1e-4);
    node.solver.computeResidual(nullptr);
    node.solver.solve(std::vector<double>{0});
    EXPECT_NEAR(node.solver.correction[0], 0, 1e-4) << "a residual without the ambient's heat would ask for 5 K more";
}

TEST(NodeEquations, NodesJoinedByNextToNoResistanceShareOneTemperature)
{
    // 10 W into the first node leave through the second one's 2 W/K to 20 °C. The first solve settles them.
    for (const float resistance : {0.0f, 1e-20f, 1e-12f, -1e-15f, 1.0f}) {
        Network network{{{.currentValue = 20, .source = {.value = 10}},
                         {.currentValue = 20, .source = {.ambientCoefficient = 2, .ambientValue = 20}}},
                        {{0, 1, resistance}}};
        NetworkSolver solver = solverOf(network);
        const std::vector<double> none(2, 0.0);
        for (int iteration = 0; iteration < 2; ++iteration) {
            solver.assemble(nullptr, none);
            solver.solve(none);
            solver.applyCorrection();
        }
        const double rise = resistance > 1e-9f ? 10 * resistance : 0;
        EXPECT_NEAR(network.nodes[1].currentValue, 25, 1e-4) << resistance;
        EXPECT_NEAR(network.nodes[0].currentValue, 25 + rise, 1e-4) << resistance;
    }
}

} // namespace
