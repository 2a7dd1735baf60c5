// Natural convection in a square cavity with a hot and a cold side wall, against de Vahl Davis (1983).

#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Project/ConvergenceHistory.h"

#include <gmock/gmock.h>

#include <cmath>
#include <fstream>

namespace {

using namespace CFDGenerator;
using namespace Support;

class HeatedCavity : public OnSolvers {
protected:
    struct Answer {
        double nusselt;         ///< of the hot wall
        double coldWallNusselt; ///< of the heat that the cold wall takes
        double risingSpeed;     ///< m/s, beside the hot wall at mid-height
    };

    static Answer solve(double rayleigh, int cells, double terminationFactor)
    {
        constexpr double gravity = 9.81, difference = 10, prandtl = 0.71;
        Fluid air;
        air.conductivity = air.viscosity * air.specificHeat / prandtl;
        const double viscosity = air.viscosity / air.density;
        const double side =
            std::cbrt(rayleigh * viscosity * viscosity / (prandtl * gravity * air.expansivity * difference));

        const Box cavity{{0, 0, 0}, {side, side, side}};
        TestCase c(boxLayout(cavity, {cells, cells, 1}), {.fluid = air, .gravity = Vector{0, -gravity, 0}},
                   numerics({.iterations = 100000, .terminationFactor = terminationFactor, .convectionScheme = "CDS"}));
        const auto& hot = c.addWall("Hot", inside(cavity, Side::XLow), {.temperature = 20 + difference / 2});
        const auto& cold = c.addWall("Cold", inside(cavity, Side::XHigh), {.temperature = 20 - difference / 2});
        c.addWalls("Insulated", std::array{Side::YLow, Side::YHigh});
        const Results results = c.solve();

        const double conduction = air.conductivity * difference * side;
        return {results.conductionFrom(hot, 20 + difference / 2, air.conductivity) / conduction,
                -results.conductionFrom(cold, 20 - difference / 2, air.conductivity) / conduction,
                results.velocity(1, results.cellAt({0.1 * side, 0.49 * side, 0.5 * side}))};
    }

    static void check(const std::string& name, double rayleigh, int cells, double nusselt)
    {
        const Answer answer = solve(rayleigh, cells, 0.01);
        verifyRelative(named("cavity-nusselt-" + name), answer.nusselt, nusselt, 0.02);
        verifyRelative(named("cavity-cold-wall-" + name), answer.coldWallNusselt, answer.nusselt, 0.005);
        EXPECT_GT(answer.risingSpeed, 0) << "Warm air rises";
    }
};

TEST_P(HeatedCavity, MatchesTheBenchmarkAtRayleigh1e4)
{
    check("Ra1e4", 1e4, 32, 2.243);
}

TEST_P(HeatedCavity, MatchesTheBenchmarkAtRayleigh1e5)
{
    check("Ra1e5", 1e5, 64, 4.519);
}

INSTANTIATE_ON_ALL_SOLVERS(HeatedCavity);

using SlowHeatedCavity = HeatedCavity;

/// As a new user would try a grid study: where the solve stops by default, its answer has stopped moving.
TEST_P(SlowHeatedCavity, HasSettledWhereItStopsByDefaultAtRayleigh1e6)
{
    const double stop = CFDGenerator::defaultTerminationFactor("CDS");
    const Answer stopped = solve(1e6, 128, stop), tighter = solve(1e6, 128, stop / 100);
    verifyRelative(named("cavity-Ra1e6-128-settled/nusselt"), stopped.nusselt, tighter.nusselt, 0.01);
    verifyRelative(named("cavity-Ra1e6-128-settled/rising-speed"), stopped.risingSpeed, tighter.risingSpeed, 0.01);
}

INSTANTIATE_ON_BOTH_GRIDS(SlowHeatedCavity);

/// A small cavity with QUICK, at the default stop and at one 100 times tighter, which lies below what floats resolve:
/// the tighter solve ends within a few hundred iterations of its floor, and says so, where its answer is that of the
/// default stop; the default stop is reached, and says nothing of a floor.
TEST(ResidualFloor, AStopBelowWhatFloatsResolveEndsAtTheFloorAndSaysSo)
{
    constexpr double gravity = 9.81, difference = 10, prandtl = 0.71, rayleigh = 1e4;
    constexpr int limit = 20000;
    Fluid air;
    air.conductivity = air.viscosity * air.specificHeat / prandtl;
    const double viscosity = air.viscosity / air.density;
    const double side =
        std::cbrt(rayleigh * viscosity * viscosity / (prandtl * gravity * air.expansivity * difference));
    const Box cavity{{0, 0, 0}, {side, side, side}};

    struct Run {
        int iterations;
        double largestRatio; ///< of the last residuals over their stops
        std::string floor;   ///< what the solver said of a floor
        double nusselt;
    };
    const auto run = [&](double scale) {
        TestCase c(boxLayout(cavity, {16, 16, 1}), {.fluid = air, .gravity = Vector{0, -gravity, 0}},
                   {.iterations = limit,
                    .terminationFactor = defaultTerminationFactor("QUICK") * scale,
                    .convectionScheme = "QUICK"});
        const auto& hot = c.addWall("Hot", inside(cavity, Side::XLow), {.temperature = 20 + difference / 2});
        c.addWall("Cold", inside(cavity, Side::XHigh), {.temperature = 20 - difference / 2});
        c.addWalls("Insulated", std::array{Side::YLow, Side::YHigh});
        const Results results = c.solve(TestCase::Convergence::Optional);
        std::ifstream record(c.store.getFileName("convergence"));
        double largest = 0;
        Ventrix::forEachResidualRecord(record, [&](const auto&, const auto& residuals) {
            largest = 0;
            for (const auto& residual : residuals)
                largest = std::max(largest, residual.ratio);
        });
        // The progress file holds its messages among binary records.
        const std::string progress = readFile(c.progressFile());
        const std::size_t said = progress.find("The residuals"), end = progress.find("iterations.", said);
        return Run{c.iterations, largest, said == std::string::npos ? "" : progress.substr(said, end + 11 - said),
                   results.conductionFrom(hot, 20 + difference / 2, air.conductivity) /
                       (air.conductivity * difference * side)};
    };

    const Run standard = run(1), tight = run(0.01);
    EXPECT_LT(standard.largestRatio, 1);
    EXPECT_EQ(standard.floor, "");

    EXPECT_GT(tight.largestRatio, 1) << "the floor lies above the stop";
    EXPECT_LT(tight.iterations, 2000) << "the floor is reported within a few hundred iterations";
    EXPECT_GT(tight.iterations, standard.iterations);
    EXPECT_THAT(tight.floor, testing::MatchesRegex("The residuals have stopped falling at [0-9.]+ times the stop; "
                                                   "the answer has not moved by more than [-0-9.e]+ m/s in "
                                                   "velocity and [-0-9.e]+ K in temperature over the last 200 "
                                                   "iterations\\."));
    EXPECT_NEAR(tight.nusselt, standard.nusselt, 1e-3 * standard.nusselt);
}

} // namespace
