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

OpenSides::OpenSides(const MultiLevelGrid& grid) : masks_(grid.cellCount())
{
    start_.reserve(6 * masks_.size() + 1);
    faces_.reserve(2 * grid.openFaceFlags().count());
    for (int cell = 0; cell < grid.cellCount(); ++cell)
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {lowSide, highSide}) {
                if (grid.isOpenCellSide(cell, axis, side))
                    masks_[cell] |= bit(axis, side);
                start_.push_back(static_cast<std::uint32_t>(faces_.size()));
                grid.forEachOpenFaceOnSide(cell, axis, side, [&](int face, int) { faces_.push_back(face); });
            }
    start_.push_back(static_cast<std::uint32_t>(faces_.size()));
}

} // namespace Ventrix
