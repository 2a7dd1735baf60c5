#include "Rovarozez/RunRovarozez.h"

#include "EntityModel/EntityError.h"
#include "Foundation/BuildBanner.h"
#include "Foundation/Faults/StructuredExceptions.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/ProgramHelp.h"
#include "Foundation/Qt/Locale.h"
#include "Foundation/Qt/QtMessageHandler.h"
#include "Foundation/Text/Strings.h"
#include "Rovarozez/CommandList.h"
#include "Rovarozez/CommandProgress.h"
#include "Rovarozez/ModelStoreOptions.h"
#include "Rovarozez/PerformanceRecord.h"
#include "Rovarozez/ToolEnvironment.h"
#include "SolveJob/CancelManager.h"

#include <QApplication>

#include <csignal>
#include <iostream>

namespace CommandProcessor {

namespace {

struct RunSettings {
    std::vector<std::string> commandFiles;
    bool testing = false;
    bool jsonLog = false;
    std::optional<PerformanceRecord> performance;
};

void setUpProcess()
{
    installStructuredExceptionHandling();
    qInstallMessageHandler(qtMessageHandler);
    FileSystem::configureDefaultFilePermissions();
    // A solve is still saved when the program that read our output has gone.
    std::signal(SIGPIPE, SIG_IGN);
    // Qt aborts when it cannot reach the display, and that of a remote login may be gone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb;offscreen");
}

const char* const usage = R"(Usage: Rovarozez [options] COMMANDS.json ...

Runs the commands of each JSON command file in turn. The log goes to standard error, and beside the first command
file to one of its name with ".log" (".log.json" with -jsonlog) in place of ".json". The exit code is 0 when every
command was read and completed, and otherwise 1.

  -command FILE, -commands FILE   a command file, whatever its name
  -recordPerformance FILE         adds a line for each command to the CSV file: its start, name, duration and outcome
  -jsonlog                        the log file in JSON
  -notimestamps                   no time lines in the log
  -testing                        runs as the suite's tests do, without the version line
  -help, --help                   this text
)";

/// Whether an option of the command line is "-help" or "--help"; the values of options are no options. The suite's
/// other programs answer these with their usage and run nothing, and so does this one: neither is an unrecognised
/// argument.
bool asksForUsage(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto is = [&](std::string_view option) { return Utilities::equalsIgnoringCase(arguments[i], option); };
        if (is("-help") || is("--help"))
            return true;
        if (is("-command") || is("-commands") || is("-recordPerformance"))
            ++i;
    }
    return false;
}

RunSettings readCommandLine(const std::vector<std::string>& arguments, CommandProgress& progress)
{
    RunSettings settings;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto is = [&](std::string_view option) { return Utilities::equalsIgnoringCase(argument, option); };
        const bool hasValue = i + 1 < arguments.size();
        if ((is("-command") || is("-commands")) && hasValue)
            settings.commandFiles.push_back(arguments[++i]);
        else if (is("-recordPerformance") && hasValue)
            settings.performance.emplace(arguments[++i]);
        else if (is("-notimestamps"))
            progress.setTimestamps(false);
        else if (is("-testing"))
            settings.testing = true;
        else if (is("-jsonlog"))
            settings.jsonLog = true;
        else if (argument.starts_with('-'))
            progress.message("Unrecognised argument " + argument);
        else if (Utilities::toLower(argument).ends_with(".json"))
            settings.commandFiles.push_back(argument);
    }
    return settings;
}

bool initialise(std::string_view what, void (*step)())
{
    try {
        step();
        return true;
    } catch (const std::exception& error) {
        std::cerr << "Unhandled exception initialising " << what << ": " << error.what() << '\n';
    } catch (...) {
        std::cerr << "Unknown exception initialising " << what << '\n';
    }
    return false;
}

bool prepare()
{
    return initialise("user preferences", [] { useUserPreferencesOf("Rovarozez"); }) &&
           initialise("suite preferences", loadSuitePreferences) && initialise("error messages", [] {
               EntityModel::EntityErrorFactory::initialise(CFDSolveJob::installedHelpFolder());
           });
}

/// The commands end here, before the data factory that their guards write to.
bool runCommandFiles(RunSettings& settings, CommandProgress& progress)
{
    const CommandRegistry registry = buildCommandRegistry();
    CommandList list;
    bool allRead = true;
    for (const std::string& path : settings.commandFiles)
        allRead &= readCommandFile(list, registry, path, progress);

    if (std::string error; !validateCommands(list, error)) {
        progress.error(error);
        return false;
    }
    // A command file that could not be read, or an entry that names no command, fails the run too: the commands that
    // it asked for did not run, and a caller that reads only the exit code must not take that for a success.
    return runCommands(list, progress, settings.testing, settings.performance ? &*settings.performance : nullptr) &&
           allRead;
}

void cleanUp(CommandProgress& progress)
{
    try {
        // Before the models go: every lock on a stored room that the run still holds is given back.
        resetModelStore();
        toolEnvironment().release();
    } catch (const std::exception& error) {
        progress.error(std::string("Unhandled exception during cleanup: ") + error.what());
    } catch (...) {
        progress.error("Unknown exception during cleanup");
    }
}

} // namespace

int runRovarozez(int argc, char** argv)
{
    if (asksForUsage(FileSystem::getArguments(argc, argv)))
        return printUsage(usage);
    setUpProcess();
    QApplication application(argc, argv);
    resetLocale();

    CommandProgress progress(std::cerr);
    CFDSolveJob::CancelManager cancelManager;
    QObject::connect(&cancelManager, &CFDSolveJob::CancelManager::cancelRequested, &application,
                     [&](const QString& reason) { progress.cancel(reason.toStdString()); });

    RunSettings settings = readCommandLine(FileSystem::getArguments(argc, argv), progress);
    if (!settings.commandFiles.empty())
        progress.openLogFile(settings.commandFiles.front(), settings.jsonLog);
    // The release and the build with its time, as every program of the suite states its version: the build number
    // alone names no release.
    if (!settings.testing)
        progress.write("Rovarozez " + versionStatement(), Indent::Heading);
    progress.writeTimestamp();
    if (!prepare())
        return EXIT_FAILURE;

    const bool succeeded = runCommandFiles(settings, progress);
    cleanUp(progress);
    removeStructuredExceptionHandling();
    return succeeded ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace CommandProcessor
