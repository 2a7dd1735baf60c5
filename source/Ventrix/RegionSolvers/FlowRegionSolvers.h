#pragma once

#include "Ventrix/RegionSolvers/RegionSolverCntrl.h"

class BitSet;

namespace Ventrix {

class MultiLevelGrid;
class SolutionRegionCntrl;
class Variable;

/// Solves the pressure correction air space by air space.
class FlowRegionSolvers {
public:
    /// The model has a multi-level grid, a linear system and its solution regions. Throws when the pressure's linear
    /// solver cannot serve them. Collective.
    FlowRegionSolvers(ModelContext& model, const Variable& pressure, const GPUSolverSettings& gpu);

    /// Corrects the values of the assembled system. The residuals are sums over the regions, and the iterations the
    /// most that any has made. Collective.
    SolveStatistics solve(const Variable& pressure, ASolver& system);
    /// The solver of each air space, with its system as the last solve set it up.
    std::span<const RegionSolver> regionSolvers() const { return solvers_.regionSolvers; }

    // The decomposition
    void partitionRegions(int processes);
    /// `cellMap` and `faceMap` give the rank's number of each cell and face of the model, or -1.
    void writeProcessElementFiles(const ProjectData::ProjectStore& domain, std::span<const int> cellMap,
                                  std::span<const int> faceMap, const BitSet& haloCells) const;

private:
    void createRegionSolvers(const Variable& pressure);
    void readRegionSolvers();
    void checkLinearSolverSupport();
    void writeFixValueBoundaries(const ProjectData::ProjectStore& store, std::span<const int> cellMap = {}) const;
    void readFixValueBoundaries();
    /// By 1 / the false time step in every air space; without one, a little in the air spaces whose pressure level
    /// nothing holds.
    void raiseDiagonals(const Variable& pressure, ASolver& system) const;

    ModelContext& model_;
    MultiLevelGrid& grid_;
    SolutionRegionCntrl& regions_;
    RegionSolverCntrl solvers_;
    RegionEquationRecord gridEquations_;
};

} // namespace Ventrix
