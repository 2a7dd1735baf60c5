#pragma once

#include "EntityModel/DataFactory.h"
#include "Gateway/RealTimeDataSource.h"

namespace Gateway {

/// The source of an exchange set: an entity file of measured-data sets, each the values of one quantity for a list of
/// objects, with a value or a time curve each. Discovery makes each object a device (and each named room a room
/// group); monitoring adds the values to the devices known by those IDs.
class ExchangeSetRealTimeDataSource : public IntegrationKit::RealTimeDataSource {
    Q_OBJECT
public:
    /// Reads the sets with the measured-data definitions at `definitions`, by default those beside the programs.
    explicit ExchangeSetRealTimeDataSource(const std::string& definitions = {});
    ~ExchangeSetRealTimeDataSource() override;

    bool requiresLoginPage() const override { return true; }
    /// The file of the sets.
    PageLook loginPage() const override;
    /// The file is chosen among the XML files.
    QString fileFilter() const override { return QStringLiteral("XML Files (*.xml)"); }
    bool validateLoginOptions(std::string& error) override;
    EntityModel::Entity* getOptions(std::string& /*error*/, bool /*refresh*/) override { return nullptr; }
    QString getSummary() override;
    QString getName() const override { return QStringLiteral("ExchangeSet"); }
    QString getLabel(bool withType) const override;
    bool getFileToMonitor(QString& file) const override;
    bool discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error) override;
    bool monitorDevices(std::vector<Device*>& devices, IntegrationKit::Interruptor* interruptor,
                        std::string& error) override;

private:
    std::vector<EntityModel::EntityPtr> loadSets(std::string& error) const;

    EntityModel::DataFactory factory_;
};

} // namespace Gateway
