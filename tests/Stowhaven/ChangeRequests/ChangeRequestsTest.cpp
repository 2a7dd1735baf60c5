#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Stowhaven/ChangeRequests/ChangeRequestStore.h"
#include "Stowhaven/ChangeRequests/JSONModelVersion.h"
#include "Stowhaven/Room/GeometryEditor.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Upload/EquipmentUpkeep.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <QFile>
#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace EntityModel;
using ModelServer::JSONModelVersion;
using testing::HasSubstr;
using testing::Not;

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A room of the shipped definitions, read from the test data.
class ChangeRequestTest : public testing::Test {
protected:
    static std::string data(const std::string& name)
    {
        return Support::sourcePath("tests/Stowhaven/ChangeRequests/data/" + name);
    }

    void SetUp() override
    {
        factory = &modelDataFactory();
        root = EntityLoader(*factory).loadModel(data("room.xml")).root;
        EntityEditor::setRootEntity(root.get());
        map.addToMap(*root);
    }
    void TearDown() override { EntityEditor::setRootEntity(nullptr); }

    /// Applies the request as the merge of pending changes does: in one undo step.
    void apply(JSONModelVersion& request, bool withEditor = true)
    {
        Geometry::GeometryEditor* editor = withEditor ? &floorTiles : nullptr;
        UndoStackOpener step(*root, "Merge changes");
        request.applyChanges(root.get(), editor, map, nullptr, &log);
    }
    std::string saved()
    {
        const std::string path = folder / "merged.xml";
        EntitySaver(*factory).saveEntity(*root, path);
        return path;
    }
    /// What xmllint finds in the saved room.
    std::string xpath(const std::string& file, const std::string& expression)
    {
        const Support::ProcessResult result = Support::run({"xmllint", "--xpath", expression, file});
        if (result.exitCode != 0)
            return "(xmllint: " + result.output + ")";
        return result.output.ends_with('\n') ? result.output.substr(0, result.output.size() - 1) : result.output;
    }

    Support::TempDir folder;
    Support::ScopedVariable library{"KV_ORVIX_LIBRARY_FOLDER", data("library")};
    DataFactory* factory = nullptr;
    EntityPtr root;
    EntityMap map;
    Geometry::GeometryEditor floorTiles;
    Utilities::ToolLog log;
};

} // namespace

/// The new entities' random IDs, which the log names before their values give them their own.
std::string withoutRandomIds(const std::string& text)
{
    return std::regex_replace(text, std::regex("[A-Za-z_]+-[0-9a-f]{16}"), "<new id>");
}

struct Expected {
    std::string xpath;
    std::string value; ///< a number is compared to 1e-12 relative, in the unit that the file gives it in
};

TEST_F(ChangeRequestTest, MergesEveryChangeTypeIntoTheRoom)
{
    JSONModelVersion request;
    ASSERT_TRUE(request.initFromFile(data("changes.json")));
    apply(request);
    const std::string file = saved();
    const std::string floor = "/Room_Project/Room/Raised_Floor";
    const std::vector<Expected> table{
        // Install New Cabinet: on tile C07 of the floor, centred; its external id is the request's
        {floor + "/Cabinet[@id='NEW-CAB-1']/Placement/X_Location", "1.2"},
        {floor + "/Cabinet[@id='NEW-CAB-1']/Placement/Z_Location", "3.3"},
        {floor + "/Cabinet[@id='NEW-CAB-1']/Placement/Floor_Tile", "C07"},
        {floor + "/Cabinet[@id='NEW-CAB-1']/Power/Cabinet_Power_Limit", "5000.5"},
        {floor + "/Cabinet[@id='NEW-CAB-1']/Identification/External_Unique_ID", "NEW-CAB-1"},
        // Install New Cabinet To Row: an approximation, since no library had its path
        {floor + "/Row[@id='row-A']/Cabinet[@id='NEW-CAB-2']/Placement/Angle", "180"},
        {floor + "/Row[@id='row-A']/Cabinet[@id='NEW-CAB-2']/Power/Budget_Utilisation", "50"},
        {floor + "/Row[@id='row-A']/Cabinet[@id='NEW-CAB-2']/Power/Power_Definition", "Budget"},
        {floor + "/Row[@id='row-A']/Cabinet[@id='NEW-CAB-2']/Status/Approximated_Device", "Yes"},
        // Install New Floor Standing Item, into the inner cut-out
        {floor + "/Raised_Floor_Cutout/Raised_Floor_Cutout[@id='cut-2']/Air_Cooling_Unit/Placement/Floor_Tile", "D05"},
        // Install New Floor Standing Item To Row
        {floor + "/Row[@id='row-B']/PDU[@id='NEW-PDU-9']/Placement/Z_Location", "9"},
        // Install New Equipment To Cabinet: the library's item, by manufacturer and model, found through an external
        // id; the name-plate power is exact, not six digits
        {"//Cabinet[@id='cab-1']//Slot[Slot_Number=20]/IT_Equipment[@id='NEW-EQ-1']/Identification/Name", "Acme S1"},
        {"//IT_Equipment[@id='NEW-EQ-1']/Identification/Imported_From", "Equipment/Acme/S1"},
        {"//IT_Equipment[@id='NEW-EQ-1']/Power/Name_Plate_Power", "1234567.8"},
        // Install New Equipment To Module Slot: found by the enclosure and the slot's number
        {"//Module_Slot[@id='ms-2']/IT_Equipment/@id", "NEW-MOD-1"},
        // Install New PowerStrip To Cabinet: on the rails; the later of two socket counts wins
        {"//Cabinet[@id='cab-2']//Slot[Slot_Number=30]/Power_Strip/Power/Number_of_Sockets", "12"},
        {"//Power_Strip[@id='NEW-PS-1']/View_Options_2D/Modified_Position", "No"},
        // Add Breaker
        {"//PDU[@id='pdu-1']/Breaker_Slot[@id='bs-2']/Breaker/Type", "MCB"},
        // Move Cabinet: into the cut-out, on tile B02
        {floor + "/Raised_Floor_Cutout[@id='cut-1']/Cabinet[@id='cab-2']/Placement/X_Location", "0.6"},
        {floor + "/Raised_Floor_Cutout[@id='cut-1']/Cabinet[@id='cab-2']/Placement/Z_Location", "0.3"},
        // Move Cabinet To Row, turned
        {floor + "/Row[@id='row-B']/Cabinet[@id='cab-6']/Placement/Angle", "90"},
        // Move Floor Standing Item, centred on A01
        {"name(//Air_Cooling_Unit[@id='acu-1']/..)", "Raised_Floor"},
        {"//Air_Cooling_Unit[@id='acu-1']/Placement/X_Location", "-0.6"},
        // Move Floor Standing Item To Row
        {"name(//UPS[@id='ups-1']/..)", "Row"},
        // Move Equipment to Cabinet, Move Equipment To Module Slot, Move PowerStrip to Cabinet, Move Breaker
        {"//IT_Equipment[@id='eq-2']/../Slot_Number", "5"},
        {"//IT_Equipment[@id='eq-2']/../../../@id", "cab-1"},
        {"//IT_Equipment[@id='eq-3']/../@id", "ms-1"},
        {"//Power_Strip[@id='ps-2']/../Slot_Number", "40"},
        {"//Breaker[@id='br-1']/../@id", "rs-1"},
        // The five deletions
        {"count(//*[@id='cab-3' or @id='grille-1' or @id='eq-4' or @id='ps-3' or @id='br-9'])", "0"},
        // The three decommissionings: on the request's completion date
        {"//Cabinet[@id='cab-4']/Status/Installation_Status", "Planned Decommission"},
        {"//Cabinet[@id='cab-4']/Status/Decommission_Date", "2027-02-03"},
        {"//PDU[@id='pdu-2']/Status/Decommission_Date", "2027-02-03"},
        {"//IT_Equipment[@id='eq-5']/Status/Installation_Status", "Planned Decommission"},
        // The four moves to the loading bay: without a store to take them, they stay
        {"count(//*[@id='cab-5' or @id='acu-2' or @id='eq-6' or @id='ps-4'])", "4"},
        // Edit Property: values, a status by its id, a strip's supply and circuits, a custom attribute, cords
        {"//Cabinet[@id='cab-1']/Geometry/Height", "2.2"},
        {"//Cabinet[@id='cab-1']/Power/Cabinet_Power_Limit", "1234567.8"},
        {"//Cabinet[@id='cab-1']/Status/Installation_Status", "Live"},
        {"//Cabinet[@id='cab-1']/Status/Installation_Status_ID", "3"},
        {"//Power_Strip[@id='ps-1']/Power/PowerSupplyLink", "rpp-1"},
        {"//Power_Strip[@id='ps-1']/Power/Circuit_3/Phases", "L3/L1"},
        {"//Cabinet[@id='cab-1']/Custom_Attribute[@name='Colour Code']", "Blue"},
        {"//IT_Equipment[@id='eq-1']/Power/Power_Cord_1/Power_Connection", "Strip 1"},
        {"//IT_Equipment[@id='eq-1']/Power/Power_Cord_2/RPP_Breaker", "br-1"},
    };
    for (const Expected& row : table) {
        const std::string found = xpath(file, "string(" + row.xpath + ")");
        char* end = nullptr;
        const double expected = std::strtod(row.value.c_str(), &end);
        if (end != row.value.c_str() && *end == '\0') {
            const double value = std::strtod(found.c_str(), nullptr);
            EXPECT_NEAR(value, expected, 1e-12 * std::max(1.0, std::abs(expected))) << row.xpath << ": " << found;
        } else
            EXPECT_EQ(found, row.value) << row.xpath;
    }
}

TEST_F(ChangeRequestTest, MergeLogMatchesItsGoldenTextAndPythonReadsItsJson)
{
    JSONModelVersion request;
    ASSERT_TRUE(request.initFromFile(data("changes.json")));
    apply(request);
    const std::string text = withoutRandomIds(log.formatMergeLogText().toStdString());
    if (std::getenv("UPDATE_GOLDEN"))
        std::ofstream(data("merge-log.txt")) << text;
    EXPECT_EQ(text, readText(data("merge-log.txt")));

    std::ofstream(folder / "log.json") << log.formatMergeLogJson().toStdString();
    const Support::ProcessResult python = Support::run(
        {"/usr/bin/python3", "-c",
         "import json, sys; log = json.load(open(sys.argv[1])); "
         "counts = {s['text']: s['count'] for s in log['summary']}; "
         "print(counts['Change Requests'], counts['1042 Changes'], len(log['errors']), "
         "len([m for m in log['messages'] if m['section'] == 'Merge Change' and m['subSection'] == '1042']), "
         "sorted(log))",
         folder / "log.json"});
    EXPECT_EQ(python.output, "1 31 13 83 ['errors', 'messages', 'summary', 'timestamp']\n");
}

namespace {

/// A request of these changes, under change number 7.
JSONModelVersion requestOf(const std::string& changes)
{
    JSONModelVersion request;
    request.initFromData(R"({"ChangeNumber": "7", "changes": [)" + changes + "]}");
    return request;
}

} // namespace

TEST_F(ChangeRequestTest, FailedChangesLogAnErrorAndChangeNothing)
{
    const std::string before = EntitySaver(*factory).toXml(*root);
    JSONModelVersion request = requestOf(R"(
        {"name": "Install New Equipment To Cabinet", "slotNumber": 0, "cabinet": {"entityID": "cab-1"},
         "equipment": {"EntityType": "IT Equipment"}},
        {"name": "Move Cabinet To Row", "rowID": "no-row", "cabinet": {"entityID": "cab-1", "X_Location": 9}},
        {"name": "Move Equipment to Cabinet", "slotNumber": 0, "cabinet": {"entityID": "cab-1"},
         "equipment": {"entityID": "eq-1"}},
        {"name": "Move Breaker", "breakerID": "br-1", "breakerPanelEntityID": "pdu-1", "startIndex": "five"},
        {"name": "Move Cabinet to Loading Bay", "cabinet": {"entityID": "cab-5"}},
        {"name": "Delete Cabinet", "cabinet": {"entityID": "nobody"}},
        {"name": "Delete Cabinet", "cabinet": {}},
        {"name": "Edit Property", "entity": {"entityID": "cab-1"}, "properties": [
          {"propertyName": "Power Supply", "objectKey": "Power Strip.ps-1.Power Supply", "propertyValue": "nobody"},
          {"propertyName": "Breaker", "objectKey": "Power Strip.ps-1.Breaker", "propertyValue": "nobody"},
          {"propertyName": "Location_ID", "propertyValue": "R1"},
          {"propertyName": "Width", "propertyValue": "wide"}]},
        {"name": "Install New Floor Standing Item", "entity": {"EntityType": "Teleporter"}})");
    apply(request);
    EXPECT_EQ(EntitySaver(*factory).toXml(*root), before);
    const std::string errors = log.errors["Merge Change"]["7"].join("\n").toStdString();
    EXPECT_EQ(errors,
              (QStringList{"Cabinet C1 has no slot 0", "No target for the move of C1: no row has the id no-row",
                           "No cabinet slot for the move of Web 1", "No breaker slot 0 for the move of CB-1",
                           "No model store to take C5 into its loading bay", "Failed to map entity: nobody",
                           "Failed to map entity: ", "the power supply nobody of Strip 1 is not in the model",
                           "Failed to set Power Supply = nobody ()",
                           "the power strip has not specified breaker - we cannot connect to breaker",
                           "Failed to set Breaker = nobody ()",
                           "Failed to set Width = wide (Geometry.Width of Cabinet \"C1\": \"wide\" is not a number)",
                           "Unknown entity type: Teleporter"})
                  .join("\n")
                  .toStdString());
    EXPECT_EQ(log.summary.keys(), (QStringList{"7 Changes", "Change Requests"}));
}

TEST_F(ChangeRequestTest, AStripGoesOnTheRailsOnlyUMountedOnASlotAndAModuleSlotIsFoundByTheNumberOfItsName)
{
    JSONModelVersion request = requestOf(R"(
        {"name": "Install New PowerStrip To Cabinet", "slotNumber": 30, "cabinet": {"entityID": "cab-2"},
         "powerStrip": {"EntityID": "PS-RAIL", "Mount_Style": "U Mounts"}},
        {"name": "Install New PowerStrip To Cabinet", "slotNumber": 99, "cabinet": {"entityID": "cab-2"},
         "powerStrip": {"EntityID": "PS-NO-SLOT", "Mount_Style": "U Mounts"}},
        {"name": "Install New PowerStrip To Cabinet", "slotNumber": 30, "cabinet": {"entityID": "cab-2"},
         "powerStrip": {"EntityID": "PS-SIDE", "Mount_Style": "Vertical"}},
        {"name": "Install New Equipment To Module Slot",
         "moduleSlot": {"entityID": "MS-GONE", "enclosureID": "chassis-1", "entityName": "Module Slot 1"},
         "equipment": {"EntityType": "IT Equipment", "EntityID": "MOD-1"}},
        {"name": "Install New Equipment To Module Slot",
         "moduleSlot": {"entityID": "MS-GONE", "enclosureID": "chassis-1", "entityName": "Spare"},
         "equipment": {"EntityType": "IT Equipment", "EntityID": "MOD-0"}})");
    apply(request);
    const std::string file = saved();
    for (const Expected& row : std::vector<Expected>{
             {"name(//Power_Strip[@id='PS-RAIL']/..)", "Slot"},
             {"//Power_Strip[@id='PS-RAIL']/../Slot_Number", "30"},
             {"//Power_Strip[@id='PS-RAIL']/../../../@id", "cab-2"},
             {"name(//Power_Strip[@id='PS-NO-SLOT']/..)", "Cabinet"},
             {"//Power_Strip[@id='PS-NO-SLOT']/../@id", "cab-2"},
             {"name(//Power_Strip[@id='PS-SIDE']/..)", "Cabinet"},
             {"count(//Cabinet[@id='cab-2']//Slot[Slot_Number=99])", "0"},
             {"//Power_Strip[@id='PS-RAIL']/View_Options_2D/Modified_Position", "No"},
             {"//Power_Strip[@id='PS-SIDE']/View_Options_2D/Modified_Position", "No"},
             {"//IT_Equipment[@id='MOD-1']/../@id", "ms-1"},
             {"count(//IT_Equipment[@id='MOD-0'])", "0"},
         })
        EXPECT_EQ(xpath(file, "string(" + row.xpath + ")"), row.value) << row.xpath;
    const QStringList errors = log.errors["Merge Change"]["7"];
    // Strips and equipment are also looked for by their make, which these do not give.
    const QString byMake = "Failed to find item by Manufacturer and Model: , ";
    EXPECT_EQ(errors, (QStringList{byMake, byMake, byMake, "Failed to map entity: MS-GONE", byMake,
                                   "Failed to map entity: MS-GONE", "No module slot for Spare"}))
        << errors.join("\n").toStdString();
}

TEST_F(ChangeRequestTest, AnEditSetsTheNumberAndIdsOfACabinetsStripsItsLinksItsStatusAndItsBudget)
{
    // Cabinet C4 has three strips. One is renamed by its place in the list; two more come, the first of them with the
    // id that the request gives at its place, the second with none given.
    JSONModelVersion grow = requestOf(R"(
        {"name": "Edit Property", "entity": {"entityID": "cab-4"}, "properties": [
          {"propertyName": "Power_Strip_Entity_ID", "objectKey": "Power_Strip_Entity_ID", "oldValue": "1",
           "propertyValue": "RENAMED"},
          {"propertyName": "Power Strips", "objectKey": "Power Strips", "propertyValue": "5",
           "provider": {"stripEntityIDs": ["ps-2", "RENAMED", "ps-4", "NEW-4"]}},
          {"propertyName": "Installation_Status", "objectKey": "status", "propertyValue": "4"},
          {"propertyName": "Budget_Definition", "propertyValue": "B-7", "propertyValueForDisplay": "Half"}]},
        {"name": "Edit Property", "entity": {"entityID": "RENAMED"}, "properties": [
          {"propertyName": "Name", "propertyValue": "Strip R"}]},
        {"name": "Edit Property", "entity": {"entityID": "eq-1"}, "properties": [
          {"propertyName": "Power Cord 1.PowerSupplyLink", "isLink": true, "propertyValue": "rpp-1"},
          {"propertyName": "Power Cord 2.PowerSupplyLink", "isLink": true, "propertyValue": "nobody"}]})");
    apply(grow);
    const auto strips = [&] {
        QStringList ids;
        for (const Entity* strip : getLinkedEntities(root->findEntity("cab-4"), TypeRef("PowerStrips")))
            ids << QString::fromStdString(strip->getID());
        return ids;
    };
    const QStringList grown = strips();
    ASSERT_EQ(grown.size(), 5) << grown.join(", ").toStdString();
    EXPECT_EQ(grown.mid(0, 4), (QStringList{"ps-2", "RENAMED", "ps-4", "NEW-4"}));
    EXPECT_FALSE(grown[4].isEmpty());
    Entity* cabinet = root->findEntity("cab-4");
    EXPECT_EQ(getStringValue(root->findEntity("RENAMED"), "Unique ID"), "Strip R") << "found by its new id";
    EXPECT_EQ(getStringValue(cabinet, "Installation Status"), "Planned");
    EXPECT_EQ(getStringValue(cabinet, "Installation Status Behaviour"), "Planned Install");
    EXPECT_EQ(getStringValue(cabinet, "Installation Status ID"), "4");
    EXPECT_EQ(getStringValue(cabinet, "Budget Definition"), "Half");
    EXPECT_EQ(getStringValue(cabinet, "Budget ID"), "B-7");
    Entity* web = root->findEntity("eq-1");
    EXPECT_EQ(getStringValue(web, "Power Cord 1.PowerSupplyLink"), "rpp-1");
    EXPECT_EQ(getStringValue(web, "Power Cord 2.PowerSupplyLink"), "");
    // A link to nothing is no failure to set: only the look-up says that it found nothing.
    EXPECT_EQ(log.errors["Merge Change"]["7"], QStringList{"Failed to map entity: nobody"});

    // Down to two, from the end: the strips that go are no longer found by their ids.
    JSONModelVersion shrink = requestOf(R"(
        {"name": "Edit Property", "entity": {"entityID": "cab-4"}, "properties": [
          {"propertyName": "Power Strips", "objectKey": "Power Strips", "propertyValue": "2"}]},
        {"name": "Delete PowerStrip", "powerStrip": {"entityID": "ps-4"}})");
    log = {};
    apply(shrink);
    EXPECT_EQ(strips(), (QStringList{"ps-2", "RENAMED"}));
    EXPECT_EQ(log.errors["Merge Change"]["7"], QStringList{"Failed to map entity: ps-4"});
}

TEST_F(ChangeRequestTest, ExternalIdsResolveTheLastHolderAndOwnIdsFirst)
{
    EntityEditor::setValue(*root->findEntity("cab-2"), "External Unique ID", "EXT-C1"); // after cab-1: it wins
    EntityEditor::setValue(*root->findEntity("cab-5"), "External Unique ID", "cab-6");  // an own id comes first
    JSONModelVersion request = requestOf(R"(
        {"name": "Delete Cabinet", "cabinet": {"entityID": "EXT-C1"}},
        {"name": "Delete Cabinet", "cabinet": {"entityID": "cab-6"}},
        {"name": "Install New Cabinet", "floorID": "cut-1",
         "cabinet": {"EntityType": "Cabinet", "EntityID": "NEW-7", "ITEquipments": [{}]}},
        {"name": "Install New Equipment To Cabinet", "slotNumber": 3, "cabinet": {"entityID": "NEW-7"},
         "equipment": {"EntityType": "IT Equipment", "EntityID": "EQ-9"}},
        {"name": "Delete Equipment", "equipment": {"entityID": "EQ-9"}})");
    apply(request, false);
    EXPECT_TRUE(root->findEntity("cab-1"));
    EXPECT_FALSE(root->findEntity("cab-2"));
    EXPECT_TRUE(root->findEntity("cab-5"));
    EXPECT_FALSE(root->findEntity("cab-6"));
    Entity* added = root->findEntity("NEW-7");
    ASSERT_TRUE(added);
    EXPECT_EQ(added->getOwnerEntity()->getID(), "cut-1");
    EXPECT_FALSE(root->findEntity("EQ-9"));
    EXPECT_EQ(log.errors["Merge Change"]["7"], QStringList{"Failed to find item by Manufacturer and Model: , "});
    // Without an editor nothing is placed on a tile.
    EXPECT_EQ(getStringValue(added, "Floor Tile"), "");
}

TEST_F(ChangeRequestTest, WithoutALogTheModelChangesAlike)
{
    JSONModelVersion logged, unlogged;
    ASSERT_TRUE(logged.initFromFile(data("changes.json")) && unlogged.initFromFile(data("changes.json")));
    apply(logged);
    const std::string withLog = withoutRandomIds(EntitySaver(*factory).toXml(*root));
    SetUp();
    {
        UndoStackOpener step(*root, "Merge changes");
        unlogged.applyChanges(root.get(), &floorTiles, map, nullptr, nullptr);
    }
    EXPECT_EQ(withoutRandomIds(EntitySaver(*factory).toXml(*root)), withLog);
    // The whole merge is one step, which undoes to the room as it was read.
    ASSERT_TRUE(root->undoStack().undo());
    EXPECT_EQ(EntitySaver(*factory).toXml(*root),
              EntitySaver(*factory).toXml(*EntityLoader(*factory).loadModel(data("room.xml")).root));
}

TEST_F(ChangeRequestTest, ACordsSocketGoesOnTheStripsSocketOfAFloorStandingItemAndOnlyUpToItsNumberOfCords)
{
    Entity& web = *root->findEntity("eq-1");
    // A third cord is given first; its socket, by the id of what it plugs into, is that one's name.
    JSONModelVersion rackMounted = requestOf(R"(
        {"name": "Edit Property", "entity": {"entityID": "eq-1"}, "properties": [
          {"propertyName": "Number of Power Cords", "objectKey": "Power_Cords_List", "propertyValue": "3"},
          {"propertyName": "Socket", "objectKey": "Power_Cords_List.2.PowerSocketEntityID", "propertyValue": "ps-1"},
          {"propertyName": "Socket", "objectKey": "Power_Cords_List.3.PowerSocketEntityID", "propertyValue": "ps-1"}]})");
    apply(rackMounted);
    EXPECT_EQ(web.number("Power Cords"), 3);
    EXPECT_EQ(getStringValue(&web, "Power Cord 3.Socket"), "Strip 1");
    EXPECT_EQ(getStringValue(&web, "Power Cord 3.Power Strip Socket"), "");
    EXPECT_EQ(getStringValue(&web, "Power Cord 4.Socket"), "") << "a fourth cord that the item does not have";

    // Standing on the floor, the item's cord names the strip's socket, and an id that nothing holds is "Undefined".
    EntityEditor::setValue(web, "Mount Style", "Floor Standing");
    JSONModelVersion floorStanding = requestOf(R"(
        {"name": "Edit Property", "entity": {"entityID": "eq-1"}, "properties": [
          {"propertyName": "Socket", "objectKey": "Power_Cords_List.0.PowerSocketEntityID", "propertyValue": "ps-1"},
          {"propertyName": "Socket", "objectKey": "Power_Cords_List.1.PowerSocketEntityID", "propertyValue": "nobody"}]})");
    apply(floorStanding);
    EXPECT_EQ(getStringValue(&web, "Power Cord 1.Power Strip Socket"), "Strip 1");
    EXPECT_EQ(getStringValue(&web, "Power Cord 1.Socket"), "");
    EXPECT_EQ(getStringValue(&web, "Power Cord 2.Power Strip Socket"), "Undefined");
}

TEST_F(ChangeRequestTest, ApproximatedEquipmentGivesWayToTheLibrarysItemAndCordsFindFreeSockets)
{
    Entity& web = *root->findEntity("eq-1");
    EntityEditor::setValue(web, "Manufacturer", "Acme");
    EntityEditor::setValue(web, "Model", "S1");
    EntityEditor::setValue(web, "Asset Number", "A-7");
    EntityEditor::setValue(web, "Approximated Device", "Yes");
    const LibraryManager::LibraryManager library(data("library"));
    const Entities replaced =
        ModelServer::ApproximatedItemReplacer(library, {{"Preserve Asset Number", 1}, {"Preserve Power", 0}})
            .replaceItems(root->getOwnedChildEntitiesOfType(IT_Equipment_t, true));
    ASSERT_EQ(replaced.size(), 1u);
    Entity& fresh = *root->findEntity("eq-1");
    EXPECT_EQ(&fresh, replaced[0]);
    EXPECT_EQ(fresh.getName(), "Web 1");
    EXPECT_EQ(fresh.number("Name Plate Power"), 300) << "the library's, since power is not preserved";
    EXPECT_EQ(getStringValue(&fresh, "Asset Number"), "A-7");
    EXPECT_EQ(getStringValue(&fresh, "Imported From"), "Equipment/Acme/S1");
    EXPECT_FALSE(getBoolValue(&fresh, "Approximated Device"));
    EXPECT_EQ(fresh.getOwnerEntity()->integer("Slot Number"), 10);

    // Its two cords go to the cabinet's one strip, which has sockets to spare; a second run finds nothing to do.
    EntityEditor::setValue(fresh, "Power Cords", "2");
    ASSERT_TRUE(ModelServer::AutoEquipmentConnector::connectPowerCords(fresh));
    EXPECT_EQ(getStringValue(&fresh, "Power Cord 1.Power Connection"), "Strip 1");
    EXPECT_EQ(getStringValue(&fresh, "Power Cord 2.Socket"), "Socket 2");
    EXPECT_EQ(getStringValue(&fresh, "Power Cord 2.PowerSupplyLink"), "pdu-1");
    EXPECT_FALSE(ModelServer::AutoEquipmentConnector::connectPowerCords(fresh));
    EXPECT_FALSE(ModelServer::AutoEquipmentConnector::connectPowerCords(*root->findEntity("acu-1")));
}

TEST_F(ChangeRequestTest, ALoadingBayRecordOfACabinetPutsItsEquipmentInTheirSlotsUnderTheirOwnIds)
{
    JSONModelVersion request = requestOf(R"(
        {"name": "Install New Cabinet", "floorID": "floor", "tile": "B02",
         "cabinet": {"EntityType": "Cabinet", "EntityID": "BAY-CAB", "IsLoadingBayItem": true, "LoadingBayID": "lb-1",
                     "ITEquipments": [
                       {"EntityType": "IT Equipment", "EntityID": "BAY-EQ-12", "Location_ID": "U 12", "Server_Name": "twelve"},
                       {"EntityType": "IT Equipment", "EntityID": "BAY-EQ-3", "Location_ID": "U 3", "Server_Name": "three"}]}},
        {"name": "Delete Equipment", "equipment": {"entityID": "BAY-EQ-12"}})");
    apply(request);
    Entity* cabinet = root->findEntity("BAY-CAB");
    ASSERT_TRUE(cabinet);
    const Entities equipment = cabinet->getOwnedChildEntitiesOfType(IT_Equipment_t, true);
    ASSERT_EQ(equipment.size(), 1u) << log.errors["Merge Change"]["7"].join("\n").toStdString();
    // The equipment of U 12 went, the one of U 3 stays in its slot.
    EXPECT_EQ(getStringValue(equipment.front(), "Server Name"), "three");
    EXPECT_EQ(getStringValue(equipment.front()->getOwnerEntity(), "Slot Number"), "3");
}

TEST_F(ChangeRequestTest, AChangeThatTheModelRefusesIsAnErrorAndTheNextOneIsApplied)
{
    // A cabinet named as the equipment to go into a slot: the model takes no cabinet there.
    JSONModelVersion request = requestOf(R"(
        {"name": "Move Equipment to Cabinet", "slotNumber": 10, "cabinet": {"entityID": "cab-1"},
         "equipment": {"entityID": "cab-2"}},
        {"name": "Delete Cabinet", "cabinet": {"entityID": "cab-3"}})");
    apply(request);
    const QStringList errors = log.errors["Merge Change"]["7"];
    ASSERT_EQ(errors.size(), 1) << errors.join("\n").toStdString();
    EXPECT_THAT(errors[0].toStdString(), testing::StartsWith("Failed to apply Move Equipment to Cabinet: "));
    ASSERT_TRUE(root->findEntity("cab-2"));
    EXPECT_FALSE(root->findEntity("cab-2")->getOwnerEntity()->is(Slot_t));
    EXPECT_FALSE(root->findEntity("cab-3")) << "the walk goes on";
}

TEST_F(ChangeRequestTest, ALoadingBayRecordsTypeReadsNoFileOutsideTheLibrary)
{
    // A file of this user's, outside the library, that an item of the record's type could be made of.
    const std::string outside = folder / "outside";
    std::filesystem::create_directories(outside);
    std::ofstream(outside + "/stolen.xml")
        << R"(<IT_Equipment id="ST" Name="Stolen" Manufacturer="Secret" Model="X" Name_Plate_Power="777 W"/>)";
    // A library with its folder of default items, through which a path may climb.
    const std::string ownLibrary = folder / "library";
    std::filesystem::create_directories(ownLibrary + "/Defaults");
    const Support::ScopedVariable libraryHere("KV_ORVIX_LIBRARY_FOLDER", ownLibrary);
    std::string climb;
    for (int level = 0; level < 32; ++level)
        climb += "../";
    const std::string type = climb + outside.substr(1) + "/stolen";
    JSONModelVersion request = requestOf(R"(
        {"name": "Install New Equipment To Cabinet", "slotNumber": 20, "cabinet": {"entityID": "cab-1"},
         "equipment": {"EntityType": "IT Equipment", "EntityID": "BAY-EQ", "IsLoadingBayItem": true,
                       "LoadingBayID": "lb-2", "Type": ")" +
                                         type + R"("}})");
    apply(request);
    Entity* equipment = root->findEntity("BAY-EQ");
    ASSERT_TRUE(equipment) << log.errors["Merge Change"]["7"].join("\n").toStdString();
    EXPECT_NE(getStringValue(equipment, "Manufacturer"), "Secret");
    EXPECT_NE(equipment->getName(), "Stolen");
}

/// A file that a request names goes up with the next version of the room, for every user of the store to fetch: a
/// request may name one within the room's folder, never one elsewhere on the computer that merges it.
TEST_F(ChangeRequestTest, ARequestNamesNoFileOutsideTheRoomsFolder)
{
    struct Case {
        std::string value;
        bool taken;
    };
    const std::vector<Case> cases{{"/etc/passwd", false},
                                  {"../../../../../../../../etc/passwd", false},
                                  {"textures/../../secret.png", false},
                                  {"textures/door.png", true}};
    // Each case set on one property of one entity: taken, or refused naming the property and keeping the value.
    const auto editEach = [&](const std::string& id, const std::string& name, const std::string& property,
                              const std::string& attribute) {
        for (const Case& each : cases) {
            SCOPED_TRACE(property + " " + each.value);
            log = {};
            JSONModelVersion request = requestOf(R"(
            {"name": "Edit Property", "entity": {"entityID": ")" + id + R"(", "entityName": ")" + name + R"("},
             "properties": [{"propertyName": ")" + property + R"(", "propertyValue": ")" + each.value + R"("}]})");
            apply(request);
            EXPECT_EQ(getStringValue(root->findEntity(id), attribute) == each.value, each.taken);
            const std::string errors = log.errors["Merge Change"]["7"].join("\n").toStdString();
            EXPECT_EQ(errors.find(property) == std::string::npos, each.taken) << errors;
        }
    };
    editEach("eq-1", "Web 1", "Front Texture", "Front Texture");
    // The source model of a zoom-in is such a file too: what the room's solve reads of it goes up with the room.
    {
        std::string xml = readText(data("room.xml"));
        xml.insert(xml.find("  <Room id=\"room\""), "  <Solution_Control id=\"control\"/>\n");
        const std::string path = folder / "controlled.xml";
        std::ofstream(path) << xml;
        EntityEditor::setRootEntity(nullptr);
        root = EntityLoader(*factory).loadModel(path).root;
        EntityEditor::setRootEntity(root.get());
        map = {};
        map.addToMap(*root);
    }
    editEach("control", "Solution_Control-1", "Source Model", "Zoom In.Source Model");

    // A new item's values, and those of a loading-bay record, are held to the same.
    log = {};
    JSONModelVersion install = requestOf(R"(
        {"name": "Install New Equipment To Cabinet", "slotNumber": 20, "cabinet": {"entityID": "cab-1"},
         "equipment": {"EntityID": "NEW-EQ-T", "Custom_Attributes": {"Front Texture": "/etc/passwd"}}},
        {"name": "Install New Cabinet", "floorID": "floor", "tile": "B02",
         "cabinet": {"EntityType": "Cabinet", "EntityID": "BAY-CAB", "IsLoadingBayItem": true, "LoadingBayID": "lb-1",
                     "ITEquipments": [{"EntityType": "IT Equipment", "EntityID": "BAY-EQ-3", "Location_ID": "U 3",
                                       "Custom_Attributes": {"Front Texture": "/etc/passwd"}}]}})");
    apply(install);
    const Entity* cabinet = root->findEntity("BAY-CAB");
    ASSERT_TRUE(cabinet);
    const Entities fromTheBay = cabinet->getOwnedChildEntitiesOfType(IT_Equipment_t, true);
    ASSERT_EQ(fromTheBay.size(), 1u);
    for (const Entity* equipment : std::vector<const Entity*>{root->findEntity("NEW-EQ-T"), fromTheBay.front()}) {
        ASSERT_TRUE(equipment);
        EXPECT_EQ(getStringValue(equipment, "Front Texture"), "");
    }
    EXPECT_EQ(log.errors["Merge Change"]["7"].filter("Front Texture").size(), 2);
}

namespace {

/// A loading bay of one file, which another user of the store wrote.
class OneFileBay : public ModelServer::ChangeRequestStore {
public:
    explicit OneFileBay(std::string file) : file_(std::move(file)) {}
    bool downloadFile(const QString&, const QString&, const QString& path, QString&) override
    {
        QFile::remove(path);
        return QFile::copy(QString::fromStdString(file_), path);
    }
    bool deleteFile(const QString&, const QString&, QString&) override { return true; }
    bool getLibraryItem(const QString&, QJsonObject&, QString& error) override
    {
        error = "none";
        return false;
    }
    bool hasFile(const QString&, const QString&, QString&, QString&) override { return false; }
    bool storeLoadingBayItem(const Entity&, const QString&, QString&) override { return true; }

private:
    std::string file_;
};

} // namespace

TEST_F(ChangeRequestTest, AnItemFromALoadingBayFileNamesNoFileOutsideTheRoomsFolder)
{
    const std::string file = folder / "bay.xml";
    std::ofstream(file) << R"(<IT_Equipment id="BAY-F" Name="From the bay" Front_Texture="/etc/passwd"/>)";
    OneFileBay bay(file);
    JSONModelVersion request = requestOf(R"(
        {"name": "Install New Equipment To Cabinet", "slotNumber": 20, "cabinet": {"entityID": "cab-1"},
         "equipment": {"IsLoadingBayItem": true, "LoadingBayID": "lb-3", "FileId": "f1"}})");
    {
        UndoStackOpener step(*root, "Merge changes");
        request.applyChanges(root.get(), &floorTiles, map, &bay, &log);
    }
    const Entity* equipment = root->findEntity("BAY-F");
    ASSERT_TRUE(equipment) << log.errors["Merge Change"]["7"].join("\n").toStdString();
    EXPECT_EQ(getStringValue(equipment, "Name"), "From the bay");
    EXPECT_EQ(getStringValue(equipment, "Front Texture"), "");
    EXPECT_EQ(log.errors["Merge Change"]["7"].filter("Front Texture").size(), 1);
}

namespace {

/// A store whose one library item is the package `file`, as its answer gives it.
class OnePackageLibrary : public ModelServer::ChangeRequestStore {
public:
    explicit OnePackageLibrary(std::string file) : file_(std::move(file)) {}
    bool downloadFile(const QString&, const QString&, const QString& path, QString&) override
    {
        QFile::remove(path);
        return QFile::copy(QString::fromStdString(file_), path);
    }
    bool deleteFile(const QString&, const QString&, QString&) override { return true; }
    bool getLibraryItem(const QString&, QJsonObject& record, QString&) override
    {
        record = QJsonObject{{"_id", "item-1"}};
        return true;
    }
    bool hasFile(const QString&, const QString&, QString& fileId, QString&) override
    {
        fileId = "f1";
        return true;
    }
    bool storeLoadingBayItem(const Entity&, const QString&, QString&) override { return true; }

private:
    std::string file_;
};

} // namespace

/// A package from the store is weighed before it is unpacked: one that claims more than a package may unpack to, or
/// more entries than it may hold, writes nothing and leaves the item to the local library, with the bound named.
TEST_F(ChangeRequestTest, ALibraryPackageThatUnpacksPastItsBoundIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* name;
        const char* extra; ///< Python that adds to the archive `z`, within its `with`
        const char* refusal;
    };
    const Case cases[] = {
        {"a plain package", "", ""},
        {"513 MiB of zeros",
         "    with z.open('Pictures/zeros.bin', 'w') as f:\n"
         "        for _ in range(513): f.write(bytes(1 << 20))\n",
         "The library item package item-1.item unpacks to more than 512 MiB."},
        {"10,001 entries", "    for i in range(10000): z.writestr('Pictures/%d.png' % i, '')\n",
         "The library item package item-1.item holds 10001 entries, more than the 10000 that a package may hold."},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Support::TempDir here;
        const std::string package = here / "package.zip";
        const Support::ProcessResult python = Support::run(
            {"/usr/bin/python3", "-c",
             std::string("import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                         "    z.writestr('Item.xml', '<IT_Equipment id=\"STORE-EQ\" Name=\"From the store\"/>')\n") +
                 row.extra,
             package});
        ASSERT_EQ(python.exitCode, 0) << python.output;
        ASSERT_LT(std::filesystem::file_size(package), 4u << 20);
        const std::string temporary = here / "tmp";
        std::filesystem::create_directories(temporary);
        const Support::ScopedVariable tmp("TMPDIR", temporary);

        SetUp();
        OnePackageLibrary store(package);
        JSONModelVersion request = requestOf(R"(
            {"name": "Install New Equipment To Cabinet", "slotNumber": 20, "cabinet": {"entityID": "cab-1"},
             "equipment": {"EntityType": "IT Equipment", "Library_Path": "Equipment/Store/Item"}})");
        {
            UndoStackOpener step(*root, "Merge changes");
            request.applyChanges(root.get(), &floorTiles, map, &store, &log);
        }
        const Entities installed = root->findEntity("cab-1")->getOwnedChildEntitiesOfType(IT_Equipment_t, true);
        const bool fromTheStore = std::ranges::any_of(
            installed, [](const Entity* equipment) { return equipment->getName() == "From the store"; });
        const QStringList refused =
            log.errors["Merge Change"]["7"].filter("Failed to load library item from model store");
        if (*row.refusal == '\0') {
            EXPECT_TRUE(fromTheStore) << log.errors["Merge Change"]["7"].join("\n").toStdString();
            EXPECT_TRUE(refused.isEmpty());
        } else {
            EXPECT_FALSE(fromTheStore);
            EXPECT_EQ(refused.size(), 1);
            EXPECT_THAT(refused.join("\n").toStdString(), HasSubstr(row.refusal));
        }
        EXPECT_TRUE(std::filesystem::is_empty(temporary));
        log = {};
    }
}
