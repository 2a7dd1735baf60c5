#include "Gateway/DiscoveredItems.h"

#include <algorithm>

namespace IntegrationKit {

void DiscoveredConnection::fillMissing()
{
    if (ownerId.isEmpty())
        ownerId = ownerName;
    if (ownerName.isEmpty())
        ownerName = ownerId;
    if (connectedId.isEmpty())
        connectedId = connectedName;
    if (connectedName.isEmpty())
        connectedName = connectedId;
}

void DiscoveredItems::addGroup(DeviceGroup group)
{
    const auto held = std::find_if(groups_.begin(), groups_.end(), [&](const DeviceGroup& other) {
        return other.key() == group.key() && other.room == group.room;
    });
    if (held == groups_.end()) {
        groups_.push_back(std::move(group));
        return;
    }
    // A group implied by a path says less than one described by its own row, so it only fills what is empty.
    const bool wins = !group.implied || held->implied;
    const auto take = [wins](QString& mine, const QString& theirs) {
        if (!theirs.isEmpty() && (wins || mine.isEmpty()))
            mine = theirs;
    };
    take(held->name, group.name);
    take(held->uniqueId, group.uniqueId);
    take(held->groupType, group.groupType);
    take(held->parentGroup, group.parentGroup);
    take(held->parentGroupType, group.parentGroupType);
    take(held->manufacturer, group.manufacturer);
    take(held->model, group.model);
    take(held->location, group.location);
    take(held->orientation, group.orientation);
    take(held->dataSourceLabel, group.dataSourceLabel);
    for (auto& [name, value] : group.values)
        if (wins || !held->values.contains(name))
            held->values[name] = value;
    held->implied = held->implied && group.implied;
}

Gateway::Device* DiscoveredItems::addDevice(DiscoveredDevice record)
{
    if (!record.device)
        return nullptr;
    const auto same = std::find_if(devices_.begin(), devices_.end(),
                                   [&](const DiscoveredDevice& held) { return held.device == record.device; });
    if (same != devices_.end()) {
        // Handed over again: `record.device` and `same->device` are one object, which must not be deleted twice.
        (void)record.device.release();
        same->ownerKey = record.ownerKey;
        same->ownerKind = record.ownerKind;
        same->room = record.room;
        same->extra = record.extra;
        return same->device.get();
    }
    const Gateway::DeviceKey key = record.device->key(record.room);
    const auto held = std::find_if(devices_.begin(), devices_.end(),
                                   [&](const DiscoveredDevice& other) { return other.device->key(other.room) == key; });
    if (held == devices_.end()) {
        devices_.push_back(std::move(record));
        return devices_.back().device.get();
    }
    held->device->mergeFrom(*record.device);
    held->ownerKey = record.ownerKey;
    held->ownerKind = record.ownerKind;
    held->extra = record.extra;
    return held->device.get();
}

void DiscoveredItems::addConnection(DiscoveredConnection connection)
{
    connection.fillMissing();
    if (DiscoveredConnection* held = findConnection(connection.ownerId, connection.connectedId, connection.ownerType,
                                                    connection.connectedType, connection.room)) {
        held->values = std::move(connection.values);
        return;
    }
    connections_.push_back(std::move(connection));
}

Gateway::Device* DiscoveredItems::getDevice(const QString& uniqueId, const QString& name, const QString& room,
                                            const QString& type) const
{
    const Gateway::DeviceKey key = Gateway::DeviceKey::of(uniqueId, name, room, type);
    for (const DiscoveredDevice& held : devices_)
        if (held.device->key(held.room) == key)
            return held.device.get();
    return nullptr;
}

const DiscoveredDevice* DiscoveredItems::findRecord(const Gateway::Device* device) const
{
    for (const DiscoveredDevice& held : devices_)
        if (held.device.get() == device)
            return &held;
    return nullptr;
}

DiscoveredConnection* DiscoveredItems::findConnection(const QString& ownerId, const QString& connectedId,
                                                      const QString& ownerType, const QString& connectedType,
                                                      const QString& room)
{
    for (DiscoveredConnection& held : connections_)
        if (held.ownerId == ownerId && held.connectedId == connectedId && held.ownerType == ownerType &&
            held.connectedType == connectedType && held.room == room)
            return &held;
    return nullptr;
}

void DiscoveredItems::clear()
{
    groups_.clear();
    devices_.clear();
    connections_.clear();
}

} // namespace IntegrationKit
