#include "FNSolver/Fixture.h"

#include <algorithm>
#include <cmath>

namespace FNSolver {

namespace {

using Legs = std::span<const InflowData>;
using Losses = std::vector<LossContribution>;

Losses lossesOf(const auto&, Legs)
{
    return {};
}

Losses lossesOf(const TeeFixture& tee, Legs legs)
{
    if (legs.size() != 3)
        return {};
    const auto combined = std::ranges::max_element(legs, {}, [](const InflowData& leg) { return std::abs(leg.flow); });
    const auto common = static_cast<std::size_t>(combined - legs.begin());
    Losses losses(3);
    for (std::size_t leg = 0; leg < 3; ++leg)
        if (leg != common)
            losses[leg].lossCoefficient = leg == tee.branch || common == tee.branch ? tee.branchLoss : tee.runLoss;
    return losses;
}

Losses lossesOf(const JoinFixture&, Legs legs)
{
    if (legs.size() != 2)
        return {};
    const std::size_t narrow = legs[1].geometry.wettedArea < legs[0].geometry.wettedArea;
    const double step = 1 - legs[narrow].geometry.wettedArea / legs[1 - narrow].geometry.wettedArea;
    Losses losses(2);
    losses[narrow].lossCoefficient = legs[narrow].flow > 0 ? step * step : 0.5 * step;
    return losses;
}

Losses lossesOf(const ManifoldFixture& manifold, Legs legs)
{
    Losses losses;
    for (const InflowData& leg : legs)
        losses.push_back({0, leg.flow > 0 ? leg.kineticEnergyFactor : manifold.entryLoss});
    return losses;
}

} // namespace

void Fixture::accept(Visitor& visitor)
{
    std::visit(
        [&]<class Fitting>(Fitting& fitting) {
            if constexpr (!std::is_same_v<Fitting, std::monostate>)
                visitor.visit(fitting);
        },
        kind);
}

Losses Fixture::getLossContributions(Legs legs, const FluidProperties&) const
{
    return std::visit([&](const auto& fitting) { return lossesOf(fitting, legs); }, kind);
}

} // namespace FNSolver
