#pragma once

#include "Rovarozez/DesignImport/QuorvanePartBase.h"

#include <QtXml/QDomElement>

namespace Quorvane {

/// A solder ball: an upright cylinder of the smallest of its diameters, centred on its position.
class QuorvaneSolderBall final : public QuorvanePartBase {
public:
    QuorvaneSolderBall(QDomElement element, QDomElement material)
        : element(std::move(element)), materialElement(std::move(material))
    {
    }

    PartKind kind() const override { return PartKind::SolderBall; }
    QString name() const override;
    QString objectName() const override { return name(); }
    QString typeName() const override { return "SolderBall"; }
    void accept(QuorvanePartVisitorConst& visitor) const override { visitor.visit(*this); }

    const QDomElement element;
    const QDomElement materialElement;

protected:
    QuorvanePlacedGeometry buildGeometry() const override;
};

} // namespace Quorvane
