#pragma once

#include "CFDGeometry/Shapes/Triangle.h"

#include <limits>
#include <optional>

namespace CFDGeometry {

/// A tree of boxes over a fixed set of triangles, which finds their point nearest to a given one. Any number of threads
/// may query it at once.
class TriangleBvh {
public:
    struct Nearest {
        Point point;
        double squaredDistance;
    };

    /// A node with at most `leafSize` triangles is not divided.
    explicit TriangleBvh(std::vector<Triangle> triangles, int leafSize = 1);

    /// None when no triangle lies within the radius.
    std::optional<Nearest> closestPoint(const Point& point,
                                        double searchRadiusSquared = std::numeric_limits<double>::infinity()) const;

private:
    /// The nodes lie in depth-first order: the left child follows its parent.
    struct BvhNode {
        Box box;
        int start;
        int count;
        int rightOffset; ///< from this node to its right child; 0 for a leaf
    };

    int splitAtMiddle(int start, int end);

    std::vector<BvhNode> nodes_;
    std::vector<Triangle> triangles_; ///< each node's are contiguous
};

} // namespace CFDGeometry
