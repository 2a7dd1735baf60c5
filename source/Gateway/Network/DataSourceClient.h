#pragma once

#include <QMap>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QJsonObject;
class QNetworkAccessManager;

namespace DataSource {

/// A room that the gateway holds: its unique ID, its name and its location.
struct RoomDetails {
    std::vector<std::string> texts;
};
using RoomList = std::vector<RoomDetails>;

/// A device that the gateway holds, by its properties ("Unique ID", "Device Name", "Device Type").
struct DeviceDetails {
    QMap<QString, QString> properties;
};
using DeviceList = std::vector<DeviceDetails>;

/// Measured values of one quantity of one device. Times in seconds since 1970-01-01 00:00 UTC.
struct MonitorData {
    struct Sample {
        double value = 0;
        std::int64_t time = 0;
    };
    std::string room;
    std::string deviceUniqueId;
    std::string deviceType;
    std::string valueName;
    std::string unitType;
    std::string unitValue;
    std::vector<Sample> samples;
};

/// A sending system's client of the gateway's web-service interface: each call posts one JSON request and blocks, on
/// the caller's thread, until the answer comes or 30 s have passed. On failure `error` holds why.
class DataSourceClient {
public:
    using Properties = std::map<std::string, std::string>;

    /// `address` "http://host:port"; `secure` is accepted for the form of the call and must be false: the interface
    /// speaks plain HTTP on loopback or the site's network.
    DataSourceClient(const std::string& address, bool secure);
    ~DataSourceClient();

    /// The sending systems' key that the gateway's Web Services Options set, sent with every call.
    void setKey(const std::string& key) { key_ = key; }

    bool connect(const std::string& sendingSystemId, const std::string& sendingSystemVersion,
                 const std::string& dataSourceName, std::string& connectionId, std::string& error);
    bool addRoom(const std::string& connectionId, const std::string& name, const std::string& uniqueId,
                 const std::string& location, std::string& error);
    bool getRoomList(const std::string& connectionId, RoomList& rooms, std::string& error);
    bool addDeviceGroup(const std::string& connectionId, const std::string& room, const std::string& ownerType,
                        const std::string& ownerId, const Properties& properties, std::string& error);
    bool addDevice(const std::string& connectionId, const std::string& room, const std::string& ownerType,
                   const std::string& ownerId, const Properties& properties, std::string& error);
    bool getDeviceList(const std::string& connectionId, const std::string& room, const std::string& deviceType,
                       const std::string& filter, DeviceList& devices, std::string& error);
    bool addMonitoredValues(const std::string& connectionId, const MonitorData& data, std::string& error);

private:
    bool post(const char* operation, const QJsonObject& body, QJsonObject& reply, std::string& error);

    std::string address_;
    std::string key_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

} // namespace DataSource
