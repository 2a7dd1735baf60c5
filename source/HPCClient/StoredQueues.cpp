#include "HPCClient/StoredQueues.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/Entity.h"
#include "EntityModel/Preferences.h"
#include "ServiceLayer/ServiceSettings.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace HPCServices::StoredQueues {

namespace {

const EntityModel::AttributePath listPath("Queue Connections");

EntityModel::EntityLink* queueList()
{
    EntityModel::Attribute* list = EntityModel::SuitePreference::instance().getPreference(listPath);
    return dynamic_cast<EntityModel::EntityLink*>(list);
}

std::optional<ConnectionId> read(const EntityModel::Entity& entry)
{
    ConnectionId id;
    id.type = static_cast<ConnectionType>(entry.integer(EntityModel::AttributePath("Connection Type")));
    if (toQString(id.type).isEmpty() || !id.setServer(QString::fromStdString(entry.text("Server"))) ||
        id.host.isEmpty())
        return std::nullopt;
    return id;
}

bool isThisComputer(const QString& host)
{
    return host.compare("localhost", Qt::CaseInsensitive) == 0 || host == "127.0.0.1" || host == "::1";
}

/// The queue program of the suite.
const QString queueProgram("QuorvaneSolverQueue");

} // namespace

std::vector<ConnectionId> all()
{
    std::vector<ConnectionId> queues;
    if (const EntityModel::EntityLink* list = queueList())
        for (const EntityModel::Entity* entry : list->getEntities())
            if (const std::optional<ConnectionId> id = read(*entry))
                queues.push_back(*id);
    return queues;
}

std::optional<ConnectionId> find(const ConnectionId& id)
{
    for (const ConnectionId& stored : all())
        if (stored == id)
            return stored;
    return std::nullopt;
}

std::vector<ConnectionId> offered()
{
    std::vector<ConnectionId> queues = all();
    if (!queues.empty() ||
        QFileInfo::exists(QString::fromStdString(EntityModel::ApplicationData::getSuitePreferenceFile())))
        return queues;
    if (!ServiceSettings::isServedHere(queueProgram))
        return queues;
    const int port = ServiceSettings::read(queueProgram).port;
    queues.push_back(
        {"localhost", port > 0 ? port : ConnectionId::defaultQueuePort, ConnectionType::QuorvaneSolverQueue});
    return queues;
}

std::optional<ConnectionId> findOffered(const ConnectionId& id)
{
    const std::vector<ConnectionId> queues = offered();
    if (const auto same = std::ranges::find(queues, id); same != queues.end())
        return *same;
    for (const ConnectionId& queue : queues)
        if (queue.type == id.type && queue.port == id.port && isThisComputer(queue.host) && isThisComputer(id.host))
            return queue;
    return std::nullopt;
}

void add(const ConnectionId& id)
{
    EntityModel::Preferences& preferences = EntityModel::SuitePreference::instance();
    EntityModel::EntityLink* list = queueList();
    if (!list || !preferences.getFactory())
        throw std::runtime_error("The suite preferences keep no queues");
    if (find(id))
        return;
    EntityModel::EntityPtr entry =
        preferences.getFactory()->createNewEntity(EntityModel::TypeRef("Solver Queue Connection"));
    // A solver queue is written with its port, the default one too, so that no reader has to know the default; a
    // connection of another kind names a port only where it has one of its own.
    const bool withPort = id.type == ConnectionType::QuorvaneSolverQueue || id.port != ConnectionId::defaultQueuePort;
    const QString server = withPort ? id.host + ":" + QString::number(id.port) : id.host;
    entry->setValue(EntityModel::AttributePath("Server"), server.toStdString());
    entry->setValue(EntityModel::AttributePath("Connection Type"), std::to_string(static_cast<int>(id.type)));
    list->insert(std::move(entry));
    preferences.save();
}

void remove(const ConnectionId& id)
{
    EntityModel::Preferences& preferences = EntityModel::SuitePreference::instance();
    EntityModel::EntityLink* list = queueList();
    if (!list)
        throw std::runtime_error("The suite preferences keep no queues");
    bool removed = false;
    for (EntityModel::Entity* entry : list->getEntities())
        if (const std::optional<ConnectionId> stored = read(*entry); stored && *stored == id) {
            entry->detach();
            removed = true;
        }
    if (removed)
        preferences.save();
}

} // namespace HPCServices::StoredQueues
