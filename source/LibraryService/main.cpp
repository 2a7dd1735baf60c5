#include "Foundation/ProgramHelp.h"
#include "LibraryService/LibraryServer.h"
#include "ServiceLayer/ForegroundService.h"
#include "Stowhaven/Room/LibraryManager.h"

// The library service runs in the foreground: SIGTERM or SIGINT ends it with 0, SIGHUP reads the settings again.
int main(int argc, char** argv)
{
    if (asksForHelp(argc, argv))
        return printServerUsage("LibraryService", "Keeps the shared library folder of the suite's users.",
                                LibraryManager::LibraryServer::defaultPort);
    return serveInForeground(argc, argv, "LibraryService",
                             [](ForegroundSteps& steps) {
                                 steps.dataFolders = QStringList{QString::fromStdString(LibraryManager::LibraryManager::defaultFolder())};
                                 return std::make_unique<LibraryManager::LibraryServer>();
                             });
}
