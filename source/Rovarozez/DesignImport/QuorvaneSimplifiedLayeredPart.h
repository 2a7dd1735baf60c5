#pragma once

#include "Rovarozez/DesignImport/QuorvaneBasicPart.h"

#include <vector>

namespace Quorvane {

class QuorvaneSimplifiedLayerPart;

/// An object that the design simplifies (it has a `Model`): its pieces gathered into layers by their base heights, in
/// ascending order.
class QuorvaneSimplifiedLayeredPart final : public QuorvanePartBase {
public:
    QuorvaneSimplifiedLayeredPart(std::unique_ptr<QuorvaneBasicPart> first, QDomElement model);
    ~QuorvaneSimplifiedLayeredPart() override;

    PartKind kind() const override { return PartKind::Simplified; }
    QString name() const override { return objectName(); }
    QString objectName() const override;
    QString typeName() const override;
    void accept(QuorvanePartVisitorConst& visitor) const override;

    const QuorvaneSimplifiedLayerPart* layer(std::size_t index) const;
    std::size_t layerCount() const { return layers_.size(); }
    bool sameObject(const QuorvanePart* part) const { return part && part->objectName() == objectName(); }
    /// Takes the part only when it is of the same object; otherwise it stays with the caller.
    QuorvanePart* addIfSameObject(std::unique_ptr<QuorvaneBasicPart>& part);
    /// Into the layer of its object and base height, or into a new one in its place.
    QuorvanePart* addLayerPart(std::unique_ptr<QuorvaneBasicPart> part);

    const QDomElement modelElement;

protected:
    QuorvanePlacedGeometry buildGeometry() const override;

private:
    std::vector<std::unique_ptr<QuorvaneSimplifiedLayerPart>> layers_;
};

} // namespace Quorvane
