#pragma once

#include "Rovarozez/DesignImport/QuorvanePartBase.h"

#include <QtCore/QList>
#include <QtXml/QDomElement>

namespace Quorvane {

/// One `Geom` of a design: a level outline of nodes raised by its `dz`, with its material, terminals and power maps.
class QuorvaneBasicPart final : public QuorvanePartBase {
public:
    QuorvaneBasicPart(QDomElement element, QDomElement material, QList<QDomElement> terminals,
                      QList<QDomElement> powerSources);

    PartKind kind() const override { return PartKind::Basic; }
    QString name() const override;
    /// Without "_JB" and "_JC" when it ends in one of them.
    QString objectName() const override;
    QString typeName() const override;
    void accept(QuorvanePartVisitorConst& visitor) const override { visitor.visit(*this); }

    Points3D vertices() const;
    /// W, 0 when none is given.
    double power() const;

    const QDomElement element;
    const QDomElement materialElement;
    const QList<QDomElement> terminalElements;
    const QList<QDomElement> powerSourceElements;

protected:
    /// Throws "Z variation" for nodes that are not level.
    QuorvanePlacedGeometry buildGeometry() const override;
};

/// The object name that groups the pieces of one object.
QString objectNameOf(const QDomElement& element);

} // namespace Quorvane
