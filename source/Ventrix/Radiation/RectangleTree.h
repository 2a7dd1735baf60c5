#pragma once

#include "CFDGeometry/Box.h"
#include "CFDGeometry/Shapes/Ray.h"

#include <vector>

namespace Ventrix {

/// A tree of boxes over rectangles that are normal to an axis, which tells whether a ray meets any of them.
class RectangleTree {
public:
    explicit RectangleTree(std::vector<CFDGeometry::AxisRectangle> rectangles);

    bool isHitBy(const CFDGeometry::Ray& ray) const { return isHit(ray, 0, rectangles_.size()); }

private:
    // A range of rectangles is a node. Its middle one stands for it, with the bounds of the whole range.
    void arrange(std::size_t first, std::size_t last);
    bool isHit(const CFDGeometry::Ray& ray, std::size_t first, std::size_t last) const;

    std::vector<CFDGeometry::AxisRectangle> rectangles_;
    std::vector<CFDGeometry::Box> bounds_;
};

} // namespace Ventrix
