#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Gateway/GatewayEntityUpdater.h"
#include "Support/Environment.h"

#include <gmock/gmock.h>

using namespace Gateway;
using testing::HasSubstr;

namespace {

class GatewayUpdater : public testing::Test {
protected:
    GatewayUpdater() { EntityModel::UpdateManager::registerUpdater(std::make_unique<GatewayEntityUpdater>(factory)); }
    ~GatewayUpdater() override { EntityModel::UpdateManager::clear(); }

    EntityModel::EntityPtr load(const std::string& version, const std::string& xml) const
    {
        auto entities = EntityModel::EntityLoader(factory).parseModels(
            "<Entities version=\"" + version + "\" application=\"Gateway\">" + xml + "</Entities>");
        EXPECT_EQ(entities.size(), 1u);
        return entities.empty() ? nullptr : std::move(entities.front());
    }

    const EntityModel::DataFactory factory{{Support::sourcePath("config/GatewayDataDefinition.xml"),
                                            Support::sourcePath("config/MeasuredDataDefinition.xml")}};
};

TEST_F(GatewayUpdater, TakesGatewayFilesBelowVersion17109)
{
    const GatewayEntityUpdater updater(factory);
    const std::tuple<const char*, double, bool> cases[] = {
        {"Gateway", 17.1, true},   {"Gateway", 17.109, false}, {"Gateway", 17.11, false},
        {"gateway", 13.0, false},  {"Room", 13.0, false},
    };
    for (const auto& [type, version, taken] : cases)
        EXPECT_EQ(updater.supportsVersion(type, version), taken) << type << " " << version;
}

TEST_F(GatewayUpdater, BringsOlderFilesUpToDate)
{
    const auto ramp = load("13.0", "<Data_Source><Name>Ramp</Name><Data_Source_Type>Sarvent RaMP</Data_Source_Type>"
                                   "</Data_Source>");
    EXPECT_EQ(ramp->text("Data Source Type"), "Pelloran RaMP");
    EXPECT_EQ(load("15.0", "<Data_Source Data_Source_Type=\"ServiceNow\"/>")->text("Data Source Type"),
              "ServiceNow\u00ae");

    const auto project = load("16.2", R"(<Gateway_Project Name="Site">
        <Devices><Device Name="D1" Installed="Yes"/><Device Name="D2" Installed="yes"/></Devices>
        <Device_Connections><Device_Connection Panel_Name="P1" Breaker_Name="B3"/></Device_Connections>
        <HistoryOptions><History_Options Storage_Folder="/var/gateway" Storage_Period="30 days">
          <Store_Measurements>Yes</Store_Measurements></History_Options></HistoryOptions>
        <WebServicesOptions><Web_Services_Options Web_Services_Port_Number="8080"/></WebServicesOptions>
      </Gateway_Project>)");
    const EntityModel::Entities devices = project->link("Devices").getEntities();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]->text("Synchronise Action"), "Install");
    EXPECT_EQ(devices[1]->text("Synchronise Action"), "Decommission");
    const auto older = load("16.0", "<Gateway_Project><Devices><Device Heat_Power_Factor=\"0.8\" Size=\"16 A\"/>"
                                    "</Devices></Gateway_Project>");
    EXPECT_EQ(older->link("Devices").getEntity()->text("Power Utilisation"), "0.8");
    EXPECT_EQ(older->link("Devices").getEntity()->text("Rated Input Current"), "16 A");
    const EntityModel::Entity* connection = project->link("Device Connections").getEntity();
    EXPECT_EQ(connection->text("Panel Unique ID"), "P1");
    EXPECT_EQ(connection->text("Breaker Unique ID"), "B3");
    const EntityModel::Entity* storage = project->link("StorageOptions").getEntity();
    ASSERT_NE(storage, nullptr) << "the history options become storage options";
    EXPECT_EQ(storage->text("Storage Folder"), "/var/gateway");
    EXPECT_EQ(storage->text("Storage Period"), "30 days");
    EXPECT_EQ(storage->text("Store Measurements"), "Yes");
    EXPECT_EQ(project->link("WebServicesOptions").getEntity()->text("Web Services Port Number"), "20852");

    const auto sheet = load("17.0", R"(<Data_Source><Name>Sheet</Name><Data_Source_Type>Spreadsheet</Data_Source_Type>
        <SpreadsheetOptions><Spreadsheet_Options><Column_Names>a,b</Column_Names></Spreadsheet_Options></SpreadsheetOptions>
      </Data_Source>)");
    EXPECT_EQ(sheet->text("Data Source Type"), "File");
    EXPECT_EQ(sheet->text("FileOptions.Column Names"), "a,b");

    // From 16.241 on the values are as they are, and a label that no longer exists is refused as before.
    EXPECT_EQ(load("16.241", "<Gateway_Project><Devices><Device Synchronise_Action=\"Yes\"/></Devices>"
                             "</Gateway_Project>")
                  ->link("Devices")
                  .getEntity()
                  ->text("Synchronise Action"),
              "Yes");
    EXPECT_THROW(load("16.231", "<Device_Connection Panel_Name=\"P1\"/>"), EntityModel::ModelError);
}

TEST_F(GatewayUpdater, TodaysFilesCarryTheGatewaysOwnVersionAndOtherProgramsReadThem)
{
    EntityModel::DataFactory server{{Support::sourcePath("config/GatewayDataDefinition.xml"),
                                     Support::sourcePath("config/MeasuredDataDefinition.xml")}};
    server.setLabel("Gateway");
    server.setFileVersion(GatewayEntityUpdater::maxVersion);
    EntityModel::EntityPtr source = server.createNewEntity(EntityModel::TypeRef("Data Source"), "Today");
    source->setValue("Data Source Type", "ServiceNow");
    const std::string xml = EntityModel::EntitySaver(server).toXml(EntityModel::Entities{source.get()});
    EXPECT_THAT(xml, HasSubstr("version=\"17.11\" application=\"Gateway\""));
    for (const EntityModel::DataFactory* reader : {static_cast<const EntityModel::DataFactory*>(&server), &factory}) {
        const auto entities = EntityModel::EntityLoader(*reader).parseModels(xml);
        ASSERT_EQ(entities.size(), 1u);
        EXPECT_EQ(entities[0]->text("Data Source Type"), "ServiceNow") << "today's values stay";
    }
    std::string newer = xml;
    newer.replace(newer.find("17.11"), 5, "17.20");
    EXPECT_THROW(EntityModel::EntityLoader(server).parseModels(newer), EntityModel::ModelError);
}

} // namespace
