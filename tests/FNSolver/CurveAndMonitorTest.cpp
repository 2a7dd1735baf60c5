#include "FNSolver/SensorMonitor.h"
#include "FNSolver/Traversal.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace FNSolver;

TEST(NetworkCurve, HoldsExtendsOrRepeatsBeyondItsEnds)
{
    const Curve line{{0, 0}, {10, 10}};
    const CurveEnds extended{.extrapolateBelow = true, .extrapolateAbove = true};
    const CurveEnds periodic{.periodic = true};
    const struct {
        double x;
        CurveEnds ends;
        double y;
    } cases[] = {{20, {}, 10},      {-5, {}, 0},        {20, extended, 20}, {-5, extended, -5},     {25, periodic, 5},
                 {-7, periodic, 3}, {20, periodic, 10}, {-10, periodic, 0}, {INFINITY, periodic, 0}};
    for (const auto& [x, ends, y] : cases)
        EXPECT_DOUBLE_EQ(line.evaluate(x, ends), y) << x;
    EXPECT_THROW((Curve{{10, 2}, {5, 1}}), std::runtime_error);
}

TEST(NetworkCurve, StepLiesLowerWhileTheInputFalls)
{
    const Curve step{{0, 0}, {20, 0}, {20, 1}, {40, 1}};
    CurveHysteresis state;
    state.hysteresisWidth = 5;
    for (const auto& [input, output] : {std::pair(10, 0), {19, 0}, {17, 0}, {21, 1}, {16, 1}, {18, 1}, {14, 0}})
        EXPECT_EQ(state.evaluate(step, input), output) << input;
}

TEST(SensorMonitor, CombinesItsPlaces)
{
    Graph graph;
    graph.addFluid({.density = 1000});
    for (const NetworkValue pressure : {NetworkValue{VariableStatus::Fixed, 30}, {VariableStatus::Solved, 10}, {}})
        graph.getNode(graph.addNode()).pressure = pressure;
    graph.addEdge(0, 1);
    graph.edges()[0].flow = {VariableStatus::Solved, -2};
    const float sensors[] = {4};
    const auto read = [&](SensorMonitor::Mode mode, std::vector<NodeSensorIndex> nodes) {
        return SensorMonitor{SensorMonitor::Quantity::Pressure, mode, nodes, {}}.evaluate(graph, sensors);
    };

    using enum SensorMonitor::Mode;
    EXPECT_EQ(read(WeightedAverage, {{0, noIndex, 3}, {1, noIndex, 1}}), 25);
    EXPECT_EQ(read(WeightedAverage, {{0, noIndex, 1}, {1, noIndex, -1}}), 20);
    EXPECT_TRUE(std::isnan(read(WeightedAverage, {{0}, {2}})));
    EXPECT_EQ(read(Maximum, {{0, 1}, {2}}), 20);
    EXPECT_EQ(read(Minimum, {{1}, {noIndex, 0}}), 4);
    EXPECT_THROW(read(Minimum, {{noIndex, 1}}), std::runtime_error);
    EXPECT_EQ((SensorMonitor{SensorMonitor::Quantity::VolumeFlow, {}, {}, {{{1, 0}, {}}}}.evaluate(graph, {})), 0.002);
    EXPECT_EQ(graph.edgeFlow(0, 1).value, -2);
    EXPECT_EQ(graph.edgeFlow(1, 0).value, 2);
    // A monitor of no places reads what its combination starts from.
    for (const auto& [mode, empty] : {std::pair{WeightedAverage, 0.0}, {Minimum, 1e10}, {Maximum, -1e10}})
        EXPECT_EQ(read(mode, {}), empty);
}

TEST(NetworkWalk, VisitsEachPartBreadthFirstAndMeetsEachEdgeOnceFromEitherEnd)
{
    const struct {
        std::size_t nodes;
        std::vector<std::pair<std::size_t, std::size_t>> edges;
        std::string walk;
    } cases[] = {
        {4, {{0, 1}, {2, 3}}, "n0 f0 d0 n1 a0 d1 n2 f1 d2 n3 a1 d3"},
        {3, {{0, 1}, {0, 2}, {1, 2}}, "n0 f0 f1 d0 n1 a0 f2 d1 n2 a1 a2 d2"},
        {3, {{0, 1}, {1, 0}}, "n0 f0 f1 d0 n1 a0 a1 d1 n2 d2"}, // parallel edges, and a node alone
    };
    for (const auto& [nodes, edges, walk] : cases) {
        Graph graph;
        graph.addFluid({.density = 1000});
        for (std::size_t node = 0; node < nodes; ++node)
            graph.addNode();
        for (const auto& [first, second] : edges)
            graph.addEdge(first, second);
        std::string seen;
        const auto note = [&](char kind) {
            return [&seen, kind](std::size_t index) {
                seen += std::string(seen.empty() ? "" : " ") + kind + std::to_string(index);
            };
        };
        traverse(graph,
                 {.nodeStart = note('n'), .nodeDone = note('d'), .edgeFirst = note('f'), .edgeAgain = note('a')});
        EXPECT_EQ(seen, walk);
    }
}
