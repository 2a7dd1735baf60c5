#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// The blocks of text that describe a run at the head and the foot of its convergence files.

namespace Ventrix {

class ModelContext;
class SolverProfiler;

/// The counts of a model, over all processes.
struct MeshStatistics {
    std::string meshType;
    int cells = 0;
    int activeCells = 0;
    int flowCells = 0;
    int solidCells = 0;
    int dummyCells = 0;
    std::array<int, 3> internalFaces{};
    int boundaryFaces = 0;
    int activeBoundaryFaces = 0;
    int flowSolutionRegions = 0; ///< of this process

    /// Collective.
    static MeshStatistics of(ModelContext& model);
    void write(std::ostream& out) const;
};

/// What all processes of a run take up.
struct RunResources {
    std::uint64_t memoryUsage = 0;           ///< resident bytes
    std::map<std::string, int> computeNodes; ///< the number of processes on each computer
    /// The bytes that the solve's kernels moved, by equation and pass: MemoryTraffic::totals() summed over the
    /// processes, a row of MemoryTraffic::passCount after another.
    std::vector<std::int64_t> memoryTraffic;
    /// The least and the most over the processes of the seconds that each waited for its halos, and in reductions.
    std::array<double, 2> haloWaits{}, reductionWaits{};

    /// Collective.
    static RunResources measure();
};

void writeSolverSummary(std::ostream& out, ModelContext& model, const RunResources& resources, bool emulatesInDouble);
void writeComputerDetails(std::ostream& out);
void writeCPUStatistics(std::ostream& out, const SolverProfiler& profiler);
/// What the kernels moved, an equation a line: the work between equations, then each variable.
void writeMemoryTraffic(std::ostream& out, ModelContext& model, const RunResources& resources);
/// The times of the last such block in the stream.
SolverProfiler readCPUStatistics(std::istream& in);

} // namespace Ventrix
