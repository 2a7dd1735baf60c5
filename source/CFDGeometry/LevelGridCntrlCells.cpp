// From the hierarchy of cell sets to the flat list of cells, and back.

#include "CFDGeometry/CellStatus.h"
#include "CFDGeometry/GridSizeLimit.h"
#include "CFDGeometry/LevelGridCntrl.h"
#include "Foundation/Profiling/ProfileScope.h"

#include <algorithm>
#include <stdexcept>

namespace CFDGeometry {

namespace {

void collectLeaves(const LevelGrid& grid, const CellRange& range, CellPositionTable& table)
{
    range.forEach([&](const CellIndices& at) {
        const CellNumber cell = grid.cellNumber(at);
        if (grid.leafCells && grid.leafCells->contains(cell)) {
            table.cellNumber.push_back(cell);
            table.cellLevel.push_back(grid.levelIndex());
        } else if (grid.finer() && grid.refinedCells && grid.refinedCells->contains(cell)) {
            collectLeaves(*grid.finer(), grid.childRange(cell), table);
        }
    });
}

std::vector<int> countCellsByLevel(const CellPositionTable& table, int levelCount)
{
    std::vector<int> counts(levelCount);
    for (int level : table.cellLevel)
        ++counts[level];
    return counts;
}

} // namespace

void LevelGridCntrl::connect(const std::string& connectivityPath, bool keepCellSets)
{
    if (cellTable_.empty()) {
        setLevelIndices();
        setCellPositions();
        if (!connectivityPath.empty())
            connectivity_.readFile(connectivityPath);
    } else if (keepCellSets || connectivity_.faceCount() == 0) {
        setCellStatusFromPositions();
        setCellPositions();
    }
    if (connectivity_.faceCount() == 0)
        setFaceToCellConnectivity();

    if (!keepCellSets) {
        for (LevelGrid& grid : levels_)
            grid.releaseCellData();
        clearCellPositions();
    }
    setCellToFaceConnectivity();
    connectivity_.updateDirectionRanges();
}

void LevelGridCntrl::setCellTable(CellPositionTable table)
{
    if (table.cellLevel.size() != table.cellNumber.size())
        throw std::runtime_error("The cell table of the multi-level grid is inconsistent!\n");
    for (std::size_t cell = 0; cell < table.cellNumber.size(); ++cell) {
        const LevelGrid* grid = level(table.cellLevel[cell]);
        if (!grid || table.cellNumber[cell] < 0 || table.cellNumber[cell] >= grid->totalCellCount())
            throw std::runtime_error("The cell table of the multi-level grid names a cell outside its levels!\n");
    }
    cellTotal_ = checkedGridSize(std::ssize(table.cellNumber));
    cellTable_ = std::move(table);
}

void LevelGridCntrl::setLevelIndices()
{
    const Profiling::ProfileScope profile("SetLevelIndices");
    std::int64_t leafCount = 0;
    for (const LevelGrid& grid : levels_)
        leafCount += grid.leafCells ? grid.leafCells->count() : 0;

    CellPositionTable table{.levelCount = levelCount()};
    table.cellNumber.reserve(checkedGridSize(leafCount));
    table.cellLevel.reserve(leafCount);
    if (const LevelGrid* coarsest = lastLevel())
        collectLeaves(*coarsest, coarsest->allCells(), table);
    if (table.cellCount() != leafCount)
        throw std::runtime_error("The multi-level grid has cells whose parents are not refined!\n");
    cellTotal_ = leafCount;
    cellTable_ = std::move(table);
}

void LevelGridCntrl::setCellPositions()
{
    const Profiling::ProfileScope profile("SetCellPositions");
    clearCellPositions();
    const std::vector<int> counts = countCellsByLevel(cellTable_, levelCount());
    for (LevelGrid& grid : levels_)
        grid.cellPositions.reserve(counts[grid.levelIndex()]);
    for (int cell = 0; cell < cellTable_.cellCount(); ++cell)
        levels_[cellTable_.cellLevel[cell]].cellPositions.push_back({cellTable_.cellNumber[cell], cell});

    const Profiling::ProfileScope sorting("SortCellPositions");
    for (LevelGrid& grid : levels_)
        std::ranges::sort(grid.cellPositions, {}, &LevelGrid::CellPosition::number);
}

void LevelGridCntrl::clearCellPositions()
{
    const Profiling::ProfileScope profile("ClearCellPositions");
    for (LevelGrid& grid : levels_)
        grid.clearCellPositions();
}

bool LevelGridCntrl::hasCellPositions() const
{
    return std::ranges::any_of(levels_, [](const LevelGrid& grid) { return !grid.cellPositions.empty(); });
}

void LevelGridCntrl::setCellStatusFromPositions()
{
    const std::vector<int> counts = countCellsByLevel(cellTable_, levelCount());
    int finerLeaves = 0;
    for (LevelGrid& grid : levels_) {
        const int leaves = counts[grid.levelIndex()];
        grid.buildCellSets(grid.levelIndex() == 0,
                           {.countUnknown = false, .expectedLeaf = leaves, .expectedRefined = finerLeaves});
        finerLeaves += leaves;
    }

    // Neighbours in the table mostly share their ancestors, so the climb stops at the one inserted last.
    std::vector<CellNumber> lastRefined(levelCount(), -1);
    for (int cell = 0; cell < cellTable_.cellCount(); ++cell) {
        CellNumber number = cellTable_.cellNumber[cell];
        levels_[cellTable_.cellLevel[cell]].leafCells->insert(number);
        for (int index = cellTable_.cellLevel[cell] + 1; index < levelCount(); ++index) {
            number = levels_[index].parentOf(number);
            if (number < 0 || number == lastRefined[index])
                break;
            levels_[index].refinedCells->insert(number);
            lastRefined[index] = number;
        }
    }
    for (LevelGrid& grid : levels_) {
        grid.leafCells->finalise();
        grid.refinedCells->finalise();
    }
}

} // namespace CFDGeometry
