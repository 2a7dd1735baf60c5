#include "CommandRun.h"
#include "EntityModel/ApplicationData.h"
#include "EntityModel/ChangeManager.h"
#include "EntityModel/DataDefinitions.h"
#include "Geometry/Part.h"
#include "Rovarozez/Commands/EntitySearch.h"
#include "Rovarozez/Commands/SaveModelAsCommand.h"
#include "Rovarozez/ToolEnvironment.h"

#include <QJsonDocument>

using namespace EntityModel;
using testing::StartsWith;

class Properties : public CommandRun {
protected:
    Properties() { write("hall.xml", hall); }

    static std::string exportCabinets(const std::string& properties, const std::string& more = {})
    {
        return command("Export Properties",
                       "'csvFilename': 'out/table.csv', 'entityTypes': 'Cabinet', 'properties': [" + properties + "]" +
                           more);
    }
    static std::string importCabinets(const std::string& more = {})
    {
        return command("Import Properties", "'csvFilename': 'in.csv', 'entityType': 'Cabinet'" + more);
    }
    std::string table() const { return read("out/table.csv"); }
    /// Of the two cabinets, as the file has them.
    std::string savedPowers(const std::string& model, const std::string& more = {}) const
    {
        run(0, {exportCabinets("'Black Box Cabinet Power'", ", 'modelFilename': '" + model + "'" + more)});
        return table().substr(table().find('\n') + 1);
    }

    const std::string select = command("Select Model", "'modelFilename': 'hall.xml'");
    const std::string hall = R"(<Room_Project>
        <Material id="steel" Name="Steel"/>
        <Room Name="Hall" Width="6" Height="3" Depth="5">
          <Cabinet id="a" Name="A1" Manufacturer="Same" Black_Box_Cabinet_Power="5 kW"/>
          <Cabinet id="b" Name="B1" Manufacturer="Same" X_Location="1">
            <Slot id="slot"><IT_Equipment id="web" Name="Web" Height="2 U" Name_Plate_Power="750 W"/></Slot>
          </Cabinet>
          <Solid_Obstruction id="pipe" Name="Pipe" Width="1" Height="1" Depth="1" MaterialLink="steel"/>
        </Room></Room_Project>)";
};

TEST_F(Properties, SurviveExportAndImportWithCommasQuotesAndUnits)
{
    const std::string properties =
        "'EntityID', 'Name', 'Width', 'Black_Box_Cabinet_Power', 'Total Power', 'EntityType'";
    write("in.csv",
          "\xef\xbb\xbf"
          "EntityName;Name;Width;Black Box Cabinet Power\nA1;\"Süd, \"\"機\"\"\nrow\";800 mm;7.5 kW\nB1;;;\n");
    run(0, {select, importCabinets(), exportCabinets(properties)});
    const std::string exported = table();
    EXPECT_EQ(exported, "EntityID,Name,Width,Black Box Cabinet Power,Total Power,EntityType\r\n"
                        "a,\"Süd, \"\"機\"\"\nrow\",0.8 m,7500 W,7500 W,Cabinet\r\n"
                        "b,B1,0.6 m,,750 W,Cabinet\r\n");

    write("hall.xml", hall);
    write("in.csv", exported);
    run(0, {select, importCabinets()});
    run(0, {select, exportCabinets(properties)});
    EXPECT_EQ(table(), exported);
}

TEST_F(Properties, ABadImportSaysWhyAndSavesNothing)
{
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"Name,Width\nA1,1\nB1,wide", "", "Row 3: Geometry.Width of Cabinet \"B1\""},
        {"Name,Width\nA1,1 kW", "", "Row 2: "},
        {"Name,Width\nA1,1,5", "", "more cells than"},
        {"Name,Widht\nA1,1", "", "Cabinet does not have a property called Widht"},
        {"Manufacturer,Width\nSame,1", "", "\"Same\" names 2 objects"},
        {"Name,Width\nC1,1", "", "Failed to parse any data from csv file"},
        {"", "", "Failed to parse any data from csv file"},
        {"Name,Width\n\"A1,1", "", "in.csv:2"},
        {"Name,Width\nA1,1", ", 'searchOptions': {'entityTypes': 'Cabinet', 'entityIDMatch': 'b'}", "no Cabinet has"},
        {"Name,Width\nA1,1", ", 'searchOptions': {'entityTypes': 'Fan'}", "No entities found"},
        {"", ", 'entityType': 'Rack'", "Rack is not a valid Entity Type."},
        {"", ", 'entityType': 3", "Missing a value for entityType."},
        {"", ", 'csvFilename': ''", "CSV file not specified.\n2>    Error: CSV file does not exist."},
    };
    for (const auto& [csv, options, error] : cases) {
        write("in.csv", csv);
        EXPECT_THAT(run(1, {select, importCabinets(options)}), HasSubstr(error));
        EXPECT_EQ(read("hall.xml"), hall);
    }

    write("in.csv", "Name,Black Box Cabinet Power\nC1,1\nA1,2");
    EXPECT_THAT(run(0, {select, importCabinets()}), HasSubstr("Error: Row 2: no Cabinet has the Name \"C1\"."));
    EXPECT_THAT(savedPowers("hall.xml"), StartsWith("2 W"));
}

TEST_F(Properties, AnExportReportsWhatIsMissing)
{
    const std::string output = run(0, {select, exportCabinets("'EntityName', 'MaterialLink.EntityName'",
                                                              ", 'entityTypes': ['Solid Obstruction', 'Cabinet']")});
    const std::string kept = "EntityName,MaterialLink.EntityName\r\nA1,\r\nB1,\r\nPipe,Steel\r\n";
    EXPECT_EQ(table(), kept);
    EXPECT_THAT(output, HasSubstr("hall.xml\n2>    Error: Cabinet does not have a property called "
                                  "MaterialLink.EntityName\n2>  End"));

    for (const auto& [options, error] : {std::pair{", 'properties': 'Name'", "No properties to export provided"},
                                         {", 'csvFilename': ''", "CSV file not specified."},
                                         {", 'csvFilename': 'hall.xml/a/b.csv'", "Failed to create directory"},
                                         {", 'csvFilename': 'out'", "CSV file "}})
        EXPECT_THAT(run(1, {select, exportCabinets("'Name'", options)}), HasSubstr(error));
    EXPECT_EQ(table(), kept);
}

TEST_F(Properties, CommandsShareAModelHoweverItIsSpeltAndKeepModelsApart)
{
    write("other.xml", hall);
    std::filesystem::create_symlink("hall.xml", path("link.xml"));
    write("in.csv", "Name,Black Box Cabinet Power\nA1,1");
    run(0, {select, importCabinets(", 'saveModel': false"),
            command("Select Model", "'modelFilename': 'other.xml', 'loadModel': true"),
            command("Save Model As", "'modelFilename': 'link.xml', 'newFilename': 'other.xml'"),
            exportCabinets("'Total Power'", ", 'modelFilename': 'other.xml'")});
    EXPECT_EQ(table(), "Total Power\r\n1 W\r\n750 W\r\n");
    EXPECT_EQ(read("hall.xml"), hall);
    EXPECT_THAT(read("other.xml"), StartsWith("PK"));
}

TEST_F(Properties, SaveModelAsWritesEitherFormOrFails)
{
    const auto saveAs = [](const std::string& name, const std::string& more = {}) {
        return command("Save Model As", "'newFilename': '" + name + "'" + more);
    };
    write("in.csv", "Name,Black Box Cabinet Power\nA1,1");
    run(0, {select, saveAs("zipped.xml"), importCabinets(), saveAs("plain.room", ", 'saveAsASCIIXML': true")});
    EXPECT_THAT(read("hall.xml"), StartsWith("<"));
    EXPECT_THAT(read("plain.room"), StartsWith("<"));
    EXPECT_THAT(savedPowers("zipped.xml"), StartsWith("5000 W"));
    for (const std::string name : {"", "hall.xml/copy.xml"})
        EXPECT_THAT(run(1, {select, saveAs(name)}), HasSubstr("Error: Failed to save model."));
}

// The save says what it writes, and a test run names only the new file there, as the command's name always does.
// Only a plain file is an output that a later run may compare; a zipped one is not.
TEST_F(Properties, SaveModelAsSaysWhatItWritesAndNamesOnlyAPlainFileAsItsOutput)
{
    std::filesystem::create_directories(path("copies"));
    const std::string log =
        run(0, {select, command("Save Model As", "'newFilename': 'copies/plain.xml', 'saveAsASCIIXML': true")});
    EXPECT_THAT(log, HasSubstr(">    Save Model As plain.xml\n2>    Save model as.\n"));
    EXPECT_THAT(read("copies/plain.xml"), StartsWith("<"));

    for (const bool plain : {false, true}) {
        CommandProcessor::SaveModelAsCommand save(
            QJsonObject{{"newFilename", "copies/plain.xml"}, {"saveAsASCIIXML", plain}});
        save.commandFileFolder = path("");
        EXPECT_EQ(save.name(), "Save Model As plain.xml");
        EXPECT_EQ(save.outputFiles(), plain ? Texts{path("copies/plain.xml")} : Texts{});
    }
}

TEST_F(Properties, ALoadedModelIsCheckedAndCanTakeAnotherRoot)
{
    const Support::ScopedVariable userFolder("XDG_CONFIG_HOME", root / "user");
    CommandProcessor::LoadedModel& model = CommandProcessor::toolEnvironment().loadModel(path("hall.xml"), "");
    ASSERT_TRUE(model.load()) << model.errorText();
    const auto findings = [&] {
        EntityError all(nullptr, "All");
        all.addErrors(model.runCheckers());
        return all.getErrorsOfType(Critical_t);
    };
    const std::string before = findings();

    EntityPtr changed = model.rootEntity()->copy();
    changed->findEntity("b")->setValue("X Location", "0.1");
    model.buildGeometry();
    model.replaceRoot(std::move(changed));
    EXPECT_EQ(&model.buildGeometry().getEntity(), model.rootEntity());
    EXPECT_EQ(model.rootEntity()->resolvePath("a.stl"), path("a.stl"));
    EXPECT_THAT(before, Not(HasSubstr("B1")));
    EXPECT_THAT(findings(), HasSubstr("B1"));
    CommandProcessor::toolEnvironment().release();
}

TEST_F(Properties, AVersionIsInheritedWithItsFile)
{
    const ModelFile file = EntityLoader(modelDataFactory()).parseModel(hall);
    ChangeManager changes(modelDataFactory(), *file.root, path("hall.xml"));
    changes.startNewVersion("Later");
    changes.saveModel(path("hall.xml"));

    write("in.csv", "Name,Black Box Cabinet Power\nA1,1");
    EXPECT_THAT(
        run(0, {command("Select Model", "'modelFilename': 'hall.xml', 'modelVersion': 'Later'"), importCabinets()}),
        HasSubstr("Import Properties from in.csv into hall.xml, Later\n"));
    EXPECT_THAT(savedPowers("hall.xml"), StartsWith("5000 W"));
    EXPECT_THAT(savedPowers("hall.xml", ", 'modelVersion': 'Later'"), StartsWith("1 W"));
    EXPECT_THAT(run(1, {select, importCabinets(", 'modelVersion': 'Never'")}),
                HasSubstr("Model does not contain requested version 'Never'."));
}

// A command run has no editor of its own: a model is read under the preferences of the program that edits its kind.
TEST_F(Properties, AModelIsReadWithThePreferencesOfItsKind)
{
    const Support::ScopedVariable userFolder("XDG_CONFIG_HOME", root / "user");
    const std::string roomPreferences = EntityModel::ApplicationData::getVersionFolder() + "/RoomUser.xml";
    write("in.csv", "Name,Black Box Cabinet Power\nA1,1");
    Support::writeFile(roomPreferences, "<damaged");
    EXPECT_THAT(run(1, {select, importCabinets()}), HasSubstr("Failed to load model"));
    std::filesystem::remove(roomPreferences);
    EXPECT_THAT(run(0, {select, importCabinets()}), Not(HasSubstr("Failed to load model")));
}

TEST_F(Properties, SearchOptionsChooseObjectsOrSayWhyNot)
{
    const auto match = [](const std::string& attribute, const std::string& comparison, const std::string& value) {
        return "{'searchAttribute': '" + attribute + "', 'comparisonType': '" + comparison + "', 'searchValue': '" +
               value + "'}";
    };
    const std::string cabinets = "'entityTypes': 'Cabinet', ";
    const std::string matching = cabinets + "'attributeMatch': ";
    const std::string two =
        matching + '[' + match("X Location", "greaterThan", "500 mm") + ',' + match("Name", "Contains", "1") + ']';
    const std::string inCabinet = "'entityTypes': 'IT_Equipment', 'parentTypes': 'Cabinet', ";
    const std::pair<std::string, std::string> cases[] = {
        {"'entityTypes': ['Slot', 'Cabinet'], 'parentTypes': 'Fan'", "a b slot "},
        {matching + match("Name", "Equals", "a1"), "a "},
        {matching + match("Name", "doesntContain", "A"), "b "},
        {two, "a b "},
        {two + ", 'matchType': 'matchAll'", "b "},
        {two + ", 'matchType': 'matchSequentially'", "b a "},
        {cabinets + "'entityIDMatch': ['b', 'web']", "b "},
        {inCabinet + "'parentNames': 'b'", "web "},
        {inCabinet + "'parentEntityID': 'b'", "web "},
        {inCabinet + "'parentEntityID': 'a'", "No entities found"},
        {inCabinet + "'parentNames': 'b', 'exactParentNameMatch': true", "Specified parent objects could not"},
        {inCabinet + "'parentNames': ['B1', 'C1']", "Specified parent objects could not"},
        {inCabinet + "'parentNames': 'B1', 'parentEntityID': 'b'", "Parent search over specified."},
        {cabinets + "'parentNames': 'Hall'", "Parent search under specified."},
        {"'entityTypes': []", "No entity types specified"},
        {matching + "{}", "No search attribute specified"},
        {matching + "{'searchAttribute': 'Name'}", "No comparison type specified"},
        {matching + "{'searchAttribute': 'Name', 'comparisonType': 'Equals'}", "No search value specified"},
        {matching + match("Width", "Contains", "1"), "Invalid comparison type."},
        {matching + match("Name", "lessThan", "1"), "Invalid comparison type."},
        {matching + match("Width", "Equals", "wide"), "The search value for Width"},
    };
    const ModelFile file = EntityLoader(modelDataFactory()).parseModel(hall);
    for (const auto& [options, expected] : cases) {
        const QJsonObject object = QJsonDocument::fromJson(command("", options).c_str())["options"].toObject();
        CommandProcessor::CommandResult result;
        std::string ids;
        for (const Entity* entity : CommandProcessor::searchEntities(*file.root, object, result))
            ids += entity->getID() + ' ';
        if (ids.empty())
            EXPECT_THAT(result.errors, testing::ElementsAre(StartsWith(expected))) << options;
        else
            EXPECT_EQ(ids, expected) << options;
    }
}
