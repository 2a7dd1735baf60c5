// The analyses of the solver. Those of whole models are in tests/verification.

#include "Ventrix/Analysis/Analyses.h"

#include "Support/JobObserver.h"
#include "Support/SolvedCase.h"
#include "Support/TempDir.h"
#include "Support/Verify.h"
#include "Ventrix/Analysis/EffectivenessIndices.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <gmock/gmock.h>

#include <fstream>
#include <numeric>

namespace {

using namespace CFDGenerator;
using namespace Support;
using namespace Ventrix;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr Box duct{{0, 0, 0}, {2, 0.2, 0.1}};
constexpr double flow = 0.04;

auto throwsWith(const std::string& text)
{
    return testing::ThrowsMessage<std::runtime_error>(HasSubstr(text));
}

/// A cold stream and three times as much of a warm one mix in a duct. An intake then takes 40 % of the air.
struct MixingDuct : TestCase {
    explicit MixingDuct(const Numerics& numerics = {.terminationFactor = 0.01, .gridKind = GridKind::Structured})
        : TestCase(boxLayout(duct, {20, 1, 1}), {.scalars = {equipmentSupplyFieldName}}, numerics)
    {
        variable(equipmentSupplyFieldName).maximumInnerIterations = 0;
        cold.partType = warm.partType = PartType::CoolingUnitSupply;
        intake.partType = PartType::Equipment;
    }

    FixConcentration& release(Region& region, IndexType type, float value = 1)
    {
        auto& source = attach<FixConcentration>(region);
        source.concentrationType = static_cast<FixConcentration::Type>(type);
        source.value = value;
        return source;
    }

    static Rectangle floorAt(double x) { return inside({{x, 0, 0}, {x + 0.1, 1, 1}}, Side::YLow); }

    FaceRegion& cold = addFixedFlow("Cold", inside(duct, Side::XLow), {0.25 * flow, 0});
    FaceRegion& warm = addFixedFlow("Warm", floorAt(0.3), {0.75 * flow, 60});
    FaceRegion& intake = addFixedFlow("Intake", floorAt(1.5), {-0.4 * flow});
    FaceRegion& outlet = addOpening("Outlet", inside(duct, Side::XHigh));
};

using Indices = OnSolvers;
INSTANTIATE_ON_ALL_SOLVERS(Indices);

TEST_P(Indices, AreTheSharesOfTheFlowsForwardsAndBackwards)
{
    for (const int ranks : {1, 2}) {
        MixingDuct c(numerics({.terminationFactor = 0.01}));
        c.ranks = ranks;
        c.project().features().effectiveness.on = true;
        c.release(c.cold, IndexType::EquipmentSupply);
        c.release(c.intake, IndexType::CoolingSupply);
        // The air takes the value of a volume that it passes.
        c.release(c.addVolume("Patch", c.cutter().cellsIn({{1, 0, 0}, {1.1, 1, 1}})), IndexType::Recirculation, 0.7f);
        const Results results = c.solve();

        const std::string on = named("index") + "/" + std::to_string(ranks);
        verify(on + "/forwards", results.monitor(c.intake, Monitor::MeanOutflowCic), 0.25, 0.01);
        verify(on + "/backwards", results.monitor(c.warm, Monitor::MeanInflowCic), 0.4, 0.01);
        EXPECT_THAT(results.project().findRegion(c.intake.index)->monitor.flowIndexDataB,
                    ElementsAre(testing::FloatNear(0.7f, 1e-3f)));
        EXPECT_NEAR(results.value(equipmentSupplyFieldName, results.cellAt({0.05, 0.1, 0.05})), 1, 1e-3);
        EXPECT_NEAR(results.velocity(0, results.cellAt({1.05, 0.1, 0.05})), 2, 1e-3);
        if (ranks == 1) {
            const std::string progress = readFile(c.store.getFileName("aaprogress"));
            EXPECT_THAT(progress, HasSubstr("\nBeginAnalysis: EffectivenessIndices 50\n"
                                            "Calculating effectiveness indices...\n  1\n"));
            EXPECT_THAT(progress, testing::EndsWith("  50\nEndAnalysis:\n"));
        }
    }
}

TEST(Analyses, TheTracerDiffusesUpstreamUnlessABarrierStopsIt)
{
    for (const bool barred : {false, true}) {
        MixingDuct c;
        c.project().firstMaterial()->viscosity.baseValue = 0.1f;
        c.project().features().effectiveness.on = true;
        c.release(c.warm, IndexType::EquipmentSupply);
        FaceRegion& screen = c.addFaces("Screen", c.cutter().facesOn(outside({duct.min, {0.3, 1, 1}}, Side::XHigh)));
        if (barred)
            c.release(screen, IndexType::Any).option = FixConcentration::Option::Barrier;
        const double upstream = c.solve().value(equipmentSupplyFieldName, 2);
        EXPECT_TRUE(barred ? upstream < 1e-4 : upstream > 0.3) << upstream;
    }
}

TEST(Analyses, ACancelWhileTheFlowIsReversedLeavesItAsItWasSolved)
{
    MixingDuct c;
    c.project().features().effectiveness.on = true;
    c.write();
    JobObserver observer;
    observer.cancelWhen = [&] { return observer.texts.find("effectiveness") != std::string::npos; };
    Project project(c.store);
    project.attachProgressInterface(&observer);
    project.Read();
    project.Init();
    project.Solve();

    EXPECT_THAT(readFile(c.store.getFileName("aaprogress")), testing::EndsWith("...\n  1\nEndAnalysis:\n"));
    EXPECT_NEAR(project.GetVariableCntrl().velocity[0]->value(10), 2, 1e-3);
    EXPECT_EQ(project.findVariable("CIC"), nullptr);
}

TEST(Analyses, TheExergyLossIsStoredAndNeedsAStructuredGrid)
{
    constexpr Fluid air;
    const double entropy = air.specificHeat * (0.25 * std::log(318.15 / 273.15) + 0.75 * std::log(318.15 / 333.15));
    for (const int ranks : {1, 3}) {
        MixingDuct c;
        c.ranks = ranks;
        c.project().features().exergyLoss.enabled = true;
        const std::vector<float> lost = c.solve().project().GetAnalyses().exergy.exergyLoss.values;
        verifyRelative("exergy-of-mixing-stored/" + std::to_string(ranks),
                       std::accumulate(lost.begin(), lost.end(), 0.0), flow * air.density * 293.15 * entropy, 0.03);
    }

    MixingDuct levels(Numerics{});
    levels.project().features().exergyLoss.enabled = true;
    EXPECT_THAT(levels.run().output, HasSubstr("Not available for MLU grid!"));
    EXPECT_EQ(levels.iterations, 0);
}

TEST(Analyses, AislesAreTracedThroughTheStoredSolutionUntilACancel)
{
    MixingDuct c;
    const Results results = c.solve();
    const auto analyse = [&](JobObserver* observer) {
        results.project().GetAnalyses().aisles = {
            {.coldAisle = true, .racks = {{.regions = {c.intake.index}}}, .coolerRegions = {c.cold.index}},
            {.racks = {{.regions = {c.cold.index}}, {.regions = {c.warm.index}}}, .coolerRegions = {c.intake.index}}};
        results.project().WriteAisles();
        Project project(c.store);
        project.attachProgressInterface(observer);
        project.AnalyseAisles();
        EXPECT_EQ(project.findVariable("CIC"), nullptr) << "the tracer goes with the analysis";
        results.project().ReadAisles();
        std::vector<float> indices;
        for (const Aisle& aisle : results.project().GetAnalyses().aisles)
            for (const AisleRack& rack : aisle.racks)
                indices.push_back(rack.captureIndex);
        return indices;
    };
    const auto near = [](std::vector<float> values) { return testing::Pointwise(testing::FloatNear(1e-3), values); };
    EXPECT_THAT(analyse(nullptr), near({0.25, 0.4, 0.4}));
    JobObserver impatient;
    impatient.cancelWhen = [] { return true; };
    EXPECT_THAT(analyse(&impatient), near({0.25, -1, -1}));

    for (const char* text : {"Aisles\n", "Aisles -1\n", "Aisles 2000000000\n"}) {
        writeFile(c.store.getFileName("aisles"), text);
        EXPECT_THAT([&] { results.project().ReadAisles(); }, throwsWith("Error reading number of aisles!")) << text;
    }
    EXPECT_EQ(results.project().GetAnalyses().aisles.size(), 2);

    // The multi-level grid has no aisles' sources.
    MixingDuct levels(Numerics{});
    levels.project().GetAnalyses().aisles = {{.coldAisle = true, .racks = {{.regions = {levels.intake.index}}},
                                              .coolerRegions = {levels.cold.index}}};
    levels.write();
    levels.project().WriteAisles();
    Project onLevels(levels.store);
    EXPECT_THAT([&] { onLevels.AnalyseAisles(); }, throwsWith("Not available for MLU grid!\n"));
}

TEST(Analyses, ZonesOfInfluenceAverageByFlowAndTellOfAFileThatIsLost)
{
    InfluenceZones zones;
    zones.accumulate({1, 2}, {3, 4}, 0.2f, 1);
    zones.accumulate({1, 2}, {3, 4}, 0.6f, 3);
    const TempDir folder;
    ASSERT_TRUE(zones.write(folder / "zones"));
    const std::string bytes = readFile(folder / "zones");
    const std::int32_t expected[] = {1, 1, 2, 1, 3, 4, std::bit_cast<int>(0.5f), std::bit_cast<int>(4.0f)};
    EXPECT_TRUE(bytes.ends_with(std::string_view(reinterpret_cast<const char*>(expected), sizeof expected)));
    writeFile(folder / "zones", bytes.substr(0, bytes.size() - 1));
    EXPECT_THAT([&] { zones.read(folder / "zones"); }, throwsWith("Error reading zones of influence!"));

    MixingDuct c;
    c.write();
    JobObserver observer;
    Project project(c.store);
    project.attachProgressInterface(&observer);
    project.Read();
    project.Init();
    std::filesystem::create_directories(c.store.getFileName("influencezones") + "/in the way");
    project.CalculateInfluenceZones();
    EXPECT_THAT(observer.texts, HasSubstr("Failed to write the zones of influence"));
}

// Two cooling units feed the duct, one a quarter of its air and the other the rest, and a server halfway along takes in
// half of the mixed air and blows it out again further on: the intake downstream still takes a quarter of its air from
// the first unit, since the server's air keeps the share of the units that it took in.
TEST(Analyses, ZonesOfInfluenceAreEachUnitsShareOfTheAirThatAnObjectTakesIn)
{
    constexpr Box duct{{0, 0, 0}, {2, 0.2, 0.1}};
    const auto addUnit = [](TestCase& c, const std::string& name, const Rectangle& where, double share) {
        return &c.addComposite({name, {}, PartType::CoolingUnit}, [&] {
            c.addFixedFlow("Supply", where, {share * flow, 20}).partType = PartType::CoolingUnitSupply;
        });
    };
    for (const int ranks : {1, 2}) {
        TestCase c(boxLayout(duct, {20, 1, 1}), {}, {.terminationFactor = 0.01, .gridKind = GridKind::Structured});
        c.ranks = ranks;
        c.project().settings().calculateAcuZonesOfInfluence = true;
        const CompositeRegion* const first = addUnit(c, "First", inside(duct, Side::XLow), 0.25);
        const CompositeRegion* const second = addUnit(c, "Second", MixingDuct::floorAt(0.3), 0.75);
        c.addEquipment("Server", {.supplies = {MixingDuct::floorAt(1.2)}, .returns = {MixingDuct::floorAt(0.9)},
                                  .flow = 0.5 * flow});
        FaceRegion& intake = c.addFixedFlow("Intake", MixingDuct::floorAt(1.5), {-0.4 * flow});
        intake.partType = PartType::Equipment;
        c.addOpening("Outlet", inside(duct, Side::XHigh));
        c.solve();

        InfluenceZones zones;
        zones.read(c.store.getFileName("influencezones"));
        const std::string on = std::to_string(ranks);
        ASSERT_EQ(zones.results.size(), 2u) << on;
        EXPECT_EQ(zones.results.at(first->regionId).size(), 1u);
        const InfluenceZones::Entry fromFirst = zones.results.at(first->regionId).at(intake.regionId),
                                    fromSecond = zones.results.at(second->regionId).at(intake.regionId);
        verify("zone-of-the-first-unit/" + on, fromFirst.value, 0.25, 0.01);
        verify("zone-of-the-second-unit/" + on, fromSecond.value, 0.75, 0.01);
        EXPECT_NEAR(fromFirst.weight, 0.4 * flow, 1e-6);
        if (ranks > 1)
            continue;
        EXPECT_THAT(readFile(c.store.getFileName("aaprogress")),
                    HasSubstr("\nBeginAnalysis: InfluenceZones 20\nCalculating zones of influence ...\n  1\n"));
        // One iteration leaves the marker short of its stop, which is said once for all the units, and the shares
        // that it reached are kept.
        const auto analyse = [&](int iterations) {
            JobObserver observer;
            Project project(c.store);
            project.attachProgressInterface(&observer);
            project.Read();
            project.Init();
            project.features().effectiveness.limits.maxIterations = iterations;
            project.CalculateInfluenceZones();
            return observer.texts;
        };
        const std::string warning = "The analysis InfluenceZones has not converged.";
        EXPECT_THAT(analyse(10), testing::Not(HasSubstr(warning)));
        const std::string texts = analyse(1);
        EXPECT_THAT(texts, HasSubstr(warning));
        EXPECT_EQ(texts.find(warning), texts.rfind(warning));
        zones.read(c.store.getFileName("influencezones"));
        EXPECT_EQ(zones.results.size(), 2u);
    }
}

TEST(Analyses, DeadEndsAreStagnantAndLetNoAirIn)
{
    // A duct along the middle row of cells, with blind corridors above and below it.
    for (const int ranks : {1, 2}) {
        constexpr Box box{{0, 0, 0}, {6, 5, 1}};
        TestCase c(boxLayout(box, {6, 5, 1}), {.heat = false}, {.gridKind = GridKind::Structured});
        c.ranks = ranks;
        std::vector<int> filled;
        for (int cell = 0; cell < 30; ++cell)
            if (cell / 6 != 2 && cell % 6 != 2)
                filled.push_back(cell);
        c.attach<Blockage>(c.addVolume("Filling", filled));
        const Box row{{0, 2, 0}, {6, 3, 1}};
        c.addFixedFlow("Inlet", inside(row, Side::XLow), {1});
        const auto& outlet = c.addOpening("Outlet", inside(row, Side::XHigh), {.pressure = 10});
        const Results results = c.solve();

        StagnantCellCntrl stagnant;
        stagnant.readStagnantCells(c.store.getFileName("stagnantcells"), 30);
        EXPECT_THAT(stagnant.cells, ElementsAre(2, 8, 20, 26));
        EXPECT_NEAR(results.monitor(outlet, Monitor::VolumeOutflow), 1, 1e-3);
        EXPECT_THAT([&] { stagnant.readStagnantCells(c.store.getFileName("stagnantcells"), 26); },
                    throwsWith("Error reading stagnant cells!"));
    }

    // The walk ends at an opening on the edge of the grid.
    TestCase blind(boxLayout(duct, {3, 1, 1}), {}, {.gridKind = GridKind::Structured});
    FaceRegion* const mouth[] = {&blind.addOpening("Mouth", inside(duct, Side::XHigh))};
    StagnantCellCntrl stagnant;
    stagnant.detectStagnantCells(blind.grid(), mouth);
    EXPECT_THAT(stagnant.cells, ElementsAre(0, 1, 2));
}

TEST(Analyses, AStagnantCellFileCutShortIsRefusedAndOneWithNoCellsChangesNothing)
{
    const Support::TempDir dir;
    const auto write = [&](std::vector<std::int32_t> numbers) {
        std::ofstream(dir / "stagnantcells", std::ios::binary)
            .write(reinterpret_cast<const char*>(numbers.data()), std::streamsize(numbers.size() * 4));
    };
    StagnantCellCntrl stagnant;
    stagnant.cells = {4};
    write({0});
    stagnant.readStagnantCells(dir / "stagnantcells", 30);
    EXPECT_THAT(stagnant.cells, ElementsAre(4));
    write({3, 7});
    EXPECT_THAT([&] { stagnant.readStagnantCells(dir / "stagnantcells", 30); },
                throwsWith("Error reading stagnant cells!"));
    EXPECT_THAT(stagnant.cells, ElementsAre(4));
}

TEST(Analyses, ReportsListTheExtremesAndTheKindsOfCell)
{
    constexpr Box box{{0, 0, 0}, {4, 1, 1}};
    TestCase c(boxLayout(box, {4, 1, 1}), {.flow = false, .scalars = {"Smoke"}}, {.gridKind = GridKind::Structured});
    c.addWall("Wall", inside(box, Side::XLow), {.temperature = 30});
    c.addObstruction("Hollow", {{3, 0, 0}, box.max});
    c.setInitialField("Temperature", [](const Point& p) { return p.x; });
    c.write();
    Project project(c.store);
    project.Read();
    project.Init();
    project.WriteVariableInfo();
    project.WriteMeshInfo();

    const std::string variables = readFile(c.store.getLogFileName() + "_var");
    EXPECT_THAT(variables, testing::StartsWith("Variable Information:\n  Variable: Temperature\n"
                                               "    Field size is 4 cells\n    Minimum value is 0.5\n"));
    EXPECT_THAT(variables, HasSubstr("    Maximum value is 2.5\n    First cell index for this value is 2\n"
                                     "    Cell centre coordinates: X= 2.5 Y= 0.5 Z= 0.5\n"
                                     "    Value of other variables in this location:\n      Smoke value is 0\n"));
    EXPECT_THAT(variables, HasSubstr("    Maximum value is 0\n    First cell index for this value is 0\n"));
    EXPECT_EQ(readFile(c.store.getLogFileName() + "_mesh_info"),
              "Mesh Information:\n\nCells:\n  Number Of Cells is 4\n  Number Of Flow Cells is 3 ( 75%)\n"
              "  Number Of Dummy Cells is 1 ( 25%)\n  Number Of Solid Cells is 0\nFaces:\n  Number Of Faces is 21\n\n"
              "Boundary Cells\nNumber Of Boundary Cells= 1\n0\nDummy Cells\nNumber Of Dummy Cells= 1\n3\n");

    // A solid cell is neither flow nor dummy, and no extreme is taken there.
    TestCase solid(boxLayout(box, {4, 1, 1}), {.flow = false}, {.gridKind = GridKind::Structured});
    solid.addObstruction("Block", {{3, 0, 0}, box.max}, {.material = SolidMaterial{}});
    solid.setInitialField("Temperature", [](const Point& p) { return p.x; });
    solid.write();
    Project withSolid(solid.store);
    withSolid.Read();
    withSolid.Init();
    withSolid.WriteVariableInfo();
    withSolid.WriteMeshInfo();
    EXPECT_THAT(readFile(solid.store.getLogFileName() + "_var"),
                HasSubstr("    Maximum value is 2.5\n    First cell index for this value is 2\n"));
    EXPECT_THAT(readFile(solid.store.getLogFileName() + "_mesh_info"),
                HasSubstr("  Number Of Flow Cells is 3 ( 75%)\n  Number Of Dummy Cells is 0 ( 0%)\n"
                          "  Number Of Solid Cells is 1\n"));
}

} // namespace
