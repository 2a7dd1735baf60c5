#include "GatewayServer/GatewayProject.h"

#include "EntityModel/EntitySaver.h"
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
            setText(*entity, Data_Source_ID_t, source);
            for (const auto& [name, value] : group->values)
                setText(*entity, TypeRef(name.toStdString()), value);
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
            setText(*entity, Data_Source_ID_t, source);
            for (const auto& [name, value] : found.getExtraValues())
                setText(*entity, TypeRef(name.toStdString()), value);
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
    for (const IntegrationKit::DeviceGroup& group : items.groups())
        if (QString why = judge(groups.findExact(group.key(), group.room), group.values, group.key()); !why.isEmpty())
            return why;
    for (const IntegrationKit::DiscoveredDevice& record : items.devices()) {
        const Gateway::Device& device = *record.device;
        const QString name = device.getUniqueId().isEmpty() ? device.getDeviceName() : device.getUniqueId();
        if (QString why = judge(deviceOfKey(devices, device.key(record.room)), device.getExtraValues(), name);
            !why.isEmpty())
            return why;
    }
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
