#include "CFDGenerator/GridLayout.h"
#include "CFDGenerator/GridLines.h"
#include "Support/GeneratedModel.h"
#include "Support/JobObserver.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <random>

using namespace CFDGenerator;
using namespace Support;
using testing::HasSubstr;

namespace {

class GeneratorTest : public testing::Test {
protected:
    GeneratorTest() { duct.control().setValue("Maximum Cell Size", "0.1 m"); }

    SkipMode skipMode() const { return skipCFDGeneration(*duct.root, duct.store, duct.options).mode; }

    GeneratedModel duct{exampleText("heated-duct.xml")};
};

} // namespace

TEST_F(GeneratorTest, SkipsOnlyWhatTheStoreHoldsForThisVeryModel)
{
    EXPECT_EQ(skipMode(), SkipMode::None);
    EXPECT_NO_THROW(checkCompatibilityForContinue(duct.store, Ventrix::SolutionType::Standard));
    duct.generate();
    EXPECT_EQ(skipMode(), SkipMode::Generation);
    duct.solve();
    EXPECT_EQ(skipMode(), SkipMode::Grid); // a restart needs the first fields again
    duct.options.continueSolution = true;
    EXPECT_EQ(skipMode(), SkipMode::Verification); // its results are no change of the model
    duct["Heater"].setValue("Heat Dissipated", "2 kW");
    EXPECT_EQ(skipMode(), SkipMode::None);
    EXPECT_THROW(reuseGeneratedData(duct.part(), duct.store, duct.options, nullptr), std::runtime_error);
}

TEST_F(GeneratorTest, ContinuesAfterAChangeOfValuesAndRestartsAfterOneOfTheGridAndSaysSo)
{
    JobObserver observer;
    duct.progress = &observer;
    duct.options.continueSolution = true;
    duct.solve();
    EXPECT_FALSE(duct.generation.continued);
    const double rise = duct.result("Outlet", "Air Temperature") - 18;

    duct["Heater"].setValue("Heat Dissipated", "2 kW");
    duct.solve();
    EXPECT_TRUE(duct.generation.continued);
    EXPECT_NEAR(duct.result("Outlet", "Air Temperature") - 18, 2 * rise, 0.01);
    EXPECT_THAT(observer.texts, testing::Not(HasSubstr("restarted")));

    duct.control().setValue("Maximum Cell Size", "0.125 m");
    duct.solve();
    EXPECT_FALSE(duct.generation.continued);
    EXPECT_THAT(observer.texts, HasSubstr("The grid has changed"));
    EXPECT_NEAR(duct.result("Outlet", "Air Temperature") - 18, 2 * rise, 0.01);
}

TEST_F(GeneratorTest, ARefusedModelLeavesTheSolutionAsItWas)
{
    duct.solve();
    const std::string fields = readFile(duct.store.getFileName("fields"));
    duct["Probe"].setValue("X Location", "5 m");
    EXPECT_NE(duct.textOf(duct.generate()), "");
    duct["Probe"].setValue("X Location", "1 m");
    duct.options.initialiseFrom = duct.folder / "Missing";
    EXPECT_THROW(duct.generate(), std::runtime_error);
    EXPECT_EQ(readFile(duct.store.getFileName("fields")), fields);
}

TEST_F(GeneratorTest, PassesTheExportsAndTheCheckPointsIntoTheStore)
{
    duct.control().setValue("VTK", "Yes");
    duct.options.checkPoints.numberOfCheckPoints = 2;
    duct.options.checkPoints.iterationInterval = 7;
    duct.generate();
    Ventrix::Project project(duct.store);
    project.ReadProject();
    EXPECT_EQ(project.features().checkPoints.iterationInterval, 7);
    EXPECT_EQ(project.features().converters.converters().size(), 1u);
}

TEST_F(GeneratorTest, TakesTheGridKindThatTheModelNamesOrAnObjectNeedsElseTheOneThatSettlesSooner)
{
    struct Case {
        std::string_view setting, value, kind, reason;
    };
    for (const auto& [setting, value, kind, reason] : {Case{"", "", "structured", "the structured grid would have"},
                                                       {"Grid Type", "Multi Level", "multi-level", "names it"},
                                                       {"VTM", "Yes", "multi-level", "exports VTM"}}) {
        GeneratedModel model(exampleText("heated-duct.xml"));
        JobObserver observer;
        model.progress = &observer;
        if (!setting.empty())
            model.control().setValue(std::string(setting), value);
        EXPECT_TRUE(model.generate().empty());
        EXPECT_THAT(observer.texts, HasSubstr(fmt::format("The grid is {}: ", kind)));
        EXPECT_THAT(observer.texts, HasSubstr(reason));
        Ventrix::Project project(model.store);
        project.Read();
        EXPECT_EQ(project.HasMultiLevelGrid(), kind == "multi-level") << setting;
    }

    // Refined at its equipment, the hall's structured grid would carry the fine lines through all of it.
    GeneratedModel hall(exampleText("data-hall.xml"));
    JobObserver observer;
    hall.progress = &observer;
    EXPECT_TRUE(hall.generate().empty());
    EXPECT_THAT(observer.texts, HasSubstr("The grid is multi-level: no object needs either kind, and the structured "
                                          "grid would have 67620 cells, more than"));
}

TEST(Gridding, CountsTheCellsOfEitherKindBeforeBuildingThem)
{
    const GridLayout layout{
        {std::vector<double>{0, 1, 2, 3, 4}, std::vector<double>{0, 1, 2}, std::vector<double>{0, 1}},
        {{{{0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}}, 1}}};
    for (const auto kind : {Ventrix::GridKind::MultiLevel, Ventrix::GridKind::Structured})
        EXPECT_EQ(estimateCellCount(layout, kind, std::numeric_limits<std::int64_t>::max()),
                  buildGrid(layout, kind)->cellCount());
}

TEST(Gridding, LinesPassThroughScatteredEdgesWithoutSliversOrJumps)
{
    constexpr double length = 20, largest = 0.3, merge = 0.09;
    std::mt19937 random(1);
    std::vector<GridEdge> edges(60);
    for (GridEdge& edge : edges)
        edge = {std::uniform_real_distribution(0.0, length)(random), merge};
    edges.insert(edges.end(), {{10, 1e-4}, {10.002, 1e-4}}); // a thin board
    const std::vector<double> nodes = gridLines(0, length, edges, largest);

    for (const GridEdge& edge : edges)
        EXPECT_LE(*std::ranges::lower_bound(nodes, edge.position - edge.tolerance), edge.position + edge.tolerance);
    for (std::size_t i = 2; i < nodes.size(); ++i) {
        const double width = nodes[i] - nodes[i - 1], before = nodes[i - 1] - nodes[i - 2];
        EXPECT_LE(width, largest * (1 + 1e-6));
        EXPECT_LT(std::max(width / before, before / width), 4) << nodes[i];
        if (std::abs(nodes[i] - 10) > largest) {
            EXPECT_GT(width, merge / 2) << nodes[i];
        }
    }
}

TEST(Gridding, AHallIsFineAtItsEquipmentAndCoarseInOpenAir)
{
    GeneratedModel hall(exampleText("data-hall.xml"));
    EXPECT_TRUE(hall.generate().empty());
    Ventrix::Project project(hall.store);
    project.Read();
    const Ventrix::ComputationalGrid& grid = *project.GetComputationalGridPtr();
    const auto widthAt = [&](const CFDGeometry::Point& point) { return grid.cellWidth(0, grid.findCell(point)); };
    EXPECT_NEAR(widthAt({6.05, 1, 4.25}), 0.15, 1e-6);
    EXPECT_NEAR(widthAt({6.05, 2.5, 0.5}), 0.3, 1e-6);
}

TEST(ModelFormat, TheRoomOfTheGuideSolves)
{
    constexpr std::string_view open = "```xml\n", close = "```";
    const std::string guide = readFile(sourcePath("docs/model-format.md"));
    std::string xml;
    for (std::size_t at = 0; (at = guide.find(open, at)) != std::string::npos;) {
        at += open.size();
        xml += guide.substr(at, guide.find(close, at) - at);
    }
    GeneratedModel room(xml);
    EXPECT_TRUE(room.check().empty());
    room.control().setValue("Maximum Cell Size", "0.4 m");
    room.solve();
    EXPECT_NEAR(room.result("Unit", "Heat Removed"), 7000, 35);
}

TEST(Gridding, ACutOutOfABoardTakesItsCellsFromTheBoard)
{
    // A board of 80 by 50 mm, on a grid of 5 mm or finer; its cut-out of 20 by 10 mm, a twentieth of it, lies on the
    // grid's lines.
    const auto cellsOfBoard = [](const std::string& cutout) {
        GeneratedModel box(fmt::format(R"(<Quorvane_Solver_Project><Solution_Control Maximum_Cell_Size='0.005'/>
            <Test_Chamber Width='0.1' Height='0.02' Depth='0.07'><Wall Side_Type='Open'/>
            <PCB Name='Board' Shape='Polygon' Outline='0,0, 0.08,0, 0.08,0.05, 0,0.05' Thickness='0.005'
                 X_Location='0.01' Y_Location='0.005' Z_Location='0.01'>{}</PCB></Test_Chamber>
            </Quorvane_Solver_Project>)",
                                       cutout));
        EXPECT_EQ(GeneratedModel::textOf(box.generate()), "");
        Ventrix::Project project(box.store);
        project.Read();
        for (const auto& member : project.GetRegionCntrl().topRegion().GetMembers())
            if (member->name == "Board")
                return member->GetMember(0)->GetNumberOfItems();
        return -1;
    };
    const int whole = cellsOfBoard("");
    EXPECT_GE(whole, 16 * 10);
    EXPECT_EQ(cellsOfBoard("<PCB_Cut-out Outline='0.03,0.02, 0.05,0.02, 0.05,0.03, 0.03,0.03'/>"), whole - whole / 20);
    // A via takes no part in the solve: the board keeps its cells, and the generation has nothing to say of it.
    EXPECT_EQ(cellsOfBoard("<Via Shape='Cylinder' Diameter='0.01' Height='0.005' X_Location='0.04' Z_Location='0.025' "
                           "Origin_Point='Centre'/>"),
              whole);

    // A cut-out off the grid's lattice brings lines of its own along its edges: the cells just inside it end there.
    GeneratedModel box(R"(<Quorvane_Solver_Project><Solution_Control Maximum_Cell_Size='0.005'/>
        <Test_Chamber Width='0.1' Height='0.02' Depth='0.07'><Wall Side_Type='Open'/>
        <PCB Name='Board' Shape='Polygon' Outline='0,0, 0.08,0, 0.08,0.05, 0,0.05' Thickness='0.005'
             X_Location='0.01' Y_Location='0.005' Z_Location='0.01'>
        <PCB_Cut-out Outline='0.0312,0.0211, 0.0537,0.0211, 0.0537,0.0333, 0.0312,0.0333'/></PCB></Test_Chamber>
        </Quorvane_Solver_Project>)");
    ASSERT_EQ(GeneratedModel::textOf(box.generate()), "");
    Ventrix::Project project(box.store);
    project.Read();
    const Ventrix::ComputationalGrid& grid = *project.GetComputationalGridPtr();
    const double inset = 1e-5, y = 0.0075, x0 = 0.0412, x1 = 0.0637, z0 = 0.0311, z1 = 0.0433;
    EXPECT_NEAR(grid.cellBounds(grid.findCell({x0 + inset, y, 0.037})).min[0], x0, 1e-9);
    EXPECT_NEAR(grid.cellBounds(grid.findCell({x1 - inset, y, 0.037})).max[0], x1, 1e-9);
    EXPECT_NEAR(grid.cellBounds(grid.findCell({0.05, y, z0 + inset})).min[2], z0, 1e-9);
    EXPECT_NEAR(grid.cellBounds(grid.findCell({0.05, y, z1 - inset})).max[2], z1, 1e-9);
}
