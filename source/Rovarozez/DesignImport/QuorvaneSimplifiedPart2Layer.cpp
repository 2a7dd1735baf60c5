#include "Rovarozez/DesignImport/QuorvaneSimplifiedPart2Layer.h"

#include "Rovarozez/DesignImport/QuorvaneSimplifiedPart2.h"

namespace Quorvane {

QuorvaneSimplifiedPart2Layer::QuorvaneSimplifiedPart2Layer(std::unique_ptr<QuorvanePart> first,
                                                           QuorvanePartBase* parent)
    : QuorvanePartBase(parent), baseHeight_(first ? baseHeightOf(*first) : 0)
{
    addPart(std::move(first));
}

QString QuorvaneSimplifiedPart2Layer::objectName() const
{
    return parts_.empty() ? QString() : parts_.front()->objectName();
}

QString QuorvaneSimplifiedPart2Layer::typeName() const
{
    return parts_.empty() ? QString() : parts_.front()->typeName();
}

void QuorvaneSimplifiedPart2Layer::setParent(QuorvanePartBase* part)
{
    QuorvanePartBase::setParent(dynamic_cast<QuorvaneSimplifiedPart2*>(part));
}

void QuorvaneSimplifiedPart2Layer::accept(QuorvanePartVisitorConst& visitor) const
{
    visitor.visit(*this);
    if (visitor.visitChildren(*this))
        for (const auto& part : parts_)
            part->accept(visitor);
}

QuorvanePart* QuorvaneSimplifiedPart2Layer::addPart(std::unique_ptr<QuorvanePart> part)
{
    if (!part)
        return nullptr;
    part->setParent(this);
    return parts_.emplace_back(std::move(part)).get();
}

bool QuorvaneSimplifiedPart2Layer::matches(const QuorvanePart& part) const
{
    return part.objectName() == objectName() && baseHeightOf(part) == baseHeight_;
}

QuorvaneSimplifiedPart2* QuorvaneSimplifiedPart2Layer::simplifiedPart() const
{
    return dynamic_cast<QuorvaneSimplifiedPart2*>(parent());
}

QuorvanePlacedGeometry QuorvaneSimplifiedPart2Layer::buildGeometry() const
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
