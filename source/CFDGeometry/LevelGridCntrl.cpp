// The chain of levels: building, linking, copying and comparing it.

#include "CFDGeometry/LevelGridCntrl.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace CFDGeometry {

namespace {

/// Every second node and the last, unless that would leave fewer than `leastCells`.
std::vector<double> halveAxis(const std::vector<double>& nodes, int leastCells)
{
    const int count = static_cast<int>(nodes.size()) - 1;
    const int halved = (count + 1) / 2;
    if (halved < leastCells)
        return nodes;
    std::vector<double> coarse(halved + 1);
    for (int node = 0; node <= halved; ++node)
        coarse[node] = nodes[std::min(2 * node, count)];
    return coarse;
}

} // namespace

LevelGridCntrl::LevelGridCntrl(LevelGrid baseGrid)
{
    levels_.push_back(std::move(baseGrid));
    rebuildLevelList();
}

LevelGridCntrl::LevelGridCntrl(const LevelGridCntrl& other)
    : levels_(other.levels_), topLevel_(other.topLevel_), cellTotal_(other.cellTotal_), cellTable_(other.cellTable_),
      connectivity_(other.connectivity_)
{
    rebuildLevelList();
}

void LevelGridCntrl::copyLevelsFrom(const LevelGridCntrl& source)
{
    levels_ = std::vector<LevelGrid>(source.levels_);
    topLevel_ = source.topLevel_;
    cellTotal_ = source.cellTotal_;
    rebuildLevelList();
}

void LevelGridCntrl::buildCoarseLevels()
{
    coarsenBaseGrid(std::numeric_limits<int>::max(), 1);
}

void LevelGridCntrl::buildCoarseLevels(int maxLevels)
{
    coarsenBaseGrid(maxLevels, 2);
}

void LevelGridCntrl::coarsenBaseGrid(int maxLevels, int leastCellsPerAxis)
{
    if (levels_.empty())
        throw std::runtime_error("Please define base grid!\n");

    levels_.resize(1);
    while (levelCount() < maxLevels) {
        const NodeCoordinates& fine = levels_.back().coordinates();
        NodeCoordinates coarse;
        for (int axis = 0; axis < 3; ++axis)
            coarse[axis] = halveAxis(fine[axis], leastCellsPerAxis);
        if (std::ranges::equal(coarse, fine, {}, std::ranges::size, std::ranges::size))
            break;
        levels_.emplace_back(std::move(coarse));
    }

    rebuildLevelList();
    setupParentChildIndexing();
    for (LevelGrid& grid : levels_)
        grid.buildCellSets(grid.levelIndex() == 0, {});
}

void LevelGridCntrl::rebuildLevelList()
{
    for (int index = 0; index < levelCount(); ++index) {
        levels_[index].levelIndex_ = index;
        levels_[index].finer_ = level(index - 1);
        levels_[index].coarser_ = level(index + 1);
    }
}

void LevelGridCntrl::setupParentChildIndexing()
{
    for (int index = 1; index < levelCount(); ++index) {
        LevelGrid& fine = levels_[index - 1];
        LevelGrid& coarse = levels_[index];
        for (int axis = 0; axis < 3; ++axis) {
            int fineNode = 0;
            for (int coarseNode = 0; coarseNode <= coarse.cellCount(axis); ++coarseNode) {
                while (fine.coordinates(axis)[fineNode] != coarse.coordinates(axis)[coarseNode]) {
                    if (fineNode == fine.cellCount(axis))
                        throw std::runtime_error("Failed to setup parent-child grid indexing");
                    fine.coarserIntervalIndex_[axis][fineNode++] = coarseNode - 1;
                }
                coarse.finerNodeIndex_[axis][coarseNode] = fineNode;
            }
        }
    }
}

bool LevelGridCntrl::equals(const LevelGridCntrl& other) const
{
    return cellTotal_ == other.cellTotal_ && cellTable_.cellNumber == other.cellTable_.cellNumber &&
           cellTable_.cellLevel == other.cellTable_.cellLevel && connectivity_.isEqual(other.connectivity_) &&
           std::ranges::equal(levels_, other.levels_, sameGeometry);
}

} // namespace CFDGeometry
