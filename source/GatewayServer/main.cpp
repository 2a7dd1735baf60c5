#include "Foundation/Cipher/CipherKeys.h"
#include "Foundation/ProgramHelp.h"
#include "Gateway/GatewayMessages.h"
#include "GatewayServer/GatewayServer.h"
#include "ServiceLayer/ForegroundService.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

/// "make-suite-keys GROUP": the administrator's step that makes the suite's cipher key file, which the server's system
/// unit hands to it and the programs of the group's members read.
int makeSuiteKeys(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "Usage: GatewayServer make-suite-keys GROUP\n");
        return 2;
    }
    try {
        CipherKeys::makeSuiteFile(argv[2]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "GatewayServer: %s\n", failure.what());
        return 1;
    }
    std::printf("Made %s, mode 0640: the members of the group %s read it, and the gateway's unit once restarted.\n",
                CipherKeys::suiteFilePath().c_str(), argv[2]);
    return 0;
}

} // namespace

// The gateway server runs in the foreground: SIGTERM or SIGINT saves the project and ends it with 0; SIGHUP reads the
// settings again.
int main(int argc, char** argv)
{
    if (asksForHelp(argc, argv)) {
        const std::string purpose =
            "Keeps the gateway's data sources and the rooms, devices and measurements that they find, and takes what\n"
            "sending systems push to its web-service interface (HTTP with JSON, port " +
            std::to_string(Gateway::Message::defaultWebServicesPort) + " unless the settings say otherwise).";
        printServerUsage("GatewayServer", purpose, Gateway::Message::defaultPort);
        return printUsage("\nUsage: GatewayServer make-suite-keys GROUP\n\nMakes the suite's cipher key file for the "
                          "members of GROUP; run it once, as root.\n");
    }
    if (argc > 1 && std::strcmp(argv[1], "make-suite-keys") == 0)
        return makeSuiteKeys(argc, argv);
    return serveInForeground(argc, argv, "GatewayServer", [](ForegroundSteps& steps) {
        auto server = std::make_unique<GatewayServer::Server>();
        GatewayServer::Server* gateway = server.get();
        steps.dataFolders = QStringList{GatewayServer::Server::dataFolder()};
        steps.initialise = [gateway](QString& error) { return gateway->initialise(error); };
        steps.afterListening = [gateway] { gateway->listenForPushes(); };
        steps.beforeQuitting = [gateway] { gateway->shutDown(); };
        return server;
    });
}
