#include "Rovarozez/DesignImport/Quorvane2DGeometryCircle.h"

#include "Rovarozez/DesignImport/Quorvane2DGeometryPolygon.h"
#include "Rovarozez/DesignImport/Quorvane2DGeometryRectangle.h"

namespace Quorvane {

using Geometry::Transform2D;

Quorvane2DGeometryCircle::Quorvane2DGeometryCircle(const Geometry::Vec2& origin, double size,
                                                   const Transform2D& transform)
    : size_(size), placement_(Transform2D::multiply(Transform2D::createTranslation(origin), transform))
{
}

Points2D Quorvane2DGeometryCircle::points() const
{
    Points2D corners;
    for (const Geometry::Vec2 corner : {Geometry::Vec2{0, 0}, {0, size_}, {size_, size_}, {size_, 0}})
        corners.push_back(placement_.transformedVector(corner));
    return corners;
}

std::unique_ptr<Quorvane2DGeometryPolygon> Quorvane2DGeometryCircle::toPolygon() const
{
    return nullptr;
}

std::unique_ptr<Quorvane2DGeometryRectangle> Quorvane2DGeometryCircle::toRectangle() const
{
    return nullptr;
}

std::unique_ptr<Quorvane2DGeometry> Quorvane2DGeometryCircle::clone() const
{
    return std::make_unique<Quorvane2DGeometryCircle>(*this);
}

void Quorvane2DGeometryCircle::transform(const Transform2D& t)
{
    placement_ = Transform2D::multiply(t, placement_);
}

} // namespace Quorvane
