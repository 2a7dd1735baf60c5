// The SNMP templates, the web-service options and the storage options that the gateway's project keeps, and their
// messages.
#include "GatewayServer/GatewayServer.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/GatewayMessages.h"

namespace GatewayServer {

namespace {

const EntityModel::TypeRef SNMP_Templates_t("SNMP Templates");
const EntityModel::TypeRef SNMP_Template_t("SNMP Template");
const EntityModel::TypeRef WebServicesOptions_t("WebServicesOptions");
const EntityModel::TypeRef Web_Services_Options_t("Web Services Options");
const EntityModel::TypeRef StorageOptions_t("StorageOptions");
const EntityModel::TypeRef Storage_Options_t("Storage Options");

} // namespace

EntityModel::Entities Server::snmpTemplates() const
{
    return project_.root().link(SNMP_Templates_t).getEntities();
}

EntityModel::Entity& Server::webServiceOptions()
{
    EntityModel::EntityLink& link = project_.root().link(WebServicesOptions_t);
    if (!link.getEntity())
        link.insert(factory_.createNewEntity(Web_Services_Options_t));
    return *link.getEntity();
}

ServiceMessage Server::optionsMessage(bool templates)
{
    if (templates)
        return ServiceMessage::bytes(Gateway::Message::snmpTemplates,
                                     {EntityModel::EntitySaver(factory_).toXml(snmpTemplates())});
    return ServiceMessage::bytes(Gateway::Message::webServiceOptions,
                                 {EntityModel::EntitySaver(factory_).toXml({&webServiceOptions()})});
}

bool Server::replaceOptions(ServiceConnection* asker, const ServiceMessage& message, EntityModel::TypeRef type,
                            EntityModel::TypeRef link, bool single)
{
    std::vector<EntityModel::EntityPtr> entities;
    try {
        entities = EntityModel::EntityLoader(factory_).parseModels(
            message.items().empty() ? std::string() : message.items().front(), message.getId());
    } catch (const std::exception& failure) {
        refuse(asker, message.getId(), QString("the entity XML does not load: ") + failure.what());
        return false;
    }
    for (const EntityModel::EntityPtr& entity : entities)
        if (!entity || !entity->is(type)) {
            refuse(asker, message.getId(),
                   QString("the XML may hold only entities of the type ") + QString::fromStdString(type.getName()));
            return false;
        }
    if (single && entities.size() != 1) {
        refuse(asker, message.getId(), "the XML must hold one " + QString::fromStdString(type.getName()));
        return false;
    }

    // The whole set is replaced: what the editor sends is what the project keeps.
    EntityModel::Entity::destroy(project_.root().link(link).getEntities());
    for (EntityModel::EntityPtr& entity : entities) {
        if (project_.root().findEntity(entity->getID()))
            entity = entity->duplicate();
        project_.root().link(link).insert(std::move(entity));
    }
    changed(asker);
    return true;
}

void Server::updateOptions(ServiceConnection* asker, const ServiceMessage& message, bool templates)
{
    if (!replaceOptions(asker, message, templates ? SNMP_Template_t : Web_Services_Options_t,
                        templates ? SNMP_Templates_t : WebServicesOptions_t, !templates))
        return;
    sendToAll(optionsMessage(templates));
    if (!templates)
        listenForPushes();
}

EntityModel::Entity& Server::storageOptions()
{
    EntityModel::EntityLink& link = project_.root().link(StorageOptions_t);
    if (!link.getEntity())
        link.insert(factory_.createNewEntity(Storage_Options_t));
    return *link.getEntity();
}

ServiceMessage Server::storageOptionsMessage()
{
    return ServiceMessage::bytes(Gateway::Message::storageOptions,
                                 {EntityModel::EntitySaver(factory_).toXml({&storageOptions()})});
}

void Server::updateStorageOptions(ServiceConnection* asker, const ServiceMessage& message)
{
    if (!replaceOptions(asker, message, Storage_Options_t, StorageOptions_t, true))
        return;
    logStorage();
    sendToAll(storageOptionsMessage());
}

void Server::logStorage()
{
    if (!storesInModelStore()) {
        addToLog("Store In Model Store is not set: the project is kept in its own file only", Log::LogLevel::Informational);
    } else {
        QString why;
        if (const std::optional<StoreAccount> account = storeAccount(why))
            addToLog("The project is kept in the model store " + account->url.toString() + " as \"" + account->model +
                         "\", by " + account->user,
                     Log::LogLevel::Informational);
        else
            addToLog("Store In Model Store is set, but the project cannot be kept there: " + why,
                     Log::LogLevel::Warning);
    }
}

} // namespace GatewayServer
