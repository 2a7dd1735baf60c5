#pragma once

#include <array>
#include <cmath>

// `Point` is any three coordinates that can be indexed by axis.

namespace Utilities {

/// The corners of an axis-aligned box. Bits 0, 1 and 2 of the index select the high x, y and z. Each coordinate is
/// the low or the high one itself, never low + (high - low), which may miss the high one by its last bit and so leave
/// a corner off the box's face.
template <class Point>
std::array<Point, 8> boxCornerPoints(const Point& low, const Point& high)
{
    std::array<Point, 8> corners;
    for (int corner = 0; corner < 8; ++corner) {
        corners[corner] = low;
        for (int axis = 0; axis < 3; ++axis)
            if (corner >> axis & 1)
                corners[corner][axis] = high[axis];
    }
    return corners;
}

/// Follows `direction` from `start` to the far face of the box across the direction's dominant axis. False, with
/// `hit` at `start`, when the start lies beyond the box or the line misses that face.
template <class Point>
bool projectOntoBoxFace(const std::array<Point, 8>& corners, const Point& start, const Point& direction, Point& hit)
{
    const Point& low = corners[0];
    const Point& high = corners[7];
    hit = start;

    int dominant = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if ((direction[axis] > 0 && start[axis] > high[axis]) || (direction[axis] < 0 && start[axis] < low[axis]))
            return false;
        if (std::abs(direction[axis]) >= std::abs(direction[dominant]))
            dominant = axis;
    }

    Point onFace = start;
    onFace[dominant] = direction[dominant] > 0 ? high[dominant] : low[dominant];
    const double distance = (onFace[dominant] - start[dominant]) / direction[dominant];
    for (const int axis : {(dominant + 1) % 3, (dominant + 2) % 3}) {
        onFace[axis] += distance * direction[axis];
        if (!(onFace[axis] >= low[axis] && onFace[axis] <= high[axis]))
            return false;
    }
    hit = onFace;
    return true;
}

template <class Point>
Point pointSum(Point a, const Point& b)
{
    for (int axis = 0; axis < 3; ++axis)
        a[axis] += b[axis];
    return a;
}

} // namespace Utilities
