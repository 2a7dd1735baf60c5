#pragma once

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace EntityModel {
class Entity;
}

namespace IntegrationKit {
class RealTimeDataSource;
class RoomHelper;
} // namespace IntegrationKit

namespace Gateway {

class DataSourceConfig;

/// The plug-in of one data-source type: its name (the registry key, the stem of its "-Config.json" and the value of a
/// source's "Data Source Type"), its icon, and the sources it makes. It owns its configuration.
class DataSourcePlugin {
public:
    virtual ~DataSourcePlugin();

    virtual std::string getName() const = 0;
    virtual std::string getIconName() const = 0;
    virtual bool isUserSelectable() const { return true; }
    /// A new source that the caller owns, or null when this type makes none here.
    virtual IntegrationKit::RealTimeDataSource* getNewDataSource(IntegrationKit::RoomHelper* roomHelper) const = 0;

    const DataSourceConfig* getConfiguration() const { return configuration_.get(); }
    /// Replaces the configuration, also by one that does not parse: then false, with its error text.
    bool loadConfiguration(const QString& path, QString& errorText);

private:
    std::unique_ptr<DataSourceConfig> configuration_;
};

/// A plug-in described by a row of the registry's table. Without a constructor it names its type and makes no source.
class TableDataSourcePlugin : public DataSourcePlugin {
public:
    using Constructor = std::function<IntegrationKit::RealTimeDataSource*(IntegrationKit::RoomHelper*)>;

    TableDataSourcePlugin(std::string name, std::string iconName, bool selectable, bool passesRoomHelper,
                          Constructor constructor);

    std::string getName() const override { return name_; }
    std::string getIconName() const override { return iconName_; }
    bool isUserSelectable() const override { return selectable_; }
    IntegrationKit::RealTimeDataSource* getNewDataSource(IntegrationKit::RoomHelper* roomHelper) const override;
    bool makesSources() const { return static_cast<bool>(constructor_); }

private:
    std::string name_;
    std::string iconName_;
    bool selectable_;
    bool passesRoomHelper_;
    Constructor constructor_;
};

/// The registry of data-source types, process-wide: filled on first use, never emptied, used by one thread. Names are
/// compared without regard to case, and every loop runs in the order of the upper-cased names.
class DataSourceFactory {
public:
    using RoomHelperConstructor = std::function<IntegrationKit::RoomHelper*()>;

    static void registerDataSourcePlugins();
    /// Stores the plug-in, which lives to the end of the process, replacing one of the same name; the one replaced is
    /// kept to the end as well, since a source made before may refer to its configuration.
    static void registerDataSourcePlugin(std::unique_ptr<DataSourcePlugin> plugin);
    /// Loads "<type>-Config.json" of every type found in `folder`, or its copy in the program-data folder when there
    /// is one; appends the error text of each file that does not parse.
    static void loadDataSourcePluginConfigs(const QString& folder, std::vector<std::string>& errors);

    /// "" for a type that no plug-in has.
    static std::string dataSourceIconName(const std::string& type);
    static std::vector<std::string> selectableDataSourceTypes();
    /// What a user reads for the type, where its stored name runs words together: "Exchange Set" for "ExchangeSet",
    /// "Web Service Push" for "WebServicePush"; the type itself for the rest.
    static std::string shownTypeName(const std::string& type);
    static DataSourcePlugin* findPlugin(const std::string& type);
    /// A new source for the options, owned by the caller; null when they name no type, or a type that makes none.
    static IntegrationKit::RealTimeDataSource* createDataSourceFromOptions(EntityModel::Entity* options);

    static void setRoomHelperConstructor(RoomHelperConstructor constructor);
    static bool hasRoomHelperConstructor();
    static void clearRoomHelperConstructor();
    /// Throws `std::bad_function_call` when none is installed.
    static IntegrationKit::RoomHelper* callRoomHelperConstructor();

    /// `$XDG_DATA_HOME/Orvix/OrvixGatewayData`, where a site's copies of the configuration files lie.
    static QString programDataFolder();

private:
    struct UpperCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    static std::map<std::string, std::unique_ptr<DataSourcePlugin>, UpperCaseLess>& plugins();
};

} // namespace Gateway
