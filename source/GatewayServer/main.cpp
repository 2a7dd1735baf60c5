#include "Foundation/Faults/StructuredExceptions.h"
#include "GatewayServer/GatewayServer.h"
#include "ServiceLayer/SignalBridge.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>

// The gateway server runs in the foreground: SIGTERM or SIGINT saves the project and ends it with 0; SIGHUP reads the
// settings again.
int main(int argc, char** argv)
{
    try {
        QCoreApplication application(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        installStructuredExceptionHandling();
        SignalBridge bridge;
        GatewayServer::Server server;
        QString error;
        if (!server.initialise(error)) {
            std::fprintf(stderr, "GatewayServer: %s\n", qPrintable(error));
            return 1;
        }
        QObject::connect(&bridge, &SignalBridge::terminateRequested, &server, [&] {
            server.shutDown();
            QCoreApplication::quit();
        });
        QObject::connect(&bridge, &SignalBridge::hangUpRequested, &server, &ServiceServer::reloadSettings);
        if (!server.start()) {
            std::fprintf(stderr, "GatewayServer cannot listen on port %d\n", server.getPortNumber());
            return 1;
        }
        server.listenForPushes();
        std::printf("Listening on port %d\n", server.getPortNumber());
        std::fflush(stdout);
        return QCoreApplication::exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "GatewayServer: %s\n", failure.what());
        return 1;
    }
}
