#include "CommandRun.h"

// An inventory put into the cabinets of a small hall, and measured powers scaled into it, judged by Python and
// xmllint.

class Inventory : public CommandRun {
protected:
    Inventory() { write("hall.xml", hall); }

    std::string itTable() const
    {
        run(0, {command("Export Properties", "'modelFilename': 'hall.xml', 'csvFilename': 'it.csv', 'entityTypes': "
                                             "'IT Equipment', 'properties': ['Name', 'Name Plate Power', 'Power "
                                             "Utilisation', 'Approximated Device']")});
        return python("import csv; [print('|'.join(r)) for r in csv.reader(open('it.csv'))]");
    }

    const std::string hall = R"(<Room_Project><Room Name="Hall" Width="6" Height="3" Depth="5">
        <Cabinet Name="A01" Black_Box_Cabinet_Power="5 kW"/>
        <Cabinet Name="A02" X_Location="1">
          <Slot Slot_Number="11"><IT_Equipment Name="Web" Height="2 U" Name_Plate_Power="750 W" Phase_Type="L1"/></Slot>
          <Slot Slot_Number="20"><IT_Equipment Name="Db" Height="1 U" Name_Plate_Power="500 W" Power_Utilisation="80 %"/></Slot>
        </Cabinet>
        <Cabinet Name="A03" X_Location="2"/>
      </Room></Room_Project>)";
    const std::string inventory = "Cabinet,Slot,Name,Model,Height,Power\nA03,10,\"Srv \"\"1\"\"\",,2,400\n"
                                  "A03,12,Srv2,,1,300\nA02,11,Web,,,\n";
    const std::string importInventory = command("Import Inventory", "'modelFilename': 'hall.xml', 'csvFilename': "
                                                                    "'inventory.csv'");
};

TEST_F(Inventory, RowsLandInTheirSlotsAndPowersScaleToTheMeasuredOnes)
{
    write("inventory.csv", inventory);
    write("powers.csv", "Name,Measured Power\nA01,6\nA02,1.5\nA03,1.4\n");
    EXPECT_THAT(run(0, {importInventory, command("Scale Powers", "'csvFilename': 'powers.csv', 'scaleTo': 'Cabinet'")}),
                HasSubstr("2 added, 1 kept and 1 deleted."));
    EXPECT_EQ(xpath("hall.xml", "string(//Cabinet[Identification/Name='A03']//Slot[Slot_Number='10']//Name)"),
              "Srv \"1\"");
    EXPECT_EQ(xpath("hall.xml", "string(//Cabinet[Identification/Name='A03']//Slot[Slot_Number='12']//Name)"), "Srv2");
    EXPECT_EQ(xpath("hall.xml", "count(//IT_Equipment[Identification/Name='Db'])"), "0");
    EXPECT_EQ(itTable(), "Name|Name Plate Power|Power Utilisation|Approximated Device\nWeb|750 W|200 %|No\n"
                         "Srv \"1\"|400 W|200 %|Yes\nSrv2|300 W|200 %|Yes");
    // Each cabinet draws its measured power: the box itself, or its equipment in the same ratios as before.
    EXPECT_EQ(python(R"(
import xml.etree.ElementTree as ET
def number(text):
    value, unit = text.split()
    return float(value) * {'kW': 1000, 'W': 1, '%': 1}[unit]
measured = {'A01': 6000, 'A02': 1500, 'A03': 1400}
worst = 0
for cabinet in ET.parse('hall.xml').iter('Cabinet'):
    name = cabinet.find('Identification/Name').text
    box = cabinet.find('Power/Black_Box_Cabinet_Power')
    drawn = number(box.text) if box is not None else sum(
        number(e.find('Power/Name_Plate_Power').text) * number(e.find('Power/Power_Utilisation').text) / 100
        for e in cabinet.iter('IT_Equipment'))
    worst = max(worst, abs(drawn - measured[name]) / measured[name])
print(worst < 1e-9)
)"),
              "True");

    // By phase: the equipment on each phase draws that phase's power.
    write("phases.csv", "EntityName,Phase Type\nSrv \"1\",L1\nSrv2,L2\n");
    write("measured.csv", "Name,Measured Phase 1 Power,Measured Phase 2 Power\nA03,0.5,0.9\n");
    run(0, {command("Import Properties", "'modelFilename': 'hall.xml', 'csvFilename': 'phases.csv', 'entityType': "
                                         "'IT Equipment'"),
            command("Scale Powers", "'csvFilename': 'measured.csv', 'scaleTo': 'Cabinet', 'scaleToPhases': true")});
    EXPECT_THAT(itTable(), HasSubstr("Srv \"1\"|400 W|125 %|Yes\nSrv2|300 W|300 %|Yes"));

    // A three-phase supply draws on every phase: it is no phase 3 load, and one utilisation cannot meet three
    // measurements, so the scaling fails and the file stays as it was.
    for (const std::string phase : {"3 Phase", "Three Phase", "3-phase"}) {
        SCOPED_TRACE(phase);
        write("phases.csv", "EntityName,Phase Type\nSrv2," + phase + "\n");
        write("measured.csv", "Name,Measured Phase 1 Power,Measured Phase 3 Power\nA03,0.5,0.9\n");
        run(0, {command("Import Properties", "'modelFilename': 'hall.xml', 'csvFilename': 'phases.csv', 'entityType': "
                                             "'IT Equipment'")});
        const std::string before = read("hall.xml");
        EXPECT_THAT(run(1, {command("Scale Powers", "'modelFilename': 'hall.xml', 'csvFilename': 'measured.csv', "
                                                    "'scaleTo': 'Cabinet', 'scaleToPhases': true")}),
                    HasSubstr("has no single phase in its Phase Type to scale by."));
        EXPECT_EQ(read("hall.xml"), before);
    }
}

TEST_F(Inventory, ABadCellOrAnUnknownCabinetChangesNothing)
{
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"inventory.csv", inventory + "Z99,1,Lost,,1,100\n",
         "Error: Not all Cabinets or PDUs specified could be found"},
        {"inventory.csv", inventory + "A01,3,Odd,,tall,100\n",
         "Error: Row 5: a device that no library has needs a Height in U and a Power in W."},
        {"inventory.csv", inventory + "A01,99,Odd,,1,100\n", "Error: Row 5: the cabinet A01 has no slot 99."},
        {"inventory.csv", inventory + "A03,12,Other,,1,100\n", "Error: Row 5: slot 12 of the cabinet A03 is given twice."},
        {"powers.csv", "Name,Measured Power\nA01,6\nA02,abc\n",
         "Error: The measured powers could not all be read, so nothing was scaled."},
        {"powers.csv", "Name,Measured Power\nA01,6\nZ99,1\n",
         "Error: The measured powers could not all be read, so nothing was scaled."},
        {"powers.csv", "Name,Measured Power\nA03,1\n", "Error: Power scaling failed"},
        {"powers.csv", "Location,Measured Power\nA01,6\n", "Error: Check Heading Map Failed: the first column is "},
    };
    const std::string after = command("Save Model As", "'newFilename': 'after.xml', 'saveAsASCIIXML': true");
    for (const auto& [file, text, error] : cases) {
        SCOPED_TRACE(text);
        write(file, text);
        const std::string step =
            file == "powers.csv" ? command("Scale Powers", "'modelFilename': 'hall.xml', 'csvFilename': "
                                                           "'powers.csv', 'scaleTo': 'Cabinet', 'abortOnFail': false")
                                 : command("Import Inventory", "'modelFilename': 'hall.xml', 'csvFilename': "
                                                               "'inventory.csv', 'abortOnFail': false");
        EXPECT_THAT(run(1, {step, after}), HasSubstr(error));
        EXPECT_EQ(read("hall.xml"), hall);
        // Nor is anything left in memory for a later command.
        EXPECT_EQ(xpath("after.xml", "count(//IT_Equipment)"), "2");
        EXPECT_EQ(xpath("after.xml", "string(//Cabinet[Identification/Name='A01']/Power/Black_Box_Cabinet_Power)"),
                  "5 kW");
    }
    EXPECT_THAT(run(1, {command("Scale Powers", "'modelFilename': 'hall.xml', 'csvFilename': 'powers.csv'")}),
                HasSubstr("Error: No scale to target specified."));
    EXPECT_THAT(run(1, {command("Scale Powers", "'modelFilename': 'hall.xml', 'csvFilename': 'powers.csv', "
                                                "'scaleTo': 'Rack'")}),
                HasSubstr("Error: Unknown scaleTo Rack: use Cabinet or Room."));

    // Two cabinets of one name: a row cannot say which it fills.
    std::string twins = hall;
    twins.replace(twins.find("Name=\"A02\""), 10, "Name=\"A01\"");
    write("hall.xml", twins);
    write("inventory.csv", "Cabinet,Slot,Name,Model,Height,Power\nA01,10,New,,1,100\n");
    EXPECT_THAT(run(1, {importInventory}), HasSubstr("Error: Row 2: more than one cabinet is named A01."));
    EXPECT_EQ(read("hall.xml"), twins);
}

TEST_F(Inventory, KeepsWhatItDoesNotListWhenToldNotToDelete)
{
    write("inventory.csv", inventory);
    EXPECT_THAT(run(0, {command("Import Inventory", "'modelFilename': 'hall.xml', 'csvFilename': 'inventory.csv', "
                                                    "'deleteItems': false")}),
                HasSubstr("2 added, 1 kept and 0 deleted."));
    EXPECT_EQ(xpath("hall.xml", "count(//IT_Equipment[Identification/Name='Db'])"), "1");
}
