// Grouping and deleting the devices and groups that the gateway's project keeps.
#include "GatewayServer/GatewayServer.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/EntityLoader.h"
#include "Gateway/GatewayMessages.h"

#include <QStringList>

#include <algorithm>

namespace GatewayServer {

namespace {

const EntityModel::TypeRef Devices_t("Devices");
const EntityModel::TypeRef Device_Groups_t("Device Groups");
const EntityModel::TypeRef Device_t("Device");
const EntityModel::TypeRef Device_Group_t("Device Group");

std::vector<EntityModel::ID> idsOf(const std::string& list)
{
    std::vector<EntityModel::ID> ids;
    for (const QString& id : QString::fromStdString(list).split(',', Qt::SkipEmptyParts))
        ids.push_back(id.trimmed().toStdString());
    return ids;
}

EntityModel::Entity* ownerOf(const EntityModel::Entity& entity)
{
    return entity.getOwnerLink() ? entity.getOwnerLink()->getOwnerEntity() : nullptr;
}

bool isDeviceOrGroup(const EntityModel::Entity& entity)
{
    return entity.is(Device_t) || entity.is(Device_Group_t);
}

/// The list of `owner` that takes `entity`: groups go to "Device Groups", devices to "Devices".
EntityModel::TypeRef listFor(const EntityModel::Entity& entity)
{
    return entity.is(Device_Group_t) ? Device_Groups_t : Devices_t;
}

} // namespace

void Server::deleteDevices(ServiceConnection* asker, const ServiceMessage& message)
{
    const std::vector<EntityModel::ID> ids = idsOf(message.items().empty() ? std::string() : message.items().front());
    // All or nothing: one ID that names no device or group refuses the request.
    EntityModel::Entities doomed;
    for (const EntityModel::ID& id : ids) {
        EntityModel::Entity* entity = project_.root().findEntity(id);
        if (!entity || !isDeviceOrGroup(*entity)) {
            refuse(asker, message.getId(), "there is no device or group " + QString::fromStdString(id));
            if (asker)
                asker->sendMessage(deviceList());
            return;
        }
        doomed.push_back(entity);
    }
    // A group deleted takes what it holds: those inside it are not deleted twice.
    EntityModel::Entities outermost;
    for (EntityModel::Entity* entity : doomed) {
        bool inside = false;
        for (const EntityModel::Entity* owner = ownerOf(*entity); owner && !inside; owner = ownerOf(*owner))
            inside = std::find(doomed.begin(), doomed.end(), owner) != doomed.end();
        if (!inside && std::find(outermost.begin(), outermost.end(), entity) == outermost.end())
            outermost.push_back(entity);
    }
    EntityModel::Entity::destroy(outermost);
    changed(asker);
    sendToAll(deviceList());
}

void Server::createDeviceGroup(ServiceConnection* asker, const ServiceMessage& message)
{
    const auto item = [&](std::size_t index) {
        return index < message.items().size() ? message.items()[index] : std::string();
    };
    const auto fail = [&](const QString& reason) {
        refuse(asker, message.getId(), reason);
        if (asker)
            asker->sendMessage(deviceList());
    };
    std::vector<EntityModel::EntityPtr> entities;
    try {
        entities = EntityModel::EntityLoader(factory_).parseModels(item(1), message.getId());
    } catch (const std::exception& failure) {
        return fail(QString("the group's XML does not load: ") + failure.what());
    }
    if (entities.size() != 1 || !entities.front()->is(Device_Group_t))
        return fail("the XML must hold one Device Group");

    // The group goes into the group that the menu was opened on, next to the device it was opened on, or at the top.
    EntityModel::Entity* parent = &project_.root();
    if (const EntityModel::ID at = item(0); !at.empty()) {
        EntityModel::Entity* found = project_.root().findEntity(at);
        if (!found || !isDeviceOrGroup(*found))
            return fail("there is no device or group " + QString::fromStdString(at));
        parent = found->is(Device_Group_t) ? found : ownerOf(*found);
        if (!parent || !(parent->is(Device_Group_t) || parent == &project_.root()))
            parent = &project_.root();
    }
    std::vector<EntityModel::Entity*> grouped;
    for (const EntityModel::ID& id : idsOf(item(2))) {
        EntityModel::Entity* entity = project_.root().findEntity(id);
        if (!entity || !isDeviceOrGroup(*entity))
            return fail("there is no device or group " + QString::fromStdString(id));
        for (const EntityModel::Entity* owner = parent; owner; owner = ownerOf(*owner))
            if (owner == entity)
                return fail("a group cannot go inside itself");
        grouped.push_back(entity);
    }
    EntityModel::EntityPtr made = std::move(entities.front());
    if (project_.root().findEntity(made->getID()))
        made = made->duplicate();
    EntityModel::Entity& group = parent->link(Device_Groups_t).insert(std::move(made));
    for (EntityModel::Entity* entity : grouped) {
        const EntityModel::TypeRef list = listFor(*entity);
        group.link(list).insert(entity->detach());
    }
    changed(asker);
    sendToAll(deviceList());
}

} // namespace GatewayServer
