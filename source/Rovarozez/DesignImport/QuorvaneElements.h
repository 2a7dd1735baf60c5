#pragma once

#include "Geometry/Vec.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtXml/QDomElement>

// Readers of the attributes of a design file. None fails: what is absent or malformed reads as its default.
namespace Quorvane {

QList<QDomElement> childElements(const QDomElement& element, const QString& tag);

QString attributeText(const QDomElement& element, const QString& attribute);
/// In the C locale; 0, or the default, when absent or no number.
double attributeNumber(const QDomElement& element, const QString& attribute, double fallback = 0);
int attributeInteger(const QDomElement& element, const QString& attribute);

QString nameOf(const QDomElement& element);
QString objectNameAttribute(const QDomElement& element);
QString typeOf(const QDomElement& element);
QString materialNameOf(const QDomElement& element);
QString geomNameOf(const QDomElement& element);
QString powerMapFileOf(const QDomElement& element);
void setPowerMapFile(QDomElement& element, const QString& path);

/// (x, y, z) of a `node`.
Geometry::Vec3 nodePosition(const QDomElement& node);
QList<QDomElement> nodes(const QDomElement& geom);
/// "x,y,z"; any other count of pieces gives the origin.
Geometry::Vec3 ballPosition(const QDomElement& ball);
/// The smallest of `dmax`, `d2` and `d1`.
double ballDiameter(const QDomElement& ball);
/// `NX`, or `Nx` only when there is no `NX` at all.
int gridCountX(const QDomElement& element);
int gridCountY(const QDomElement& element);
/// "(x, y, z)"; anything else gives the origin.
Geometry::Vec3 normal(const QDomElement& terminal);

/// Of the terminal's `TerminalGroup`; empty outside one.
QString terminalGroupName(const QDomElement& terminal);
QString terminalConnectionType(const QDomElement& terminal);
QString terminalType(const QDomElement& terminal);

} // namespace Quorvane
