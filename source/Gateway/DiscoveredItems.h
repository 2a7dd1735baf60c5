#pragma once

#include "Gateway/Device.h"

#include <QHash>

#include <memory>
#include <vector>

namespace IntegrationKit {

using Gateway::PropertyMap;

/// A group that a source found: a room, a row, a cabinet, a panel.
struct DeviceGroup {
    QString name;
    QString uniqueId;
    QString groupType;
    QString parentGroup;
    QString parentGroupType;
    QString manufacturer;
    QString model;
    QString location;
    QString orientation;
    QString room;
    QString dataSourceLabel;
    PropertyMap values;
    /// Implied by the group path of a device, rather than described by a row of its own: what a described group
    /// says wins over it.
    bool implied = false;

    /// The unique ID, or the name without one.
    const QString& key() const { return uniqueId.isEmpty() ? name : uniqueId; }
};

/// A device found, with where it lies: the key of its owner (a group's or a parent device's), the owner's kind
/// ("Room", "Cabinet", a device type), the room.
struct DiscoveredDevice {
    std::unique_ptr<Gateway::Device> device;
    QString ownerKey;
    QString ownerKind;
    QString room;
    QString extra;
};

/// A connection from one device to another (power, data). An empty ID takes the name, and the reverse.
struct DiscoveredConnection {
    QString ownerId;
    QString ownerName;
    QString ownerType;
    QString connectedId;
    QString connectedName;
    QString connectedType;
    QString room;
    PropertyMap values;

    void fillMissing();
};

/// What a discovery run found. It owns its devices: a device handed over again is updated in place, and one with the
/// key of a device already held (Gateway::DeviceKey) is merged into that one and deleted, unless the source keeps each
/// device that it hands over. Devices are indexed by key: one changed after it was handed over is found by its new key
/// once it is handed over again, and of devices kept with one key the first is found.
class DiscoveredItems {
public:
    /// What becomes of a new device with the key of one held.
    enum class SameKey {
        Merge, ///< merged into the one held: the source names one device in several places
        Keep,  ///< held beside it: each device handed over is one that the source found
    };

    /// A group with the key and room of one held is merged into it. A described group's non-empty texts and values
    /// win and make the held one described; an implied one only fills what is empty.
    void addGroup(DeviceGroup group);
    /// Takes the device over; a null device is ignored. Returns the device now held for it.
    Gateway::Device* addDevice(DiscoveredDevice record, SameKey sameKey = SameKey::Merge);
    /// One with the same owner ID, connected ID, types and room replaces the values of the one held.
    void addConnection(DiscoveredConnection connection);

    /// The device held under this key, or null.
    Gateway::Device* getDevice(const QString& uniqueId, const QString& name, const QString& room,
                               const QString& type) const;
    DiscoveredConnection* findConnection(const QString& ownerId, const QString& connectedId, const QString& ownerType,
                                         const QString& connectedType, const QString& room);

    const std::vector<DeviceGroup>& groups() const { return groups_; }
    const std::vector<DiscoveredDevice>& devices() const { return devices_; }
    const std::vector<DiscoveredConnection>& connections() const { return connections_; }
    bool empty() const { return groups_.empty() && devices_.empty() && connections_.empty(); }
    void clear();

private:
    void index(std::size_t position);

    std::vector<DeviceGroup> groups_;
    std::vector<DiscoveredDevice> devices_;
    std::vector<QString> keys_;                  ///< of each device, as it was indexed
    QHash<QString, std::size_t> devicesByKey_;   ///< the first device of each key
    QHash<const Gateway::Device*, std::size_t> positions_;
    std::vector<DiscoveredConnection> connections_;
};

} // namespace IntegrationKit
