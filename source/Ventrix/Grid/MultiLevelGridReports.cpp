// The summary, the dump and the storage estimates.

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Grid/GridSummary.h"
#include "Ventrix/Grid/MultiLevelGrid.h"

#include <fmt/core.h>

#include <algorithm>

namespace Ventrix {

namespace {

/// Up to the coarsest level that has cells: empty levels below it are counted, those above it are not. The levels'
/// cell sets, from which the coarsest level with cells could also be read, are released once the grid is connected, so
/// it is taken from the cell table, which holds the same cells.
void summariseLevels(const MultiLevelGrid& grid, GridSummary& summary)
{
    std::vector<int> counts(grid.cellLevels().empty() ? 0 : std::ranges::max(grid.cellLevels()) + 1);
    for (int level : grid.cellLevels())
        ++counts[level];

    std::string available = "Multilevel";
    for (std::size_t level = 0; level < counts.size(); ++level) {
        summary[fmt::format("Grid Summary.Number Of Levels.Cells At Level {}", level)] = std::to_string(counts[level]);
        available += fmt::format(",Level {}", level);
    }
    summary["Grid Summary.Number Of Levels"] = std::to_string(counts.size());
    summary["Grid Summary.Available Grid Levels"] = available;
}

/// The jumps of level across an inner face at which the coarser cell is split in a direction that lies in the face.
int faceRefinementRatio(const MultiLevelGrid& grid, int face)
{
    auto [fine, coarse] = grid.faceCells(face);
    if (grid.cellLevel(fine) > grid.cellLevel(coarse))
        std::swap(fine, coarse);

    const int dir = grid.faceDirection(face);
    CFDGeometry::CellNumber number = grid.cellTable().cellNumber[fine];
    int jumps = 0;
    for (int index = grid.cellLevel(fine) + 1; index <= grid.cellLevel(coarse); ++index) {
        const CFDGeometry::LevelGrid& level = *grid.levelGridCntrl().level(index);
        number = level.parentOf(number);
        // Only a cell outside every cell of the coarser level, which no hierarchy built on its finest level has.
        if (number < 0)
            break;
        const CFDGeometry::CellRange children = level.childRange(number);
        jumps +=
            children.count(CFDGeometry::firstTangent(dir)) > 1 || children.count(CFDGeometry::secondTangent(dir)) > 1;
    }
    return jumps;
}

void summariseRefinement(const MultiLevelGrid& grid, GridSummary& summary)
{
    int largest = -1;
    for (int face = 0; face < grid.faceCount(); ++face) {
        if (!grid.graph().isInnerFace(face))
            continue;
        if (const int ratio = faceRefinementRatio(grid, face); ratio > largest) {
            largest = ratio;
            summary["Grid Summary.Maximum Refinement Ratio"] = formatFaceFigure(grid, face, ratio);
        }
    }
}

const char* yesNo(bool value)
{
    return value ? "Yes" : "No";
}

std::string formatCentre(const Point& point)
{
    return fmt::format("centre: {:g}  {:g}  {:g}\n", point.x, point.y, point.z);
}

void dumpFaces(const MultiLevelGrid& grid, std::ostream& file)
{
    file << "Number Of Faces= " << grid.faceCount() << '\n';
    for (int face = 0; face < grid.faceCount(); ++face) {
        const auto [low, high] = grid.faceCells(face);
        file << "face= " << face << "  dir= " << grid.faceDirection(face)
             << "  isOpen= " << yesNo(grid.isFaceOpen(face)) << "\n  low cell= " << low << "  high cell= " << high
             << "\n  face " << formatCentre(grid.faceCentre(face));
    }
}

void dumpCellCounts(const MultiLevelGrid& grid, std::ostream& file)
{
    const auto line = [&](const char* kind, auto isOfKind) {
        int count = 0;
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            count += isOfKind(cell);
        file << "Number Of " << kind << "Cells= " << count << '\n';
    };
    line("", [](int) { return true; });
    line("Active ", [&](int cell) { return !grid.isDummyCell(cell); });
    line("Flow ", [&](int cell) { return grid.isFlowCell(cell); });
    line("Solid ", [&](int cell) { return grid.isSolidCell(cell); });
    line("Dummy ", [&](int cell) { return grid.isDummyCell(cell); });
    line("Hybrid ", [&](int cell) { return grid.isHybridCell(cell); });
    line("Merged Hybrid ", [&](int cell) { return grid.isHybridCell(cell) && grid.isSolidCell(cell); });
}

void dumpCells(const MultiLevelGrid& grid, std::ostream& file)
{
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        file << "cell= " << cell << "  isSolid= " << yesNo(grid.isSolidCell(cell))
             << "  isFluid= " << yesNo(grid.isFlowCell(cell)) << "  isDummy= " << yesNo(grid.isDummyCell(cell))
             << "  isHybrid= " << yesNo(grid.isHybridCell(cell)) << '\n';
        for (int dir = 0; dir < 3; ++dir)
            for (int side : {lowSide, highSide})
                file << "Dir= " << dir << "  Side= " << side
                     << "  isCellFaceOpen= " << yesNo(grid.isOpenCellSide(cell, dir, side)) << '\n';
        file << "  cell " << formatCentre(grid.cellCentre(cell));
    }
}

constexpr std::int64_t bytesPerRow = 8;
constexpr std::int64_t bytesPerFace = 12;

} // namespace

GridSummary MultiLevelGrid::writeGridSummary() const
{
    GridSummary summary{{"Cells Added In Gaps", "0"}, {"Dummy Cells Eliminated", "0"}};
    std::string count = formatCount(cellCount());
    summary["Grid Summary.Grid Cell Count Simple"] = count;
    if (const CFDGeometry::LevelGrid* finest = levels_.firstLevel())
        count += fmt::format(" (Finest grid {} x {} x {})", finest->cellCount(0), finest->cellCount(1),
                             finest->cellCount(2));
    summary["Grid Summary.Grid Cell Count"] = count;

    summariseLevels(*this, summary);
    summariseCellSizes(*this, summary);
    summariseExpansion(*this, summary);
    summariseRefinement(*this, summary);
    return summary;
}

void MultiLevelGrid::writeCellDump(const std::string& path) const
{
    FileSystem::Kvofstream file(path);
    if (!file)
        return;
    dumpFaces(*this, file);
    file << "\n\n";
    dumpCellCounts(*this, file);
    dumpCells(*this, file);
}

std::int64_t MultiLevelGrid::connectivityBytes() const
{
    return connectivity().cellCount() * bytesPerRow + connectivity().faceCount() * bytesPerFace;
}

std::int64_t MultiLevelGrid::faceConnectivityBytes() const
{
    return connectivity().faceCount() * (bytesPerRow + bytesPerFace);
}

} // namespace Ventrix
