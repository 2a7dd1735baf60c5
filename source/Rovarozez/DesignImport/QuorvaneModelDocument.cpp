#include "Rovarozez/DesignImport/QuorvaneModelDocument.h"

#include "Rovarozez/DesignImport/QuorvaneElements.h"

namespace Quorvane {

namespace {

/// The members of every set of that name, in the order of the file.
QList<QDomElement> members(const QDomElement& root, const QString& set, const QString& member)
{
    QList<QDomElement> found;
    for (const QDomElement& each : childElements(root, set))
        found.append(childElements(each, member));
    return found;
}

QDomElement firstWith(const QList<QDomElement>& elements, const QString& attribute, const QString& value)
{
    for (const QDomElement& element : elements)
        if (element.attribute(attribute) == value)
            return element;
    return {};
}

QList<QDomElement> allWith(const QList<QDomElement>& elements, const QString& attribute, const QString& value)
{
    QList<QDomElement> found;
    for (const QDomElement& element : elements)
        if (element.attribute(attribute) == value)
            found.append(element);
    return found;
}

} // namespace

QDomElement QuorvaneModelDocument::findMaterial(const QString& name) const
{
    return firstWith(members(root, "MaterialSet", "Material"), "Name", name);
}

QDomElement QuorvaneModelDocument::materialOf(const QDomElement& element) const
{
    return findMaterial(materialNameOf(element));
}

QDomElement QuorvaneModelDocument::findModel(const QString& objectName) const
{
    const QDomElement model = firstWith(members(root, "SimplificationOptions", "Model"), "ObjectName", objectName);
    return model.isNull() ? firstWith(members(root, "SimplifictionOptions", "Model"), "ObjectName", objectName) : model;
}

QList<QDomElement> QuorvaneModelDocument::geoms() const
{
    return members(root, "GEOMSet", "Geom");
}

QList<QDomElement> QuorvaneModelDocument::solderBalls() const
{
    return members(root, "SolderBallSet", "SolderBall");
}

QList<QDomElement> QuorvaneModelDocument::terminals(const QString& objectName) const
{
    QList<QDomElement> found;
    for (const QDomElement& group : members(root, "TerminalSet", "TerminalGroup"))
        found.append(allWith(childElements(group, "Terminal"), "ObjectName", objectName));
    return found;
}

QList<QDomElement> QuorvaneModelDocument::terminalsOf(const QDomElement& element) const
{
    return terminals(nameOf(element));
}

QList<QDomElement> QuorvaneModelDocument::powerSources(const QString& geomName) const
{
    return allWith(members(root, "Power2DSourceSet", "Power2DSource"), "GeomName", geomName);
}

QList<QDomElement> QuorvaneModelDocument::powerSourcesOf(const QDomElement& element) const
{
    return powerSources(nameOf(element));
}

} // namespace Quorvane
