#include "Foundation/ProgramHelp.h"
#include "SchedulerModel/SchedulerMessages.h"
#include "SchedulerServer/SchedulerServer.h"
#include "ServiceLayer/ForegroundService.h"

#include <QFileInfo>

// The scheduler server runs in the foreground: SIGTERM or SIGINT stops a run, saves and ends it with 0; SIGHUP reads
// the settings again.
int main(int argc, char** argv)
{
    if (asksForHelp(argc, argv))
        return printServerUsage("SchedulerServer", "Keeps the scheduler's tasks and inventory templates.",
                                Scheduler::defaultPort);
    return serveInForeground(argc, argv, "SchedulerServer", [](ForegroundSteps& steps) {
        auto server = std::make_unique<Scheduler::SchedulerServer>();
        Scheduler::SchedulerServer* scheduler = server.get();
        steps.dataFolders = QStringList{QFileInfo(scheduler->stateFile()).path()};
        steps.initialise = [scheduler](QString& error) { return scheduler->initialise(error); };
        steps.beforeQuitting = [scheduler] { scheduler->shutDown(); };
        return server;
    });
}
