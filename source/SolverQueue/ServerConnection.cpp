#include "SolverQueue/ServerConnection.h"

namespace SolverManager {

void ServerConnection::handleMessage(const ServiceMessage& message)
{
    if (message.getId() == "setProjectFlags") {
        projectFlags_ = static_cast<int>(message.getIntData());
        sendData("setProjectFlagsFinished", projectFlags_, false);
    }
    ServerSideConnection::handleMessage(message);
}

} // namespace SolverManager
