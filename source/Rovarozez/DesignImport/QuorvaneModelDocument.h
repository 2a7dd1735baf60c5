#pragma once

#include <QtCore/QList>
#include <QtXml/QDomDocument>

namespace Quorvane {

/// A simplified design thermal model as read: its document and top element, which is null when the file could not be
/// used. Copies share one tree, which the elements handed out by the look-ups keep alive.
struct QuorvaneModelDocument {
    QDomDocument document;
    QDomElement root;

    QDomElement findMaterial(const QString& name) const;
    QDomElement materialOf(const QDomElement& element) const;
    /// Of the sets spelled right first, then of those spelled without the second "a".
    QDomElement findModel(const QString& objectName) const;
    QList<QDomElement> geoms() const;
    QList<QDomElement> solderBalls() const;
    /// Of every terminal group.
    QList<QDomElement> terminals(const QString& objectName) const;
    QList<QDomElement> terminalsOf(const QDomElement& element) const;
    QList<QDomElement> powerSources(const QString& geomName) const;
    QList<QDomElement> powerSourcesOf(const QDomElement& element) const;
};

} // namespace Quorvane
