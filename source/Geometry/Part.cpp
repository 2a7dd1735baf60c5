#include "Geometry/Part.h"

namespace Geometry {

using EntityModel::TypeRef;

Part::Part(EntityModel::Entity& entity, Part* parent, const Transform& transform, std::optional<Shape> shape)
    : entity_(&entity), type_(entity.getType()), parent_(parent), transform_(transform), shape_(std::move(shape))
{
}

Part& Part::addChild(std::unique_ptr<Part> child)
{
    return *children_.emplace_back(std::move(child));
}

void Part::removeChild(const Part& child)
{
    std::erase_if(children_, [&](const auto& part) { return part.get() == &child; });
}

Bound Part::getBound() const
{
    if (shape_)
        return shape_->getPlacedBound(transform_);
    Bound bound;
    for (const auto& child : children_)
        bound.unite(child->getBound());
    if (!bound.isValid() && entity_->findMember(EntityModel::Placement_t))
        bound.unite(transform_.getTranslation());
    return bound;
}

std::vector<CFDGeometry::Triangle> Part::getTriangles() const
{
    return shape_ ? shape_->getTriangles(transform_) : std::vector<CFDGeometry::Triangle>();
}

bool Part::contains(const Vec3& point) const
{
    return shape_ && shape_->contains(transform_.inverse().transformedVector(point));
}

std::vector<Part*> Part::findChildrenOfType(TypeRef type, bool recursive) const
{
    return findChildrenOfTypes({type}, recursive);
}

std::vector<Part*> Part::findChildrenOfTypes(const std::vector<TypeRef>& types, bool recursive) const
{
    std::vector<Part*> found;
    for (const auto& child : children_) {
        if (std::ranges::find(types, child->type_) != types.end())
            found.push_back(child.get());
        if (recursive)
            std::ranges::copy(child->findChildrenOfTypes(types), std::back_inserter(found));
    }
    return found;
}

EntityModel::Entities Part::getAllEntitiesOfTypeAncestorsFirst(TypeRef type) const
{
    EntityModel::Entities entities(type_ == type ? 1 : 0, entity_);
    for (const Part* part : findChildrenOfType(type))
        entities.push_back(part->entity_);
    return entities;
}

} // namespace Geometry
