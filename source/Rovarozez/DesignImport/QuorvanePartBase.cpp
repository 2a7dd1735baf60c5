#include "Rovarozez/DesignImport/QuorvanePartBase.h"

namespace Quorvane {

const QuorvanePlacedGeometry& QuorvanePartBase::geometry() const
{
    if (geometryDirty_)
        rebuildGeometry();
    return cachedGeometry_;
}

void QuorvanePartBase::rebuildGeometry() const
{
    cachedGeometry_ = buildGeometry();
    geometryDirty_ = false;
}

QuorvanePlacedGeometry QuorvanePartBase::straightenedGeometry() const
{
    QuorvanePlacedGeometry straight = geometry();
    straight.straighten();
    return straight;
}

double QuorvanePartBase::baseHeight() const
{
    return baseHeightOf(*this);
}

double baseHeightOf(const QuorvanePart& part)
{
    const Geometry::Transform& placement = part.geometry().transform;
    return placement.transformedVector(placement.getTranslation()).z;
}

} // namespace Quorvane
