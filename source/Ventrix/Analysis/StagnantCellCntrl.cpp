#include "Ventrix/Analysis/StagnantCellCntrl.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/Regions/FaceRegion.h"

#include <algorithm>

namespace Ventrix {

namespace {

class DeadEnds {
public:
    DeadEnds(const StructuredGrid& grid, std::span<FaceRegion* const> regions)
        : grid_(grid), open_(grid.openSides), stagnant_(grid.cellCount())
    {
        for (const FaceRegion* region : regions)
            for (int i = 0; i < region->size(); ++i) {
                const int face = region->faces[i], cell = region->cells[i];
                open_[sideIndex(grid.faceDirection(face), grid.faceSide(face, cell))].set(cell);
            }
    }

    std::vector<std::int32_t> find()
    {
        // Removing a cell changes only its one neighbour, so one scan that follows each corridor finds them all.
        for (int start = 0; start < grid_.cellCount(); ++start)
            for (int cell = start; cell >= 0 && isDeadEnd(cell);)
                cell = remove(cell);
        std::vector<std::int32_t> cells;
        stagnant_.forEachSet([&](std::size_t cell) { cells.push_back(static_cast<std::int32_t>(cell)); });
        return cells;
    }

private:
    bool isDeadEnd(int cell) const
    {
        return !stagnant_[cell] && grid_.isFlowCell(cell) &&
               std::ranges::count_if(open_, [=](const BitSet& sides) { return sides[cell]; }) <= 1;
    }

    /// Returns the cell that it led to; -1 for none, as through a region's face. The walk does not step across an
    /// opening to the cell beyond it, which takes no part in the flow and would be listed as stagnant for it.
    int remove(int cell)
    {
        stagnant_.set(cell);
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {lowSide, highSide})
                if (open_[sideIndex(axis, side)][cell] && grid_.isOpenSide(cell, axis, side)) {
                    const int next = grid_.neighbourOf(cell, axis, side);
                    open_[sideIndex(axis, 1 - side)].set(next, false);
                    return next;
                }
        return -1;
    }

    const StructuredGrid& grid_;
    StructuredGrid::SideFlags open_;
    BitSet stagnant_;
};

} // namespace

void StagnantCellCntrl::detectStagnantCells(const ComputationalGrid& grid, std::span<FaceRegion* const> regions)
{
    if (grid.kind() == GridKind::Structured)
        cells = DeadEnds(static_cast<const StructuredGrid&>(grid), regions).find();
}

void StagnantCellCntrl::writeStagnantCells(const std::string& path) const
{
    FileSystem::OutputFile file(path);
    if (!file)
        throw std::runtime_error("Failed to open output file for stagnant cells!\n");
    CustomStreams::writeBinary(file, static_cast<std::int32_t>(cells.size()));
    CustomStreams::writeBinaryArray(file, cells);
    file.commit();
}

void StagnantCellCntrl::readStagnantCells(const std::string& path, int cellCount)
{
    FileSystem::KvifstreamBinary file(path);
    if (!file)
        throw std::runtime_error("Failed to open input file for stagnant cells!\n");
    std::int32_t count = 0;
    if (!CustomStreams::readBinary(file, count) || count <= 0)
        return;
    // A file cut short, or a cell beyond the grid, is refused: filling the gap with cell 0 would list a cell that may
    // well carry the flow.
    std::vector<std::int32_t> listed;
    if (!CustomStreams::readBinaryArray(file, listed, count))
        throw std::runtime_error("Error reading stagnant cells!\n");
    for (const int cell : listed)
        CustomStreams::checkedIndex(cell, cellCount, "stagnant cells!");
    cells = std::move(listed);
}

} // namespace Ventrix
