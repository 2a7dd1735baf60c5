#pragma once

#include "FNSolver/EdgeAttribute.h"

#include <span>
#include <variant>

// A fixture is a fitting at a node. The edges of that node are its legs: the solver gives them the losses of the
// fitting, so that the node holds the total pressure and the far ends of the legs the static one.
namespace FNSolver {

/// An edge, by a node and a position among that node's edges.
struct EdgePosition {
    std::size_t node = noIndex;
    std::size_t position = 0;
};

struct InflowData {
    double flow = 0;     ///< into the node
    double pressure = 0; ///< at the far end
    double kineticEnergyFactor = 1;
    HydraulicGeometry geometry;
};

struct LossContribution {
    double pressureRise = 0;
    double lossCoefficient = 0; ///< with the leg's own velocity
};

/// Three legs. The losses lie on the two that carry a part of the flow.
struct TeeFixture {
    std::size_t branch = 2; ///< the position of the side leg
    double runLoss = 0.4;
    double branchLoss = 1;
};

/// Two legs that share one law, which is evaluated for the sum of their flows.
struct CombinedResistanceTeeFixture {
    EdgePosition firstBranch;
    EdgePosition secondBranch;
    GenericEdgeAttribute combined;
};

/// Two legs of different size: a sudden expansion or contraction.
struct JoinFixture {};

/// A header so wide that every leg enters or leaves a volume at rest.
struct ManifoldFixture {
    double entryLoss = 0.5; ///< into a leg
};

class Fixture {
public:
    /// The position of a kind is stored in files.
    using Kind = std::variant<std::monostate, TeeFixture, CombinedResistanceTeeFixture, JoinFixture, ManifoldFixture>;
    using Visitor =
        Factories::GenericVisitorBase<TeeFixture, CombinedResistanceTeeFixture, JoinFixture, ManifoldFixture>;

    Kind kind;

    explicit operator bool() const { return kind.index() != 0; }
    void accept(Visitor& visitor);
    /// One for each leg, or none when the fitting has no losses of its own or not that number of legs.
    std::vector<LossContribution> getLossContributions(std::span<const InflowData> legs,
                                                       const FluidProperties& fluid) const;
};

} // namespace FNSolver
