#pragma once

#include "CFDGeometry/MGraph.h"

#include <array>
#include <iosfwd>
#include <memory>
#include <span>
#include <vector>

namespace Ventrix {

/// One connected body of cells that the solver treats as a domain of its own: an air space, or a conductor.
struct SolutionRegion {
    /// A reference temperature below -1000 °C is none: the project's applies.
    static constexpr float noReferenceTemperature = -1001.0f;

    int number = -1;
    int materialNumber = 0;
    std::vector<int> cells; ///< ascending

    /// By axis: the open faces between two of its cells.
    std::array<std::vector<int>, 3> directionFaces;

    // What its boundaries are
    bool hasFixFlow = false;
    bool hasFixPressure = false;
    bool hasPressureDependentFlow = false; ///< a flow follows a curve over the pressure
    bool has1DPressureLink = false;        ///< a flow network links it to another pressure boundary
    bool hasHeatFlux = false;
    bool hasControlledFlow = true; ///< a controller drives every flow boundary

    float referenceTemperature = noReferenceTemperature; ///< °C
    int fixValueCell = -1; ///< the position in `cells` at which the pressure of a passive region is held

    // ---- What a solver of its own keeps. Its cells are named by their positions in `cells`.

    /// The outflow face that closes a region whose boundaries are all fixed flows. Only the first entries are used.
    struct FixValueBoundary {
        int id = -1; ///< of its face region
        std::vector<int> cells;
        std::vector<int> sides;     ///< +1: the cell is the face's high cell; -1: its low cell
        std::vector<double> values; ///< the face's area, m²
    };

    struct BoundaryRecord {
        int id = -1;
        std::vector<int> cells;
        std::vector<int> items;
        std::vector<double> values;
    };

    struct FacePairRecord {
        std::vector<int> sideA;
        std::vector<int> sideB;
        int tag = 0;
    };

    std::vector<int> localCells;    ///< each cell's number on this process, or -1; empty in a serial run
    std::vector<double> cellValues; ///< the solution, indexed like `localCells`
    CFDGeometry::MGraph graph;
    std::vector<int> graphFaces; ///< the grid face that each face of the graph stands for
    FixValueBoundary fixValueBoundary;
    std::vector<BoundaryRecord> boundaryRecords;
    std::vector<FacePairRecord> facePairRecords;

    // ---- Joule heating

    /// A region whose `residualScale` is not above this carries no current.
    static constexpr float leastResidualScale = 1e-23f;

    std::vector<int> boundaryRegions;   ///< positions in `RegionLists::electricalFaceRegions`
    std::vector<int> resistanceRegions; ///< positions in `RegionLists::electricalResistanceFaceRegions`
    float newResidual = 0;
    float residual = 0;
    float residualScale = 1;
    float residualFactor = 1e-4f; ///< converged below this share of the scale
    int iterations = 0;
    int totalIterations = 0;
    double totalCurrentIn = 0; ///< A
    double totalCurrentOut = 0;

    explicit SolutionRegion(int expectedCells = 0) { cells.reserve(expectedCells); }
    std::unique_ptr<SolutionRegion> Clone() const { return std::make_unique<SolutionRegion>(*this); }

    /// No flow boundary reaches it.
    bool isPassive() const { return !hasFixFlow && !hasFixPressure; }
    /// Air flows through it, but nothing sets the level of its pressure.
    bool isFloating() const { return hasFixFlow && !hasFixPressure && !has1DPressureLink && !hasPressureDependentFlow; }

    // Its record: number, material, indicators and cells. The readers throw on one that is cut.
    void ReadText(std::istream& in);
    void WriteText(std::ostream& out) const;
    void ReadBinary(std::istream& in);
    void WriteBinary(std::ostream& out) const;

    /// Renumbers the cells, dropping those that the map sends to -1.
    void Reset(std::span<const int> map);
    /// Restricts every list to the cells of this process. `cells` then holds their former positions.
    void compactLocalCells();
};

} // namespace Ventrix
