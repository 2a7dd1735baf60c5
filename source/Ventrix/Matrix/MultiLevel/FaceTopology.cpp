#include "Ventrix/Matrix/MultiLevel/FaceTopology.h"

namespace Ventrix {

std::array<std::vector<LevelJump>, 3> findLevelJumps(const MultiLevelGrid& grid)
{
    std::array<std::vector<LevelJump>, 3> jumps;
    const auto levels = grid.cellLevels();
    for (int axis = 0; axis < 3; ++axis) {
        InnerFacesOfAxis(grid, axis).forEach([&](InnerFace face) {
            if (levels[face.low] == levels[face.high])
                return;
            const Vector offset = grid.cellCentre(face.high) - grid.cellCentre(face.low);
            jumps[axis].push_back({face.slot,
                                   levels[face.low] > levels[face.high] ? face.low : face.high,
                                   {static_cast<float>(offset[CFDGeometry::firstTangent(axis)]),
                                    static_cast<float>(offset[CFDGeometry::secondTangent(axis)])}});
        });
        jumps[axis].shrink_to_fit();
    }
    return jumps;
}

OpenSides::OpenSides(const MultiLevelGrid& grid) : masks_(grid.cellCount()), entries_(grid.cellCount())
{
    constexpr int emptyList = ~0;
    std::vector<int> faces;
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {lowSide, highSide}) {
                if (grid.isOpenCellSide(cell, axis, side))
                    masks_[cell] |= bit(axis, side);
                faces.clear();
                grid.forEachOpenFaceOnSide(cell, axis, side, [&](int face, int) { faces.push_back(face); });
                int& entry = entries_[cell][sideIndex(axis, side)];
                if (faces.size() < 2) {
                    entry = faces.empty() ? emptyList : faces.front();
                    continue;
                }
                entry = ~static_cast<int>(lists_.size());
                lists_.push_back(static_cast<int>(faces.size()));
                lists_.insert(lists_.end(), faces.begin(), faces.end());
            }
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        if (liesAmongItsLike(grid, cell)) {
            masks_[cell] |= regularBit;
            if (regularRuns_.empty() || regularRuns_.back().end != cell)
                regularRuns_.push_back({cell, cell + 1});
            else
                ++regularRuns_.back().end;
        }
        if (isPlain(grid, cell))
            masks_[cell] |= plainBit;
    }
    regularRuns_.shrink_to_fit();
}

bool OpenSides::isPlain(const MultiLevelGrid& grid, int cell) const
{
    constexpr int emptyList = ~0;
    const int firstSplitFace = grid.faceCount() - grid.connectivity().trailingFaceCount;
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {lowSide, highSide}) {
            const int face = entries_[cell][sideIndex(axis, side)];
            if (face == emptyList)
                continue;
            if (face < 0 || face >= firstSplitFace || grid.cellLevel(grid.faceCell(face, side)) != grid.cellLevel(cell))
                return false;
        }
    return true;
}

bool OpenSides::liesAmongItsLike(const MultiLevelGrid& grid, int cell) const
{
    if (mask(cell) != allSides || !grid.isFlowCell(cell))
        return false;
    const int firstSplitFace = grid.faceCount() - grid.connectivity().trailingFaceCount; // their weights are their own
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {lowSide, highSide}) {
            const int face = entries_[cell][sideIndex(axis, side)];
            if (face < 0 || face >= firstSplitFace)
                return false;
            const int neighbour = grid.faceCell(face, side);
            if (grid.cellLevel(neighbour) != grid.cellLevel(cell) || (mask(neighbour) | bit(axis, side)) != allSides)
                return false;
        }
    return true;
}

} // namespace Ventrix
