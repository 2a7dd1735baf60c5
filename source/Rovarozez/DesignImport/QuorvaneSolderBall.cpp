#include "Rovarozez/DesignImport/QuorvaneSolderBall.h"

#include "Rovarozez/DesignImport/Quorvane2DGeometryCircle.h"
#include "Rovarozez/DesignImport/Quorvane3DGeometry2DExtrusion.h"
#include "Rovarozez/DesignImport/QuorvaneElements.h"

namespace Quorvane {

QString QuorvaneSolderBall::name() const
{
    return nameOf(element);
}

QuorvanePlacedGeometry QuorvaneSolderBall::buildGeometry() const
{
    const double diameter = ballDiameter(element);
    const Geometry::Vec3 centre = ballPosition(element);
    auto circle = std::make_unique<Quorvane2DGeometryCircle>(
        Geometry::Vec2{centre.x - diameter * 0.5, centre.y - diameter * 0.5}, diameter);
    return {
        {},
        std::make_unique<Quorvane3DGeometry2DExtrusion>(std::move(circle), centre.z, attributeNumber(element, "ht"))};
}

} // namespace Quorvane
