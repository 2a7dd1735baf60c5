#include "Geometry/Bound.h"

namespace Geometry {

namespace {

bool isNotAbove(const Vec3& a, const Vec3& b, double tolerance)
{
    return a.x <= b.x + tolerance && a.y <= b.y + tolerance && a.z <= b.z + tolerance;
}

} // namespace

std::array<Vec3, 8> Bound::getCorners() const
{
    std::array<Vec3, 8> corners;
    for (int corner = 0; corner < 8; ++corner)
        for (int axis = 0; axis < 3; ++axis)
            corners[corner][axis] = (corner >> axis & 1) ? box_.max[axis] : box_.min[axis];
    return corners;
}

void Bound::unite(const Bound& other)
{
    if (other.isValid()) {
        unite(other.getLow());
        unite(other.getHigh());
    }
}

Bound Bound::transformedBound(const Transform& t) const
{
    Bound result;
    if (isValid())
        for (const Vec3& corner : getCorners())
            result.unite(t.transformedVector(corner));
    return result;
}

bool Bound::partiallyOverlaps(const Bound& other, double tolerance) const
{
    return isValid() && other.isValid() && isNotAbove(getLow(), other.getHigh(), tolerance) &&
           isNotAbove(other.getLow(), getHigh(), tolerance);
}

bool Bound::contains(const Bound& other, double tolerance) const
{
    return isValid() && other.isValid() && isNotAbove(getLow(), other.getLow(), tolerance) &&
           isNotAbove(other.getHigh(), getHigh(), tolerance);
}

std::array<Vec2, 4> Bound2D::getCorners() const
{
    const Vec2 low = getLow();
    const Vec2 high = getHigh();
    return {low, Vec2{high.x, low.y}, high, Vec2{low.x, high.y}};
}

} // namespace Geometry
