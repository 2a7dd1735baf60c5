#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayerPart.h"

#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayeredPart.h"

namespace Quorvane {

QuorvaneSimplifiedLayerPart::QuorvaneSimplifiedLayerPart(std::unique_ptr<QuorvanePart> first,
                                                           QuorvanePartBase* parent)
    : QuorvanePartBase(parent), baseHeight_(first ? baseHeightOf(*first) : 0)
{
    addPart(std::move(first));
}

QString QuorvaneSimplifiedLayerPart::objectName() const
{
    return parts_.empty() ? QString() : parts_.front()->objectName();
}

QString QuorvaneSimplifiedLayerPart::typeName() const
{
    return parts_.empty() ? QString() : parts_.front()->typeName();
}

void QuorvaneSimplifiedLayerPart::setParent(QuorvanePartBase* part)
{
    QuorvanePartBase::setParent(dynamic_cast<QuorvaneSimplifiedLayeredPart*>(part));
}

void QuorvaneSimplifiedLayerPart::accept(QuorvanePartVisitorConst& visitor) const
{
    visitor.visit(*this);
    if (visitor.visitChildren(*this))
        for (const auto& part : parts_)
            part->accept(visitor);
}

QuorvanePart* QuorvaneSimplifiedLayerPart::addPart(std::unique_ptr<QuorvanePart> part)
{
    if (!part)
        return nullptr;
    part->setParent(this);
    return parts_.emplace_back(std::move(part)).get();
}

bool QuorvaneSimplifiedLayerPart::matches(const QuorvanePart& part) const
{
    return part.objectName() == objectName() && baseHeightOf(part) == baseHeight_;
}

QuorvaneSimplifiedLayeredPart* QuorvaneSimplifiedLayerPart::simplifiedPart() const
{
    return dynamic_cast<QuorvaneSimplifiedLayeredPart*>(parent());
}

QuorvanePlacedGeometry QuorvaneSimplifiedLayerPart::buildGeometry() const
{
    if (parts_.empty())
        return {};
    std::vector<const QuorvanePart*> pending;
    for (std::size_t i = 1; i < parts_.size(); ++i)
        pending.push_back(parts_[i].get());
    QuorvanePlacedGeometry united = parts_.front()->geometry();
    for (auto next = pending.begin(); next != pending.end();) {
        QuorvanePlacedGeometry attempt = united;
        if (attempt.unite((*next)->geometry())) {
            united = std::move(attempt);
            pending.erase(next);
            next = pending.begin();
        } else {
            ++next;
        }
    }
    for (const QuorvanePart* part : pending)
        united.unite(part->geometry());
    return united;
}

} // namespace Quorvane
