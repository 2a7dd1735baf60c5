#pragma once

#include "Ventrix/Attributes/Float3.h"

namespace Ventrix {

/// pi/4 as the solver's round devices have always rounded it: one unit in the last place below the nearest float.
inline constexpr float quarterPi = 0.7853981f;
/// pi as the radial fan rounds it, a float below the nearest one.
inline constexpr float bandPi = 3.1415925f;

/// The ring between the hub and the rim of a round device. Both circles belong to either side.
struct Annulus {
    Float3 centre{};
    Float3 normal{};       ///< a unit vector
    float diameter = 0;    ///< m
    float hubDiameter = 0; ///< m

    /// From the axis to the point.
    Vector radiusTo(const Point& point) const
    {
        const Vector offset = point - toVector(centre);
        return offset - dot(offset, toVector(normal)) * toVector(normal);
    }
    bool isInHub(const Point& point) const { return diameterAt(point) <= hubDiameter; }
    bool isOutside(const Point& point) const { return diameterAt(point) >= diameter; }
    bool contains(const Point& point) const
    {
        return diameterAt(point) >= hubDiameter && diameterAt(point) <= diameter;
    }
    float area() const { return (diameter * diameter - hubDiameter * hubDiameter) * quarterPi; }

    bool operator==(const Annulus&) const = default;

private:
    double diameterAt(const Point& point) const { return 2 * vectorLength(radiusTo(point)); }
};

} // namespace Ventrix
