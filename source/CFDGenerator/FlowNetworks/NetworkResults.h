#pragma once

#include "CFDGenerator/PostProcessor.h"

namespace Ventrix {
class FlowNetworkCntrl;
}

namespace CFDGenerator {

/// Writes a solved network's values under the "Simulation Results" of its nodes and elements. With a time they come
/// from that step's file in the store.
void extractFlowNetworkData(const EntityModel::Entity& network, const Ventrix::FlowNetworkCntrl& control,
                            const ProjectData::ProjectStore& store, const std::optional<ResultTime>& time);

/// The same for each network of the model that stands alone, over all its time steps, in place of earlier results.
void extractUnlinkedFlowNetworkMonitorData(const EntityModel::Entity& root, const Ventrix::FlowNetworkCntrl& control,
                                           const ProjectData::ProjectStore& store);

/// What went wrong in the networks of a solved project; empty when they have all converged.
std::string getFlowNetworkErrorMessage(const Ventrix::FlowNetworkCntrl& control);

} // namespace CFDGenerator
