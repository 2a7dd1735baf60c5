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
#include <functional>
#include <iostream>
#include <map>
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

/// A room 1 m long along `axis` and 0.6 m square across it, in 0.1 m cells, with a vent 0.2 m square on each end wall:
/// the low one at 0.1 to 0.3 m along the first axis across, the high one at 0.3 to 0.5 m, both centred on the second,
/// about whose mid-plane the room is symmetric. The low vent supplies 0.02 m3/s, or extracts it, and the high one is
/// open, so that the air leaves or enters there as the pressure has it.
struct VentedRoom {
    int axis;
    bool supplied; ///< by the low vent; else the low vent extracts and the air enters by the high one

    int across() const { return (axis + 1) % 3; }
    int mirrored() const { return (axis + 2) % 3; }
    std::string label() const { return fmt::format("{}/{}", "xyz"[axis], supplied ? "supplied" : "extracted"); }
    /// On the given grid, with a sensor in the cell beside the high vent at its edge on the second axis across, and
    /// one in the mirror cell.
    std::string model(std::string_view grid) const
    {
        const auto point = [&](double along, double first, double second) {
            std::array<double, 3> at{};
            at[axis] = along;
            at[across()] = first;
            at[mirrored()] = second;
            return fmt::format(R"(X_Location="{}" Y_Location="{}" Z_Location="{}")", at[0], at[1], at[2]);
        };
        const auto size = [&] {
            static constexpr const char* names[] = {"Width", "Height", "Depth"};
            return fmt::format(R"({}="0.2" {}="0.2")", names[across()], names[mirrored()]);
        };
        std::array<double, 3> room{0.6, 0.6, 0.6};
        room[axis] = 1;
        return fmt::format(R"(<Room_Project Name="Vented">
  <Solution_Control Maximum_Cell_Size="0.1" Refinement_Levels="0" Grid_Type="{}" Gravity="No"/>
  <Room Name="Room" Width="{}" Height="{}" Depth="{}">
    <Vent Name="Low" {} {} Flow_Rate="{}"/>
    <Vent Name="High" {} {}/>
    <Sensor Name="Edge" {}/>
    <Sensor Name="Mirror" {}/>
  </Room>
</Room_Project>)",
                           grid, room[0], room[1], room[2], point(0, 0.1, 0.2), size(), supplied ? 0.02 : -0.02,
                           point(1, 0.3, 0.2), size(), point(0.95, 0.35, 0.25), point(0.95, 0.35, 0.35));
    }
};

void PrintTo(const VentedRoom& room, std::ostream* out)
{
    *out << room.label();
}

class VentedRooms : public testing::TestWithParam<VentedRoom> {};

/// The largest difference between the two sets of velocities, of the cells at the same centres, as a share of the
/// largest speed of the first.
double velocityDifference(const std::vector<ExportedCell>& first, const std::vector<ExportedCell>& second,
                          const std::function<Point(const Point&)>& image = {})
{
    const auto key = [](const Point& p) {
        return std::array<long, 3>{std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4)};
    };
    std::map<std::array<long, 3>, Point> velocities;
    double fastest = 0;
    for (const ExportedCell& cell : first) {
        velocities[key(cell.centre)] = cell.velocity;
        fastest = std::max(fastest, std::hypot(cell.velocity.x, cell.velocity.y, cell.velocity.z));
    }
    double largest = 0;
    for (const ExportedCell& cell : second) {
        const auto found = velocities.find(key(image ? image(cell.centre) : cell.centre));
        if (found == velocities.end()) {
            ADD_FAILURE() << "no cell at " << cell.centre.x << " " << cell.centre.y << " " << cell.centre.z;
            return 1;
        }
        const Point velocity = image ? image(cell.velocity) - image(Point{}) : cell.velocity;
        const Point& other = found->second;
        largest = std::max(largest, std::hypot(velocity.x - other.x, velocity.y - other.y, velocity.z - other.z));
    }
    return largest / fastest;
}

// The velocity of each cell is the mean of its faces' on either grid, beside the vents and everywhere else: the two
// grids give one answer, symmetric about the room's mid-plane, in both exports and in the sensors beside the vent. The
// multi-level grid's VTK and VTM exports once gave the velocity of each cell's high faces alone,
// which beside the vent's edge came up to 30 % of the largest speed off the other grid's and the mirror cell's.
TEST_P(VentedRooms, ExportAndSenseOneSymmetricVelocityOnBothGrids)
{
    const VentedRoom& room = GetParam();
    const int mirrored = room.mirrored();
    const auto mirror = [&](const Point& p) {
        Point image = p;
        image[mirrored] = 0.6 - p[mirrored];
        return image;
    };
    std::vector<ExportedCell> exported[2];
    double edge[2] = {}, fastest = 0;
    for (const int grid : {0, 1}) {
        NestrelRun run(room.model(grid == 0 ? "Structured" : "Multi Level"));
        // The VTM export is the multi-level grid's alone.
        run.solve(grid == 0 ? NestrelRun::Options{"-vtk"} : NestrelRun::Options{"-vtk", "-vtm"});
        exported[grid] = readExport(run.vtkFile);
        ASSERT_EQ(exported[grid].size(), 360u);
        if (grid == 1) {
            const std::vector<ExportedCell> blocks = readExport(run.folder / "model/Baseline/model.vtm");
            ASSERT_EQ(blocks.size(), 360u);
            EXPECT_LT(velocityDifference(exported[grid], blocks), 1e-6) << "the VTM export against the VTK one";
        }
        const std::string name = fmt::format("vented-room/{}/{}", room.label(), grid == 0 ? "structured" : "multi-level");
        verify(name + "/mirror-velocity", velocityDifference(exported[grid], exported[grid], mirror), 0, 0.002);
        edge[grid] = run.result("Edge", "Speed");
        EXPECT_NEAR(run.result("Mirror", "Speed"), edge[grid], 0.002 * edge[grid]);
        for (const ExportedCell& cell : exported[grid]) {
            const double speed = std::hypot(cell.velocity.x, cell.velocity.y, cell.velocity.z);
            fastest = std::max(fastest, speed);
            if (std::abs(cell.centre[room.axis] - 0.95) < 1e-6 && std::abs(cell.centre[room.across()] - 0.35) < 1e-6 &&
                std::abs(cell.centre[mirrored] - 0.25) < 1e-6) {
                EXPECT_NEAR(speed, edge[grid], 1e-4 * edge[grid]) << "the sensor beside the vent";
            }
        }
    }
    const double between = velocityDifference(exported[0], exported[1]);
    EXPECT_LT(between, 0.05) << "of the largest speed, between the grids";
    std::cout << "vented-room/" << room.label() << " grids differ by " << between << " of the largest speed\n";
    EXPECT_NEAR(edge[1], edge[0], 0.05 * fastest) << "the sensors beside the vent";
}

INSTANTIATE_TEST_SUITE_P(, VentedRooms,
                         testing::Values(VentedRoom{0, true}, VentedRoom{0, false}, VentedRoom{1, true},
                                         VentedRoom{1, false}, VentedRoom{2, true}, VentedRoom{2, false}),
                         [](const auto& info) {
                             std::string name = info.param.label();
                             std::erase(name, '/');
                             return name;
                         });

/// A turbulence model and a convection scheme, as a model names them.
struct HeatedRoomCase {
    const char* turbulence;
    const char* scheme;
};

class HeatedRooms : public testing::TestWithParam<HeatedRoomCase> {};

void PrintTo(const HeatedRoomCase& c, std::ostream* out)
{
    *out << c.turbulence << ", " << c.scheme;
}

std::string heatedRoomName(const HeatedRoomCase& c)
{
    std::string name = std::string(c.turbulence) + (std::string_view(c.scheme) == "Upwind" ? "" : c.scheme);
    std::erase(name, ' ');
    return name;
}

// A room 2.4 m long, heated at its floor, supplied low at one end and extracted high at the other, in 0.1 m cells on
// both grids, which then hold the same cells and discretise the same equations: solved to their floors, with gravity,
// the two give one answer in every cell. A side of a face's control volume spans two cells' faces, and where the air
// crosses one of them in and the other out, as it does beside the supply's edges, each half carries its own inflow in.
// The structured grid once took the net flow of the two halves, so that the air that came in through one half brought
// nothing with it: under Standard KE the grids then lay up to 1.6 % of the rise and 3.3 % of the largest speed apart.
// Low Re KE once kept the standard sources on the structured grid, and with them no generation or dissipation in the
// cells beside a wall: 4.8 % of the rise apart. A higher-order scheme corrects each half's momentum from its own upwind
// row: from the net flow's, the grids lay 1.9 % of the rise apart with SOU.
TEST_P(HeatedRooms, HaveOneAnswerOnBothGridsInEveryCell)
{
    std::vector<ExportedCell> exported[2];
    for (const int grid : {0, 1}) {
        NestrelRun run(fmt::format(R"(<Room_Project Name="Heated">
  <Solution_Control Maximum_Cell_Size="0.1" Refinement_Levels="0" Grid_Type="{}" Turbulence_Model="{}"
    Convection_Scheme="{}" Ambient_Temperature="18" Termination_Factor="1e-4" Number_of_Iterations="20000"/>
  <Room Name="Room" Width="2.4" Height="1.2" Depth="1.2">
    <Heat_Source Name="Heater" X_Location="1" Y_Location="0" Z_Location="0.4" Width="0.4" Height="0.3" Depth="0.4"
      Heat_Dissipated="300"/>
    <Vent Name="Inlet" Y_Location="0.1" Z_Location="0.4" Height="0.3" Depth="0.4" Flow_Rate="0.05"/>
    <Vent Name="Outlet" X_Location="2.4" Y_Location="0.8" Z_Location="0.4" Height="0.3" Depth="0.4"/>
  </Room>
</Room_Project>)",
                                   grid == 0 ? "Structured" : "Multi Level", GetParam().turbulence,
                                   GetParam().scheme));
        // At its floor the solve stops where the residuals stop falling, which it reports as unconverged.
        ASSERT_EQ(run.run({"-vtk"}), 0) << run.output;
        exported[grid] = readExport(run.vtkFile);
        ASSERT_EQ(exported[grid].size(), 3456u);
    }
    const auto key = [](const Point& p) {
        return std::array<long, 3>{std::lround(p.x * 1e4), std::lround(p.y * 1e4), std::lround(p.z * 1e4)};
    };
    std::map<std::array<long, 3>, const ExportedCell*> structured;
    double rise = 0;
    for (const ExportedCell& cell : exported[0]) {
        structured[key(cell.centre)] = &cell;
        rise += (cell.temperature - 18) / 3456;
    }
    double temperature = 0;
    for (const ExportedCell& cell : exported[1]) {
        const auto found = structured.find(key(cell.centre));
        ASSERT_NE(found, structured.end()) << cell.centre.x << " " << cell.centre.y << " " << cell.centre.z;
        temperature = std::max(temperature, std::abs(cell.temperature - found->second->temperature));
    }
    const std::string name = "heated-room/" + heatedRoomName(GetParam());
    verify(name + "/grids-temperature", temperature / rise, 0, 0.001);
    verify(name + "/grids-velocity", velocityDifference(exported[0], exported[1]), 0, 0.001);
}

INSTANTIATE_TEST_SUITE_P(, HeatedRooms,
                         testing::Values(HeatedRoomCase{"Standard KE", "Upwind"}, HeatedRoomCase{"RNG KE", "Upwind"},
                                         HeatedRoomCase{"Realizable KE", "Upwind"},
                                         HeatedRoomCase{"Low Re KE", "Upwind"}, HeatedRoomCase{"Standard KE", "SOU"}),
                         [](const auto& info) { return heatedRoomName(info.param); });

} // namespace
