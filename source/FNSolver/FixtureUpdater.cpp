#include "FNSolver/FixtureUpdater.h"

namespace FNSolver {

void HydraulicFixtureUpdater::update(std::size_t node)
{
    Fixture& fixture = graph_.getNode(node).fixture;
    if (!fixture)
        return;
    const FluidProperties& fluid = graph_.fluidAt(node);

    std::vector<InflowData> legs;
    for (const std::size_t index : graph_.incidentEdges(node)) {
        const Edge& edge = graph_.edges()[index];
        const double flow = edge.flowInto(node);
        legs.push_back({flow, graph_.getNode(edge.otherEnd(node)).pressure.value,
                        flow == 0 ? 1 : kineticEnergyCorrectionFactor(fluid, flow, edge.geometry), edge.geometry});
    }

    const auto contributions = fixture.getLossContributions(legs, fluid);
    for (std::size_t position = 0; position < legs.size(); ++position) {
        const InflowData& leg = legs[position];
        GenericEdgeAttribute& attribute = graph_.getEdge({node, position}).attribute;
        // The node gains the dynamic pressure of what enters, and gives it to what leaves.
        double loss = leg.flow == 0 ? 0 : leg.flow > 0 ? -leg.kineticEnergyFactor : leg.kineticEnergyFactor;
        if (contributions.size() == legs.size()) {
            loss += contributions[position].lossCoefficient;
            attribute.fixturePressureRise = contributions[position].pressureRise;
        }
        attribute.setLaw(LossCoefficientFunctor(loss, leg.geometry.wettedArea));
    }
    fixture.accept(*this);
}

/// No element of a room model makes this kind (the generator gives tees, joins and manifolds); a network file that
/// holds one is solved with it all the same.
void HydraulicFixtureUpdater::visit(CombinedResistanceTeeFixture& tee)
{
    if (tee.firstBranch.node == noIndex || tee.secondBranch.node == noIndex)
        return;
    Edge& first = graph_.getEdge(tee.firstBranch);
    Edge& second = graph_.getEdge(tee.secondBranch);
    const double total = first.flow.value + second.flow.value;
    if (!first.flow.isValid() || !second.flow.isValid() || !(total >= 0))
        return;
    const ConstantResistance shared(tee.combined.hydraulicResistance(graph_.fluidAt(first.first), total).value_or(0));
    first.attribute.setLaw(shared);
    second.attribute.setLaw(shared);
}

} // namespace FNSolver
