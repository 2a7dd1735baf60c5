#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayeredPart.h"

#include "Rovarozez/DesignImport/QuorvaneSimplifiedLayerPart.h"

#include <algorithm>

namespace Quorvane {

QuorvaneSimplifiedLayeredPart::QuorvaneSimplifiedLayeredPart(std::unique_ptr<QuorvaneBasicPart> first, QDomElement model)
    : modelElement(std::move(model))
{
    addLayerPart(std::move(first));
}

QuorvaneSimplifiedLayeredPart::~QuorvaneSimplifiedLayeredPart() = default;

QString QuorvaneSimplifiedLayeredPart::objectName() const
{
    return layers_.empty() ? QString() : layers_.front()->objectName();
}

QString QuorvaneSimplifiedLayeredPart::typeName() const
{
    return layers_.empty() ? QString() : layers_.front()->typeName();
}

void QuorvaneSimplifiedLayeredPart::accept(QuorvanePartVisitorConst& visitor) const
{
    visitor.visit(*this);
    if (visitor.visitChildren(*this))
        for (const auto& layer : layers_)
            layer->accept(visitor);
}

const QuorvaneSimplifiedLayerPart* QuorvaneSimplifiedLayeredPart::layer(std::size_t index) const
{
    return index < layers_.size() ? layers_[index].get() : nullptr;
}

QuorvanePart* QuorvaneSimplifiedLayeredPart::addIfSameObject(std::unique_ptr<QuorvaneBasicPart>& part)
{
    return sameObject(part.get()) ? addLayerPart(std::move(part)) : nullptr;
}

QuorvanePart* QuorvaneSimplifiedLayeredPart::addLayerPart(std::unique_ptr<QuorvaneBasicPart> part)
{
    if (!part)
        return nullptr;
    for (const auto& layer : layers_)
        if (layer->matches(*part))
            return layer->addPart(std::move(part));
    QuorvanePart* added = part.get();
    auto layer = std::make_unique<QuorvaneSimplifiedLayerPart>(std::move(part), this);
    const auto after = std::ranges::upper_bound(layers_, layer->layerHeight(), {},
                                                [](const auto& each) { return each->layerHeight(); });
    layers_.insert(after, std::move(layer));
    return added;
}

QuorvanePlacedGeometry QuorvaneSimplifiedLayeredPart::buildGeometry() const
{
    if (layers_.empty())
        return {};
    QuorvanePlacedGeometry united = layers_.front()->geometry();
    for (std::size_t i = 1; i < layers_.size(); ++i)
        united.unite(layers_[i]->geometry());
    return united;
}

} // namespace Quorvane
