#include "Stowhaven/PermissionsSignalConnector.h"

#include "EntityModel/Types.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/ModelStorePermissions.h"

namespace ModelServer {

bool PermissionsSignalConnector::canConnect(const EntityModel::TypeRef& type, const std::string&) const
{
    return type == EntityModel::Cabinet_t;
}

void PermissionsSignalConnector::slot_setReadOnly()
{
    applyPermissions(ModelStorePermissions::ReadOnly);
}

void PermissionsSignalConnector::slot_setReadWrite()
{
    applyPermissions(ModelStorePermissions::ReadWrite);
}

void PermissionsSignalConnector::slot_setHidden()
{
    applyPermissions(ModelStorePermissions::Hidden);
}

void PermissionsSignalConnector::applyPermissions(int value)
{
    const auto permission = static_cast<ModelStorePermissions::CabinetPermission>(value);
    ModelStorePermissions permissions(ModelStorePermissions::ReadWrite);
    for (EntityModel::Entity* entity : EditorContext::selectedEntities())
        if (entity && canConnect(entity->getType(), {})) {
            permissions.setCabinetPermission(entity->getID(), permission);
            permissions.applyCabinetPermissions(entity);
        }
}

} // namespace ModelServer
