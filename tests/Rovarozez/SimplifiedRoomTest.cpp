#include "CommandRun.h"

#include "EntityModel/Entity.h"
#include "Rovarozez/Commands/SimplifiedRoomCommands.h"

// The data hall as a simplified room and back.

class SimplifiedRoom : public CommandRun {
protected:
    SimplifiedRoom() { write("hall.xml", Support::exampleText("data-hall.xml")); }
};

TEST_F(SimplifiedRoom, ComesBackTheSameInWhatTheFormatHolds)
{
    const std::string output = run(
        0, {command("Export Simplified Room", "'modelFilename': 'hall.xml', 'simplifiedFilename': 'out/simple.xml'"),
            command("Import Simplified Room Model", "'modelFilename': 'new/back.xml', 'simplifiedFilename': "
                                                    "'out/simple.xml'"),
            command("Compare Models", "'modelFilename': 'hall.xml', 'testModelFilename': 'new/back.xml', "
                                      "'ignoreEntities': ['Sensor']")});
    EXPECT_THAT(output, HasSubstr("Left out Sensor \"Cold aisle\": the simplified format has no place for it."));
    EXPECT_THAT(output, HasSubstr("Models are the same."));
    EXPECT_EQ(xpath("out/simple.xml", "count(/Simplified_Room/Simplified_Cabinet)"), "20");
    EXPECT_EQ(xpath("out/simple.xml", "string(/Simplified_Room/Simplified_Cabinet[@Name='B03']/@Drawn_Power)"),
              "5000 W");
    EXPECT_EQ(xpath("out/simple.xml", "string(/Simplified_Room/@Raised_Floor_Height)"), "0.6 m");
    EXPECT_EQ(xpath("new/back.xml", "count(//Air_Cooling_Unit)"), "2");

    // A cabinet of equipment becomes one box of its power.
    write("rack.xml", R"(<Room_Project><Room Name="R" Width="3" Height="3" Depth="3"><Cabinet Name="C">
        <Slot Slot_Number="3"><IT_Equipment Name="S" Name_Plate_Power="400 W" Power_Utilisation="50 %"/></Slot>
        </Cabinet><Column Name="Pillar" Diameter="0.3"/></Room></Room_Project>)");
    EXPECT_THAT(run(0, {command("Export Simplified Room", "'modelFilename': 'rack.xml', 'simplifiedFilename': "
                                                          "'rack.simple'")}),
                HasSubstr("Left out Column \"Pillar\""));
    EXPECT_EQ(xpath("rack.simple", "string(/Simplified_Room/Simplified_Cabinet/@Drawn_Power)"), "200 W");
}

TEST_F(SimplifiedRoom, RefusesWhatItCannotRead)
{
    write("other.xml", "<Cabinet_Project/>");
    write("broken.xml", "<Simplified_Room><Simplified_Cabinet Drawn_Power='x'/></Simplified_Room>");
    const std::tuple<std::string, std::string> cases[] = {
        {command("Import Simplified Room Model", "'modelFilename': 'hall.xml', 'simplifiedFilename': 'none.xml'"),
         "Error: File does not exist. " + path("none.xml")},
        {command("Import Simplified Room Model", "'modelFilename': 'hall.xml', 'simplifiedFilename': 'other.xml'"),
         "Error: Failed to load simplified model. "},
        {command("Import Simplified Room Model", "'modelFilename': 'hall.xml', 'simplifiedFilename': 'broken.xml'"),
         "Error: Failed to load simplified model. "},
        {command("Import Simplified Room Model", "'modelFilename': 'hall.xml'"), "Error: File does not exist. \n"},
        {command("Export Simplified Room", "'modelFilename': 'hall.xml'"), "Error: simplifiedFilename missing"},
    };
    for (const auto& [step, error] : cases)
        EXPECT_THAT(run(1, {step}), HasSubstr(error)) << step;
    EXPECT_EQ(read("hall.xml"), Support::exampleText("data-hall.xml"));

    // A folder that cannot be written fails both ways, and what it held stays.
    run(0, {command("Export Simplified Room", "'modelFilename': 'hall.xml', 'simplifiedFilename': 'simple.xml'")});
    write("locked/back.xml", "old");
    write("locked/simple.xml", "old");
    EXPECT_THAT(runReadOnly(1, "locked",
                            {command("Import Simplified Room Model",
                                     "'modelFilename': 'locked/back.xml', 'simplifiedFilename': 'simple.xml'")}),
                HasSubstr("Error: Failed to save detailed model."));
    EXPECT_THAT(runReadOnly(1, "locked",
                            {command("Export Simplified Room",
                                     "'modelFilename': 'hall.xml', 'simplifiedFilename': 'locked/simple.xml'")}),
                HasSubstr("Error: Failed to export simplified model. "));
    EXPECT_EQ(read("locked/back.xml"), "old");
    EXPECT_EQ(read("locked/simple.xml"), "old");
}

TEST_F(SimplifiedRoom, AnImportReplacesTheModelsVersionsToo)
{
    const std::string output =
        run(0, {command("Export Simplified Room", "'modelFilename': 'hall.xml', 'simplifiedFilename': 'simple.xml'"),
                command("Create New Version", "'newVersionName': 'Second', 'saveModel': false"),
                command("Import Simplified Room Model", "'simplifiedFilename': 'simple.xml'"),
                command("List Versions", "'csvFilename': 'versions.csv'")});
    EXPECT_EQ(python("import csv; print(len(list(csv.reader(open('versions.csv')))))"), "2") << output;
    EXPECT_EQ(xpath("hall.xml", "count(//Cabinet)"), "20");
}

TEST_F(SimplifiedRoom, TakesWhatItLeavesOpenFromTheLibraryItemThatItNames)
{
    writeFile(root / "user/Orvix/Library/Rack42.xml",
              R"(<Cabinet Name="Rack42" Width="0.6" Height="2" Depth="1.2" Flow_Rate="0.5 m3/s"/>)");
    write("simple.xml", R"(<Simplified_Room Name="R" Width="6" Height="3" Depth="5">
        <Simplified_Cabinet id="c1" Name="C1" Library_Item="Rack42" X_Location="1" Depth="1.1" Drawn_Power="3 kW"/>
        <Simplified_Cabinet id="c2" Name="C2" Library_Item="Nope" X_Location="2" Width="0.6" Height="2" Depth="1"/>
        </Simplified_Room>)");
    EXPECT_THAT(run(0, {command("Import Simplified Room Model",
                                "'modelFilename': 'room.xml', 'simplifiedFilename': 'simple.xml'")}),
                HasSubstr("No library item Nope for Cabinet \"C2\"."));
    // The room's own values stand; the item fills in the others.
    EXPECT_EQ(xpath("room.xml", "concat(//Cabinet[@id='c1']//Name, ' ', //Cabinet[@id='c1']//Width, ' ', "
                                "//Cabinet[@id='c1']//Depth, ' ', //Cabinet[@id='c1']//Flow_Rate, ' ', "
                                "//Cabinet[@id='c1']//Black_Box_Cabinet_Power)"),
              "C1 0.6 m 1.1 m 0.5 m3/s 3000 W");
    EXPECT_EQ(xpath("room.xml", "count(//Cabinet[@id='c2']//Flow_Rate)"), "0");
}

TEST(SimplifiedRoomModel, AFailedReadKeepsTheRoomOfTheLastGoodOne)
{
    using CommandProcessor::SimplifiedRoomModel;
    EXPECT_FALSE(SimplifiedRoomModel("").fileExists());
    const Support::TempDir folder;
    writeFile(folder / "room.xml", R"(<Simplified_Room Name="R" Width="4" Height="3" Depth="5">
        <Simplified_Cabinet id="c" Name="C" Width="0.6" Height="2" Depth="1" Drawn_Power="3 kW"/></Simplified_Room>)");
    SimplifiedRoomModel model(folder / "room.xml");
    ASSERT_TRUE(model.fileExists());
    ASSERT_TRUE(model.read()) << model.error;
    const EntityModel::Entity* first = model.room.get();
    writeFile(folder / "room.xml", "<Simplified_Room><Simplified_Cabinet Drawn_Power='x'/></Simplified_Room>");
    EXPECT_FALSE(model.read());
    EXPECT_FALSE(model.error.empty());
    EXPECT_EQ(model.room.get(), first);
    EXPECT_EQ(model.room->findEntity("c")->number("Drawn Power"), 3000);
}
