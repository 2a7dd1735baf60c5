#include "Rovarozez/DesignImport/QuorvaneEntityBuilder.h"

#include "Rovarozez/DesignImport/QuorvaneComponentEntityBuilder.h"
#include "Rovarozez/DesignImport/QuorvanePCBEntityBuilder.h"
#include "Rovarozez/DesignImport/QuorvanePartBase.h"

#include <stdexcept>

namespace Quorvane {

using EntityModel::Entity;

void QuorvaneEntityBuilder::visit(const QuorvaneObject& object)
{
    Geometry::Transform placement;
    Entity* parent = rootEntity_;
    if (const QuorvaneObject* holder = object.parent()) {
        // The frame that the holder's entity has: that of its straightened body, which a turned board is built in.
        placement = toRoomAxes(dynamic_cast<const QuorvanePartBase&>(*holder->part()).straightenedGeometry()).transform;
        const auto found = createdEntities_.find(holder);
        if (found == createdEntities_.end())
            throw std::runtime_error("Parent not found");
        parent = found->second;
    }
    const QuorvanePart* part = object.part();
    if (!part)
        return; // the tree gives every object a part
    Entity* made = isPcbPart(part) ? QuorvanePCBEntityBuilder::createPcbEntity(*part, parent, placement, namedEntities_)
                                   : QuorvaneComponentEntityBuilder::createComponentEntity(*part, parent, placement,
                                                                                           namedEntities_);
    if (made)
        createdEntities_[&object] = made;
}

Entity* QuorvaneEntityBuilder::entityOf(const QuorvaneObject& object) const
{
    const auto found = createdEntities_.find(&object);
    return found == createdEntities_.end() ? nullptr : found->second;
}

EntityModel::Entities buildEntities(const std::vector<std::unique_ptr<QuorvaneObject>>& objects, Entity* parentEntity)
{
    EntityModel::Entities made;
    if (!parentEntity || objects.empty())
        return made;
    QuorvaneEntityBuilder builder(parentEntity);
    for (const auto& object : objects) {
        object->accept(builder);
        if (Entity* entity = builder.entityOf(*object))
            made.push_back(entity);
    }
    return made;
}

} // namespace Quorvane
