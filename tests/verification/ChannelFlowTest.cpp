// The flow between two plates: the developed laminar flow has an exact answer, and a turbulent one a floor. "Converged"
// promises the pressures and the speeds that the sensors report within 1 % of that floor, on either grid and on any
// count of processes, and so the laminar answer nearer the exact one on the finer grid.

#include "Support/NestrelRun.h"
#include "Support/Verify.h"
#include "Ventrix/Project/ConvergenceHistory.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

using namespace Support;

namespace {

constexpr double gap = 0.04;                          ///< m between the plates
constexpr double sensorDistance = 0.7;                ///< m between the two sensors, along the flow
constexpr double density = 1.19, viscosity = 1.84e-5; // the air of the solution control's defaults

struct Channel {
    int cellsAcross = 20;
    const char* grid = "Structured";
    double reynolds = 259; ///< on the hydraulic diameter, twice the gap
    bool turbulent = false;
    bool heated = true; ///< else its temperature is not solved

    double speed() const { return reynolds * viscosity / density / (2 * gap); } ///< the mean, m/s
    std::string label() const
    {
        const std::string flow =
            turbulent ? fmt::format("turbulent/{:g}", reynolds) : heated ? "laminar" : "laminar-unheated";
        return fmt::format("{}/{}/{}", flow,
                           grid == std::string("Structured") ? "structured" : "multi-level", cellsAcross);
    }
};

/// A two-dimensional channel one cell deep, both plates heated by 100 W/m², without gravity: air enters at an even
/// speed and leaves at the far end. The laminar flow has developed some 0.25 m from the inlet (0.011 Re_Dh hydraulic
/// diameters), the turbulent one well within 1.5 m; the sensors lie 0.7 m apart beyond that, on the centre line but for
/// a hair, so that each reads the cell just above it, half a cell from the centre.
std::string channelModel(const Channel& c)
{
    const double cell = gap / c.cellsAcross, length = c.turbulent ? 3 : 1.5, first = c.turbulent ? 1.5 : 0.5;
    return fmt::format(R"(<Room_Project Name="Channel">
  <Solution_Control Maximum_Cell_Size="{0}" Refinement_Levels="0" Grid_Type="{1}" Gravity="No" Turbulence_Model="{2}"{10}/>
  <Room Name="Channel" Width="{3}" Height="{4}" Depth="{0}">
    <Wall Side="Front" Side_Type="Symmetry"/>
    <Wall Side="Rear" Side_Type="Symmetry"/>{11}
    <Vent Name="Inlet" Height="{4}" Depth="{0}" Flow_Rate="{5}" Temperature="20"/>
    <Vent Name="Outlet" X_Location="{3}" Height="{4}" Depth="{0}" Loss_Coefficient="0"/>
    <Sensor Name="Upstream" X_Location="{6}" Y_Location="{8}" Z_Location="{9}"/>
    <Sensor Name="Downstream" X_Location="{7}" Y_Location="{8}" Z_Location="{9}"/>
  </Room>
</Room_Project>)",
                       cell, c.grid, c.turbulent ? "Standard KE" : "Laminar", length, gap, c.speed() * gap * cell,
                       first, first + sensorDistance, gap / 2 + 1e-4, cell / 2,
                       c.heated ? "" : R"( Solve_Temperature="No")",
                       c.heated ? R"(
    <Wall Name="Lower" Side="Floor" Heat_Flux="100"/>
    <Wall Name="Upper" Side="Ceiling" Heat_Flux="100"/>)"
                                : "");
}

/// What the sensors report, as a solve ended.
struct Reading {
    int iterations = 0;
    bool converged = false;
    double gradient = 0;    ///< Pa/m, down the channel
    double centreSpeed = 0; ///< m/s, downstream
    double upstreamSpeed = 0;
};

Reading readingOf(NestrelRun& run)
{
    Reading reading;
    std::ifstream record(run.store.getFileName("convergence"));
    Ventrix::forEachResidualRecord(record, [&](const auto&, const auto&) { ++reading.iterations; });
    reading.converged = run.status() == "Converged";
    reading.gradient = (run.result("Downstream", "Pressure") - run.result("Upstream", "Pressure")) / sensorDistance;
    reading.centreSpeed = run.result("Downstream", "Speed");
    reading.upstreamSpeed = run.result("Upstream", "Speed");
    return reading;
}

/// The channel solved to its default stop, and on from there with a stop ten thousand times tighter to its floor,
/// where nothing moves any more, as the verification of every model's stop does.
struct StopAndFloor {
    Reading stop, floor;
};

StopAndFloor solve(const Channel& c, int processes)
{
    NestrelRun run(channelModel(c));
    const NestrelRun::Options options =
        processes > 1 ? NestrelRun::Options{"-np", std::to_string(processes)} : NestrelRun::Options{};
    EXPECT_EQ(run.run(options), 0) << run.output;
    StopAndFloor solved{.stop = readingOf(run)};
    run.control().setSIValue(EntityModel::Termination_Factor_t, 1e-4);
    run.control().setSIValue(EntityModel::Number_of_Iterations_t, solved.stop.iterations + 2000);
    run.save();
    EXPECT_EQ(run.run(options), 0) << run.output;
    solved.floor = readingOf(run);
    EXPECT_THAT(run.output, testing::HasSubstr("Warning: The residuals have stopped falling at "))
        << "the floor was not reached";
    return solved;
}

/// −12 μ U / H²
double exactGradient(const Channel& c)
{
    return -12 * viscosity * c.speed() / (gap * gap);
}

/// The "Converged" answer within 1 % of the floor's in each figure that the sensors report; the figures go to the page
/// of verified figures.
void verifyStop(const std::string& name, const StopAndFloor& solved)
{
    EXPECT_TRUE(solved.stop.converged) << name << " did not converge at its default stop";
    EXPECT_GT(solved.floor.iterations, solved.stop.iterations) << name;
    fmt::print("CHANNEL {} stop={} floor={}\n", name, solved.stop.iterations, solved.floor.iterations);
    verifyRelative(name + "/gradient-against-floor", solved.stop.gradient, solved.floor.gradient, 0.01);
    verifyRelative(name + "/centre-speed-against-floor", solved.stop.centreSpeed, solved.floor.centreSpeed, 0.01);
    verifyRelative(name + "/upstream-speed-against-floor", solved.stop.upstreamSpeed, solved.floor.upstreamSpeed, 0.01);
}

/// The laminar channel at 20 and 40 cells across, on one grid and count of processes: at the stop and at the floor
/// within 1 % of the exact gradient and centre speed, 1.5 U (that of the centre line: the sensor's cell lies half a
/// cell from it, where the exact speed is lower by 3/2 U (h/H)², a part of the grid's error), and nearer both at 40.
/// The floors' errors fall by four from one grid to the next: the scheme is of the second order in a flow along the
/// grid's lines.
void verifyLaminarGrids(const char* grid, int processes)
{
    double stopGradientError[2], stopSpeedError[2], floorGradientError[2], floorSpeedError[2];
    for (const int fine : {0, 1}) {
        const Channel c{.cellsAcross = fine ? 40 : 20, .grid = grid};
        const std::string name = fmt::format("channel/{}/np{}", c.label(), processes);
        SCOPED_TRACE(name);
        const StopAndFloor solved = solve(c, processes);
        verifyStop(name, solved);
        const double exact = exactGradient(c), centre = 1.5 * c.speed();
        verifyRelative(name + "/gradient", solved.stop.gradient, exact, 0.01);
        verifyRelative(name + "/centre-speed", solved.stop.centreSpeed, centre, 0.01);
        verifyRelative(name + "/floor-gradient", solved.floor.gradient, exact, 0.01);
        verifyRelative(name + "/floor-centre-speed", solved.floor.centreSpeed, centre, 0.01);
        stopGradientError[fine] = std::abs(solved.stop.gradient / exact - 1);
        stopSpeedError[fine] = std::abs(solved.stop.centreSpeed / centre - 1);
        floorGradientError[fine] = std::abs(solved.floor.gradient / exact - 1);
        floorSpeedError[fine] = std::abs(solved.floor.centreSpeed / centre - 1);
    }
    const std::string name = fmt::format("channel/laminar/{}/np{}",
                                         grid == std::string("Structured") ? "structured" : "multi-level", processes);
    EXPECT_LT(stopGradientError[1], stopGradientError[0]) << name << ": the stop's gradient is no nearer at 40";
    EXPECT_LT(stopSpeedError[1], stopSpeedError[0]) << name << ": the stop's centre speed is no nearer at 40";
    // The observed order, log2 of the ratio of the errors at 20 and 40 cells across
    verify(name + "/floor-gradient-order", std::log2(floorGradientError[0] / floorGradientError[1]), 2, 0.5);
    verify(name + "/floor-centre-speed-order", std::log2(floorSpeedError[0] / floorSpeedError[1]), 2, 0.5);
}

/// Standard KE at Re_Dh 2e4 and 1e5, at 10 and 20 cells across: the friction factor 2 Dh (−dp/dx) / (ρ U²) from the
/// two sensors' pressures, and their speeds, within 1 % of their floor.
void verifyTurbulent(const char* grid, int processes)
{
    for (const double reynolds : {2e4, 1e5})
        for (const int cells : {10, 20}) {
            const Channel c{.cellsAcross = cells, .grid = grid, .reynolds = reynolds, .turbulent = true};
            const std::string name = fmt::format("channel/{}/np{}", c.label(), processes);
            SCOPED_TRACE(name);
            const StopAndFloor solved = solve(c, processes);
            verifyStop(name, solved);
            const double scale = 2 * (2 * gap) / (density * c.speed() * c.speed());
            verifyRelative(name + "/friction-factor-against-floor", -solved.stop.gradient * scale,
                           -solved.floor.gradient * scale, 0.01);
        }
}

} // namespace

/// The issue's case at its coarser grid, on either grid kind: the gradient at the stop lay 2.7 % from the floor's, and
/// the centre speed 1 %.
TEST(ChannelFlow, ALaminarChannelConvergesWithinAPercentOfItsFloorAndOfTheExactGradientOnEitherGrid)
{
    for (const char* grid : {"Structured", "Multi Level"}) {
        const Channel c{.grid = grid};
        const std::string name = "channel/" + c.label() + "/np1";
        SCOPED_TRACE(name);
        const StopAndFloor solved = solve(c, 1);
        verifyStop(name, solved);
        verifyRelative(name + "/gradient", solved.stop.gradient, exactGradient(c), 0.01);
        verifyRelative(name + "/centre-speed", solved.stop.centreSpeed, 1.5 * c.speed(), 0.01);
    }
}

/// Unheated, its temperature not solved: the stop weighed the reported pressures and speeds only where it solved the
/// temperature, and on the structured grid the channel was "Converged" at 175 iterations with the gradient 2.7 % and
/// the centre speed 1.0 % from their floor.
TEST(ChannelFlow, ALaminarChannelWhoseTemperatureIsNotSolvedConvergesWithinAPercentOfItsFloorOnEitherGrid)
{
    for (const char* grid : {"Structured", "Multi Level"}) {
        const Channel c{.grid = grid, .heated = false};
        const std::string name = "channel/" + c.label() + "/np1";
        SCOPED_TRACE(name);
        const StopAndFloor solved = solve(c, 1);
        verifyStop(name, solved);
        verifyRelative(name + "/gradient", solved.stop.gradient, exactGradient(c), 0.01);
        verifyRelative(name + "/centre-speed", solved.stop.centreSpeed, 1.5 * c.speed(), 0.01);
    }
}

TEST(SlowChannelFlow, TheLaminarGradientAndCentreSpeedApproachTheExactAtTheSecondOrderOnOneAndTwoProcesses)
{
    for (const char* grid : {"Structured", "Multi Level"})
        for (const int processes : {1, 2})
            verifyLaminarGrids(grid, processes);
}

TEST(SlowOnFourRanksChannelFlow, TheLaminarGradientAndCentreSpeedApproachTheExactAtTheSecondOrder)
{
    for (const char* grid : {"Structured", "Multi Level"})
        verifyLaminarGrids(grid, 4);
}

TEST(SlowChannelFlow, ATurbulentChannelConvergesWithinAPercentOfItsFloorOnOneAndTwoProcesses)
{
    for (const int processes : {1, 2})
        verifyTurbulent("Structured", processes);
}

TEST(SlowOnFourRanksChannelFlow, ATurbulentChannelConvergesWithinAPercentOfItsFloor)
{
    verifyTurbulent("Structured", 4);
}

/// The residuals meet their stop some 140 iterations before the pressures have settled: a run that its limit ends in
/// between has not converged, and says what it waits for, and how far.
TEST(ChannelFlow, ARunThatItsLimitEndsWhileItsPressuresSettleHasNotConvergedAndSaysWhy)
{
    NestrelRun run(channelModel({}));
    run.control().setSIValue(EntityModel::Number_of_Iterations_t, 250);
    run.save();
    ASSERT_EQ(run.run(), 0) << run.output;
    EXPECT_EQ(run.status(), "Not Converged");
    EXPECT_THAT(run.output, testing::HasSubstr("its residuals meet their stop ("));
    EXPECT_THAT(run.output, testing::MatchesRegex(
                                ".*, but the pressures, speeds and flows that it reports are still settling: the "
                                "pressure of the sensor (Upstream|Downstream) has some [0-9.e-]+ Pa to go, where the "
                                "stop allows [0-9.e-]+ Pa\\..*"));
}
