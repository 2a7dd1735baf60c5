#include "ServiceLayer/ForegroundService.h"

#include "Foundation/Faults/StructuredExceptions.h"
#include "ServiceLayer/PrivateData.h"
#include "ServiceLayer/ServiceServer.h"
#include "ServiceLayer/SignalBridge.h"

#include <QCoreApplication>

#include <clocale>
#include <cstdio>
#include <stdexcept>

int serveInForeground(int argc, char** argv, const char* program,
                      const std::function<std::unique_ptr<ServiceServer>(ForegroundSteps&)>& make)
{
    try {
        QCoreApplication application(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        installStructuredExceptionHandling();
        SignalBridge bridge;
        ForegroundSteps steps;
        PrivateData::keepNewFilesPrivate();
        const std::unique_ptr<ServiceServer> server = make(steps);
        for (const QString& folder : steps.dataFolders)
            if (!PrivateData::makePrivate(folder))
                throw std::runtime_error("Cannot make the data folder " + folder.toStdString());
        QString error;
        if (steps.initialise && !steps.initialise(error)) {
            std::fprintf(stderr, "%s: %s\n", program, qPrintable(error));
            return 1;
        }
        QObject::connect(&bridge, &SignalBridge::terminateRequested, server.get(), [&] {
            if (steps.beforeQuitting)
                steps.beforeQuitting();
            QCoreApplication::quit();
        });
        QObject::connect(&bridge, &SignalBridge::hangUpRequested, server.get(), &ServiceServer::reloadSettings);
        if (!server->start()) {
            std::fprintf(stderr, "%s cannot listen on port %d\n", program, server->getPortNumber());
            return 1;
        }
        if (steps.afterListening)
            steps.afterListening();
        std::printf("Listening on port %d\n", server->getPortNumber());
        std::fflush(stdout);
        return QCoreApplication::exec();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "%s: %s\n", program, failure.what());
        return 1;
    }
}
