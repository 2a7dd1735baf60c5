#pragma once

#include "Rovarozez/Commands/GatewaySynchroniser.h"

#include <memory>

namespace GatewaySync {

/// Where the synchroniser finds the gateway server: the first row (host, port) of the gateway server list, else
/// this machine on the gateway's default port.
struct GatewayAddress {
    QString host;
    int port = 0;
};
GatewayAddress gatewayServerAddress();

/// The gateway synchroniser of Rovarozez, on the gateway server's client: it asks the server for the devices of the
/// model's rooms (by each room's name and, for a model of one room, by the model store's name of it) and brings the
/// cabinets among them into the rooms: a cabinet of the room with the gateway's name takes the latest measured power,
/// and one that the room lacks is added unless "Check for New Devices" is "No". A gateway that holds no cabinet of
/// those rooms fails the run, naming the rooms asked for. Feedback to the gateway is refused: no data source of the
/// server writes values back.
std::unique_ptr<CommandProcessor::GatewaySynchroniser>
makeServerGatewaySynchroniser(const CommandProcessor::GatewaySynchroniser::Inputs& inputs);

} // namespace GatewaySync
