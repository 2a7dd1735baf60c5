#pragma once

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/LinearSolvers/AMGXCntrl.h"
#include "Ventrix/LinearSolvers/Direct/RegionEquationStore.h"
#include "Ventrix/LinearSolvers/Direct/RegionSolver.h"
#include "Ventrix/Settings/GPUSolverSettings.h"

#include <optional>

namespace Ventrix {

class ComputationalGrid;
class ModelContext;

/// Gives the multigrid solver of a region, if it has one, the grid's levels over the region's cells.
void setRegionMultigridLevels(RegionSolver& region, const ComputationalGrid& grid);

/// A region solver for each solution region of the flow, or of the electric potential.
///
/// One process makes the solvers and writes them to the store. The decomposition cuts them into a part for each rank,
/// which has nothing to do with the rank's part of the grid. In a parallel run the equations pass from the ranks that
/// assemble them to those parts or, for a direct or GPU solver, to the first rank; the corrections pass back.
class RegionSolverCntrl {
public:
    using ProjectStore = ProjectData::ProjectStore;

    /// `name` starts the suffixes of its files.
    RegionSolverCntrl(ModelContext& model, std::string name, std::string linearSolver, const GPUSolverSettings& gpu);

    const std::string regionLinearSolver;
    std::optional<AMGXCntrl> amgxControl; ///< without it a GPU solver has the fixed configuration of its name
    bool keepsGpuSolvers = false;         ///< region i has the stored solver i of the GPU solver control
    SolverProfiler* profiler = nullptr;
    std::vector<RegionSolver> regionSolvers;
    double gpuMemoryRequired = 0; ///< GB
    double gpuMemoryAvailable = 0;

    bool linearSolverNeedsFixValue() const;
    bool solvesRegionsDistributed() const { return isIterativeSolverName(regionLinearSolver); }

    // ---- Set-up

    /// On one process: adds the solver of the next region, and a record for the whole of it.
    RegionSolver& addRegionSolver(std::vector<int> cells, CFDGeometry::MGraph graph, Precision precision);
    void writeRegionSolvers() const;
    /// On the ranks of a parallel run: reads what the decomposition has written. Collective.
    void readRegionSolvers();
    /// Throws when a GPU solver is chosen, and the device has too little memory for the largest region.
    void checkGpuMemory();

    // ---- Solving

    /// This process's share of each region's equations.
    std::vector<RegionEquationRecord>& records() { return elementRecords_.peSet.records; }
    /// Solves the records' equations, each to its criteria, and leaves the corrections as the records' values. With
    /// `writeSystems` one process also writes each system to the store. Collective.
    std::vector<SolveStatistics> solve(std::span<const StopCriteria> criteria, bool writeSystems = false);
    /// Makes the records' values the solutions of the region solvers. Collective.
    void writeProcessElementFields();

    // ---- Decomposition, on the one process that has made the solvers

    /// Writes each rank's part of every solver, or a copy of one that is too small to be cut.
    void partitionRegions(int processes, std::string_view graphSuffix);
    /// Writes the records of one rank's share of the regions into its store.
    void writeProcessElementFiles(const ProjectStore& domain, std::vector<RegionEquationRecord> shares) const;
    /// Takes the solutions of the ranks' parts into the whole solvers.
    void readDistributedSolutions(int processes);

private:
    std::string fileIn(const ProjectStore& store, std::string_view suffix) const;
    void readWholeGraphs();
    void writeDomainSolvers(int rank) const;
    SolveStatistics solveInRegionSolver(int region, RegionEquationRecord& record, const StopCriteria& criteria,
                                        bool writeSystem);
    SolveStatistics solveGathered(int region, const StopCriteria& criteria);
    LinearSolverSettings settingsFor(int region, const StopCriteria& criteria, double residual) const;

    ModelContext& model_;
    GPUSolverSettings gpu_;
    RegionEquationStore elementRecords_;
    std::vector<CFDGeometry::MGraph> wholeGraphs_; ///< on the first rank, for a direct or GPU solver
};

} // namespace Ventrix
