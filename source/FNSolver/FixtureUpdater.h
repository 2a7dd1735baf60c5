#pragma once

#include "FNSolver/Graph.h"

namespace FNSolver {

/// Turns the fixture of a node into resistances of its legs, for the flows as they stand.
class HydraulicFixtureUpdater final : private Fixture::Visitor {
public:
    explicit HydraulicFixtureUpdater(Graph& graph) : graph_(graph) {}
    void update(std::size_t node);

private:
    void visit(TeeFixture&) override {}
    void visit(CombinedResistanceTeeFixture& tee) override;
    void visit(JoinFixture&) override {}
    void visit(ManifoldFixture&) override {}

    Graph& graph_;
};

} // namespace FNSolver
