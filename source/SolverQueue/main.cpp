#include "Foundation/Faults/StructuredExceptions.h"
#include "Foundation/ProgramHelp.h"
#include "HPCCore/NestrelJob.h"
#include "ServiceLayer/PrivateData.h"
#include "ServiceLayer/ServiceLog.h"
#include "ServiceLayer/SignalBridge.h"
#include "SolverQueue/JobFiles.h"
#include "SolverQueue/KeyCommands.h"
#include "SolverQueue/Server.h"
#include "SolverQueue/ServerControl.h"

#include <QCoreApplication>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string_view>

namespace {

/// Nothing that a handler throws may end the service: it is written to standard error and the event is dropped.
class ServiceApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QCoreApplication::notify(receiver, event);
        } catch (const std::exception& failure) {
            // What failed may quote what a peer sent: one line, as the log writes it.
            std::fprintf(stderr, "QuorvaneSolverQueue: an event failed: %s\n",
                         Log::escapeControls(QString::fromUtf8(failure.what())).toUtf8().constData());
        } catch (...) {
            std::fprintf(stderr, "QuorvaneSolverQueue: an event failed\n");
        }
        return false;
    }
};

} // namespace

// QuorvaneSolverQueue runs in the foreground: SIGTERM or SIGINT saves the queue and ends it with 0, SIGHUP reads the
// settings again.
int main(int argc, char** argv)
{
    if (asksForHelp(argc, argv))
        return printServerUsage("QuorvaneSolverQueue",
                                "Queues the solves that clients send, and runs each with Nestrel.\n\n"
                                "  QuorvaneSolverQueue issue-key [HOST:]PORT   prints this account's key for another "
                                "computer\n"
                                "  QuorvaneSolverQueue keep-key HOST[:PORT]    keeps the key read from standard input",
                                SolverManager::serverTypeDefaultPort(SolverManager::ServerType::QueueService));
    if (SolverManager::isKeyCommand(argc, argv))
        return SolverManager::runKeyCommand(argc, argv);
    // The service's own: a model of another account, read apart for the files it names.
    if (argc > 1 && std::string_view(argv[1]) == SolverManager::JobFiles::scanCommand)
        return SolverManager::JobFiles::runScanCommand(argc, argv);
    try {
        PrivateData::keepNewFilesPrivate();
        ServiceApplication application(argc, argv);
        std::setlocale(LC_NUMERIC, "C");
        HPCServices::NestrelJob::nestrelProgram();
        // A write beyond the file size limit fails like one on a full disk, instead of ending the service.
        std::signal(SIGXFSZ, SIG_IGN);
        installStructuredExceptionHandling();
        SignalBridge bridge;
        auto control = std::make_unique<SolverManager::ServerControl>(SolverManager::ServerType::QueueService);
        SolverManager::Server* server = control->createServer();
        QObject::connect(&bridge, &SignalBridge::terminateRequested, &application, &QCoreApplication::quit);
        QObject::connect(&bridge, &SignalBridge::hangUpRequested, server, &ServiceServer::reloadSettings);
        if (!server->start()) {
            std::fprintf(stderr, "QuorvaneSolverQueue cannot listen on port %d\n", server->getPortNumber());
            return 1;
        }
        control->startServerThreads();
        const int code = application.exec();
        delete server; // saves the state
        control.reset();
        return code;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "QuorvaneSolverQueue: %s\n", failure.what());
        return 1;
    } catch (...) {
        return 1;
    }
}
