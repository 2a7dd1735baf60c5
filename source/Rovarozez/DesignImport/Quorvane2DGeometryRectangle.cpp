#include "Rovarozez/DesignImport/Quorvane2DGeometryRectangle.h"

#include "Rovarozez/DesignImport/Quorvane2DGeometryPolygon.h"

namespace Quorvane {

using Geometry::Transform2D;
using Geometry::Vec2;

Quorvane2DGeometryRectangle::Quorvane2DGeometryRectangle(Vec2 origin, Vec2 size, const Transform2D& transform)
{
    if (size.x < 0) {
        origin.x += size.x;
        size.x = -size.x;
    }
    if (size.y < 0) {
        origin.y += size.y;
        size.y = -size.y;
    }
    size_ = size;
    placement_ = Transform2D::multiply(Transform2D::createTranslation(origin), transform);
}

Points2D Quorvane2DGeometryRectangle::points() const
{
    Points2D corners;
    for (const Vec2 corner : {Vec2{0, 0}, {0, size_.y}, {size_.x, size_.y}, {size_.x, 0}})
        corners.push_back(placement_.transformedVector(corner));
    return corners;
}

std::unique_ptr<Quorvane2DGeometryPolygon> Quorvane2DGeometryRectangle::toPolygon() const
{
    return std::make_unique<Quorvane2DGeometryPolygon>(points());
}

std::unique_ptr<Quorvane2DGeometryRectangle> Quorvane2DGeometryRectangle::toRectangle() const
{
    return std::make_unique<Quorvane2DGeometryRectangle>(*this);
}

std::unique_ptr<Quorvane2DGeometry> Quorvane2DGeometryRectangle::clone() const
{
    return std::make_unique<Quorvane2DGeometryRectangle>(*this);
}

void Quorvane2DGeometryRectangle::transform(const Transform2D& t)
{
    placement_ = Transform2D::multiply(t, placement_);
}

} // namespace Quorvane
