#include "Gateway/Device.h"

#include <QHostAddress>
#include <QHostInfo>

#include <algorithm>

namespace Gateway {

namespace {
const QString deviceTypeLabel = QStringLiteral("Device Type");
const QString hostnameLabel = QStringLiteral("Hostname");
} // namespace

void MonitorSeries::add(MonitorSample sample)
{
    const auto place = std::lower_bound(samples.begin(), samples.end(), sample.time,
                                        [](const MonitorSample& held, std::int64_t time) { return held.time < time; });
    if (place != samples.end() && place->time == sample.time)
        place->value = sample.value;
    else
        samples.insert(place, sample);
}

DeviceKey DeviceKey::of(const QString& uniqueId, const QString& name, const QString& room, const QString& type)
{
    if (!uniqueId.isEmpty())
        return {room, uniqueId, {}, {}};
    return {room, {}, type, name};
}

QString DeviceKey::text() const
{
    const QChar separator(0x1f);
    return uniqueId.isEmpty() ? room + separator + 'n' + separator + type + separator + name
                              : room + separator + 'u' + separator + uniqueId;
}

bool DeviceKey::operator==(const DeviceKey& other) const
{
    return room == other.room && uniqueId == other.uniqueId && type == other.type && name == other.name;
}

void Device::initDevice(const QString& hardwareId, const QString& name, const QString& ipAddress,
                        const QString& uniqueId, PropertyMap extraValues, const QString& dataSourceLabel)
{
    hardwareId_ = hardwareId;
    name_ = name;
    ipAddress_ = ipAddress;
    uniqueId_ = uniqueId;
    extraValues_ = std::move(extraValues);
    dataSourceLabel_ = dataSourceLabel;
}

QString Device::getDeviceType() const
{
    const auto found = extraValues_.find(deviceTypeLabel);
    return found == extraValues_.end() ? QString() : found->second;
}

QString Device::getHostname() const
{
    const auto found = extraValues_.find(hostnameLabel);
    return found == extraValues_.end() || found->second.isEmpty() ? name_ : found->second;
}

void Device::setExtraValues(const PropertyMap& values, bool replace)
{
    if (replace)
        extraValues_.clear();
    for (const auto& [name, value] : values)
        extraValues_[name] = value;
}

void Device::setOwnerIds(const QString& owner, const QString& grandOwner)
{
    ownerId_ = owner;
    grandOwnerId_ = grandOwner;
}

bool Device::lookupMissingValues()
{
    if (ipAddress_.isEmpty()) {
        const QString host = getHostname();
        if (host.isEmpty())
            return false;
        const QHostInfo info = QHostInfo::fromName(host);
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
            return false;
        ipAddress_ = info.addresses().front().toString();
        return true;
    }
    if (getHostname().isEmpty()) {
        const QHostInfo info = QHostInfo::fromName(ipAddress_);
        if (info.error() != QHostInfo::NoError || info.hostName().isEmpty() || info.hostName() == ipAddress_)
            return false;
        extraValues_[hostnameLabel] = info.hostName();
        return true;
    }
    return true;
}

void Device::setMonitorUnits(const QString& valueName, const QString& unitType, const QString& unit,
                             const QString& flag)
{
    MonitorSeries& series = series_[valueName];
    series.unitType = unitType;
    series.unit = unit;
    series.flag = flag;
}

void Device::addMonitorTimeValue(const QString& valueName, double value, std::int64_t time)
{
    series_[valueName].add({time, value});
}

DeviceKey Device::key(const QString& room) const
{
    return DeviceKey::of(uniqueId_, name_, room, getDeviceType());
}

void Device::mergeFrom(const Device& other)
{
    const auto take = [](QString& mine, const QString& theirs) {
        if (!theirs.isEmpty())
            mine = theirs;
    };
    take(hardwareId_, other.hardwareId_);
    take(name_, other.name_);
    take(ipAddress_, other.ipAddress_);
    take(uniqueId_, other.uniqueId_);
    take(dataSourceLabel_, other.dataSourceLabel_);
    take(snmpTemplate_, other.snmpTemplate_);
    take(room_, other.room_);
    setExtraValues(other.extraValues_, false);
    for (const auto& [name, series] : other.series_) {
        MonitorSeries& mine = series_[name];
        if (!series.unitType.isEmpty() || !series.unit.isEmpty()) {
            mine.unitType = series.unitType;
            mine.unit = series.unit;
            mine.flag = series.flag;
        }
        for (const MonitorSample& sample : series.samples)
            mine.add(sample);
    }
}

} // namespace Gateway
