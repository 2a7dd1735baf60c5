#pragma once

#include "Ventrix/Grid/GridTypes.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>

namespace Ventrix {

/// What the structured and the multi-level grid have in common: box-shaped cells, faces normal to an axis, and flags.
///
/// Cells and faces are numbered from 0; -1 means none, and arguments are not checked. `dir` is 0, 1 or 2 for x, y or z;
/// `side` is `lowSide` or `highSide`. A face's low cell lies on its negative side. Lengths are in m. Operations that
/// take a list of faces or cells to fill *append* to it. Loops over all cells or faces should use the arrays of the
/// concrete grid, not these virtual calls.
class ComputationalGrid {
public:
    virtual ~ComputationalGrid() = default;

    GridKind kind() const { return kind_; }
    int cellCount() const { return cellCount_; }
    int faceCount() const { return faceCount_; }
    void setCellCount(int count) { cellCount_ = count; }
    void setFaceCount(int count) { faceCount_ = count; }

    // ---- Files and life cycle

    virtual void readFile(const std::string& path) = 0;
    /// Reads what follows the file's header or first line.
    virtual void read(std::istream& stream, int version) = 0;
    virtual void writeFile(const std::string& path, bool withConnectivity) const = 0;
    virtual void write(std::ostream& stream, bool withConnectivity) const = 0;
    /// An empty grid of the same kind.
    virtual std::unique_ptr<ComputationalGrid> create() const = 0;
    virtual std::unique_ptr<ComputationalGrid> clone() const = 0;
    /// Sets the counts, sizes all flag sets and, unless told to skip it, computes the geometry.
    virtual void setUp(bool skipGeometry) = 0;
    /// Makes the cell and face flags anew for the current counts.
    virtual void resetFlags() {}
    /// Fills the arrays of widths, volumes and areas, and opens every face fully.
    virtual void computeGeometry() = 0;
    virtual bool sameGeometry(const ComputationalGrid& other) const = 0;

    // ---- Kinds of cell

    /// Inside solid objects.
    BitSet& solidCells() { return solidCells_; }
    const BitSet& solidCells() const { return solidCells_; }
    /// Not part of the domain.
    BitSet& dummyCells() { return dummyCells_; }
    const BitSet& dummyCells() const { return dummyCells_; }
    /// Owned by another process.
    BitSet& haloCells() { return haloCells_; }
    const BitSet& haloCells() const { return haloCells_; }
    /// Cut by an object's surface.
    BitSet& hybridCells() { return hybridCells_; }
    const BitSet& hybridCells() const { return hybridCells_; }

    bool isSolidCell(int cell) const { return solidCells_[cell]; }
    bool isDummyCell(int cell) const { return dummyCells_[cell]; }
    bool isHaloCell(int cell) const { return haloCells_[cell]; }
    bool isHybridCell(int cell) const { return !hybridCells_.empty() && hybridCells_[cell]; }
    bool isFlowCell(int cell) const { return !isDummyCell(cell) && !isSolidCell(cell); }
    bool isOwnedFlowCell(int cell) const { return isFlowCell(cell) && !isHaloCell(cell); }
    /// Calls `visit(first, end)` for each run of flow cells [first, end), in ascending order, so that a loop over the
    /// cells of a run need not test each.
    template <class Visit>
    void forEachFlowCellRun(Visit&& visit) const
    {
        dummyCells_.forEachRunOfNeither(solidCells_, [&](std::size_t first, std::size_t end) {
            visit(static_cast<int>(first), static_cast<int>(end));
        });
    }
    void setAllCellsHybrid(bool hybrid) { hybridCells_.assign(cellCount_, hybrid); }

    /// Face regions tag the cells that they act on, such as the cells beside a wall.
    const BitSet& cellTags() const { return cellTags_; }
    bool isCellTagged(int cell) const { return cellTags_[cell]; }
    void setCellTagged(int cell, bool tagged) { cellTags_.set(cell, tagged); }

    // ---- Cell marks: scratch flags. Whoever sets them clears them.

    bool isCellMarked(int cell) const { return cellMarks_[cell]; }
    void setCellMarked(int cell, bool marked) { cellMarks_.set(cell, marked); }
    /// Sizes the marks first when the grid is not set up.
    void setCellsMarked(std::span<const int> cells, bool marked);
    void markCells(std::span<const int> cells) { setCellsMarked(cells, true); }
    void unmarkCells(std::span<const int> cells) { setCellsMarked(cells, false); }
    void clearCellMarks() { cellMarks_.assign(cellCount_); }
    /// Marks a region's cells and their neighbours on one side. An operation of the interface that no step of a solve
    /// asks for.
    virtual void markRegionAcross(std::span<const int> cells, int dir, int side, bool marked) = 0;
    /// True when the cell or the one across the face is marked. With a group's material volumes marked, these are the
    /// entries that its face regions keep.
    bool bordersMarkedCell(int face, int cell) const;

    // ---- Face flags

    /// Excluded faces are left out of `openFacesOfCell`.
    const BitSet& excludedFaces() const { return excludedFaces_; }
    bool isFaceExcluded(int face) const { return !excludedFaces_.empty() && excludedFaces_[face]; }
    void setFaceExcluded(int face, bool excluded) { excludedFaces_.set(face, excluded); }
    /// Takes back the exclusion of the faces around each (cell, face) entry of a face region.
    virtual void clearTangentialExclusions(std::span<const int> cells, std::span<const int> faces) = 0;

    /// Scratch flags.
    bool isFaceFlagged(int face) const { return flaggedFaces_[face]; }
    void setFaceFlagged(int face, bool flagged) { flaggedFaces_.set(face, flagged); }
    void setFacesFlagged(std::span<const int> faces, bool flagged);

    virtual bool isFaceOpen(int face) const = 0;
    virtual bool isFaceOpenBetween(int face, int /*cellA*/, int /*cellB*/) const { return isFaceOpen(face); }
    virtual void setFaceOpen(int face, bool open) = 0;
    virtual bool isFlowFace(int face, int /*cell*/) const { return isFaceOpen(face); }
    /// The face is on the boundary of the domain. The solution matrix sets these flags.
    virtual bool isBoundaryFace(int face) const = 0;
    virtual bool isBoundaryFaceOfCell(int face, int /*cell*/) const { return isBoundaryFace(face); }
    virtual bool isBoundaryFaceSide(int face, int /*cell*/, int /*dir*/, int /*side*/) const
    {
        return isBoundaryFace(face);
    }
    /// The face is a wall as seen from `cell`.
    virtual bool isWallFace(int face, int cell) const = 0;
    virtual void buildOpenFaceLists() {}
    virtual void resetFlowFaceFlags() {}
    virtual void resetAuxCellFlags() {}

    // ---- Open areas

    /// A face lets flow through only when more than this fraction of it is open.
    float minOpenFraction() const { return minOpenFraction_; }
    void setMinOpenFraction(float fraction) { minOpenFraction_ = fraction; }
    virtual void resetOpenAreaFractions() = 0;
    /// Opens fully the faces whose open area a controller sets.
    virtual void resetAdjustableFaceFractions() = 0;
    /// Gives every face that is not open this open fraction.
    virtual void setClosedFaceFraction(float fraction) = 0;
    /// Leaves no open area around dummy and solid cells, nor between cells of different groups (`cellGroups` is empty,
    /// or has a number or -1 for each cell). Then, on a grid that joins cells of several levels, `closeLeakyFaces` (the
    /// hybrid cells' own closing, which the grid cannot know) runs before the cell sides that have open area left are
    /// flagged.
    virtual void closeBlockedCellFaces(std::span<const int> cellGroups,
                                       const std::function<void()>& closeLeakyFaces = {}) = 0;

    // ---- Geometry of cells

    /// One value for each cell; empty until `computeGeometry`.
    std::span<const float> cellVolumes() const { return cellVolumeValues_; }
    std::span<const float> cellWidths(int dir) const { return cellWidthValues_[dir]; }

    virtual Box cellBounds(int cell) const = 0;
    Point cellCentre(int cell) const { return cellBounds(cell).centre(); }
    float cellVolume(int cell) const
    {
        return cellVolumeValues_.empty() ? static_cast<float>(cellBounds(cell).volume()) : cellVolumeValues_[cell];
    }
    float cellWidth(int dir, int cell) const
    {
        const std::vector<float>& widths = cellWidthValues_[dir];
        return widths.empty() ? static_cast<float>(cellBounds(cell).width(dir)) : widths[cell];
    }
    float minCellWidth(int cell) const
    {
        return std::min({cellWidth(0, cell), cellWidth(1, cell), cellWidth(2, cell)});
    }
    /// The cell's cross-section normal to `dir`.
    virtual float cellFaceArea(int dir, int cell) const = 0;
    /// The centre of a whole side of the cell.
    Point cellFaceCentre(int cell, int dir, int side) const { return cellBounds(cell).face(dir, side).centre(); }
    /// The cell's width along the axis nearest to `direction`.
    double cellSizeAlong(int cell, const Vector& direction) const;

    // ---- Geometry of faces

    virtual Box faceBounds(int face) const = 0;
    FaceBox faceBox(int face) const { return {faceBounds(face), faceDirection(face)}; }
    Point faceCentre(int face) const { return faceBounds(face).centre(); }
    virtual float faceArea(int face) const = 0;
    /// faceArea(face) of a face of `cell`; a grid whose faces have the areas of their cells' sides finds it faster.
    float faceAreaOfCell(int face, int) const { return faceArea(face); }
    virtual float faceAreaSeenFrom(int face, int /*cell*/) const { return faceArea(face); }
    /// The face's area times its open fraction, where the grid keeps one for each face.
    virtual float openFaceArea(int face) const = 0;
    /// Both take two adjacent cells, the low one first.
    float faceAreaBetween(int cellA, int cellB) const { return faceArea(faceBetweenCells(cellA, cellB)); }
    AreaAndWidths areaAndWidths(int cellA, int cellB) const;
    AreaAndHalfWidth faceAreaAndHalfWidth(int face, int cell) const
    {
        return {faceAreaSeenFrom(face, cell), 0.5f * cellWidth(faceDirection(face), cell)};
    }

    // ---- Geometry of the domain

    virtual Box domainBounds() const = 0;
    double domainLength(int axis) const { return domainBounds().width(axis); }
    /// Of the finest level.
    virtual double meanCellWidth(int axis) const = 0;
    virtual bool isInsideDomain(const Point& point) const = 0;
    /// Where a ray leaves through the side of the domain that it points at most; none when it misses that side.
    std::optional<Point> domainExitPoint(const Point& point, const Vector& direction) const;

    // ---- Topology

    virtual int faceDirection(int face) const = 0;
    virtual FaceCells faceCells(int face) const = 0;
    /// The face's low cell (side 0) or high cell (side 1).
    virtual int faceCell(int face, int side) const = 0;
    /// The side of `cell` on which the face lies: 0 when the cell is the face's high cell, 1 when it is its low cell.
    virtual int faceSide(int face, int cell) const = 0;
    /// +1 when the cell is the face's high cell, -1 when it is its low cell: the sign of flow along the axis into it.
    virtual int faceSign(int face, int cell) const = 0;
    /// -1 at the boundary.
    virtual int neighbourAcrossFace(int face, int cell) const = 0;
    /// The neighbour for callers that know both the face and the side: each grid uses what is quicker for it.
    virtual int neighbourCell(int face, int cell, int dir, int side) const = 0;
    /// The face with this low and this high cell.
    virtual int faceBetweenCells(int lowCell, int highCell) const = 0;
    virtual int faceBetweenCellsAnyOrder(int cellA, int cellB) const = 0;

    /// The multi-level grid lists no face that lacks a cell on its other side: find those in its face arrays.
    virtual void cellFaces(int cell, std::vector<int>& faces) const = 0;
    virtual void cellFacesInDirection(int cell, int dir, std::vector<int>& faces) const = 0;
    /// The faces on one side of the cell.
    virtual void addCellFace(int cell, int dir, int side, std::vector<int>& faces) const = 0;
    void cellFacesWithSides(int cell, std::vector<int>& faces, std::vector<int>& sides) const;
    /// One list for each `sideIndex`.
    void cellFacesByDirectionSide(int cell, std::array<std::vector<int>, 6>& faces) const;
    /// The cell's faces normal to `dir` that are open and not excluded.
    virtual void openFacesOfCell(int cell, int dir, std::vector<int>& faces) const = 0;
    /// The cells across the cell's faces. Clear the list first: the grids differ in whether they do.
    virtual void cellNeighbours(int cell, std::vector<int>& cells) const = 0;
    /// Replaces `cells` by the unmarked neighbours; the multi-level grid adds those across edges.
    virtual void cellNeighboursMarked(int cell, std::vector<int>& cells) = 0;
    /// For each direction, the faces between two cells that are neither dummy nor halo cells.
    virtual std::array<int, 3> countInteriorFaces() const = 0;

    /// Writes `value` at the cell and, through an open face, at its neighbour; with `keepTagged` not at tagged cells.
    void setValueAcrossFace(std::span<float> field, int face, int cell, float value, bool keepTagged) const;

    // ---- Searches

    /// The cell that holds the point or, when that is not acceptable, its nearest acceptable neighbour; else -1.
    int findCell(const Point& point, CellSearch search = {}) const { return locateCell(point, search).cell; }
    virtual CellHit locateCell(const Point& point, CellSearch search = {}) const = 0;
    /// The value of a cell field at a point; none outside the grid. `component` is the axis of a velocity, else -1.
    virtual std::optional<float> interpolateAt(const Point& point, int component,
                                               std::span<const float> field) const = 0;
    /// Moves a point that lies in a blocked cell onto the nearest flow cell beside it, and returns its cell or -1.
    virtual int snapToFlowCell(Point& point) const = 0;
    /// The cell that a ray from `from`, inside `cell`, enters next.
    virtual int nextCellAlongRay(int cell, const Point& from, const Vector& direction) const = 0;
    virtual FacesAroundPoint facesAroundPoint(int cell, const Point& point) const = 0;
    /// The same without the split faces of hybrid cells.
    virtual FacesAroundPoint facesAroundPointCopy(int cell, const Point& point) const
    {
        return facesAroundPoint(cell, point);
    }
    /// The first flow cell along a ray from `point` in `cell`, at most three cells on; else -1.
    int walkToFlowCell(int cell, const Point& point, const Vector& direction) const;
    /// A field as a cloud of points. Only the multi-level grid gives any. No step of a solve asks for it.
    virtual LevelPointSamples sampleLevelPoints(const LevelPointSampleRequest&) const { return {}; }

    // ---- Sets of cells

    /// Numbers the groups of owned flow cells that open faces connect: the size of each, and each cell's group or -1.
    virtual void labelFlowComponents(std::vector<int>& sizes, std::vector<int>& label) const = 0;
    /// Notes the owned flow cells that open faces do not connect with the seed. `reached` becomes 1 or 0 for each cell.
    /// No step of a solve asks for it; the list that it leaves is what `writeIsolatedCells` writes.
    virtual void findIsolatedCells(int seedCell, std::vector<float>& reached) = 0;
    std::span<const int> isolatedCells() const { return isolatedCells_; }
    void setIsolatedCells(std::vector<int> cells) { isolatedCells_ = std::move(cells); }
    int isolatedCellCount() const { return static_cast<int>(isolatedCells_.size()); }
    /// Appends `cells` to `ordered` breadth first from the seeds, given as positions in `cells`. The cells that no seed
    /// reaches are left out, and stay marked.
    void collectConnected(std::span<const int> seedPositions, std::span<const int> cells, std::vector<int>& ordered);
    /// The ordered graph of the listed cells, numbered by their positions in the list.
    virtual MGraph buildCellSetGraph(std::span<const int> cells) const = 0;
    /// The cell sides that bound the listed cells.
    virtual QuadSurface extractCellSetSurface(std::span<const int> cells) const = 0;

    // ---- Multigrid levels. Only the multi-level grid gives any.

    void attachCoarseningControl(const CoarseningControl& control) { coarseningControl_ = control; }
    const std::optional<CoarseningControl>& coarseningControl() const { return coarseningControl_; }
    /// One map for each multigrid level, from the grid's own levels. The last map's targets are not a level.
    virtual LevelMaps buildAmgLevels(int /*maxLevels*/) const { return {}; }
    /// The same with the listed cells as the finest level.
    virtual LevelMaps buildAmgLevelsForCells(int /*maxLevels*/, std::span<const int> /*cells*/) const { return {}; }
    /// One map for each level, from the cell graph alone. `graphFileName` is a scratch file.
    virtual LevelMaps buildGraphHierarchy(const std::string& /*graphFileName*/) const { return {}; }

    // ---- Reports

    virtual GridSummary writeGridSummary() const = 0;
    /// Lists every cell with its flags, for checking a grid by eye.
    virtual void writeCellDump(const std::string& path) const = 0;
    /// Writes no file when there are none.
    void writeIsolatedCells(const std::string& path) const;
    /// Estimates of the storage that the connectivity needs. No step of a solve reports them.
    virtual std::int64_t connectivityBytes() const { return 0; }
    virtual std::int64_t faceConnectivityBytes() const { return 0; }

protected:
    explicit ComputationalGrid(GridKind kind) : kind_(kind) {}
    ComputationalGrid(const ComputationalGrid&) = default;
    ComputationalGrid(ComputationalGrid&&) = default;
    ComputationalGrid& operator=(const ComputationalGrid&) = default;
    ComputationalGrid& operator=(ComputationalGrid&&) = default;

    /// Sizes and clears the solid, dummy, halo, hybrid and tag sets.
    void resetCellFlags();
    /// Fills the widths and volumes from `cellBounds`.
    void computeCellGeometry();
    bool isAcceptable(int cell, CellSearch search) const;
    /// The acceptable candidate whose centre is nearest to the point, the first of equals; else -1.
    int nearestAcceptableCell(std::span<const int> candidates, const Point& point, CellSearch search) const;

    std::vector<int> isolatedCells_;
    BitSet excludedFaces_;
    BitSet flaggedFaces_;

private:
    GridKind kind_;
    int cellCount_ = 0;
    int faceCount_ = 0;
    std::array<std::vector<float>, 3> cellWidthValues_;
    std::vector<float> cellVolumeValues_;
    BitSet cellMarks_;
    BitSet cellTags_;
    BitSet solidCells_;
    BitSet dummyCells_;
    BitSet haloCells_;
    BitSet hybridCells_;
    std::optional<CoarseningControl> coarseningControl_;
    float minOpenFraction_ = 1e-4f;
};

} // namespace Ventrix
