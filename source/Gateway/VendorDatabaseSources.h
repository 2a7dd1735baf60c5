#pragma once

#include "Gateway/ODBCRealTimeDataSource.h"

namespace Gateway {

/// The base of the sources that know their vendor's tables: no queries of the user, the rooms on the source's own
/// options, a connection as the ODBC source's, whose empty name the driver refuses.
class VendorDatabaseSource : public ODBCRealTimeDataSource {
    Q_OBJECT
public:
    using ODBCRealTimeDataSource::ODBCRealTimeDataSource;

    /// The source's own options; with `reload` the rooms are read from the database again (those listed stay, with
    /// their choice). Null when they cannot be read.
    EntityModel::Entity* getOptions(std::string& error, bool reload) override;
    /// The room list has no check of its own here: any choice of the rooms offered, none included, is a valid
    /// options entity, so only a failure already in `error` (such as a room list that could not be read) fails.
    bool validateOptions(std::string& error) override { return error.empty(); }
    bool requiresDiscoveryOptionsPage() const override { return false; }
    void getDiscoveryOptions(std::vector<EntityModel::Entity*>&) override {}
    bool validateDiscoveryOptions(std::string&) override { return false; }
    EntityModel::Entity* addNewDiscoveryOption() override { return nullptr; }
    bool requiresMonitoringOptionsPage() const override { return false; }
    void getMonitoringOptions(std::vector<EntityModel::Entity*>&) override {}
    bool validateMonitoringOptions(std::string&) override { return true; }
    EntityModel::Entity* addNewMonitoringOption() override { return nullptr; }
    QString getSummary() override;

protected:
    bool requiresConnectionName() const override { return false; }
    /// Adds the rooms that the database offers.
    virtual bool queryRooms(std::string& error) = 0;
    /// (name, ID) of the chosen rooms.
    std::vector<std::pair<QString, QString>> chosenRooms() const;
};

/// The Sensorium database: its sites are the rooms; cabinets in rows, the assets in them and the site's PDUs are the
/// devices, and each cabinet's power is the sum of its kW readings.
class SensoriumRealTimeDataSource : public VendorDatabaseSource {
    Q_OBJECT
public:
    using VendorDatabaseSource::VendorDatabaseSource;

    QString getName() const override { return QStringLiteral("Sensorium"); }
    bool discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error) override;
    bool monitorDevices(std::vector<Device*>& devices, IntegrationKit::Interruptor* stop,
                        std::string& error) override;

    /// The equipment type of an asset type, empty for one that has none.
    static QString equipmentTypeOf(const QString& assetType);

protected:
    bool queryRooms(std::string& error) override;
};

/// The StruxureWare DCO database: its server rooms are the rooms; configuration items of the known types are the
/// devices, placed by their rack, row and floor-standing properties, with their power draw and their KPI series.
class StruxureWareRealTimeDataSource : public VendorDatabaseSource {
    Q_OBJECT
public:
    using VendorDatabaseSource::VendorDatabaseSource;

    QString getName() const override { return QStringLiteral("StruxureWare DCO"); }
    bool discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error) override;
    bool monitorDevices(std::vector<Device*>& devices, IntegrationKit::Interruptor* stop,
                        std::string& error) override;

    /// A rotation in radians as the model's orientation: 2π less the rotation brought into [0, 2π), in radians.
    static QString orientationOf(double rotation);

protected:
    bool queryRooms(std::string& error) override;

private:
    void queryItems(const QString& room, const QString& itemType, const QString& deviceType,
                    const QString& equipmentType, std::string& error);
    void queryProperties(const QString& itemId, PropertyMap& values);
};

} // namespace Gateway
