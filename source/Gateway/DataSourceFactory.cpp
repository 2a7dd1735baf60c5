#include "Gateway/DataSourceFactory.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/Entity.h"
#include "Foundation/Text/UpperCase.h"
#include "Gateway/DataSourceConfig.h"
#include "Gateway/ExchangeSetRealTimeDataSource.h"
#include "Gateway/FileRealTimeDataSource.h"
#include "Gateway/ODBCRealTimeDataSource.h"
#include "Gateway/VendorDatabaseSources.h"
#include "Gateway/GatewayTypes.h"
#include "Gateway/RealTimeDataSource.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

namespace Gateway {

namespace {

IntegrationKit::RoomHelper*& sharedRoomHelper()
{
    static IntegrationKit::RoomHelper* helper = nullptr;
    return helper;
}

DataSourceFactory::RoomHelperConstructor& roomHelperConstructor()
{
    static DataSourceFactory::RoomHelperConstructor constructor;
    return constructor;
}

IntegrationKit::RealTimeDataSource* fileSource(IntegrationKit::RoomHelper*)
{
    return new FileRealTimeDataSource;
}

IntegrationKit::RealTimeDataSource* odbcSource(IntegrationKit::RoomHelper* roomHelper)
{
    return new ODBCRealTimeDataSource(roomHelper);
}

struct PluginRow {
    const char* name;
    const char* icon;
    bool selectable;
    bool passesRoomHelper;
    TableDataSourcePlugin::Constructor constructor;
};

/// The types of this system, in registration order. A row without a constructor keeps its name and icon but is not
/// offered and makes no source: its protocol is not known here. The five plug-ins that the vendors' web-service library
/// would register ahead of these are not here at all, since that library gives them their names.
std::vector<PluginRow> pluginRows()
{
    return {
        {"ServiceNow\u00ae", "ServiceNow", false, true, {}},
        {"Digitalor SmarRack", "Digitalor SmarRack", true, true, {}},
        {"SNMP", "importMeasuredData", true, false, {}},
        {"File", "Spreadsheet", true, false, fileSource},
        {"URL", "Spreadsheet", true, false, fileSource},
        {"ExchangeSet", "Exchange Set", true, false,
         [](IntegrationKit::RoomHelper*) { return new ExchangeSetRealTimeDataSource; }},
        {"IPMI", "IPMI", true, false, {}},
        {"RFCode", "RFCode", false, true, {}},
        {"Pelloran RaMP", "PelloranRaMP", false, true, {}},
        {"Panduit PIM", "PanduitPIM", false, true, {}},
        {"Sensorium", "Sensorium", true, true,
         [](IntegrationKit::RoomHelper* helper) { return new SensoriumRealTimeDataSource(helper); }},
        {"StruxureWare DCO", "StruxureWare", true, true,
         [](IntegrationKit::RoomHelper* helper) { return new StruxureWareRealTimeDataSource(helper); }},
        {"ODBC", "ODBC", true, true, odbcSource},
        {"WebServicePush", "WebServicePush", false, false, {}},
        {"OpenDCRE", "OpenDCRE", false, false, {}},
        {"OpenDCIM", "OpenDCIM", false, true, {}},
        {"Trellis", "Trellis", false, true, {}},
    };
}

std::vector<PluginRow> developmentPluginRows()
{
    return {
        {"Ping", "importMeasuredData", true, false, {}},
        {"WNet", "importMeasuredData", true, false, {}},
        {"NGEN", "NGEN", false, true, {}},
    };
}

} // namespace

DataSourcePlugin::~DataSourcePlugin() = default;

bool DataSourcePlugin::loadConfiguration(const QString& path, QString& errorText)
{
    configuration_ = std::make_unique<DataSourceConfig>(path);
    if (!configuration_->hasError)
        return true;
    errorText = configuration_->errorText;
    return false;
}

TableDataSourcePlugin::TableDataSourcePlugin(std::string name, std::string iconName, bool selectable,
                                             bool passesRoomHelper, Constructor constructor)
    : name_(std::move(name)), iconName_(std::move(iconName)), selectable_(selectable),
      passesRoomHelper_(passesRoomHelper), constructor_(std::move(constructor))
{
}

IntegrationKit::RealTimeDataSource* TableDataSourcePlugin::getNewDataSource(IntegrationKit::RoomHelper* roomHelper) const
{
    return constructor_ ? constructor_(passesRoomHelper_ ? roomHelper : nullptr) : nullptr;
}

bool DataSourceFactory::UpperCaseLess::operator()(const std::string& a, const std::string& b) const
{
    return Utilities::EncodingHelpers::toUpperCaseUtf8(a) < Utilities::EncodingHelpers::toUpperCaseUtf8(b);
}

std::map<std::string, std::unique_ptr<DataSourcePlugin>, DataSourceFactory::UpperCaseLess>& DataSourceFactory::plugins()
{
    static std::map<std::string, std::unique_ptr<DataSourcePlugin>, UpperCaseLess> map;
    return map;
}

void DataSourceFactory::registerDataSourcePlugins()
{
    if (!sharedRoomHelper())
        sharedRoomHelper() = roomHelperConstructor() ? roomHelperConstructor()() : new IntegrationKit::RoomHelper;
    std::vector<PluginRow> rows = pluginRows();
    if (RuntimeEnvironment::inDevStudio() || std::getenv("KV_ORVIXGATEWAYUSEALLDATASOURCES"))
        for (PluginRow& row : developmentPluginRows())
            rows.push_back(std::move(row));
    // Plug-ins live to the end of the process, as sources refer to their configurations.
    for (PluginRow& row : rows) {
        const bool selectable = row.selectable && row.constructor; // a type that makes no source is not offered
        registerDataSourcePlugin(std::make_unique<TableDataSourcePlugin>(row.name, row.icon, selectable,
                                                                         row.passesRoomHelper, std::move(row.constructor)));
    }
}

void DataSourceFactory::registerDataSourcePlugin(std::unique_ptr<DataSourcePlugin> plugin)
{
    // Replaced plug-ins are destroyed at the end of the process with the registry's own.
    static std::vector<std::unique_ptr<DataSourcePlugin>> replaced;
    auto& map = plugins();
    const std::string name = plugin->getName();
    if (const auto held = map.find(name); held != map.end()) {
        replaced.push_back(std::move(held->second));
        map.erase(held);
    }
    map.emplace(name, std::move(plugin));
}

void DataSourceFactory::loadDataSourcePluginConfigs(const QString& folder, std::vector<std::string>& errors)
{
    if (plugins().empty())
        registerDataSourcePlugins();
    for (const auto& [name, plugin] : plugins()) {
        const QString fileName = QString::fromStdString(name) + "-Config.json";
        QString path = folder + "/" + fileName;
        if (!QFileInfo::exists(path))
            continue;
        if (const QString copy = programDataFolder() + "/" + fileName; QFileInfo(copy).isFile())
            path = copy;
        QString error;
        if (!plugin->loadConfiguration(path, error))
            errors.push_back(error.toStdString());
    }
    // KV_VELTRANEGATEWAYDEBUGFOLDER is not read: it names a folder of recorded answers for the vendors' web-service
    // sources, and none of those is built here.
}

std::string DataSourceFactory::dataSourceIconName(const std::string& type)
{
    const DataSourcePlugin* plugin = findPlugin(type);
    return plugin ? plugin->getIconName() : std::string();
}

std::string DataSourceFactory::shownTypeName(const std::string& type)
{
    if (type == "ExchangeSet")
        return "Exchange Set";
    if (type == "WebServicePush")
        return "Web Service Push";
    return type;
}

std::vector<std::string> DataSourceFactory::selectableDataSourceTypes()
{
    if (plugins().empty())
        registerDataSourcePlugins();
    std::vector<std::string> types;
    for (const auto& [name, plugin] : plugins())
        if (plugin->isUserSelectable())
            types.push_back(name);
    return types;
}

DataSourcePlugin* DataSourceFactory::findPlugin(const std::string& type)
{
    if (plugins().empty())
        registerDataSourcePlugins();
    const auto found = plugins().find(type);
    return found == plugins().end() ? nullptr : found->second.get();
}

IntegrationKit::RealTimeDataSource* DataSourceFactory::createDataSourceFromOptions(EntityModel::Entity* options)
{
    if (!options || !options->findAttribute(Data_Source_Type_t))
        return nullptr;
    const DataSourcePlugin* plugin = findPlugin(options->text(Data_Source_Type_t));
    if (!plugin)
        return nullptr;
    IntegrationKit::RealTimeDataSource* source = plugin->getNewDataSource(sharedRoomHelper());
    if (!source)
        return nullptr;
    source->setConfiguration(plugin->getConfiguration());
    source->initialiseOptions(options);
    return source;
}

void DataSourceFactory::setRoomHelperConstructor(RoomHelperConstructor constructor)
{
    roomHelperConstructor() = std::move(constructor);
}

bool DataSourceFactory::hasRoomHelperConstructor()
{
    return static_cast<bool>(roomHelperConstructor());
}

void DataSourceFactory::clearRoomHelperConstructor()
{
    roomHelperConstructor() = nullptr;
}

IntegrationKit::RoomHelper* DataSourceFactory::callRoomHelperConstructor()
{
    return roomHelperConstructor()();
}

QString DataSourceFactory::programDataFolder()
{
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + "/.local/share";
    return data + "/Orvix/OrvixGatewayData";
}

} // namespace Gateway
