#include "Rovarozez/DesignImport/QuorvaneObject.h"

namespace Quorvane {

void QuorvaneObject::addChild(std::unique_ptr<QuorvaneObject> child)
{
    child->parentObject_ = this;
    children_.push_back(std::move(child));
}

void QuorvaneObject::accept(QuorvaneObjectVisitorConst& visitor) const
{
    visitor.visit(*this);
    if (visitor.visitChildren())
        for (const auto& child : children_)
            child->accept(visitor);
}

} // namespace Quorvane
