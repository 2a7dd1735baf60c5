#include "GatewayServer/GatewayProject.h"

#include "EntityModel/EntitySaver.h"
#include "Foundation/Text/Strings.h"
#include "Gateway/GatewayTypes.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>

namespace GatewayServer {

using namespace Gateway;
using EntityModel::Entities;
using EntityModel::Entity;

namespace {

const TypeRef Data_Source_Label_t("Data Source Label");
const TypeRef Data_Source_ID_t("Data Source ID");
const TypeRef Manufacturer_t("Manufacturer");
const TypeRef Model_t("Model");
const TypeRef Orientation_t("Orientation");
const TypeRef Owner_ID_t("Owner ID");
const TypeRef Owner_Name_t("Owner Name");
const TypeRef Owner_Type_t("Owner Type");
const TypeRef Connected_ID_t("Connected ID");
const TypeRef Connected_Name_t("Connected Name");
const TypeRef Connected_Type_t("Connected Type");
/// What "DeviceList" shows of the project, in its order.
const std::array<TypeRef, 3> deviceTreeLists{Device_Groups_t, Devices_t, Device_Connections_t};

QString textOf(const Entity& entity, TypeRef type)
{
    return QString::fromStdString(EntityModel::getStringValue(&entity, type));
}

/// A defined text member takes the value; any other name becomes a generic text of the entity.
void setText(Entity& entity, TypeRef type, const QString& value)
{
    EntityModel::Attribute* attribute = entity.findAttribute(type);
    if (attribute && (attribute->getComposite() || attribute->getLink()))
        return; // a group or a list is no property
    if (!attribute)
        attribute = &entity.addGenericAttribute(type, EntityModel::Kind::Text);
    attribute->setValue(value.toStdString());
}

void setIfGiven(Entity& entity, TypeRef type, const QString& value)
{
    if (!value.isEmpty())
        setText(entity, type, value);
}

/// The unique ID, else the name.
QString keyOf(const Entity& entity)
{
    const QString id = textOf(entity, Unique_ID_t);
    return id.isEmpty() ? textOf(entity, Name_t) : id;
}

Gateway::DeviceKey deviceKeyOf(const Entity& device)
{
    return Gateway::DeviceKey::of(textOf(device, Unique_ID_t), textOf(device, Name_t), textOf(device, Room_t),
                                  textOf(device, Device_Type_t));
}

Entity* ownerEntity(const Entity& entity)
{
    EntityModel::EntityLink* link = entity.getOwnerLink();
    return link ? link->getOwnerEntity() : nullptr;
}

/// Of a group or a device; empty for the project.
QString ownerKey(const Entity* owner)
{
    return owner && !owner->is(Gateway_Project_t) ? keyOf(*owner) : QString();
}

void moveUnder(Entity& entity, Entity& owner, TypeRef list)
{
    EntityModel::EntityLink& link = owner.link(list);
    if (entity.getOwnerLink() != &link)
        entity.moveTo(link);
}

/// The project's groups by key, first by key and room.
class GroupIndex {
public:
    explicit GroupIndex(const Entity& root)
    {
        for (Entity* group : root.getOwnedChildEntitiesOfType(Device_Group_t))
            add(*group);
    }
    void add(Entity& group) { groups_.push_back(&group); }

    Entity* find(const QString& key, const QString& room) const
    {
        Entity* typed = nullptr;
        Entity* any = nullptr;
        for (Entity* group : groups_) {
            if (keyOf(*group) != key)
                continue;
            if (textOf(*group, Room_t) == room)
                return group;
            const QString type = textOf(*group, Group_Type_t);
            if (!typed && (type == "Room" || type == "Building"))
                typed = group;
            if (!any)
                any = group;
        }
        return typed ? typed : any;
    }
    Entity* findExact(const QString& key, const QString& room) const
    {
        for (Entity* group : groups_)
            if (keyOf(*group) == key && textOf(*group, Room_t) == room)
                return group;
        return nullptr;
    }

private:
    std::vector<Entity*> groups_;
};

} // namespace

GatewayProject::GatewayProject(const EntityModel::DataFactory& factory)
    : factory_(factory), root_(factory.createNewEntity(Gateway_Project_t, "Gateway"))
{
}

bool GatewayProject::adopt(EntityModel::EntityPtr root)
{
    if (!root || !root->is(Gateway_Project_t))
        return false;
    root_ = std::move(root);
    return true;
}

Entities GatewayProject::dataSources() const
{
    return root_->link(Data_Sources_t).getEntities();
}

Entity* GatewayProject::findDataSource(const EntityModel::ID& id) const
{
    Entity* found = root_->findEntity(id);
    return found && found->is(Data_Source_t) && found->isWithin(*root_) ? found : nullptr;
}

Entity& GatewayProject::addEntity(Entity& owner, TypeRef list, TypeRef type)
{
    return owner.link(list).insert(factory_.createNewEntity(type));
}

MergeCount GatewayProject::mergeDiscovery(const EntityModel::ID& sourceId, const QString& label,
                                          const IntegrationKit::DiscoveredItems& items, std::int64_t runStart)
{
    MergeCount count;
    const QString source = QString::fromStdString(sourceId);
    GroupIndex groups(*root_);

    // A group goes under its parent once that is in the project; one whose parent never comes goes under the project.
    std::vector<const IntegrationKit::DeviceGroup*> pending;
    for (const IntegrationKit::DeviceGroup& group : items.groups())
        pending.push_back(&group);
    for (bool last = false; !pending.empty();) {
        std::vector<const IntegrationKit::DeviceGroup*> later;
        for (const IntegrationKit::DeviceGroup* group : pending) {
            Entity* owner = root_.get();
            if (!group->parentGroup.isEmpty() && group->parentGroup != group->key()) {
                Entity* parent = groups.find(group->parentGroup, group->room);
                if (!parent && !last) {
                    later.push_back(group);
                    continue;
                }
                if (parent)
                    owner = parent;
            }
            Entity* entity = groups.findExact(group->key(), group->room);
            if (entity && owner != entity && !owner->isWithin(*entity))
                moveUnder(*entity, *owner, Device_Groups_t);
            if (!entity) {
                entity = &addEntity(*owner, Device_Groups_t, Device_Group_t);
                groups.add(*entity);
            }
            setIfGiven(*entity, Name_t, group->name);
            setIfGiven(*entity, Unique_ID_t, group->uniqueId);
            setIfGiven(*entity, Group_Type_t, group->groupType);
            setIfGiven(*entity, Manufacturer_t, group->manufacturer);
            setIfGiven(*entity, Model_t, group->model);
            setIfGiven(*entity, Location_t, group->location);
            setIfGiven(*entity, Orientation_t, group->orientation);
            setText(*entity, Room_t, group->room);
            setText(*entity, Data_Source_Label_t, group->dataSourceLabel.isEmpty() ? label : group->dataSourceLabel);
            for (const auto& [name, value] : group->values)
                setText(*entity, TypeRef(name.toStdString()), value);
            // After the properties: which source found it is the server's, and bounds what each source keeps.
            setText(*entity, Data_Source_ID_t, source);
            ++count.groups;
        }
        last = later.size() == pending.size();
        pending = std::move(later);
    }

    // Devices: under their group, else under the device that they lie in, else under the project.
    std::vector<Entity*> devices = root_->getOwnedChildEntitiesOfType(Device_t);
    // A device held is taken by one device of the run: two that a source keeps apart under one key (rows without a
    // unique ID that give the same name) stay two here, and find the same two again in the next run.
    std::set<const Entity*> taken;
    const auto findDevice = [&](const Gateway::DeviceKey& key) -> Entity* {
        for (Entity* device : devices)
            if (!taken.contains(device) && deviceKeyOf(*device) == key)
                return device;
        return nullptr;
    };
    // The same device found anew under another key: a row of this source, in the same room, by the same unique ID, or
    // by the same name where the held device has none, after its source was given another column of device types or
    // of unique IDs. It is taken over, keeping its measured values, unless some device of this run has its key.
    std::set<QString> runKeys;
    for (const IntegrationKit::DiscoveredDevice& record : items.devices())
        runKeys.insert(record.device->key(record.room).text());
    const auto findRenamedDevice = [&](const Gateway::Device& found, const QString& room) -> Entity* {
        for (Entity* device : devices) {
            if (taken.contains(device) || textOf(*device, Data_Source_ID_t) != source ||
                textOf(*device, Room_t) != room || runKeys.contains(deviceKeyOf(*device).text()))
                continue;
            const QString heldId = textOf(*device, Unique_ID_t);
            if ((!heldId.isEmpty() && heldId == found.getUniqueId()) ||
                (heldId.isEmpty() && !found.getDeviceName().isEmpty() &&
                 textOf(*device, Name_t) == found.getDeviceName()))
                return device;
        }
        return nullptr;
    };
    const auto findOwnerDevice = [&](const QString& key, const QString& room) -> Entity* {
        for (Entity* device : devices)
            if (keyOf(*device) == key && textOf(*device, Room_t) == room)
                return device;
        return nullptr;
    };
    std::vector<const IntegrationKit::DiscoveredDevice*> waiting;
    for (const IntegrationKit::DiscoveredDevice& record : items.devices())
        waiting.push_back(&record);
    for (bool last = false; !waiting.empty();) {
        std::vector<const IntegrationKit::DiscoveredDevice*> later;
        for (const IntegrationKit::DiscoveredDevice* record : waiting) {
            const Gateway::Device& found = *record->device;
            Entity* owner = nullptr;
            TypeRef list = Devices_t;
            if (!record->ownerKey.isEmpty() && record->ownerKey != record->room) {
                owner = groups.find(record->ownerKey, record->room);
                if (!owner)
                    owner = findOwnerDevice(record->ownerKey, record->room);
                if (!owner && !last) {
                    later.push_back(record);
                    continue;
                }
            } else if (!record->room.isEmpty()) {
                owner = groups.find(record->room, {});
            }
            if (!owner)
                owner = root_.get();
            Entity* entity = findDevice(found.key(record->room));
            if (!entity)
                if ((entity = findRenamedDevice(found, record->room)))
                    setText(*entity, Device_Type_t, found.getDeviceType());
            if (entity && owner != entity && !owner->isWithin(*entity))
                moveUnder(*entity, *owner, list);
            if (!entity) {
                entity = &addEntity(*owner, list, Device_t);
                devices.push_back(entity);
            }
            taken.insert(entity);
            setIfGiven(*entity, Name_t, found.getDeviceName());
            setIfGiven(*entity, Unique_ID_t, found.getUniqueId());
            setIfGiven(*entity, Hardware_ID_t, found.getHardwareId());
            setIfGiven(*entity, IP_Address_t, found.getDeviceIp());
            setText(*entity, Room_t, record->room);
            setText(*entity, Data_Source_Label_t,
                    found.getDataSourceLabel().isEmpty() ? label : found.getDataSourceLabel());
            for (const auto& [name, value] : found.getExtraValues())
                setText(*entity, TypeRef(name.toStdString()), value);
            setText(*entity, Data_Source_ID_t, source);
            mergeSeries(*entity, found, runStart, count);
            ++count.devices;
        }
        last = later.size() == waiting.size();
        waiting = std::move(later);
    }

    for (const IntegrationKit::DiscoveredConnection& connection : items.connections()) {
        Entity* entity = nullptr;
        for (Entity* held : root_->link(Device_Connections_t).getEntities())
            if (textOf(*held, Owner_ID_t) == connection.ownerId &&
                textOf(*held, Connected_ID_t) == connection.connectedId &&
                textOf(*held, Owner_Type_t) == connection.ownerType &&
                textOf(*held, Connected_Type_t) == connection.connectedType &&
                textOf(*held, Room_t) == connection.room)
                entity = held;
        if (!entity)
            entity = &addEntity(*root_, Device_Connections_t, Device_Connection_t);
        // Its values are those of this run alone.
        std::vector<TypeRef> stale;
        for (const auto& attribute : entity->attributes())
            if (attribute->isGeneric())
                stale.push_back(attribute->getType());
        for (TypeRef type : stale)
            entity->removeGenericAttribute(type);
        setText(*entity, Owner_ID_t, connection.ownerId);
        setText(*entity, Owner_Name_t, connection.ownerName);
        setText(*entity, Owner_Type_t, connection.ownerType);
        setText(*entity, Connected_ID_t, connection.connectedId);
        setText(*entity, Connected_Name_t, connection.connectedName);
        setText(*entity, Connected_Type_t, connection.connectedType);
        setText(*entity, Room_t, connection.room);
        for (const auto& [name, value] : connection.values)
            setText(*entity, TypeRef(name.toStdString()), value);
        ++count.connections;
    }
    return count;
}

std::size_t GatewayProject::removeOtherRooms(const EntityModel::ID& sourceId,
                                             const IntegrationKit::DiscoveredItems& items)
{
    const QString source = QString::fromStdString(sourceId);
    // A run that found nothing says nothing of the rooms: a file caught while it is written keeps what it gave.
    if (items.groups().empty() && items.devices().empty())
        return 0;
    std::set<QString> rooms;
    for (const IntegrationKit::DeviceGroup& group : items.groups()) {
        rooms.insert(group.room);
        if (group.groupType == "Room")
            rooms.insert(group.key());
    }
    for (const IntegrationKit::DiscoveredDevice& record : items.devices())
        rooms.insert(record.room);
    // The room of a room group is its own; that of the others is the room that they lie in.
    const auto roomOf = [](const Entity& entity) {
        const QString room = textOf(entity, Room_t);
        return room.isEmpty() && entity.is(Device_Group_t) && textOf(entity, Group_Type_t) == "Room" ? keyOf(entity)
                                                                                                     : room;
    };
    const auto ofOtherSource = [&](const Entity& entity) {
        for (const Entity* inside : entity.getSubtree())
            if ((inside->is(Device_t) || inside->is(Device_Group_t)) && textOf(*inside, Data_Source_ID_t) != source)
                return true;
        return false;
    };
    // What this source found before in a room that it no longer names (its room was renamed): the outermost of each,
    // and never a group that holds another source's finds.
    EntityModel::Entities doomed;
    for (TypeRef type : {Device_Group_t, Device_t})
        for (Entity* entity : root_->getOwnedChildEntitiesOfType(type))
            if (textOf(*entity, Data_Source_ID_t) == source && !rooms.contains(roomOf(*entity)) &&
                !ofOtherSource(*entity))
                doomed.push_back(entity);
    EntityModel::Entities outermost;
    for (Entity* entity : doomed) {
        bool inside = false;
        for (const Entity* owner = ownerEntity(*entity); owner && !inside; owner = ownerEntity(*owner))
            inside = std::find(doomed.begin(), doomed.end(), owner) != doomed.end();
        if (!inside)
            outermost.push_back(entity);
    }
    std::size_t removed = 0;
    for (const Entity* entity : outermost)
        for (const Entity* inside : entity->getSubtree())
            removed += inside->is(Device_t) || inside->is(Device_Group_t);
    Entity::destroy(outermost);
    return removed;
}

bool isKeepableText(const QString& text)
{
    for (int at = 0; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            ++at;
            continue;
        }
        if (QChar::isSurrogate(c) || (c < u' ' && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xfffe || c == 0xffff)
            return false;
    }
    return true;
}

bool isPropertyName(const QString& name)
{
    return isKeepableText(name) && !name.trimmed().isEmpty() && !name.contains('.');
}

namespace {

/// Why one of the texts, each with its field's name, is not keepable; the item is named by its kind alone, since its
/// own name may be the text.
QString firstUnkept(const char* item, std::initializer_list<std::pair<const char*, const QString*>> fields,
                    const Gateway::PropertyMap& values = {})
{
    const auto why = [item](const QString& field) {
        return QString("%1's \"%2\" holds a control character, or is not UTF-8: the gateway keeps texts of printable "
                       "characters only.")
            .arg(item, field);
    };
    for (const auto& [field, text] : fields)
        if (!isKeepableText(*text))
            return why(field);
    for (const auto& [name, value] : values) {
        if (!isKeepableText(name))
            return QString("The name of one of %1's properties holds a control character, or is not UTF-8: the "
                           "gateway keeps texts of printable characters only.")
                .arg(QString(item).toLower());
        if (!isPropertyName(name))
            return QString("The name of one of %1's properties is blank or holds a \".\", which no property's name "
                           "may.")
                .arg(QString(item).toLower());
        if (!isKeepableText(value))
            return why(name.left(256));
    }
    return {};
}

QString seriesRefusal(const Gateway::Device& device)
{
    for (const auto& [name, series] : device.getMonitorSeries())
        if (QString why = firstUnkept("A measured value",
                                      {{"Name", &name}, {"Unit Type", &series.unitType}, {"Unit", &series.unit}});
            !why.isEmpty())
            return why;
    return {};
}

} // namespace

QString GatewayProject::textRefusal(const IntegrationKit::DiscoveredItems& items)
{
    for (const IntegrationKit::DeviceGroup& group : items.groups())
        if (QString why = firstUnkept("A device group",
                                      {{"Name", &group.name},
                                       {"Unique ID", &group.uniqueId},
                                       {"Group Type", &group.groupType},
                                       {"Owner", &group.parentGroup},
                                       {"Manufacturer", &group.manufacturer},
                                       {"Model", &group.model},
                                       {"Location", &group.location},
                                       {"Orientation", &group.orientation},
                                       {"Room", &group.room},
                                       {"Data Source Label", &group.dataSourceLabel}},
                                      group.values);
            !why.isEmpty())
            return why;
    for (const IntegrationKit::DiscoveredDevice& record : items.devices()) {
        const Gateway::Device& device = *record.device;
        if (QString why = firstUnkept("A device",
                                      {{"Name", &device.getDeviceName()},
                                       {"Unique ID", &device.getUniqueId()},
                                       {"Hardware ID", &device.getHardwareId()},
                                       {"IP Address", &device.getDeviceIp()},
                                       {"Data Source Label", &device.getDataSourceLabel()},
                                       {"Owner", &record.ownerKey},
                                       {"Room", &record.room}},
                                      device.getExtraValues());
            !why.isEmpty())
            return why;
        if (QString why = seriesRefusal(device); !why.isEmpty())
            return why;
    }
    for (const IntegrationKit::DiscoveredConnection& connection : items.connections())
        if (QString why = firstUnkept("A connection",
                                      {{"Owner ID", &connection.ownerId},
                                       {"Owner Name", &connection.ownerName},
                                       {"Owner Type", &connection.ownerType},
                                       {"Connected ID", &connection.connectedId},
                                       {"Connected Name", &connection.connectedName},
                                       {"Connected Type", &connection.connectedType},
                                       {"Room", &connection.room}},
                                      connection.values);
            !why.isEmpty())
            return why;
    return {};
}

QString GatewayProject::textRefusal(const MonitoredDevices& measured)
{
    for (const std::unique_ptr<Gateway::Device>& device : measured.devices)
        if (QString why = seriesRefusal(*device); !why.isEmpty())
            return why;
    return {};
}

void keepNewest(std::map<double, double>& points)
{
    while (points.size() > MeasuredBudget::samplesPerCurve)
        points.erase(points.begin());
}

QString GatewayProject::curveRefusal(const Gateway::Device& measured, const QString& room) const
{
    const Entity* device = deviceOfKey(root_->getOwnedChildEntitiesOfType(Device_t), measured.key(room));
    if (!device)
        return {};
    const Entities curves = device->link(Measured_Curves_t).getEntities();
    std::size_t kept = curves.size();
    for (const auto& [name, series] : measured.getMonitorSeries()) {
        if (std::any_of(curves.begin(), curves.end(),
                        [&name](const Entity* curve) { return textOf(*curve, Name_t) == name; }))
            continue;
        if (++kept > MeasuredBudget::curvesPerDevice)
            return QString("The device keeps %1 measured values, the most that a device may: \"%2\" is not one of "
                           "them.")
                .arg(curves.size())
                .arg(name);
    }
    return {};
}

namespace {

/// How many properties of its own `entity` would hold with `values` merged: those it holds and the names that it
/// holds no attribute of.
std::size_t propertiesWith(const Entity* entity, const Gateway::PropertyMap& values)
{
    std::set<QString> held;
    std::size_t own = 0;
    if (entity)
        for (const auto& attribute : entity->attributes()) {
            held.insert(QString::fromStdString(attribute->getType().getName()));
            own += attribute->isGeneric() ? 1 : 0;
        }
    for (const auto& [name, value] : values)
        own += held.contains(name) ? 0 : 1;
    return own;
}

/// A property's name as an attribute's type holds it (blanks for underscores, trimmed), without making it a type: the
/// names of a push that is refused are kept nowhere.
std::string typeName(const QString& name)
{
    std::string spaced = name.toStdString();
    std::replace(spaced.begin(), spaced.end(), '_', ' ');
    return std::string(Utilities::trim(spaced));
}

/// The attributes of the entity by their types' names.
std::map<std::string, const EntityModel::Attribute*> attributesByName(const Entity& entity)
{
    std::map<std::string, const EntityModel::Attribute*> found;
    for (const auto& attribute : entity.attributes())
        found.emplace(attribute->getType().getName(), attribute.get());
    return found;
}

/// What a text attribute counts of `PushBudget`'s characters: its value, and the name of one of the item's own.
std::size_t charactersOf(const EntityModel::Attribute& attribute)
{
    if (attribute.getKind() != EntityModel::Kind::Text || !attribute.isSet())
        return 0;
    return attribute.toString().size() + (attribute.isGeneric() ? attribute.getType().getName().size() : 0);
}

/// The characters that a device or group holds (`PushBudget`).
std::size_t charactersOf(const Entity& item)
{
    std::size_t count = PushBudget::charactersPerItem;
    for (const auto& attribute : item.attributes())
        count += charactersOf(*attribute);
    if (item.findMember(Measured_Curves_t))
        for (const Entity* curve : item.link(Measured_Curves_t).getEntities())
            for (const auto& attribute : curve->attributes())
                count += charactersOf(*attribute);
    return count;
}

/// How the characters of `held` change when the texts (its members' or properties' names and their values, in the
/// order that they are merged) merge into it; for a new item (no `held`), all that it would count. `prototype`, a new
/// entity of its type, tells a member of the type, whose value alone counts, from a property of the item's own.
std::int64_t characterChange(const Entity* held, const Entity& prototype,
                             const std::vector<std::pair<QString, QString>>& texts)
{
    std::map<std::string, QString> merged;
    for (const auto& [name, value] : texts)
        merged[typeName(name)] = value;
    const auto members = attributesByName(prototype);
    const auto holds = held ? attributesByName(*held) : decltype(members){};
    std::int64_t change = held ? 0 : static_cast<std::int64_t>(PushBudget::charactersPerItem);
    for (const auto& [name, value] : merged) {
        const auto member = members.find(name);
        if (member != members.end() && (member->second->getComposite() || member->second->getLink()))
            continue; // a list is no property
        const auto now = holds.find(name);
        const std::int64_t before = now == holds.end() ? 0 : static_cast<std::int64_t>(charactersOf(*now->second));
        const std::int64_t after =
            value.toUtf8().size() + (member == members.end() ? static_cast<std::int64_t>(name.size()) : 0);
        change += after - before;
    }
    return change;
}

/// The same of the curves that the measured series of `device` would add to `held`, or whose units they would change.
std::int64_t curveCharacterChange(const Entity* held, const Gateway::Device& device)
{
    std::int64_t change = 0;
    for (const auto& [name, series] : device.getMonitorSeries()) {
        const Entity* curve = nullptr;
        if (held)
            for (const Entity* each : held->link(Measured_Curves_t).getEntities())
                if (textOf(*each, Name_t) == name)
                    curve = each;
        if (!curve) {
            change += name.toUtf8().size() + series.unitType.toUtf8().size() + series.unit.toUtf8().size();
            continue;
        }
        for (const auto& [type, text] : {std::pair{Unit_Type_t, &series.unitType}, {Unit_t, &series.unit}})
            if (!text->isEmpty())
                change += text->toUtf8().size() - static_cast<std::int64_t>(textOf(*curve, type).toUtf8().size());
    }
    return change;
}

} // namespace

QString GatewayProject::pushRefusal(const EntityModel::ID& sourceId, const IntegrationKit::DiscoveredItems& items,
                                    std::size_t most) const
{
    const QString source = QString::fromStdString(sourceId);
    std::size_t kept = 0;
    for (const Entity* entity : root_->getOwnedChildEntitiesOfType(Device_Group_t))
        kept += textOf(*entity, Data_Source_ID_t) == source ? 1 : 0;
    const std::vector<Entity*> devices = root_->getOwnedChildEntitiesOfType(Device_t);
    for (const Entity* entity : devices)
        kept += textOf(*entity, Data_Source_ID_t) == source ? 1 : 0;
    const GroupIndex groups(*root_);
    const auto judge = [&](const Entity* held, const Gateway::PropertyMap& values, const QString& name) -> QString {
        if (!held && ++kept > most)
            return QString("The sending system keeps %1 devices and groups, the most that the Web Services Options "
                           "allow (\"Most Pushed Devices\"): \"%2\" is not one of them.")
                .arg(kept - 1)
                .arg(name);
        if (const std::size_t properties = propertiesWith(held, values); properties > PushBudget::propertiesPerItem)
            return QString("\"%1\" would hold %2 properties, more than the %3 that a device or group may.")
                .arg(name)
                .arg(properties)
                .arg(PushBudget::propertiesPerItem);
        return {};
    };
    // The characters that the items would add, in the order in which the merge sets their texts.
    const Entity* sourceEntity = findDataSource(sourceId);
    const QString label = sourceEntity ? QString::fromStdString(sourceEntity->getName()) : QString();
    const EntityModel::EntityPtr groupPrototype = factory_.createNewEntity(Device_Group_t);
    const EntityModel::EntityPtr devicePrototype = factory_.createNewEntity(Device_t);
    std::int64_t added = 0;
    const auto given = [](std::vector<std::pair<QString, QString>>& texts, const char* name, const QString& value) {
        if (!value.isEmpty())
            texts.emplace_back(name, value);
    };
    for (const IntegrationKit::DeviceGroup& group : items.groups()) {
        const Entity* held = groups.findExact(group.key(), group.room);
        if (QString why = judge(held, group.values, group.key()); !why.isEmpty())
            return why;
        std::vector<std::pair<QString, QString>> texts;
        given(texts, "Name", group.name);
        given(texts, "Unique ID", group.uniqueId);
        given(texts, "Group Type", group.groupType);
        given(texts, "Manufacturer", group.manufacturer);
        given(texts, "Model", group.model);
        given(texts, "Location", group.location);
        given(texts, "Orientation", group.orientation);
        texts.emplace_back("Room", group.room);
        texts.emplace_back("Data Source Label", group.dataSourceLabel.isEmpty() ? label : group.dataSourceLabel);
        texts.insert(texts.end(), group.values.begin(), group.values.end());
        texts.emplace_back("Data Source ID", source);
        added += characterChange(held, *groupPrototype, texts);
    }
    for (const IntegrationKit::DiscoveredDevice& record : items.devices()) {
        const Gateway::Device& device = *record.device;
        const QString name = device.getUniqueId().isEmpty() ? device.getDeviceName() : device.getUniqueId();
        const Entity* held = deviceOfKey(devices, device.key(record.room));
        if (QString why = judge(held, device.getExtraValues(), name); !why.isEmpty())
            return why;
        std::vector<std::pair<QString, QString>> texts;
        given(texts, "Name", device.getDeviceName());
        given(texts, "Unique ID", device.getUniqueId());
        given(texts, "Hardware ID", device.getHardwareId());
        given(texts, "IP Address", device.getDeviceIp());
        texts.emplace_back("Room", record.room);
        texts.emplace_back("Data Source Label",
                           device.getDataSourceLabel().isEmpty() ? label : device.getDataSourceLabel());
        texts.insert(texts.end(), device.getExtraValues().begin(), device.getExtraValues().end());
        texts.emplace_back("Data Source ID", source);
        added += characterChange(held, *devicePrototype, texts) + curveCharacterChange(held, device);
    }
    if (added <= 0)
        return {};

    std::set<QString> pushSources;
    for (const Entity* each : dataSources())
        if (textOf(*each, Data_Source_Type_t) == "WebServicePush")
            pushSources.insert(QString::fromStdString(each->getID()));
    std::size_t mine = 0, all = 0;
    for (TypeRef type : {Device_Group_t, Device_t})
        for (const Entity* entity : root_->getOwnedChildEntitiesOfType(type)) {
            const QString of = textOf(*entity, Data_Source_ID_t);
            if (of != source && !pushSources.contains(of))
                continue;
            const std::size_t characters = charactersOf(*entity);
            mine += of == source ? characters : 0;
            all += characters;
        }
    const auto more = static_cast<std::size_t>(added);
    if (mine + more > PushBudget::charactersPerSystem)
        return QString("The sending system's devices and groups hold %1 characters; %2 more would go beyond the %3 "
                       "that a sending system may keep: push fewer or shorter properties, or remove some of its "
                       "devices.")
            .arg(mine)
            .arg(more)
            .arg(PushBudget::charactersPerSystem);
    if (all + more > PushBudget::charactersInAll)
        return QString("The sending systems' devices and groups hold %1 characters; %2 more would go beyond the %3 "
                       "that the gateway keeps of pushes: push fewer or shorter properties, or remove devices of a "
                       "sending system.")
            .arg(all)
            .arg(more)
            .arg(PushBudget::charactersInAll);
    return {};
}

QString GatewayProject::pushedSampleRefusal(const Gateway::Device& measured, const QString& room,
                                            std::int64_t runStart) const
{
    const auto samplesOf = [](const Entity& curve) -> std::size_t {
        return curve[Value_Curve_t].isSet() ? curve.curve(Value_Curve_t).size() : 0;
    };
    std::set<QString> pushSources;
    for (const Entity* source : dataSources())
        if (textOf(*source, Data_Source_Type_t) == "WebServicePush")
            pushSources.insert(QString::fromStdString(source->getID()));
    const std::vector<Entity*> devices = root_->getOwnedChildEntitiesOfType(Device_t);
    std::size_t held = 0;
    for (const Entity* device : devices)
        if (pushSources.contains(textOf(*device, Data_Source_ID_t)))
            for (const Entity* curve : device->link(Measured_Curves_t).getEntities())
                held += samplesOf(*curve);
    // What the series add: the times that their curves do not hold yet, up to a curve's bound.
    const Entity* device = deviceOfKey(devices, measured.key(room));
    std::size_t added = 0;
    for (const auto& [name, series] : measured.getMonitorSeries()) {
        const Entity* curve = nullptr;
        if (device)
            for (const Entity* each : device->link(Measured_Curves_t).getEntities())
                if (textOf(*each, Name_t) == name)
                    curve = each;
        std::set<double> times;
        if (curve && (*curve)[Value_Curve_t].isSet())
            for (const EntityModel::CurvePoint& point : curve->curve(Value_Curve_t))
                times.insert(point.x);
        const std::size_t before = times.size();
        for (const Gateway::MonitorSample& sample : series.samples)
            times.insert(static_cast<double>(sample.time == 0 ? runStart : sample.time));
        added += std::min(times.size(), MeasuredBudget::samplesPerCurve) - std::min(before, MeasuredBudget::samplesPerCurve);
    }
    if (added == 0 || held + added <= PushBudget::samplesInAll)
        return {};
    return QString("The sending systems' devices keep %1 samples; %2 more would go beyond the %3 that the gateway "
                   "keeps of pushes: push to the curves that it keeps, or remove devices of a sending system.")
        .arg(held)
        .arg(added)
        .arg(PushBudget::samplesInAll);
}

Entity* GatewayProject::deviceOfKey(const std::vector<Entity*>& devices, const Gateway::DeviceKey& key)
{
    for (Entity* device : devices)
        if (deviceKeyOf(*device) == key)
            return device;
    return nullptr;
}

void GatewayProject::mergeSeries(Entity& device, const Gateway::Device& measured, std::int64_t runStart,
                                 MergeCount& count)
{
    for (const auto& [name, series] : measured.getMonitorSeries()) {
        Entity* curve = nullptr;
        const Entities held = device.link(Measured_Curves_t).getEntities();
        for (Entity* each : held)
            if (textOf(*each, Name_t) == name)
                curve = each;
        if (!curve && held.size() >= MeasuredBudget::curvesPerDevice) {
            ++count.curvesLeftOut;
            continue;
        }
        if (!curve) {
            curve = &addEntity(device, Measured_Curves_t, Measured_Curve_t);
            curve->setValue(Name_t, name.toStdString());
        }
        setIfGiven(*curve, Unit_Type_t, series.unitType);
        setIfGiven(*curve, Unit_t, series.unit);
        // Seconds since 1970 (the curve's x is held in seconds, and written in hours); a time held is replaced.
        std::map<double, double> points;
        if ((*curve)[Value_Curve_t].isSet())
            for (const EntityModel::CurvePoint& point : curve->curve(Value_Curve_t))
                points[point.x] = point.y;
        for (const Gateway::MonitorSample& sample : series.samples) {
            points[static_cast<double>(sample.time == 0 ? runStart : sample.time)] = sample.value;
            ++count.values;
        }
        keepNewest(points);
        EntityModel::Curve values;
        for (const auto& [x, y] : points)
            values.push_back({x, y});
        if (!values.empty())
            (*curve)[Value_Curve_t].setCurve(std::move(values));
    }
}

MonitoredDevices GatewayProject::devicesOf(const EntityModel::ID& sourceId) const
{
    MonitoredDevices monitored;
    const QString source = QString::fromStdString(sourceId);
    for (const Entity* entity : root_->getOwnedChildEntitiesOfType(Device_t)) {
        if (textOf(*entity, Data_Source_ID_t) != source)
            continue;
        Gateway::PropertyMap properties;
        for (const auto& attribute : entity->attributes())
            if (attribute->isGeneric())
                properties[QString::fromStdString(attribute->getType().getName())] =
                    QString::fromStdString(attribute->toString());
        if (const QString type = textOf(*entity, Device_Type_t); !type.isEmpty())
            properties["Device Type"] = type;
        auto device = std::make_unique<Gateway::Device>();
        device->initDevice(textOf(*entity, Hardware_ID_t), textOf(*entity, Name_t), textOf(*entity, IP_Address_t),
                           textOf(*entity, Unique_ID_t), std::move(properties), textOf(*entity, Data_Source_Label_t));
        device->setRoomName(textOf(*entity, Room_t));
        const Entity* owner = ownerEntity(*entity);
        device->setOwnerIds(ownerKey(owner), owner ? ownerKey(ownerEntity(*owner)) : QString());
        monitored.devices.push_back(std::move(device));
        monitored.ids.push_back(entity->getID());
    }
    return monitored;
}

MergeCount GatewayProject::mergeMeasurements(const MonitoredDevices& measured, std::int64_t runStart)
{
    MergeCount count;
    for (std::size_t index = 0; index < measured.devices.size(); ++index)
        if (Entity* entity = root_->findEntity(measured.ids[index]); entity && entity->is(Device_t)) {
            const std::size_t before = count.values;
            mergeSeries(*entity, *measured.devices[index], runStart, count);
            count.devices += count.values > before ? 1 : 0;
        }
    return count;
}

std::string GatewayProject::deviceTreeXml() const
{
    Entities tree;
    for (TypeRef list : deviceTreeLists)
        for (Entity* entity : root_->link(list).getEntities())
            tree.push_back(entity);
    return EntityModel::EntitySaver(factory_).toXml(tree);
}

EntityModel::EntityPtr GatewayProject::deviceTreeCopy() const
{
    EntityModel::EntityPtr copy = factory_.createNewEntity(Gateway_Project_t, root_->getName());
    copy->setID(root_->getID());
    for (TypeRef list : deviceTreeLists)
        for (const Entity* entity : root_->link(list).getEntities())
            copy->link(list).insert(entity->copy());
    return copy;
}

std::string GatewayProject::roomDevicesXml(const std::vector<std::string>& rooms) const
{
    const std::set<std::string> wanted(rooms.begin(), rooms.end());
    Entities found;
    const std::function<void(const Entity&)> visit = [&](const Entity& owner) {
        for (TypeRef list : {Device_Groups_t, Devices_t}) {
            if (!owner.findAttribute(list))
                continue;
            for (Entity* entity : owner.link(list).getEntities()) {
                const std::string room = EntityModel::getStringValue(entity, Room_t);
                const bool isRoom = EntityModel::getStringValue(entity, Group_Type_t) == "Room" &&
                                    wanted.contains(keyOf(*entity).toStdString());
                if (wanted.empty() || wanted.contains(room) || isRoom)
                    found.push_back(entity);
                else
                    visit(*entity);
            }
        }
    };
    visit(*root_);
    return EntityModel::EntitySaver(factory_).toXml(found);
}

} // namespace GatewayServer
