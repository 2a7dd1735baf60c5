#include "Foundation/Streams/Lines.h"
#include "RegionFixture.h"
#include "Support/TempDir.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Materials/CompositeMaterial.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Regions/HybridCellRegion.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Regions/RegionTemperatureReader.h"
#include "Ventrix/Store/ProjectFileHeader.h"
#include "Ventrix/Store/ProjectStore.h"

#include <cstring>

namespace Ventrix {
namespace {

using namespace std::string_literals;
using Support::errorOf;
using Support::readFile;
using Support::writeFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

std::string bytesOf(std::initializer_list<int> numbers)
{
    return {reinterpret_cast<const char*>(numbers.begin()), numbers.size() * sizeof(int)};
}

std::string wordOf(const std::string& word)
{
    return bytesOf({static_cast<int>(word.size())}) + word;
}

std::string textOf(const Region& region)
{
    std::ostringstream out;
    region.Write(out);
    return out.str();
}

class RegionFiles : public RegionFixture {
protected:
    Support::TempDir folder;
    const std::string path = folder / "file";

    void makeTree()
    {
        top.name = "Room";
        auto& rack = top.add<CompositeRegion>("Rack 1");
        rack.regionId = {3, -4};
        rack.partType = PartType::Cabinet;
        rack.add<VolumeRegion>("Body", std::vector{0, 1, 2, 4, 6, 7});
        FaceRegion& skin = faces(rack, "Skin", {0, 2});
        skin.AddRegion(addSides(rack, "Back", grid, {1, 7}, 0, 1));
        skin.monitorThresholdOn = skin.outsideSurface = skin.monitor.history.enabled[4] = true;
        skin.monitorThresholdValue = 27.123456789;
        skin.monitorSum = MonitorSum::AddReversed;
        top.add<FaceRegion>("Nothing");
        finish();
    }
};

TEST_F(RegionFiles, BothFormsGiveTheTreeBack)
{
    makeTree();
    for (const bool binary : {false, true}) {
        RegionCntrl copy;
        binary ? regions.writeRegionsBinary(path) : regions.writeRegionsText(path);
        binary ? copy.readRegionsBinary(path) : copy.readRegionsText(path);
        copy.setGrid(grid);
        EXPECT_TRUE(copy.topRegion().Equals(top));
        EXPECT_EQ(textOf(copy.topRegion()), textOf(top));
        EXPECT_EQ(copy.region(3)->pathName(), "Room->Rack 1->Skin");
        EXPECT_EQ(copy.findRegionIndex({3, -4}), 1);
        EXPECT_TRUE(copy.region(1)->active && !copy.region(5)->active);
    }
}

TEST_F(RegionFiles, RecordsHaveTheStoredLayout)
{
    FaceRegion face("Vent");
    face.index = 2;
    face.AddFace(5, 1);
    EXPECT_EQ(textOf(face), "FaceRegion 2\nVent\nPartType= 0\nRegionID= 0 0\nMonitorSum= 0\nMonitorHistoryItems 0\n"
                            "MonitorThresholdStatus= Off\nMonitorThresholdType= Upper\nMonitorThresholdValue= 0\n"
                            "ThresholdComparisonArea= -1\nOutsideSurface= 0\nSingleSidedMonitor= 0\nFaces 1\n5 1\n");

    std::ostringstream volume, sides;
    VolumeRegion("V", {0, 5, 6, 7, 9}).WriteBinary(volume);
    EXPECT_EQ(volume.str(), bytesOf({1}) + wordOf("V") + bytesOf({0, 0, 0, 0, 0, 5, 4, 0, 5, -7, 9}));

    // Runs of hybrid cells are stored as their first and their negated last; each form reads back what it holds.
    HybridCellRegion cut;
    cut.SetName("H");
    cut.items = {4, 5, 6, 7, 9, 12, 13};
    std::ostringstream cutBytes;
    cut.WriteBinary(cutBytes);
    EXPECT_EQ(cutBytes.str(), bytesOf({3}) + wordOf("H") + bytesOf({0, 0, 0, 0, 0, 7, 5, 4, -7, 9, 12, -13}));
    HybridCellRegion fromBinary, fromText;
    std::istringstream binaryRecord(cutBytes.str().substr(sizeof(int))), textRecord(textOf(cut));
    fromBinary.ReadBinary(binaryRecord, regionsFileVersion);
    CustomStreams::readLine(textRecord); // the class and number, which the container reads
    fromText.Read(textRecord, regionsFileVersion);
    EXPECT_TRUE(fromBinary.Equals(cut) && fromText.Equals(cut));
    std::reverse(cut.items.begin(), cut.items.end());
    HybridCellRegion reversed;
    reversed.items = {4, 5, 6, 7, 9, 12, 13};
    EXPECT_FALSE(reversed.Equals(cut)) << "the same items in another order";

    // Before version 10 a face region's record has no threshold lines, and none is taken for them.
    std::string beforeThresholds = textOf(face);
    beforeThresholds.erase(beforeThresholds.find("MonitorThresholdStatus"),
                           beforeThresholds.find("ThresholdComparisonArea") -
                               beforeThresholds.find("MonitorThresholdStatus"));
    face.monitorThresholdOn = true;
    FaceRegion version9;
    version9.monitorThresholdOn = true;
    std::istringstream version9Record(beforeThresholds);
    CustomStreams::readLine(version9Record);
    version9.Read(version9Record, 9);
    EXPECT_TRUE(version9.Equals(face) && version9.monitorThresholdOn) << "the threshold as it was";
    EXPECT_THAT(version9.faces, ElementsAre(5));

    FaceRegion& both = addSides(top, "", grid, {1}, 0, 1);
    both.AddFace(both.faces[0], 2);
    finish();
    both.WriteBinary(sides);
    EXPECT_THAT(sides.str(), testing::EndsWith(bytesOf({2, -both.faces[0] - 1, both.faces[0]})));
}

TEST_F(RegionFiles, OldBinaryLayoutsAreRead)
{
    // Version 2: runs of faces, those from the offset 5 on seen from their high cell.
    const auto readVersion2 = [](int count) {
        FaceRegion region;
        std::istringstream in(wordOf("F") + bytesOf({0, 0, 0, count, 4, 5, 3, -6, 10, -12}));
        region.ReadBinary(in, 2);
        return std::pair(region.faces, region.cells);
    };
    EXPECT_THAT(readVersion2(7).first, ElementsAre(3, 4, 0, 1, 5, 6, 7));
    EXPECT_THAT(readVersion2(7).second, ElementsAre(-1, -1, 1, 1, 1, 1, 1));
    EXPECT_EQ(errorOf([&] { readVersion2(8); }), "Error in FaceRegion::DecodeFaceNumbers");
    {
        // A run starts after the last number stored as it stands, also when another run came between.
        FaceRegion region;
        std::istringstream in(wordOf("F") + bytesOf({0, 0, 0, 10, 3, 0, 3, -6, -9}));
        region.ReadBinary(in, 2);
        EXPECT_THAT(region.faces, ElementsAre(3, 4, 5, 6, 4, 5, 6, 7, 8, 9));
    }

    // No header: classes are words, optional items are marked, and cells are stored.
    writeFile(path, wordOf("CompositeRegion") + wordOf("Top") + bytesOf({2}) + //
                        wordOf("FaceRegion") + wordOf("F") + "PartType" + bytesOf({36, 0, 2, 8, 9, 2, 3, 4}) +
                        wordOf("VolumeRegion") + wordOf("V") + "MonitorSum" + bytesOf({3, 1, 2, 6, 7}));
    regions.readRegionsBinary(path);
    ASSERT_THAT(namesOf(regions.allRegions), ElementsAre("Top", "F", "V"));
    EXPECT_EQ(regions.region(1)->partType, 36);
    EXPECT_THAT(regions.region(1)->asFace()->cells, ElementsAre(3, 4));
    EXPECT_EQ(regions.region(2)->monitorSum, MonitorSum::Temperatures);
    EXPECT_THAT(regions.region(2)->asVolume()->cells, ElementsAre(6, 7));
}

TEST_F(RegionFiles, DamagedTreesAreRefusedAndTheOldTreeStays)
{
    makeTree();
    regions.writeRegionsText(path);
    const std::string text = readFile(path);
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"10", "11", "newer version"},
        {"Regions 2", "Regions 1000001", "Error reading number of regions!\n"},
        {"VolumeRegion", "Blob", "Error: Unknown region type!\n"},
        {"Cells 6", "Cells -1", "Error reading number of cells!\n"},
        {"Cells 6", "Cells 2000000000", "Error reading cell index!\n"},
        {"OutsideSurface= 1", "OutsideSurface= x", "Error reading outside surface flag!\n"},
        {"Faces 4", "Faces 5", "Error reading face index!\n"}};
    for (const auto& [from, to, message] : cases) {
        writeFile(path, std::string(text).replace(text.find(from), from.size(), to));
        EXPECT_THAT(errorOf([&] { regions.readRegionsText(path); }), HasSubstr(message));
    }

    regions.writeRegionsBinary(path);
    EXPECT_THAT(errorOf([&] { regions.readRegionsText(path); }), HasSubstr("invalid file header"));
    const std::string bytes = readFile(path);
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        writeFile(path, bytes.substr(0, length));
        ASSERT_THROW(regions.readRegionsBinary(path), std::runtime_error) << length;
    }
    // The room's count of members comes before the first member's kind and the length of its name.
    const std::size_t roomCount = bytes.find("\6\0\0\0Rack 1"s) - 2 * sizeof(std::int32_t);
    std::int32_t count = 0;
    std::memcpy(&count, bytes.data() + roomCount, sizeof count);
    ASSERT_EQ(count, 2);
    count = 1000001;
    writeFile(path, std::string(bytes).replace(roomCount, sizeof count, reinterpret_cast<const char*>(&count),
                                               sizeof count));
    EXPECT_THAT(errorOf([&] { regions.readRegionsBinary(path); }), HasSubstr("Error reading number of regions!\n"));
    EXPECT_EQ(regions.allRegions.size(), 6u);

    MultiLevelGrid smaller = Support::boxGrid({2, 1, 1});
    EXPECT_THAT(errorOf([&] { regions.setGrid(smaller); }), HasSubstr("Room->Rack 1->Body"));
}

TEST_F(RegionFiles, BoundariesListTheAttributesByTypeAndIndex)
{
    faces(top, "Plain");
    FaceRegion& wall = faces(top, "Wall");
    context.add<Blockage>();
    give<Blockage>(wall).name = "Closed";
    finish();
    regions.writeBoundaries(path, false);
    EXPECT_EQ(readFile(path), "Boundaries 1\n  Region 2\n  Wall\n    Attributes 1\n      Blockage 1\n      Closed\n");
}

TEST_F(RegionFiles, FieldsComeBackAndEveryCutFileIsRefused)
{
    auto& plate = top.add<CompositeRegion>("Plate");
    give<GeometricalModellingLevel>(plate);
    FaceRegion &front = faces(plate, "Front"), &back = faces(plate, "Back"), &wall = faces(top, "Wall");
    give<Blockage>(wall);
    auto& board = top.add<VolumeRegion>("Board", std::vector{1, 2});
    auto& material = give<CompositeMaterial>(board);
    material.materialType = Material::Type::Solid;
    AnisotropicThermalConductivity layered;
    layered.useMaterialNormalField = true;
    material.setThermalConductivity(layered);
    Environment* outside = &context.add<Environment>();
    finish();

    const auto fill = [&](float x) {
        wall.faceTemperatures = {x, 2};
        wall.faceRadiationValues = {5, x};
        front.faceValues = back.faceValues = {3, x};
        wall.faceEnvironments = {x == 1 ? outside : nullptr, nullptr};
        wall.faceNormals = {{x, 2, 3}, {4, 5, 6}};
        wall.scaleB = x;
        board.cellArrays = {{x, 2}, {3, 4}};
        board.materialNormals.assign(2, {{{1, 2, 3}, {4, 5, 6}, {7, 8, x}}});
        board.directionLists.fill({{x, 2}, {3}});
    };
    const auto state = [&] {
        return std::tuple(wall.faceTemperatures, back.faceValues, wall.faceEnvironments, wall.faceNormals, wall.scaleB,
                          board.cellArrays, board.materialNormals, board.directionLists, wall.faceRadiationValues);
    };
    const std::pair<std::function<void()>, std::function<bool()>> files[] = {
        {[&] { regions.writeRegionTemperatures(path); }, [&] { return regions.readRegionTemperatures(path); }},
        {[&] { regions.writeRegionHeatFluxes(path, {.includeAll = true}); },
         [&] { return regions.readRegionHeatFluxes(path); }},
        {[&] { regions.writeRegionRadiationFluxes(path); }, [&] { return regions.readRegionRadiationFluxes(path); }},
        {[&] { regions.writeRegionEnvironmentFields(path); },
         [&] { return regions.readRegionEnvironmentFields(path, context); }},
        {[&] { regions.writeAreaFractions(path); }, [&] { return regions.readAreaFractions(path); }},
        {[&] { regions.writeRegionFields(path); }, [&] { return regions.readCompositeMaterialRegionFields(path); }},
        {[&] { regions.writeMaterialNormals(path); }, [&] { return regions.readMaterialNormals(path); }},
        {[&] { regions.writeAnisotropicCorrection(path); }, [&] { return regions.readAnisotropicCorrection(path); }}};

    fill(1);
    const auto written = state();
    std::vector<std::string> contents;
    for (const auto& [write, read] : files) {
        write();
        contents.push_back(readFile(path));
    }
    fill(9);
    for (std::size_t i = 0; i < contents.size(); ++i) {
        for (std::size_t length = 0; length <= contents[i].size(); ++length) {
            writeFile(path, contents[i].substr(0, length));
            ASSERT_EQ(files[i].second(), length == contents[i].size()) << "file " << i << ", length " << length;
        }
    }
    EXPECT_TRUE(state() == written);
    EXPECT_TRUE(back.radiationFlag);
    EXPECT_EQ(material.fractionTable, &board.cellArrays);

    // The first layout holds one direction for each cell; the other two are then zero.
    std::ostringstream firstLayout;
    ProjectFileHeader{"Region Material Normals", 1, HeaderForm::Binary}.write(firstLayout);
    const std::array<float, 6> directions{1, 2, 3, 4, 5, 6};
    firstLayout << bytesOf({1, 2}) << std::string(reinterpret_cast<const char*>(directions.data()), sizeof directions);
    writeFile(path, firstLayout.str());
    ASSERT_TRUE(regions.readMaterialNormals(path));
    EXPECT_EQ(board.materialNormals,
              (std::vector<VolumeRegion::MaterialAxes>{{{{1, 2, 3}, {}, {}}}, {{{4, 5, 6}, {}, {}}}}));

    board.cells.pop_back();
    writeFile(path, contents[6]);
    EXPECT_FALSE(regions.readMaterialNormals(path));
}

TEST_F(RegionFiles, AFailedWriteThrowsAndKeepsTheOldFile)
{
    give<Blockage>(faces(top, "Wall"));
    finish();
    writeFile(path, "old");
    EXPECT_EQ(errorOf([&] { regions.writeRegionTemperatures(path); }),
              "Inconsistent region temperature field size! Failed to write region temperature field\n");
    EXPECT_EQ(readFile(path), "old");
    regions.initRegionTemperatures(20);
    EXPECT_THROW(regions.writeRegionTemperatures(folder / "missing/file"), std::runtime_error);
}

TEST_F(RegionFiles, OpenAreaFractionsStopAtAForeignRecordButNotAtACutOne)
{
    FaceRegion& opening = faces(top, "Opening");
    give<FixPressure>(opening);
    finish();
    opening.openAreaFractions = {0.25f, 0.5f};
    regions.writeOpenAreaFractions(path);
    const std::string bytes = readFile(path);

    opening.openAreaFractions.clear();
    writeFile(path, bytesOf({2}) + bytes.substr(4) + bytesOf({0, 0}));
    regions.readOpenAreaFractions(path);
    EXPECT_THAT(opening.openAreaFractions, ElementsAre(0.25f, 0.5f));
    writeFile(path, bytes.substr(0, bytes.size() - 1));
    EXPECT_THROW(regions.readOpenAreaFractions(path), std::runtime_error);
}

TEST_F(RegionFiles, AStepsTemperaturesAreReadOnceUnlessThatFails)
{
    const ProjectData::ProjectStore store(folder.path());
    std::vector<std::string> requests;
    RegionTemperatureReader reader;
    EXPECT_FALSE(reader.requestStep(store, 3));
    reader.readFunction = [&](const std::string& file) {
        requests.push_back(file);
        return requests.size() > 1;
    };
    const NameSet pressureOnly{"Pressure"};
    EXPECT_TRUE(reader.requestStep(store, 3, &pressureOnly));
    EXPECT_FALSE(reader.requestStep(store, 3));
    EXPECT_TRUE(reader.requestStep(store, 3) && reader.requestStep(store, 3));
    EXPECT_EQ(requests, std::vector(2, store.getRegTemperatureFileName(3)));
}

TEST_F(RegionFiles, CouplingBlocks)
{
    const std::string text = "  Return\n  CouplingType= 1\n    0 2\n    4 -0.5\n    7 -1\n    RegionOffset= 0 1.5 -2\n";
    const auto& coupling = Support::readAttribute<RegionCoupling>(context.lists, text, 1);
    EXPECT_THAT(coupling.coupledRegions, ElementsAre(4, 7));
    EXPECT_EQ(Support::settingsText(coupling), text);
    EXPECT_THAT(Support::readAttribute<RegionCoupling>(context.lists, "  Old\n    0 1\n    4 2\n", 0).weights,
                ElementsAre(2));
    const struct {
        const char* block;
        int version;
        const char* message;
    } broken[] = {
        {"  C\n    0 1\n    4\n", 0, "Error reading RegionCoupling regions"},
        {" \n", 0, "Error reading region coupling name\n"},
        {"  C\n    2\n", 0, "Error reading RegionCoupling number of regions"},
        {"  C\n  CouplingType= 1\n    0 0\n    RegionOffset= 0 1\n", 1, "Error reading RegionCoupling region offset"}};
    for (const auto& [block, version, message] : broken)
        EXPECT_EQ(errorOf([&] { Support::readAttribute<RegionCoupling>(context.lists, block, version); }), message)
            << block;

    RegionCoupling same = coupling, lighter = coupling, renamed = coupling;
    lighter.weights[1] = -0.75f;
    renamed.name = "Other";
    EXPECT_TRUE(same.equals(coupling));
    EXPECT_FALSE(lighter.equals(coupling) || renamed.equals(coupling));
    RegionCoupling moved = coupling, fewer = coupling;
    moved.regionOffset[2] = -2.5;
    fewer.coupledRegions.pop_back();
    fewer.weights.pop_back();
    EXPECT_FALSE(moved.equals(coupling) || fewer.equals(coupling));
    same.couplingType = RegionCoupling::Type::Weighted;
    EXPECT_EQ(Support::settingsText(same), "  Return\n  CouplingType= 0\n    0 2\n    4 -0.5\n    7 -1\n")
        << "no offset";
}

TEST(BoundaryFields, TextBlock)
{
    const std::string text = "BoundaryFields\nDirection 2\nSide 1\nDistance 0.5\nCells 2\n4\n9\n"
                             "Fields 2\nField 0\n1.5\n2\nField 1\n-3\n4\n";
    BoundaryFields fields;
    Support::readExactly(text, [&](std::istream& in) { fields.read(in); });
    EXPECT_THAT(fields.fields[1], ElementsAre(-3, 4));
    std::ostringstream out;
    fields.write(out);
    EXPECT_EQ(out.str(), text);

    const std::string empty = "BoundaryFields\nDirection 0\nSide 0\nDistance 0\nCells 0\nFields 2\nField 0\nField 1\n";
    BoundaryFields none;
    Support::readExactly(empty, [&](std::istream& in) { none.read(in); });
    EXPECT_EQ(none.fields, (std::vector<std::vector<float>>(2)));
    out.str("");
    none.write(out);
    EXPECT_EQ(out.str(), empty);

    // With the velocities at the centres of the cells beyond, and their turbulent viscosities, before the next record.
    const std::string moving = "BoundaryFields\nDirection 1\nSide 0\nDistance 0.05\nCells 2\n4\n9\nFields 0\n"
                               "CellVelocities 3\nComponent 0\n0.5\n-1\nComponent 1\n0\n2\nComponent 2\n3\n4\n"
                               "TurbulentViscosities 2\n0.125\n0.0625\n";
    std::istringstream two(moving + text);
    BoundaryFields first, second;
    first.read(two);
    second.read(two);
    EXPECT_THAT(first.cellVelocities, ElementsAre(ElementsAre(0.5, -1), ElementsAre(0, 2), ElementsAre(3, 4)));
    EXPECT_THAT(first.turbulentViscosities, ElementsAre(0.125, 0.0625));
    EXPECT_TRUE(second.cellVelocities.empty());
    EXPECT_THAT(second.fields[1], ElementsAre(-3, 4));
    out.str("");
    first.write(out);
    EXPECT_EQ(out.str(), moving);
    first.Reset(std::vector<int>{-1, -1, -1, -1, -1, -1, -1, -1, -1, 0}); // keeps cell 9 alone, as cell 0
    EXPECT_THAT(first.cells, ElementsAre(0));
    EXPECT_THAT(first.cellVelocities, ElementsAre(ElementsAre(-1), ElementsAre(2), ElementsAre(4)));
    EXPECT_THAT(first.turbulentViscosities, ElementsAre(0.0625));
    EXPECT_TRUE(second.turbulentViscosities.empty());

    // The viscosities without the velocities, and a count of them that is not that of the cells.
    const std::string viscous =
        "BoundaryFields\nDirection 1\nSide 0\nDistance 0.05\nCells 2\n4\n9\nFields 0\nTurbulentViscosities 2\n1\n2\n";
    Support::readExactly(viscous, [&](std::istream& in) { fields.read(in); });
    EXPECT_THAT(fields.turbulentViscosities, ElementsAre(1, 2));
    EXPECT_TRUE(fields.cellVelocities.empty());
    std::istringstream short_("BoundaryFields\nDirection 1\nSide 0\nDistance 0.05\nCells 2\n4\n9\nFields 0\n"
                              "TurbulentViscosities 1\n1\n");
    EXPECT_THAT(errorOf([&] { fields.read(short_); }), HasSubstr("turbulent viscosities: one for each cell"));

    // With the wall potential beyond, after the velocities or alone, before the next record; a record without it
    // reads as above.
    for (const std::string& velocities : {std::string(), std::string("CellVelocities 3\nComponent 0\n0.5\n-1\n"
                                                                     "Component 1\n0\n2\nComponent 2\n3\n4\n")}) {
        SCOPED_TRACE(velocities);
        const std::string walled = "BoundaryFields\nDirection 1\nSide 0\nDistance 0.05\nCells 2\n4\n9\nFields 0\n" +
                                   velocities + "WallPotentials\n0.0125\n-1\n";
        std::istringstream both(walled + text);
        BoundaryFields withWalls, next;
        withWalls.read(both);
        next.read(both);
        EXPECT_THAT(withWalls.wallPotentials, ElementsAre(0.0125f, -1));
        EXPECT_EQ(withWalls.cellVelocities.size(), velocities.empty() ? 0u : 3u);
        EXPECT_TRUE(next.wallPotentials.empty());
        EXPECT_THAT(next.fields[1], ElementsAre(-3, 4));
        out.str("");
        withWalls.write(out);
        EXPECT_EQ(out.str(), walled);
        withWalls.Reset(std::vector<int>{-1, -1, -1, -1, 0, -1, -1, -1, -1, -1}); // keeps cell 4 alone
        EXPECT_THAT(withWalls.wallPotentials, ElementsAre(0.0125f));
    }

    // A field that the side holds no values of, which the side is closed to, between two that it holds.
    const std::string closed = "BoundaryFields\nDirection 2\nSide 1\nDistance 0.5\nCells 2\n4\n9\n"
                               "Fields 3\nField 0\n1.5\n2\nField 1 none\nField 2\n-3\n4\n";
    BoundaryFields some;
    Support::readExactly(closed, [&](std::istream& in) { some.read(in); });
    EXPECT_THAT(some.fields, ElementsAre(ElementsAre(1.5, 2), IsEmpty(), ElementsAre(-3, 4)));
    out.str("");
    some.write(out);
    EXPECT_EQ(out.str(), closed);
    some.Reset(std::vector<int>{-1, -1, -1, -1, 0, -1, -1, -1, -1, -1});
    EXPECT_THAT(some.fields, ElementsAre(ElementsAre(1.5), IsEmpty(), ElementsAre(-3)));

    std::istringstream negative("BoundaryFields\nDirection 2\nSide 1\nDistance 0.5\nCells -2\n");
    EXPECT_THAT(errorOf([&] { fields.read(negative); }), HasSubstr("number of cells for boundary field!"));
}

} // namespace
} // namespace Ventrix
