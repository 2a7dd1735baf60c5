#include "Rovarozez/DesignImport/QuorvaneSimplifiedPart2.h"

#include "Rovarozez/DesignImport/QuorvaneSimplifiedPart2Layer.h"

#include <algorithm>

namespace Quorvane {

QuorvaneSimplifiedPart2::QuorvaneSimplifiedPart2(std::unique_ptr<QuorvaneBasicPart> first, QDomElement model)
    : modelElement(std::move(model))
{
    addLayerPart(std::move(first));
}

QuorvaneSimplifiedPart2::~QuorvaneSimplifiedPart2() = default;

QString QuorvaneSimplifiedPart2::objectName() const
{
    return layers_.empty() ? QString() : layers_.front()->objectName();
}

QString QuorvaneSimplifiedPart2::typeName() const
{
    return layers_.empty() ? QString() : layers_.front()->typeName();
}

void QuorvaneSimplifiedPart2::accept(QuorvanePartVisitorConst& visitor) const
{
    visitor.visit(*this);
    if (visitor.visitChildren(*this))
        for (const auto& layer : layers_)
            layer->accept(visitor);
}

const QuorvaneSimplifiedPart2Layer* QuorvaneSimplifiedPart2::layer(std::size_t index) const
{
    return index < layers_.size() ? layers_[index].get() : nullptr;
}

QuorvanePart* QuorvaneSimplifiedPart2::addIfSameObject(std::unique_ptr<QuorvaneBasicPart>& part)
{
    return sameObject(part.get()) ? addLayerPart(std::move(part)) : nullptr;
}

QuorvanePart* QuorvaneSimplifiedPart2::addLayerPart(std::unique_ptr<QuorvaneBasicPart> part)
{
    if (!part)
        return nullptr;
    for (const auto& layer : layers_)
        if (layer->matches(*part))
            return layer->addPart(std::move(part));
    QuorvanePart* added = part.get();
    auto layer = std::make_unique<QuorvaneSimplifiedPart2Layer>(std::move(part), this);
    const auto after = std::ranges::upper_bound(layers_, layer->layerHeight(), {},
                                                [](const auto& each) { return each->layerHeight(); });
    layers_.insert(after, std::move(layer));
    return added;
}

QuorvanePlacedGeometry QuorvaneSimplifiedPart2::buildGeometry() const
{
    if (layers_.empty())
        return {};
    QuorvanePlacedGeometry united = layers_.front()->geometry();
    for (std::size_t i = 1; i < layers_.size(); ++i)
        united.unite(layers_[i]->geometry());
    return united;
}

} // namespace Quorvane
