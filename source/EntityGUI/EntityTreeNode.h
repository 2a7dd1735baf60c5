#pragma once

#include "EntityModel/Entity.h"

#include <QIcon>

namespace DavoroDED {

/// The icon of an entity in the trees. A type may name a choice attribute whose value is its kind: a "Device" whose
/// "Device Type" is "Server" then shows the icon "Device_Server" where there is one, else "Device".
class EntityTreeNode {
public:
    static void setEntitySubTypeIcon(EntityModel::TypeRef entityType, EntityModel::TypeRef subTypeAttribute);
    static void clearEntitySubTypeIcons();
    /// The sub-type's icon, else the type's, else the plain "Entity" icon; null when none of them exists.
    static QIcon iconOf(const EntityModel::Entity& entity);
    /// The kind of the entity by its registered attribute; empty when it has none.
    static std::string subTypeOf(const EntityModel::Entity& entity);
};

} // namespace DavoroDED
