#pragma once

#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <sys/types.h>

#include <functional>

namespace Support {

/// Looks until the condition holds. False after two minutes, which even a loaded machine does not need.
bool waitUntil(const std::function<bool()>& condition);

/// A program that runs while the test goes on. One that is still running at the end of the scope is killed.
class Process {
public:
    explicit Process(const std::vector<std::string>& command);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t id() const { return id_; }
    bool hasEnded();
    /// Standard output and standard error so far.
    std::string output() const { return readFile(dir_ / "output"); }
    /// False when the program ended without writing the text.
    bool waitForOutput(std::string_view text);
    void signal(int number);
    /// Kills a program that does not end in time.
    ProcessResult wait();
    /// Waits while the program starts, and tells whether it turns every kind of fault into an error.
    bool catchesFaults();
    /// The most memory that it has held resident so far (the kernel's high-water mark), in MiB; 0 once it has gone.
    double peakResidentMiB() const;

private:
    TempDir dir_;
    pid_t id_ = 0;
    std::optional<int> exitCode_;
};

} // namespace Support
