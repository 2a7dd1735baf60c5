#include "CommandRun.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Rovarozez/Commands/BoardReaders.h"
#include "Support/Environment.h"

// One board as IDF, IDX, ODB++ and IPC-2581, read into an equipment model and judged by shapely and xmllint.

namespace {

/// Python that writes the board in the four formats: an L-shaped outline of 80 by 50 mm, 1.6 mm thick, with a cut-out
/// of 20 by 10 mm, a QFP on the top at (20, 15) turned by 90 degrees and a SOIC on the bottom at (60, 30).
constexpr const char* writeBoards = R"(
import os, tarfile
outline = [(0, 0), (80, 0), (80, 50), (30, 50), (30, 30), (0, 30)]
hole = [(50, 10), (50, 20), (70, 20), (70, 10)]
open('board.emn', 'w').write('.HEADER\nBOARD_FILE 3.0 "gen" 2026/01/01.00:00:00 1\nboard MM\n.END_HEADER\n'
    '.BOARD_OUTLINE UNOWNED\n1.6\n' + ''.join('0 %g %g 0\n' % p for p in outline + outline[:1]) +
    ''.join('1 %g %g 0\n' % p for p in hole + hole[:1]) +
    '.END_BOARD_OUTLINE\n.PLACEMENT\nQFP U1-PART U1\n20 15 0 90 TOP PLACED\nSOIC U2-PART U2\n60 30 0 0 BOTTOM PLACED\n'
    '.END_PLACEMENT\n')
open('board.emp', 'w').write('.HEADER\nLIBRARY_FILE 3.0 "gen" 2026/01/01.00:00:00 1\n.END_HEADER\n'
    '.ELECTRICAL\nQFP U1-PART MM 1.2\n0 -5 -5 0\n0 5 -5 0\n0 5 5 0\n0 -5 5 0\n.END_ELECTRICAL\n'
    '.ELECTRICAL\nSOIC U2-PART MM 2\n0 -4 -2 0\n0 4 2 0\n.END_ELECTRICAL\n')
open('board.idx', 'w').write('<EDMDDataSet units="MM"><Body><Item type="board" name="board" thickness="1.6"><Outline>' +
    ''.join('<Point x="%g" y="%g"/>' % p for p in outline) + '</Outline><Cutout>' +
    ''.join('<Point x="%g" y="%g"/>' % p for p in hole) + '</Cutout></Item>'
    '<Item type="component" name="U1" package="QFP" x="20" y="15" rotation="90" side="TOP" height="1.2" width="10" length="10"/>'
    '<Item type="component" name="U2" package="SOIC" x="60" y="30" rotation="0" side="BOTTOM" height="2" width="8" length="4"/>'
    '</Body></EDMDDataSet>')
for folder in ['odb/misc', 'odb/matrix', 'odb/steps/pcb/eda', 'odb/steps/pcb/layers/comp_+_top', 'odb/steps/pcb/layers/comp_+_bot']:
    os.makedirs(folder, exist_ok=True)
open('odb/misc/info', 'w').write('UNITS=MM\n')
open('odb/matrix/matrix', 'w').write(''.join('LAYER {\n    ROW=%d\n    CONTEXT=BOARD\n    TYPE=%s\n    NAME=%s\n}\n' % l
    for l in [(1, 'SIGNAL', 'TOP'), (2, 'DIELECTRIC', 'CORE'), (3, 'SIGNAL', 'BOTTOM')]))
open('odb/steps/pcb/attrlist', 'w').write('.board_thickness=1.6\n')
open('odb/steps/pcb/profile', 'w').write('OB %g %g I\n' % outline[0] + ''.join('OS %g %g\n' % p for p in outline[1:] + outline[:1]) + 'OE\n'
    + 'OB %g %g H\n' % hole[0] + ''.join('OS %g %g\n' % p for p in hole[1:] + hole[:1]) + 'OE\n')
open('odb/steps/pcb/eda/data', 'w').write('PKG QFP 0.5 -5 -5 5 5\nPKG SOIC 1.27 -4 -2 4 2\n')
open('odb/steps/pcb/layers/comp_+_top/components', 'w').write('CMP 0 20 15 90 N U1 QFP\nPRP COMP_HEIGHT 1.2\n')
open('odb/steps/pcb/layers/comp_+_bot/components', 'w').write('CMP 1 60 30 0 N U2 SOIC\nPRP COMP_HEIGHT 2\n')
with tarfile.open('board.tgz', 'w:gz') as archive:
    archive.add('odb', arcname='design')
polygon = lambda points: '<Polygon><PolyBegin x="%g" y="%g"/>' % points[0] + ''.join('<PolyStepSegment x="%g" y="%g"/>' % p for p in points[1:] + points[:1]) + '</Polygon>'
open('board.xml', 'w').write('<IPC-2581><Ecad><CadHeader units="MILLIMETER"/><CadData>'
    '<Layer name="TOP" layerFunction="SIGNAL" side="TOP"/><Layer name="CORE" layerFunction="DIELECTRIC" side="INTERNAL"/>'
    '<Layer name="BOTTOM" layerFunction="SIGNAL" side="BOTTOM"/>'
    '<Stackup overallThickness="1.6"><StackupGroup><StackupLayer layerOrGroupRef="TOP" thickness="0.035"/>'
    '<StackupLayer layerOrGroupRef="CORE" thickness="1.53"/><StackupLayer layerOrGroupRef="BOTTOM" thickness="0.035"/>'
    '</StackupGroup></Stackup><Step name="pcb"><Package name="QFP" height="1.2"><Outline>' +
    polygon([(-5, -5), (5, -5), (5, 5), (-5, 5)]) + '</Outline></Package><Package name="SOIC" height="2"><Outline>' +
    polygon([(-4, -2), (4, -2), (4, 2), (-4, 2)]) + '</Outline></Package><Profile>' + polygon(outline) +
    polygon(hole).replace('Polygon>', 'Cutout>') + '</Profile>'
    '<Component refDes="U1" packageRef="QFP" layerRef="TOP"><Xform rotation="90"/><Location x="20" y="15"/></Component>'
    '<Component refDes="U2" packageRef="SOIC" layerRef="BOTTOM"><Location x="60" y="30"/></Component>'
    '</Step></CadData></Ecad></IPC-2581>')
from shapely.geometry import Polygon
print('%.12f' % Polygon([(x / 1000, y / 1000) for x, y in outline], [[(x / 1000, y / 1000) for x, y in hole]]).area)
)";

/// Whether the object of the board in box.obj (neither the chassis nor a component) holds the volume of its area (the
/// argument, m²) through 1.6 mm, by the divergence theorem over its faces.
constexpr const char* boardVolume = R"(
import sys
vertices, volume, name = [], 0, None
for line in open('box.obj'):
    w = line.split()
    if not w: continue
    if w[0] == 'o': name = w[1]
    elif w[0] == 'v': vertices.append([float(x) for x in w[1:4]])
    elif w[0] == 'f' and name not in ('Box', 'U1', 'U2'):
        a, b, c = [vertices[int(x.split('/')[0]) - 1] for x in w[1:4]]
        volume += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0])
                   + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6
print(abs(abs(volume) - float(sys.argv[1]) * 0.0016) < 1e-15)
)";

constexpr const char* equipment =
    R"(<Quorvane_Solver_Project><Chassis Name="Box" Width="0.2" Height="0.05" Depth="0.1"/>
    </Quorvane_Solver_Project>)";

} // namespace

TEST_F(CommandRun, BoardsOfEachFormatGiveTheSameOutlineAndComponents)
{
    write("box.xml", equipment);
    const std::string area = python(writeBoards);
    const std::pair<std::string, std::string> files[] = {{"IDF", "board.emn"},
                                                         {"IDX", "board.idx"},
                                                         {"ODB++", "board.tgz"},
                                                         {"ODB++", "odb"},
                                                         {"IPC 2581", "board.xml"}};
    // No reader here takes keep-outs: asking for them imports the board without them, and without error.
    const std::string keepouts = ", 'importVias': false, 'importComponentKeepouts': true, 'importViaKeepouts': true, "
                                 "'importRoutingKeepouts': true";
    for (const auto& [type, file] : files) {
        SCOPED_TRACE(file);
        write("box.xml", equipment);
        run(0, {command("Import PCB", "'modelFilename': 'box.xml', 'fileType': '" + type + "', 'pcbFilename': '" +
                                          file + "', 'zLocation': 10, 'locationUnits': 'mm', 'simplifiedLayers': true" +
                                          keepouts),
                command("Export OBJ", "'objFilename': 'box.obj'")});
        EXPECT_EQ(python(R"(
import sys
from shapely.geometry import Polygon
def points(text):
    numbers = [float(v) for v in text.split('<')[0].replace(',', ' ').split()]
    return list(zip(numbers[0::2], numbers[1::2]))
print('%.12f' % Polygon(points(sys.argv[1]), [points(sys.argv[2])]).area)
)",
                         {xpath("box.xml", "string(//PCB/Geometry/Outline)"),
                          xpath("box.xml", "string(//PCB/PCB_Cut-out/Outline)")}),
                  area);
        // The board's body, as a viewer gets it, is its outline less the cut-out, through its thickness.
        EXPECT_EQ(python(boardVolume, {area}), "True");
        EXPECT_EQ(xpath("box.xml", "string(//PCB/Geometry/Thickness)"), "0.0016 m");
        EXPECT_EQ(xpath("box.xml", "string(//PCB/Placement/Z_Location)"), "10 mm");
        EXPECT_EQ(xpath("box.xml", "concat(//Component[1]//Reference_Designator, ' ', //Component[1]//X_Location, ' ', "
                                   "//Component[1]//Z_Location, ' ', //Component[1]//Angle, ' ', "
                                   "//Component[1]//Board_Side, ' ', //Component[1]//Height)"),
                  "U1 0.02 m 0.015 m 90 deg Top 0.0012 m");
        EXPECT_EQ(xpath("box.xml", "concat(//Component[2]//Reference_Designator, ' ', //Component[2]//X_Location, ' ', "
                                   "//Component[2]//Z_Location, ' ', //Component[2]//Board_Side, ' ', "
                                   "//Component[2]//Width, ' ', //Component[2]//Depth)"),
                  "U2 0.06 m 0.03 m Bottom 0.008 m 0.004 m");
        EXPECT_EQ(xpath("box.xml", "concat(//Component[1]//Component_Type, ' ', //Component[2]//Component_Type)"),
                  "Integrated Circuit Integrated Circuit");
        const std::string layers = type == "ODB++" || type == "IPC 2581" ? "3" : "0";
        EXPECT_EQ(xpath("box.xml", "count(//PCB_Layer[Modelling_Level='Simplified'])"), layers);
    }

    write("box.xml", equipment);
    write("broken.emn", ".HEADER\nBOARD_FILE 3.0 \"gen\" x 1\nboard MM\n.END_HEADER\n.BOARD_OUTLINE\nthick\n");
    write("hall.xml", Support::exampleText("data-hall.xml"));
    write("lonely.emn", read("board.emn"));
    // A cut-out that crosses the edge of the board, and one inside another.
    const std::string idx = read("board.idx");
    const std::string cutout = idx.substr(idx.find("<Cutout>"), idx.find("</Cutout>") + 9 - idx.find("<Cutout>"));
    std::string crossing = idx, nested = idx;
    crossing.replace(crossing.find(cutout), cutout.size(),
                     "<Cutout><Point x=\"70\" y=\"10\"/><Point x=\"90\" y=\"10\"/><Point x=\"90\" y=\"20\"/>"
                     "<Point x=\"70\" y=\"20\"/></Cutout>");
    nested.replace(nested.find(cutout), cutout.size(),
                   cutout + "<Cutout><Point x=\"55\" y=\"12\"/><Point x=\"60\" y=\"12\"/><Point x=\"60\" "
                            "y=\"15\"/></Cutout>");
    write("crossing.idx", crossing);
    write("nested.idx", nested);
    // A second outline: a board of two pieces, which one body cannot be.
    std::string twice = read("board.xml");
    const std::size_t profile = twice.find("<Profile>") + 9;
    const std::size_t end = twice.find("</Polygon>", profile) + 10;
    twice.insert(end, twice.substr(profile, end - profile));
    write("twice.xml", twice);
    std::string twiceIdx = idx;
    const std::size_t outline = twiceIdx.find("<Outline>");
    twiceIdx.insert(outline, twiceIdx.substr(outline, twiceIdx.find("</Outline>") + 10 - outline));
    write("twice.idx", twiceIdx);
    std::filesystem::copy(path("odb"), path("twice"), std::filesystem::copy_options::recursive);
    write("twice/steps/pcb/profile", read("odb/steps/pcb/profile") + "OB 100 0 I\nOS 110 0\nOS 110 10\nOS 100 0\nOE\n");
    const std::tuple<std::string, std::string> cases[] = {
        {"'modelFilename': 'box.xml', 'fileType': 'IDF', 'pcbFilename': 'broken.emn'",
         "Failed to load board file. " + path("broken.emn") + " " + path("broken.emn") +
             ": line 6: \"thick\" is no number"},
        {"'modelFilename': 'box.xml', 'fileType': 'idf', 'pcbFilename': 'board.emn'", "PCB file type not specified."},
        {"'modelFilename': 'box.xml', 'fileType': 'IDF', 'pcbFilename': 'lonely.emn'",
         "Failed to load Library file. " + path("lonely.emp") + " " + path("lonely.emp") + ": the file cannot be "},
        {"'modelFilename': 'hall.xml', 'fileType': 'IDF', 'pcbFilename': 'board.emn'",
         "This command only supports .equipment models. " + path("hall.xml")},
        {"'modelFilename': 'box.xml', 'fileType': 'IDX', 'pcbFilename': 'crossing.idx'",
         "Failed to load file. " + path("crossing.idx") + " " + path("crossing.idx") +
             ": the board makes no body: a hole of its outline is not inside it"},
        {"'modelFilename': 'box.xml', 'fileType': 'IPC 2581', 'pcbFilename': 'twice.xml'",
         "Failed to load file. " + path("twice.xml") + " "},
        {"'modelFilename': 'box.xml', 'fileType': 'IDX', 'pcbFilename': 'nested.idx'",
         "nested.idx: the board makes no body: two holes of its outline meet"},
        {"'modelFilename': 'box.xml', 'fileType': 'IPC 2581', 'pcbFilename': 'twice.xml'",
         "twice.xml: line 1: a second outline; a board has one"},
        {"'modelFilename': 'box.xml', 'fileType': 'IDX', 'pcbFilename': 'twice.idx'",
         "twice.idx: line 1: a second outline; a board has one"},
        {"'modelFilename': 'box.xml', 'fileType': 'ODB++', 'pcbFilename': 'twice'",
         "profile: line 15: a second outline; a board has one"},
        {"'modelFilename': 'box.xml'",
         "PCB file type not specified.\n1>    Error: PCB file not specified.\n1>    Error: PCB file does not exist."},
    };
    for (const auto& [options, error] : cases)
        EXPECT_THAT(run(1, {command("Import PCB", options)}), HasSubstr(error));
    EXPECT_EQ(read("box.xml"), equipment);
}

// An IDF outline with an arc and a circle of a cut-out: the arc's chords lie on its circle and keep its area to the
// chords' own error, and the cut-outs follow their loop numbers, 10 after 2.
TEST_F(CommandRun, IdfArcsAreCurvedAndCutOutsFollowTheirNumbers)
{
    write("box.xml", equipment);
    write("round.emn", ".HEADER\nBOARD_FILE 3.0 \"gen\" 2026/01/01.00:00:00 1\nround MM\n.END_HEADER\n"
                       ".BOARD_OUTLINE UNOWNED\n1.6\n"
                       "0 0 0 0\n0 60 0 0\n0 60 40 180\n0 0 40 0\n0 0 0 0\n"
                       "1 5 5 0\n1 10 5 0\n1 10 10 0\n1 5 10 0\n1 5 5 0\n"
                       "10 10 30 0\n10 13 30 0\n10 13 33 0\n10 10 33 0\n10 10 30 0\n"
                       "2 30 20 0\n2 35 20 360\n"
                       ".END_BOARD_OUTLINE\n.PLACEMENT\n.END_PLACEMENT\n");
    write("round.emp", ".HEADER\nLIBRARY_FILE 3.0 \"gen\" 2026/01/01.00:00:00 1\n.END_HEADER\n");
    run(0, {command("Import PCB", "'modelFilename': 'box.xml', 'fileType': 'IDF', 'pcbFilename': 'round.emn'")});
    EXPECT_EQ(python(R"(
import math, sys
from shapely.geometry import Polygon
def points(text):
    numbers = [float(v) * 1000 for v in text.split('<')[0].replace(',', ' ').split()]
    return list(zip(numbers[0::2], numbers[1::2]))
edge = points(sys.argv[1])
arc = [p for p in edge if p[0] > 60 + 1e-9]
exact = 60 * 40 + math.pi * 20 ** 2 / 2
area = Polygon(edge).area
print(len(arc) >= 20, all(abs(math.hypot(x - 60, y - 20) - 20) < 1e-9 for x, y in arc), 0 < exact - area < 1e-3 * exact)
for text in sys.argv[2:]:
    hole = Polygon(points(text))
    print('%.1f %.1f %.0f' % (hole.centroid.x, hole.centroid.y, hole.area))
)",
                     {xpath("box.xml", "string(//PCB/Geometry/Outline)"),
                      xpath("box.xml", "string(//PCB/PCB_Cut-out[1]/Outline)"),
                      xpath("box.xml", "string(//PCB/PCB_Cut-out[2]/Outline)"),
                      xpath("box.xml", "string(//PCB/PCB_Cut-out[3]/Outline)")}),
              "True True True\n7.5 7.5 25\n30.0 20.0 78\n11.5 31.5 9");
}

// The type of a component comes from the letters that its designator starts with, in any case, by the shipped map.
TEST(ReferenceDesignators, GiveTheComponentTypeOfTheirLeadingLetters)
{
    const CommandProcessor::ReferenceDesignatorMap map =
        CommandProcessor::readReferenceDesignatorMap(Support::sourcePath("config/ReferenceDesignatorMap.csv"));
    const std::pair<const char*, const char*> cases[] = {
        {"R12", "Resistor"}, {"rn3", "Resistor Network"},  {"C1", "Capacitor"}, {"LED4", "LED"},
        {"L2", "Inductor"},  {"U1", "Integrated Circuit"}, {"ZZ9", ""},         {"12", ""}};
    for (const auto& [designator, type] : cases)
        EXPECT_EQ(CommandProcessor::componentType(map, designator), type) << designator;
    const Support::TempDir dir;
    Support::writeFile(dir / "map.csv", "R,Resistor\nC\n");
    EXPECT_THROW(CommandProcessor::readReferenceDesignatorMap(dir / "map.csv"), std::runtime_error);
}

// The vias of an IDF board (its drilled holes of type VIA) and of an IPC-2581 design (its holes plated VIA) come in
// as vias of the board where the design puts them, through the board; other holes do not, and "importVias" false
// leaves them out. Judged by Python's own XML reader of the saved model and by the corners of the exported objects.
TEST_F(CommandRun, ViasOfABoardComeInWhereTheDesignPutsThem)
{
    const std::string outline = "0 0 0 0\n0 80 0 0\n0 80 50 0\n0 0 50 0\n0 0 0 0\n";
    write("vias.emn", ".HEADER\nBOARD_FILE 3.0 \"gen\" 2026/01/01.00:00:00 1\nvias MM\n.END_HEADER\n"
                      ".BOARD_OUTLINE UNOWNED\n1.6\n" +
                          outline +
                          ".END_BOARD_OUTLINE\n.DRILLED_HOLES\n"
                          "0.3 10 20 PTH BOARD VIA ECAD\n0.5 70 40 PTH BOARD via ECAD\n3.2 5 5 NPTH BOARD MTG MCAD\n"
                          "0.8 20 15 PTH U1 PIN ECAD\n.END_DRILLED_HOLES\n.PLACEMENT\n.END_PLACEMENT\n");
    write("vias.emp", ".HEADER\nLIBRARY_FILE 3.0 \"gen\" 2026/01/01.00:00:00 1\n.END_HEADER\n");
    const auto polygon = [](const std::string& name) {
        return "<" + name +
               "><PolyBegin x=\"0\" y=\"0\"/><PolyStepSegment x=\"80\" y=\"0\"/><PolyStepSegment "
               "x=\"80\" y=\"50\"/><PolyStepSegment x=\"0\" y=\"50\"/><PolyStepSegment x=\"0\" y=\"0\"/></" +
               name + ">";
    };
    write(
        "vias.xml",
        "<IPC-2581><Ecad><CadHeader units=\"MILLIMETER\"/><CadData><Layer name=\"DRILL\" layerFunction=\"DRILL\"/>"
        "<Stackup overallThickness=\"1.6\"/><Step name=\"vias\"><Profile>" +
            polygon("Polygon") +
            "</Profile><LayerFeature layerRef=\"DRILL\"><Set>"
            "<Hole name=\"V1\" diameter=\"0.3\" platingStatus=\"VIA\" plusTol=\"0\" minusTol=\"0\" x=\"10\" y=\"20\"/>"
            "<Hole name=\"V2\" diameter=\"0.5\" platingStatus=\"VIA\" plusTol=\"0\" minusTol=\"0\" x=\"70\" y=\"40\"/>"
            "<Hole name=\"M1\" diameter=\"3.2\" platingStatus=\"NONPLATED\" plusTol=\"0\" minusTol=\"0\" x=\"5\" "
            "y=\"5\"/></Set></LayerFeature></Step></CadData></Ecad></IPC-2581>");
    constexpr const char* vias = R"(
import xml.etree.ElementTree as tree
def metres(text):
    number, unit = text.split()
    assert unit == 'm', text
    return round(float(number) * 1000, 9)
for via in tree.parse('box.xml').getroot().iter('Via'):
    print(via.findtext('Identification/Name'), metres(via.findtext('Placement/X_Location')),
          metres(via.findtext('Placement/Z_Location')), via.findtext('Placement/Origin_Point'),
          metres(via.findtext('Geometry/Diameter')), metres(via.findtext('Geometry/Height')))
)";
    // The corners of each via's object in the exported geometry, in mm: the low and high x, y and z.
    constexpr const char* bounds = R"(
vertices, corners, name = [], {}, None
for line in open('box.obj'):
    w = line.split()
    if not w: continue
    if w[0] == 'o': name = w[1]
    elif w[0] == 'v':
        vertices.append([float(x) * 1000 for x in w[1:4]])
        if name.startswith('Via'): corners.setdefault(name, []).append(vertices[-1])
for name, points in sorted(corners.items()):
    print(name, ' '.join('%.2f %.2f' % (min(p[a] for p in points), max(p[a] for p in points)) for a in range(3)))
)";
    for (const auto& [type, file] : {std::pair{"IDF", "vias.emn"}, {"IPC 2581", "vias.xml"}}) {
        SCOPED_TRACE(type);
        write("box.xml", equipment);
        run(0, {command("Import PCB", std::string("'modelFilename': 'box.xml', 'fileType': '") + type +
                                          "', 'pcbFilename': '" + file + "'"),
                command("Export OBJ", "'objFilename': 'box.obj'")});
        EXPECT_EQ(python(vias), "Via 1 10.0 20.0 Centre 0.3 1.6\nVia 2 70.0 40.0 Centre 0.5 1.6");
        EXPECT_EQ(python(bounds), "Via_1 9.85 10.15 0.00 1.60 19.85 20.15\nVia_2 69.75 70.25 0.00 1.60 39.75 40.25");

        write("box.xml", equipment);
        run(0, {command("Import PCB", std::string("'modelFilename': 'box.xml', 'fileType': '") + type +
                                          "', 'pcbFilename': '" + file + "', 'importVias': false")});
        EXPECT_EQ(xpath("box.xml", "concat(count(//PCB), ' ', count(//Via))"), "1 0");
    }

    write("box.xml", equipment);
    std::string bad = read("vias.emn");
    bad.replace(bad.find("0.3 10 20"), 3, "0");
    write("bad.emn", bad);
    write("bad.emp", read("vias.emp"));
    EXPECT_THAT(
        run(1, {command("Import PCB", "'modelFilename': 'box.xml', 'fileType': 'IDF', 'pcbFilename': 'bad.emn'")}),
        HasSubstr("bad.emn: line 14: a via needs a diameter above 0"));
    EXPECT_EQ(read("box.xml"), equipment);
}

// In the development studio the map of reference designators is the import tool's, in the development tree; a tree
// alone is not the studio, and the map beside the programs stands.
TEST(ReferenceDesignators, AreTheImportToolsInTheDevelopmentStudio)
{
    const std::string installed = FileSystem::configPath("ReferenceDesignatorMap.csv");
    const Support::ScopedVariable noRoot("KV_ORVIX_DEV_ROOT", std::nullopt),
        noStudio("KV_ORVIX_DEV_STUDIO", std::nullopt);
    EXPECT_EQ(CommandProcessor::referenceDesignatorMapPath(), installed);
    const Support::ScopedVariable root("KV_ORVIX_DEV_ROOT", "/dev-root");
    EXPECT_EQ(CommandProcessor::referenceDesignatorMapPath(), installed);
    const Support::ScopedVariable studio("KV_ORVIX_DEV_STUDIO", "1");
    EXPECT_EQ(CommandProcessor::referenceDesignatorMapPath(),
              "/dev-root/source/EDAImportTool/config/ReferenceDesignatorMap.csv");
}

// A via must be a hole through the board: a number that is none ("nan", "inf"), a drill of no size, or a hole off the
// board, in a cut-out or across an edge fails the import with what and where, and the model is kept as it was. With
// "importVias" false the vias are not looked at.
TEST_F(CommandRun, ViasThatAreNoHolesThroughTheBoardAreRefusedAndTheModelKept)
{
    // 80 by 50 mm with a cut-out from (30, 20) to (40, 30).
    const auto idf = [](const std::string& holes) {
        return ".HEADER\nBOARD_FILE 3.0 \"gen\" 2026/01/01.00:00:00 1\nvias MM\n.END_HEADER\n"
               ".BOARD_OUTLINE UNOWNED\n1.6\n0 0 0 0\n0 80 0 0\n0 80 50 0\n0 0 50 0\n0 0 0 0\n"
               "1 30 20 0\n1 40 20 0\n1 40 30 0\n1 30 30 0\n1 30 20 0\n.END_BOARD_OUTLINE\n.DRILLED_HOLES\n" +
               holes + "\n.END_DRILLED_HOLES\n";
    };
    const auto ipc = [](const std::string& hole) {
        return "<IPC-2581><Ecad><CadHeader units=\"MILLIMETER\"/><CadData><Stackup overallThickness=\"1.6\"/>"
               "<Step name=\"vias\"><Profile><Polygon><PolyBegin x=\"0\" y=\"0\"/><PolyStepSegment x=\"80\" y=\"0\"/>"
               "<PolyStepSegment x=\"80\" y=\"50\"/><PolyStepSegment x=\"0\" y=\"50\"/><PolyStepSegment x=\"0\" "
               "y=\"0\"/></Polygon></Profile><LayerFeature layerRef=\"DRILL\"><Set><Hole name=\"V1\" " +
               hole + " platingStatus=\"VIA\"/></Set></LayerFeature></Step></CadData></Ecad></IPC-2581>";
    };
    write("vias.emp", ".HEADER\nLIBRARY_FILE 3.0 \"gen\" 2026/01/01.00:00:00 1\n.END_HEADER\n");
    const struct {
        const char* type;
        std::string board;
        const char* error;
    } cases[] = {
        {"IDF", idf("0.3 nan 20 PTH BOARD VIA ECAD"), "line 19: \"nan\" is no number"},
        {"IDF", idf("inf 10 20 PTH BOARD VIA ECAD"), "line 19: \"inf\" is no number"},
        {"IDF", idf("-0.3 10 20 PTH BOARD VIA ECAD"), "line 19: a via needs a diameter above 0"},
        {"IDF", idf("0.3 10 20 PTH BOARD VIA ECAD\n0.3 85 20 PTH BOARD VIA ECAD"),
         "the via of 0.3 mm at x 85 mm, y 20 mm does not lie wholly on the board"},
        {"IDF", idf("0.3 35 25 PTH BOARD VIA ECAD"),
         "the via of 0.3 mm at x 35 mm, y 25 mm does not lie wholly on the board"},
        {"IDF", idf("2 79.5 25 PTH BOARD VIA ECAD"),
         "the via of 2 mm at x 79.5 mm, y 25 mm does not lie wholly on the board"},
        {"IPC 2581", ipc("diameter=\"0.3\" x=\"NaN\" y=\"20\""), "x is no number"},
        {"IPC 2581", ipc("diameter=\"0\" x=\"10\" y=\"20\""), "a via needs a diameter above 0"},
        {"IPC 2581", ipc("diameter=\"0.3\" x=\"10\" y=\"-20\""),
         "the via of 0.3 mm at x 10 mm, y -20 mm does not lie wholly on the board"},
    };
    write("box.xml", equipment);
    for (const auto& [type, board, error] : cases) {
        SCOPED_TRACE(board);
        const std::string file = std::string(type) == "IDF" ? "vias.emn" : "vias.xml";
        write(file, board);
        EXPECT_THAT(run(1, {command("Import PCB", std::string("'modelFilename': 'box.xml', 'fileType': '") + type +
                                                      "', 'pcbFilename': '" + file + "'")}),
                    HasSubstr(error));
        EXPECT_EQ(read("box.xml"), equipment);
    }
    write("vias.emn", idf("0.3 85 20 PTH BOARD VIA ECAD"));
    run(0, {command("Import PCB",
                    "'modelFilename': 'box.xml', 'fileType': 'IDF', 'pcbFilename': 'vias.emn', 'importVias': false")});
    EXPECT_EQ(xpath("box.xml", "concat(count(//PCB), ' ', count(//Via))"), "1 0");
}
