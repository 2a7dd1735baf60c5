#pragma once

#include "Ventrix/Regions/FaceMean.h"

namespace Ventrix {

class CompositeRegion;
class FixFlow;
class Region;
class RegionCoupling;

// The air that an object takes in is an outflow of the room.
inline constexpr MonitorQuery intakeByMass{MonitorWeighting::Flow, MonitorStatistic::OutflowOnly};
inline constexpr MonitorQuery intakeByHeatCapacity{MonitorWeighting::HeatFlow, MonitorStatistic::OutflowOnly};
inline constexpr MonitorQuery dischargeByHeatCapacity{MonitorWeighting::HeatFlow, MonitorStatistic::InflowOnly};

/// A supply or a return face of an object, with its fixed flow.
struct PathOpening {
    FaceRegion* region;
    FixFlow* flow;
    bool isSupply;

    /// Whether air enters the room here. When the flow is reversed that is so for a return.
    bool discharges() const;
    /// The coupling that the flow follows, or null.
    const RegionCoupling* coupling() const;
};

/// The supplies, then the returns. The object must have both its composites.
std::vector<PathOpening> openingsOf(const CompositeRegion& path);

/// The mean of one quantity over each opening of a supply and return path; valid once the reduction has run.
class PathMeans {
public:
    PathMeans(const CompositeRegion& path, VariableModifier& modifier, const MonitorQuery& query,
              Mpi::Reduction& reduction);
    PathMeans(PathMeans&&) = default;

    const std::vector<PathOpening>& openings() const { return openings_; }
    MonitorValue operator[](std::size_t opening) const { return means_[opening].result(); }
    MonitorValue overall() const;
    MonitorValue ofReturns() const;

    /// For each opening, the value of the air that is on its way there: the mean of all the air taken in, or with
    /// `byCouplings` the share of each return that a supply is coupled to.
    std::vector<float> arrivingValues(bool byCouplings) const;
    /// For each opening, what the couplings of the returns hand to it.
    std::vector<float> coupledValues() const;

private:
    std::vector<PathOpening> openings_;
    std::vector<FaceMean> means_;
};

} // namespace Ventrix
