#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ServiceServer;

/// What a server does around the common run in the foreground; each step is optional.
struct ForegroundSteps {
    /// Before the server listens; false ends the run with 1 and the error on standard error.
    std::function<bool(QString& error)> initialise;
    /// Once the server listens.
    std::function<void()> afterListening;
    /// On SIGTERM or SIGINT, before the event loop ends.
    std::function<void()> beforeQuitting;
    /// Where the server keeps its data: made private to its account before `initialise` (PrivateData.h).
    QStringList dataFolders;
};

/// Runs a server of the suite in the foreground: the Qt application, the numeric "C" locale and the structured
/// exceptions are set up before `make` makes the server and fills in its steps; SIGHUP reads its settings again,
/// SIGTERM or SIGINT end the run with 0, what the server writes is its account's alone (PrivateData.h), and "Listening on port N" is printed once it listens. Anything that throws
/// ends the run with 1, its text on standard error after the program's name.
int serveInForeground(int argc, char** argv, const char* program,
                      const std::function<std::unique_ptr<ServiceServer>(ForegroundSteps&)>& make);
