#include "Foundation/Profiling/SolverProfiler.h"

#include "Foundation/Streams/FileStreams.h"

#include <fmt/core.h>

#include <ctime>

namespace Ventrix {
namespace {

constexpr const char* matrixSectionNames[] = {"Convection Source", "Diffusion Source", "Boundary Source",
                                              "Linear Solver",     "AMG Setup",        "AMG ILU",
                                              "AMG Smoother"};

template <class Row>
Row* rowAt(std::vector<Row>& rows, int index)
{
    return index >= 0 && index < std::ssize(rows) ? &rows[index] : nullptr;
}

void writeEntries(std::ostream& out, const std::vector<NamedTime>& entries)
{
    for (const auto& entry : entries)
        out << fmt::format("{} - {:g}\n", entry.name, entry.seconds);
}

} // namespace

void SolverProfiler::reset()
{
    phases = {{"Loading Project Data"}, {"Saving Project Data"},   {"Initialising Project Data"}, {"Solving Project"},
              {"Solving Equations"},    {"Turbulence Generation"}, {"Solving 1D Networks"}};
    projectName = "None";
    saveProfilingInfo = false;
    workerCount = 1;
}

int SolverProfiler::addSolvedVariable(const std::string& name)
{
    solvedVariables.push_back({name});
    matrixSections.push_back({name});
    return static_cast<int>(solvedVariables.size()) - 1;
}

int SolverProfiler::addEntry(const std::string& name, double seconds)
{
    entries.push_back({name, seconds});
    return static_cast<int>(entries.size()) - 1;
}

ProfilerTimer SolverProfiler::startTimer()
{
    return ProfilerTimer(this);
}

void SolverProfiler::writeReport(const std::string& path) const
{
    FileSystem::Kvofstream out(path);
    out << fmt::format("{}\n\nProject: {}\nVersion: {}\n\nNumber Of Processes= {}\n\n", currentDateTimeText(),
                       projectName, version, workerCount);

    const double solving = phaseSeconds(ProfilerPhase::Solving);
    const double toPercent = solving > 0 ? 100 / solving : 1;
    const auto writeShare = [&](std::string_view name, double seconds) {
        out << fmt::format("{} - {:g}s ( {:g}% )\n", name, seconds, seconds * toPercent);
    };

    out << "General Sections:\n\n";
    for (const auto& phase : phases)
        writeShare(phase.name, phase.seconds);

    if (!solvedVariables.empty())
        out << "\n\nSolved Variables:\n\n";
    for (const auto& variable : solvedVariables)
        writeShare(variable.name, variable.seconds);

    if (!matrixSections.empty())
        out << "\n\nSolved Variable Solution Matrix Sections:\n\n";
    for (const auto& variable : matrixSections) {
        out << " Variable Name= " << variable.name << '\n';
        for (std::size_t section = 0; section < variable.seconds.size(); ++section)
            writeShare(std::string("  ") + matrixSectionNames[section], variable.seconds[section]);
    }

    if (!entries.empty())
        out << "\n\n";
    writeEntries(out, entries);
}

void SolverProfiler::appendEntries(const std::string& path) const
{
    FileSystem::Kvofstream out(path, std::ios::app);
    out << fmt::format("\n{}\nNumber Of Threads= {}\n\n", projectName, workerCount);
    writeEntries(out, entries);
}

void SolverProfiler::writeGpuSections(std::ostream& out) const
{
    out << "\nGPU Sections:\n";
    for (const auto& record : gpuRecords) {
        out << " Variable Name= " << record.name << '\n';
        for (const auto& section : record.sections)
            out << fmt::format("  {} - {:g} s\n", section.name, section.seconds);
    }
}

SolverProfiler& ProfilerTimer::attachedProfiler() const
{
    if (!profiler_)
        throw std::runtime_error("Failed to increment CPU time. No profiler attached!\n");
    return *profiler_;
}

void ProfilerTimer::addToPhase(ProfilerPhase phase) const
{
    attachedProfiler().phaseSeconds(phase) += elapsedSeconds();
}

void ProfilerTimer::addToSolvedVariable(int variable) const
{
    if (auto* row = rowAt(attachedProfiler().solvedVariables, variable))
        row->seconds += elapsedSeconds();
}

void ProfilerTimer::addToMatrixSection(int variable, MatrixSection section) const
{
    if (auto* row = rowAt(attachedProfiler().matrixSections, variable))
        row->seconds[static_cast<std::size_t>(section)] += elapsedSeconds();
}

void ProfilerTimer::addElapsed(GpuSection section) const
{
    auto* record = profiler_ ? rowAt(profiler_->gpuRecords, profiler_->currentGpuRecord) : nullptr;
    if (auto* cell = record ? rowAt(record->sections, static_cast<int>(section)) : nullptr)
        cell->seconds += elapsedSeconds();
}

GpuSectionRecord makeJouleHeatingGpuRecord()
{
    GpuSectionRecord record{"Joule_Heating"};
    for (const char* name : {"CSR_CONVERSION", "CSR_GET_COEFF", "UPLOAD", "SETUP", "UPDATE", "REPLACE_COEFF", "SOLVE",
                             "CREATE", "DESTROY"})
        record.sections.push_back({name});
    return record;
}

std::string currentDateTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return fmt::format("Date {}/{}/{}   Time {}:{}:{}", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

} // namespace Ventrix
