#include "Rovarozez/DesignImport/QuorvaneElements.h"

#include <algorithm>

namespace Quorvane {

using Geometry::Vec3;

namespace {

/// The text of a number, read in the C locale whatever the program's.
double numberOf(const QString& text, double fallback)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : fallback;
}

QString ofTerminalGroup(const QDomElement& terminal, const QString& attribute)
{
    const QDomNode parent = terminal.parentNode();
    return parent.isElement() && parent.toElement().tagName() == "TerminalGroup"
               ? attributeText(parent.toElement(), attribute)
               : QString();
}

int gridCount(const QDomElement& element, const QString& upper, const QString& lower)
{
    return attributeInteger(element, element.hasAttribute(upper) ? upper : lower);
}

} // namespace

QList<QDomElement> childElements(const QDomElement& element, const QString& tag)
{
    QList<QDomElement> children;
    for (QDomElement child = element.firstChildElement(tag); !child.isNull(); child = child.nextSiblingElement(tag))
        children.append(child);
    return children;
}

QString attributeText(const QDomElement& element, const QString& attribute)
{
    return element.attribute(attribute);
}

double attributeNumber(const QDomElement& element, const QString& attribute, double fallback)
{
    return element.hasAttribute(attribute) ? numberOf(element.attribute(attribute), fallback) : fallback;
}

int attributeInteger(const QDomElement& element, const QString& attribute)
{
    bool ok = false;
    const int value = element.attribute(attribute).toInt(&ok, 10);
    return ok ? value : 0;
}

QString nameOf(const QDomElement& element)
{
    return attributeText(element, "Name");
}

QString objectNameAttribute(const QDomElement& element)
{
    return attributeText(element, "ObjectName");
}

QString typeOf(const QDomElement& element)
{
    return attributeText(element, "Type");
}

QString materialNameOf(const QDomElement& element)
{
    return attributeText(element, "MatName");
}

QString geomNameOf(const QDomElement& element)
{
    return attributeText(element, "GeomName");
}

QString powerMapFileOf(const QDomElement& element)
{
    return attributeText(element, "PowerMapFile");
}

void setPowerMapFile(QDomElement& element, const QString& path)
{
    element.setAttribute("PowerMapFile", path);
}

Vec3 nodePosition(const QDomElement& node)
{
    return {attributeNumber(node, "x"), attributeNumber(node, "y"), attributeNumber(node, "z")};
}

QList<QDomElement> nodes(const QDomElement& geom)
{
    return childElements(geom, "node");
}

Vec3 ballPosition(const QDomElement& ball)
{
    const QStringList pieces = ball.attribute("position").split(',');
    if (pieces.size() != 3)
        return {};
    return {numberOf(pieces[0], 0), numberOf(pieces[1], 0), numberOf(pieces[2], 0)};
}

double ballDiameter(const QDomElement& ball)
{
    return std::min({attributeNumber(ball, "dmax"), attributeNumber(ball, "d2"), attributeNumber(ball, "d1")});
}

int gridCountX(const QDomElement& element)
{
    return gridCount(element, "NX", "Nx");
}

int gridCountY(const QDomElement& element)
{
    return gridCount(element, "NY", "Ny");
}

Vec3 normal(const QDomElement& terminal)
{
    const QString text = terminal.attribute("Normal");
    if (text.isEmpty() || !text.startsWith('(') || !text.endsWith(')'))
        return {};
    const QStringList pieces = text.mid(1, text.size() - 2).split(',');
    Vec3 direction;
    for (int axis = 0; axis < 3 && axis < pieces.size(); ++axis)
        direction[axis] = numberOf(pieces[axis].trimmed(), 0);
    return direction;
}

QString terminalGroupName(const QDomElement& terminal)
{
    return ofTerminalGroup(terminal, "Name");
}

QString terminalConnectionType(const QDomElement& terminal)
{
    return ofTerminalGroup(terminal, "ConnectionType");
}

QString terminalType(const QDomElement& terminal)
{
    return ofTerminalGroup(terminal, "TerminalType");
}

} // namespace Quorvane
