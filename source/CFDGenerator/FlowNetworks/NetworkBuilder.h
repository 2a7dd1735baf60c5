#pragma once

#include "CFDGenerator/Findings.h"
#include "Ventrix/FlowNetwork/FlowNetworkData.h"

namespace CFDGenerator {

/// A Flow Network entity as the solver's network. A node or an edge that stands for an entity has its ID.
struct BuiltNetwork {
    using Entity = EntityModel::Entity;

    /// The water passes from the inlet to the coil's outlet, or by the bypass, to where both mix, and on to the outlet.
    struct Coil {
        const Entity* coil;
        std::size_t inlet, coilOutlet, mixed, outlet;
    };
    struct Vent {
        const Entity* vent;
        std::size_t boundaryNode, connectedNode;
    };

    Ventrix::FlowNetworkData data;
    std::vector<Coil> coils;
    std::vector<Vent> vents;
    std::vector<const Entity*> sensors; ///< in the order of the network's physical sensors
};

/// The network is of use only when no finding is critical.
BuiltNetwork buildNetwork(const EntityModel::Entity& network, Findings& findings);

/// Adds it to the control, with monitors of its pumps' flows and its coils' outlet temperatures. Returns its index.
std::size_t addNetwork(const EntityModel::Entity& network, Ventrix::FlowNetworkData data,
                       Ventrix::FlowNetworkCntrl& control);

/// The node that decides a vent's flow, or null.
const EntityModel::Entity* networkNodeOf(const EntityModel::Entity& vent);

} // namespace CFDGenerator
