#pragma once

#include "CFDGeometry/LevelGrid.h"
#include "Ventrix/Grid/ComputationalGrid.h"

namespace Ventrix {

using CFDGeometry::CellIndices;
using CFDGeometry::CellRange;
using CFDGeometry::NodeCoordinates;

/// The tensor product of three ascending lists of nodes. Cell (i, j, k) has the index i + Nx (j + Ny k). The faces
/// normal to x come first, then those of y and z, each numbered like cells in an array that is one longer along its
/// axis.
///
/// Flags are kept for each side of each cell. Values on faces (open fractions, staggered velocities) are kept at the
/// face's low cell: the value of a cell's low face is at `cell - cellStride(dir)`.
///
/// The grid gives gradients and values at points (StructuredGradients.h); the terms that walls, openings and face
/// regions add to the staggered velocities, and the strain rate, are the structured solution matrix's
/// (Matrix/Structured/StructuredMomentumSources.cpp, Matrix/TurbulenceGeneration.h), which read the grid's flags and
/// widths, as the multi-level matrix does on its grid.
class StructuredGrid final : public ComputationalGrid {
public:
    /// A flag for each cell, for each `sideIndex`.
    using SideFlags = std::array<BitSet, 6>;

    /// The first line of its file.
    static constexpr std::string_view typeLine = "Structured";

    StructuredGrid() : ComputationalGrid(GridKind::Structured) {}
    /// A grid that is set up.
    explicit StructuredGrid(NodeCoordinates nodes);

    // ---- Nodes and numbering

    void addNodeCoordinate(int axis, double x) { nodes_[axis].push_back(x); }
    /// Derives the counts, strides and axis widths from the nodes. Throws for an axis without cells or with nodes out
    /// of order, and for a grid too large to number.
    void setDimensions();

    const NodeCoordinates& nodes() const { return nodes_; }
    double nodeCoordinate(int axis, int index) const { return nodes_[axis][index]; }
    double cellCentreCoordinate(int axis, int i) const { return (nodes_[axis][i] + nodes_[axis][i + 1]) / 2; }
    std::span<const float> axisWidths(int axis) const { return axisWidths_[axis]; }
    const CellIndices& dimensions() const { return dimensions_; }
    CellRange allCells() const { return {{0, 0, 0}, {dimensions_[0] - 1, dimensions_[1] - 1, dimensions_[2] - 1}}; }
    int cellStride(int dir) const { return strides_[dir]; }
    /// The step along `axis` in the numbering of the cells of a plane normal to `dir`.
    int boundaryPlaneStride(int dir, int axis) const;

    int cellIndex(const CellIndices& at) const { return at[0] + strides_[1] * at[1] + strides_[2] * at[2]; }
    CellIndices cellIndices(int cell) const
    {
        return {cell % strides_[1], cell / strides_[1] % dimensions_[1], cell / strides_[2]};
    }
    /// Not checked against the edge of the domain.
    int neighbourOf(int cell, int dir, int side) const { return cell + (2 * side - 1) * strides_[dir]; }
    /// Where the values of a cell's face are kept.
    int facePosition(int cell, int dir, int side) const { return side == highSide ? cell : cell - strides_[dir]; }
    int faceIndex(CellIndices at, int dir, int side) const;
    int faceOfCell(int cell, int dir, int side) const { return faceIndex(cellIndices(cell), dir, side); }
    /// The indices of the face's high cell, which may lie one beyond the grid.
    CellIndices faceCoordinates(int face) const;
    /// The cell below when `face` is the cell's high face along `dir`, else the cell.
    int lowerCellOnSide(int face, int cell, int dir) const;
    /// Corners 0 to 3 go round the low z face, from the lowest, first along x; 4 to 7 lie above them.
    Point cellCorner(const CellIndices& at, int corner) const;
    bool isOnDomainBoundary(int dir, int side, int coordinate) const
    {
        return coordinate == (side == lowSide ? 0 : dimensions_[dir] - 1);
    }

    // ---- Flags and arrays of the cells' sides, for the matrix and the regions to fill

    SideFlags openSides;
    SideFlags wallSides;
    SideFlags boundarySides;
    SideFlags flowSides;                   ///< with some open area; from `closeBlockedCellFaces`
    std::array<BitSet, 3> adjustableSides; ///< high faces whose open area a controller sets
    std::array<BitSet, 3> auxiliarySides;
    std::array<std::vector<float>, 3> openAreaFractions; ///< of each cell's high face
    /// Makes `setUp` size the excluded faces. The project sets it with "Use Cell Momentum Convection".
    bool usesExcludedFaces = false;

    bool isOpenSide(int cell, int dir, int side) const { return openSides[sideIndex(dir, side)][cell]; }
    bool isBoundaryFaceOfCellSide(int cell, int dir, int side) const
    {
        return boundarySides[sideIndex(dir, side)][cell];
    }
    bool isFaceOpenBetweenCells(int cellA, int cellB) const;
    /// Each cell's cross-section normal to `dir`, m².
    std::span<const float> cellFaceAreas(int dir) const { return faceAreas_[dir]; }

    // ---- Searches of this kind of grid

    /// The upper cell at a node, the nearest one outside the grid.
    int cellIndexAlongAxis(int axis, double x) const;
    CellIndices cellIndicesAt(const Point& point) const;
    /// Never empty.
    CellRange cellRangeOfBox(const Box& box) const;
    NodeCoordinates nodesOfRange(const CellRange& range) const;
    NodeCoordinates nodesOfBox(const Box& box) const { return nodesOfRange(cellRangeOfBox(box)); }

    // ---- ComputationalGrid

    void readFile(const std::string& path) override;
    void read(std::istream& stream, int version) override;
    void writeFile(const std::string& path, bool withConnectivity) const override;
    void write(std::ostream& stream, bool withConnectivity) const override;
    std::unique_ptr<ComputationalGrid> create() const override { return std::make_unique<StructuredGrid>(); }
    std::unique_ptr<ComputationalGrid> clone() const override { return std::make_unique<StructuredGrid>(*this); }
    /// Also marks the sides on the edge of the domain as closed boundary sides.
    void setUp(bool skipGeometry) override;
    void computeGeometry() override;
    bool sameGeometry(const ComputationalGrid& other) const override;

    void markRegionAcross(std::span<const int> cells, int dir, int side, bool marked) override;
    void clearTangentialExclusions(std::span<const int> cells, std::span<const int> faces) override;

    bool isFaceOpen(int face) const override;
    void setFaceOpen(int face, bool open) override;
    bool isFlowFace(int face, int cell) const override { return flowSides[sideOf(face, cell)][cell]; }
    bool isBoundaryFace(int face) const override;
    bool isBoundaryFaceSide(int, int cell, int dir, int side) const override
    {
        return isBoundaryFaceOfCellSide(cell, dir, side);
    }
    bool isWallFace(int face, int cell) const override { return wallSides[sideOf(face, cell)][cell]; }
    void resetFlowFaceFlags() override;
    void resetAuxCellFlags() override;

    void resetOpenAreaFractions() override;
    void resetAdjustableFaceFractions() override;
    void setClosedFaceFraction(float fraction) override;
    /// The groups take no part here, and no face of a structured grid is leaky: `closeLeakyFaces` is not called.
    void closeBlockedCellFaces(std::span<const int> cellGroups,
                               const std::function<void()>& closeLeakyFaces = {}) override;

    Box cellBounds(int cell) const override;
    float cellFaceArea(int dir, int cell) const override;
    Box faceBounds(int face) const override;
    float faceArea(int face) const override;
    /// faceArea(face) of a face of `cell`, the same value from the cell's side, without finding the face's place.
    float faceAreaOfCell(int face, int cell) const { return faceAreas_[faceDirection(face)][cell]; }
    float openFaceArea(int face) const override { return faceArea(face); }
    Box domainBounds() const override;
    double meanCellWidth(int axis) const override;
    bool isInsideDomain(const Point& point) const override;

    int faceDirection(int face) const override { return (face >= faceOffsets_[1]) + (face >= faceOffsets_[2]); }
    FaceCells faceCells(int face) const override;
    int faceCell(int face, int side) const override;
    int faceSide(int face, int cell) const override { return faceCells(face).high == cell ? lowSide : highSide; }
    int faceSign(int face, int cell) const override { return 1 - 2 * faceSide(face, cell); }
    int neighbourAcrossFace(int face, int cell) const override { return faceCell(face, faceSide(face, cell)); }
    int neighbourCell(int, int cell, int dir, int side) const override { return neighbourOf(cell, dir, side); }
    int faceBetweenCells(int lowCell, int highCell) const override;
    int faceBetweenCellsAnyOrder(int cellA, int cellB) const override;
    void cellFaces(int cell, std::vector<int>& faces) const override;
    void cellFacesInDirection(int cell, int dir, std::vector<int>& faces) const override;
    void addCellFace(int cell, int dir, int side, std::vector<int>& faces) const override;
    void openFacesOfCell(int cell, int dir, std::vector<int>& faces) const override;
    void cellNeighbours(int cell, std::vector<int>& cells) const override;
    void cellNeighboursMarked(int cell, std::vector<int>& cells) override { cellNeighbours(cell, cells); }
    std::array<int, 3> countInteriorFaces() const override;

    CellHit locateCell(const Point& point, CellSearch search = {}) const override;
    std::optional<float> interpolateAt(const Point& point, int component, std::span<const float> field) const override;
    int snapToFlowCell(Point& point) const override;
    int nextCellAlongRay(int cell, const Point& from, const Vector& direction) const override;
    FacesAroundPoint facesAroundPoint(int cell, const Point& point) const override;

    void labelFlowComponents(std::vector<int>& sizes, std::vector<int>& label) const override;
    void findIsolatedCells(int seedCell, std::vector<float>& reached) override;
    MGraph buildCellSetGraph(std::span<const int> cells) const override;
    /// The normals point into the set.
    QuadSurface extractCellSetSurface(std::span<const int> cells) const override;

    GridSummary writeGridSummary() const override;
    void writeCellDump(const std::string& path) const override;

    /// Calls `visit(neighbour)` across each open side of the cell.
    template <class Visit>
    void forEachOpenNeighbour(int cell, Visit&& visit) const
    {
        for (int side = 0; side < 6; ++side)
            if (openSides[side][cell])
                visit(neighbourOf(cell, side / 2, side % 2));
    }

private:
    int sideOf(int face, int cell) const { return sideIndex(faceDirection(face), faceSide(face, cell)); }
    /// By the flags once the grid is set up, and by the cell's place before.
    bool hasNeighbour(int cell, int dir, int side) const;
    /// The axis along which two adjacent cells differ, or -1.
    int directionBetween(int cellA, int cellB) const;
    CellIndices faceArrayDimensions(int dir) const;

    NodeCoordinates nodes_;
    std::array<std::vector<float>, 3> axisWidths_;
    std::array<std::vector<float>, 3> faceAreas_;
    CellIndices dimensions_{};
    std::array<int, 3> strides_{};
    std::array<int, 3> faceOffsets_{};
};

// Inline: the face loops of the wall functions and surface fluxes call these for every face of every iteration.

inline CellIndices StructuredGrid::faceArrayDimensions(int dir) const
{
    CellIndices counts = dimensions_;
    ++counts[dir];
    return counts;
}

inline CellIndices StructuredGrid::faceCoordinates(int face) const
{
    const int dir = faceDirection(face);
    const CellIndices counts = faceArrayDimensions(dir);
    const int place = face - faceOffsets_[dir];
    return {place % counts[0], place / counts[0] % counts[1], place / counts[0] / counts[1]};
}

inline FaceCells StructuredGrid::faceCells(int face) const
{
    const int dir = faceDirection(face);
    const CellIndices at = faceCoordinates(face);
    return {at[dir] > 0 ? cellIndex(at) - strides_[dir] : -1, at[dir] < dimensions_[dir] ? cellIndex(at) : -1};
}

inline int StructuredGrid::faceCell(int face, int side) const
{
    const FaceCells cells = faceCells(face);
    return side == lowSide ? cells.low : cells.high;
}

inline bool StructuredGrid::isFaceOpen(int face) const
{
    const auto [low, high] = faceCells(face);
    return low >= 0 && high >= 0 && isOpenSide(low, faceDirection(face), highSide);
}

inline bool StructuredGrid::isBoundaryFace(int face) const
{
    const auto [low, high] = faceCells(face);
    return low < 0 || high < 0;
}

} // namespace Ventrix
