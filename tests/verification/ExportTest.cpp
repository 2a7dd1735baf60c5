// The VTK export, as VTK's own reader sees it.

#include "Support/SolvedCase.h"
#include "Support/Verify.h"

#include <set>
#include <sstream>

namespace {

using namespace CFDGenerator;
using namespace Support;

struct ExportedCell {
    double time;
    Point centre;
    double volume, temperature, xVelocity;
};

std::vector<ExportedCell> readExport(const std::string& path)
{
    const ProcessResult reader = run({pythonPath(), sourcePath("tests/verification/ReadExport.py"), path});
    std::istringstream text(reader.output);
    std::vector<ExportedCell> cells;
    for (ExportedCell c;
         text >> c.time >> c.centre.x >> c.centre.y >> c.centre.z >> c.volume >> c.temperature >> c.xVelocity;)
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
        ASSERT_NEAR(cell.xVelocity, cell.time > 0 ? -0.25 : 0, 1e-3) << "at " << cell.time << " s";
        moving += cell.time > 0;
    }
    EXPECT_EQ(moving, 2 * 36);
}

INSTANTIATE_ON_ALL_SOLVERS(Export);

} // namespace
