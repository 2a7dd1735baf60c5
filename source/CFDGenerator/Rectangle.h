#pragma once

#include "CFDGeometry/Box.h"

#include <array>

namespace CFDGenerator {

using CFDGeometry::Box;
using CFDGeometry::Point;
using CFDGeometry::Vector;

enum class Side { XLow, XHigh, YLow, YHigh, ZLow, ZHigh };

inline constexpr std::array allSides{Side::XLow, Side::XHigh, Side::YLow, Side::YHigh, Side::ZLow, Side::ZHigh};

constexpr int axisOf(Side side)
{
    return static_cast<int>(side) / 2;
}

constexpr bool isHigh(Side side)
{
    return static_cast<int>(side) % 2 == 1;
}

constexpr Side opposite(Side side)
{
    return static_cast<Side>(static_cast<int>(side) ^ 1);
}

/// A rectangle normal to an axis, seen from one side: what is put on it acts on the cells that it faces.
struct Rectangle {
    Box bounds; ///< m; flat along `axis`
    int axis = 0;
    int facing = 1; ///< +1: towards higher coordinates; -1: towards lower ones

    double position() const { return bounds.min[axis]; }
    double area() const { return bounds.crossSection(axis); }
    Rectangle reversed() const { return {bounds, axis, -facing}; }
};

/// A side of a box as seen from within, such as the wall of a room.
constexpr Rectangle inside(const Box& box, Side side)
{
    return {box.face(axisOf(side), isHigh(side)), axisOf(side), isHigh(side) ? -1 : 1};
}

/// A side of a box as seen from without, such as the front of a cabinet.
constexpr Rectangle outside(const Box& box, Side side)
{
    return {box.face(axisOf(side), isHigh(side)), axisOf(side), isHigh(side) ? 1 : -1};
}

} // namespace CFDGenerator
