#include "Foundation/Faults/StructuredExceptions.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/Qt/Locale.h"
#include "Foundation/Qt/QtMessageHandler.h"
#include "Trailwick/DiagnosticsReport.h"
#include "Trailwick/DiagnosticsWindow.h"
#include "Trailwick/TrailwickArgumentParser.h"

#include <QApplication>
#include <QTimer>

#include <iostream>
#include <memory>
#include <optional>

namespace {

constexpr int failed = 1;

/// The steps of a batch run in their fixed order: topology, report, archive. Each that is asked for and fails is
/// told on standard error, and the run ends with exit code 1, so that a caller never takes a missing file for one
/// written. The progress lines go to the standard output that the program was started with: a program here keeps the
/// terminal of whoever started it, so there is no console to attach to or to open.
int runBatch(const Trailwick::TrailwickOptions& options)
{
    // The report and topology that an archive is made of go beside it under its name, and are removed once packed:
    // a file of the user's that bears one of those names is not written over.
    if (const std::string why =
            Trailwick::DiagnosticsReport::companionsInTheWay(options.archiveFile, options.derivedFiles);
        !why.empty()) {
        std::cerr << why << std::endl;
        return failed;
    }
    Trailwick::DiagnosticsReport report;
    report.options() = options.reportOptions;
    bool allWritten = true;
    const auto fail = [&](const std::string& message) {
        std::cerr << message << std::endl;
        allWritten = false;
    };
    if (!options.topologyFile.empty()) {
        try {
            report.generateTopology(options.topologyFile);
        } catch (const std::exception& error) {
            fail("The topology " + options.topologyFile + " was not written: " + error.what());
        }
    }
    if (!options.reportFile.empty()) {
        std::string error;
        if (!report.generateReport(options.reportFile, error))
            fail(error);
    }
    if (!options.archiveFile.empty()) {
        std::string error;
        if (!report.createArchive(options.archiveFile, error))
            fail(error);
    }
    return allWritten ? 0 : failed;
}

} // namespace

/// Trailwick: the diagnostics report of this computer for support, in a window ("-gui") or as a batch run.
int main(int argc, char* argv[])
{
    std::optional<QApplication> application;
    Trailwick::TrailwickArgumentParser parser;
    try {
        installStructuredExceptionHandling();
        const std::vector<std::string> arguments = FileSystem::getArguments(argc, argv);
        qInstallMessageHandler(qtMessageHandler);
        // Without a display the program still starts, offscreen: a batch run comes from a console, a service or
        // another program as often as from the desktop, and its window system must not keep it from writing the report.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb;offscreen");
        application.emplace(argc, argv);
        application->setApplicationName("Trailwick");
        application->setOrganizationName("Veltrane");
        resetLocale();
        parser.process(arguments.begin() + 1, arguments.end());
        if (const std::optional<int> code = parser.exitProgramRequested())
            return *code;
    } catch (const std::exception& error) {
        // A command line that cannot be read says why (an option without its value, say): a bare exit code of 1
        // would leave whoever typed it to guess.
        std::cerr << error.what() << std::endl;
        return failed;
    } catch (...) {
        return failed;
    }
    Trailwick::TrailwickOptions& options = parser.options();
    options.deriveFromArchive();
    try {
        if (options.gui) {
            auto window = std::make_unique<Trailwick::DiagnosticsWindow>();
            if (!options.topologyFile.empty())
                window->loadTopologyFile(QString::fromStdString(options.topologyFile));
            else
                QTimer::singleShot(10, window.get(), SLOT(slot_generateTopology()));
            window->show();
            return application->exec();
        }
        return runBatch(options);
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return failed;
    } catch (...) {
        return failed;
    }
}
