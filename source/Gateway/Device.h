#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace Gateway {

/// Named texts of a device or group: property label → value.
using PropertyMap = std::map<QString, QString>;

/// One measured value: seconds since 1970 UTC, or 0 for the start of the run that measured it.
struct MonitorSample {
    std::int64_t time = 0;
    double value = 0;
};

/// The values measured of one quantity of a device, in time order.
struct MonitorSeries {
    QString unitType; ///< the quantity, as the sources name it: "Power", "Temperature", ...
    QString unit;
    QString flag = QStringLiteral("No");
    std::vector<MonitorSample> samples;

    /// Keeps the samples in time order; a value at a time already held replaces it.
    void add(MonitorSample sample);
};

/// What tells two devices apart: the room and the unique ID, or, without an ID, the room, the type and the name.
struct DeviceKey {
    QString room;
    QString uniqueId;
    QString type;
    QString name;

    static DeviceKey of(const QString& uniqueId, const QString& name, const QString& room, const QString& type);
    bool operator==(const DeviceKey& other) const;
    /// One text for the whole key, for an index.
    QString text() const;
};

/// A device that a data source found or measures: its identity, its properties and the series of its values.
class Device {
public:
    Device() = default;

    /// Sets the identity and replaces the properties. The device type is the property "Device Type".
    void initDevice(const QString& hardwareId, const QString& name, const QString& ipAddress, const QString& uniqueId,
                    PropertyMap extraValues, const QString& dataSourceLabel);

    const QString& getHardwareId() const { return hardwareId_; }
    const QString& getDeviceName() const { return name_; }
    const QString& getDeviceIp() const { return ipAddress_; }
    const QString& getUniqueId() const { return uniqueId_; }
    const PropertyMap& getExtraValues() const { return extraValues_; }
    const QString& getDataSourceLabel() const { return dataSourceLabel_; }
    QString getDeviceType() const;
    /// The property "Hostname", else the name.
    QString getHostname() const;

    void setDeviceName(const QString& name) { name_ = name; }
    void setDeviceIp(const QString& address) { ipAddress_ = address; }
    /// Adds the values to the properties; `replace` empties them first.
    void setExtraValues(const PropertyMap& values, bool replace);
    void setExtraValue(const QString& name, const QString& value) { extraValues_[name] = value; }
    void setSNMPTemplate(const QString& name) { snmpTemplate_ = name; }
    const QString& getSNMPTemplate() const { return snmpTemplate_; }

    /// The room, group and group's owner that the device lies in, as the gateway's project holds it.
    const QString& getRoomName() const { return room_; }
    void setRoomName(const QString& room) { room_ = room; }
    const QString& getOwnerId() const { return ownerId_; }
    const QString& getGrandOwnerId() const { return grandOwnerId_; }
    void setOwnerIds(const QString& owner, const QString& grandOwner);

    /// Fills an empty address from the host name, or an empty host name from the address, by a name look-up. False
    /// when the look-up found nothing.
    bool lookupMissingValues();

    void setMonitorUnits(const QString& valueName, const QString& unitType, const QString& unit,
                         const QString& flag = QStringLiteral("No"));
    /// `time` in seconds since 1970 UTC, or 0 for the start of the run.
    void addMonitorTimeValue(const QString& valueName, double value, std::int64_t time);
    const std::map<QString, MonitorSeries>& getMonitorSeries() const { return series_; }
    void clearMonitorValues() { series_.clear(); }

    DeviceKey key(const QString& room) const;
    /// Takes the other's identity where it has one, its properties over these, and its values into the series.
    void mergeFrom(const Device& other);

private:
    QString hardwareId_;
    QString name_;
    QString ipAddress_;
    QString uniqueId_;
    PropertyMap extraValues_;
    QString dataSourceLabel_;
    QString snmpTemplate_;
    QString room_;
    QString ownerId_;
    QString grandOwnerId_;
    std::map<QString, MonitorSeries> series_;
};

} // namespace Gateway
