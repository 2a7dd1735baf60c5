// A solve on several ranks against the same on one.
#include "Support/Environment.h"
#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Decomposition/ParallelSolverEmulator.h"
#include "Ventrix/Project/FeatureSettings.h"

#include <gmock/gmock.h>

namespace {

using namespace CFDGenerator;
using namespace Support;

/// Air passes a heated block, and the refined cells around it.
struct Duct : TestCase {
    static constexpr Box box{{0, 0, 0}, {2, 0.5, 0.5}}, block{{0.75, 0, 0.125}, {1, 0.25, 0.375}};

    Duct(int rankCount, const Numerics& numerics)
        : TestCase(layout(numerics), {.turbulenceModel = "Standard_KE"}, numerics)
    {
        ranks = rankCount;
        addWalls("Duct");
        addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.25, .temperature = 18});
        addOpening("Outlet", inside(box, Side::XHigh));
        addObstruction("Block", block);
        addHeatSource("Heater", {{0.25, 0, 0}, {0.5, 0.25, 0.5}}, 1000);
    }

    /// Where cells of two sizes meet, a higher-order scheme chooses among the neighbours, and even on one rank can
    /// settle on either choice.
    static GridLayout layout(const Numerics& numerics)
    {
        GridLayout coarse = boxLayout(box, {16, 4, 4});
        if (numerics.convectionScheme == "FOU")
            coarse.zones = {{{{0.6, 0, 0}, {1.3, 0.5, 0.5}}, 1}};
        return coarse;
    }
};

double largestDifference(const Results& a, const Results& b, std::string_view variable)
{
    double largest = 0;
    for (int cell = 0; cell < a.grid().cellCount(); ++cell)
        if (const double difference = std::abs(a.value(variable, cell) - b.value(variable, cell));
            !(difference <= largest))
            largest = difference;
    return largest;
}

using SeveralRanks = OnSolvers;
INSTANTIATE_ON_ALL_SOLVERS(SeveralRanks);

TEST_P(SeveralRanks, ConvergeToTheSameField)
{
    for (const char* scheme : {"FOU", "SOU"}) {
        const Numerics chosen = numerics({.terminationFactor = 0.01, .convectionScheme = scheme});
        const Results one = Duct(1, chosen).solve();
        for (const int ranks : {3, 4})
            verify(named("duct-" + std::string(scheme) + "-on-" + std::to_string(ranks) + "-ranks"),
                   largestDifference(one, Duct(ranks, chosen).solve(), "Temperature"), 0, 0.01);
    }
}

TEST_P(SeveralRanks, AHigherOrderSchemeDoesNotSwingAfterTheStartFromRest)
{
    const Results settled = Duct(1, numerics({.convectionScheme = "SOU"})).solve();
    Duct early(2, numerics({.iterations = 40, .convectionScheme = "SOU"}));
    verify(named("sou-duct-after-40-iterations"),
           largestDifference(settled, early.solve(TestCase::Convergence::Optional), "Temperature"), 0, 1);
}

TEST_P(SeveralRanks, SaveTheSameTimeSteps)
{
    Duct one(1, numerics({.terminationFactor = 0.01})), three(3, numerics({.terminationFactor = 0.01}));
    for (Duct* duct : {&one, &three}) {
        duct->setTransient(1.2, 0.2, 2);
        duct->solve();
    }
    for (const double time : {0.4, 0.8, 1.2}) {
        const Results expected(one.store, time), merged(three.store, time);
        EXPECT_GT(largestDifference(expected, Results(one.store, time - 0.4), "Temperature"), 0.5);
        verify(named("transient-duct-on-3-ranks-at-" + std::to_string(std::lround(10 * time))),
               largestDifference(expected, merged, "Temperature"), 0, 0.01);
    }
}

TEST(SeveralRanksWithOptions, ConvergeToTheSameFieldAsOne)
{
    const std::function<void(Ventrix::Project&)> variants[] = {
        [](auto& project) { project.settings().useSSMethod = true; },
        [](auto& project) { project.GetVariableCntrl().setStoreMomentumFields(false); },
        [](auto& project) { project.settings().binaryOutput = false; },
        [](auto& project) { project.features().decomposition.useCoarseGraphForPartitioning = false; }};
    for (const auto& vary : variants) {
        const Numerics plain{.terminationFactor = 0.01, .mixedPrecisionSolver = false};
        Duct one(1, plain), two(2, plain);
        two.project().features().decomposition.type = Ventrix::DecompositionType::Unstructured;
        vary(one.project());
        vary(two.project());
        const Results expected = one.solve(), merged = two.solve();
        EXPECT_LT(largestDifference(expected, merged, "Temperature"), 0.01) << &vary - variants;
        for (int cell = 0; cell < merged.grid().cellCount(); ++cell)
            ASSERT_NEAR(merged.velocity(0, cell), expected.velocity(0, cell), 1e-3) << &vary - variants;
    }
}

/// On a structured grid the pressure's multigrid may go on below the coarsest level of the ranks' domains with levels
/// that every rank holds in full, the first of one cell a rank. They change the path of each solve, not its answer.
/// One rank has no domains to go on below. The residuals that the run records after each solve of the pressure and the
/// temperature tell whether the levels took part: on this duct they move the temperature's, while what they would move
/// of the pressure's lies beyond the record's digits.
void verifyMultigridBelowTheDomains(int ranks)
{
    const Numerics structured{
        .terminationFactor = 0.01, .mixedPrecisionSolver = false, .gridKind = Ventrix::GridKind::Structured};
    std::vector<Results> results;
    std::vector<std::string> residuals;
    for (const bool extend : {false, true}) {
        Duct duct(ranks, structured);
        duct.variable("Pressure").linearSolverSetting = "AMG";
        duct.project().settings().applyAmgExtension = extend;
        results.push_back(duct.solve());
        std::istringstream history(readFile(duct.store.getFileName("convergence")));
        std::string& lines = residuals.emplace_back();
        for (std::string line; std::getline(history, line);)
            if (line.starts_with("      Pressure:") || line.starts_with("      Temperature:"))
                lines += line + '\n';
        ASSERT_FALSE(lines.empty());
    }
    EXPECT_EQ(residuals[0] != residuals[1], ranks > 1)
        << (ranks > 1 ? "the levels below the domains took no part"
                      : "one rank has no domains, yet the solves changed");
    const std::string name = "structured-multigrid-below-the-domains-on-" + std::to_string(ranks) + "-ranks";
    verify(name + "-temperature", largestDifference(results[0], results[1], "Temperature"), 0, 0.01);
    double speed = 0;
    for (int cell = 0; cell < results[0].grid().cellCount(); ++cell)
        speed = std::max(speed, std::abs(results[0].velocity(0, cell) - results[1].velocity(0, cell)));
    verify(name + "-speed", speed, 0, 1e-3);
}

TEST(MultigridBelowTheDomains, KeepsTheAnswerOnOneAndTwoRanks)
{
    for (const int ranks : {1, 2})
        verifyMultigridBelowTheDomains(ranks);
}

TEST(SlowOnFourRanksMultigridBelowTheDomains, KeepsTheAnswer)
{
    verifyMultigridBelowTheDomains(4);
}

TEST_P(SeveralRanks, AllStopAtADivergenceAndReportIt)
{
    Duct duct(3, numerics());
    duct.addHeatSource("Runaway", {{1.75, 0, 0}, {2, 0.25, 0.25}}, 1e30); // on one rank only
    EXPECT_EQ(duct.run().exitCode, 0);
    EXPECT_NE(Ventrix::Project::GetRunTimeErrorMessage(duct.store).find("Divergent"), std::string::npos);
}

/// The unit is so long that the ranks with its return and with its supply do not even touch. Its controller's sensor
/// lies at the supply.
TEST(SeveralRanksWithEquipment, AUnitHoldsItsSetPointAcrossThem)
{
    constexpr Box duct{{0, 0, 0}, {8, 1, 1}}, body{{0.5, 0, 0}, {7.5, 1, 1}};
    TestCase c(boxLayout(duct, {32, 2, 2}));
    c.ranks = 4;
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {1, 26});
    const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
    const auto& unit =
        c.addCoolingUnit("Unit", {body, {outside(body, Side::XHigh)}, {outside(body, Side::XLow)}, 1}, {18, 15e3});
    const Results results = c.solve();
    verify("unit-across-ranks-return", results.monitor(unit, Ventrix::Monitor::MeanInflowTemperature), 26, 0.01);
    verify("unit-across-ranks-supply", results.monitor(outlet, Ventrix::Monitor::MeanOutflowTemperature), 18, 0.1);
}

TEST(ParallelSolverEmulator, ReachesTheSameTemperatureAndKeepsItsOwnCopy)
{
    const Numerics plain{.terminationFactor = 0.01, .mixedPrecisionSolver = false};
    const Results expected = Duct(1, plain).solve();
    const ScopedVariable logs("KV_ORVIX_AMG_LOG", "1");
    for (const auto& [ranks, solver, isDouble] :
         {std::tuple{1, "AMG", false}, {1, "AMG", true}, {1, "CR", true}, {2, "AMG", true}}) {
        Duct duct(ranks, plain);
        duct.project().features().emulator = {.on = true, .doublePrecision = isDouble, .numberOfPartitions = 3};
        duct.variable("Temperature").linearSolverSetting = solver;
        const Results results = duct.solve();
        EXPECT_LT(largestDifference(expected, results, "Temperature"), 0.01) << ranks << solver << isDouble;
        EXPECT_EQ(std::filesystem::exists(duct.store.getPrtGraphFileName()), solver == std::string("AMG"));
        if (ranks == 1 && solver == std::string("AMG")) {
            EXPECT_THAT(readFile(duct.store.getAmgLogFileName()),
                        testing::HasSubstr(" Outer Iteration= 3\n  Level= 0 "));
        }

        EXPECT_THAT(readFile(duct.store.getFileName("convergence")),
                    testing::HasSubstr(std::string("Thermal Solver Precision: ") + (isDouble ? "Double" : "Single")));

        Ventrix::EmulatedSolution own{isDouble};
        own.read(duct.store.getESolFieldFileName());
        ASSERT_EQ(std::ssize(own.values), results.grid().cellCount());
        for (int cell = 0; cell < results.grid().cellCount(); ++cell)
            ASSERT_NEAR(own.values[cell], results.temperature(cell), 1e-4);
    }
}

/// The mixed-precision solver solves every equation in a system of its own, the temperature's too: the emulator stands
/// aside, and neither cuts the grid into parts nor keeps a copy of the temperature.
TEST(ParallelSolverEmulator, LeavesTheTemperatureToTheMixedPrecisionSolver)
{
    const Numerics mixed{.terminationFactor = 0.01, .mixedPrecisionSolver = true};
    Duct alone(1, mixed);
    alone.variable("Temperature").linearSolverSetting = "AMG";
    const Results expected = alone.solve();
    for (const auto& [ranks, isDouble] : {std::pair{1, false}, {1, true}, {2, true}}) {
        Duct duct(ranks, mixed);
        duct.project().features().emulator = {.on = true, .doublePrecision = isDouble, .numberOfPartitions = 3};
        duct.variable("Temperature").linearSolverSetting = "AMG";
        // What an earlier run with the emulator kept is not cut for the ranks, nor replaced.
        duct.write();
        const int cells = Results(duct.store).grid().cellCount();
        const Ventrix::EmulatedSolution earlier{isDouble, std::vector<double>(cells, 99)};
        earlier.write(duct.store.getESolFieldFileName());
        duct.afterDistributing = [&] {
            for (int rank = 0; rank < ranks; ++rank)
                EXPECT_FALSE(std::filesystem::exists(duct.store.domainStore(rank).getESolFieldFileName())) << rank;
        };
        const ProcessResult run = duct.runStored();
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ASSERT_FALSE(Ventrix::Project::HasRunTimeError(duct.store)) << run.output;
        const Results results(duct.store);

        if (ranks == 1) {
            EXPECT_EQ(largestDifference(expected, results, "Temperature"), 0) << isDouble;
            EXPECT_FALSE(std::filesystem::exists(duct.store.getPrtGraphFileName())) << isDouble; // no parts
        } else {
            EXPECT_LT(largestDifference(expected, results, "Temperature"), 0.01);
        }
        EXPECT_THAT(readFile(duct.store.getFileName("convergence")),
                    testing::HasSubstr("Mixed Precision Solver: Single\n"));
        Ventrix::EmulatedSolution kept{isDouble};
        kept.read(duct.store.getESolFieldFileName());
        EXPECT_EQ(kept.values, earlier.values) << ranks << isDouble;
    }
}

TEST(SeveralRanksWithMultigrid, SolveTheTemperatureHoweverTheLevelsAreMadeAndCut)
{
    const std::function<void(Ventrix::Project&)> variants[] = {
        [](auto&) {}, [](auto& project) { project.settings().couplingLevel = 1; },
        [](auto& project) { project.settings().agglomerationType = 1; },
        [](auto& project) { project.features().decomposition.useEdgeWeightedPartitioning = true; }};
    const Results one = Duct(1, {.terminationFactor = 0.01}).solve();
    for (const auto& vary : variants) {
        Duct duct(3, {.terminationFactor = 0.01});
        duct.project().features().decomposition.type = Ventrix::DecompositionType::Unstructured;
        duct.variable("Temperature").linearSolverSetting = "AMG";
        vary(duct.project());
        EXPECT_LT(largestDifference(one, duct.solve(), "Temperature"), 0.01) << &vary - variants;
    }
}

} // namespace
