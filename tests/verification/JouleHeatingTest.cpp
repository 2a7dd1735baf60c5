// Currents in bars, whose resistance and temperature are known.

#include "CFDGenerator/ElectricalObjects.h"
#include "CFDGeometry/CsrSystem.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Support/JobObserver.h"
#include "Support/NestrelRun.h"
#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Materials/ElectricalAttribute.h"
#include "Ventrix/Attributes/Materials/ElectricalResistance.h"
#include "Ventrix/LinearSolvers/Gpu/ProcessorAmgx.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/RegionSolvers/ResidualHistory.h"

#include <gmock/gmock.h>

using namespace CFDGenerator;
using namespace Support;
using testing::HasSubstr;
using Ventrix::Monitor;

namespace {

constexpr Box bar{{0, 0, 0}, {1, 0.01, 0.01}};
constexpr double area = 1e-4, sigma = 5.8e7, k = 400;
const SolidMaterial copper{.conductivity = k, .electricalConductivity = sigma};

double fieldAt(const Results& results, std::string_view name, const Point& point)
{
    for (const Ventrix::VariableStore* store : results.project().GetVariableStores())
        for (const Ventrix::Variable* field : store->variables)
            if (field->name == name)
                return field->value(results.cellAt(point));
    throw std::runtime_error("No field " + std::string(name));
}

double jouleHeatOf(const Results& results, const Ventrix::Region& solid)
{
    return results.monitor(*solid.GetMember(0), Monitor::JouleHeat);
}

/// A bar that fills the grid, with its ends held at 20 °C.
struct Bar : TestCase {
    explicit Bar(const GridLayout& layout = boxLayout(bar, {41, 2, 2}), const Numerics& numerics = {})
        : TestCase(layout, {.flow = false}, numerics)
    {
        addWalls("Ends", std::array{Side::XLow, Side::XHigh}, {.temperature = 20});
        variable("Temperature").stopResidualSum = 1e-5f;
    }

    Ventrix::FaceRegion& terminal(Side end, TerminalKind kind, double value)
    {
        return addTerminal(*this, isHigh(end) ? "Right" : "Left", inside(bar, end), kind, value);
    }
    Ventrix::JouleHeatingSettings& settings() { return project().features().jouleHeating; }
    std::string history() const { return readFile(store.getJouleHeatingConvergenceFileName()); }
};

/// Of copper, under 1 mV.
struct DrivenBar : Bar {
    const Ventrix::Region& body = addObstruction("Bar", bar, {copper});
    Ventrix::FaceRegion& left = terminal(Side::XLow, TerminalKind::Potential, 1e-3);
    Ventrix::FaceRegion& right = terminal(Side::XHigh, TerminalKind::Potential, 0);
};

struct SolverKind {
    const char* solver; ///< null: the replicated solution
    int ranks;
    bool useMpi = false;

    std::string name() const
    {
        return std::string(solver ? solver : "default") + "_" + std::to_string(ranks) + (useMpi ? "_mpi" : "");
    }
    friend std::ostream& operator<<(std::ostream& out, const SolverKind& kind) { return out << kind.name(); }
};

struct ElectricSolvers : testing::TestWithParam<SolverKind> {};

using JouleHeating = OnSolvers;

} // namespace

TEST_P(ElectricSolvers, ABarCarriesTheCurrentOfOhmsLaw)
{
    const SolverKind kind = GetParam();
    Bar c;
    c.ranks = kind.ranks;
    const auto& body = c.addObstruction("Bar", bar, {copper});
    const auto& left = c.terminal(Side::XLow, TerminalKind::Potential, 1e-3);
    const auto& right = c.terminal(Side::XHigh, TerminalKind::Potential, 0);
    c.project().features().gpu = {.storeGpuSolverData = true, .saveAmgxLogFile = true, .minimumGpuMatrixSize = 0};
    c.settings().useMPI = c.settings().saveRegionGeometries = kind.useMpi;
    c.settings().useRegionSolvers = kind.solver != nullptr;
    c.settings().linearSolverName = kind.solver ? kind.solver : "CR";
    // The ranks must find the potential themselves, and not merely confirm the one that they are given.
    c.afterDistributing = [&] {
        for (int rank = 0; rank < c.ranks; ++rank) {
            Ventrix::Project domain(c.store.domainStore(rank));
            domain.ReadProject();
            domain.ReadVariableAttributes();
            domain.ReadAttributes();
            domain.attributes().all<Ventrix::ElectricalAttribute>()[0]->value = 1e-3f;
            domain.WriteAttributes(domain.GetStore().getAttributesFileName());
        }
    };
    if (c.ranks > 1)
        left.attribute<Ventrix::ElectricalAttribute>()->value = 3e-3f;

    const Results results = c.solve();
    verifyRelative("bar-current/" + kind.name(), results.monitor(left, Monitor::TerminalCurrent), 5.8, 1e-4);
    verifyRelative("bar-heat/" + kind.name(), jouleHeatOf(results, body), 5.8e-3, 1e-4);
    EXPECT_NEAR(results.monitor(right, Monitor::TerminalCurrent), -5.8, 5.8e-4);
    EXPECT_NEAR(fieldAt(results, "Electric Potential", bar.centre()), 5e-4, 5e-8);
    EXPECT_NEAR(fieldAt(results, "Electric Current", {0.9, 0.002, 0.002}), 5.8 / area, 5.8);
    EXPECT_EQ(std::filesystem::exists(c.store.getStoreDirectoryName() + "/JHPrtGeom.mobj"), kind.useMpi && c.ranks > 1);

    std::istringstream file(c.history());
    Ventrix::ResidualHistory history;
    history.read(file, "joule heating");
    ASSERT_FALSE(history.iterations.empty());
    EXPECT_LT(history.iterations.back().residuals.at(0).second, 1);
}

/// A conductor of fewer cells than two a process is not cut: each of three processes takes it whole, and their
/// solutions of the same system agree with Ohm's law, whether the region solvers solve it where it lies or gathered.
TEST(ElectricSolversOnThreeRanks, AConductorTooSmallToBeCutIsSolvedWholeByEachProcess)
{
    constexpr Box stub{{0.4, 0, 0}, {0.5, 0.01, 0.01}}; // four cells of the forty
    constexpr double current = 1e-3 * sigma * area / 0.1;
    for (const char* solver : {"CR", "CHOL_D"}) {
        SCOPED_TRACE(solver);
        Bar c(boxLayout(bar, {40, 1, 1}));
        c.ranks = 3;
        const auto& body = c.addObstruction("Stub", stub, {copper});
        const auto& left = addTerminal(c, "Left", inside(stub, Side::XLow), TerminalKind::Potential, 1e-3);
        const auto& right = addTerminal(c, "Right", inside(stub, Side::XHigh), TerminalKind::Potential, 0);
        c.settings().useMPI = true;
        c.settings().useRegionSolvers = true;
        c.settings().linearSolverName = solver;

        const Results results = c.solve();
        EXPECT_NEAR(results.monitor(left, Monitor::TerminalCurrent), current, 1e-4 * current);
        EXPECT_NEAR(results.monitor(right, Monitor::TerminalCurrent), -current, 1e-4 * current);
        EXPECT_NEAR(jouleHeatOf(results, body), 1e-3 * current, 1e-7 * current);
        // The first cell's centre lies an eighth of the way along.
        EXPECT_NEAR(fieldAt(results, "Electric Potential", {0.4125, 0.005, 0.005}), 0.875e-3, 5e-8);
    }
}

INSTANTIATE_TEST_SUITE_P(, ElectricSolvers,
                         testing::ValuesIn<SolverKind>({{nullptr, 1},
                                                        {"CR", 1},
                                                        {"ILU", 1},
                                                        {"AMG", 1},
                                                        {"CHOL_D", 1},
                                                        {"SLU_D", 1},
                                                        {"CG_ICHOL", 1},
                                                        {"AMGX", 1},
                                                        {"CHOL_D", 1, true},
                                                        {nullptr, 3},
                                                        {"CR", 3, true},
                                                        {"ILU", 3, true},
                                                        {"AMG", 3, true},
                                                        {"CHOL_D", 3, true},
                                                        {"AMGX", 3, true}}),
                         [](const auto& test) { return test.param.name(); });

TEST_P(JouleHeating, CooledEndsLeaveAParabola)
{
    constexpr double voltage = 0.05;
    Bar c(boxLayout(bar, {41, 2, 2}), numerics());
    c.addObstruction("Bar", bar, {copper});
    c.terminal(Side::XLow, TerminalKind::Potential, 12 + voltage);
    c.terminal(Side::XHigh, TerminalKind::Potential, 12);
    const Results results = c.solve();
    verifyRelative(named("bar-peak-rise"), results.temperature(results.cellAt(bar.centre())) - 20,
                   sigma * voltage * voltage / (8 * k), 0.005);
}

TEST_P(JouleHeating, TwoMetalsAndTheirContactReleaseWhatTheSupplyGives)
{
    constexpr double current = 200, aluminium = 3.5e7, contact = 1e-8;
    constexpr Box first{bar.min, {0.4, 0.01, 0.01}}, second{{0.4, 0, 0}, bar.max};
    for (const int ranks : {1, 3}) {
        Bar c(boxLayout(bar, {40, 2, 2}), numerics());
        c.ranks = ranks;
        const auto& one = c.addObstruction("Copper", first, {copper});
        const auto& other = c.addObstruction("Aluminium", second,
                                             {SolidMaterial{.conductivity = k, .electricalConductivity = aluminium}});
        const auto& joint = addElectricalContact(c, "Joint", outside(first, Side::XHigh), contact);
        const auto& feed = c.terminal(Side::XLow, TerminalKind::Current, current);
        c.terminal(Side::XHigh, TerminalKind::Potential, 0);
        const Results results = c.solve();

        const std::string name = named("two-metals-" + std::to_string(ranks));
        const double voltage = results.monitor(feed, Monitor::TerminalPotential);
        const double jointHeat = results.monitor(joint, Monitor::JouleHeat);
        verifyRelative(name + "/voltage", voltage, current * (0.4 / sigma + 0.6 / aluminium + contact) / area, 1e-4);
        verifyRelative(name + "/heat", jouleHeatOf(results, one) + jouleHeatOf(results, other) + jointHeat,
                       voltage * current, 1e-4);
        // With one thermal conductivity, each part of the heat warms the joint as the distances to the ends say.
        const double perLength = current * current / area;
        const double rise =
            (perLength / sigma * 0.6 * 0.08 + perLength / aluminium * 0.4 * 0.18 + jointHeat * 0.24) / (k * area);
        verifyRelative(name + "/joint-rise", results.monitor(joint, Monitor::MeanSurfaceTemperature) - 20, rise, 0.005);
    }
}

TEST_P(JouleHeating, AThinContactGivesItsMiddleAndItsSidesTheirTemperatures)
{
    constexpr double current = 200, electrical = 1e-8, thermal = 4e-4, lengths[] = {0.25, 0.75};
    for (const int ranks : {1, 3}) {
        Bar c(boxLayout(bar, {40, 2, 2}), numerics());
        c.ranks = ranks;
        c.project().settings().monitorThermalData = true;
        c.addObstruction("Bar", bar, {copper});
        auto& plate = c.addPartition("Joint", outside({bar.min, {lengths[0], 0.01, 0.01}}, Side::XHigh), {thermal});
        Ventrix::Region& contact = *plate.GetThinSolidConductionFace();
        c.attach<Ventrix::ElectricalResistance>(contact).value = electrical;
        c.terminal(Side::XLow, TerminalKind::Current, current);
        c.terminal(Side::XHigh, TerminalKind::Potential, 0);
        const Results results = c.solve();

        // The middle lies behind a resistance from each end, and the bar's own heat adds a rise on each way.
        const double perLength = current * current / (sigma * area), halfContact = thermal / (2 * area);
        double conductance = 0, heat = current * current * electrical / area;
        const auto ownRise = [&](double length) { return perLength * length * length / (2 * k * area); };
        const auto resistance = [&](double length) { return length / (k * area) + halfContact; };
        for (const double length : lengths) {
            conductance += 1 / resistance(length);
            heat += ownRise(length) / resistance(length);
        }
        const double middle = heat / conductance;
        const auto riseOf = [&](const Ventrix::Region& region) {
            return results.monitor(region, Monitor::MeanSurfaceTemperature) - 20;
        };
        const std::string name = named("thin-contact-" + std::to_string(ranks));
        verifyRelative(name + "/middle", riseOf(contact), middle, 0.005);
        double released = 0;
        for (const int side : {0, 1}) {
            const double length = lengths[1 - side]; // the front faces the far end
            const Ventrix::Region& surface = *plate.GetMember(side);
            const double intoCell = (middle - ownRise(length)) / resistance(length);
            verifyRelative(name + "/side-" + std::to_string(side), riseOf(surface), middle - halfContact * intoCell,
                           0.005);
            // Each side passes on what reaches its cell from the middle: the near end takes the contact's heat and
            // some of the far part's.
            const double passed = results.monitor(surface, Monitor::HeatIntoSolidCells) -
                                  results.monitor(surface, Monitor::HeatFromSolidCells);
            EXPECT_NEAR(passed, intoCell, 0.01) << name << " side " << side;
            EXPECT_EQ(results.monitor(surface, Monitor::HeatFromFlowCells), 0);
            EXPECT_EQ(results.monitor(surface, Monitor::HeatIntoFlowCells), 0);
            released += passed;
        }
        EXPECT_NEAR(released, results.monitor(contact, Monitor::JouleHeat), 1e-3) << name;
    }
}

INSTANTIATE_ON_BOTH_GRIDS(JouleHeating);

TEST(JouleHeatingModes, ARefinedPatchDoesNotDisturbAUniformCurrent)
{
    GridLayout layout = boxLayout(bar, {20, 4, 2});
    layout.zones = {{{{0.3, 0, 0}, {0.6, 0.005, 0.01}}}};
    Bar c(layout);
    const auto& body = c.addObstruction("Bar", bar, {copper});
    const auto& left = c.terminal(Side::XLow, TerminalKind::Potential, 1e-3);
    c.terminal(Side::XHigh, TerminalKind::Potential, 0);
    const Results results = c.solve(TestCase::Convergence::Optional);
    verifyRelative("refined-bar-current", results.monitor(left, Monitor::TerminalCurrent), 5.8, 1e-4);
    verifyRelative("refined-bar-heat", jouleHeatOf(results, body), 5.8e-3, 1e-4);
}

// Each cell has two terminal faces: the density takes the current of both ends.
TEST(JouleHeatingModes, ABarOneCellLongCarriesTheWholeDensityOfOhmsLaw)
{
    Bar c(boxLayout(bar, {1, 2, 2}));
    const auto& body = c.addObstruction("Bar", bar, {copper});
    const auto& left = c.terminal(Side::XLow, TerminalKind::Potential, 1e-3);
    c.terminal(Side::XHigh, TerminalKind::Potential, 0);
    const Results results = c.solve(TestCase::Convergence::Optional);
    EXPECT_NEAR(results.monitor(left, Monitor::TerminalCurrent), 5.8, 5.8e-4);
    EXPECT_NEAR(fieldAt(results, "Electric Current", bar.centre()), 5.8 / area, 5.8);
    EXPECT_NEAR(jouleHeatOf(results, body), 5.8e-3, 5.8e-7);
}

// Voltages that differ by less than 1e-10 V in all, with no current given: the potential is not solved for, and the bar
// keeps the reference potential.
TEST(JouleHeatingModes, VoltagesThatDifferByLessThanTheirToleranceAreNotSolvedFor)
{
    for (const double voltage : {1e-12, 1e-6}) {
        Bar c;
        c.addObstruction("Bar", bar, {copper});
        c.terminal(Side::XLow, TerminalKind::Potential, voltage);
        c.terminal(Side::XHigh, TerminalKind::Potential, 0);
        const Results results = c.solve(TestCase::Convergence::Optional);
        const double middle = fieldAt(results, "Electric Potential", bar.centre());
        if (voltage < 1e-10)
            EXPECT_EQ(middle, 0);
        else
            EXPECT_NEAR(middle, voltage / 2, 1e-3 * voltage);
    }
}

// With a resistivity of rho (1 + a dT), the rise obeys dT'' + m² dT = -m² / a, where m² = J² rho a / k.
TEST(JouleHeatingModes, AWarmerBarResistsMore)
{
    constexpr double current = 250, coefficient = 0.004;
    SolidMaterial metal = copper;
    metal.resistivityCoefficient = coefficient;
    Bar c;
    c.addObstruction("Bar", bar, {metal});
    c.terminal(Side::XLow, TerminalKind::Current, current);
    c.terminal(Side::XHigh, TerminalKind::Current, -current);
    const Results results = c.solve();
    const double m = current / area * std::sqrt(coefficient / (sigma * k));
    verifyRelative("bar-rise-with-resistivity", results.temperature(results.cellAt(bar.centre())) - 20,
                   (1 / std::cos(m / 2) - 1) / coefficient, 0.005);
    EXPECT_THAT(c.history(), HasSubstr("Updating Solution For Electric Potential: Iteration= "));
}

TEST(JouleHeatingModes, AGivenCurrentDensityHeatsWithoutAPotential)
{
    constexpr double density = 2e6, factor = 0.5;
    Bar c;
    const auto& body = c.addObstruction("Bar", bar, {copper});
    auto& given = c.attach<Ventrix::ElectricalAttribute>(*body.GetMember(0));
    given.dataType = TerminalKind::CurrentDensity;
    given.value = density;
    given.geometricalFactor = factor;
    c.settings() = {.enabled = true, .solveForElectricPotential = false};
    const Results results = c.solve();
    const double heat = factor * density * density / sigma;
    EXPECT_NEAR(jouleHeatOf(results, body), heat * area, 1e-4 * heat * area);
    verifyRelative("given-density-rise", results.temperature(results.cellAt(bar.centre())) - 20, heat / (8 * k), 0.005);
}

TEST(JouleHeatingModes, CurrentsThatCannotBalanceAreRefused)
{
    Bar c;
    c.addObstruction("Bar", bar, {copper});
    c.terminal(Side::XLow, TerminalKind::Current, 10);
    const ProcessResult result = c.run();
    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(result.output, HasSubstr("do not sum to zero"));
}

// Without a voltage nothing fixes the level of the potential, and a direct solver would meet a singular matrix: one
// face holds it, whatever the settings say.
TEST(JouleHeatingModes, CurrentsThatBalanceAreCarriedWithoutAVoltage)
{
    constexpr double current = 10, resistance = 1 / (sigma * area);
    for (const char* solver : {"CR", "SLU_D", "CHOL_D"}) {
        Bar c;
        const auto& body = c.addObstruction("Bar", bar, {copper});
        const auto& in = c.terminal(Side::XLow, TerminalKind::Current, current);
        const auto& out = c.terminal(Side::XHigh, TerminalKind::Current, -current);
        c.settings().useRegionSolvers = true;
        c.settings().linearSolverName = solver;
        ASSERT_FALSE(c.settings().correctCurrentOnlyRegionBoundaries);
        const Results results = c.solve();
        EXPECT_NEAR(results.monitor(in, Monitor::TerminalCurrent), current, 1e-4) << solver;
        EXPECT_NEAR(results.monitor(out, Monitor::TerminalCurrent), -current, 1e-4) << solver;
        EXPECT_NEAR(results.monitor(in, Monitor::TerminalPotential) - results.monitor(out, Monitor::TerminalPotential),
                    current * resistance, 1e-3 * current * resistance)
            << solver;
        EXPECT_NEAR(jouleHeatOf(results, body), current * current * resistance, 1e-3 * current * current * resistance)
            << solver;
    }
}

TEST(JouleHeatingModes, ASecondRunStartsFromTheFirstUnlessItsFileIsCut)
{
    DrivenBar c;
    c.solve();
    const auto updates = [&] {
        EXPECT_EQ(c.runStored().exitCode, 0);
        EXPECT_NEAR(Results(c.store).monitor(c.left, Monitor::TerminalCurrent), 5.8, 5.8e-4);
        const std::string history = c.history();
        return history.find("JH Outer") != history.npos;
    };
    EXPECT_TRUE(updates());
    std::filesystem::resize_file(c.store.getJouleHeatingBoundariesFileName(), 900);
    EXPECT_EQ(updates(), c.ranks > 1);
}

/// A continued run keeps the electric fields of the conductors that it had: any change to a terminal's value, however
/// small, starts them afresh.
TEST(JouleHeatingModes, AContinuedRunKeepsTheFieldsOfUnchangedConductorsOnly)
{
    DrivenBar c;
    c.solve();
    const std::string fields = c.store.getFileName("jouleheatingfields");
    const std::string boundaries = c.store.getFileName("jouleheatingboundaries");
    ASSERT_TRUE(std::filesystem::exists(fields) && std::filesystem::exists(boundaries));
    Ventrix::Project& model = c.project();
    model.SetRestartStatus(false);
    model.ResetResults({});
    EXPECT_TRUE(std::filesystem::exists(fields) && std::filesystem::exists(boundaries)) << "the same conductors";

    c.left.attribute<Ventrix::ElectricalAttribute>()->value *= 1 + 1e-6f;
    model.ResetResults({});
    EXPECT_FALSE(std::filesystem::exists(fields) || std::filesystem::exists(boundaries));
}

TEST(JouleHeatingModes, ACutFieldFileIsAnErrorOnlyWhenTheSolutionMayContinue)
{
    for (const bool mayContinue : {false, true}) {
        DrivenBar c;
        c.settings().allowSolutionToContinue = mayContinue;
        c.solve();
        std::filesystem::resize_file(c.store.getFileName("jouleheatingfields"), 900);
        EXPECT_EQ(c.runStored().exitCode != 0, mayContinue);
    }
}

TEST(JouleHeatingModes, ACancelledPotentialIsFinishedByTheNextRun)
{
    for (const bool useMpi : {false, true}) { // solved in the initialisation, or at the start of the run
        DrivenBar c;
        c.ranks = 1;
        c.settings().useMPI = useMpi;
        c.write();
        writeFile(c.store.getFileName("cancel"), "");
        const ProcessResult cancelled = c.runStored();
        ASSERT_EQ(cancelled.exitCode, 0) << cancelled.output;
        EXPECT_THAT(c.history(), HasSubstr("Solution has not converged!"));
        EXPECT_THAT(c.history(), testing::Not(HasSubstr("Outer Iteration= 1")));
        EXPECT_LE(c.iterations, 1);

        ASSERT_EQ(c.runStored().exitCode, 0);
        EXPECT_NEAR(Results(c.store).monitor(c.left, Monitor::TerminalCurrent), 5.8, 5.8e-4);
    }
}

// One outer iteration leaves the potential short of its stop, which the initialisation says; a conductivity without
// bound leaves the potential no number, and stops the run.
TEST(JouleHeatingModes, APotentialCutShortIsSaidAndOneThatDivergesStopsTheRun)
{
    const auto initialise = [](DrivenBar& c, int iterations) {
        c.settings().limits.maxIterations = iterations;
        c.write();
        JobObserver observer;
        Ventrix::Project project(c.store);
        project.attachProgressInterface(&observer);
        project.Read();
        project.Init();
        return observer.texts;
    };
    const std::string warning = "The solution for the electric potential has not converged.";
    DrivenBar c;
    EXPECT_THAT(initialise(c, 100), testing::Not(HasSubstr(warning)));
    DrivenBar short_;
    EXPECT_THAT(initialise(short_, 1), HasSubstr(warning));

    Bar lost;
    SolidMaterial perfect = copper;
    perfect.electricalConductivity = std::numeric_limits<double>::infinity();
    lost.addObstruction("Bar", bar, {perfect});
    lost.terminal(Side::XLow, TerminalKind::Potential, 1e-3);
    lost.terminal(Side::XHigh, TerminalKind::Potential, 0);
    const ProcessResult result = lost.run();
    EXPECT_NE(result.exitCode, 0);
    EXPECT_THAT(result.output, HasSubstr("The solution for the electric potential has diverged!"));
}

TEST(JouleHeatingModes, TheSystemsAreWrittenForOtherSolvers)
{
    DrivenBar c;
    c.ranks = 1;
    c.project().settings().useExternalLinearSolvers = c.settings().useRegionSolvers = true;
    c.settings().linearSolverName = c.variable("Temperature").linearSolverSetting = "SLU_D";
    c.project().features().gpu.minimumGpuMatrixSize = 0;
    c.solve();
    EXPECT_THAT(readFile(c.store.getFileName("Temperature_mtx")), testing::StartsWith("%%MatrixMarket"));

    // The correction of "mtxcr" solves the system of "csr".
    std::istringstream matrix(readFile(c.store.getIndexedFileName(0, "csr")));
    std::istringstream vector(readFile(c.store.getIndexedFileName(0, "mtxcr")));
    CFDGeometry::CsrSystem system;
    int entries = 0, rows = 0;
    using CustomStreams::readBinary, CustomStreams::readBinaryArray;
    ASSERT_TRUE(
        readBinary(matrix, entries) && readBinary(matrix, rows) && readBinaryArray(matrix, system.values, entries) &&
        readBinaryArray(matrix, system.columnIndices, entries) &&
        readBinaryArray(matrix, system.rowPositions, rows + 1) && readBinaryArray(matrix, system.rightHandSide, rows));
    std::string heading;
    std::getline(vector, heading);
    ASSERT_EQ(heading, "Field Size: 164");
    const std::vector<double> x(std::istream_iterator<double>(vector), {});
    for (int row = 0; row < rows; ++row) {
        double product = 0;
        for (int at = system.rowPositions[row]; at < system.rowPositions[row + 1]; ++at)
            product += system.values[at] * x.at(system.columnIndices[at]);
        EXPECT_NEAR(product, system.rightHandSide[row], 1e-4 * std::ranges::max(system.rightHandSide));
    }
}

TEST(JouleHeatingModes, AGpuPotentialKeepsItsOwnAmgxLog)
{
    DrivenBar c;
    c.ranks = 1;
    c.settings().useRegionSolvers = true;
    c.settings().linearSolverName = "AMGX";
    c.project().features().gpu.minimumGpuMatrixSize = 0;
    ASSERT_FALSE(c.project().features().gpu.saveAmgxLogFile);
    c.write();
    const std::string log = c.store.getFileName("amgxdbg");
    writeFile(log, "From an earlier run\n");
    ASSERT_EQ(c.runStored().exitCode, 0);
    EXPECT_THAT(readFile(log), testing::StartsWith(Ventrix::ProcessorAmgx::notice));
}

TEST(JouleHeatingModes, RanksThatShareTheSolveFollowAChangingVoltage)
{
    for (const char* solver : {"CR", "CHOL_D"}) {
        DrivenBar c;
        c.ranks = 2;
        c.setTransient(3, 1, 1);
        c.settings().useMPI = c.settings().useRegionSolvers = true;
        c.settings().linearSolverName = solver;
        auto& ramp = c.addAttribute<Ventrix::CurveControl>("Ramp");
        ramp.controlVariable.lookupType = Ventrix::LookupType::TimeInterval; // the mean over each step
        ramp.curve.append(0, 0);
        ramp.curve.append(3, 3e-3f);
        c.left.attribute<Ventrix::ElectricalAttribute>()->transientCurve = ramp.index;
        EXPECT_NEAR(c.solve().monitor(c.left, Monitor::TerminalCurrent), 2.5 * 5.8, 2e-3) << solver;
        EXPECT_NEAR(fieldAt(Results(c.store, 2), "Electric Potential", bar.centre()), 1.5e-3 / 2, 1e-7) << solver;
    }
}

TEST(JouleHeatingModels, TheBusBarGivesItsHeatToTheAir)
{
    NestrelRun model(exampleText("bus-bar.xml"));
    model.solve();
    const auto heatOf = [&](const char* name) { return model.result(name, "Joule Heat"); };
    const double heat = heatOf("Copper") + heatOf("Aluminium") + heatOf("Joint");
    verifyRelative("bus-bar-joint", heatOf("Joint"), 1.8, 1e-3);
    verifyRelative("bus-bar-copper", heatOf("Copper"),
                   600 * 600 * 0.2 / (sigma * 4e-4) * (1 + 0.00393 * (model.result("Copper", "Mean Temperature") - 20)),
                   2e-3);
    verifyRelative("bus-bar-supply", 600 * model.result("Feed", "Terminal Voltage"), heat, 1e-3);
    verifyRelative("bus-bar-air", (model.result("Outlet", "Air Temperature") - 20) * 0.036 * 1.19 * 1005, heat, 0.02);
    EXPECT_NEAR(model.result("Earth", "Terminal Current"), -600, 0.06);
}

TEST(JouleHeatingModels, AScheduledCurrentWarmsAnInsulatedBar)
{
    std::string text = roomModel(
        "Solve_Flow='No' Time_Varying='Yes' End_Time='4' Time_Step='1' Maximum_Cell_Size='0.01' Refinement_Levels='0' "
        "Electric_Potential_Solver='Cholesky'",
        "Width='0.1' Height='0.01' Depth='0.01'",
        "<Solid_Obstruction Name='Bar' Width='0.1' Height='0.01' Depth='0.01' MaterialLink='cu'/>"
        "<Electrical_Boundary Name='Feed' Height='0.01' Depth='0.01' Current_Schedule='0,0; 2,0; 2,2000; 4,2000'/>"
        "<Electrical_Boundary X_Location='0.1' Height='0.01' Depth='0.01' Voltage='0'/>");
    text.insert(text.find("<Room "), "<Material id='cu' Conductivity='400' Density='8900' Specific_Heat='385' "
                                     "Electrical_Conductivity='5.8e7'/>");
    NestrelRun model(text);
    ASSERT_EQ(model.run(), 0) << model.output; // no heat flows, so the residuals have no scale to converge on
    verifyRelative("pulsed-bar-rise", model.result("Bar", "Mean Temperature") - 20,
                   2 * std::pow(2000 / area, 2) / sigma / (8900 * 385), 0.005);
    EXPECT_NEAR(model.result("Feed", "Terminal Current"), 2000, 0.1);
}
