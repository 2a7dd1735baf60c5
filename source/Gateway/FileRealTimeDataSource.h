#pragma once

#include "Gateway/FileDerivedData.h"
#include "Gateway/FileRows.h"
#include "Gateway/RealTimeDataSource.h"

#include <QTemporaryFile>

#include <map>
#include <memory>
#include <optional>

namespace Gateway {

class FileItemModel;

/// How the columns of one table are read: the value columns ("Value: <name> (<unit>)") and the columns that the
/// options map to device attributes.
struct FileColumnMap {
    struct Mapped {
        std::uint64_t column = 0;
        bool mapped = false;
    };
    std::vector<std::uint64_t> valueColumns;
    std::vector<QString> measurementNames;
    std::vector<QString> units;
    std::vector<QString> unitTypes;
    std::map<QString, Mapped> attributeColumns; ///< by the attribute's label, in label order

    Mapped find(const QString& label) const;
};

/// A connected device named in a row of a file: its owner is the row's device.
struct FileConnectionRecord {
    QString ownerName;
    QString ownerUniqueId;
    QString ownerDeviceType;
    QString connectedName;
    QString connectedUniqueId;
    QString room;
    std::map<QString, QString> properties;
};

/// The unit type that the unit belongs to among Power, Temperature, VolumeFlowRate, Pressure, RotationalSpeed and
/// Percentage, as the sources name them; empty for another unit.
QString unitTypeOfUnit(const QString& unit);

/// The source of devices, groups and measurements in a table: a CSV or JSON file, or a document fetched from a URL
/// (when "Data Source Type" is "URL"). Its "FileOptions" say how columns become attributes of devices.
class FileRealTimeDataSource : public IntegrationKit::RealTimeDataSource {
    Q_OBJECT
public:
    FileRealTimeDataSource();
    ~FileRealTimeDataSource() override;

    void initialiseOptions(EntityModel::Entity* options) override;
    bool requiresLoginPage() const override { return true; }
    /// Where the table comes from, with only the values of a file or a URL source.
    PageLook loginPage() const override;
    bool validateLoginOptions(std::string& error) override;
    bool requiresTransformPage() const override { return true; }
    /// The derived columns, beside the file's table.
    PageLook transformPage() const override;
    EntityModel::Entity* getTransformOptions(std::string& error, bool refresh) override;
    QAbstractItemModel* getTransformDataModel() override;
    void refreshTransformDataModel(bool derivedOnly) override;
    bool validateTransformOptions(std::string& error) override;
    bool requiresOptionsPage() const override { return true; }
    /// What the columns hold, their units and the other options of the rows.
    PageLook optionsPage() const override;
    EntityModel::Entity* getOptions(std::string& error, bool refresh) override;
    bool validateOptions(std::string& error) override;
    void refreshOptions() override;
    /// A heading of the map, and a further property's column: the columns of the file, or "Undefined".
    std::optional<QStringList> valueChoices(const EntityModel::Attribute& option) const override;
    /// A unit option: a unit of its quantity, "From Column" or "From Column Header".
    bool validateValue(const EntityModel::Attribute& option, std::string& error) const override;
    /// CSV and JSON files, in file mode.
    QString fileFilter() const override;
    QString getSummary() override;
    QString getName() const override { return QStringLiteral("File"); }
    QString getLabel(bool withType) const override;
    bool getFileToMonitor(QString& file) const override;
    bool discoverDevices(IntegrationKit::Interruptor* interruptor, std::string& error) override;
    bool monitorDevices(std::vector<Device*>& devices, IntegrationKit::Interruptor* interruptor,
                        std::string& error) override;

    bool isUrlMode() const;
    /// The file to read: in URL mode the document, fetched afresh (empty when the address is not valid or nothing
    /// came within 30 s; a request that fails throws with `throwOnError`).
    QString getDataFile(bool throwOnError);
    DataFormat getDataFormat() const;
    QString getRowPath() const;
    Rows readDataRows();
    std::vector<DerivedDataDefinition> getDerivedDataDefinitions() const;
    void monitorValueUnitTypes(const FileDerivedData& data, FileColumnMap& map) const;
    /// " <unit>" for a value of that attribute read from a column with that header, or nothing.
    QString getUnitSuffix(const QString& label, const QString& header) const;
    static std::optional<QString> findProperty(const FileConnectionRecord& record, const QString& key);

    /// How long a URL may take to answer, in ms.
    static constexpr int replyTimeoutMs = 30000;

private:
    EntityModel::Entity* fileOptions();
    void refreshColumns(bool forTransform);
    void refreshDerivedColumnNames();

    struct DiscoveryRun;
    void buildFileDevices(DiscoveryRun& run, const FileConnectionRecord& record, QString room);
    void buildFilePanels(DiscoveryRun& run, const FileConnectionRecord& record, const QString& room);
    void buildFileBreakers(DiscoveryRun& run, const FileConnectionRecord& record, const QString& room);

    EntityModel::Entity* fileOptions_ = nullptr;
    std::vector<QString> columnSet_;
    std::unique_ptr<FileItemModel> transformModel_;
    std::unique_ptr<QTemporaryFile> downloaded_;
};

} // namespace Gateway
