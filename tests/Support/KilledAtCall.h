#pragma once

#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace Support {

/// One call of a traced run: the paths that it names (the source and the target of a rename), and whether the run was
/// killed on entry to it, before it did anything.
struct TracedCall {
    std::string thread;
    std::vector<std::string> paths;
    bool killed = false;
};

struct TracedRun {
    ProcessResult result;
    std::vector<TracedCall> calls;

    /// What the tracer counts for a kill at that call: the calls of its thread up to it.
    int ordinalOf(std::size_t index) const
    {
        int ordinal = 0;
        for (std::size_t i = 0; i <= index; ++i)
            ordinal += calls[i].thread == calls[index].thread ? 1 : 0;
        return ordinal;
    }

    /// The call at which the run was killed; null when it was not.
    const TracedCall* killedAt() const
    {
        for (const TracedCall& call : calls)
            if (call.killed)
                return &call;
        return nullptr;
    }
};

/// The process that the tracer `tracer` runs, while it lives; 0 once it has ended (a zombie that the tracer has not
/// reaped yet has ended too).
inline pid_t liveTraceeOf(pid_t tracer)
{
    try {
        const std::string id = std::to_string(tracer);
        const std::string children = readFile("/proc/" + id + "/task/" + id + "/children");
        if (children.empty())
            return 0;
        const pid_t child = std::stoi(children);
        const std::string status = readFile("/proc/" + std::to_string(child) + "/stat");
        const std::size_t name = status.rfind(')');
        return name == std::string::npos || name + 2 >= status.size() || status[name + 2] == 'Z' ? 0 : child;
    } catch (const std::exception&) { // gone while it was read
        return 0;
    }
}

/// The calls of the system call `call` that the tracer wrote into `traceFile`, in order.
inline std::vector<TracedCall> tracedCalls(const std::string& traceFile, const std::string& call)
{
    std::vector<TracedCall> calls;
    static const std::regex quoted(R"re("((?:[^"\\]|\\.)*)")re");
    // The tracer splits a call that another thread interrupts into its start, which names it, and its end.
    std::map<std::string, std::size_t> unfinished;
    std::istringstream lines(readFile(traceFile));
    for (std::string line; std::getline(lines, line);) {
        const std::string thread = line.substr(0, line.find(' '));
        if (line.find("<... " + call + " resumed>") != std::string::npos) {
            if (const auto started = unfinished.find(thread); started != unfinished.end()) {
                calls[started->second].killed = line.ends_with("= ?");
                unfinished.erase(started);
            }
            continue;
        }
        if (line.find(' ' + call + '(') == std::string::npos)
            continue;
        TracedCall found{.thread = thread};
        for (auto match = std::sregex_iterator(line.begin(), line.end(), quoted); match != std::sregex_iterator();
             ++match)
            found.paths.push_back((*match)[1]);
        found.killed = line.ends_with("= ?");
        if (line.ends_with("<unfinished ...>")) {
            found.killed = true; // unless it is seen to end
            unfinished[thread] = calls.size();
        }
        calls.push_back(std::move(found));
    }
    return calls;
}

/// Runs `command` under the system tracer, which records each call of the system call `call` ("rename", "unlink") of
/// every process and thread of it into `traceFile`. With `killAt` > 0 the tracer kills the run with SIGKILL on entry to
/// its killAt-th such call: the call is not made, as if the power had gone there. A run traced without a kill tells how
/// many there are and what each does; since the tracer counts them apart for each thread, the test reads where the
/// kill fell from `killedAt`.
inline TracedRun runTraced(const std::vector<std::string>& command, const std::string& call, int killAt,
                           const std::string& traceFile)
{
    std::vector<std::string> words = {"strace", "-f", "-qq", "-o", traceFile, "-e", "trace=" + call};
    if (killAt > 0)
        words.insert(words.end(), {"-e", "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(killAt)});
    words.insert(words.end(), command.begin(), command.end());
    TracedRun traced{run(words), {}};
    traced.calls = tracedCalls(traceFile, call);
    return traced;
}

/// Of a traced run of renames, those of a store's save at the end of the solve: from the first of its record, states
/// and fields to the first rename of the timings after the errors that follow its count, as indices of `calls`. The
/// store's files are named `model`.*.
inline std::pair<std::size_t, std::size_t> finalSaveIn(const TracedRun& run, const std::string& model)
{
    const auto renamesTo = [&](std::size_t call, const std::string& suffix) {
        const std::vector<std::string>& paths = run.calls[call].paths;
        return paths.size() == 2 && paths[1].ends_with('/' + model + '.' + suffix);
    };
    std::size_t fields = run.calls.size();
    for (std::size_t call = 0; call < run.calls.size(); ++call)
        if (renamesTo(call, "fields"))
            fields = call;
    if (fields == run.calls.size())
        return {1, 0};
    std::size_t first = fields;
    while (first > 0 &&
           (renamesTo(first - 1, "lastsave") || renamesTo(first - 1, "monitordata") || renamesTo(first - 1, "results")))
        --first;
    std::size_t last = fields;
    while (last + 1 < run.calls.size() && !renamesTo(last, "projectError"))
        ++last;
    while (last + 1 < run.calls.size() && !renamesTo(last, "timings"))
        ++last;
    return {first, last};
}

} // namespace Support
