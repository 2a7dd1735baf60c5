// Grouping and deleting the devices and groups that the gateway's project keeps, and the sensors of the loggers read
// for it.
#include "GatewayServer/GatewayServer.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/Xml.h"
#include "Foundation/Zip/ZipArchive.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/GatewayTypes.h"
#include "ServiceLayer/AccountFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <map>
#include <optional>

namespace GatewayServer {

namespace {

using Gateway::Data_Source_t;
using Gateway::Data_Sources_t;
using Gateway::Device_Connection_t;
using Gateway::Device_Group_t;
using Gateway::Device_Groups_t;
using Gateway::Device_t;
using Gateway::Devices_t;
using Gateway::Measured_Curve_t;
using Gateway::Measured_Curves_t;
using Gateway::Name_t;
using Gateway::Unique_ID_t;
using Gateway::Value_Curve_t;
const EntityModel::TypeRef Data_Source_ID_t("Data Source ID");
/// The curves' times are kept in seconds; the loggers' texts give hours.
constexpr double secondsPerHour = 3600.0;

/// The points of a logger's curve text, "x,y,x,y <unit>", x in hours since 1970 whatever the unit text says, in
/// seconds; empty when the text is not such pairs.
std::map<double, double> pointsOf(const std::string& text)
{
    QString pairs = QString::fromStdString(text);
    if (const int unit = pairs.indexOf('<'); unit >= 0)
        pairs.truncate(unit);
    const QStringList numbers = pairs.trimmed().split(',', Qt::SkipEmptyParts);
    std::map<double, double> points;
    if (numbers.isEmpty() || numbers.size() % 2 != 0)
        return {};
    for (int i = 0; i < numbers.size(); i += 2) {
        bool xRead = false, yRead = false;
        const double hours = numbers[i].trimmed().toDouble(&xRead);
        const double value = numbers[i + 1].trimmed().toDouble(&yRead);
        if (!xRead || !yRead)
            return {};
        points[hours * secondsPerHour] = value;
    }
    return points;
}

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
    keepInModelStore(QString("Deleted %1 devices or groups").arg(outermost.size()));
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
    keepInModelStore("Grouped as " + QString::fromStdString(group.getName()));
}

void Server::createSensor(ServiceConnection* asker, const ServiceMessage& message, bool humidity)
{
    const auto item = [&](std::size_t index) {
        return index < message.items().size() ? message.items()[index] : std::string();
    };
    const std::string serial = item(0);
    // The texts that the sensor keeps, asked before any reaches the project, whose attributes refuse by throwing.
    for (const auto& [index, field] : {std::pair{0, "serial"}, {1, "name"}, {3, "manufacturer"}, {4, "model"}})
        if (!EntityModel::isXmlText(item(index))) {
            refuse(asker, message.getId(),
                   QString("the sensor's %1 holds a control character, or is not UTF-8").arg(field));
            if (asker)
                asker->sendMessage(deviceList());
            return;
        }
    const std::map<double, double> points = pointsOf(item(2));
    if (serial.empty() || points.empty()) {
        refuse(asker, message.getId(),
               serial.empty() ? QString("a sensor needs its serial") : QString("the curve is not pairs of numbers"));
        if (asker)
            asker->sendMessage(deviceList());
        return;
    }
    // A logger read again is the same sensor: its serial is its unique ID.
    EntityModel::Entity* sensor = nullptr;
    for (EntityModel::Entity* device : project_.root().getOwnedChildEntitiesOfType(Device_t))
        if (const EntityModel::Attribute* id = device->findAttribute(Unique_ID_t); id && id->toString() == serial)
            sensor = device;
    if (!sensor) {
        sensor = &project_.root().link(Devices_t).insert(factory_.createNewEntity(Device_t));
        sensor->setValue(Unique_ID_t, serial);
        sensor->setValue(EntityModel::TypeRef("Device Type"), "Sensor");
    }
    if (!item(1).empty())
        sensor->setValue(Name_t, item(1));
    else if (sensor->findAttribute(Name_t)->toString().empty())
        sensor->setValue(Name_t, serial);
    if (!item(3).empty())
        sensor->setValue(EntityModel::TypeRef("Manufacturer"), item(3));
    if (!item(4).empty())
        sensor->setValue(EntityModel::TypeRef("Model"), item(4));

    const std::string quantity = humidity ? "Humidity" : "Temperature";
    EntityModel::Entity* curve = nullptr;
    for (EntityModel::Entity* held : sensor->link(Measured_Curves_t).getEntities())
        if (held->findAttribute(Name_t)->toString() == quantity)
            curve = held;
    if (!curve) {
        curve = &sensor->link(Measured_Curves_t).insert(factory_.createNewEntity(Measured_Curve_t));
        curve->setValue(Name_t, quantity);
        curve->setValue(EntityModel::TypeRef("Unit Type"), quantity);
        curve->setValue(EntityModel::TypeRef("Unit"), humidity ? "%" : "C");
    }
    // The points of a time held already are replaced; the others stay.
    std::map<double, double> merged;
    if ((*curve)[Value_Curve_t].isSet())
        for (const EntityModel::CurvePoint& point : curve->curve(Value_Curve_t))
            merged[point.x] = point.y;
    for (const auto& [x, y] : points)
        merged[x] = y;
    EntityModel::Curve values;
    for (const auto& [x, y] : merged)
        values.push_back({x, y});
    (*curve)[Value_Curve_t].setCurve(std::move(values));
    changed(asker);
    sendToAll(deviceList());
    keepInModelStore("Sensor " + QString::fromStdString(serial));
}

void Server::moveEntity(ServiceConnection* asker, const ServiceMessage& message)
{
    const auto fail = [&](const QString& reason) {
        refuse(asker, message.getId(), reason);
        if (asker)
            asker->sendMessage(deviceList());
    };
    if (message.items().size() != 2)
        return fail("it needs the ID of the device or group and that of its new owner");
    EntityModel::Entity& root = project_.root();
    EntityModel::Entity* moved = root.findEntity(message.items()[0]);
    if (!moved || !isDeviceOrGroup(*moved))
        return fail("there is no device or group " + QString::fromStdString(message.items()[0]));
    // A top-level item of the devices view has no owner there: an empty owner, or the project, is the top.
    const EntityModel::ID& ownerId = message.items()[1];
    EntityModel::Entity* owner = ownerId.empty() || ownerId == root.getID() ? &root : root.findEntity(ownerId);
    if (!owner || !(owner == &root || isDeviceOrGroup(*owner)))
        return fail("there is no device or group " + QString::fromStdString(ownerId) + " to take it");
    if (owner->isWithin(*moved))
        return fail("a device or group cannot go inside itself");
    // As the definitions allow: a group holds groups and devices, a device only devices.
    const EntityModel::TypeRef list = listFor(*moved);
    if (!owner->findMember(list) || !owner->link(list).getDefinition().allows(moved->getType()))
        return fail(
            QString::fromStdString("a " + owner->getType().getName() + " cannot hold a " + moved->getType().getName()));
    try {
        if (ownerOf(*moved) != owner)
            moved->moveTo(owner->link(list));
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
    changed(asker);
    sendToAll(deviceList());
    keepInModelStore("Moved " + QString::fromStdString(moved->getName()));
}

namespace {

/// Copies the values of `from` onto the like members of `to`: texts and numbers, within groups; lists, references and
/// what `kept` names stay as `to` has them.
void copyProperties(const EntityModel::CompositeAttribute& from, EntityModel::CompositeAttribute& to,
                    const std::vector<EntityModel::TypeRef>& kept)
{
    for (const std::unique_ptr<EntityModel::Attribute>& member : from.attributes()) {
        const EntityModel::Definition& definition = member->getDefinition();
        if (definition.isOwning() || definition.isReferring() || definition.kind == EntityModel::Kind::Counted ||
            std::find(kept.begin(), kept.end(), member->getType()) != kept.end())
            continue;
        EntityModel::Attribute* target = to.findMember(member->getType());
        if (!target && member->isGeneric())
            if (auto* entity = dynamic_cast<EntityModel::Entity*>(&to))
                target = &entity->addGenericAttribute(member->getType(), definition.kind);
        if (!target || target->getKind() != definition.kind)
            continue;
        if (definition.kind == EntityModel::Kind::Group)
            copyProperties(*member->getComposite(), *target->getComposite(), kept);
        else
            target->copyValue(*member);
    }
}

} // namespace

void Server::modifyEntities(ServiceConnection* asker, const ServiceMessage& message)
{
    const auto fail = [&](const QString& reason) {
        refuse(asker, message.getId(), reason);
        if (asker)
            asker->sendMessage(deviceList());
    };
    std::vector<EntityModel::EntityPtr> entities;
    try {
        entities = EntityModel::EntityLoader(factory_).parseModels(
            message.items().empty() ? std::string() : message.items().front(), message.getId());
    } catch (const std::exception& failure) {
        return fail(QString("the entity XML does not load: ") + failure.what());
    }
    // All are checked before any changes: a request changes all that it names, or nothing.
    std::vector<std::pair<const EntityModel::Entity*, EntityModel::Entity*>> changes;
    for (const EntityModel::EntityPtr& entity : entities) {
        EntityModel::Entity* held = project_.root().findEntity(entity->getID());
        if (!held || !(isDeviceOrGroup(*held) || held->is(Device_Connection_t) || held->is(Measured_Curve_t)))
            return fail("there is no device, group, connection or curve " + QString::fromStdString(entity->getID()));
        if (held->getType() != entity->getType())
            return fail(QString::fromStdString(entity->getID() + " is a " + held->getType().getName() + ", not a " +
                                               entity->getType().getName()));
        for (const auto& [from, to] : changes)
            if (to == held)
                return fail(QString::fromStdString(entity->getID() + " is named twice"));
        changes.emplace_back(entity.get(), held);
    }
    // The source that found an item and the measured values are the server's: a client's copy may be stale.
    const std::vector<EntityModel::TypeRef> kept{Data_Source_ID_t, Value_Curve_t};
    // Tried on copies first, so that a value that the definitions refuse changes nothing.
    try {
        for (const auto& [from, to] : changes)
            copyProperties(*from, *to->copy(), kept);
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
    for (const auto& [from, to] : changes)
        copyProperties(*from, *to, kept);
    changed(asker);
    sendToAll(deviceList());
    keepInModelStore(QString("Modified %1 entities").arg(changes.size()));
}

QString Server::unpackedRefusal(const QByteArray& bytes, const QString& path)
{
    // An archive gives the size of each of its entries, to which their read keeps: a few kilobytes may claim, and
    // unpack to, gigabytes. They are weighed before anything is unpacked, and a model zipped in turn inside the one
    // entry (as the model store keeps its files) is weighed as well, before the loader unpacks it.
    std::string archived = bytes.toStdString();
    for (int level = 0; level < 2 && archived.starts_with("PK\3\4"); ++level) {
        FileSystem::ZipArchive archive;
        if (!archive.openData(std::move(archived), path.toStdString()))
            return {};
        const std::vector<FileSystem::ZipArchive::FileInfo> files = archive.listFiles();
        // The archive's own sum stops at the largest size rather than wrapping: two entries that each claim 2^63
        // bytes summed here to 0.
        if (archive.unpackedSize() > static_cast<std::uint64_t>(largestImport))
            return path + " unpacks to more than " + QString::number(largestImport >> 20) + " MiB";
        std::optional<std::string> entry = files.size() == 1 ? archive.readEntry(files[0]) : std::nullopt;
        if (!entry)
            return {};
        archived = std::move(*entry);
    }
    return {};
}

bool Server::loadAsRequester(const ServiceConnection* asker, const QString& path,
                             std::vector<EntityModel::EntityPtr>& entities, QString& why)
{
    // The server's account may read what its requester may not: the file is read as the requester, through no link,
    // and what does not load is told only of a file that the requester could read.
    const std::optional<AccountFiles::Account> account =
        asker && asker->peerIdentity().isKnown() ? AccountFiles::accountOf(asker->peerIdentity().uid) : std::nullopt;
    if (!account) {
        why = "a file is read as its requester's account, and this request's has none on this computer";
        return false;
    }
    QByteArray bytes;
    if (why = AccountFiles::readAs(*account, path, bytes, largestImport); !why.isEmpty())
        return false;
    if (why = unpackedRefusal(bytes, path); !why.isEmpty())
        return false;
    try {
        if (!bytes.startsWith("PK\3\4")) {
            entities = EntityModel::EntityLoader(factory_).parseModels(bytes.toStdString(), path.toStdString());
            return true;
        }
        // A zipped file is unpacked from a copy of the bytes that were read, which only this account may read.
        QTemporaryFile copy(QDir::tempPath() + "/gateway-import-XXXXXX.gateway");
        if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
            why = "the file cannot be kept to be unpacked";
            return false;
        }
        try {
            entities = EntityModel::EntityLoader(factory_).loadModels(copy.fileName().toStdString());
        } catch (const std::exception& failure) {
            throw std::runtime_error(QString(failure.what()).replace(copy.fileName(), path).toStdString());
        }
        return true;
    } catch (const std::exception& failure) {
        why = QString("the file does not load: ") + failure.what();
        return false;
    }
}

void Server::importFile(ServiceConnection* asker, const ServiceMessage& message)
{
    const auto item = [&](std::size_t index) {
        return index < message.items().size() ? message.items()[index] : std::string();
    };
    const auto fail = [&](const QString& reason) {
        refuse(asker, message.getId(), reason);
        if (asker)
            asker->sendMessage(deviceList());
    };
    const QString path = QString::fromStdString(item(0));
    if (!path.endsWith(".gateway", Qt::CaseInsensitive))
        return fail("only .gateway entity files are imported: " + path);
    std::vector<EntityModel::EntityPtr> entities;
    QString why;
    if (!loadAsRequester(asker, path, entities, why))
        return fail(why);
    EntityModel::Entity* parent = &project_.root();
    if (const EntityModel::ID at = item(1); !at.empty()) {
        EntityModel::Entity* found = project_.root().findEntity(at);
        if (!found || !isDeviceOrGroup(*found))
            return fail("there is no device or group " + QString::fromStdString(at));
        parent = found->is(Device_Group_t) ? found : ownerOf(*found);
        if (!parent || !(parent->is(Device_Group_t) || parent == &project_.root()))
            parent = &project_.root();
    }
    for (const EntityModel::EntityPtr& entity : entities)
        if (!entity || !(isDeviceOrGroup(*entity) || entity->is(Data_Source_t)))
            return fail("a .gateway file to import holds devices, groups and data sources only");
    bool sources = false;
    for (EntityModel::EntityPtr& entity : entities) {
        // An entity imported again, or whose ID the project uses, comes in as a copy with IDs of its own.
        if (project_.root().findEntity(entity->getID()))
            entity = entity->duplicate();
        if (entity->is(Data_Source_t)) {
            project_.root().link(Data_Sources_t).insert(std::move(entity));
            sources = true;
        } else {
            const EntityModel::TypeRef list = listFor(*entity);
            parent->link(list).insert(std::move(entity));
        }
    }
    changed(asker);
    sendToAll(deviceList());
    if (sources)
        sendToAll(dataSourceList());
    // The version's comment names the file, not the folder of the administrator's that it lay in.
    keepInModelStore("Imported " + QFileInfo(path).fileName());
}

} // namespace GatewayServer
