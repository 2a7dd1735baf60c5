#include "GatewayServer/GatewayServer.h"
#include "ServiceLayer/ForegroundService.h"

// The gateway server runs in the foreground: SIGTERM or SIGINT saves the project and ends it with 0; SIGHUP reads the
// settings again.
int main(int argc, char** argv)
{
    return serveInForeground(argc, argv, "GatewayServer", [](ForegroundSteps& steps) {
        auto server = std::make_unique<GatewayServer::Server>();
        GatewayServer::Server* gateway = server.get();
        steps.initialise = [gateway](QString& error) { return gateway->initialise(error); };
        steps.afterListening = [gateway] { gateway->listenForPushes(); };
        steps.beforeQuitting = [gateway] { gateway->shutDown(); };
        return server;
    });
}
