#pragma once

#include <iosfwd>
#include <string>

namespace Ventrix {

class Record;

/// The limits and counters of the outer-iteration loop.
struct IterationCntrl {
    int baseIteration = 1; ///< number of the first outer iteration of a time step
    int lastIteration = 1;
    /// Raised as each outer iteration starts. Stored as "First Iteration": it is where a continued run resumes.
    int currentIteration = 1;
    int totalCount = 1;
    int historyInterval = 1;      ///< "Monitor Interval"
    int runCounter = -1;          ///< outer iterations started in this step, minus one
    int monitorPointInterval = 1; ///< "RowMonitor Interval"
    int lastWrittenIteration = -1;
    int lastMonitorPointUpdate = -1;
    double autosaveInterval = 1800.0; ///< s
    double lastAutosaveTime = 0.0;    ///< s since the solve began
    bool iterate = true;

    bool isFirstOfStep() const { return currentIteration == baseIteration; }
    bool hasMoreIterations() const
    {
        return iterate && currentIteration >= baseIteration - 1 && currentIteration <= lastIteration;
    }
    /// Whether the histories record this outer iteration; with an interval below 1, only the first.
    bool isHistoryDue() const { return historyInterval >= 1 ? runCounter % historyInterval == 0 : runCounter == 0; }

    /// Resets the counters that run within a time step or a steady solve.
    void startStep() { runCounter = lastWrittenIteration = lastMonitorPointUpdate = -1; }
    void startIteration()
    {
        ++currentIteration;
        ++totalCount;
        ++runCounter;
    }

    /// The "Iterations" block of the project file.
    void describe(Record r);
    void read(std::istream& in);
    void write(std::ostream& out) const;
    /// Reads that block out of a project file; one without it changes nothing.
    void readFromFile(const std::string& path);
};

} // namespace Ventrix
