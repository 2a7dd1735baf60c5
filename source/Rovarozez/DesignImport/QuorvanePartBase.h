#pragma once

#include "Rovarozez/DesignImport/QuorvanePart.h"

namespace Quorvane {

/// Keeps a part's geometry until a change marks it for rebuilding, and its link to the part that holds it.
class QuorvanePartBase : public QuorvanePart {
public:
    const QuorvanePlacedGeometry& geometry() const override;
    /// Throws what `buildGeometry` throws, and then stays marked.
    void rebuildGeometry() const override;
    QuorvanePartBase* parent() const override { return parentPart_; }
    void setParent(QuorvanePartBase* part) override { parentPart_ = part; }

    /// A copy of the geometry whose body lies along the axes of its frame, with the low corner at the origin.
    QuorvanePlacedGeometry straightenedGeometry() const;
    /// The height of its base, by which layers are told apart (exactly).
    double baseHeight() const;

protected:
    explicit QuorvanePartBase(QuorvanePartBase* parent = nullptr) : parentPart_(parent) {}
    virtual QuorvanePlacedGeometry buildGeometry() const = 0;
    void markGeometryDirty() { geometryDirty_ = true; }

private:
    mutable bool geometryDirty_ = true;
    mutable QuorvanePlacedGeometry cachedGeometry_;
    QuorvanePartBase* parentPart_;
};

/// As `QuorvanePartBase::baseHeight`, of any part.
double baseHeightOf(const QuorvanePart& part);

} // namespace Quorvane
