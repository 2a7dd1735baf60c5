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
    // A group implied by a path says less than one described by its own row, and a later path no more than the
    // first one that named it: it only fills what is empty.
    const bool wins = !group.implied;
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

void DiscoveredItems::index(std::size_t position)
{
    const DiscoveredDevice& record = devices_[position];
    const QString key = record.device->key(record.room).text();
    if (keys_[position] == key)
        return;
    if (const auto held = devicesByKey_.find(keys_[position]); held != devicesByKey_.end() && *held == position)
        devicesByKey_.erase(held);
    keys_[position] = key;
    if (!devicesByKey_.contains(key))
        devicesByKey_.insert(key, position);
}

Gateway::Device* DiscoveredItems::addDevice(DiscoveredDevice record, SameKey sameKey)
{
    if (!record.device)
        return nullptr;
    if (const auto same = positions_.find(record.device.get()); same != positions_.end()) {
        // Handed over again: `record.device` and the one held are one object, which must not be deleted twice.
        DiscoveredDevice& held = devices_[*same];
        (void)record.device.release();
        held.ownerKey = record.ownerKey;
        held.ownerKind = record.ownerKind;
        held.room = record.room;
        held.extra = record.extra;
        index(*same);
        return held.device.get();
    }
    const QString key = record.device->key(record.room).text();
    if (const auto found = devicesByKey_.find(key); sameKey == SameKey::Merge && found != devicesByKey_.end()) {
        DiscoveredDevice& held = devices_[*found];
        held.device->mergeFrom(*record.device);
        held.ownerKey = record.ownerKey;
        held.ownerKind = record.ownerKind;
        held.extra = record.extra;
        const std::size_t position = *found;
        index(position);
        return held.device.get();
    }
    devices_.push_back(std::move(record));
    keys_.emplace_back();
    positions_.insert(devices_.back().device.get(), devices_.size() - 1);
    index(devices_.size() - 1);
    return devices_.back().device.get();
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
    const auto found = devicesByKey_.find(Gateway::DeviceKey::of(uniqueId, name, room, type).text());
    return found == devicesByKey_.end() ? nullptr : devices_[*found].device.get();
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
    keys_.clear();
    devicesByKey_.clear();
    positions_.clear();
}

} // namespace IntegrationKit
