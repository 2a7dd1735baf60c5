// What "Converged" promises of a model that the program solves: an answer that the solve would not move by more than
// 1 %, whatever the grid.

#include "Support/NestrelRun.h"
#include "Support/Verify.h"
#include "Ventrix/Project/ConvergenceHistory.h"
#include "Ventrix/Project/IterationStamp.h"
#include "verification/SmallModels.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

using namespace Support;
using testing::HasSubstr;

namespace {

using Verification::blockOnAPad;
using Verification::closedOffice;
using Verification::packageOnABoard;

/// Of the records of the residuals in the store: the iteration of each whose residuals all lie below their stops, and
/// that of the last.
struct Records {
    std::vector<int> belowTheStop;
    int last = 0;
};

Records recordsOf(const ProjectData::ProjectStore& store)
{
    std::ifstream history(store.getFileName("convergence"));
    Records records;
    Ventrix::forEachResidualRecord(history, [&](const Ventrix::IterationStamp& stamp, const auto& residuals) {
        records.last = stamp.iteration;
        if (std::ranges::all_of(residuals, [](const auto& residual) { return residual.ratio < 1; }))
            records.belowTheStop.push_back(stamp.iteration);
    });
    return records;
}

/// The solver's verdict on the last record of the residuals, as the line after them gives it: "Yes", "No", or empty
/// where that record gives none.
std::string lastVerdictOf(const ProjectData::ProjectStore& store)
{
    std::ifstream history(store.getFileName("convergence"));
    const std::string label = "    Converged: ";
    std::string line, verdict;
    while (std::getline(history, line))
        if (line.find("Outer Iteration=") != std::string::npos)
            verdict.clear();
        else if (line.starts_with(label))
            verdict = line.substr(label.size());
    return verdict;
}

/// The copper block's cells round their temperatures by more than the moves that their residuals ask for, and its
/// block as a whole, on a pad far less conductive, settles slowly: it kept 0.0033 % of its heat at 1 mm and 0.028 % at
/// 0.5 mm on the structured grid, at the stop and at the floor alike, and 0.037 % at 1 mm on the multi-level grid at its
/// stop. The wall takes its 10 W within 0.01 % at each grid on either.
void verifyBlockOnAPad(const std::vector<double>& cells)
{
    for (const auto& [grid, label] : {std::pair{"Structured", "structured"}, {"Multi Level", "multi-level"}})
        for (const double cell : cells) {
            NestrelRun box(blockOnAPad(fmt::format(R"(Grid_Type="{}" Maximum_Cell_Size="{}")", grid, cell)));
            box.solve();
            verifyRelative(fmt::format("model/block-on-pad/{}/{}mm", label, cell * 1000), -box.result("Cold", "Heat Flow"),
                           10, 1e-4);
        }
}

/// The block's heat flows through the pad alone, one way: the pad falls evenly from 82.5 °C to the wall's 20, so that its
/// mean is 51.25 °C, and the copper, which its 312.5 kW/m³ heat evenly, rises from 82.5 °C by a parabola of 0.15625 K
/// (q L² / 2k, its 20 mm of 400 W/mK), its mean by two thirds of that.
constexpr double padMean = 51.25, blockRise = 0.15625, blockMean = 82.5 + blockRise * 2 / 3,
                 blockRange = 82.5 + blockRise - 20;

/// On more than one process the partition cuts the block and its pad across. Each process moved its part of a body as
/// if the faces of the cut led out of the body, its coupling that of the copper across the cut, and the block barely
/// moved: at 0.5 mm on the structured grid the wall took 9.9909 W on two processes and four, at 1 mm 9.99972 W on two,
/// where it takes 9.99969 and 9.99999 W on one. The wall takes its 10 W, and the block and the pad their means, within
/// `fraction` of the heat and of the block's range of temperatures.
void verifyBlockOnAPadOn(int processes, const std::vector<const char*>& grids, double cell, double fraction)
{
    for (const char* grid : grids) {
        const std::string name = fmt::format("model/block-on-pad/{}/{}mm/np{}",
                                             std::string(grid) == "Structured" ? "structured" : "multi-level",
                                             cell * 1000, processes);
        NestrelRun box(blockOnAPad(fmt::format(R"(Grid_Type="{}" Maximum_Cell_Size="{}")", grid, cell)));
        box.solve({"-np", std::to_string(processes)});
        verifyRelative(name, -box.result("Cold", "Heat Flow"), 10, fraction);
        verify(name + "/block-mean", box.result("Block", "Mean Temperature"), blockMean, blockRange * fraction);
        verify(name + "/pad-mean", box.result("Pad", "Mean Temperature"), padMean, blockRange * fraction);
    }
}

/// The block on a pad 12.5 mm thick, cut to a column 4 mm square that takes 2.5 mW, the heat of 0.25 W over the
/// block's 40 mm: the pad falls by 3.90625 K. The residuals of the copper's cells are the rounding of their
/// temperatures, some 50 times their stop, and the structured grid's solve met its reduction on that rounding in two or
/// three cycles an iteration, which barely moved the block and its pad as a whole: their temperatures stood still to a
/// hundred-thousandth of their range with 0.049 % of the heat still in them on one and two processes and 0.082 % on
/// four, and the wall took that much less. The wall takes its 2.5 mW within 0.01 % on `processes`, on either grid.
void verifyBlockOnAThickPadOn(int processes)
{
    for (const auto& [grid, label] : {std::pair{"Structured", "structured"}, {"Multi Level", "multi-level"}}) {
        NestrelRun box(fmt::format(R"(<Quorvane_Solver_Project>
  <Solution_Control Solve_Flow="No" Gravity="No" Refinement_Levels="0" Grid_Type="{}" Maximum_Cell_Size="0.0005"/>
  <Material id="copper" Conductivity="400"/>
  <Material id="pad" Conductivity="0.5"/>
  <Test_Chamber Name="Box" Width="0.0325" Height="0.004" Depth="0.004">
    <Wall Name="Cold" Side="Left" Temperature="20"/>
    <Solid_Obstruction Name="Pad" Width="0.0125" Height="0.004" Depth="0.004" MaterialLink="pad"/>
    <Solid_Obstruction Name="Block" X_Location="0.0125" Width="0.02" Height="0.004" Depth="0.004"
        MaterialLink="copper" Heat_Dissipated="0.0025"/>
  </Test_Chamber>
</Quorvane_Solver_Project>)",
                                   grid));
        box.solve({"-np", std::to_string(processes)});
        verifyRelative(fmt::format("model/block-on-thick-pad/{}/np{}", label, processes),
                       -box.result("Cold", "Heat Flow"), 0.0025, 1e-4);
    }
}

} // namespace

TEST(ConvergedStop, ABlockOnAThickPadPassesItsHeatToTheWallOnOneProcessAndOnTwo)
{
    verifyBlockOnAThickPadOn(1);
    verifyBlockOnAThickPadOn(2);
}

TEST(SlowOnFourRanksConvergedStop, ABlockOnAThickPadPassesItsHeatToTheWallOnFourProcesses)
{
    verifyBlockOnAThickPadOn(4);
}

/// A copper block of 10 W on the wall at the edge of the grid, with no pad, passes its heat through no face to another
/// cell: the stop's share of the heat that its solids pass was a share of nothing, which the rounding of its cells
/// never met, and on the structured grid at 1 mm its exact answer ran on to the floor of its residuals at iteration
/// 401, "Not Converged", where it converged at 52 before the solids were weighed. Its heat, 312.5 kW/m³ over its 20 mm
/// of 400 W/mK from the wall's 20 °C, raises its mean by q L² / 3k, 0.1042 K.
TEST(ConvergedStop, ABlockOnTheWallAtTheEdgeOfTheGridConvergesOnEitherGridOnOneProcessAndOnTwo)
{
    constexpr double rise = 312500 * 0.02 * 0.02 / (3 * 400);
    for (const char* grid : {"Structured", "Multi Level"})
        for (const char* processes : {"1", "2"}) {
            const std::string name = fmt::format("model/block-on-wall/{}/np{}",
                                                 std::string(grid) == "Structured" ? "structured" : "multi-level",
                                                 processes);
            SCOPED_TRACE(name);
            NestrelRun box(fmt::format(R"(<Quorvane_Solver_Project>
  <Solution_Control Solve_Flow="No" Gravity="No" Refinement_Levels="0" Grid_Type="{}" Maximum_Cell_Size="0.001"/>
  <Material id="copper" Conductivity="400"/>
  <Test_Chamber Name="Box" Width="0.02" Height="0.04" Depth="0.04">
    <Wall Name="Cold" Side="Left" Temperature="20"/>
    <Solid_Obstruction Name="Block" Width="0.02" Height="0.04" Depth="0.04" MaterialLink="copper"
        Heat_Dissipated="10"/>
  </Test_Chamber>
</Quorvane_Solver_Project>)",
                                       grid));
            box.solve({"-np", processes});
            verifyRelative(name, -box.result("Cold", "Heat Flow"), 10, 1e-4);
            verify(name + "/block-mean-rise", box.result("Block", "Mean Temperature") - 20, rise, 0.01 * rise);
        }
}

/// The bars' residuals fall below their stop some 25 iterations before their temperatures have settled, and the solve
/// waits for those. A run that its iteration limit ends in between has not converged, though its residuals say so. Nor
/// has a run that goes on from it, or from its checkpoint, for a few iterations: it has not seen how the temperatures
/// moved before, and watches them anew. One that goes on to its stop has, no sooner than the solve in one go did; on
/// one core and on two.
TEST(ConvergedStop, ARunThatItsLimitEndsWhileItsTemperaturesSettleHasNotConverged)
{
    for (const NestrelRun::Options& cores : {NestrelRun::Options{}, NestrelRun::Options{"-np", "2"}}) {
        SCOPED_TRACE(cores.empty() ? "one core" : "two cores");
        NestrelRun bars(exampleText("bus-bar.xml"));
        bars.solve(cores);
        const Records settled = recordsOf(bars.store);
        ASSERT_FALSE(settled.belowTheStop.empty());
        const int early = settled.belowTheStop.front();
        ASSERT_LT(early, settled.last) << "the solve waited for nothing beyond its residuals";

        const auto runFor = [&](int iterations, NestrelRun::Options options) {
            bars.control().setSIValue(EntityModel::Number_of_Iterations_t, iterations);
            bars.save();
            options.insert(options.begin(), cores.begin(), cores.end());
            EXPECT_EQ(bars.run(options), 0) << bars.output;
            return recordsOf(bars.store);
        };
        const Records limited = runFor(early, {"-restart", "-checkPointInterval", "20", "-checkPointCount", "2"});
        ASSERT_EQ(limited.last, early);
        ASSERT_EQ(limited.belowTheStop.back(), early) << "the residuals at the limit are below their stop";
        EXPECT_EQ(bars.status(), "Not Converged");
        EXPECT_THAT(bars.output, HasSubstr("Warning: The solve has reached its last iteration without converging: "
                                           "its residuals meet their stop ("));
        EXPECT_THAT(bars.output, HasSubstr("), but the temperatures that it reports are still settling: "));
        EXPECT_THAT(bars.output, testing::Not(HasSubstr("The solution has not converged."))) << "said once";
        EXPECT_THAT(bars.output, HasSubstr("Nestrel Completed: its results are kept, but the solution has not converged."));
        EXPECT_THAT(bars.output, testing::Not(HasSubstr("Nestrel Completed Successfully.")));

        EXPECT_EQ(runFor(10, {}).last, early + 10);
        EXPECT_EQ(bars.status(), "Not Converged") << "went on";
        runFor(10, {"-continueFromCheckPoint"});
        EXPECT_THAT(bars.output, HasSubstr("Checkpoint Restored"));
        EXPECT_EQ(bars.status(), "Not Converged") << "went on from the checkpoint";

        EXPECT_GE(runFor(1000, {}).last, settled.last);
        EXPECT_EQ(bars.status(), "Converged");
    }
}

/// The junction's cells round their temperatures by more than the moves that their residuals ask for, so its block
/// once kept some tenths of a per cent of its heat, at the stop and at the floor alike. The wall now takes the 2 W to
/// the fifth digit on either grid, at the default stop and at the floor.
TEST(ConvergedStop, APackageOnABoardPassesItsHeatToTheWallOnEitherGridAtTheDefaultStop)
{
    for (const auto& [grid, label] : {std::pair{"Structured", "structured"}, {"Multi Level", "multi-level"}})
        for (const double cell : {0.002, 0.0015}) {
            const std::string name = fmt::format("model/package-on-board/{}/{}mm", label, cell * 1000);
            NestrelRun box(packageOnABoard(fmt::format(R"(Grid_Type="{}" Maximum_Cell_Size="{}")", grid, cell)));
            box.solve();
            verifyRelative(name, -box.result("Cold", "Heat Flow"), 2, 1e-4);

            box.control().setSIValue(EntityModel::Termination_Factor_t, 1e-30);
            box.control().setSIValue(EntityModel::Number_of_Iterations_t, 4000);
            box.save();
            ASSERT_EQ(box.run(), 0) << box.output;
            EXPECT_THAT(box.output, HasSubstr("Warning: The residuals have stopped falling at "));
            verifyRelative(name + "/floor", -box.result("Cold", "Heat Flow"), 2, 1e-4);
        }
}

TEST(ConvergedStop, ABlockOnAPadPassesItsHeatToTheWallOnEitherGridAtTheDefaultStop)
{
    verifyBlockOnAPad({0.0025, 0.001});
}

TEST(SlowConvergedStop, ABlockOnAPadPassesItsHeatToTheWallOnEitherGridAtHalfAMillimetre)
{
    verifyBlockOnAPad({0.0005});
}

/// At 1 mm a single process gives the wall 9.99999 W, and two give it the same, on either grid.
TEST(ConvergedStop, ABlockOnAPadCutBetweenTwoProcessesPassesItsHeatToTheWallAsOnOne)
{
    verifyBlockOnAPadOn(2, {"Structured", "Multi Level"}, 0.001, 1e-5);
}

TEST(SlowConvergedStop, ABlockOnAPadCutBetweenTwoProcessesPassesItsHeatToTheWallAtHalfAMillimetre)
{
    verifyBlockOnAPadOn(2, {"Structured"}, 0.0005, 1e-4);
}

TEST(SlowOnFourRanksConvergedStop, ABlockOnAPadCutBetweenFourProcessesPassesItsHeatToTheWallAtHalfAMillimetre)
{
    verifyBlockOnAPadOn(4, {"Structured"}, 0.0005, 1e-4);
}

/// With its air solved the wall of the sealed box takes the package's 2 W on either grid. The air does not move, and on
/// the structured grid the residual of its turbulence may stop falling above its stop, which the solve then says.
TEST(ConvergedStop, APackageOnABoardInItsSealedBoxPassesItsHeatToTheWall)
{
    for (const auto& [grid, label] : {std::pair{"Structured", "structured"}, {"Multi Level", "multi-level"}}) {
        SCOPED_TRACE(grid);
        NestrelRun box(packageOnABoard(fmt::format(R"(Grid_Type="{}" Maximum_Cell_Size="0.0015")", grid), "Yes"));
        ASSERT_EQ(box.run(), 0) << box.output;
        if (box.status() != "Converged") {
            EXPECT_THAT(box.output, HasSubstr("Warning: The residuals have stopped falling at "));
        }
        verifyRelative(fmt::format("model/package-in-sealed-box/{}/1.5mm", label), -box.result("Cold", "Heat Flow"), 2,
                       1e-4);
    }
}

/// A stop that floats cannot reach ends where the residuals have stopped falling and the answer moving: the end of the
/// arithmetic, not the model's stop, and the run has not converged, as its last record says. A run that goes on from it
/// at the default stop, whose residuals lie below that stop from its first iteration, has not seen how the
/// temperatures moved before, and watches them for 50 iterations of its own before it converges.
TEST(ConvergedStop, AStopAtTheFloorHasNotConvergedAndARunThatGoesOnFromItWatchesItsTemperaturesAnew)
{
    NestrelRun duct(exampleText("heated-duct.xml"));
    const auto runWith = [&](double terminationFactor, int iterations) {
        duct.control().setSIValue(EntityModel::Termination_Factor_t, terminationFactor);
        duct.control().setSIValue(EntityModel::Number_of_Iterations_t, iterations);
        duct.save();
        EXPECT_EQ(duct.run(), 0) << duct.output;
        return recordsOf(duct.store);
    };
    const Records floor = runWith(1e-30, 5000);
    EXPECT_THAT(duct.output, HasSubstr("Warning: The residuals have stopped falling at "));
    ASSERT_LT(floor.last, 5000);
    EXPECT_EQ(lastVerdictOf(duct.store), "No");
    EXPECT_EQ(duct.status(), "Not Converged");
    EXPECT_THAT(duct.output, testing::Not(HasSubstr("The solution has not converged."))) << "said once";

    const Records on = runWith(1, 1000);
    ASSERT_FALSE(on.belowTheStop.empty());
    EXPECT_LE(on.belowTheStop.front(), floor.last + 1) << "the residuals lie below the default stop from the first";
    EXPECT_GE(on.last, floor.last + 50);
    EXPECT_LT(on.last, floor.last + 1000);
    EXPECT_EQ(lastVerdictOf(duct.store), "Yes");
    EXPECT_EQ(duct.status(), "Converged");
}

/// The closed office's supply brings 0.1666 kg/s, which its extract, an opening, takes back as the room's pressure
/// level against it says. The structured grid's solve of the pressure correction, stopped after a tenth of its
/// residual, never moved that level: its vents stayed 3e-6 kg/s apart, which at the extract's temperature carried
/// 0.0196 % of the heat that the air carries, twice what the stop allows, and the solve ended at its floor "Not
/// Converged" with either kind of view factors. Now it converges, and its vents' results balance as far as a reader of
/// them finds, by far less than the stop allows.
TEST(ConvergedStop, AClosedOfficeUnderFullRadiationConvergesWithTheAirOfItsVentsBalanced)
{
    for (const char* method : {"Ray Tracing", "Hemisphere"}) {
        SCOPED_TRACE(method);
        NestrelRun office(closedOffice(fmt::format(R"(View_Factor_Method="{}")", method)));
        office.solve();
        EXPECT_THAT(office.output, testing::Not(HasSubstr("Warning:"))) << office.output;
        EXPECT_LT(recordsOf(office.store).last, 1000);

        // The share of the air's heat that the net flow of the vents carries at the extract's temperature
        const double supply = office.result("Supply", "Volume Flow"), extract = office.result("Extract", "Volume Flow");
        const double leaving = office.result("Extract", "Air Temperature"), entering = 17;
        const double read = 100 * std::abs(supply + extract) * leaving / (-extract * (leaving - entering));
        const std::string label = method == std::string("Hemisphere") ? "hemisphere" : "ray-tracing";
        verify("closed-office/" + label + "/air-balance-read", read, 0, 0.001);
    }
}

/// Each residual is judged against the flow's own scale, which on several ranks must count each face once over the
/// ranks, as the residual does: two solves that have gone the same way on one rank and then take an iteration on one
/// rank and on four, from the same fields, find the velocities at the same share of their stop, on either grid, and on
/// the multi-level grid the pressure too, whose velocities take a step that is the same on any count of ranks (the
/// structured grid's linear solve of them is not, and its pressure is measured after it). (The multi-level grid's
/// scales counted the faces by the domains' edges on both ranks that hold them, and those between two halo cells too:
/// the room's stop of the flow on four ranks was some 15 % looser than on one.)
TEST(ConvergedStop, TheResidualsStandAtTheSameShareOfTheirStopOnAnyCountOfRanks)
{
    const auto lastRatios = [](const ProjectData::ProjectStore& store) {
        std::ifstream history(store.getFileName("convergence"));
        std::vector<Ventrix::ScaledResidual> last;
        Ventrix::forEachResidualRecord(history, [&](const auto&, const auto& residuals) { last = residuals; });
        return last;
    };
    std::string room = readFile(sourcePath("tests/verification/models/uneven-cabinets.xml"));
    const std::string size = R"(Maximum_Cell_Size="0.1")";
    for (const char* grid : {"Multi Level", "Structured"}) {
        SCOPED_TRACE(grid);
        std::string model = room;
        model.replace(model.find(size), size.size(),
                      fmt::format(R"(Maximum_Cell_Size="0.2" Grid_Type="{}" Number_of_Iterations="30")", grid));
        std::vector<std::vector<Ventrix::ScaledResidual>> ratios;
        for (const char* ranks : {"1", "4"}) {
            NestrelRun run(model);
            ASSERT_EQ(run.run(), 0) << run.output;
            run.control().setSIValue(EntityModel::Number_of_Iterations_t, 1);
            run.save();
            ASSERT_EQ(run.run({"-np", ranks}), 0) << run.output;
            ratios.push_back(lastRatios(run.store));
        }
        ASSERT_EQ(ratios[0].size(), ratios[1].size());
        for (std::size_t k = 0; k < ratios[0].size(); ++k) {
            const std::string& name = ratios[0][k].name;
            if (name.ends_with("Velocity") || (name == "Pressure" && grid == std::string("Multi Level"))) {
                EXPECT_NEAR(ratios[1][k].ratio / ratios[0][k].ratio, 1, 1e-5) << name;
            }
        }
    }
}

namespace {

/// The equipment editor's first model with a processor of that power, and two sensors: where its air flipped, just
/// below the board under the processor, and above the processor.
std::string firstModelWithSensors(const std::string& control, const char* power)
{
    std::string model = Verification::editorsFirstModel(control, R"(
    <Sensor Name="Below" X_Location="0.17" Y_Location="0.099" Z_Location="0.17"/>
    <Sensor Name="Above" X_Location="0.17" Y_Location="0.15" Z_Location="0.17"/>)");
    const std::string design = R"(Thermal_Design_Power="65")";
    model.replace(model.find(design), design.size(), fmt::format(R"(Thermal_Design_Power="{}")", power));
    return model;
}

struct FirstModel {
    const char* name;
    const char* control;
    const char* power; ///< W, of the processor
};

/// Under Full radiation, as the check of the first model has it, and with a processor of 5 W, which the check does not
/// warn of: both flipped for good.
constexpr FirstModel firstModels[] = {{"first model under Full radiation", R"(Radiation_Model="Full")", "65"},
                                      {"5 W processor", "", "5"}};

} // namespace

/// The air just below the board under the processor of the equipment editor's first model went from 54.7 to 313.4 °C
/// and back on every iteration under Full radiation, for good, and the solve ended at its limit, saying that the flow
/// was unsteady, "the temperature by up to 259 K (62 % of its range)"; with a processor of 5 W, "15.6 K (20 %)". Solved
/// in time, both settle (`TheEditorsFirstModelHoldsItsSteadyAnswerInTime`): the flip is the temperature's false time
/// step's, too long for the air that the small hot body layers, which the estimate from the power as a whole does not
/// see. Where the answer flips so while the residuals stand, the solve says so and shortens that step tenfold (twice
/// under Full radiation); both converge, to one answer on one, two and four processes.
TEST(SlowOnFourRanksResidualFloor, AnAnswerThatFlipsFromOneIterationToTheNextShortensItsStepAndSettlesOnAnyCountOfProcesses)
{
    for (const auto& [name, control, power] : firstModels) {
        std::optional<double> first; // °C, the processor's mean temperature on one process
        for (const char* processes : {"1", "2", "4"}) {
            SCOPED_TRACE(fmt::format("{}, {} processes", name, processes));
            NestrelRun box(firstModelWithSensors(control, power));
            ASSERT_EQ(box.run({"-np", processes}), 0) << box.output;
            const std::string said = std::regex_replace(box.output, std::regex("Iteration=  [0-9]+\\n"), "");
            EXPECT_EQ(box.status(), "Converged") << said;
            EXPECT_THAT(said, testing::Not(HasSubstr("unsteady")));
            EXPECT_TRUE(std::regex_search(
                box.output,
                std::regex("The answer flips from one iteration to the next: the velocity by up to [^\\n]* and the "
                           "temperature by up to [0-9.]+ K \\([0-9.]+ % of its range\\) at \\(0.1[78], 0.10, "
                           "0.1[78]\\) m\\. The false time step is shortened tenfold: Temperature to [0-9.]+ s\\.")))
                << said;
            const double temperature = box.result("Processor 65 W", "Mean Temperature");
            if (!first)
                first = temperature;
            else
                verify(fmt::format("first-equipment-model/{}W/processor/np{}", power, processes), temperature, *first,
                       0.05);
        }
    }
}

/// The transient solve that tells whether the first model's flow settles: from the steady answer, in steps of 0.05 s,
/// the air where the steady solve flipped by 259 K stands within 0.2 K of that answer over the last 10 s of 20, and the
/// processor within 0.05 K, read from the table of its monitors by Python's csv module. (From the air at rest, in the
/// same steps, the sensor below the board rises as the processor and the board warm, without a swing, and stands
/// 0.024 K from the steady answer from 900 s to 1,200 s; that of the 5 W processor, in steps of 1 s, is 0.1 K short at
/// 1,500 s, still rising.)
TEST(ResidualFloor, TheEditorsFirstModelHoldsItsSteadyAnswerInTime)
{
    const std::string extremes = R"(
import csv, sys
rows = [row for row in csv.DictReader(open(sys.argv[1], newline='')) if float(row['Time (s)']) > 10]
for name in ('Below', 'Above'):
    values = [float(row[name + ' (Temperature)']) for row in rows]
    print(min(values), max(values))
)";
    for (const auto& [name, control, power] : firstModels) {
        SCOPED_TRACE(name);
        NestrelRun steady(firstModelWithSensors(control, power));
        steady.solve();
        const double below = steady.result("Below", "Temperature"), above = steady.result("Above", "Temperature");
        NestrelRun transient(firstModelWithSensors(
            std::string(control) + R"( Time_Varying="Yes" End_Time="20" Time_Step="0.05" Save_Interval="20")", power));
        ASSERT_EQ(transient.run({"-initFrom", steady.store.getStoreDirectoryName()}), 0) << transient.output;
        EXPECT_EQ(transient.status(), "Converged");
        verify(fmt::format("first-equipment-model/{}W/transient/processor", power),
               transient.result("Processor 65 W", "Mean Temperature"), steady.result("Processor 65 W", "Mean Temperature"),
               0.05);
        const ProcessResult read = run({pythonPath(), "-c", extremes, transient.folder / "modelCSVs/Monitors.csv"});
        ASSERT_EQ(read.exitCode, 0) << read.output;
        std::istringstream values(read.output);
        double lowBelow = 0, highBelow = 0, lowAbove = 0, highAbove = 0;
        ASSERT_TRUE(values >> lowBelow >> highBelow >> lowAbove >> highAbove) << read.output;
        EXPECT_NEAR(lowBelow, below, 0.2);
        EXPECT_NEAR(highBelow, below, 0.2);
        EXPECT_NEAR(lowAbove, above, 0.2);
        EXPECT_NEAR(highAbove, above, 0.2);
    }
}

/// In time from still air in steps of 10 s, the first model under Full radiation flips the air below its board between
/// some 44 and 236 °C from one iteration to the next, and each step runs to its limit of 50 iterations. The run said
/// no more than that the solution had not converged; it says which steps did not, and that the sensor flips.
TEST(ResidualFloor, ATransientWhoseStepsFlipSaysWhichStepsDidNotConvergeAndWhatFlips)
{
    const auto& [name, control, power] = firstModels[0];
    NestrelRun box(firstModelWithSensors(std::string(control) + R"( Time_Varying="Yes" End_Time="100" Time_Step="10")",
                                         power));
    ASSERT_EQ(box.run(), 0) << box.output;
    EXPECT_EQ(box.status(), "Not Converged");
    const std::string said = std::regex_replace(box.output, std::regex("Iteration=  [0-9]+\\n"), "");
    std::smatch flip;
    ASSERT_TRUE(std::regex_search(
        said, flip,
        std::regex("Warning: 10 of the 10 time steps reached their last iteration \\(50 in each\\) without "
                   "converging, the first at 10 s, the last at 100 s; in them the answer flips from one iteration to "
                   "the next: the sensor Below between ([0-9.]+) and ([0-9.]+) °C")))
        << said;
    EXPECT_LT(std::stod(flip[1]), 60);
    EXPECT_GT(std::stod(flip[2]), 200);
    EXPECT_THAT(said, testing::Not(HasSubstr("The solution has not converged."))) << "said once";
}
