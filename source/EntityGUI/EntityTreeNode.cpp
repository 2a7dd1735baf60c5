#include "EntityGUI/EntityTreeNode.h"

#include "EntityGUI/IconFactory.h"
#include "EntityModel/Attribute.h"

#include <map>

namespace DavoroDED {

namespace {

std::map<EntityModel::TypeRef, EntityModel::TypeRef>& subTypeAttributes()
{
    static std::map<EntityModel::TypeRef, EntityModel::TypeRef> attributes;
    return attributes;
}

} // namespace

void EntityTreeNode::setEntitySubTypeIcon(EntityModel::TypeRef entityType, EntityModel::TypeRef subTypeAttribute)
{
    subTypeAttributes()[entityType] = subTypeAttribute;
}

void EntityTreeNode::clearEntitySubTypeIcons()
{
    subTypeAttributes().clear();
}

std::string EntityTreeNode::subTypeOf(const EntityModel::Entity& entity)
{
    const auto found = subTypeAttributes().find(entity.getType());
    if (found == subTypeAttributes().end())
        return {};
    const EntityModel::Attribute* attribute = entity.findAttribute(found->second);
    return attribute && attribute->isDefined() ? attribute->toString() : std::string{};
}

QIcon EntityTreeNode::iconOf(const EntityModel::Entity& entity)
{
    const QIcon icon = IconFactory::getSubTypeIcon(entity.getType().getName(), subTypeOf(entity));
    return icon.isNull() ? IconFactory::getIcon("Entity", false) : icon;
}

} // namespace DavoroDED
