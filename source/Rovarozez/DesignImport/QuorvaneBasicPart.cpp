#include "Rovarozez/DesignImport/QuorvaneBasicPart.h"

#include "Rovarozez/DesignImport/Quorvane2DGeometryPolygon.h"
#include "Rovarozez/DesignImport/Quorvane3DGeometry2DExtrusion.h"
#include "Rovarozez/DesignImport/QuorvaneElements.h"
#include "Rovarozez/DesignImport/QuorvaneTolerance.h"

#include <QtCore/QCoreApplication>

#include <stdexcept>

namespace Quorvane {

QString objectNameOf(const QDomElement& element)
{
    QString name = objectNameAttribute(element);
    if (name.endsWith("_JB") || name.endsWith("_JC"))
        name.remove("_JB").remove("_JC");
    return name;
}

QuorvaneBasicPart::QuorvaneBasicPart(QDomElement element, QDomElement material, QList<QDomElement> terminals,
                                     QList<QDomElement> powerSources)
    : element(std::move(element)), materialElement(std::move(material)), terminalElements(std::move(terminals)),
      powerSourceElements(std::move(powerSources))
{
}

QString QuorvaneBasicPart::name() const
{
    return nameOf(element);
}

QString QuorvaneBasicPart::objectName() const
{
    return objectNameOf(element);
}

QString QuorvaneBasicPart::typeName() const
{
    return typeOf(element);
}

Points3D QuorvaneBasicPart::vertices() const
{
    Points3D points;
    for (const QDomElement& node : nodes(element))
        points.push_back(nodePosition(node));
    return points;
}

double QuorvaneBasicPart::power() const
{
    return attributeNumber(element, "Power");
}

QuorvanePlacedGeometry QuorvaneBasicPart::buildGeometry() const
{
    const Points3D corners = vertices();
    if (corners.empty())
        throw std::runtime_error(QCoreApplication::translate("Quorvane::QuorvaneBasicPart", "Geom %1 has no nodes")
                                     .arg(name())
                                     .toStdString());
    const double base = corners.front().z;
    Points2D outline;
    for (const Geometry::Vec3& corner : corners) {
        if (!nearlyEqual(corner.z, base))
            throw std::runtime_error("Z variation");
        outline.push_back({corner.x, corner.y});
    }
    return {{},
            std::make_unique<Quorvane3DGeometry2DExtrusion>(std::make_unique<Quorvane2DGeometryPolygon>(outline), base,
                                                            attributeNumber(element, "dz"))};
}

} // namespace Quorvane
