#pragma once

#include "CFDGeometry/Vector.h"

#include <functional>
#include <span>
#include <vector>

namespace Ventrix {

/// Finds, among points with normals, the one that a given point lies over. Add all points, build, then ask.
class IClosestPointFinder {
public:
    using Point = CFDGeometry::Point;
    using Vector = CFDGeometry::Vector;
    using Acceptance = std::function<bool(int index)>;

    virtual ~IClosestPointFinder() = default;
    virtual void addPoint(const Point& point, const Vector& normal, int index) = 0;
    virtual void build() = 0;
    /// The index of the point, or -1.
    virtual int findClosest(const Point& point, const Vector& normal, const Acceptance& accepts) const = 0;
};

/// Judges by the normals, not by the acceptance test: a nearer point does not displace one that faces within 45°
/// unless it does so too, and a match that is more than 80° off is none.
class ClosestPointFinderKdTree final : public IClosestPointFinder {
public:
    void addPoint(const Point& point, const Vector& normal, int index) override;
    void build() override;
    int findClosest(const Point& point, const Vector& normal, const Acceptance& accepts) const override;

private:
    struct Item {
        Point point;
        Vector normal;
        int index;
    };
    /// The items at one point. A list of nodes is a tree whose root is in its middle.
    using Node = std::span<const Item>;
    struct Search;

    static void arrange(std::span<Node> nodes, int axis);

    std::vector<Item> items_;
    std::vector<Node> nodes_;
};

/// The nearest accepted point, whatever its normal, from a list sorted along one direction.
class ClosestPointFinder final : public IClosestPointFinder {
public:
    /// The direction is a unit vector.
    ClosestPointFinder(const Point& origin, const Vector& direction) : origin_(origin), direction_(direction) {}

    void addPoint(const Point& point, const Vector& normal, int index) override;
    void build() override;
    int findClosest(const Point& point, const Vector& normal, const Acceptance& accepts) const override;

private:
    struct Item {
        double key; ///< m along the direction
        Point point;
        int index;
    };

    Point origin_;
    Vector direction_;
    std::vector<Item> items_;
};

} // namespace Ventrix
