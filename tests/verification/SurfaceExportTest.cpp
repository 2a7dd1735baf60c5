// The exports of surfaces and of the grid's faces, as independent readers see them.

#include "Support/NestrelRun.h"
#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Export/ConvectiveHtcOutput.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Regions/ObjectFieldContext.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "verification/StopAgainstFloor.h"

#include <gmock/gmock.h>

#include <numbers>

namespace {

using namespace CFDGenerator;
using namespace Support;

std::map<std::string, double> readExports(const ProjectData::ProjectStore& store)
{
    const ProcessResult reader = run({pythonPath(), sourcePath("tests/verification/ReadMeshExports.py"),
                                      store.getStoreDirectoryName(), store.getName()});
    EXPECT_EQ(reader.exitCode, 0) << reader.output;
    std::map<std::string, double> figures;
    std::istringstream text(reader.output);
    for (std::string key, value; std::getline(text, key, '\t') && std::getline(text, value);)
        figures[key] = std::stod(value);
    return figures;
}

std::string ductWith(const std::string& control, const std::string& solids)
{
    return "<Room_Project><Solution_Control Maximum_Cell_Size='0.1' Gravity='No' Termination_Factor='0.1' " + control +
           R"(/><Material id="alloy" Conductivity="200"/>
      <Room Name="Duct" Width="1.2 m" Height="0.5 m" Depth="0.5 m">
        <Vent Name="Air in" Height="0.5" Depth="0.5" Flow_Rate="0.5 m3/s" Temperature="20 C"/>
        <Vent Name="Air out" X_Location="1.2" Height="0.5" Depth="0.5"/>)" +
           solids + "</Room></Room_Project>";
}

const std::string boxName = "A&B \"1\"";
constexpr const char* blocks = R"(
    <Solid_Obstruction Name="A&amp;B &quot;1&quot;" X_Location="0.3" Y_Location="0.1" Z_Location="0.1" Width="0.2" Height="0.3"
                       Depth="0.2" MaterialLink="alloy" Heat_Dissipated="100 W"/>
    <Solid_Obstruction Name="Foot" X_Location="0.7" Width="0.1" Height="0.1" Depth="0.2" MaterialLink="alloy"/>
    <Solid_Obstruction Name="Hollow" X_Location="0.9" Y_Location="0.2" Z_Location="0.3" Width="0.1" Height="0.1"
                       Depth="0.1" Heat_Dissipated="10 W"/>)";
constexpr double boxArea = 2 * (0.06 + 0.06 + 0.04), solvedVolume = 0.3 - 0.001;

void expectClosedCellsAndPatches(const std::map<std::string, double>& found, const std::string& road)
{
    for (const std::string format : {"polyMesh", "fvp"}) {
        verify(format + "-cell-gap/" + road, found.at(format + " gap"), 0, 1e-6);
        verifyRelative(format + "-volume/" + road, found.at(format + " volume"), solvedVolume, 1e-5);
        EXPECT_GT(found.at(format + " smallest"), 0);
    }
    for (const char* patch : {"polyMesh inlet Air_in", "polyMesh outlet Air_out", "fvp 3 Air in", "fvp 4 Air out"})
        EXPECT_NEAR(found.at(patch), 0.25, 1e-5) << patch;
}

void expectHeatsOfTheBlocks(const std::map<std::string, double>& found, const std::string& road)
{
    const auto box = [&](const char* key) { return found.at("terminal " + boxName + ' ' + key); };
    verifyRelative("convective-output-W/" + road, box("TotalHeatFlux"), 100, 0.01);
    EXPECT_NEAR(box("Area"), boxArea, 1e-5);
    EXPECT_NEAR(box("X"), 0.4, 1e-5);
    EXPECT_NEAR(box("HTC") * boxArea * (box("Tsurf") - box("Tstream")), 100, 1);
    EXPECT_NEAR(found.at("terminal Hollow TotalHeatFlux"), 10, 0.1);
}

TEST(SurfaceExports, HoldTheModelsNamesAreasVolumesAndHeats)
{
    const ScopedVariable yields("OMPI_MCA_mpi_yield_when_idle", "1");
    for (const std::string ranks : {"1", "2"}) {
        NestrelRun duct(
            ductWith("Refinement_Levels='1' FVP='Yes' Include_All_Data='Yes' Convective_HTC='Yes'", blocks));
        duct.solve({"-vtm", "-np", ranks});
        const auto found = readExports(duct.store);
        verifyRelative("vtm-box-area/" + ranks, found.at("vtm " + boxName + " size"), boxArea, 1e-4);
        EXPECT_NEAR(found.at("vtm Foot size"), 0.1, 1e-5);
        EXPECT_NEAR(found.at("vtm " + boxName + " volume size"), 0.012, 1e-6);
        EXPECT_NEAR(found.at("vtm Flow_Region_0 size"), solvedVolume - 0.014, 1e-6);
        EXPECT_NEAR(found.at("vtm " + boxName + " temperature"), duct.result(boxName, "Surface Temperature"), 0.05);
        EXPECT_GT(found.at("vtm " + boxName + " speed"), 1) << "that of the air beside it";
        expectClosedCellsAndPatches(found, ranks);
        expectHeatsOfTheBlocks(found, ranks);

        double heat = 0;
        const Results results(duct.store);
        for (const auto& [region, record] : results.project().GetConvectiveHtcOutput().clusterTables.at(0))
            heat += record.convection;
        EXPECT_NEAR(heat, 110, 1) << "in the table, as it is read back";
        Verification::verifyAgainstFloor("surface-duct/ranks-" + ranks, duct, {"-np", ranks});
    }
}

TEST(SurfaceExports, OnTheStructuredGridAreAllButVtm)
{
    NestrelRun duct(ductWith("Grid_Type='Structured' FVP='Yes' Convective_HTC='Yes' Radiation_Model='Full'", blocks));
    duct.solve();
    const auto found = readExports(duct.store);
    expectClosedCellsAndPatches(found, "Structured");
    expectHeatsOfTheBlocks(found, "Structured");
    EXPECT_GT(found.at("terminal " + boxName + " RadiationHeatFlux"), 5);

    EXPECT_NE(duct.run({"-vtm"}), 0);
    EXPECT_THAT(duct.output, testing::HasSubstr("the VTM export needs the unstructured grid"));
}

TEST(SurfaceExports, AnExportThatFailsLeavesTheFields)
{
    constexpr Box box{{0, 0, 0}, {1, 1, 1}};
    TestCase c(boxLayout(box, {3, 3, 3}), {.flow = false}, {.gridKind = Ventrix::GridKind::Structured});
    c.ranks = 1;
    c.addWall("Hot", inside(box, Side::XHigh), {.temperature = 30});
    c.addExport("VTM");
    EXPECT_THAT(c.run().output, testing::HasSubstr("Only unstructured grid is supported!"));
    EXPECT_NEAR(Results(c.store).temperature(0), 30, 0.1);
}

TEST(SurfaceExports, ATurnedSolidExchangesHeatOverItsTrueArea)
{
    const ScopedVariable yields("OMPI_MCA_mpi_yield_when_idle", "1");
    const auto conductance = [](const std::string& adjusts, const char* ranks) {
        // Its contact resistance is nearly all that there is between it and the air, also before it has warmed up.
        NestrelRun duct(ductWith("Refinement_Levels='1' Number_of_Iterations='40' Convective_HTC='Yes' "
                                 "Adjust_Solid_Object_Surface_Area='" +
                                     adjusts + "'",
                                 R"(
            <Solid_Obstruction Name="Rod" X_Location="0.4" Y_Location="0.1" Z_Location="0.15" Shape="Cylinder" Diameter="0.2"
                Height="0.3" MaterialLink="alloy" Heat_Dissipated="2 W" Contact_Resistance="10"/>)"));
        EXPECT_EQ(duct.run({"-np", ranks}), 0) << duct.output;
        return readExports(duct.store).at("terminal Rod TotalHeatFlux") / (duct.result("Rod", "Mean Temperature") - 20);
    };
    constexpr double known = std::numbers::pi * (0.2 * 0.3 + 2 * 0.01) / 10;
    EXPECT_GT(conductance("No", "1"), 1.1 * known);
    for (const char* ranks : {"1", "2"})
        verifyRelative(std::string("true-area-W/K/") + ranks, conductance("Yes", ranks), known, 0.03);
}

using AirSpaceSurface = OnSolvers;

TEST_P(AirSpaceSurface, EnclosesItsVolumeWithOutwardNormals)
{
    constexpr Box box{{0, 0, 0}, {1, 1, 1}}, body{{0.25, 0, 0.25}, {0.5, 0.5, 0.75}};
    TestCase c(boxLayout(box, {4, 4, 4}), {}, numerics());
    c.addFixedFlow("In", inside(box, Side::XLow), {.flow = 1});
    c.addOpening("Out", inside(box, Side::XHigh));
    c.addObstruction("Body", body);
    c.project().GetSolutionRegionCntrl().storeRegionGeometry = true;
    c.write();
    Ventrix::Project project(c.store);
    project.runState().skipModelSetUp = true;
    project.Read();
    project.GetSolutionMatrix()->cellDensity = &project.GetVariableCntrl().density;
    project.GetSolutionMatrix()->Init(project.GetComputationalGridPtr()->cellCount());
    project.GetSolutionMatrix()->SetFaceAndCellProperties();
    project.PrepareSolutionRegions();
    EXPECT_THAT(readFile(c.store.getFileName("flowgeometry")), testing::HasSubstr("SolutionRegion_0"));

    Ventrix::ObjectFieldContext context(project);
    Ventrix::ObjectField field;
    const auto [cellCount, volume] = context.addSolutionRegion(field, 0);
    EXPECT_EQ(cellCount, 60);
    EXPECT_NEAR(volume, 1 - body.volume(), 1e-6);
    double enclosed = 0;
    for (int i = 0; i < std::ssize(field.elements); ++i)
        enclosed += dot(field.elementCentre(i), field.elementNormals[i]) / 16 / 3;
    EXPECT_NEAR(enclosed, volume, 1e-6);
    EXPECT_EQ(field.vertices.size(), field.elements.size() + 2) << "a closed surface over shared vertices";
    EXPECT_THAT([&] { context.addSolutionRegion(field, 1); },
                testing::ThrowsMessage<std::runtime_error>("Wrong region number!\n"));
}

INSTANTIATE_ON_BOTH_GRIDS(AirSpaceSurface);

} // namespace
