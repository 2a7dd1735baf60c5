#pragma once

#include "Rovarozez/DesignImport/QuorvanePartBase.h"

#include <vector>

namespace Quorvane {

/// Parts that go together, as a package with what lies on it; its body is their union where that makes one.
class QuorvaneCompositeGeometryObject final : public QuorvanePartBase {
public:
    QuorvaneCompositeGeometryObject(QString objectName, QString typeName)
        : objectNameText_(std::move(objectName)), typeNameText_(std::move(typeName))
    {
    }
    /// Named after its first child, which may be null.
    explicit QuorvaneCompositeGeometryObject(std::unique_ptr<QuorvanePart> first);

    PartKind kind() const override { return PartKind::Composite; }
    QString name() const override { return objectName(); }
    QString objectName() const override { return objectNameText_; }
    QString typeName() const override { return typeNameText_; }
    void accept(QuorvanePartVisitorConst& visitor) const override;

    void addChild(std::unique_ptr<QuorvanePart> part);
    const std::vector<std::unique_ptr<QuorvanePart>>& children() const { return children_; }

protected:
    QuorvanePlacedGeometry buildGeometry() const override;

private:
    QString objectNameText_;
    QString typeNameText_;
    std::vector<std::unique_ptr<QuorvanePart>> children_;
};

} // namespace Quorvane
