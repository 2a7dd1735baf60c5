#include "SolveJob/Launch/ChildRun.h"

#include "SolveJob/Launch/SignalIsolatedProcess.h"

namespace Utilities::ProcessHelpers {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds startTimeout = 30s;
constexpr std::chrono::milliseconds pollInterval = 200ms;

} // namespace

ChildRun runChild(const ProcessDefinition& definition, std::chrono::milliseconds limit,
                  const std::function<bool()>& isCancelled)
{
    using Clock = std::chrono::steady_clock;
    CFDSolveJob::SignalIsolatedProcess process;
    definition.applyTo(process);
    process.start();
    if (!process.waitForStarted(startTimeout.count()))
        return {.outcome = ChildRun::Outcome::NotStarted, .errors = process.errorString().toStdString()};
    // Ctrl-C does not reach the child, so a cancel stops it here.
    for (const auto deadline = Clock::now() + limit; process.state() != QProcess::NotRunning;) {
        if (const bool cancelled = isCancelled(); cancelled || Clock::now() > deadline) {
            process.stop();
            return {.outcome = cancelled ? ChildRun::Outcome::Cancelled : ChildRun::Outcome::TimedOut,
                    .output = process.readAllStandardOutput().toStdString(),
                    .errors = process.readAllStandardError().toStdString()};
        }
        process.waitForFinished(pollInterval.count());
    }
    return {.crashed = process.exitStatus() == QProcess::CrashExit,
            .exitCode = process.exitCode(),
            .output = process.readAllStandardOutput().toStdString(),
            .errors = process.readAllStandardError().toStdString()};
}

} // namespace Utilities::ProcessHelpers
