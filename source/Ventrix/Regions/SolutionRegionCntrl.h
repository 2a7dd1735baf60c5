#pragma once

#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Regions/SolutionRegion.h"

#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace Ventrix {

class ModelContext;

/// Groups of solution regions, each a list of ascending region numbers.
using Clusters = std::vector<std::vector<int>>;

/// The connected components of a graph of links, in the order of their lowest regions.
Clusters buildClusters(const std::vector<std::set<int>>& links);

/// Owns the solution regions and the clusters of linked ones, with their reference pressures and temperatures.
/// The regions are found on one process; the processes of a parallel run read their shares from files.
/// The solvers of the regions, with their linear solver's settings, profiler and GPU memory figures, are kept by
/// `RegionSolverCntrl`, which the owner of this control builds beside it; `assign` therefore copies none of them.
class SolutionRegionCntrl {
public:
    /// Where a floating cluster's pressure is held.
    struct PressureReference {
        int cell = -1;   ///< -1: a boundary sets the level, or the cell is on another process
        float value = 0; ///< Pa
    };

    std::string name = "solregion";
    ModelContext* project = nullptr;
    bool enabled = true;
    bool writeAmgxDebug = false;
    std::string regionLinearSolver = LinearSolverNames::conjugateResidual;

    // The block "Multiple Solution Regions"
    bool removePassiveRegions = true;
    bool keepHeatFluxRegions = true;
    bool useRegionSolvers = false;
    bool correctFlowOnlyRegionBoundaries = false;
    bool applyFixPressureForOutflowBoundaries = false;
    bool useMultipleReferenceTemperatures = false;
    bool storeRegionGeometry = false;
    bool writeRegionSummary = false;

    std::vector<std::unique_ptr<SolutionRegion>> solutionRegions; ///< by number
    Clusters clusters;                                            ///< joined by two-sided devices and flow networks
    Clusters pressureLinkClusters;               ///< by those, and by coupled flows that follow a curve
    Clusters couplingClusters;                   ///< those that pass air to each other, and so hold one fluid
    std::vector<PressureReference> pressureData; ///< one for each of `clusters`

    /// Copies the regions, the clusters and what a process's files depend on.
    void assign(const SolutionRegionCntrl& other);
    void clearSolutionRegions();
    /// Renumbers the cells; `map` gives each its new number, or -1.
    void Reset(std::span<const int> map);

    /// Every line of the block is optional.
    void readSettings(std::istream& in);
    void writeSettings(std::ostream& out) const;

    // ---- Creation (SolutionRegionCreation.cpp)

    /// Finds the air spaces, their indicators, clusters and pressure references. Where only the flow is solved, sealed
    /// spaces with no heat of their own may become dummy cells.
    void createFlowSolutionRegions();
    /// Finds the conductors with their graphs, terminals and contacts, on one process (ElectricSolutionRegions.cpp).
    void createElectricSolutionRegions();
    void removePassiveSolutionRegions();
    /// Fills each coupling cluster with the fluid that enters it, and gives that fluid to the boundaries it leaves by.
    void assignClusterMaterials();
    /// For regions read from files: the flow cells that none of them holds become dummy cells.
    void markUncoveredFlowCells();

    // ---- Files (SolutionRegionFiles.cpp). A reader throws when its file is missing, cut or does not fit the grid.

    void writeSolutionRegions(const std::string& path) const;
    void readSolutionRegions(const std::string& path);
    void writeSolutionRegionsText(const std::string& path) const;
    void readSolutionRegionsText(const std::string& path);
    void writeFixValueCells(const std::string& path) const;
    void readFixValueCells(const std::string& path);
    void writeRegionSummaryFile(const std::string& path) const;
    void writeRegionGeometry(const std::string& path, bool binary = true) const;

    // ---- References and queries (SolutionRegionReferences.cpp)

    void findPressureReferenceCells();
    /// Shifts the pressure of each floating cluster back to its reference value. Collective.
    void correctFloatingPressure();
    /// With multiple reference temperatures: gives each cluster without an opening its mean temperature. Collective.
    void updateReferenceTemperatures();
    bool hasPassiveRegions() const;
    /// The cell of this process at which the pressure of a passive region is held at zero, or -1.
    int heldPressureCell(const SolutionRegion& region) const;
    /// Shifts the pressure of each passive region back to zero at its held cell. Collective.
    void restoreHeldPressures();
    bool allRegionsConverged() const;
    void removeInactiveRegions();
    /// Each cell's region, or -1. With fewer than two regions `regionOfCell` is left as it is.
    void markRegionOfCells(std::vector<int>& regionOfCell) const;
    /// Fills the regions' `directionFaces`, when there are several on a multi-level grid: each open face whose two
    /// cells have the same region in `regionOfCell` (one entry a cell, -1 for none) goes to that region's list.
    void collectRegionFaces(std::span<const int> regionOfCell);
    /// The same, with each cell's region as `markRegionOfCells` gives it.
    void collectRegionFaces();
};

} // namespace Ventrix
