#pragma once

#include "CFDGeometry/Connectivity.h"
#include "CFDGeometry/LevelGrid.h"

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

namespace CFDGeometry {

/// Where each cell of the computational grid lies in the hierarchy.
struct CellPositionTable {
    int levelCount = 0;
    /// The cell's number within its level.
    std::vector<CellNumber> cellNumber;
    std::vector<int> cellLevel;

    int cellCount() const { return static_cast<int>(cellNumber.size()); }
    bool empty() const { return cellNumber.empty(); }
};

/// The levels of a multi-level grid, finest first, with the flat list of cells and faces that the solver works on.
class LevelGridCntrl {
public:
    LevelGridCntrl() = default;
    /// A hierarchy of one level, with no cells yet.
    explicit LevelGridCntrl(LevelGrid baseGrid);
    LevelGridCntrl(const LevelGridCntrl& other);
    LevelGridCntrl(LevelGridCntrl&&) noexcept = default;
    LevelGridCntrl& operator=(const LevelGridCntrl& other) { return *this = LevelGridCntrl(other); }
    LevelGridCntrl& operator=(LevelGridCntrl&&) noexcept = default;

    // Levels. The pointers are null when there is no such level.

    int levelCount() const { return static_cast<int>(levels_.size()); }
    std::span<const LevelGrid> levels() const { return levels_; }
    std::span<LevelGrid> levels() { return levels_; }
    const LevelGrid* level(int index) const { return index >= 0 && index < levelCount() ? &levels_[index] : nullptr; }
    LevelGrid* level(int index) { return index >= 0 && index < levelCount() ? &levels_[index] : nullptr; }
    const LevelGrid* firstLevel() const { return level(0); }
    LevelGrid* firstLevel() { return level(0); }
    const LevelGrid* lastLevel() const { return level(levelCount() - 1); }
    LevelGrid* lastLevel() { return level(levelCount() - 1); }
    /// The coarsest level known to hold leaf cells, else the last.
    const LevelGrid* getTopLevel() const { return topLevel_ >= 0 ? level(topLevel_) : lastLevel(); }

    /// Halves the base grid again and again, down to a single cell.
    void buildCoarseLevels();
    /// The same up to `maxLevels` levels in all, never halving an axis to fewer than two cells.
    void buildCoarseLevels(int maxLevels);
    /// Takes the levels and `cellTotal` of `source`, without its cell table and faces.
    void copyLevelsFrom(const LevelGridCntrl& source);

    // Cells and faces

    /// The number of cells of the computational grid.
    std::int64_t cellTotal() const { return cellTotal_; }
    const CellPositionTable& cellTable() const { return cellTable_; }
    /// Replaces the cells, as a decomposition does; the faces are the caller's to replace. Throws when an entry names
    /// no cell of the levels.
    void setCellTable(CellPositionTable table);
    const Connectivity& connectivity() const { return connectivity_; }
    Connectivity& connectivity() { return connectivity_; }

    const LevelGrid& levelOfCell(int cell) const { return levels_[cellTable_.cellLevel[cell]]; }
    Box cellBox(int cell) const { return levelOfCell(cell).cellBox(cellTable_.cellNumber[cell]); }

    /// Runs those of the steps below that are still needed, so that cells, faces, per-cell face lists and direction
    /// ranges are complete. A grid that came without a cell table takes its faces from `connectivityPath` when that
    /// file exists. The levels' cell data is released unless `keepCellSets`.
    void connect(const std::string& connectivityPath = {}, bool keepCellSets = false);

    /// Numbers the leaf cells of the cell sets depth first, so the cells inside any coarse cell are consecutive.
    void setLevelIndices();
    /// Builds each level's look-up from cell number to cell.
    void setCellPositions();
    void clearCellPositions();
    bool hasCellPositions() const;
    /// Rebuilds the cell sets from the cell table.
    void setCellStatusFromPositions();
    /// Creates the faces: those of x, then y, then z, each ordered by (low cell, high cell). Needs the cell sets and
    /// the look-ups.
    void setFaceToCellConnectivity();
    /// Lists each cell's inner faces by side, ordered by neighbour.
    void setCellToFaceConnectivity();

    /// Compares nodes, cells and faces.
    bool equals(const LevelGridCntrl& other) const;

    /// The body of the grid file. Reading throws on a cut or corrupt file, and then changes nothing.
    void read(std::istream& stream, int version);
    void write(std::ostream& stream, bool withConnectivity) const;

private:
    void coarsenBaseGrid(int maxLevels, int leastCellsPerAxis);
    void rebuildLevelList();
    void setupParentChildIndexing();
    void readBody(std::istream& stream, int version);

    std::vector<LevelGrid> levels_;
    int topLevel_ = -1;
    std::int64_t cellTotal_ = 0;
    CellPositionTable cellTable_;
    Connectivity connectivity_;
};

/// Puts the nodes of all levels back where they were when the guard was made. The radiation geometry shifts the
/// nodes of a copy of the levels, which it drops afterwards, so no solve needs one; it is for code that shifts the
/// grid's own levels.
class LevelCoordinatesGuard {
public:
    explicit LevelCoordinatesGuard(LevelGridCntrl& levels) : levels_(levels), saved_(levels.firstLevel()->coordinates())
    {
    }
    ~LevelCoordinatesGuard() { levels_.firstLevel()->setCoordinates(saved_, true); }
    LevelCoordinatesGuard(const LevelCoordinatesGuard&) = delete;
    LevelCoordinatesGuard& operator=(const LevelCoordinatesGuard&) = delete;

private:
    LevelGridCntrl& levels_;
    NodeCoordinates saved_;
};

} // namespace CFDGeometry
