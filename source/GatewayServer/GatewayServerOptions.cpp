// The SNMP templates and the web-service options that the gateway's project keeps, and their messages.
#include "GatewayServer/GatewayServer.h"

#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/GatewayMessages.h"

namespace GatewayServer {

namespace {

const EntityModel::TypeRef SNMP_Templates_t("SNMP Templates");
const EntityModel::TypeRef SNMP_Template_t("SNMP Template");
const EntityModel::TypeRef WebServicesOptions_t("WebServicesOptions");
const EntityModel::TypeRef Web_Services_Options_t("Web Services Options");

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

void Server::updateOptions(ServiceConnection* asker, const ServiceMessage& message, bool templates)
{
    std::vector<EntityModel::EntityPtr> entities;
    try {
        entities = EntityModel::EntityLoader(factory_).parseModels(
            message.items().empty() ? std::string() : message.items().front(), message.getId());
    } catch (const std::exception& failure) {
        return refuse(asker, message.getId(), QString("the entity XML does not load: ") + failure.what());
    }
    const EntityModel::TypeRef expected = templates ? SNMP_Template_t : Web_Services_Options_t;
    for (const EntityModel::EntityPtr& entity : entities)
        if (!entity || !entity->is(expected))
            return refuse(asker, message.getId(),
                          QString("the XML may hold only entities of the type ") +
                              QString::fromStdString(expected.getName()));
    if (!templates && entities.size() != 1)
        return refuse(asker, message.getId(), "the XML must hold one Web Services Options");

    // The whole set is replaced: what the editor sends is what the project keeps.
    const EntityModel::TypeRef link = templates ? SNMP_Templates_t : WebServicesOptions_t;
    EntityModel::Entity::destroy(project_.root().link(link).getEntities());
    for (EntityModel::EntityPtr& entity : entities) {
        if (project_.root().findEntity(entity->getID()))
            entity = entity->duplicate();
        project_.root().link(link).insert(std::move(entity));
    }
    changed(asker);
    sendToAll(optionsMessage(templates));
    if (!templates)
        listenForPushes();
}

} // namespace GatewayServer
