#include "Ventrix/Project/RunReport.h"

#include "Foundation/Machine/MachineDetails.h"
#include "Foundation/Machine/MathConsistency.h"
#include "Foundation/Machine/ProcessMemory.h"
#include "Foundation/Machine/SchedulerInfo.h"
#include "Foundation/Profiling/SolverProfiler.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <cfenv>
#include <ostream>

namespace Ventrix {
namespace {

constexpr std::string_view cpuStatisticsTitle = "CPU statistics:";

struct PhaseLine {
    std::string_view label;
    ProfilerPhase phase;
};

constexpr PhaseLine phaseLines[] = {
    {"Loading Project:", ProfilerPhase::Loading},      {"Initialising Data:", ProfilerPhase::Initialising},
    {"Solving Project:", ProfilerPhase::Solving},      {"Solving Equations:", ProfilerPhase::SolvingEquations},
    {"Solving 1D Networks:", ProfilerPhase::Networks}, {"Writing Results:", ProfilerPhase::Saving}};

void countCells(MeshStatistics& counts, const ComputationalGrid& grid)
{
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        // A halo cell is counted by the process that owns it, so the totals hold each cell once.
        if (grid.isHaloCell(cell))
            continue;
        ++counts.cells;
        ++(grid.isDummyCell(cell) ? counts.dummyCells : counts.activeCells);
        counts.solidCells += grid.isSolidCell(cell);
        counts.flowCells += grid.isFlowCell(cell);
    }
}

void countBoundaryFaces(MeshStatistics& counts, const ComputationalGrid& grid, const RegionCntrl& regions)
{
    for (const FaceRegion* region : regions.faceRegions)
        for (std::size_t i = 0; i < region->cells.size(); ++i)
            if (const int cell = region->cells[i]; !grid.isHaloCell(cell) && !grid.isDummyCell(cell)) {
                ++counts.boundaryFaces;
                counts.activeBoundaryFaces += region->ownsFace(i);
            }
}

std::string_view roundingModeName()
{
    switch (std::fegetround()) {
    case FE_TONEAREST: return "Nearest";
    case FE_DOWNWARD: return "Downward";
    case FE_UPWARD: return "Upward";
    case FE_TOWARDZERO: return "Toward zero";
    default: return "Unknown";
    }
}

void writeProcesses(std::ostream& out, const RunState& state, const RunResources& resources)
{
    out << Mpi::versionText() << "\nNumber Of Processes: " << Mpi::size() << '\n';
    if (Mpi::isParallel()) {
        out << "Partitioning: " << state.partitioningName << '\n';
        if (resources.computeNodes.size() > 1) {
            out << "Number of compute nodes: " << resources.computeNodes.size() << '\n';
            for (const auto& [computer, processes] : resources.computeNodes)
                out << "  Node: " << computer << " Processes: " << processes << '\n';
        }
    }
    out << "Memory Usage: " << resources.memoryUsage << " bytes\n\n";
}

void writeScheduler(std::ostream& out, const SchedulerInfo& job)
{
    out << "Scheduler Type:   " << schedulerTypeName(job.type) << '\n';
    switch (job.type) {
    case SchedulerType::SolverServer:
    case SchedulerType::QuorvaneSolver:
    case SchedulerType::EmbeddedLocal:
    case SchedulerType::RemoteSsh: out << "Name:      " << job.name << "\nJobId:      " << job.jobId << '\n'; break;
    case SchedulerType::Rescale:
        out << "Cluster ID:       " << job.name << "\nCluster JobId:    " << job.jobId
            << "\nCore Type:        " << job.coreType << '\n';
        break;
    default: out << "Cluster Name:     " << job.name << "\nCluster JobId:    " << job.jobId << '\n';
    }
}

} // namespace

MeshStatistics MeshStatistics::of(ModelContext& model)
{
    MeshStatistics s;
    const ComputationalGrid* grid = model.GetComputationalGridPtr();
    if (!grid)
        return s;
    s.meshType = grid->kind() == GridKind::MultiLevel ? "Multilevel Unstructured" : "Structured";
    countCells(s, *grid);
    countBoundaryFaces(s, *grid, model.GetRegionCntrl());
    s.internalFaces = grid->countInteriorFaces();
    Mpi::sumAll(s.cells, s.activeCells, s.flowCells, s.solidCells, s.dummyCells, s.boundaryFaces, s.activeBoundaryFaces,
                s.internalFaces[0], s.internalFaces[1], s.internalFaces[2]);
    s.flowSolutionRegions = static_cast<int>(model.GetSolutionRegionCntrl().solutionRegions.size());
    return s;
}

void MeshStatistics::write(std::ostream& out) const
{
    const auto [x, y, z] = internalFaces;
    const std::pair<std::string_view, std::int64_t> lines[] = {{"Cells", cells},
                                                               {"Active Cells", activeCells},
                                                               {"Flow Cells", flowCells},
                                                               {"Solid Cells", solidCells},
                                                               {"Dummy Cells", dummyCells},
                                                               {"Internal Faces", std::int64_t{x} + y + z},
                                                               {"Internal X Faces", x},
                                                               {"Internal Y Faces", y},
                                                               {"Internal Z Faces", z},
                                                               {"Boundary Faces", boundaryFaces},
                                                               {"Active Boundary Faces", activeBoundaryFaces},
                                                               {"Flow Solution Regions", flowSolutionRegions}};
    out << "Mesh Info:\nMesh Type=  " << meshType << '\n';
    for (const auto& [what, count] : lines)
        out << "Number Of " << what << "= " << count << '\n';
    out << '\n';
}

RunResources RunResources::measure()
{
    RunResources resources;
    resources.memoryUsage = Mpi::sum(static_cast<std::int64_t>(FileSystem::workingSetSize()));
    const std::string& computer = MachineDetails::instance().computerName;
    for (const std::string& name : Mpi::allGatherStrings(computer.empty() ? "Unknown" : computer))
        ++resources.computeNodes[name];
    const std::span<const MemoryTraffic::Counts> traffic = MemoryTraffic::totals();
    const int rows = Mpi::max(static_cast<int>(traffic.size()));
    resources.memoryTraffic.assign(static_cast<std::size_t>(rows) * MemoryTraffic::passCount, 0);
    for (std::size_t row = 0; row < traffic.size(); ++row)
        std::ranges::copy(traffic[row], resources.memoryTraffic.begin() + row * MemoryTraffic::passCount);
    Mpi::sumEach(resources.memoryTraffic);
    const Mpi::WaitedSeconds waited = Mpi::waitedSeconds(); // before the reductions below add to it
    resources.haloWaits = {Mpi::min(waited.halos), Mpi::max(waited.halos)};
    resources.reductionWaits = {Mpi::min(waited.reductions), Mpi::max(waited.reductions)};
    return resources;
}

void writeMemoryTraffic(std::ostream& out, ModelContext& model, const RunResources& resources)
{
    const std::vector<Variable*>& variables = model.GetVariableCntrl().variables;
    out << "Memory Traffic (bytes over all processes):\n";
    for (std::size_t row = 0; row * MemoryTraffic::passCount < resources.memoryTraffic.size(); ++row) {
        out << (row == 0                  ? std::string("Between Equations")
                : row <= variables.size() ? variables[row - 1]->name
                                          : "Equation " + std::to_string(row - 1))
            << ':';
        for (int pass = 0; pass < MemoryTraffic::passCount; ++pass)
            out << ' ' << MemoryTraffic::passNames[pass] << "= "
                << resources.memoryTraffic[row * MemoryTraffic::passCount + pass];
        out << '\n';
    }
    out << "Waiting (seconds, least and most over the processes): halos= " << resources.haloWaits[0] << ' '
        << resources.haloWaits[1] << " reductions= " << resources.reductionWaits[0] << ' '
        << resources.reductionWaits[1] << "\n\n";
}

void writeSolverSummary(std::ostream& out, ModelContext& model, const RunResources& resources, bool emulatesInDouble)
{
    const ProjectSettings& settings = model.settings();
    out << "Solver Type: Standard\n";
    if (settings.useMixedPrecisionSolver)
        out << "Mixed Precision Solver: " << (settings.solverPrecision != 0 ? "Double" : "Single") << '\n';
    else
        out << "Thermal Solver Precision: " << (emulatesInDouble ? "Double" : "Single") << '\n';
    out << "Flow Solution Procedure: "
        << (model.GetSolutionRegionCntrl().useRegionSolvers ? "Flow Regions" : "Whole-Field") << "\n\n";

    out << "Variable Solver Settings:\n";
    for (const Variable* variable : model.GetVariableCntrl().variables)
        if (variable->maximumInnerIterations > 0) {
            out << "Variable Name= " << variable->name << '\n';
            variable->writeLinearSolver(out);
        }

    writeProcesses(out, model.runState(), resources);
    if (!isFusedMultiplyAddEnabled())
        out << "Math consistency : FMA3 CONTRACTION Disabled\n";
    out << "Rounding mode : " << roundingModeName() << '\n';
}

void writeComputerDetails(std::ostream& out)
{
    out << "Computer Details:\n";
    if (const SchedulerInfo& job = SchedulerInfo::instance(); job.isActive())
        writeScheduler(out, job);
    const MachineDetails& machine = MachineDetails::instance();
    out << "Computer Name:    " << machine.computerName << "\nOperating System: " << machine.operatingSystem
        << "\nProcessor Type:   " << machine.processorType << "\nProcessor Speed:  " << machine.processorSpeed
        << "\n\n";
}

void writeCPUStatistics(std::ostream& out, const SolverProfiler& profiler)
{
    constexpr std::size_t labelWidth = 21;
    out << cpuStatisticsTitle << '\n';
    for (const auto& [label, phase] : phaseLines)
        if (const double seconds = profiler.phaseSeconds(phase); seconds > 0 || phase != ProfilerPhase::Networks)
            out << label << std::string(labelWidth - label.size(), ' ') << seconds << " sec.\n";
    out << '\n';
}

SolverProfiler readCPUStatistics(std::istream& in)
{
    SolverProfiler profiler;
    // A carriage return before the line feed is dropped, so that a file written on Windows reads as one written here.
    for (std::string line; CustomStreams::getlineWithoutCR(in, line);) {
        if (line.starts_with(cpuStatisticsTitle))
            profiler.reset();
        for (const auto& [label, phase] : phaseLines)
            if (line.starts_with(label))
                Utilities::scanLine(std::string_view(line).substr(label.size()), profiler.phaseSeconds(phase));
    }
    return profiler;
}

} // namespace Ventrix
