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
#include <regex>
#include <sstream>

using namespace Support;
using testing::HasSubstr;

namespace {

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

} // namespace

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
        EXPECT_THAT(bars.output, HasSubstr("Nestrel Completed Successfully."));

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

/// The equipment editor's first model under Full radiation, its processor a hollow block that gives off its 65 W at
/// its surface: they have no way out but still air and what it radiates, and the air just below the board under it
/// swings by some 470 K between one iteration and the next, for good. Over the watch's windows of
/// 200 iterations such a swing cancels while the residuals stand: the first model, which swung so before, ended at
/// iteration 1,401, "at its floor", saying that its answer had not moved by more than 0.00046 K. It goes on to its
/// limit, and says on one process and on two that its flow is unsteady, with how far its answer swings and where: as
/// far as a sensor there swings in the table of its monitors, read by Python's csv module.
TEST(ResidualFloor, AnAnswerThatSwingsFromOneIterationToTheNextIsAtNoFloorOnAnyCountOfProcesses)
{
    constexpr int limit = 1601;
    std::string model =
        Verification::editorsFirstModel(fmt::format(R"(Radiation_Model="Full" Number_of_Iterations="{}")", limit),
                                        R"(
    <Sensor Name="Below" X_Location="0.17" Y_Location="0.099" Z_Location="0.17"/>)");
    const std::string processor = R"(<Component Name="Processor 65 W" Width="0.0375" Height="0.003" Depth="0.0375" )"
                                  R"(Thermal_Design_Power="65"/>)";
    ASSERT_NE(model.find(processor), std::string::npos);
    model.replace(model.find(processor), processor.size(),
                  R"(<Solid_Obstruction Name="Processor 65 W" Width="0.0375" Height="0.003" Depth="0.0375" )"
                  R"(Heat_Dissipated="65"/>)");
    const std::string lastThree = R"(
import csv, sys
rows = list(csv.DictReader(open(sys.argv[1], newline='')))
print(' '.join(row['Below (Temperature)'] for row in rows[-3:]), rows[-1]['Iteration'])
)";
    for (const char* processes : {"1", "2"}) {
        SCOPED_TRACE(std::string(processes) + " processes");
        NestrelRun box(model);
        ASSERT_EQ(box.run({"-np", processes}), 0) << box.output;
        EXPECT_EQ(box.status(), "Not Converged");
        EXPECT_EQ(recordsOf(box.store).last, limit);
        EXPECT_THAT(box.output, testing::Not(HasSubstr("the answer has not moved")));
        std::smatch said;
        ASSERT_TRUE(std::regex_search(
            box.output, said,
            std::regex("The flow is unsteady: the residuals have stopped falling at [0-9.e+-]+ times the stop, and "
                       "the answer swings from one iteration to the next: the velocity by up to [^\\n]* and the "
                       "temperature by up to ([0-9.]+) K \\([0-9.]+ % of its range\\) at \\(0.18, 0.10, 0.18\\) m\\.")))
            << box.output;
        const double swing = std::stod(said[1]);
        EXPECT_GT(swing, 100);

        const ProcessResult read = run({pythonPath(), "-c", lastThree, box.folder / "modelCSVs/Monitors.csv"});
        ASSERT_EQ(read.exitCode, 0) << read.output;
        std::istringstream values(read.output);
        double before = 0, last = 0, now = 0;
        int iteration = 0;
        ASSERT_TRUE(values >> before >> last >> now >> iteration) << read.output;
        EXPECT_EQ(iteration, limit);
        EXPECT_NEAR(std::abs(now - last) / swing, 1, 0.1) << before << ", " << last << ", " << now;
        EXPECT_LT(std::abs(now - before), 0.01 * swing) << "an even count of iterations cancels the swing";
    }
}
