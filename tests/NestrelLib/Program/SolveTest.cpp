#include "EntityModel/EntitySaver.h"
#include "NestrelProgram.h"
#include "Support/NestrelRun.h"
#include "Support/Verify.h"

#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <csignal>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace Support;
namespace fs = std::filesystem;

/// The temperature of the air in the last layer of cells, weighted by its flow, as VTK's own reader finds it.
double outletTemperatureInVtk(const std::string& file)
{
    const ProcessResult result = run({pythonPath(), sourcePath("tests/verification/ReadExport.py"), file});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::istringstream cells(result.output);
    double end = -1, heat = 0, flow = 0;
    for (double time, x, y, z, volume, temperature, u, v, w;
         cells >> time >> x >> y >> z >> volume >> temperature >> u >> v >> w;) {
        if (x > end + 1e-6)
            end = x, heat = flow = 0;
        if (x > end - 1e-6)
            heat += volume * u * temperature, flow += volume * u;
    }
    return heat / flow;
}

std::string unzip(const std::string& archive, const std::string& folder)
{
    EXPECT_EQ(run({"7z", "x", "-o" + folder, archive}).exitCode, 0);
    return folder;
}

int firstIteration(const std::string& output)
{
    const std::string label = "Iteration=";
    return std::stoi(output.substr(output.find(label) + label.size()));
}

/// The first cell of each row under the heading.
std::vector<std::string> iterationsIn(const std::string& table)
{
    std::vector<std::string> iterations;
    std::istringstream rows(fs::exists(table) ? readFile(table) : "");
    std::string line;
    std::getline(rows, line);
    while (std::getline(rows, line))
        iterations.push_back(line.substr(0, line.find(',')));
    return iterations;
}

class Solve : public NestrelProgram {
protected:
    /// Both tables hold the iterations of every run so far, each once, from the first one on; returns the last.
    std::size_t expectWholeHistories() const
    {
        const std::vector<std::string> residuals = iterationsIn(path("ductCSVs/Residuals.csv"));
        std::vector<std::string> all;
        for (std::size_t iteration = 1; iteration <= residuals.size(); ++iteration)
            all.push_back(std::to_string(iteration));
        EXPECT_EQ(residuals, all);
        EXPECT_EQ(iterationsIn(path("ductCSVs/Monitors.csv")), all);
        return all.size();
    }

    void expectKnownRise(const std::string& name, const std::string& solvedModel, const std::string& vtk) const
    {
        EXPECT_EQ(record(solvedModel, "Solve Status"), "Converged");
        verifyRelative("nestrel-" + name + "-rise", riseIn(solvedModel), knownRise, 0.01);
        verifyRelative("nestrel-" + name + "-vtk-rise", outletTemperatureInVtk(vtk) - inletTemperature, knownRise,
                       0.01);
    }

    /// The run was stopped with results, from which the next one goes on to the known answer.
    void expectStoppedAndContinued(const ProcessResult& stopped, const std::string& file) const
    {
        EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
        EXPECT_THAT(stopped.output, HasSubstr("Nestrel Stopped Successfully."));
        EXPECT_EQ(record(file, "Solve Status"), "Not Converged");
        EXPECT_TRUE(std::isfinite(riseIn(file)));

        const int last = firstIteration(stopped.output.substr(stopped.output.rfind("Iteration=")));
        const std::string output = expectExit(0, Arguments{"-model", file} + continuing);
        EXPECT_THAT(output, HasSubstr("Nestrel Completed Successfully."));
        EXPECT_EQ(firstIteration(output), last + 1);
        EXPECT_NEAR(riseIn(file), knownRise, 0.01 * knownRise);
        EXPECT_GT(expectWholeHistories(), static_cast<std::size_t>(last));
    }
};

TEST_F(Solve, AModelFileInPlaceByARelativePathAndDespiteAStaleCancelFile)
{
    writeFile(path("duct.cancel"), "");
    const ProcessResult result =
        Process(Arguments{"env", "-C", folder} + command({"-MODEL", "duct.xml", "-vtk"})).wait();

    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("Nestrel Completed Successfully."));
    expectKnownRise("model-file", model, path("duct/Baseline/duct.vtk"));
    EXPECT_EQ(namesIn(folder), (Names{"duct.xml", "duct", "ductCSVs"}));
    EXPECT_FALSE(namesIn(path("ductCSVs")).empty());
}

TEST_F(Solve, AModelFileIsPackedBesideItWhenAskedAndUnderANameThatGetsItsExtension)
{
    // The model file holds the results; the archive, the store in its working folder.
    expectExit(0, Arguments{"-model", model, "-alwaysZip", "-noProgress"} + converging);
    EXPECT_EQ(namesIn(folder), (Names{"duct.xml", "duct.zip"}));
    EXPECT_NEAR(riseIn(model), knownRise, 0.01 * knownRise);
    EXPECT_TRUE(fs::exists(unzip(archive, root / "first") + "/Baseline/duct.fields"));

    fs::create_directories(root / "out");
    expectExit(0, Arguments{"-model", model, "-outputZip", root / "out/result", "-noProgress"} + converging);
    EXPECT_EQ(namesIn(root / "out"), (Names{"result.zip"}));
    EXPECT_TRUE(fs::exists(unzip(root / "out/result.zip", root / "second") + "/Baseline/duct.fields"));
    EXPECT_EQ(namesIn(folder), (Names{"duct.xml", "duct.zip"}));
}

TEST_F(Solve, AnArchiveAfterARunThatLeftItsFoldersBehind)
{
    makeArchive();
    for (const char* leftOver : {"duct/old", "duct.todelete/old", "ductCSVs/old.csv", "duct.zip.temp"})
        writeFile(path(leftOver), "old");

    expectExit(0, {"-model", archive, "-vtk", "-exitCodeFile"});

    const std::string packed = unzip(archive, root / "packed");
    expectKnownRise("archive", archive, packed + "/Baseline/duct.vtk");
    EXPECT_FALSE(fs::exists(packed + "/old"));
    EXPECT_EQ(namesIn(folder), (Names{"duct.zip", "duct.exitCode"}));
    EXPECT_EQ(readFile(path("duct.exitCode")), "0\n");
}

TEST_F(Solve, AnArchiveIntoAnotherLeavesItAsItWas)
{
    makeArchive();
    const std::string original = readFile(archive);

    EXPECT_THAT(expectExit(102, {"-model", archive, "-outputZip", path("duct/solved")}),
                HasSubstr("outside the working folder"));
    expectExit(0, {"-model", archive, "-outputZip", path("solved"), "-noProgress"});

    EXPECT_NEAR(riseIn(path("solved.zip")), knownRise, 0.01 * knownRise);
    EXPECT_TRUE(readFile(archive) == original);
    EXPECT_EQ(namesIn(folder), (Names{"duct.zip", "solved.zip"}));
}

TEST_F(Solve, AnArchiveBehindALink)
{
    makeArchive();
    fs::create_symlink("duct.zip", path("link.zip"));

    expectExit(0, {"-model", path("link.zip")});

    EXPECT_TRUE(fs::is_symlink(path("link.zip")));
    EXPECT_EQ(record(archive, "Solve Status"), "Converged");
}

// A version as Helmstead downloads it from the model store: the model's own file, zipped as ".room" is, with the
// results and diagnostic data beside it. It solves in place, and keeps what came with it.
TEST_F(Solve, AVersionAsTheModelStoreHandsItOut)
{
    EntityModel::EntitySaver(EntityModel::modelDataFactory())
        .saveEntity(*EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(model).root,
                    root / "duct.room");
    const std::string download = path("Duct_Rev2.zip");
    const ProcessResult zipped =
        Support::run({pythonPath(), "-c",
                      "import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                      "    z.write(sys.argv[2], 'duct.room')\n    z.writestr('results.zip', b'')\n"
                      "    z.writestr('Diagnostics/ModelVersion.json', b'{}')\n",
                      download, root / "duct.room"});
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    fs::remove(model);

    EXPECT_THAT(expectExit(0, {"-model", download}), HasSubstr("Nestrel Completed Successfully."));

    const std::string packed = unzip(download, root / "packed");
    for (const char* kept : {"duct.room", "results.zip", "Diagnostics/ModelVersion.json"})
        EXPECT_TRUE(fs::exists(packed + "/" + kept)) << kept;
    EXPECT_EQ(record(download, "Solve Status"), "Converged");
    EXPECT_NEAR(riseIn(download), knownRise, 0.01 * knownRise);
    // Its tables beside it, as a model file's are.
    EXPECT_EQ(namesIn(folder), (Names{"Duct_Rev2.zip", "Duct_Rev2CSVs"}));

    // Two model files, or none, and the archive is refused as it is.
    for (const auto& [entries, reason] :
         {std::pair{"'a.room', 'b.xml'", "holds no model version, and several model files: a.room, b.xml."},
          std::pair{"'notes.txt'", "holds no model version, nor a model file (.room, .cabinet, .equipment or .xml)"}}) {
        const std::string other = path("other.zip");
        ASSERT_EQ(Support::run({pythonPath(), "-c",
                                std::string("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                            "    for name in (") +
                                    entries + ",): z.write(sys.argv[2], name)\n",
                                other, root / "duct.room"})
                      .exitCode,
                  0);
        const std::string before = readFile(other);
        EXPECT_THAT(expectExit(102, {"-model", other}), HasSubstr(reason));
        EXPECT_EQ(readFile(other), before);
        fs::remove(other);
    }
}

TEST_F(Solve, AnXmlModelAsACopy)
{
    const std::string original = readFile(model);

    EXPECT_THAT(expectExit(0, {"-xmlmodel", model, "-vtk", "-noProgress"}), HasSubstr("\n    Solution Control : "));

    const std::string packed = unzip(archive, root / "packed");
    expectKnownRise("xml-model", packed + "/duct.equipment", packed + "/duct/Baseline/duct.vtk");
    EXPECT_EQ(readFile(model), original);
    EXPECT_EQ(namesIn(folder), (Names{"duct.xml", "duct.zip"}));
}

TEST_F(Solve, AnXmlModelTakesFromItsTemplateWhatItLeavesOut)
{
    writeFile(model, R"(<Quorvane_Solver_Project>
        <Solution_Control Number_of_Iterations="7"/>
        <Test_Chamber Width="0.4"><Solid_Obstruction Name="Chip" Width="0.1" Height="0.1" Depth="0.1" Heat_Dissipated="5"/>
        <Vent Width="0.4" Height="0.3"/>
        </Test_Chamber></Quorvane_Solver_Project>)");
    writeFile(path("template.xml"), R"(<Quorvane_Solver_Project>
        <Solution_Control Number_of_Iterations="9" Ambient_Temperature="31.5"/>
        <Test_Chamber Width="9" Height="0.3" Depth="0.2"/><Chassis Name="Placeholder"/></Quorvane_Solver_Project>)");

    expectExit(0, {"-xmlModel", model, "-template", path("template.xml"), "-generateGrid", "-noZip", "-debugModel",
                   path("tree")});

    using namespace EntityModel;
    const EntityPtr copy = load(path("duct/duct.equipment"));
    EXPECT_EQ(copy->integer(SolutionControlLink_t / Number_of_Iterations_t), 7);
    EXPECT_EQ(copy->number("SolutionControlLink.Ambient Temperature"), 31.5);
    EXPECT_EQ(copy->number(TestChamberLink_t / Width_t), 0.4);
    EXPECT_EQ(copy->number(TestChamberLink_t / Height_t), 0.3);
    EXPECT_THAT(readFile(path("tree")),
                HasSubstr("\n        Solid Obstruction : Chip\n          Heat Dissipated = 5 W\n"));
    EXPECT_THAT(readFile(path("tree")), Not(HasSubstr("Placeholder")));
}

/// A user's Ctrl-C and a scheduler's stop, a terminal that was closed, a quit and a limit of the processor time: each
/// stops the run, which saves what it has and says why in the model's log.
TEST_F(Solve, StopsAtASignalAndContinues)
{
    makeEndless();
    for (const auto& [signal, reason] : {std::pair{SIGINT, "Stop Requested"},
                                         {SIGTERM, "Stop Requested"},
                                         {SIGHUP, "Stop Requested: the terminal was closed"},
                                         {SIGQUIT, "Stop Requested by a quit signal (SIGQUIT)"},
                                         {SIGXCPU, "Stop Requested: the limit of the processor time"}}) {
        SCOPED_TRACE(signal);
        Process solve(command(Arguments{"-model", model, "-restart"} + endless));
        ASSERT_TRUE(solve.waitForOutput("Iteration=  3")) << solve.output();
        solve.signal(signal);
        const ProcessResult stopped = solve.wait();
        EXPECT_THAT(record(model, "Log"), HasSubstr("\n" + std::string(reason)));
        EXPECT_FALSE(fs::exists(model + '~'));
        expectStoppedAndContinued(stopped, model);
    }
}

/// The run's terminal goes, as when its window is closed or its ssh connection drops: the run on two ranks stops,
/// saves, gives back its locks and leaves no solver process behind, though it can no longer write its output.
TEST_F(Solve, StopsWhenItsTerminalIsClosedAndLeavesNoRankBehind)
{
    makeEndless();
    const ProcessResult hungUp = Support::run(Arguments{pythonPath(), "-c", R"(
import fcntl, os, pty, select, subprocess, sys, termios, time
table, command = sys.argv[1], sys.argv[2:]
terminal, end = pty.openpty()
solve = subprocess.Popen(command, stdin=end, stdout=end, stderr=end, start_new_session=True,
                         preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
os.close(end)
limit = time.time() + 120
def rows():
    try:
        with open(table) as file:
            return sum(1 for line in file)
    except OSError:
        return 0
while rows() < 5 and solve.poll() is None and time.time() < limit:
    if select.select([terminal], [], [], 0.1)[0]:
        try:
            os.read(terminal, 65536)
        except OSError:
            break
os.close(terminal)
print(solve.wait(120))
)",
                                                           path("ductCSVs/Residuals.csv")} +
                                                 command(Arguments{"-model", model, "-np", "2", "-restart"} + endless));

    const std::string solverInput = path("duct/Baseline/duct.parallel");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("/proc"))
        if (std::string line; std::getline(std::ifstream(entry.path() / "cmdline"), line) &&
                              line.find(solverInput) != std::string::npos)
            left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>()) << "solver processes outlived the run";
    EXPECT_EQ(hungUp.output, "0\n");
    EXPECT_THAT(record(model, "Log"), HasSubstr("Stop Requested: the terminal was closed or its connection dropped"));
    EXPECT_EQ(record(model, "Solve Status"), "Not Converged");
    EXPECT_TRUE(std::isfinite(riseIn(model)));
    EXPECT_EQ(namesIn(folder), (Names{"duct.xml", "duct", "ductCSVs"}));
}

TEST_F(Solve, StopsAtTheCancelFileAndContinuesFromTheArchive)
{
    makeEndless();
    makeArchive();
    Process solve(command(Arguments{"-model", archive} + endless));
    ASSERT_TRUE(solve.waitForOutput("Iteration=  3")) << solve.output();
    writeFile(path("duct.cancel"), "");
    const ProcessResult stopped = solve.wait();

    EXPECT_EQ(namesIn(folder), (Names{"duct.zip", "ductCSVs"}));
    expectStoppedAndContinued(stopped, archive);
}

/// The capture indices of the hall's two racks, by rack and kind, as the model file holds them; one that a rack has not
/// is left out.
std::map<std::string, double> captureIndicesIn(const std::string& file)
{
    std::map<std::string, double> found;
    const EntityModel::EntityPtr root = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file).root;
    for (const EntityModel::Entity* entity : root->getSubtree())
        for (const std::string kind : {"Cold Aisle Capture Index", "Hot Aisle Capture Index"})
            if (const std::string name = entity->getName(); name != "Contained" && name != "Open")
                continue;
            else if (const std::string text = entity->text("Simulation Results." + kind); !text.empty())
                found[entity->getName() + "/" + kind] = std::stod(text);
    return found;
}

/// Whether the process has ended, reaped or not.
bool hasGone(pid_t process)
{
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(process) + "/stat"), stat);
    return stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

// A stop that comes while the capture indices are calculated, after the solver has ended, is heeded there as a cancel
// would be: the analysis stops after the aisle or rack that it is on and keeps what it found, and the run saves what
// it solved, says why some indices are missing and ends as it would. The stop is held to that moment by the system
// tracer, which keeps the solver's thread at its read of the aisles that it is to analyse until Nestrel has taken the
// stop file. The indices that it found are those of a whole run, and the next run finds them all again.
TEST_F(Solve, AStopDuringTheCaptureIndicesKeepsThoseFoundAndTheRunEndsWhole)
{
    writeFile(model, readFile(sourcePath("examples/contained-aisle.xml")));
    expectExit(0, {"-model", model});
    const std::map<std::string, double> whole = captureIndicesIn(model);
    ASSERT_EQ(whole.size(), 4U);
    const std::string status = record(model, "Solve Status");

    const std::string aisles = path("duct/Baseline/duct.aisles");
    const std::string trace = path("trace");
    Process traced(Arguments{"strace", "-I1", "-f", "-qq", "-o", trace, "-P", aisles, "-e", "trace=openat", "-e",
                             "inject=openat:delay_enter=3600s:when=1"} +
                   command({"-model", model}));
    ASSERT_TRUE(waitUntil([&] { return fs::exists(trace) && readFile(trace).find("O_RDONLY") != std::string::npos; }))
        << traced.output();
    EXPECT_THAT(traced.output(), HasSubstr("Calculating capture indices..."));
    pid_t nestrel = 0;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(traced.id()) + "/task"))
        if (std::istringstream children(readFile(task.path() / "children")); children >> nestrel)
            break;
    ASSERT_NE(nestrel, 0);
    writeFile(path("duct.cancel"), "");
    EXPECT_TRUE(waitUntil([&] {
        return !fs::exists(path("duct.cancel")) && traced.output().find("Stop Requested") != std::string::npos;
    }));
    traced.signal(SIGTERM); // the tracer lets the thread go on
    traced.wait();
    ASSERT_TRUE(waitUntil([&] { return hasGone(nestrel); }));
    const std::string output = traced.output();

    EXPECT_THAT(output, HasSubstr("Stop Requested: not heeded, since the solver has ended"));
    EXPECT_THAT(output, HasSubstr("The calculation of capture indices was stopped"));
    EXPECT_THAT(output, HasSubstr("\nNestrel Completed"));
    EXPECT_THAT(output, HasSubstr("ExitCode: 0 0")) << "ended with 0, not as stopped";
    EXPECT_EQ(record(model, "Solve Status"), status);
    // The first aisle, the contained cold aisle with one rack, was analysed; the stop came before the others.
    const std::map<std::string, double> found = captureIndicesIn(model);
    ASSERT_EQ(found.size(), 1U) << testing::PrintToString(found);
    EXPECT_NEAR(found.at("Contained/Cold Aisle Capture Index"), whole.at("Contained/Cold Aisle Capture Index"), 1e-3);
    EXPECT_THAT(readFile(aisles), HasSubstr("CaptureIndex= -1")) << "the aisles' file holds the indices found so far";

    expectExit(0, {"-model", model});
    const std::map<std::string, double> again = captureIndicesIn(model);
    ASSERT_EQ(again.size(), 4U);
    for (const auto& [rack, index] : whole)
        EXPECT_NEAR(again.at(rack), index, 1e-3) << rack;
}

TEST_F(Solve, StopsAtTheTimeLimitAndContinues)
{
    makeEndless();
    // On a loaded machine a short limit ends the run before the solver has begun.
    ProcessResult stopped;
    for (int limit = 1;
         limit <= 64 && stopped.exitCode == 0 && stopped.output.find("Iteration=  2") == std::string::npos; limit *= 2)
        stopped = run(Arguments{"-model", model, "-restart", "-solveTime", std::to_string(limit)} + endless);

    EXPECT_THAT(stopped.output, HasSubstr("Run time timed out"));
    expectStoppedAndContinued(stopped, model);
}

/// A solve that goes on writes both tables again from the first iteration, with the rows of the runs before as they
/// were written, so that the monitored values have their whole history as the residuals have.
TEST_F(Solve, OnFromASolvedModelKeepsTheHistoryOfTheMonitorsAsOfTheResiduals)
{
    expectExit(0, Arguments{"-model", model} + converging);
    const std::size_t last = expectWholeHistories();
    const std::string monitors = readFile(path("ductCSVs/Monitors.csv"));

    expectExit(0, {"-model", model, "-solutionControlModifications", "Number of Iterations=" + std::to_string(last + 2),
                   "-solutionControlModifications", "Termination Factor=1e-30"});

    EXPECT_GT(expectWholeHistories(), last);
    EXPECT_EQ(readFile(path("ductCSVs/Monitors.csv")).substr(0, monitors.size()), monitors);
}

/// Where the model's exchange lets no convergence end the solve, its floor does not end it either: the solve goes on
/// to its last iteration, and says once that its residuals have stopped falling.
TEST_F(Solve, GoesOnPastTheFloorOfItsResidualsWhereItsExchangeAsksItToAndSaysSoOnce)
{
    makeEndless();
    const std::string output =
        expectExit(0, {"-model", model, "-solutionControlModifications", "Number of Iterations=1000"});

    EXPECT_EQ(firstIteration(output.substr(output.rfind("Iteration="))), 1000);
    const std::string floor = "The residuals have stopped falling at ";
    const std::size_t said = output.find(floor);
    ASSERT_NE(said, std::string::npos) << output.substr(output.size() - 2000);
    EXPECT_EQ(output.find(floor, said + 1), std::string::npos) << "said again";
    EXPECT_EQ(record(model, "Solve Status"), "Not Converged");
}

TEST_F(Solve, ASecondRunIsKeptOffALockedModelHoweverOldTheLock)
{
    makeEndless();
    Process first(command(Arguments{"-model", model} + endless));
    ASSERT_TRUE(first.waitForOutput("Iteration=")) << first.output();
    fs::last_write_time(model + '~', fs::file_time_type::clock::now() - std::chrono::hours(100));

    const ScopedVariable scale("KV_ORVIX_NESTREL_WAIT_SCALE", "0.01");
    const std::string output = expectExit(102, {"-model", model});

    EXPECT_THAT(output, HasSubstr("Failed to lock Model file " + model));
    EXPECT_THAT(output, HasSubstr("[" + std::to_string(first.id()) + "]"));
    first.signal(SIGINT);
    EXPECT_EQ(first.wait().exitCode, 0);

    fs::copy_file(model, model + '~');
    EXPECT_THAT(expectExit(102, {"-model", model}), HasSubstr("duct.xml~ has the name of the model's lock file"));
    EXPECT_EQ(readFile(model + '~'), readFile(model));
}

/// A run killed between making its lock file and writing it leaves an empty file that no process holds: the next run
/// takes it over, while an empty file that a living process holds, and a backup with content, keep the model locked.
TEST_F(Solve, AnEmptyLockFileThatNoProcessHoldsIsTakenOverAndNoOther)
{
    {
        std::ofstream(model + '~').flush();
        const int held = ::open((model + '~').c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        fs::last_write_time(model + '~', fs::file_time_type::clock::now() - std::chrono::hours(1));
        EXPECT_THAT(expectExit(102, {"-model", model}), HasSubstr("duct.xml~ has the name of the model's lock file"));
        EXPECT_TRUE(fs::exists(model + '~'));
        ::close(held);
    }
    // Just made, by a run that may still be writing it; then left.
    std::ofstream(model + '~').flush();
    expectExit(0, {"-model", model});
    EXPECT_FALSE(fs::exists(model + '~'));
    EXPECT_EQ(record(model, "Solve Status"), "Converged");
}

TEST(EditedModel, IsSolvedOnFromTheEarlierFields)
{
    NestrelRun duct(exampleText("heated-duct.xml"));
    duct.solve({"-vtk"});
    const double rise = duct.result("Outlet", "Air Temperature") - 18;
    const int iterations = duct.iterations();
    EXPECT_TRUE(fs::exists(duct.vtkFile));
    EXPECT_TRUE(fs::exists(duct.store.getFieldsFileName()));

    duct["Heater"].setValue("Heat Dissipated", "2 kW");
    duct.save();
    duct.solve();

    EXPECT_EQ(firstIteration(duct.output), iterations + 1);
    EXPECT_NEAR(duct.result("Outlet", "Air Temperature") - 18, 2 * rise, 0.02 * rise);
}

TEST(DataHallExample, ConvergesAsRunExampleSolvesIt)
{
    NestrelRun hall(exampleText("data-hall.xml"));
    hall.solve({"-vtk"});

    EXPECT_THAT(hall.output, Not(testing::AnyOf(HasSubstr("Warning"), HasSubstr("Error"))));
    EXPECT_TRUE(fs::exists(hall.vtkFile));
}

class Killed : public NestrelProgram {
protected:
    /// Kills a run after each line of its output in turn, but for most of those of the iterations. Each run starts
    /// from what the one before has left.
    void killAtEveryStage(const std::string& file) const
    {
        const Arguments arguments{"-model", file, "-restart", "-vtk", "-testing"};
        std::istringstream lines(expectExit(0, arguments));
        bool started = false;
        for (std::string line; std::getline(lines, line);) {
            started = started || line.ends_with("Started");
            if (!started || (line.starts_with("Iteration=") && line != "Iteration=  2"))
                continue;
            Process solve(command(arguments));
            solve.waitForOutput(line);
            solve.signal(SIGKILL);
            solve.wait();
            ASSERT_NO_THROW(load(file)) << line;
        }
        ASSERT_TRUE(started);

        expectExit(0, {"-model", file});
        EXPECT_NEAR(riseIn(file), knownRise, 0.01 * knownRise);
    }
};

TEST_F(Killed, AModelFileStillLoadsAndSolves)
{
    killAtEveryStage(model);
}

TEST_F(Killed, AnArchiveStillLoadsAndSolves)
{
    makeArchive();
    killAtEveryStage(archive);
}

} // namespace
