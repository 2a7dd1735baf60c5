#pragma once

#include "SolveJob/Launch/ProcessDefinition.h"

#include <chrono>
#include <functional>
#include <string>

namespace Utilities::ProcessHelpers {

/// How a short child process, such as a check of the solver's launch, has ended.
struct ChildRun {
    enum class Outcome { Ended, NotStarted, Cancelled, TimedOut };

    Outcome outcome = Outcome::Ended;
    bool crashed = false;
    int exitCode = 0;
    std::string output; ///< standard output, up to the stop of one that was stopped
    std::string errors; ///< standard error, or why it did not start

    bool succeeded() const { return outcome == Outcome::Ended && !crashed && exitCode == 0; }
};

/// Runs the child to its end, in a process group of its own (see `SignalIsolatedProcess`). One that is cancelled or
/// outlasts the limit is stopped.
ChildRun runChild(const ProcessDefinition& definition, std::chrono::milliseconds limit,
                  const std::function<bool()>& isCancelled);

} // namespace Utilities::ProcessHelpers
