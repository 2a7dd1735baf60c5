#pragma once

#include <array>
#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

namespace Ventrix {

/// The fixed phases of a run, in the order of the report.
enum class ProfilerPhase { Loading, Saving, Initialising, Solving, SolvingEquations, TurbulenceGeneration, Networks };

/// The parts of one variable's solve.
enum class MatrixSection {
    ConvectionSource,
    DiffusionSource,
    BoundarySource,
    LinearSolver,
    AmgSetup,
    AmgIlu,
    AmgSmoother
};

/// The parts of a solve on the GPU.
enum class GpuSection { CsrConversion, CsrGetCoeff, Upload, Setup, Update, ReplaceCoeff, Solve, Create, Destroy };

struct NamedTime {
    std::string name;
    double seconds = 0;
};

struct MatrixSectionTimes {
    std::string name; ///< of the variable
    std::array<double, 7> seconds{};
};

struct GpuSectionRecord {
    std::string name; ///< of the equation
    std::vector<NamedTime> sections;
};

class ProfilerTimer;

/// A table of where a run's time goes. One thread at a time uses it.
class SolverProfiler {
public:
    SolverProfiler() { reset(); }

    /// Zeroes the phases and restores the settings; the other tables stay.
    void reset();
    /// Appends the rows of a solved variable, and returns their index.
    int addSolvedVariable(const std::string& name);
    /// Appends a free entry, and returns its index.
    int addEntry(const std::string& name, double seconds);
    double& phaseSeconds(ProfilerPhase phase) { return phases[static_cast<std::size_t>(phase)].seconds; }
    double phaseSeconds(ProfilerPhase phase) const { return phases[static_cast<std::size_t>(phase)].seconds; }
    ProfilerTimer startTimer();

    // A file that cannot be opened is skipped: a profile is never worth a failed solve.
    void writeReport(const std::string& path) const;
    void appendEntries(const std::string& path) const;
    void writeGpuSections(std::ostream& out) const;

    std::string projectName;
    std::string version;
    int workerCount = 1;
    bool saveProfilingInfo = false;
    std::vector<NamedTime> phases;
    std::vector<NamedTime> solvedVariables;
    std::vector<MatrixSectionTimes> matrixSections; ///< one for each of `solvedVariables`
    std::vector<NamedTime> entries;
    std::vector<GpuSectionRecord> gpuRecords;
    int currentGpuRecord = 0;
};

/// Adds the time since its start to a cell of a profiler. Rows that do not exist are ignored.
class ProfilerTimer {
public:
    explicit ProfilerTimer(SolverProfiler* profiler = nullptr) : profiler_(profiler) {}

    double elapsedSeconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

    // These three throw when the timer has no profiler.
    void addToPhase(ProfilerPhase phase) const;
    void addToSolvedVariable(int variable) const;
    void addToMatrixSection(int variable, MatrixSection section) const;
    /// Adds to the profiler's current GPU record, if there is one.
    void addElapsed(GpuSection section) const;

private:
    using Clock = std::chrono::steady_clock;

    SolverProfiler& attachedProfiler() const;

    SolverProfiler* profiler_;
    Clock::time_point start_ = Clock::now();
};

GpuSectionRecord makeJouleHeatingGpuRecord();

/// The local time as "Date 5/3/2024   Time 9:7:3".
std::string currentDateTimeText();

} // namespace Ventrix
