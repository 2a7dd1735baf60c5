// The VTK export, as VTK's own reader sees it.

#include "Support/NestrelRun.h"
#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Project/ConvergenceHistory.h"
#include "Ventrix/Project/IterationStamp.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace CFDGenerator;
using namespace Support;

struct ExportedCell {
    double time;
    Point centre;
    double volume, temperature;
    Point velocity;
};

std::vector<ExportedCell> readExport(const std::string& path)
{
    const ProcessResult reader = run({pythonPath(), sourcePath("tests/verification/ReadExport.py"), path});
    std::istringstream text(reader.output);
    std::vector<ExportedCell> cells;
    for (ExportedCell c;
         text >> c.time >> c.centre.x >> c.centre.y >> c.centre.z >> c.volume >> c.temperature >> c.velocity.x >>
         c.velocity.y >> c.velocity.z;)
        cells.push_back(c);
    EXPECT_TRUE(reader.exitCode == 0 && text.eof()) << reader.output.substr(0, 2000);
    return cells;
}

using Export = OnSolvers;

constexpr Box box{{1, -0.5, 0}, {3, 0.5, 0.6}};

TEST_P(Export, HasCellsThatFillTheBoxEachWithItsTemperature)
{
    GridLayout layout = boxLayout(box, {6, 4, 3}, {1.2, 1, 0.8});
    layout.zones = {{{{1.5, -0.2, 0.1}, {1.9, 0, 0.2}}, 2}};
    TestCase c(layout, {.flow = false}, numerics({.terminationFactor = 0.001}));
    c.addWall("Cold", inside(box, Side::XLow), {.temperature = 10});
    c.addWall("Hot", inside(box, Side::XHigh), {.temperature = 30});
    c.addExport("VTK");
    c.solve();

    const std::vector<ExportedCell> cells = readExport(c.store.getFileName("vtk"));
    ASSERT_EQ(std::ssize(cells), c.grid().cellCount());
    double volume = 0;
    for (const ExportedCell& cell : cells) {
        ASSERT_GT(cell.volume, 0);
        ASSERT_TRUE(box.contains(cell.centre));
        ASSERT_NEAR(cell.temperature, 10 * cell.centre.x, 0.005);
        volume += cell.volume;
    }
    verifyRelative(named("export-volume"), volume, box.volume(), 1e-5);
}

TEST_P(Export, ListsEachSavedStepWithItsOwnFieldAndLeavesTheFinalResult)
{
    // Sealed and evenly heated, the air warms by 0.5 K a second.
    const Fluid air;
    TestCase c(boxLayout(box, {4, 3, 2}), {.flow = false}, numerics({.terminationFactor = 0.01}));
    c.addHeatSource("Heater", box, 0.5 * air.density * air.specificHeat * box.volume());
    c.setTransient(10, 2, 2);
    c.addExport("VTK");
    EXPECT_NEAR(c.solve().temperature(0), 25, 1e-3);

    std::multiset<double> times;
    for (const ExportedCell& cell : readExport(c.store.getFileName("pvd"))) {
        ASSERT_NEAR(cell.temperature, 20 + 0.5 * cell.time, 1e-3) << "at " << cell.time << " s";
        times.insert(cell.time);
    }
    for (const double time : {0, 4, 8, 10})
        EXPECT_EQ(times.count(time), 24u) << "at " << time << " s";
    EXPECT_EQ(times.count(2) + times.count(6), 0u);
    EXPECT_NEAR(readExport(c.store.getFileName("vtk")).at(0).temperature, 25, 1e-3);
}

TEST_P(Export, HasTheVelocityOfEachSavedStep)
{
    TestCase c(boxLayout(box, {6, 3, 2}), {}, numerics());
    c.addFixedFlow("Inlet", inside(box, Side::XHigh), {.flow = 0.25 * box.crossSection(0)});
    c.addOpening("Outlet", inside(box, Side::XLow));
    c.setTransient(2, 1, 1);
    c.addExport("VTK");
    c.solve();

    int moving = 0;
    for (const ExportedCell& cell : readExport(c.store.getFileName("pvd"))) {
        ASSERT_NEAR(cell.velocity.x, cell.time > 0 ? -0.25 : 0, 1e-3) << "at " << cell.time << " s";
        moving += cell.time > 0;
    }
    EXPECT_EQ(moving, 2 * 36);
}

INSTANTIATE_ON_ALL_SOLVERS(Export);

/// On each kind of grid that a model can name.
class SealedAir : public testing::TestWithParam<const char*> {};

// A plate that spans its chamber leaves two sealed air spaces. With the flow solved and no gravity their air stays
// still, and passes heat as layers in series do: q = dT A / (air / k_air + plate / k_plate).
TEST_P(SealedAir, ConductsBetweenTheSolidsAroundItAndIsExportedWithThem)
{
    NestrelRun chamber(fmt::format(R"(<Quorvane_Solver_Project>
      <Solution_Control Maximum_Cell_Size='0.01' Refinement_Levels='0' Gravity='No' Grid_Type='{}'/>
      <Material id='plastic' Conductivity='1'/>
      <Test_Chamber Width='0.1' Height='0.1' Depth='0.1'>
        <Wall Name='Cold' Side='Floor' Temperature='0'/> <Wall Name='Warm' Side='Ceiling' Temperature='20'/>
        <Solid_Obstruction Name='Plate' Y_Location='0.04' Width='0.1' Height='0.02' Depth='0.1' MaterialLink='plastic'/>
      </Test_Chamber></Quorvane_Solver_Project>)",
                                   GetParam()));
    chamber.solve({"-vtk"});
    constexpr double air = 0.0261, flux = 20 / (0.08 / air + 0.02 / 1); // W/m2
    std::string name = std::string("sealed-air-heat/") + GetParam();
    std::erase(name, ' ');
    verifyRelative(name, chamber.result("Warm", "Heat Flow"), flux * 0.01, 0.002);
    EXPECT_NEAR(chamber.result("Cold", "Heat Flow"), -flux * 0.01, 0.002 * flux * 0.01);
    EXPECT_THAT(chamber.output, testing::Not(testing::HasSubstr("unsteady")));

    const std::vector<ExportedCell> cells = readExport(chamber.vtkFile);
    ASSERT_EQ(cells.size(), 1000u);
    int airCells = 0;
    for (const ExportedCell& cell : cells) {
        const double y = cell.centre.y;
        if (y > 0.04 && y < 0.06)
            continue;
        ++airCells;
        EXPECT_NEAR(cell.temperature, y < 0.05 ? flux * y / air : 20 - flux * (0.1 - y) / air, 0.01) << y;
        EXPECT_NEAR(cell.velocity.x, 0, 1e-6) << y;
    }
    EXPECT_EQ(airCells, 800);
}

// Cool air under warm air stands still: the floor at 20 C and the ceiling at 40 C, the heat is conducted alone,
// q = k dT / H, and the pressure of the sealed space is that of the air at rest, held at zero in one cell. Float rounding
// of the balance between that pressure and the weight of the air leaves speeds of some 1e-8 m/s. The solve converges at
// its default stop, which asks no less than a few roundings of the pressure force and the weight, not a share of what
// is left of their sum. A stop a hundred times tighter, which the rounding keeps the multi-level grid from meeting,
// gives the linear profile within a millikelvin. On two processes the stop is the same, and so is its iteration
// within 1 %: each face's forces count once, not on both processes that hold it.
TEST_P(SealedAir, StandsStillWithItsWarmAirAboveItsCoolAir)
{
    const auto model = [&](std::string_view stop) {
        return fmt::format(R"(<Quorvane_Solver_Project>
      <Solution_Control Maximum_Cell_Size='0.01' Refinement_Levels='0' Gravity='Yes' Grid_Type='{}' {}/>
      <Test_Chamber Width='0.1' Height='0.1' Depth='0.1'>
        <Wall Name='Cold' Side='Floor' Temperature='20'/> <Wall Name='Warm' Side='Ceiling' Temperature='40'/>
      </Test_Chamber></Quorvane_Solver_Project>)",
                           GetParam(), stop);
    };
    const auto fastest = [](const std::vector<ExportedCell>& cells) {
        double speed = 0;
        for (const ExportedCell& cell : cells)
            speed = std::max(speed, std::hypot(cell.velocity.x, cell.velocity.y, cell.velocity.z));
        return speed;
    };
    NestrelRun chamber(model(""));
    chamber.solve({"-vtk"});
    EXPECT_LT(chamber.iterations(), 3000);
    EXPECT_THAT(chamber.output, testing::Not(testing::HasSubstr("unsteady")));
    constexpr double air = 0.0261, flux = air * 20 / 0.1; // W/m2
    std::string name = std::string("sealed-stratified-air-heat/") + GetParam();
    std::erase(name, ' ');
    verifyRelative(name, chamber.result("Warm", "Heat Flow"), flux * 0.01, 0.002);
    EXPECT_NEAR(chamber.result("Cold", "Heat Flow"), -flux * 0.01, 0.002 * flux * 0.01);
    EXPECT_LT(fastest(readExport(chamber.vtkFile)), 1e-7) << "m/s";

    const auto lastIteration = [](const NestrelRun& run) {
        std::ifstream history(run.store.getFileName("convergence"));
        int last = 0;
        Ventrix::forEachResidualRecord(
            history, [&](const Ventrix::IterationStamp& stamp, const auto&) { last = stamp.iteration; });
        return last;
    };
    const int oneProcess = lastIteration(chamber);
    NestrelRun twoProcesses(model(""));
    twoProcesses.solve({"-np", "2"});
    EXPECT_NEAR(lastIteration(twoProcesses), oneProcess, 0.01 * oneProcess);
    EXPECT_NEAR(twoProcesses.result("Warm", "Heat Flow"), flux * 0.01, 0.002 * flux * 0.01);

    NestrelRun tight(model("Termination_Factor='0.01'"));
    ASSERT_EQ(tight.run({"-vtk"}), 0) << tight.output;
    const std::vector<ExportedCell> cells = readExport(tight.vtkFile);
    ASSERT_EQ(cells.size(), 1000u);
    for (const ExportedCell& cell : cells)
        EXPECT_NEAR(cell.temperature, 20 + 200 * cell.centre.y, 1e-3) << cell.centre.y;
    EXPECT_LT(fastest(cells), 1e-7) << "m/s";
}

INSTANTIATE_TEST_SUITE_P(, SealedAir, testing::Values("Structured", "Multi Level"),
                         [](const auto& info) { return info.index == 0 ? "Structured" : "MultiLevel"; });

} // namespace
