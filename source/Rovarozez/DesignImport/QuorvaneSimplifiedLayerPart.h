#pragma once

#include "Rovarozez/DesignImport/QuorvanePartBase.h"

#include <vector>

namespace Quorvane {

class QuorvaneSimplifiedLayeredPart;

/// The pieces of one object that start at one height: one block of material, whose body is their union where that
/// makes one.
class QuorvaneSimplifiedLayerPart final : public QuorvanePartBase {
public:
    QuorvaneSimplifiedLayerPart(std::unique_ptr<QuorvanePart> first, QuorvanePartBase* parent);

    PartKind kind() const override { return PartKind::SimplifiedLayer; }
    QString name() const override { return objectName(); }
    QString objectName() const override;
    QString typeName() const override;
    /// Only a simplified part holds a layer.
    void setParent(QuorvanePartBase* part) override;
    void accept(QuorvanePartVisitorConst& visitor) const override;

    QuorvanePart* addPart(std::unique_ptr<QuorvanePart> part);
    QuorvanePart* part(std::size_t index) const { return index < parts_.size() ? parts_[index].get() : nullptr; }
    std::size_t size() const { return parts_.size(); }
    double layerHeight() const { return baseHeight_; }
    /// The same object at exactly the same base height.
    bool matches(const QuorvanePart& part) const;
    QuorvaneSimplifiedLayeredPart* simplifiedPart() const;

protected:
    QuorvanePlacedGeometry buildGeometry() const override;

private:
    std::vector<std::unique_ptr<QuorvanePart>> parts_;
    double baseHeight_;
};

} // namespace Quorvane
