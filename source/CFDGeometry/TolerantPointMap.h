#pragma once

#include "CFDGeometry/Vector.h"

#include <map>
#include <vector>

namespace CFDGeometry {

/// Numbers points, treating those whose coordinates all agree within a tolerance as one. Whether a chain of points,
/// each within the tolerance of the next, merges depends on the order of insertion.
class TolerantPointMap {
    struct Precedes {
        double t;
        bool operator()(const Point& a, const Point& b) const
        {
            return a.z < b.z - t || (a.z <= b.z + t && (a.y < b.y - t || (a.y <= b.y + t && a.x < b.x - t)));
        }
    };

public:
    using Entries = std::map<Point, int, Precedes>;

    /// `tolerance` is absolute, in m.
    explicit TolerantPointMap(double tolerance) : entries_(Precedes{tolerance}) {}

    /// The point's entry and whether it is new. A new entry holds 0 until the caller numbers it.
    std::pair<Entries::iterator, bool> insertPointWithTolerance(const Point& point)
    {
        return entries_.try_emplace(point, 0);
    }

    /// The point's number, counted from 0 in the order in which points first appear.
    int numberOf(const Point& point)
    {
        return entries_.try_emplace(point, static_cast<int>(entries_.size())).first->second;
    }

    /// The points by the numbers that `numberOf` gave them.
    std::vector<Point> numberedPoints() const
    {
        std::vector<Point> points(entries_.size());
        for (const auto& [point, number] : entries_)
            points[number] = point;
        return points;
    }

    double tolerance() const { return entries_.key_comp().t; }
    const Entries& entries() const { return entries_; }

private:
    Entries entries_;
};

} // namespace CFDGeometry
