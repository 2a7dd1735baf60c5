#pragma once

#include "CFDGeometry/Vector.h"

#include <span>
#include <vector>

namespace Ventrix {

/// Finds the nearest of a set of points, in a k-d tree.
class NearestPoint {
public:
    explicit NearestPoint(std::span<const CFDGeometry::Point> points);

    /// The position in the set; the first of equally near points; -1 when none lies within 1e10 m.
    int find(const CFDGeometry::Point& target) const;

private:
    /// The middle node of every range splits the rest of it along `axis`.
    struct Node {
        CFDGeometry::Point point;
        int position = 0;
        int axis = 0;
    };
    struct Best {
        int position = -1;
        double distanceSquared = 1e20;
    };

    static void build(std::span<Node> nodes);
    static void search(std::span<const Node> nodes, const CFDGeometry::Point& target, Best& best);

    std::vector<Node> nodes_;
};

} // namespace Ventrix
