#pragma once

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/LinearSolvers/Direct/RegionSolver.h"
#include "Ventrix/RegionSolvers/ResidualHistory.h"
#include "Ventrix/Variables/PotentialFlowSettings.h"

namespace Ventrix {

class FaceRegion;
class ModelContext;
class MultiLevelGrid;
class Pressure;
class SolutionMatrix;

/// Gives a new run a flow that conserves mass: the mass flux is the negative gradient of a potential, which is left in
/// the pressure's field. It runs on one process, on a model that has been initialised up to its boundary flows.
class PotentialFlowSolver {
public:
    IterationListener listener;

    PotentialFlowSolver(ModelContext& model, Pressure& pressure, const PotentialFlowSettings& settings);

    void solve();
    /// Gives the openings the flows that the potential drives through them.
    void updateOpeningFlows();

private:
    /// The faces of an opening or of a fixed flow, as `ASolver::addBoundary` takes them, in the grid's numbers.
    struct Boundary {
        FaceRegion* region;
        std::vector<int> positions{}; ///< in the region
        std::vector<int> cells{};
        std::vector<double> values{};       ///< the potential, or kg/s
        std::vector<double> coefficients{}; ///< m; 0 for a fixed flow
    };

    // The whole field (PotentialFlowSolver.cpp)
    void collectBoundaries();
    void prepareWholeField();
    void solveWholeField();
    void iterate(int iteration);
    bool isConverged() const;
    // Every solve writes its store's "flowpotentialconvergence" afresh, a record for each iteration and the balance
    // at its end: the file is how a run is followed and checked afterwards, so no setting turns it off.
    void writeConvergenceHeader() const;
    void writeIterationRecord(int iteration) const;
    void writeMassBalanceAndFooter() const;
    std::string convergenceFile() const;

    // Region by region (PotentialFlowRegions.cpp)
    void setUpRegionSolvers();
    RegionSolver emptyRegionSolver() const;
    /// `coarse` is null for a region's own system.
    void addBoundaries(ASolver& system, std::span<const int> cells, const RegionMeshGeometry* coarse) const;
    void reorderCells(RegionSolver& region);
    RegionSolver coarseSolverOf(const RegionSolver& region) const;
    /// Returns the first residual.
    double solveCoarseRegions(bool velocitiesOnly);
    void solveRegions();
    void solveRegion(RegionSolver& region);
    MultiLevelGrid& levelGrid() const;

    ModelContext& model_;
    SolutionMatrix& matrix_;
    Pressure& pressure_;
    const PotentialFlowSettings& settings_;
    const std::string linearSolverName_;
    std::vector<Boundary> boundaries_;
    std::vector<RegionSolver> regionSolvers_;
    SolutionRegion summary_; ///< the residuals of all regions together
    SolverProfiler profiler_;
};

} // namespace Ventrix
