#include "EntityModel/DataFactory.h"
#include "Gateway/DataSourceConfig.h"
#include "Gateway/DataSourceFactory.h"
#include "Gateway/GatewayTypes.h"
#include "Gateway/RealTimeDataSource.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <typeinfo>

#include <cstdio>
#include <cstdlib>

using namespace Gateway;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;

namespace {

TEST(DataSourceFactory, FindsTypesWithoutRegardToCaseInUpperCaseOrder)
{
    for (const char* name : {"file", "FILE", "File", "servicenow\u00ae", "struxureware dco"})
        EXPECT_NE(DataSourceFactory::findPlugin(name), nullptr) << name;
    EXPECT_EQ(DataSourceFactory::dataSourceIconName("url"), "Spreadsheet");
    EXPECT_EQ(DataSourceFactory::dataSourceIconName("No Such Type"), "");
    // Without the variable the development types are not there.
    ASSERT_EQ(std::getenv("KV_ORVIXGATEWAYUSEALLDATASOURCES"), nullptr);
    EXPECT_EQ(DataSourceFactory::dataSourceIconName("Ping"), "");

    // Only the types that make a source here are offered, never the push type.
    const std::vector<std::string> types = DataSourceFactory::selectableDataSourceTypes();
    EXPECT_THAT(types, Not(Contains("WebServicePush")));
    EXPECT_THAT(types, ElementsAre("ExchangeSet", "File", "ODBC", "Sensorium", "StruxureWare DCO", "URL"));
}

/// A plug-in that says on the error stream when it is destroyed.
class TellingPlugin : public DataSourcePlugin {
public:
    explicit TellingPlugin(std::string mark) : mark_(std::move(mark)) {}
    ~TellingPlugin() override { std::fprintf(stderr, "%s destroyed\n", mark_.c_str()); }
    std::string getName() const override { return "Telling"; }
    std::string getIconName() const override { return mark_; }
    IntegrationKit::RealTimeDataSource* getNewDataSource(IntegrationKit::RoomHelper*) const override { return nullptr; }

private:
    std::string mark_;
};

// The registry owns its plug-ins: one that is replaced stays until the end of the process, as a source made before may
// refer to its configuration, and both are destroyed then.
TEST(DataSourceFactoryDeathTest, DestroysEveryPlugInThatItWasGivenAtTheEndOfTheProcess)
{
    EXPECT_EXIT(
        {
            DataSourceFactory::registerDataSourcePlugin(std::make_unique<TellingPlugin>("first"));
            DataSourceFactory::registerDataSourcePlugin(std::make_unique<TellingPlugin>("second"));
            if (DataSourceFactory::dataSourceIconName("telling") != "second")
                std::_Exit(1);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "(first destroyed\nsecond destroyed|second destroyed\nfirst destroyed)");
}

TEST(DataSourceFactory, CreatesTheSourceOfItsOptionsAndLoadsEachConfigurationOnce)
{
    Support::TempDir folder;
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    Support::writeFile(folder / "config/File-Config.json", R"({"deviceTypes": [{"type": "Cabinet", "values": ["rack"]}]})");
    Support::writeFile(folder / "config/ODBC-Config.json", "{\"deviceTypes\": [");
    // A site's copy wins over the folder's, and one without a folder copy is not read.
    Support::writeFile(folder / "data/Orvix/OrvixGatewayData/File-Config.json",
                       R"({"deviceTypes": [{"type": "Cooler", "values": ["crac"]}]})");
    Support::writeFile(folder / "data/Orvix/OrvixGatewayData/URL-Config.json", "{");
    std::vector<std::string> errors;
    DataSourceFactory::loadDataSourcePluginConfigs(QString::fromStdString(folder / "config"), errors);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], testing::StartsWith("Error Parsing " + (folder / "config/ODBC-Config.json")));
    const DataSourceConfig* file = DataSourceFactory::findPlugin("File")->getConfiguration();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->deviceTypes.at("crac"), "Cooler");
    EXPECT_EQ(DataSourceFactory::findPlugin("URL")->getConfiguration(), nullptr);
    EXPECT_TRUE(DataSourceFactory::findPlugin("ODBC")->getConfiguration()->hasError);

    const EntityModel::DataFactory factory{{Support::sourcePath("config/GatewayDataDefinition.xml"),
                                            Support::sourcePath("config/MeasuredDataDefinition.xml")}};
    EntityModel::EntityPtr options = factory.createNewEntity(Data_Source_t, "Rooms");
    EXPECT_EQ(DataSourceFactory::createDataSourceFromOptions(options.get()), nullptr) << "no type";
    for (const auto& [type, name] : {std::pair{"file", "File"}, std::pair{"odbc", "ODBC"}, std::pair{"Sensorium", "Sensorium"}}) {
        options->setValue(Data_Source_Type_t, type);
        std::unique_ptr<IntegrationKit::RealTimeDataSource> source(
            DataSourceFactory::createDataSourceFromOptions(options.get()));
        ASSERT_NE(source, nullptr) << type;
        EXPECT_EQ(source->getName(), name);
        EXPECT_EQ(source->getOptionsEntity(), options.get());
        EXPECT_EQ(source->getConfiguration(), DataSourceFactory::findPlugin(type)->getConfiguration());
        EXPECT_EQ(source->getRoomHelper() != nullptr, std::string(type) != "file") << "the shared room helper";
        // Without the views' room editor registered the helper is a plain one.
        if (const IntegrationKit::RoomHelper* helper = source->getRoomHelper()) {
            EXPECT_EQ(typeid(*helper), typeid(IntegrationKit::RoomHelper)) << type;
        }
    }
    for (const char* type : {"SNMP", "Pelloran RaMP", "Ping"}) {
        options->setValue(Data_Source_Type_t, type);
        EXPECT_EQ(DataSourceFactory::createDataSourceFromOptions(options.get()), nullptr) << type;
    }
}

TEST(DataSourceFactory, ALoadReplacesEachConfigurationFoundAndReportsFailuresInNameOrder)
{
    Support::TempDir folder;
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1); // no site copies
    Support::writeFile(folder / "first/File-Config.json", R"({"deviceTypes": [{"type": "Cabinet", "values": ["rack"]}]})");
    std::vector<std::string> errors;
    DataSourceFactory::loadDataSourcePluginConfigs(QString::fromStdString(folder / "first"), errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(DataSourceFactory::findPlugin("File")->getConfiguration()->deviceTypes.size(), 1u);

    // Registered File, URL, Sensorium; reported in the order of the upper-cased names.
    for (const char* name : {"File", "URL", "Sensorium"})
        Support::writeFile(folder / ("second/" + std::string(name) + "-Config.json"), "{\"deviceTypes\": [");
    // A file that cannot be opened gives the empty configuration, and no message.
    std::filesystem::create_directories(folder / "second/StruxureWare DCO-Config.json");
    DataSourceFactory::loadDataSourcePluginConfigs(QString::fromStdString(folder / "second"), errors);
    ASSERT_EQ(errors.size(), 3u);
    const char* const order[] = {"File", "Sensorium", "URL"};
    for (std::size_t i = 0; i < errors.size(); ++i)
        EXPECT_THAT(errors[i], testing::StartsWith("Error Parsing " + folder / "second/" + order[i] + "-Config.json: "));
    // The broken file's empty configuration replaces the one loaded before.
    const DataSourceConfig* file = DataSourceFactory::findPlugin("file")->getConfiguration();
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(file->hasError);
    EXPECT_TRUE(file->deviceTypes.empty());
    const DataSourceConfig* unopened = DataSourceFactory::findPlugin("StruxureWare DCO")->getConfiguration();
    ASSERT_NE(unopened, nullptr);
    EXPECT_FALSE(unopened->hasError);
    EXPECT_TRUE(unopened->deviceTypes.empty() && unopened->useDisplayValues);
}

} // namespace
