#pragma once

#include "CFDGeometry/LevelGridCntrl.h"
#include "Ventrix/Grid/ComputationalGrid.h"

namespace Ventrix {

/// A grid with local refinement: its cells are cells of nested tensor-product levels, level 0 the finest, and a side of
/// a cell may have several faces. A face has the size of the finer of its two cells.
///
/// A grid from a file is made ready by `readFile` (or `read`), `connect` and `setUp`. The class is final and its short
/// queries are inline, so they cost an array access when called on a `MultiLevelGrid`. Gradients are in
/// MultiLevelGradients.h.
class MultiLevelGrid final : public ComputationalGrid {
public:
    MultiLevelGrid() : ComputationalGrid(GridKind::MultiLevel) {}
    /// Takes connected levels (CFDGeometry/LevelGridBuilder.h) and sets the grid up, geometry included.
    explicit MultiLevelGrid(CFDGeometry::LevelGridCntrl levels);

    // ---- Files and life cycle

    /// Reads the header or first line of a grid file; none when it is not a multi-level grid's.
    static std::optional<int> readFileVersion(std::istream& stream);
    void readFile(const std::string& path) override;
    void read(std::istream& stream, int version) override;
    void writeFile(const std::string& path, bool withConnectivity) const override;
    void write(std::ostream& stream, bool withConnectivity) const override;
    /// Completes the cells and faces of a grid that was read: see `LevelGridCntrl::connect`.
    void connect(const std::string& connectivityPath = {}, bool keepCellSets = false);

    std::unique_ptr<ComputationalGrid> create() const override;
    std::unique_ptr<ComputationalGrid> clone() const override;
    void setUp(bool skipGeometry) override;
    void resetFlags() override;
    void computeGeometry() override;
    bool sameGeometry(const ComputationalGrid& other) const override;
    /// Makes room for appended faces: open, with no flags and no area yet. The face count is the caller's to set.
    void resizeFaceArrays(int count);

    // ---- The arrays. Faces come as all of x, then y, then z, and include those on the boundary.

    const CFDGeometry::LevelGridCntrl& levelGridCntrl() const { return levels_; }
    /// After changing the cells through this, call `setUp` again.
    CFDGeometry::LevelGridCntrl& levelGridCntrl() { return levels_; }
    const CFDGeometry::CellPositionTable& cellTable() const { return levels_.cellTable(); }
    const CFDGeometry::Connectivity& connectivity() const { return levels_.connectivity(); }
    CFDGeometry::Connectivity& connectivity() { return levels_.connectivity(); }
    const MGraph& graph() const { return connectivity().graph; }

    std::span<const int> cellLevels() const { return cellTable().cellLevel; }
    std::span<const int> faceLowCells() const { return graph().faceLowCell; }
    std::span<const int> faceHighCells() const { return graph().faceHighCell; }
    std::span<const std::uint8_t> faceDirections() const { return connectivity().faceDirections; }
    /// In m²; empty until `computeGeometry`.
    std::span<const float> faceAreas() const { return faceAreaValues_; }
    std::span<float> faceAreas() { return faceAreaValues_; }
    /// From 0 (closed) to 1; empty until `computeGeometry` or `resetOpenAreaFractions`.
    std::span<const float> openAreaFractions() const { return openAreaFractions_; }
    std::span<float> openAreaFractions() { return openAreaFractions_; }
    /// The open faces normal to `dir` as of the last `buildOpenFaceLists`, ascending.
    std::span<const int> openFacesByDirection(int dir) const { return openFacesByDirection_[dir]; }
    /// The same faces as runs of consecutive numbers, ascending.
    std::span<const FaceRun> openFaceRunsByDirection(int dir) const { return openFaceRunsByDirection_[dir]; }

    /// All set after `setUp`, boundary faces too.
    BitSet& openFaceFlags() { return openFaceFlags_; }
    const BitSet& openFaceFlags() const { return openFaceFlags_; }
    /// All clear after `setUp`.
    BitSet& boundaryFaceFlags() { return boundaryFaceFlags_; }
    const BitSet& boundaryFaceFlags() const { return boundaryFaceFlags_; }
    /// Walls on that side of a cell: `lowSide` holds the faces that are walls for their high cell.
    BitSet& wallFaceFlags(int side) { return wallFaceFlags_[side]; }
    const BitSet& wallFaceFlags(int side) const { return wallFaceFlags_[side]; }
    /// The faces whose open area a controller sets. Sized by whoever fills it.
    BitSet& adjustableFaceFlags() { return adjustableFaceFlags_; }
    const BitSet& adjustableFaceFlags() const { return adjustableFaceFlags_; }
    /// The cells that have a face with open area on that side.
    const BitSet& openCellSides(int dir, int side) const { return openCellSides_[sideIndex(dir, side)]; }

    // ---- Flags and open areas

    bool isFaceOpen(int face) const override { return openFaceFlags_[face]; }
    void setFaceOpen(int face, bool open) override { openFaceFlags_.set(face, open); }
    bool isBoundaryFace(int face) const override { return boundaryFaceFlags_[face]; }
    bool isWallFace(int face, int cell) const override { return wallFaceFlags_[wallSide(face, cell)][face]; }
    void setWallFace(int face, int cell, bool wall) { wallFaceFlags_[wallSide(face, cell)].set(face, wall); }
    bool isOpenCellSide(int cell, int dir, int side) const { return openCellSides(dir, side)[cell]; }
    void setOpenCellSide(int cell, int dir, int side, bool open)
    {
        openCellSides_[sideIndex(dir, side)].set(cell, open);
    }
    void clearOpenCellSides();
    void writeOpenCellSides(const std::string& path) const;
    /// Sets the flags that the file sets and clears none. Does nothing when there is no file.
    void readOpenCellSides(const std::string& path);

    void buildOpenFaceLists() override;
    void resetOpenAreaFractions() override;
    void resetAdjustableFaceFractions() override;
    void setClosedFaceFraction(float fraction) override;
    void closeBlockedCellFaces(std::span<const int> cellGroups,
                               const std::function<void()>& closeLeakyFaces = {}) override;
    void markRegionAcross(std::span<const int> cells, int dir, int side, bool marked) override;
    void clearTangentialExclusions(std::span<const int> cells, std::span<const int> faces) override;

    // ---- Geometry

    int cellLevel(int cell) const { return cellTable().cellLevel[cell]; }
    Box cellBounds(int cell) const override { return levels_.cellBox(cell); }
    float cellFaceArea(int dir, int cell) const override { return cellVolume(cell) / cellWidth(dir, cell); }
    Box faceBounds(int face) const override;
    /// Anticlockwise about the face's axis, from its lowest corner.
    std::array<Point, 4> faceCellCorners(int face) const;
    float faceArea(int face) const override
    {
        return faceAreaValues_.empty() ? static_cast<float>(faceBounds(face).crossSection(faceDirection(face)))
                                       : faceAreaValues_[face];
    }
    float openFaceArea(int face) const override
    {
        return faceAreaValues_.empty() || openAreaFractions_.empty() ? faceArea(face)
                                                                     : faceAreaValues_[face] * openAreaFractions_[face];
    }
    Box domainBounds() const override;
    double meanCellWidth(int axis) const override;
    bool isInsideDomain(const Point&) const override { return true; }

    // ---- Topology. A cell's faces come low sides first.

    int faceDirection(int face) const override { return connectivity().faceDirection(face); }
    FaceCells faceCells(int face) const override { return {graph().faceLowCell[face], graph().faceHighCell[face]}; }
    int faceCell(int face, int side) const override
    {
        return side == lowSide ? graph().faceLowCell[face] : graph().faceHighCell[face];
    }
    /// -1 for a cell that is not on the face.
    int faceSide(int face, int cell) const override
    {
        return cell == faceCell(face, highSide) ? lowSide : cell == faceCell(face, lowSide) ? highSide : -1;
    }
    /// 0 for a cell that is not on the face.
    int faceSign(int face, int cell) const override
    {
        return cell == faceCell(face, highSide) ? 1 : cell == faceCell(face, lowSide) ? -1 : 0;
    }
    int neighbourAcrossFace(int face, int cell) const override
    {
        return faceCell(face, cell == faceCell(face, highSide) ? lowSide : highSide);
    }
    int neighbourCell(int face, int cell, int, int) const override
    {
        return faceSign(face, cell) == 0 ? -1 : neighbourAcrossFace(face, cell);
    }
    int faceBetweenCells(int lowCell, int highCell) const override;
    int faceBetweenCellsAnyOrder(int cellA, int cellB) const override;

    /// The inner faces, of all directions, on the cell's low or high sides.
    std::span<const int> facesOnSide(int cell, int side) const
    {
        return side == lowSide ? graph().lowerFacesOf(cell) : graph().upperFacesOf(cell);
    }
    /// Calls `visit(face, neighbour)` for each inner face on one side of the cell.
    template <class Visit>
    void forEachFaceOnSide(int cell, int dir, int side, Visit&& visit) const
    {
        for (int face : facesOnSide(cell, side))
            if (faceDirection(face) == dir)
                visit(face, faceCell(face, side));
    }
    /// The same for the open ones.
    template <class Visit>
    void forEachOpenFaceOnSide(int cell, int dir, int side, Visit&& visit) const
    {
        forEachFaceOnSide(cell, dir, side, [&](int face, int neighbour) {
            if (isFaceOpen(face))
                visit(face, neighbour);
        });
    }

    void cellFaces(int cell, std::vector<int>& faces) const override { graph().cellFaces(cell, faces); }
    void cellFacesInDirection(int cell, int dir, std::vector<int>& faces) const override;
    void addCellFace(int cell, int dir, int side, std::vector<int>& faces) const override;
    void openFacesOfCell(int cell, int dir, std::vector<int>& faces) const override;
    void openFacesOfCellAll(int cell, std::vector<int>& faces) const;
    /// Appends the open faces on one side and returns their open area.
    float openFacesOnSide(int cell, int dir, int side, std::vector<int>& faces) const;
    void cellNeighbours(int cell, std::vector<int>& cells) const override { graph().cellNeighbours(cell, cells); }
    void cellNeighboursMarked(int cell, std::vector<int>& cells) override;
    void cellNeighboursOnSide(int cell, int dir, int side, std::vector<int>& cells) const;
    void openNeighbours(int cell, std::vector<int>& cells) const;
    int neighbourCountOnSide(int cell, int dir, int side) const;
    /// True when the side has no neighbour, or one whose opposite side it covers alone.
    bool isConformalOnSide(int cell, int dir, int side) const;
    /// Replaces `faces` by the faces parallel to `face` that lie next to it on one side along `dir`.
    void parallelFacesOnSide(int face, int dir, int side, std::vector<int>& faces) const;
    std::array<int, 3> countInteriorFaces() const override;

    // ---- Searches

    /// A point on a face belongs to the cell of lower index, and a point outside the grid to none. While the levels
    /// keep their cell sets, it belongs to the upper cell, and to the nearest one.
    CellHit locateCell(const Point& point, CellSearch search = {}) const override;
    /// The value of the cell that holds the point.
    std::optional<float> interpolateAt(const Point& point, int component, std::span<const float> field) const override;
    int snapToFlowCell(Point& point) const override;
    int nextCellAlongRay(int cell, const Point& from, const Vector& direction) const override;
    FacesAroundPoint facesAroundPoint(int cell, const Point& point) const override;
    FacesAroundPoint facesAroundPointCopy(int cell, const Point& point) const override;
    /// `upper` and `lower` hold each cell's values on its high and low side along `axis`. Gives the nearer side's.
    /// No solve step asks this or the next; they stay with the grid's other point queries.
    std::optional<float> sideValueAt(const Point& point, int axis, std::span<const float> upper,
                                     std::span<const float> lower) const;
    /// Interpolates between the two when both sides are open: `lower` at the low face, `upper` at the high face.
    /// (Taking the slope as lower minus upper would run away from `upper` and give 2 lower - upper at the high face.)
    std::optional<float> interpolateAtFaceSide(const Point& point, int axis, std::span<const float> upper,
                                               std::span<const float> lower) const;
    LevelPointSamples sampleLevelPoints(const LevelPointSampleRequest& request) const override;

    // ---- Sets of cells

    void labelFlowComponents(std::vector<int>& sizes, std::vector<int>& label) const override;
    void findIsolatedCells(int seedCell, std::vector<float>& reached) override;
    MGraph buildCellSetGraph(std::span<const int> cells) const override;
    /// The normals point out of the set. A side comes once for each of its faces that bounds the set.
    QuadSurface extractCellSetSurface(std::span<const int> cells) const override;
    /// Calls `visit(neighbour)` across each open face of the cell.
    template <class Visit>
    void forEachOpenNeighbour(int cell, Visit&& visit) const
    {
        graph().forEachNeighbour(cell, [&](int face, int neighbour) {
            if (isFaceOpen(face))
                visit(neighbour);
        });
    }
    /// The graph of the listed cells whose faces keep the sides of the grid's; `faceIds` gets the grid face of each.
    MGraph buildCellGraph(std::span<const int> cells, std::vector<int>& faceIds) const;

    // ---- Multigrid levels

    /// Cells grouped by the coarse cells of one level.
    struct CoarseLevelMap {
        std::vector<int> map;
        /// -1, with an empty map, when the grid has no coarser level.
        int coarseCellCount = -1;
    };

    LevelMaps buildAmgLevels(int maxLevels) const override;
    LevelMaps buildAmgLevelsForCells(int maxLevels, std::span<const int> cells) const override;
    /// One map for each level of the grid. Cells join only while they follow one another in the list.
    LevelMaps levelMapsForCells(std::span<const int> cells) const;
    /// Keeps the levels that coarsen enough, at most `maxLevels`.
    void selectAmgLevels(LevelMaps& maps, int maxLevels) const;
    /// Maps the listed cells onto the first level on which at most `targetCount` remain.
    CoarseLevelMap mapCellsToCoarseLevel(int targetCount, std::span<const int> cells) const;

    /// Joins neighbours in pairs, again and again; cells join only when their keys (their materials) are equal.
    GraphLevels agglomerate(const MGraph& fineGraph, std::span<const std::int64_t> keys) const;
    /// Keeps the pairing steps that coarsen as much as halving the grid would.
    void selectAgglomeratedLevels(GraphLevels& levels) const;
    /// Gives a high partitioning weight to the inner faces whose value is over 1000 times the smallest.
    void weightStiffFaces(MGraph& weighted, std::span<const float> faceValues) const;
    LevelMaps buildGraphHierarchy(const std::string& graphFileName) const override;

    // ---- Reports

    GridSummary writeGridSummary() const override;
    void writeCellDump(const std::string& path) const override;
    std::int64_t connectivityBytes() const override;
    std::int64_t faceConnectivityBytes() const override;

private:
    int wallSide(int face, int cell) const { return faceSign(face, cell) < 0 ? highSide : lowSide; }
    /// The cell whose side the face is: the finer one, else the high one.
    int geometryCell(int face) const;
    void takeCounts();
    bool hasOpenArea(int face) const;
    void flagOpenCellSides();

    int containingCell(const Point& point) const;
    int firstCellContaining(const Point& point) const;
    int nearestCell(const Point& point, CellSearch search) const;
    FacesAroundPoint facesAroundPointBelow(int faceLimit, int cell, const Point& point) const;

    CFDGeometry::LevelGridCntrl levels_;
    std::vector<float> faceAreaValues_;
    std::vector<float> openAreaFractions_;
    BitSet openFaceFlags_;
    BitSet boundaryFaceFlags_;
    std::array<BitSet, 2> wallFaceFlags_;
    BitSet adjustableFaceFlags_;
    std::array<BitSet, 6> openCellSides_;
    std::array<std::vector<int>, 3> openFacesByDirection_;
    std::array<std::vector<FaceRun>, 3> openFaceRunsByDirection_;
    /// The cells in order of (level, number); made by the first search for a point.
    mutable std::vector<int> cellsByPosition_;
};

} // namespace Ventrix
