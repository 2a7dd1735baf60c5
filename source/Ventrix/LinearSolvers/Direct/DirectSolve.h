#pragma once

#include "Ventrix/LinearSolvers/Direct/RegionEquationStore.h"
#include "Ventrix/LinearSolvers/Direct/RegionSystemSolver.h"

#include <map>

namespace Ventrix {

class ParallelCntrl;

/// Solves the equations of the whole grid with a `RegionSystemSolver`. In a parallel run the first process gathers and
/// solves them.
class DirectSolve {
public:
    /// Prepares a parallel run, and writes this process's record files into its `store`. The graph of the whole grid
    /// is read from the file "glgraph" of the first process.
    void writeMainRecordFiles(const ProjectData::ProjectStore& store, const ASolver& system,
                              const ParallelCntrl& domain);

    /// Settles the fixed rows and returns the residual, which also becomes the right-hand side. Collective.
    static double prepare(ASolver& system);
    /// After `prepare`: corrects the system's values, and gives every process the results in `settings`. Each
    /// `equation` keeps its own factors. Collective.
    void solve(const std::string& equation, LinearSolverSettings& settings, ASolver& system);

private:
    void solveGathered(RegionSystemSolver& solver, LinearSolverSettings& settings, ASolver& system);

    std::map<std::pair<std::string, std::string>, std::unique_ptr<RegionSystemSolver>> solvers_;
    RegionEquationStore peRecords_;
    CFDGeometry::MGraph wholeGraph_;
};

} // namespace Ventrix
