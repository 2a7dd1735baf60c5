#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Zip/InputFile.h"
#include "Support/BoxGrid.h"
#include "Support/FullDisk.h"
#include "Support/Records.h"
#include "Support/TempDir.h"
#include "Ventrix/Attributes/Controls/RHValueControl.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/Blower.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Heat/CompactThermalModel.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Materials/CompositeMaterial.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Project/AttributeFactory.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Regions/VolumeRegion.h"
#include "Ventrix/Store/ScopedFileBackup.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <set>

using namespace Ventrix;
using ProjectData::ProjectStore;
using Support::errorOf;
using Support::readFile;
using Support::writeFile;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

/// A duct of 4 x 3 x 2 cells with a heated block, a wall and two sensors.
class StoredProject : public testing::Test {
protected:
    static constexpr int cellCount = 24;

    StoredProject()
    {
        model.SetComputationalGrid(std::make_unique<MultiLevelGrid>(Support::boxGrid({4, 3, 2})));
        VariableCntrl& variables = model.GetVariableCntrl();
        for (const char* name : {"X Velocity", "Y Velocity", "Z Velocity", "Pressure", "Temperature"})
            variables.addVariable(name).linearSolverSetting = "CR";
        variables.resize(cellCount);
        setTemperatures(20);
        variables.velocity[1]->otherValues[7] = 0.5f;

        AttributeLists& attributes = model.attributes();
        attributes.emplace<Material>().name = "Air";
        attributes.emplace<CompositeMaterial>().componentNumbers = {0};
        Environment& outside = model.AddEnvironment(model.CreateEnvironment("Out\r\nside"));
        outside.setValue("Temperature", 35);
        attributes.emplace<Blower>();
        attributes.emplace<ValueControl>();
        attributes.emplace<RHValueControl>();
        attributes.emplace<FaceResistance>().inertialResistance = 2;

        auto& block = model.GetRegionCntrl().topRegion().add<VolumeRegion>("Block");
        block.cells = {5, 6};
        block.attach(attributes.emplace<Heat>());
        block.attach(attributes.emplace<Sensor>());
        block.attach(attributes.emplace<Sensor>());
        attributes.find<Heat>(0)->value = 150;
        model.GetRegionCntrl().topRegion().add<VolumeRegion>("Bare").cells = {9};
        auto& wall = model.GetRegionCntrl().topRegion().add<FaceRegion>("Wall");
        wall.AddFace(model.GetComputationalGridPtr()->faceBetweenCells(1, 2), 2);
        wall.attach(attributes.emplace<Blockage>());
        wall.attach(outside);
        model.PrepareRegions();
    }

    ProjectStore storeIn(const std::string& folder) const
    {
        return ProjectStore(ProjectStore::Location{.directory = dir / folder, .modelName = "m"});
    }
    void setTemperatures(float base)
    {
        for (int cell = 0; cell < cellCount; ++cell)
            model.GetVariableCntrl().temperature()->setValue(cell, base + cell);
    }
    static double firstTemperature(Project& project) { return project.GetVariableCntrl().temperature()->value(0); }
    static std::string attributesText(const Project& project)
    {
        std::ostringstream out;
        project.WriteAttributes(out);
        return out.str();
    }
    void readAttributes(const std::string& text)
    {
        std::istringstream in(text);
        model.ReadAttributes(in);
    }
    /// Saves the steps at 0, 10 and 20 s, with a first cell at 100, 300 and 200 °C.
    void saveTransientRun()
    {
        TransientCntrl& transient = model.GetTransientCntrl();
        transient.SetTransient(true);
        transient.SetTimes({0, 10, 20, 30});
        transient.SetStep(3);
        for (int step : {0, 1, 2})
            transient.SetOutputsAt(step);
        model.Write();
        int step = 0;
        for (const float base : {100, 300, 200}) {
            setTemperatures(base);
            model.attributes().find<Sensor>(1)->currentValue = base;
            model.WriteTransientResults(step++);
        }
    }

    Support::TempDir dir;
    ProjectStore store = storeIn("first");
    Project model{store};
    Project loaded{store};
};

std::string unzipped(const std::string& path)
{
    FileSystem::InputFile file(path);
    EXPECT_TRUE(file) << path;
    return {std::istreambuf_iterator<char>(file), {}};
}

struct StoreForm {
    bool binary;
    bool mixedPrecision;
};
class WholeProject : public StoredProject, public testing::WithParamInterface<StoreForm> {};

TEST_P(WholeProject, ReadsBackAndSavesTheSameFiles)
{
    model.settings().binaryOutput = GetParam().binary;
    model.settings().useMixedPrecisionSolver = GetParam().mixedPrecision;
    writeFile(store.getErrorFileName(), "Divergent");
    model.Write();
    EXPECT_FALSE(FileSystem::File::exists(store.getErrorFileName()));

    loaded.Read();
    EXPECT_EQ(loaded.IsRegionsFileBinary(), GetParam().binary);
    EXPECT_TRUE(loaded.GetComputationalGridPtr()->sameGeometry(*model.GetComputationalGridPtr()));
    EXPECT_NE(loaded.GetSolutionMatrix(), nullptr);
    EXPECT_EQ(loaded.GetVariableCntrl().temperature()->value(23), 43);
    EXPECT_EQ(loaded.GetVariableCntrl().temperature()->hasDoubleValues(), GetParam().mixedPrecision);
    EXPECT_EQ(loaded.GetVariableCntrl().velocity[1]->otherValues[7], 0.5f);
    EXPECT_EQ(loaded.findRegion(1)->attribute<Heat>()->value, 150);
    const FaceRegion& wall = *loaded.GetRegionCntrl().blockedFaceRegions.at(0);
    EXPECT_THAT(wall.cells, ElementsAre(2));
    EXPECT_EQ(wall.attribute<Environment>()->valueOf("Temperature"), 35);
    EXPECT_EQ(wall.attribute<Environment>()->name, "Out side");
    EXPECT_THAT(loaded.find<CompositeMaterial>(1)->componentMaterials, ElementsAre(loaded.firstMaterial()));
    EXPECT_NE(loaded.find<RHValueControl>(1), nullptr);
    // The laminar model generates no turbulence at resistances.
    EXPECT_FALSE(std::exchange(loaded.find<FaceResistance>(0)->turbulenceGeneration, true));

    const ProjectStore second = storeIn("second");
    loaded.WriteToStore(second);
    for (const auto& entry : std::filesystem::directory_iterator(store.getStoreDirectoryName()))
        EXPECT_EQ(unzipped(dir / ("second/" + entry.path().filename().string())), unzipped(entry.path())) << entry;
}

INSTANTIATE_TEST_SUITE_P(Forms, WholeProject,
                         testing::Values(StoreForm{true, false}, StoreForm{false, false}, StoreForm{true, true}));

TEST_F(StoredProject, EveryRequiredFileIsMissedAndNoCutOneIsTaken)
{
    model.Write();
    for (const char* suffix :
         {"project", "variables", "grid", "regions", "attributes", "boundaries", "fields", "otherfields"}) {
        const std::string path = store.getFileName(suffix);
        const std::string whole = readFile(path);
        FileSystem::File::remove(path);
        EXPECT_THROW(Project(store).Read(), std::runtime_error) << "without " << suffix;
        if (std::string_view(suffix) == "grid") {
            EXPECT_EQ(errorOf([&] { Project(store).Read(); }), "Failed to open grid file!\n");
        }
        writeFile(path, whole.substr(0, whole.size() / 2));
        EXPECT_THROW(Project(store).Read(), std::runtime_error) << "with half of " << suffix;
        writeFile(path, whole);
    }
    writeFile(store.getGridFileName(), "Tetrahedral\n");
    EXPECT_EQ(errorOf([&] { loaded.Read(); }), "Error: Unknown grid type!\n");

    Support::boxGrid({5, 3, 2}).writeFile(store.getGridFileName(), true);
    EXPECT_THAT(errorOf([&] { loaded.Read(); }), HasSubstr("24 values, and the grid 30 cells"));
}

TEST_F(StoredProject, AFieldWithoutValuesIsRefused)
{
    model.GetVariableCntrl().temperature()->storeField = false;
    model.Write();
    EXPECT_THAT(errorOf([&] { loaded.Read(); }),
                HasSubstr("field Temperature!\nIt has 0 values, and the grid 24 cells"));
}

TEST_F(StoredProject, AFullDiskLosesNoFile)
{
    model.Write();
    model.WriteObjectResults(store.getResultsFileName());
    const auto files = [&] {
        return std::vector{readFile(store.getAttributesFileName()), readFile(store.getBoundariesFileName()),
                           readFile(store.getResultsFileName()), readFile(store.getFieldsFileName())};
    };
    const auto before = files();
    {
        const Support::FullDisk full(20);
        EXPECT_THROW(model.WriteAttributes(store.getAttributesFileName()), std::runtime_error);
        EXPECT_THROW(model.WriteBoundaries(), std::runtime_error);
        EXPECT_THROW(model.WriteObjectResults(store.getResultsFileName()), std::runtime_error);
        EXPECT_THROW(model.WriteResults(true), std::runtime_error);
    }
    EXPECT_EQ(files(), before);
}

TEST_F(StoredProject, SavingAContinuedRunKeepsItsFaceVelocities)
{
    model.SetRestartStatus(false);
    model.Write();
    model.WriteFloatField(std::vector<float>(model.GetComputationalGridPtr()->faceCount(), 2),
                          store.getFaceFieldsFileName());
    const std::string velocities = readFile(store.getFaceFieldsFileName());

    loaded.Read();
    for (const ProjectStore& target : {store, storeIn("second")}) {
        loaded.WriteToStore(target);
        EXPECT_EQ(readFile(target.getFaceFieldsFileName()), velocities);
    }
}

TEST_F(StoredProject, ModesReadOnlyWhatTheyNeed)
{
    model.Write();
    loaded.SetMode(RunMode::Monitoring);
    loaded.Read();
    EXPECT_EQ(loaded.GetComputationalGridPtr(), nullptr);
    EXPECT_EQ(loaded.findRegion(1)->attributes().size(), 3u);

    Project closed(store);
    closed.Read();
    closed.ClearMemory();
    closed.Read();
    EXPECT_EQ(closed.GetComputationalGridPtr(), nullptr);
    EXPECT_FALSE(closed.GetVariableCntrl().temperature()->hasField());
}

TEST_F(StoredProject, EveryClassOfAttributeIsReadFromItsOwnSection)
{
    for (int code = 0; code < regionAttributeTypeCount; ++code) {
        const auto type = static_cast<RegionAttributeType>(code);
        std::unique_ptr<RegionAttribute> dummy;
        errorOf([&] { dummy = createDummyAttribute(type); });
        if (dummy && model.attributes().count(type) == 0) {
            EXPECT_EQ(model.AddRegionAttribute(std::move(dummy)).typeCode, type);
        }
    }
    const std::string text = attributesText(model);
    EXPECT_THAT(text, testing::StartsWith("Materials 2 15\n"));
    EXPECT_THAT(text, testing::EndsWith("\nRaytracers 0 0\nMotions 0 0\n"));
    readAttributes(text);
    EXPECT_EQ(attributesText(model), text);
    EXPECT_TRUE(model.findRegion(1)->attributes().empty());
}

TEST_F(StoredProject, AnAttributesFileMayEndOnlyAfterItsTenthSection)
{
    const std::string text = attributesText(model);
    readAttributes(text.substr(0, text.find("Sensors ")));
    EXPECT_EQ(model.attributes().count(RegionAttributeType::Heat), 1);
    EXPECT_EQ(model.attributes().count(RegionAttributeType::Sensor), 0);

    const auto errorWith = [&](const std::string& section, const std::string& rest) {
        return errorOf([&] { readAttributes(text.substr(0, text.find('\n' + section) + 1) + rest); });
    };
    EXPECT_EQ(errorWith("ThermalResistances", ""), "Error reading number of thermal resistance attributes!\n");
    EXPECT_EQ(errorWith("Sensors", "Sensors -1 10\n"), "Error reading number of sensors!\n");
    EXPECT_THAT(errorWith("Sensors", "Sensors 2000000000 10\n"), HasSubstr("Error reading"));
    EXPECT_EQ(errorWith("ValueControls", "ValueControls 1 3\n  rh\n"), "Invalid value control type");
    EXPECT_EQ(errorWith("FlowDevices", "FlowDevices 1 0\n  Propeller\n"),
              "Failed to read flow device attribute! Unknown flow device!\n");
    EXPECT_EQ(errorWith("CWFlowNetworks", "CWFlowNetworks 1 3\n  CWFlowNetworkPump\n"),
              "Unrecognised network object type:-   CWFlowNetworkPump");
    EXPECT_EQ(errorWith("Motions", "Motions x\n"), "Error reading number of motion attributes!\n");
    EXPECT_EQ(errorWith("CompactThermalModels", "CompactThermalModels 1 3\n  FourResistor\n"),
              "Failed to read compact thermal model attribute! Unknown compact thermal model!\n");
    EXPECT_EQ(errorWith("Materials", "Materials 1 15\n  Glass Material\n"),
              "Failed to read construction material attribute! Unknown material construction type!\n");
    EXPECT_EQ(errorOf([&] { model.ReadAttributes(dir / "none"); }), "Failed to open attribute file!\n");
}

TEST_F(StoredProject, AValueControlTypeMayBePaddedWithBlanksAndTabs)
{
    std::string text = attributesText(model);
    const auto typeLine = text.find("\n  RH\n");
    ASSERT_NE(typeLine, std::string::npos);
    readAttributes(text.replace(typeLine, 6, "\n\t RH \t \n"));
    EXPECT_NE(model.find<RHValueControl>(1), nullptr);
}

TEST_F(StoredProject, BoundariesThatNameNothingAreSkippedInStep)
{
    std::istringstream text("Boundaries 2\n"
                            "  Region 99\n  Gone\n    Attributes 1\n      Heat 0\n      Heat\n"
                            "  Region 2\n  Bare\n    Attributes 5\n      Heat 7\n      h\n      Heat -1\n      h\n"
                            "      Warmth 0\n      w\n      Sensor 1\n      s\n      Sensor 0\n      s\n");
    testing::internal::CaptureStderr();
    model.ReadBoundaries(text);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Heat 7 of region 2 is ignored"));
    EXPECT_THAT(model.findRegion(2)->attributes(), ElementsAre(model.find<Sensor>(1), model.find<Sensor>(0)));
    EXPECT_EQ(model.findRegion(2)->attribute<Sensor>(), model.find<Sensor>(1));

    std::istringstream cut("Boundaries 1\n  Region 2\n  Bare\n    Attributes 1\n");
    EXPECT_EQ(errorOf([&] { model.ReadBoundaries(cut); }), "Error reading attribute number!\n");
}

TEST_F(StoredProject, GroupSensorsSeeTheNewValuesOfTheirMembers)
{
    Sensor& group = *model.find<Sensor>(0);
    group.dataType = SensorDataType::Group;
    group.sensorGroup.members = {{.sensorIndex = 1}};
    model.find<Sensor>(1)->cellIndex = 6;
    model.UpdateSensors();
    EXPECT_EQ(group.currentValue, 26);
}

TEST_F(StoredProject, ObjectResultsOfAttributesThatAreGoneArePassedOver)
{
    const std::string path = dir / "results";
    model.find<Sensor>(0)->currentValue = 31.5f;
    model.WriteObjectResults(path);

    Sensor& only = loaded.attributes().emplace<Sensor>();
    loaded.ReadObjectResults(dir / "missing");
    loaded.ReadObjectResults(path);
    EXPECT_EQ(only.currentValue, 31.5f);

    const std::string text = readFile(path);
    const auto errorWith = [&](const std::string& start, const std::string& rest) {
        writeFile(path, text.substr(0, text.find(start)) + rest);
        return errorOf([&] { loaded.ReadObjectResults(path); });
    };
    EXPECT_EQ(errorWith("ObjectResults", "Project\n"),
              "Error reading object results file - incorrect header or file type");
    EXPECT_EQ(errorWith("Sensor 2", "Sensor 2\n"), "Error reading number of attributes with results");
    EXPECT_EQ(errorWith("Sensor 2", "FlowDevice 1 5\n"), "Error creating dummy attribute when reading results");
    EXPECT_EQ(errorWith("Sensor 2", "Sensor 2 10\n"), "Error reading sensor value!\n");
    EXPECT_EQ(errorOf([&] { model.WriteObjectResults(dir / "no folder/results"); }),
              "Failed to open object results file for writing");
}

TEST_F(StoredProject, BoundaryFieldObjectsWithoutTheirCountAreRefused)
{
    loaded.ReadBoundaryFieldObjects(); // none stored: nothing to read
    writeFile(store.getFileName("boundaryfields"), "BoundaryFields\n");
    EXPECT_EQ(errorOf([&] { loaded.ReadBoundaryFieldObjects(); }), "Error reading number of boundary objects!\n");
}

TEST_F(StoredProject, ReadLoadsTheSavedStepNearestToATime)
{
    saveTransientRun();
    const struct {
        float time;
        int step;
        double temperature;
    } cases[] = {{4.9f, 0, 100}, {5, 1, 300}, {100, 2, 200}, {-1, -1, 200}};
    for (const auto& c : cases) {
        loaded.Read(nullptr, c.time);
        EXPECT_EQ(loaded.GetLoadedTimeStep(), c.step);
        EXPECT_EQ(firstTemperature(loaded), c.temperature);
        EXPECT_FALSE(loaded.VariablesRequireLoading(nullptr, c.time, VariableReadType::Fields));
    }
    EXPECT_TRUE(loaded.VariablesRequireLoading(nullptr, 0, VariableReadType::Fields));

    EXPECT_TRUE(loaded.ReadTransientResults(1));
    EXPECT_EQ(firstTemperature(loaded), 300);
    EXPECT_EQ(loaded.find<Sensor>(1)->currentValue, 300);
    EXPECT_FALSE(loaded.ReadTransientResults(3));
    EXPECT_EQ(loaded.GetLoadedTimeStep(), -1);
}

TEST_F(StoredProject, TheExtremesOfARunAreFoundOnceAndThenKept)
{
    saveTransientRun();
    for (const bool onFile : {false, true}) {
        Project viewer(store);
        viewer.Read();
        viewer.GetVariableCntrl().prepareVelocityMagnitude(); // as the initialisation does; it is in the summary too
        EXPECT_EQ(viewer.RobustReadTransientMinMax(), onFile);
        EXPECT_EQ(viewer.GetVariableCntrl().temperature()->overallMinValue, 100);
        EXPECT_EQ(viewer.GetVariableCntrl().temperature()->overallMaxValue, 323);
    }
    // A file of another kind is passed over: nothing is found again, and the file is left as it was.
    writeFile(store.getFileName("transientdata"), "Tabulated Data\n");
    Project viewer(store);
    viewer.Read();
    EXPECT_FALSE(viewer.RobustReadTransientMinMax());
    EXPECT_EQ(readFile(store.getFileName("transientdata")), "Tabulated Data\n");
}

TEST_F(StoredProject, SurfacesWithoutStoredTemperaturesTakeThoseOfTheirCells)
{
    model.settings().monitorThermalData = true;
    model.Write();
    loaded.Read();
    EXPECT_THAT(loaded.findRegion(3)->asFace()->faceTemperatures, ElementsAre(22));

    model.findRegion(3)->asFace()->faceTemperatures = {55};
    model.WriteResults(true);
    loaded.Read();
    EXPECT_THAT(loaded.findRegion(3)->asFace()->faceTemperatures, ElementsAre(55));
}

TEST_F(StoredProject, ACellShowsTheLargestHeatFluxOfItsFaces)
{
    FaceRegion& wall = *model.findRegion(3)->asFace();
    wall.AddFace(model.GetComputationalGridPtr()->faceBetweenCells(2, 3), 2);
    wall.faceValues = {5, 2}; // W, through faces of 1/6 m²
    model.GetVariableCntrl().setStoreHeatFluxes(true);
    model.UpdateHeatFluxMaxima();
    EXPECT_FLOAT_EQ(model.GetVariableCntrl().surfaceHeatFlux.values[2], -30);
    EXPECT_EQ(model.GetVariableCntrl().surfaceHeatFlux.values[1], 0);
}

TEST_F(StoredProject, AFloatFieldIsReadWholeOrNotAtAll)
{
    const std::string path = dir / "field";
    for (const bool binary : {true, false}) {
        model.SetCompressedOutput(binary);
        std::vector<float> values{9};
        model.WriteFloatField({}, path);
        model.ReadFloatField(values, path);
        EXPECT_THAT(values, ElementsAre(9));

        model.WriteFloatField(std::vector{1.5f, -2.0f, 3.25f}, path);
        model.ReadFloatField(values, path);
        const std::string whole = readFile(path);
        writeFile(path, whole.substr(0, whole.size() - 5));
        EXPECT_EQ(errorOf([&] { model.ReadFloatField(values, path); }), "Error reading field value!\n");
        EXPECT_THAT(values, ElementsAre(1.5f, -2.0f, 3.25f));
    }
}

TEST_F(StoredProject, TheIsolatedCellsComeBackFromTheLogAsFarAsTheyCanBeRead)
{
    const auto isolated = [&] {
        const std::span<const int> cells = model.GetComputationalGridPtr()->isolatedCells();
        return std::vector<int>(cells.begin(), cells.end());
    };
    model.GetComputationalGridPtr()->setIsolatedCells({3, 17});
    FileSystem::Directory::create(store.getStoreDirectoryName());
    model.WriteIsolatedCells();
    model.GetComputationalGridPtr()->setIsolatedCells({});
    model.ReadIsolatedCells();
    EXPECT_THAT(isolated(), ElementsAre(3, 17));

    const struct {
        const char* log;
        std::vector<int> cells;
    } cases[] = {
        {"Errors:\nIsolated Cells\n3\n12\nx\n40\n", {12, -1, -1}},
        {"Isolated Cells\n0\n", {3, 17}},
        {"Isolated Cells\n25\n1\n", {3, 17}}, // more than the grid has
        {"Isolate\n1\n5\n", {3, 17}},
        {"Isolated Cells\n", {3, 17}},
    };
    for (const auto& c : cases) {
        model.GetComputationalGridPtr()->setIsolatedCells({3, 17});
        writeFile(store.getLogFileName(), c.log);
        model.ReadIsolatedCells();
        EXPECT_EQ(isolated(), c.cells) << c.log;
    }
    FileSystem::File::remove(store.getLogFileName());
    model.ReadIsolatedCells();
    EXPECT_THAT(isolated(), ElementsAre(3, 17));
}

TEST_F(StoredProject, AReportThatCannotBeWrittenSaysSo)
{
    EXPECT_EQ(errorOf([&] { model.WriteMeshInfo(); }), "Failed to open log file to output mesh information!\n");
    EXPECT_EQ(errorOf([&] { model.WriteVariableInfo(); }), "Failed to open log file to output variable information!\n");
}

TEST(UnreadProject, IsNotInitialisedWithoutItsGridAndLeavesNoTrace)
{
    const Support::TempDir dir;
    {
        Project project(ProjectStore(ProjectStore::Location{.directory = dir / "m", .modelName = "m"}));
        const std::string noData = "Computational data are not set! Please check the project settings!";
        EXPECT_EQ(errorOf([&] { project.Init(); }), noData);
        project.SetViewOnly(true);
        EXPECT_EQ(errorOf([&] { project.Init(); }), noData);
        EXPECT_EQ(errorOf([&] { project.InitSolutionMatrix(); }),
                  "Computational Grid is not set! Please set computational grid first!");
        EXPECT_EQ(errorOf([&] { project.ReadParallelData(); }), "Please attach computational grid!\n");
        EXPECT_EQ(errorOf([&] { project.PrepareRegions(); }), "Please attach computational grid!\n");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(StoredProject, AStaleBackupNeverTakesThePlaceOfTheFile)
{
    writeFile(dir / "m.log", "current");
    writeFile(dir / "_m.log", "stale");
    {
        const ScopedFileBackup backup(dir / "m.log");
        FileSystem::File::remove(dir / "m.log");
    }
    EXPECT_EQ(readFile(dir / "m.log"), "current");
}

} // namespace

// One process finds the regions and stores them for the processes of a parallel run: even a single body of air. The
// view-only mode stores nothing.
TEST(OneProcessRegions, AreStoredEvenWhenTheAirIsOneBodyButNotWhenOnlyViewed)
{
    const Support::TempDir dir;
    const ProjectStore store(ProjectStore::Location{.directory = dir / "m", .modelName = "m"});
    for (const bool viewOnly : {true, false}) {
        Project model(store);
        model.SetComputationalGrid(std::make_unique<MultiLevelGrid>(Support::boxGrid({3, 1, 1})));
        model.GetVariableCntrl().addVariable("Temperature");
        model.GetVariableCntrl().resize(3);
        model.attributes().emplace<Material>().name = "Air";
        model.InitSolutionMatrix();
        model.GetSolutionMatrix()->InitCellMaterials();
        FileSystem::Directory::create(store.getStoreDirectoryName());
        model.SetViewOnly(viewOnly);
        model.CheckForMultipleFlowRegionsAndIsolatedCells();
        ASSERT_EQ(model.GetSolutionRegionCntrl().solutionRegions.size(), 1u);
        EXPECT_EQ(FileSystem::File::exists(store.getSolutionRegionsFileName()), !viewOnly);
        EXPECT_EQ(FileSystem::File::exists(store.getFixValueFileName()), !viewOnly);
    }
    EXPECT_EQ(readFile(store.getFixValueFileName()), "1\n0  0\n");
}

TEST(DummyAttributes, ComeOnlyForTheTypesWhoseResultsCanBePassedOver)
{
    const std::set<int> made = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20, 21, 22, 23, 28, 32};
    for (int code = 0; code < regionAttributeTypeCount + 2; ++code) {
        const auto type = static_cast<RegionAttributeType>(code);
        const auto dummy = createDummyAttribute(type);
        ASSERT_EQ(dummy != nullptr, made.contains(code)) << "type code " << code;
        if (dummy) {
            EXPECT_EQ(dummy->typeCode, type) << "type code " << code;
        }
    }
    EXPECT_NE(dynamic_cast<TwoResistor*>(createDummyAttribute(RegionAttributeType::CompactThermalModel).get()), nullptr);
}

// A GPU solver is named exactly; the pressure alone may take one without making the project one of direct solves,
// which a direct solver of any other variable makes it.
TEST(LinearSolverChoice, GpuAndDirectSolversAreFoundByTheirExactNames)
{
    const struct {
        const char *pressure, *temperature;
        bool gpu, direct;
    } cases[] = {
        {"AMG", "amgx", false, false},         {"AMGX", "ILU", true, false},       {"ILU", "AMGX", true, true},
        {"CR", "BICGSTAB_ON_GPU", true, true}, {"DILU_ON_GPU", "CR", true, false}, {"CR", "CHOL_D", false, true},
        {"SLU_D", "CR", false, false},         {"CR", "SLU_D", false, true},       {"CR", "CG_ON_GPU", true, true},
    };
    for (const auto& c : cases) {
        const Support::TempDir dir;
        Project project(ProjectStore(ProjectStore::Location{.directory = dir / "m", .modelName = "m"}));
        project.GetVariableCntrl().addVariable("Pressure").linearSolverSetting = c.pressure;
        project.GetVariableCntrl().addVariable("Temperature").linearSolverSetting = c.temperature;
        EXPECT_EQ(project.UsesGpuLinearSolver(), c.gpu) << c.pressure << ", " << c.temperature;
        EXPECT_EQ(project.HasDirectSolverVariables(), c.direct) << c.pressure << ", " << c.temperature;
    }
}
