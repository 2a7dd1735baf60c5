#include "Support/GeneratedModel.h"
#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"

#include <gmock/gmock.h>

#include <numeric>

using namespace CFDGenerator;
using namespace Support;
using Ventrix::Monitor;

namespace {

Physics unitFluid(double viscosity)
{
    return {.heat = false, .fluid = {.density = 1, .viscosity = viscosity}};
}

/// The extremes of the velocities on the centre lines of a unit square whose lid slides.
struct Cavity {
    Cavity(int cells, double reynolds, const char* scheme, double lidSpeed, int ranks = 1,
           double terminationFactor = 0.02)
    {
        TestCase c(boxLayout({{0, 0, 0}, {1, 1, 0.1}}, {cells, cells, 1}), unitFluid(1 / reynolds),
                   {.iterations = 100000, .terminationFactor = terminationFactor, .convectionScheme = scheme});
        c.ranks = ranks;
        c.addWalls("Box", std::array{Side::XLow, Side::XHigh, Side::YLow});
        c.setMotion(c.addWalls("Lid", std::array{Side::YHigh}), {.velocity = {lidSpeed, 0, 0}});
        const Results results = c.solve();
        const double half = 0.5 / cells;
        for (int i = 0; i < cells; ++i) {
            const double along = (i + 0.5) / cells;
            u.push_back(results.value("X Velocity", results.cellAt({0.5 - half, along, 0.05})));
            v.push_back(results.value("Y Velocity", results.cellAt({along, 0.5 - half, 0.05})));
        }
    }

    std::array<double, 3> extremes() const { return {std::ranges::min(u), std::ranges::max(v), std::ranges::min(v)}; }

    void verifyAgainst(const std::string& name, std::array<double, 3> reference, double tolerance) const
    {
        const auto [leastU, greatestV, leastV] = extremes();
        verify(name + "/least-u", leastU, reference[0], tolerance);
        verify(name + "/greatest-v", greatestV, reference[1], tolerance);
        verify(name + "/least-v", leastV, reference[2], tolerance);
    }

    std::vector<double> u, v;
};

TEST(LidDrivenCavity, MeetsGhiaAtReynolds100)
{
    Cavity(64, 100, "CDS", 1).verifyAgainst("cavity-100", {-0.21090, 0.17527, -0.24533}, 0.01);
}

TEST(SlowLidDrivenCavity, MeetsGhiaAtReynolds1000)
{
    Cavity(64, 1000, "QUICK", 1).verifyAgainst("cavity-1000", {-0.38289, 0.37095, -0.51550}, 0.015);
}

/// As a new user would try a grid study: where the solve stops by default, its answer has stopped moving. A stop 100
/// times tighter than QUICK's lies below what floats resolve (the velocities stalled at 1.5 times it after 96,000
/// iterations), so the reference is the tightest that they reach: 1,000 times the upwind stop.
TEST(SlowLidDrivenCavity, HasSettledWhereItStopsByDefault)
{
    constexpr int cells = 128;
    const Cavity stopped(cells, 1000, "QUICK", 1, 1, CFDGenerator::defaultTerminationFactor("QUICK"));
    const Cavity tightest(cells, 1000, "QUICK", 1, 1, CFDGenerator::defaultTerminationFactor("FOU") / 1000);
    const std::array<const char*, 3> names{"least-u", "greatest-v", "least-v"};
    for (int i = 0; i < 3; ++i)
        verifyRelative(std::string("cavity-1000-128-settled/") + names[i], stopped.extremes()[i],
                       tightest.extremes()[i], 0.01);
}

TEST(LidDrivenCavity, IsMirroredByAReversedLidAlsoOnTwoRanks)
{
    constexpr int cells = 16;
    const Cavity forwards(cells, 100, "CDS", 1), backwards(cells, 100, "CDS", -1, 2);
    EXPECT_LT(std::ranges::min(forwards.u), -0.15);
    for (int i = 0; i < cells; ++i) {
        EXPECT_NEAR(backwards.u[i], -forwards.u[i], 1e-3);
        EXPECT_NEAR(backwards.v[cells - 1 - i], forwards.v[i], 1e-3);
    }
}

TEST(MovingWall, MakesNoTurbulenceInAirThatKeepsPaceWithIt)
{
    const Box slot{{0, 0, 0}, {4, 0.2, 0.1}};
    const auto energyAtWall = [&](double wallSpeed) {
        TestCase c(boxLayout(slot, {20, 4, 1}), {.heat = false, .turbulenceModel = "Standard_KE"}, {.iterations = 200});
        c.addFixedFlow("Inlet", inside(slot, Side::XLow), {.flow = 5 * 0.2 * 0.1});
        c.addOpening("Outlet", inside(slot, Side::XHigh));
        c.setMotion(c.addWalls("Belts", std::array{Side::YLow, Side::YHigh}), {.velocity = {wallSpeed, 0, 0}});
        const Results results = c.solve(TestCase::Convergence::Optional);
        return results.value("KE", results.cellAt({3.1, 0.01, 0.05}));
    };
    EXPECT_LT(energyAtWall(5), 0.1 * energyAtWall(0));
}

class RotatingZone : public testing::TestWithParam<int> {};

// A square box that turns with its air, which is then at rest in it.
TEST_P(RotatingZone, HoldsTheCentrifugalPressureOfARigidRotation)
{
    constexpr int cells = 16;
    constexpr double omega = 2, width = 2.0 / cells;
    TestCase c(boxLayout({{-1, -1, 0}, {1, 1, 0.1}}, {cells, cells, 1}), unitFluid(0.05),
               {.iterations = 10000, .terminationFactor = 0.005});
    c.ranks = GetParam();
    std::vector<int> zone(cells * cells);
    std::iota(zone.begin(), zone.end(), 0);
    c.setMotion(c.addWalls("Drum", std::array{Side::XLow, Side::XHigh, Side::YLow, Side::YHigh}),
                {.angularSpeed = omega, .axis = {0, 0, 1}}, zone);
    const Results results = c.solve();

    for (const double r : {0.25, 0.5, 0.75}) {
        const auto at = [&](double x) { return results.cellAt({x, width / 2, 0.05}); };
        const std::string name = "rotation/ranks-" + std::to_string(c.ranks) + "/r-" + std::to_string(r).substr(0, 4);
        verifyRelative(name + "/dp-dr",
                       (results.pressure(at(r + width / 2)) - results.pressure(at(r - width / 2))) / width,
                       omega * omega * r, 0.03);
        verifyRelative(name + "/v", results.velocity(1, at(r + width / 2)), omega * (r + width / 2), 0.03);
    }
}

INSTANTIATE_TEST_SUITE_P(, RotatingZone, testing::Values(1, 2));

std::string stirredDuct(const std::string& control, const std::string& motion)
{
    return roomModel("Maximum_Cell_Size='0.05' Refinement_Levels='0' " + control, "Width='1.5' Height='0.1' Depth='1'",
                     "<Solid_Obstruction Name='Paddle' X_Location='0.55' Z_Location='0.45' Width='0.4' Height='0.1' "
                     "Depth='0.1'><Motion " +
                         motion + "/></Solid_Obstruction>");
}

TEST(MovingObjects, APaddleOfAModelStirsItsZone)
{
    GeneratedModel m(stirredDuct("", "Rotational_Speed='60' Zone_Diameter='0.6' Zone_Length='1'"));
    m.solve();
    const Results results(m.store);
    // Anticlockwise about y, the arm at high x swings towards low z, and pushes the air a cell ahead of it.
    const double bladeSpeed = 2 * std::numbers::pi * 0.125;
    const double ahead = -results.velocity(2, results.cellAt({0.875, 0.025, 0.425}));
    EXPECT_GT(ahead, 0.5 * bladeSpeed);
    EXPECT_LT(ahead, bladeSpeed);
    EXPECT_NEAR(results.velocity(2, results.cellAt({0.625, 0.025, 0.575})), ahead, 0.01);
}

TEST_P(RotatingZone, GivesAllTheHeatOfItsRotorToTheAir)
{
    constexpr double heat = 20, flow = 0.02;
    const Box duct{{0, 0, 0}, {2, 1, 0.1}};
    const Point hub{0.8, 0.5, 0.05};
    TestCase c(boxLayout(duct, {20, 10, 1}), {.fluid = {.viscosity = 5e-3, .conductivity = 5}}, {.iterations = 5000});
    c.ranks = GetParam();
    std::vector<int> zone = c.cutter().cellsIn(duct);
    std::erase_if(zone, [&](int cell) { return distance(c.grid().cellCentre(cell), hub) > 0.38; });
    c.setMotion(c.addObstruction("Paddle", Box{{0.6, 0.4, 0}, {1, 0.6, 0.1}}, {.heat = heat}),
                {.angularSpeed = 3, .axis = {0, 0, 1}, .centre = hub}, zone);
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = flow});
    const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
    const double rise = c.solve().monitor(outlet, Monitor::MeanOutflowTemperature) - 20;
    const Fluid air;
    verifyRelative("rotor-heat/ranks-" + std::to_string(c.ranks), rise * flow * air.density * air.specificHeat, heat,
                   0.01);
}

TEST(MovingObjects, RefusesAMotionThatCannotBeSolved)
{
    for (const auto& [control, motion, reason] :
         {std::array<const char*, 3>{"Grid_Type='Structured'", "Velocity_X='1'", "multi-level grid"},
          {"", "Rotational_Speed='60' Zone_Diameter='0.6'", "Zone Length"},
          {"", "Velocity_X='1' Zone_Diameter='0.6' Zone_Length='1'", "Rotational Speed"}}) {
        GeneratedModel m(stirredDuct(control, motion));
        EXPECT_THAT(GeneratedModel::textOf(m.check()), testing::HasSubstr(reason));
    }
}

// The frame of a zone enters the momentum of the faces, which the SS method does not solve.
TEST(MovingObjects, AZoneInAMovingFrameEndsARunOfTheSSMethodWithItsName)
{
    TestCase c(boxLayout({{0, 0, 0}, {1, 1, 0.1}}, {4, 4, 1}), unitFluid(0.1));
    auto& belt = c.addObstruction("Belt", Box{{0.25, 0.25, 0}, {0.5, 0.5, 0.1}});
    c.setMotion(belt, {.angularSpeed = 1, .axis = {0, 0, 1}}, {0, 1, 4, 5});
    c.project().settings().useSSMethod = true;
    const ProcessResult result = c.run();
    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(result.output, testing::HasSubstr("Belt: the SS method cannot solve in a moving frame!"));
}

TEST(MovingObjects, KeepTheirCellsAndFacesAtTheStepsOfATransientRun)
{
    TestCase c(boxLayout({{0, 0, 0}, {1, 1, 0.1}}, {4, 4, 1}), unitFluid(0.1));
    auto& belt = c.addObstruction("Belt", Box{{0.25, 0.25, 0}, {0.5, 0.5, 0.1}});
    c.setMotion(belt, {.velocity = {2, 0, 0}});
    c.setTransient(1, 0.5);
    const Results results = c.solve();
    EXPECT_THAT(readFile(c.store.getIndexedFileName(0, "movinggeom")),
                testing::StartsWith("nObjects: 1\nObject: Belt  Number= 1\nnVolumeRegions: 1\nVolReg: 0\nSize:  1\n3\n"
                                    "nFaceRegions: 1\nFaceReg: 0\nSize:  4\n"));

    Ventrix::Project& project = results.project();
    project.GetTransientCntrl().SetStep(1);
    std::array<Point, 1> point{};
    project.GetMovingGeometryCntrl()->movePoints(belt.index, point);
    EXPECT_EQ(point[0], (Point{1, 0, 0}));
    // The time of the step is taken in single precision.
    project.GetTransientCntrl().SetTimes({0, 0.1});
    project.GetTransientCntrl().SetStep(1);
    point = {};
    project.GetMovingGeometryCntrl()->movePoints(belt.index, point);
    EXPECT_EQ(point[0], (Point{2 * double(0.1f), 0, 0}));

    const std::string path = c.store.getIndexedFileName(1, "movinggeom");
    const std::string start = "nObjects: 1\nObject: Belt\nnVolumeRegions: 1\nVolReg: 0\nSize:  1\n";
    writeFile(path, start + "6\nnFaceRegions: 1\nFaceReg: 0\nSize:  0\n");
    project.ReadMovingGeometry();
    EXPECT_TRUE(results.grid().isDummyCell(6) && results.grid().isFlowCell(3));
    writeFile(path, start + "16\n");
    EXPECT_THROW(project.ReadMovingGeometry(), std::runtime_error);
}

} // namespace
