#include "Foundation/Faults/StructuredExceptions.h"
#include "LibraryService/LibraryServer.h"
#include "ServiceLayer/SignalBridge.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>

// The library service runs in the foreground: SIGTERM or SIGINT ends it with 0, SIGHUP reads the settings again.
int main(int argc, char** argv)
{
    try {
        QCoreApplication application(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        installStructuredExceptionHandling();
        SignalBridge bridge;
        LibraryManager::LibraryServer server;
        QObject::connect(&bridge, &SignalBridge::terminateRequested, &application, &QCoreApplication::quit);
        QObject::connect(&bridge, &SignalBridge::hangUpRequested, &server, &ServiceServer::reloadSettings);
        if (!server.start()) {
            std::fprintf(stderr, "LibraryService cannot listen on port %d\n", server.getPortNumber());
            return 1;
        }
        std::printf("Listening on port %d\n", server.getPortNumber());
        std::fflush(stdout);
        return QCoreApplication::exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "LibraryService: %s\n", failure.what());
        return 1;
    }
}
