#pragma once

#include "Ventrix/Attributes/Flow/FlowDevice.h"
#include "Ventrix/Attributes/Flow/SpreadAngles.h"

// Diffusers with four sectors, each open or closed, that turn their air towards one edge. Sector i lies along the edge
// from corner i to the next. A point on the border of two open sectors belongs to the first.

namespace Ventrix {

class SquareDiffuser final : public FlowDevice {
public:
    Float3 centre{};
    Float3 normal{};    ///< a unit vector
    Float3 lowCorner{}; ///< corner 0
    float size = 0;     ///< m
    float hubSize = 0;  ///< m
    SpreadAngles spread;
    std::array<bool, 4> sectorOpen{true, true, true, true};

    SquareDiffuser() : FlowDevice("SquareDiffuser") {}
    void initGeometry() override;
    Float3 velocityAt(const Float3& uniformVelocity, int face, const Point& point) const override;
    float flowArea() const override;
    bool isInFlowArea(const Point& point) const override;
    bool isInHub(const Point& point) const override;
    bool isOutside(const Point& point) const override;
    bool isBlocked(const Point& point) const override { return isInHub(point) || !isInActiveSector(point); }
    bool isInActiveSector(const Point& point) const { return openSectorAt(point).has_value(); }
    bool equals(const RegionAttribute& other) const override;

protected:
    void describeSettings(Record r) override;

private:
    std::optional<int> openSectorAt(const Point& point) const;
    /// Twice the distance from the centre along a sector's axis: the size of the square through the point.
    double sizeAt(int sector, const Point& point) const;

    std::array<Vector, 4> toCorner_;
    std::array<Vector, 4> outwards_; ///< each sector's unit axis
};

/// Its sectors meet like the faces of a hipped roof, around a hub that leaves a band of the same width on all sides.
class RectangularDiffuser final : public FlowDevice {
public:
    Float3 normal{};
    std::array<Float3, 4> corners{}; ///< in order around the rectangle
    float shortestHubSize = 0;       ///< m
    SpreadAngles spread;
    std::array<bool, 4> sectorOpen{true, true, true, true};

    RectangularDiffuser() : FlowDevice("RectangularDiffuser") {}
    /// Throws for corners that enclose no area.
    void initGeometry() override;
    Float3 velocityAt(const Float3& uniformVelocity, int face, const Point& point) const override;
    float flowArea() const override;
    bool isInFlowArea(const Point& point) const override { return !isInHub(point) && !isOutside(point); }
    bool isInHub(const Point& point) const override { return distanceFromRim(point) > bandWidth_; }
    bool isOutside(const Point& point) const override { return distanceFromRim(point) < 0; }
    bool equals(const RegionAttribute& other) const override;

protected:
    void describeSettings(Record r) override;

private:
    struct Edge {
        Point middle;
        Vector outwards;
        double length = 0;

        /// Positive inside the rectangle.
        double distanceTo(const Point& point) const { return dot(middle - point, outwards); }
    };

    double distanceFromRim(const Point& point) const;

    std::array<Edge, 4> edges_;
    double bandWidth_ = 0;
};

} // namespace Ventrix
