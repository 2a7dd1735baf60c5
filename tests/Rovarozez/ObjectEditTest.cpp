#include "CommandRun.h"

// Adds, attaches, converts and deletes objects of the data hall, and judges the saved files with xmllint.

namespace {

/// The data hall with an obstruction in the room and another in cabinet A05.
std::string hallWithBlocks()
{
    std::string hall = Support::exampleText("data-hall.xml");
    const std::string block =
        R"(<Solid_Obstruction Name="Block" X_Location="1" Z_Location="1.5" Width="0.5" Height="1" Depth="0.4"/>)";
    hall.insert(hall.rfind("</Room>"), block);
    const std::string a05 = R"(<Cabinet Name="A05")";
    const std::size_t end = hall.find("/>", hall.find(a05));
    hall.replace(end, 2, R"(><Solid_Obstruction Name="Shelf" Width="0.5" Height="0.1" Depth="0.5"/></Cabinet>)");
    return hall;
}

std::string nameMatch(const std::string& type, const std::string& name, const std::string& comparison = "Equals")
{
    return "{'entityTypes': '" + type + "', 'attributeMatch': {'searchAttribute': 'Name', 'comparisonType': '" +
           comparison + "', 'searchValue': '" + name + "'}}";
}

} // namespace

class ObjectEdits : public CommandRun {
protected:
    ObjectEdits()
    {
        write("hall.xml", original);
        // Quotes, a backslash that JSON would read as a tab, and UTF-8, in cells that the parser unquotes.
        write("add.csv", "Unique ID,Name,Black Box Cabinet Power\nU1,\"Rack \"\"7\"\"\",3 kW\nU2,C:\\temp é,4 kW\n");
        write("delete.csv", "type,attribute,value\nCabinet,Name,A02\nRoom,Hall,Floor Grille,Name,Grille A01\n"
                            "Cabinet,Name,\"Rack \"\"7\"\"\"\nCabinet,Name,C:\\temp é\nCabinet,\"\"\"Cabinet-3\"\"\"\n"
                            "Cabinet,Cabinet-4\n");
    }

    void expectXPaths(const std::string& file, const std::vector<std::pair<std::string, std::string>>& cases) const
    {
        for (const auto& [expression, expected] : cases)
            EXPECT_EQ(xpath(file, expression), expected) << file << ": " << expression;
    }

    const std::string original = hallWithBlocks();
    const std::string select = command("Select Model", "'modelFilename': 'hall.xml'");
    const std::string saveAfter = command("Save Model As", "'newFilename': 'after.xml', 'saveAsASCIIXML': true");
};

TEST_F(ObjectEdits, AddAttachConvertAndDeleteAsTheSavedFileShows)
{
    // Attached a second time, the sensor stays: removing the existing attachments leaves those being attached.
    const std::string attachSensor =
        command("Add Attachments", "'parentObjectSearchOptions': " + nameMatch("Cabinet", "A01") +
                                       ", 'attachmentObjectsSearchOptions': " + nameMatch("Sensor", "Cold aisle") +
                                       ", 'entityType': 'Sensor'");
    const std::string output = run(
        0,
        {select, command("Add Objects", "'csvFilename': 'add.csv', 'entityType': 'Cabinet'"),
         command("Save Model As", "'newFilename': 'added.xml', 'saveAsASCIIXML': true"),
         command("Delete Objects", "'modelFilename': 'hall.xml', 'csvFilename': 'delete.csv'"),
         attachSensor, attachSensor,
         command("Convert Objects To",
                 "'searchOptions': " + nameMatch("Solid Obstruction", "Block") + ", 'convertTo': 'Cabinet'"),
         command("Delete Objects", "'deleteObjectSearchOptions': " + nameMatch("Floor Grille", "Grille B", "Contains") +
                                       ", 'allowDeleteMultipleObjects': true")});
    EXPECT_THAT(output, HasSubstr("2 object(s) successfully added."));
    EXPECT_THAT(output, HasSubstr("Removing existing attachments...\n"));
    EXPECT_THAT(output, HasSubstr("1 object(s) successfully attached."));
    EXPECT_THAT(output, HasSubstr("1 object(s) converted succesfully"));

    expectXPaths("added.xml",
                 {{"count(//Cabinet)", "22"},
                  {"string(//Cabinet[Identification/Unique_ID='U1']/Identification/Name)", "Rack \"7\""},
                  {"string(//Cabinet[Identification/Unique_ID='U2']/Identification/Name)", "C:\\temp é"},
                  {"string(//Cabinet[Identification/Unique_ID='U2']/Power/Black_Box_Cabinet_Power)", "4 kW"}});
    expectXPaths("hall.xml", {{"count(//Cabinet)", "18"}, // 20 + 2 added - 5 deleted + 1 converted
                              {"count(//Cabinet[Identification/Name='A02' or Identification/Name='A03' or "
                               "Identification/Name='A04' or Identification/Unique_ID])",
                               "0"},
                              {"count(//Floor_Grille)", "9"},
                              {"count(//Floor_Grille[Identification/Name='Grille A01'])", "0"},
                              {"count(/Room_Project/Room/Sensor)", "0"},
                              {"count(//Sensor)", "1"},
                              {"string(//Cabinet[Identification/Name='A01']/Sensor/Identification/Name)", "Cold aisle"},
                              {"count(//Solid_Obstruction)", "1"},
                              {"string(//Cabinet[Identification/Name='Block']/Placement/Z_Location)", "1.5 m"},
                              {"string(//Cabinet[Identification/Name='Block']/Geometry/Depth)", "0.4 m"}});
}

TEST_F(ObjectEdits, AFailingStepKeepsTheFileAndTakesBackItsEdits)
{
    write("twice.csv", "Unique ID,Name\nU7,x\nU8,y\nU7,z\n");
    write("many.csv", "type,attribute,value\nCabinet,Name,A02\nCabinet,Flow Rate,0.35\n");
    write("columns.csv", "type,attribute\nCabinet,Name,A02,x\n");
    write("headings.csv", "Unique ID,Bogus Heading\n");
    const std::tuple<std::string, std::string> cases[] = {
        {command("Add Objects", "'csvFilename': 'twice.csv', 'entityType': 'Cabinet'"),
         "ID (Unique ID) must be unique."},
        {command("Add Objects", "'csvFilename': 'add.csv', 'entityType': 'Sensor'"), "Invalid ID column header"},
        {command("Add Objects", "'csvFilename': 'add.csv', 'entityType': 'Cabinet', 'searchOptions': " +
                                    nameMatch("Cabinet", "A0", "Contains")),
         "More than one parent objected selected. Try narrowing search options."},
        {command("Add Objects", "'csvFilename': 'add.csv', 'entityType': 'Cabinet', 'searchOptions': " +
                                    nameMatch("Cabinet", "Nowhere")),
         "No parent objected selected."},
        {command("Add Objects", "'csvFilename': 'add.csv', 'entityType': 'PCB'"),
         "Entity type 'PCB' is not a valid child of the selected parent."},
        {command("Add Objects", "'csvFilename': 'headings.csv', 'entityType': 'Cabinet'"),
         "Cabinet does not have a property called Bogus Heading"},
        {command("Delete Objects", "'csvFilename': 'many.csv'"),
         "A unique object could not be found matching search criteria."},
        {command("Delete Objects", "'csvFilename': 'columns.csv'"),
         "Search options could not be generated. Check the format of CSV file."},
        {command("Delete Objects", "'saveModel': true"), "No CSV file or search options specified."},
        {command("Add Attachments", "'parentObjectSearchOptions': " + nameMatch("Cabinet", "A0", "Contains") +
                                        ", 'attachmentObjectsSearchOptions': " + nameMatch("Sensor", "Cold aisle") +
                                        ", 'entityType': 'Sensor'"),
         "A unique parent entity could not be found. Please refine searchOptions."},
        {command("Add Attachments", "'parentObjectSearchOptions': " + nameMatch("Cabinet", "A01") +
                                        ", 'attachmentObjectsSearchOptions': " + nameMatch("Sensor", "Cold aisle") +
                                        ", 'entityType': 'Sensor', 'overrideList': 'Placement'"),
         "No available list to place attachments."},
        {command("Add Attachments", "'attachmentObjectsSearchOptions': " + nameMatch("Sensor", "Cold aisle") +
                                        ", 'entityType': 'Sensor'"),
         "Please specify parentObjectSearchOptions to select an object to attach to."},
        {command("Add Attachments", "'parentObjectSearchOptions': " + nameMatch("Cabinet", "A01") +
                                        ", 'entityType': 'Sensor'"),
         "Please specify attachmentObjectsSearchOptions to select an objects to attach."},
        {command("Add Attachments", "'parentObjectSearchOptions': " + nameMatch("Cabinet", "A01") +
                                        ", 'attachmentObjectsSearchOptions': " + nameMatch("Sensor", "Cold aisle")),
         "No entityType specified."},
        // The room's block could be a cabinet, the one inside a cabinet not.
        {command("Convert Objects To", "'searchOptions': {'entityTypes': 'Solid Obstruction'}, "
                                       "'allowMultipleConversions': true, 'convertTo': 'Cabinet'"),
         "Invalid conversion type."},
        {command("Convert Objects To", "'searchOptions': {'entityTypes': 'Floor Grille'}, 'allowMultipleConversions': "
                                       "true, 'convertTo': 'Cabinet'"),
         "Invalid object type. Only Solid Obstructions can be converted."},
        {command("Convert Objects To", "'searchOptions': {'entityTypes': 'Solid Obstruction'}, 'convertTo': 'Cabinet'"),
         "Too many objects selected."},
        {command("Convert Objects To", "'searchOptions': " + nameMatch("Solid Obstruction", "Block")),
         "No conversion type specified."},
    };
    for (const auto& [step, error] : cases) {
        SCOPED_TRACE(step);
        const std::string output = run(1, {select, step, saveAfter});
        EXPECT_THAT(output, HasSubstr("Error: " + error));
        EXPECT_EQ(read("hall.xml"), original);
        // The next command finds the model as it was.
        run(0, {select, saveAfter});
        const std::string before = read("after.xml");
        run(1, {select, step.substr(0, step.size() - 1) + ", 'abortOnFail': false}", saveAfter});
        EXPECT_EQ(read("after.xml"), before);
    }
}

TEST_F(ObjectEdits, ReferenceDesignatorsDifferWithinEachBoardOfAnEquipmentModel)
{
    const std::string box = R"(<Quorvane_Solver_Project Enforce_Unique_Reference_Designators="No">
        <Chassis Name="Box" Width="0.2" Height="0.05" Depth="0.1">
          <PCB Name="Main" Width="0.1" Depth="0.1"><Component Name="C0" Reference_Designator="U1"/></PCB>
          <PCB Name="Daughter" Width="0.05" Depth="0.05"/>
        </Chassis></Quorvane_Solver_Project>)";
    write("box.xml", box);
    write("parts.csv", "Reference Designator,Name\nU1,First\nU2,Second\n");
    const auto addTo = [](const std::string& board) {
        return command("Add Objects", "'modelFilename': 'box.xml', 'csvFilename': 'parts.csv', 'entityType': "
                                      "'Component', 'searchOptions': " +
                                          nameMatch("PCB", board));
    };
    EXPECT_THAT(run(1, {addTo("Main")}), HasSubstr("Error: ID (Reference Designator) must be unique."));
    EXPECT_EQ(read("box.xml"), box);
    EXPECT_THAT(run(0, {addTo("Daughter")}), HasSubstr("2 object(s) successfully added."));
    EXPECT_EQ(xpath("box.xml", "count(//PCB[Identification/Name='Daughter']/Component)"), "2");
    EXPECT_EQ(xpath("box.xml", "string(/Quorvane_Solver_Project/Enforce_Unique_Reference_Designators)"), "No");
}
