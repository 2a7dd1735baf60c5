#pragma once

#include "Ventrix/Attributes/Float3.h"

#include <numbers>

namespace Ventrix {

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
    float area() const { return (diameter * diameter - hubDiameter * hubDiameter) * std::numbers::pi_v<float> / 4; }

    bool operator==(const Annulus&) const = default;

private:
    double diameterAt(const Point& point) const { return 2 * vectorLength(radiusTo(point)); }
};

} // namespace Ventrix
