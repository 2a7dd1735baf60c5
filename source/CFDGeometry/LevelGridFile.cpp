// The body of the multi-level grid file: levels, cell table and faces.

#include "CFDGeometry/CellStatus.h"
#include "CFDGeometry/GridSizeLimit.h"
#include "CFDGeometry/LevelGridCntrl.h"
#include "Foundation/Streams/BinaryIO.h"

#include <algorithm>
#include <stdexcept>

namespace CFDGeometry {

using namespace CustomStreams;

namespace {

constexpr int firstVersionWithWideCellNumbers = 1;
/// Older files list each level's leaf and refined cells instead.
constexpr int firstVersionWithCellTable = 2;
constexpr int firstVersionWithOptionalFaces = 3;

/// The body is checked as it is read, counts, coordinates and cell numbers alike, before any of it sizes or indexes
/// anything: a damaged count would otherwise take memory without bound, and a cell number beyond its level would be
/// written outside the level's sets. A file that fails is refused whole.
void require(bool sound)
{
    if (!sound)
        throw std::runtime_error("The multi-level grid file is cut short or corrupt!\n");
}

int readInt(std::istream& stream)
{
    int value = 0;
    require(readBinary(stream, value));
    return value;
}

template <class Number>
void readCellSet(std::istream& stream, CellStatus& set)
{
    std::vector<Number> cells;
    require(readBinaryArray(stream, cells, std::max(readInt(stream), 0)));
    for (CellNumber cell : cells) {
        require(cell >= 0 && cell < set.total());
        set.insert(cell);
    }
}

} // namespace

void LevelGrid::read(std::istream& stream, bool firstLevel, int version)
{
    double positions = 1;
    for (int axis = 0; axis < 3; ++axis) {
        const int count = readInt(stream);
        std::vector<double>& nodes = coordinates_[axis];
        require(count >= 0 && readBinaryArray(stream, nodes, std::int64_t{count} + 1));
        require(std::isfinite(nodes.back() - nodes.front()) &&
                std::ranges::adjacent_find(nodes, [](double a, double b) { return !(a < b); }) == nodes.end());
        setAxisCellCount(axis, count);
        positions *= count;
    }
    require(positions < 0x1p63);
    if (version >= firstVersionWithCellTable)
        return;

    buildCellSets(firstLevel, {});
    for (CellStatus* set : {leafCells.get(), refinedCells.get()}) {
        if (version >= firstVersionWithWideCellNumbers)
            readCellSet<std::int64_t>(stream, *set);
        else
            readCellSet<std::int32_t>(stream, *set);
    }
}

void LevelGrid::write(std::ostream& stream) const
{
    for (int axis = 0; axis < 3; ++axis) {
        writeBinary(stream, cellCount_[axis]);
        writeBinaryArray(stream, coordinates_[axis]);
    }
}

/// Read into a control of its own and taken over only once it is whole, so that a file that fails leaves the grid
/// as it was rather than with its levels half replaced.
void LevelGridCntrl::read(std::istream& stream, int version)
{
    LevelGridCntrl loaded;
    loaded.readBody(stream, version);
    *this = std::move(loaded);
}

void LevelGridCntrl::readBody(std::istream& stream, int version)
{
    const int count = readInt(stream);
    require(count > 0);
    for (int index = 0; index < count; ++index)
        levels_.emplace_back().read(stream, index == 0, version);
    rebuildLevelList();
    setupParentChildIndexing();

    if (version < firstVersionWithCellTable) {
        for (const LevelGrid& grid : levels_) {
            const std::int64_t leaves = grid.leafCells->count();
            cellTotal_ = checkedGridSize(cellTotal_ + leaves);
            if (leaves > 0)
                topLevel_ = grid.levelIndex();
        }
        return;
    }

    const int cellCount = std::max(readInt(stream), 0);
    CellPositionTable table{.levelCount = readInt(stream)};
    require(readBinaryArray(stream, table.cellNumber, cellCount) &&
            readBinaryArray(stream, table.cellLevel, cellCount));
    setCellTable(std::move(table));

    if (version < firstVersionWithOptionalFaces || readInt(stream) == 1)
        connectivity_.readBinary(stream, version);
    require(connectivity_.graph.cellsNamedByFaces() <= cellCount);
}

void LevelGridCntrl::write(std::ostream& stream, bool withConnectivity) const
{
    // A table that does not hold every cell would be written as a grid of fewer cells than the fields that go with it.
    if (cellTable_.cellCount() != cellTotal_)
        throw std::runtime_error("The cells of the multi-level grid must be numbered before it is written!\n");

    writeBinary(stream, levelCount());
    for (const LevelGrid& grid : levels_)
        grid.write(stream);
    writeBinary(stream, cellTable_.cellCount());
    writeBinary(stream, cellTable_.levelCount);
    writeBinaryArray(stream, cellTable_.cellNumber);
    writeBinaryArray(stream, cellTable_.cellLevel);
    writeBinary(stream, std::int32_t{withConnectivity});
    if (withConnectivity)
        connectivity_.writeBinary(stream);
}

} // namespace CFDGeometry
