#include "Rovarozez/DesignImport/QuorvaneCompositeGeometryObject.h"

namespace Quorvane {

QuorvaneCompositeGeometryObject::QuorvaneCompositeGeometryObject(std::unique_ptr<QuorvanePart> first)
{
    if (!first)
        return;
    objectNameText_ = first->objectName();
    typeNameText_ = first->typeName();
    addChild(std::move(first));
}

void QuorvaneCompositeGeometryObject::accept(QuorvanePartVisitorConst& visitor) const
{
    visitor.visit(*this);
    if (visitor.visitChildren(*this))
        for (const auto& child : children_)
            child->accept(visitor);
}

void QuorvaneCompositeGeometryObject::addChild(std::unique_ptr<QuorvanePart> part)
{
    part->setParent(this);
    children_.push_back(std::move(part));
    markGeometryDirty();
}

QuorvanePlacedGeometry QuorvaneCompositeGeometryObject::buildGeometry() const
{
    if (children_.empty())
        return {};
    QuorvanePlacedGeometry united = children_.front()->geometry();
    for (std::size_t i = 1; i < children_.size(); ++i)
        united.unite(children_[i]->geometry());
    return united;
}

} // namespace Quorvane
