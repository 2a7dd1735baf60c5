#include "NestrelLib/RunNestrel.h"

#include "Foundation/BuildBanner.h"
#include "Foundation/Faults/StructuredExceptions.h"
#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Machine/Restart.h"
#include "Foundation/Machine/SchedulerInfo.h"
#include "Foundation/Qt/Locale.h"
#include "Foundation/Qt/QtMessageHandler.h"
#include "Foundation/Text/Strings.h"
#include "NestrelLib/Modes/RunModeFactory.h"
#include "NestrelLib/SolverThread.h"
#include "SolveJob/CFDJobProgress.h"
#include "SolveJob/CancelManager.h"
#include "SolveJob/LineDecorators.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <thread>
#include <utility>

namespace NestrelNS {

using CFDSolveJob::CancelManager;
using CFDSolveJob::CFDJobProgress;
using FileSystem::ArgumentList;

namespace {

/// Decorates the lines of both console streams.
template <class Decorator>
struct ConsoleDecoration {
    template <class... Arguments>
    explicit ConsoleDecoration(const Arguments&... arguments)
        : output(arguments..., std::cout), errors(arguments..., std::cerr)
    {
    }

    Decorator output;
    Decorator errors;
};

/// Looked for before the parser runs, so that its failures have a time too.
bool asksForTimeStamps(const ArgumentList& arguments)
{
    return std::ranges::any_of(arguments, [](const std::string& argument) {
        return Utilities::toUpper(argument).starts_with("-PREPENDUTCTIME");
    });
}

void setUpProcess(char** argv)
{
    // The C library here has no call that stops its mathematics using fused multiply-add while a program runs: that
    // is one of its tunables, read as the program loads, so with the switch the program starts itself again with it.
    restartWithTunables(argv, FileSystem::hasEnvironmentVariable("KV_ORVIX_FORCE_MATH_CONSISTENCY"));
    installStructuredExceptionHandling();
    FileSystem::configureDefaultFilePermissions();
    qInstallMessageHandler(qtMessageHandler);
    // A solve outlives the program that reads its output.
    std::signal(SIGPIPE, SIG_IGN);
}

/// From the command line to a job that is ready to run.
std::unique_ptr<NestrelAbstract> startUp(const ArgumentList& arguments, CFDJobProgress& progress,
                                         CancelManager& cancelManager)
{
    NestrelArgumentParser parser(&std::cout);
    parser.process(arguments.begin() + !arguments.empty(), arguments.end());
    // The process keeps the low 8 bits of its exit code, and so does the conversion to the 8-bit code: 256 is 0.
    if (const std::optional<int> code = parser.exitProgramRequested())
        throw NestrelErrorException(static_cast<ExitCode>(*code));

    const NestrelSettings& settings = parser.settings();
    if (settings.delayedStart != 0) {
        progress.message("Sleeping " + std::to_string(settings.delayedStart) + "ms");
        std::this_thread::sleep_for(std::chrono::duration<std::uint64_t, std::milli>(settings.delayedStart));
        progress.message("Finished Sleep");
    }

    // A server that is gone before the hand-shake ends cannot answer it, and one that starts again abandons the job
    // through its cancel file: that file is watched while the hand-shake waits, or the solve would run on unasked.
    createCancelFileChecker(settings, cancelManager);
    if (isServerMode(settings.mode))
        cancelManager.startCheckers();
    std::unique_ptr<NestrelAbstract> job = createRunMode(parser, progress);
    if (!job)
        throw std::runtime_error("Invalid solver");
    createTimeOutChecker(settings, cancelManager);
    // Also a folder of the run that is renamed or deleted stops it, as a cancel does: the run would go on writing at
    // the paths of a folder that is gone, or make it again where its user removed it.
    cancelManager.addFolderChecker();

    if (!settings.solveSettings.testing) {
        if (const std::string& id = SchedulerInfo::instance().jobId; !id.empty())
            progress.custom("JobId: " + id);
        progress.informational("Nestrel Release: " + versionStatement());
    }
    return job;
}

/// Tells why the exception that is being handled ended the start-up.
ExitCode reportFailedStartUp(CFDJobProgress& progress)
{
    try {
        throw;
    } catch (const NestrelErrorException& error) {
        const std::string message = error.what();
        if (error.exitCode() > ExitCode::Failure)
            progress.fatalError(message.empty() ? "Error Code " + std::to_string(int(error.exitCode())) : message);
        else if (!message.empty())
            progress.informational(message);
        return error.exitCode();
    } catch (...) {
        progress.fatalError("Exception : " + Failure::of(std::current_exception()).message);
        return ExitCode::Exception;
    }
}

/// Meanwhile the event loop of this thread takes the requests to cancel.
// The job's own call returns its exit code and the solver thread is joined here, in place of a signal that stores the
// code in a cell and a job deleted later by the thread's event loop: so no code can be read before it is set, and an
// exception that leaves the job is told and ends the process with its code, where on the thread it would abort it.
ExitCode runJob(NestrelAbstract& job, CFDJobProgress& progress, CancelManager& cancelManager)
{
    ExitCode code = ExitCode::NotFinished;
    cancelManager.startCheckers();
    try {
        runOnSolverThread([&] {
            installStructuredExceptionHandling();
            code = job.process();
        });
    } catch (...) {
        const Failure failure = Failure::of(std::current_exception());
        progress.fatalError(failure.message);
        code = failure.code;
    }
    cancelManager.stopCheckers();
    return code;
}

std::string closingLine(ExitCode code, bool cancelled, bool unsettled)
{
    if (code != ExitCode::Success)
        return "Nestrel Completed with exit code " + std::to_string(int(code)) + '.';
    if (cancelled)
        return "Nestrel Stopped Successfully.";
    // The run did its work, but the solution that it kept does not hold: that is no success to the user who reads it.
    return unsettled ? "Nestrel Completed: its results are kept, but the solution has not converged."
                     : "Nestrel Completed Successfully.";
}

/// The job is gone, and its model unlocked, by the time that this returns.
ExitCode run(const ArgumentList& arguments, CFDJobProgress& progress, CancelManager& cancelManager)
{
    std::unique_ptr<NestrelAbstract> job;
    try {
        job = startUp(arguments, progress, cancelManager);
    } catch (...) {
        return reportFailedStartUp(progress);
    }
    job->logJobSettings();

    QCoreApplication::processEvents(); // a signal during the start-up has left one
    // A run stopped before it began has succeeded, and its exit-code file says 0 as the process does: left unreported,
    // the progress would report 114 for a process that ends with 0, a failure that the caller never had.
    if (progress.isCancelled())
        return ExitCode::Success;

    const ExitCode code = runJob(*job, progress, cancelManager);
    progress.message(closingLine(code, progress.isCancelled(), job->hasUnsettledResults()));
    return code;
}

/// With the event loop of the main thread, which the caller keeps until the run has reported its end.
ExitCode runInApplication(std::optional<QCoreApplication>& application, int& argc, char** argv,
                          const ArgumentList& arguments, CFDJobProgress& progress)
{
    // GLib, beneath Qt's default event loop, aborts the process when an allocation of its own fails, as one may under
    // a limit of the process's memory: Qt's own loop leaves that failure to the run, which reports it.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    application.emplace(argc, argv);
    resetLocale();
    CancelManager cancelManager;
    bool toldUnheeded = false;
    QObject::connect(&cancelManager, &CancelManager::cancelRequested, &*application, [&](const QString& message) {
        // Once the solver has ended of itself, a stop would change nothing of its results and only cut off their
        // save, their pack and the record of how the run ended: a queue killed as its job ends, which stops its
        // Nestrel as it dies, would then find a whole archive of a run that says it was stopped, and fail a solved
        // job. So the run ends as it would. Nor does a second stop end it: a service's stop sends several (systemd's
        // to each of its processes, the queue's own, and that of the queue's end). What is heeded is the analysis of
        // the saved fields that may still run, the capture indices', which stops after its current rack and keeps
        // what it found, as it would at a cancel. A kill still ends the run at once, and the next run goes on from
        // what it saved. That is said once: the stops that follow would only repeat it.
        if (progress.hasSolverEnded() && !progress.isCancelled()) {
            progress.askStopAfterSolve();
            if (!std::exchange(toldUnheeded, true))
                progress.message(message.toStdString() +
                                 ": not heeded, since the solver has ended; the run saves and packs its results and "
                                 "ends as it would, and a calculation of capture indices stops after its current rack. "
                                 "A kill ends the run at once (SIGKILL, or Kill or Remove of its job in the queue), and "
                                 "the next run then goes on from what it saved.");
            return;
        }
        progress.setCancelled(message.toStdString());
        progress.message(message.toStdString());
    });
    return run(arguments, progress, cancelManager);
}

} // namespace

int runNestrel(int argc, char** argv)
{
    std::optional<ConsoleDecoration<Utilities::PrefixOnNewLine>> prefix;
    if (FileSystem::hasEnvironmentVariable("KV_ORVIXNESTREL_PREPEND_ID"))
        prefix.emplace(FileSystem::getEnvironmentVariable("KV_ORVIXNESTREL_PREPEND_ID") + " > ");
    setUpProcess(argv);

    CFDJobProgress progress(std::cout);
    if (const auto debugFile = FileSystem::getOptionalEnvironmentVariable("KV_ORVIXNESTRELDEBUGFILE"))
        progress.setDebugFileName(*debugFile);
    progress.setQuietOutput(true);

    const ArgumentList arguments = FileSystem::getArguments(argc, argv);
    std::optional<ConsoleDecoration<Utilities::TimeStampOnNewLine>> timeStamps;
    if (asksForTimeStamps(arguments))
        timeStamps.emplace();

    // The application comes after the streams, the progress and the time stamps, not between them: a failure to make
    // it is then told, stamped and reported with its exit code like any other.
    ExitCode code = ExitCode::NotFinished;
    std::optional<QCoreApplication> application;
    try {
        code = runInApplication(application, argc, argv, arguments, progress);
    } catch (...) {
        // Before the run has begun, as when a thread of the event loop's cannot be started for memory.
        const Failure failure = Failure::of(std::current_exception());
        progress.fatalError(failure.message);
        code = failure.code;
    }
    progress.reportExitCode(static_cast<int>(code), progress.isCancelled());
    progress.finished(true);
    return static_cast<int>(code);
}

} // namespace NestrelNS
