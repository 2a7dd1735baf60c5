#pragma once

#include "CFDGeometry/Vector.h"
#include "Ventrix/LinearSolvers/Direct/RegionSystemSolver.h"

namespace Ventrix {

/// The cells of a region joined into fewer, on which a solve can make its start.
struct RegionMeshGeometry {
    std::vector<int> coarseCellOfCell;
    std::vector<double> cellVolumes;
    std::vector<CFDGeometry::Vector> cellCentres;
    std::vector<CFDGeometry::Vector> faceAreas; ///< pointing from the face's low cell to its high cell
};

/// The linear system of one region, or of one domain of a region, and its place in what it is a part of.
class RegionSolver {
public:
    std::vector<int> cellMap; ///< in the grid or, for a domain, in the region
    std::vector<int> faceMap;
    std::unique_ptr<ASolver> solver;
    std::string name = "Region";
    int precision = 0; ///< 0 single, otherwise double
    std::string linearSolverName;
    double solveTime = 0; ///< s, of the last `timedSolve`
    /// When it has a list for each domain, `decompose` appends the domain's entries of `cellMap`.
    std::vector<std::vector<int>> domainCells;
    RegionMeshGeometry geometry;

    /// Replaces the solver by an empty one that has the named linear solver.
    void createSolver();
    /// For a name that the solver does not serve itself. It is kept, and with it the factors of the matrix.
    RegionSystemSolver& systemSolver();
    /// Solves for the boundaries and the face coefficients, and returns the seconds that it took.
    double timedSolve();
    /// Least-squares gradients of the values over `geometry.cellCentres`, into the solver's vector field.
    void computeGradients();

    /// Throws when the region has fewer than two cells for each domain. The graph passes through the file `graphPath`.
    void decompose(const std::string& graphPath, int domains);
    /// One domain of a decomposed region, with its halo.
    RegionSolver extractDomain(int domain) const;
    /// The whole region.
    RegionSolver copySetup() const;

    /// Nothing for a region without a solver.
    void write(std::ostream& out) const;
    void read(std::istream& in);
    /// The system in compressed rows, for other programs.
    void writeSystem(const std::string& path) const;

private:
    RegionSolver emptyTwin() const;

    std::unique_ptr<RegionSystemSolver> systemSolver_;
};

// These throw when their file cannot be written, or read to its end. Every region must have its solver.
void writeRegionSolvers(const std::string& path, std::span<const RegionSolver> regions);
std::vector<RegionSolver> readRegionSolvers(const std::string& path);
/// Names, precisions, linear solvers and sizes, as text.
void writeRegionSolversInfo(const std::string& path, std::span<const RegionSolver> regions);

} // namespace Ventrix
