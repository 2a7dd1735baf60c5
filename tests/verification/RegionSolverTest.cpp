// Region solvers, direct solvers and a potential flow to start from are other ways to the same answer.

#include "Support/NestrelRun.h"
#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/RegionSolvers/FlowRegionSolvers.h"
#include "Ventrix/RegionSolvers/ResidualHistory.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"

#include <gmock/gmock.h>

using namespace CFDGenerator;
using namespace Support;
using testing::HasSubstr;
using Ventrix::Monitor;

namespace {

constexpr Box both{{0, 0, 0}, {1.6, 0.8, 0.4}}, lower{both.min, {1.6, 0.4, 0.4}}, upper{{0, 0.4, 0}, both.max};
constexpr double flow = 0.004, density = 1.19;

/// Two ducts, one above the other, each an air space of its own. The upper one may end in a fixed flow.
struct TwoDucts : TestCase {
    explicit TwoDucts(bool upperIsOpen = true, Numerics numerics = {}, const std::vector<std::string>& shownFields = {})
        : TestCase(boxLayout(both, {16, 8, 4}), {.fluid = {.viscosity = 1e-3}, .scalars = shownFields},
                   (numerics.terminationFactor = 0.01, numerics))
    {
        for (const std::string& name : shownFields)
            variable(name).maximumInnerIterations = 0;
        addWalls("Walls");
        addPartition("Floor", outside(lower, Side::YHigh));
        addFixedFlow("Lower In", inside(lower, Side::XLow), {.flow = flow});
        addOpening("Lower Out", inside(lower, Side::XHigh));
        addFixedFlow("Upper In", inside(upper, Side::XHigh), {.flow = 2 * flow});
        if (upperIsOpen)
            addOpening("Upper Out", inside(upper, Side::XLow));
        else
            addFixedFlow("Upper Out", inside(upper, Side::XLow), {.flow = -2 * flow});
        addObstruction("Step", Box{{0.4, 0, 0}, {0.6, 0.2, 0.4}});
        addHeatSource("Heater", {{0.8, 0.2, 0}, {1, 0.6, 0.2}}, 20);
        project().features().gpu.minimumGpuMatrixSize = 0;
    }

    /// The runner's step before it starts the solver.
    std::unique_ptr<Ventrix::Project> prepare()
    {
        write();
        auto prepared = std::make_unique<Ventrix::Project>(store);
        prepared->Read();
        prepared->SetMode(Ventrix::RunMode::NoSolverData);
        prepared->Init();
        return prepared;
    }
};

/// Speeds along the ducts and temperature rises.
struct Answer {
    std::vector<double> speeds, rises;

    explicit Answer(const Results& results)
    {
        for (int cell = 0; cell < results.grid().cellCount(); ++cell)
            if (results.grid().isFlowCell(cell)) {
                speeds.push_back(results.velocity(0, cell));
                rises.push_back(results.temperature(cell) - 20);
            }
    }

    /// The largest difference, as a share of the largest value.
    double differenceFrom(const Answer& other) const
    {
        double largest = 0;
        for (const auto list : {&Answer::speeds, &Answer::rises})
            for (std::size_t i = 0; i < speeds.size(); ++i)
                largest =
                    std::max(largest, std::abs((this->*list)[i] - (other.*list)[i]) / std::ranges::max(other.*list));
        return largest;
    }
};

const Answer& mainSolversAnswer(bool upperIsOpen = true)
{
    static std::map<bool, Answer> answers;
    if (!answers.contains(upperIsOpen))
        answers.emplace(upperIsOpen, TwoDucts(upperIsOpen).solve());
    return answers.at(upperIsOpen);
}

constexpr double sameAnswer = 2e-3;

struct Way {
    const char* pressure;
    bool byRegion;
    int ranks;
    const char* temperature = "AMG";
    bool upperIsOpen = true;

    std::string name() const
    {
        return std::string(pressure) + (byRegion ? "_regions_" : "_whole_") + std::to_string(ranks) +
               (upperIsOpen ? "" : "_closed");
    }
    friend std::ostream& operator<<(std::ostream& out, const Way& way) { return out << way.name(); }
};

struct OtherSolvers : testing::TestWithParam<Way> {};

struct Start {
    const char* name;
    Ventrix::PotentialFlowSettings settings;
    Numerics numerics = {};

    friend std::ostream& operator<<(std::ostream& out, const Start& start) { return out << start.name; }
};

struct PotentialFlow : testing::TestWithParam<Start> {};

/// The largest error of the mass flow through a cross-section of the lower duct, as a share of that flow.
double massErrorOf(const Ventrix::Project& project)
{
    const Ventrix::ComputationalGrid& grid = *project.GetComputationalGridPtr();
    std::map<long, double> sections;
    for (int face = 0; face < grid.faceCount(); ++face)
        if (const Point at = grid.faceCentre(face);
            grid.faceDirection(face) == 0 && at.y < 0.4 && at.x > 0.05 && at.x < 1.55)
            sections[std::lround(10 * at.x)] += project.GetSolutionMatrix()->GetFaceCellsAndFlux(face).value;
    double largest = sections.size() == 15 ? 0 : 1;
    for (const auto& [x, massFlow] : sections)
        largest = std::max(largest, std::abs(massFlow / (density * flow) - 1));
    return largest;
}

} // namespace

TEST_P(OtherSolvers, GiveTheMainSolversAnswer)
{
    const Way way = GetParam();
    TwoDucts c(way.upperIsOpen);
    c.ranks = way.ranks;
    c.variable("Pressure").linearSolverSetting = way.pressure;
    c.variable("Temperature").linearSolverSetting = way.temperature;
    Ventrix::SolutionRegionCntrl& spaces = c.project().GetSolutionRegionCntrl();
    spaces.useRegionSolvers = spaces.correctFlowOnlyRegionBoundaries = way.byRegion;
    verify("same-answer/" + way.name(), Answer(c.solve()).differenceFrom(mainSolversAnswer(way.upperIsOpen)), 0,
           sameAnswer);
}

INSTANTIATE_TEST_SUITE_P(, OtherSolvers,
                         testing::ValuesIn<Way>({{"CR", true, 1},
                                                 {"AMG", true, 1},
                                                 {"CHOL_D", true, 1, "AMG", false},
                                                 {"AMGX", true, 1},
                                                 {"AMG", true, 3},
                                                 {"CHOL_D", true, 3, "AMG", false},
                                                 {"CHOL_D", false, 1, "SLU_D"},
                                                 {"CHOL_D", false, 1, "AMG", false},
                                                 {"CG_ICHOL", false, 3, "AMGX"}}),
                         [](const auto& test) { return test.param.name(); });

TEST(RegionSolvers, AnOutflowThatHoldsThePressureActsAsAnOpening)
{
    for (const int ranks : {1, 3}) {
        TwoDucts c(false);
        c.ranks = ranks;
        Ventrix::SolutionRegionCntrl& spaces = c.project().GetSolutionRegionCntrl();
        spaces.useRegionSolvers = spaces.correctFlowOnlyRegionBoundaries = true;
        spaces.applyFixPressureForOutflowBoundaries = true;
        verify("outflow-as-opening/" + std::to_string(ranks), Answer(c.solve()).differenceFrom(mainSolversAnswer()), 0,
               sameAnswer);
    }
}

TEST(RegionSolvers, OnlyTheRecordedOutflowOfASpaceHoldsItsPressureSoThatTheOthersKeepTheirFlows)
{
    // A duct whose air leaves by two fixed flows: nothing fixes its pressure level.
    constexpr Box duct{{0, 0, 0}, {1, 0.4, 0.2}};
    TestCase c(boxLayout(duct, {10, 4, 2}), {}, {.terminationFactor = 0.01});
    c.addFixedFlow("In", inside(duct, Side::XLow), {.flow = flow});
    c.addFixedFlow("Lower Out", inside({duct.min, {1, 0.2, 0.2}}, Side::XHigh), {.flow = -flow / 4});
    c.addFixedFlow("Upper Out", inside({{0, 0.2, 0}, duct.max}, Side::XHigh), {.flow = -3 * flow / 4});
    Ventrix::SolutionRegionCntrl& spaces = c.project().GetSolutionRegionCntrl();
    spaces.useRegionSolvers = spaces.correctFlowOnlyRegionBoundaries = true;
    spaces.applyFixPressureForOutflowBoundaries = true;
    c.write();
    Ventrix::Project project(c.store);
    project.Read();
    project.Init();

    ASSERT_EQ(project.GetRegionCntrl().negativeFixFlowFaceRegions.size(), 2u);
    const Ventrix::FaceRegion &first = *project.GetRegionCntrl().negativeFixFlowFaceRegions.front(),
                              &last = *project.GetRegionCntrl().negativeFixFlowFaceRegions.back();
    EXPECT_EQ(project.GetSolutionRegionCntrl().solutionRegions.at(0)->fixValueBoundary.id, last.index);
    EXPECT_TRUE(last.pressureReferenceRegion && last.pressureReferenceFixed);
    EXPECT_FALSE(first.pressureReferenceRegion || first.pressureReferenceFixed)
        << "a second outflow that held the pressure too would no longer keep its own flow";
}

TEST(RegionSolvers, CholeskyNeedsAPressureLevelAndTheSummaryListsTheSpaces)
{
    TwoDucts c(false);
    c.variable("Pressure").linearSolverSetting = "CHOL_D";
    c.project().GetSolutionRegionCntrl().useRegionSolvers = true;
    c.project().GetSolutionRegionCntrl().writeRegionSummary = true;
    EXPECT_THAT(c.run().output, HasSubstr("does not support pure fix flow boundary conditions"));
    EXPECT_EQ(readFile(c.store.getFileName("flowregionsummary")),
              "Number Of Regions=2\n\nReg= 0 nCells= 240  Passive= No\nReg= 1 nCells= 256  Passive= No\n");
}

TEST(RegionSolvers, ASealedSpaceCirculatesAsItDoesWithTheMainSolver)
{
    const auto answerOf = [](const char* solver, bool byRegion, int ranks) {
        TestCase c(boxLayout({{0, 0, 0}, {0.4, 0.4, 0.1}}, {12, 12, 2}),
                   {.fluid = {.viscosity = 1e-3, .conductivity = 1}, .gravity = Vector{0, -9.81, 0}},
                   {.terminationFactor = 0.01});
        c.ranks = ranks;
        c.addWalls("Warm", std::array{Side::XLow}, {.temperature = 30});
        c.addWalls("Cold", std::array{Side::XHigh}, {.temperature = 20});
        c.variable("Pressure").linearSolverSetting = solver;
        c.project().features().gpu.minimumGpuMatrixSize = 0;
        Ventrix::SolutionRegionCntrl& spaces = c.project().GetSolutionRegionCntrl();
        spaces.useRegionSolvers = spaces.correctFlowOnlyRegionBoundaries = byRegion;
        return Answer(c.solve());
    };
    const Answer main = answerOf("CR", false, 1);
    for (const Way& way : {Way{"CR", true, 2}, Way{"CHOL_D", true, 1}})
        verify("sealed-space/" + way.name(), answerOf(way.pressure, way.byRegion, way.ranks).differenceFrom(main), 0,
               sameAnswer);
}

namespace {

struct Range {
    double least = 1e20, most = -1e20;
    void take(double value) { least = std::min(least, value), most = std::max(most, value); }
};

/// How much each region system's diagonal exceeds the sum of its other coefficients, as a share of that sum, over
/// the free rows: of the air spaces whose pressure level nothing holds, and of the others.
struct Raises {
    Range passive, held;
};

Raises diagonalRaisesAfterOneIteration(float falseTimeStep)
{
    // The lower duct has fixed flows in and out, the upper one is sealed.
    TestCase c(boxLayout(both, {16, 8, 4}), {.fluid = {.viscosity = 1e-3}}, {.iterations = 1});
    c.addWalls("Walls");
    c.addPartition("Floor", outside(lower, Side::YHigh));
    c.addFixedFlow("Lower In", inside(lower, Side::XLow), {.flow = flow});
    c.addFixedFlow("Lower Out", inside(lower, Side::XHigh), {.flow = -flow});
    c.addHeatSource("Heater", {{0.8, 0.5, 0}, {1, 0.7, 0.2}}, 20);
    c.variable("Pressure").falseTimeStep = falseTimeStep;
    c.project().GetSolutionRegionCntrl().useRegionSolvers = true;
    c.write();
    Ventrix::Project project(c.store);
    project.SetMode(Ventrix::RunMode::SolverRun);
    project.Read();
    project.Init();
    project.Solve();

    Raises raises;
    const auto& regions = project.GetSolutionRegionCntrl().solutionRegions;
    const std::span<const Ventrix::RegionSolver> solvers = project.GetRegionSolvers()->regionSolvers();
    EXPECT_EQ(solvers.size(), 2u);
    for (std::size_t region = 0; region < solvers.size(); ++region) {
        const CFDGeometry::CsrSystem system = solvers[region].solver->buildCsr();
        for (int row = 0; row < system.rowCount(); ++row) {
            double diagonal = 0, others = 0;
            for (int entry = system.rowPositions[row]; entry < system.rowPositions[row + 1]; ++entry)
                (system.columnIndices[entry] == row ? diagonal : others) += std::abs(system.values[entry]);
            if (diagonal < 1e9 && others > 0)
                (regions[region]->isPassive() ? raises.passive : raises.held).take(diagonal / others - 1);
        }
    }
    return raises;
}

} // namespace

TEST(RegionSolvers, WithoutAFalseTimeStepOnlyASpaceThatNothingHoldsHasItsDiagonalRaised)
{
    // The assembly of the pressure already raises a sealed space's diagonal by the factor 1.0001, once.
    constexpr double sealed = 1e-4;
    struct Step {
        float falseTimeStep;
        double passive, held;
    };
    for (const auto& [falseTimeStep, passive, held] :
         {Step{0, (1 + sealed) * (1 + 1e-4) - 1, 0}, Step{1e10, (1 + sealed) * (1 + 1e-4) - 1, 0},
          Step{1e12, (1 + sealed) * (1 + 1e-4) - 1, 0}, Step{4, (1 + sealed) * 1.25 - 1, 0.25}}) {
        SCOPED_TRACE(falseTimeStep);
        const auto [inPassive, inHeld] = diagonalRaisesAfterOneIteration(falseTimeStep);
        for (const auto& [range, expected] : {std::pair{inPassive, passive}, {inHeld, held}}) {
            EXPECT_NEAR(range.least, expected, 2e-6);
            EXPECT_NEAR(range.most, expected, 2e-6);
        }
    }
}

// Only the structured matrix can solve the pressure one air space at a time; on the multi-level grid the pressure of
// several spaces keeps the solver of the whole.
TEST(RegionSolvers, ThePressureOfSeveralSpacesIsSolvedByRegionOnlyOnTheStructuredGrid)
{
    for (const auto& [kind, solver] : {std::pair{Ventrix::GridKind::Structured, "CR_ILU0_MR"},
                                       {Ventrix::GridKind::MultiLevel, "CR_ILU0"}}) {
        TestCase c(boxLayout(both, {16, 8, 4}), {.fluid = {.viscosity = 1e-3}}, {.iterations = 1, .gridKind = kind});
        c.addWalls("Walls");
        c.addPartition("Floor", outside(lower, Side::YHigh));
        c.addFixedFlow("Lower In", inside(lower, Side::XLow), {.flow = flow});
        c.addFixedFlow("Lower Out", inside(lower, Side::XHigh), {.flow = -flow});
        c.addHeatSource("Heater", {{0.8, 0.5, 0}, {1, 0.7, 0.2}}, 20); // keeps the sealed duct a space of its own
        c.write();
        Ventrix::Project project(c.store);
        project.SetMode(Ventrix::RunMode::SolverRun);
        project.Read();
        project.Init();

        ASSERT_EQ(project.GetSolutionRegionCntrl().solutionRegions.size(), 2u) << solver;
        const Ventrix::Variable* pressure = project.GetVariableCntrl().findVariable("Pressure");
        ASSERT_TRUE(pressure && pressure->linearSolver);
        EXPECT_EQ(pressure->linearSolver->name(), solver);
    }
}

TEST(RegionSolvers, AFieldShowsWhichRankSolvesEachCell)
{
    TwoDucts c(true, {}, {"RegionPartition"});
    c.project().GetSolutionRegionCntrl().useRegionSolvers = true;
    c.ranks = 2;
    const Results results = c.solve();
    std::map<double, int> cells;
    for (int cell = 0; cell < results.grid().cellCount(); ++cell)
        ++cells[results.value("RegionPartition", cell)];
    EXPECT_EQ(cells[-1], 16); // the step
    EXPECT_NEAR(cells[0], 248, 15);
    EXPECT_EQ(cells[0] + cells[1], 496);
}

TEST_P(PotentialFlow, ConservesMassAndLeavesTheAnswerAsItIs)
{
    const Start& start = GetParam();
    TwoDucts c(true, start.numerics);
    c.project().features().potentialFlow = start.settings;
    c.project().features().potentialFlow.enabled = true;
    verify(std::string("potential-flow-mass/") + start.name, massErrorOf(*c.prepare()), 0, 1e-3);
    EXPECT_THAT(readFile(c.store.getFileName("flowpotentialconvergence")), HasSubstr("Solution has converged!"));

    // What the solver starts from
    Ventrix::Project solver(c.store);
    solver.SetMode(Ventrix::RunMode::SolverRun);
    solver.Read();
    solver.Init();
    EXPECT_LT(massErrorOf(solver), 1e-3);

    ASSERT_EQ(c.runStored().exitCode, 0);
    const Answer fromRest(TwoDucts(true, start.numerics).solve());
    verify(std::string("potential-flow-start/") + start.name, Answer(Results(c.store)).differenceFrom(fromRest), 0,
           sameAnswer);
}

INSTANTIATE_TEST_SUITE_P(
    , PotentialFlow,
    testing::ValuesIn<Start>(
        {{"WholeField", {.linearSolverName = "AMG"}},
         {"PlainArrays", {}, {.mixedPrecisionSolver = false}},
         {"Structured", {.useRegionSolvers = true}, {.gridKind = Ventrix::GridKind::Structured}},
         {"ReorderedRegions", {.useRegionSolvers = true, .reorderCells = true, .linearSolverName = "AMG"}},
         {"DirectRegions", {.useRegionSolvers = true, .doublePrecision = true, .linearSolverName = "CHOL_D"}},
         {"CoarseStart", {.useRegionSolvers = true, .useCoarseRegionSolvers = true, .coarseCellThreshold = 100}}}),
    [](const auto& test) { return test.param.name; });

// The file of a potential solve holds its settings, the flow cells, one record an iteration, the balance of what flows
// in and out, and its verdict; its reader gives back each iteration's normalised residual.
TEST(PotentialFlowFile, HoldsEachIterationAndTheBalanceAndIsReadBack)
{
    TwoDucts c;
    c.project().features().potentialFlow.enabled = true;
    c.prepare();
    const std::string text = readFile(c.store.getFileName("flowpotentialconvergence"));
    for (const char* line :
         {"Solution Procedure : Whole Field\nPrecision : Single\nLinear Solver : CR\n\n"
          "Number Of Flow Regions= 1\n",
          "Number of Cells= 496\n\nStarting Solution For Flow Potential...\n\n  Outer Iteration= 0\n",
          "\n\nSolution has converged!\nRun has been finished\n", "CPU statistics:\nInitialising Data   - "})
        EXPECT_THAT(text, HasSubstr(line));

    double in = 0, out = 0;
    const std::size_t balance = text.find("  Total Flow In= ");
    ASSERT_NE(balance, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + balance, "  Total Flow In= %lf  Total Flow Out= %lf", &in, &out), 2);
    EXPECT_NEAR(in, 3 * flow * density, 1e-6);
    EXPECT_NEAR(out, in, 1e-6);

    std::istringstream file(text);
    Ventrix::ResidualHistory history;
    history.read(file, "flow potential");
    ASSERT_FALSE(history.iterations.empty());
    std::size_t records = 0;
    for (std::size_t at = text.find("  Outer Iteration= "); at != std::string::npos;
         at = text.find("  Outer Iteration= ", at + 1))
        ++records;
    EXPECT_EQ(history.iterations.size(), records);
    EXPECT_EQ(history.activeRegions, std::vector<int>{0});
    const auto& last = history.iterations.back().residuals;
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].first, 0);
    EXPECT_LT(last[0].second, 1);
}

TEST(PotentialFlowModes, TheCoarseCellsAloneGiveTheSpeedOfAStraightDuct)
{
    TwoDucts c;
    c.project().features().potentialFlow = {.enabled = true,
                                            .useRegionSolvers = true,
                                            .useCoarseRegionSolvers = true,
                                            .coarseCellThreshold = 100,
                                            .velocityOnly = true};
    c.prepare();
    const Results results(c.store);
    EXPECT_NEAR(results.velocity(0, results.cellAt({0.85, 0.65, 0.15})), -2 * flow / 0.16, 5e-4);
}

TEST(PotentialFlowModes, FieldsShowTheCoarseAndTheFinePotential)
{
    TwoDucts c(true, {}, {"CrsField", "Potential"});
    c.project().features().potentialFlow = {
        .enabled = true, .useRegionSolvers = true, .useCoarseRegionSolvers = true, .coarseCellThreshold = 100};
    c.prepare();
    // In the upper duct it rises from the opening by the mass flux for each metre. The coarse cell has its centre at
    // 0.9 m, and the first one sees the opening's faces aslant, as if they were 0.05 m further off.
    const Results results(c.store);
    const int cell = results.cellAt({0.85, 0.65, 0.15});
    const double massFlux = density * 2 * flow / 0.16;
    EXPECT_NEAR(results.value("Potential", cell), 0.85 * massFlux, 1e-3 * massFlux);
    EXPECT_NEAR(results.value("CrsField", cell), 0.95 * massFlux, 1e-3 * massFlux);
}

TEST(PotentialFlowModes, AFrozenOneCarriesTheHeatOut)
{
    TwoDucts c;
    c.project().features().potentialFlow.enabled = true;
    c.project().settings().freezeFlow = true;
    c.prepare();
    ASSERT_EQ(c.runStored().exitCode, 0);
    const Results results(c.store);
    double heat = 0;
    for (const Ventrix::FaceRegion* boundary : results.project().GetRegionCntrl().fixedFlowFaceRegions)
        if (const auto& values = boundary->monitor.values; values[Monitor::MassOutflow] > 0)
            heat += 1005 * values[Monitor::MassOutflow] * (values[Monitor::MeanOutflowTemperature] - 20);
    verifyRelative("frozen-potential-flow-heat", heat, 20, 0.01);
}

TEST(SolverChoices, OfAModelFileReachTheSolver)
{
    std::string text = exampleText("heated-duct.xml");
    text.insert(text.find("Gravity="), "Pressure_Solver='GPU' Temperature_Solver='Conjugate Residual' "
                                       "Use_Region_Solvers='Yes' Start_From_Potential_Flow='Yes' ");
    NestrelRun duct(text);
    duct.solve();
    EXPECT_NEAR(duct.result("Outlet", "Air Temperature"), 21.34, 0.02);
    EXPECT_THAT(duct.output, HasSubstr("run on the processor"));
    EXPECT_THAT(readFile(duct.store.getFileName("solregioninfo")), HasSubstr("Linear Solver= AMGX"));
    EXPECT_THAT(readFile(duct.store.getFileName("flowpotentialconvergence")), HasSubstr("Solution has converged!"));
}

/// A process's share of a region has no multigrid levels: on several processes the region solvers of a multigrid
/// solve by conjugate residuals, and the run says so. Without the change the levelless multigrid relaxes only, and
/// takes other iterations to another answer, if one close to it.
TEST(RegionSolvers, OnSeveralProcessesAMultigridRegionSolverIsConjugateResidualsAndTheRunSaysSo)
{
    constexpr std::string_view said =
        "Region solvers have no multigrid on several processes. CR is used in place of AMG.";
    std::vector<Results> answers;
    std::vector<int> iterations;
    for (const char* solver : {"CR", "AMG"}) {
        TwoDucts c;
        c.ranks = 3;
        c.variable("Pressure").linearSolverSetting = solver;
        Ventrix::SolutionRegionCntrl& spaces = c.project().GetSolutionRegionCntrl();
        spaces.useRegionSolvers = spaces.correctFlowOnlyRegionBoundaries = true;
        answers.push_back(c.solve());
        iterations.push_back(c.iterations);
        EXPECT_EQ(readFile(c.progressFile()).find(said) != std::string::npos, solver == std::string("AMG")) << solver;
    }
    EXPECT_EQ(iterations[1], iterations[0]);
    for (int cell = 0; cell < answers[0].grid().cellCount(); ++cell) {
        ASSERT_EQ(answers[1].velocity(0, cell), answers[0].velocity(0, cell)) << cell;
        ASSERT_EQ(answers[1].temperature(cell), answers[0].temperature(cell)) << cell;
    }
}

/// "Use External Linear Solvers" writes the system of each equation that a direct solver takes, of the first iteration
/// of the run and of that one alone: a run of three iterations leaves the systems of a run of one. Each file is the
/// whole system of the grid, with its right-hand side and a start of zeros.
TEST(SolverChoices, TheSystemsOfTheFirstIterationAreWrittenForOtherSolvers)
{
    std::map<int, std::map<std::string, std::string>> written; // by the run's iterations, by variable
    int cells = 0;
    for (const int iterations : {1, 3}) {
        TwoDucts c(true, {.iterations = iterations});
        c.project().settings().useExternalLinearSolvers = true;
        c.variable("Pressure").linearSolverSetting = "CHOL_D";
        c.variable("Temperature").linearSolverSetting = "SLU_D";
        cells = c.solve(TestCase::Convergence::Optional).grid().cellCount();
        for (const char* variable : {"Pressure", "Temperature"})
            written[iterations][variable] = readFile(c.store.getFileName(std::string(variable) + "_mtx"));
    }
    for (const auto& [variable, system] : written[1]) {
        SCOPED_TRACE(variable);
        EXPECT_TRUE(written[3][variable] == system) << "a later iteration's system replaced the first";
        std::istringstream in(system);
        std::string banner, layout;
        std::getline(in, banner);
        std::getline(in, layout);
        EXPECT_EQ(banner, "%%MatrixMarket matrix coordinate real general");
        int rows = 0, columns = 0, entries = 0;
        ASSERT_TRUE(in >> rows >> columns >> entries);
        EXPECT_EQ(rows, cells);
        EXPECT_EQ(columns, cells);
        std::vector<double> diagonal(rows);
        for (int entry = 0; entry < entries; ++entry) {
            int row = 0, column = 0;
            double value = 0;
            ASSERT_TRUE(in >> row >> column >> value) << entry;
            ASSERT_TRUE(row >= 1 && row <= rows && column >= 1 && column <= rows) << entry;
            if (row == column)
                diagonal[row - 1] = value;
        }
        EXPECT_GT(std::ranges::min(diagonal), 0) << "every row has its central coefficient";
        std::vector<double> rightHandSide(rows), start(rows);
        for (double& value : rightHandSide)
            ASSERT_TRUE(in >> value);
        for (double& value : start)
            ASSERT_TRUE(in >> value);
        double ignored = 0;
        EXPECT_FALSE(in >> ignored) << "the file goes on";
        EXPECT_GT(std::ranges::max(rightHandSide, {}, [](double v) { return std::abs(v); }), 0);
        EXPECT_EQ(std::ranges::count(start, 0.0), rows);
    }
}
