#pragma once

#include <iosfwd>

// What passes between the networks and the regions that they are tied to. Each value is a line of the log.
namespace Ventrix {

class FlowNetworkCntrl;
class ModelContext;

/// Coolant temperatures and flows go to the devices, and air flows to the boundaries.
void passNetworkResultsToRegions(ModelContext& project, const FlowNetworkCntrl& control, std::ostream& log);

/// Outlet temperatures, valve positions, sensor readings and the state at the boundaries go to the networks. While
/// `initialising`, the valves stay where they are. Collective.
void passRegionResultsToNetworks(ModelContext& project, bool initialising, std::ostream& log);

} // namespace Ventrix
