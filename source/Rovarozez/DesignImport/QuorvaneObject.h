#pragma once

#include "Rovarozez/DesignImport/QuorvaneObjectVisitorConst.h"
#include "Rovarozez/DesignImport/QuorvanePart.h"

#include <vector>

namespace Quorvane {

/// A node of the tree that decides which entity is made inside which: a part, and the objects placed on it.
class QuorvaneObject {
public:
    explicit QuorvaneObject(std::unique_ptr<QuorvanePart> part) : part_(std::move(part)) {}
    virtual ~QuorvaneObject() = default;

    QuorvanePart* part() const { return part_.get(); }
    QuorvaneObject* parent() const { return parentObject_; }
    void setParent(QuorvaneObject* object) { parentObject_ = object; }
    const std::vector<std::unique_ptr<QuorvaneObject>>& children() const { return children_; }
    void addChild(std::unique_ptr<QuorvaneObject> child);
    QuorvanePlacedGeometry geometry() const { return part_->geometry(); }
    /// Depth first, parents before children.
    void accept(QuorvaneObjectVisitorConst& visitor) const;

private:
    std::unique_ptr<QuorvanePart> part_;
    QuorvaneObject* parentObject_ = nullptr;
    std::vector<std::unique_ptr<QuorvaneObject>> children_;
};

} // namespace Quorvane
