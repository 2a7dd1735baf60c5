// Model files with a solver exchange, solved by Nestrel.

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Text/Strings.h"
#include "Support/NestrelRun.h"
#include "Support/TempDir.h"
#include "Support/Verify.h"
#include "Ventrix/Exchange/Linkers.h"
#include "Ventrix/Exchange/SolverExchangeCntrl.h"
#include "Ventrix/Project/Project.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing::ThrowsMessage;
using Options = NestrelRun::Options;

constexpr double riseOfOneKilowatt = 1000 / (0.25 * 1.19 * 1005); // K
const Options twoRanks = {"-np", "2"};

std::string libraryPath(const std::string& name)
{
    return FileSystem::getApplicationDirectory() + "/lib" + name + ".so";
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    return text.replace(text.find(from), from.size(), to);
}

/// The example, with other settings of its exchange and its solution control, and further values.
std::string steeredDuct(const std::string& link, const std::string& control = "", const std::string& values = "")
{
    std::string xml = exampleText("extension/steered-duct.xml");
    const std::size_t from = xml.find("Exchange_With=\"Library\"");
    xml.replace(from, xml.find('>', from) - from, link);
    return replaced(replaced(xml, "<Solution_Control ", "<Solution_Control Name='Control' " + control + ' '),
                    "</Solver_Exchange>", values + "</Solver_Exchange>");
}

std::string libraryLink(const std::string& library, const std::string& handler)
{
    return fmt::format("Library_File='{}' Event_Handler='{}' Log_Level='Events'", libraryPath(library), handler);
}

std::string exchanged(const std::string& object, const std::string& quantity, const std::string& more = "")
{
    return fmt::format("<Exchanged_Value ObjectLink='{}' Quantity='{}' {}/>", object, quantity, more);
}

const std::string doubler = libraryLink("HeaterDoubler", "HeaterDoubler");
const std::string csvLink = "Exchange_With='CSV Files' ";
const std::string csvOutput = csvLink + "Wait_For_Answers='No' ";
const std::string csvAtStart = csvLink + "Events_Skipped='100000' ";
const std::string fourSteps = "Time_Varying='Yes' End_Time='4' Time_Step='1' ";

/// As the handler got them, each with a blank after it.
std::string eventsOf(const NestrelRun& model)
{
    const std::string prefix = "INFO    : Processing Event : ";
    std::string events;
    for (const std::string& line : FileSystem::split(readFile(model.store.getFileName("solverexchangelog")), '\n'))
        if (line.starts_with(prefix))
            events += line.substr(prefix.size()) + ' ';
    return events;
}

std::string stateOf(const NestrelRun& model)
{
    Ventrix::Project project(model.store);
    project.GetSolverExchange().readFile(model.store.getFileName("solverexchange"));
    return project.GetSolverExchange().eventHandler.functorState;
}

std::string requestOf(const NestrelRun& model)
{
    const std::string file = model.folder / "exchange/solver.csv";
    return FileSystem::File::exists(file) ? readFile(file) : "";
}

double published(const NestrelRun& model, const std::string& name)
{
    const std::string request = requestOf(model);
    const std::size_t row = request.find('\n' + name + ',');
    return row == request.npos ? NAN : std::stod(request.substr(row + name.size() + 2));
}

double riseOf(const NestrelRun& model)
{
    return model.result("Outlet", "Air Temperature") - 18;
}

/// Gives one answer, to the request of that number, and returns the exit code.
int solveWithAnswer(NestrelRun& model, const std::string& rows, int sequence = 1, const Options& options = {})
{
    Process solver(model.command(options));
    for (int request = 1; request <= sequence; ++request) {
        const std::string last = fmt::format("Sequence,{}\n", request);
        waitUntil([&] { return requestOf(model).ends_with(last) || solver.hasEnded(); });
        writeFile(model.folder / "exchange/client.csv", (request == sequence ? rows : "") + last);
    }
    return model.finish(solver.wait());
}

const std::string iteration = "IterationStart ControllerUpdate IterationEnd ";

class SteeredSolve : public testing::Test {
    ScopedVariable yields_{"OMPI_MCA_mpi_yield_when_idle", "1"};
};

TEST_F(SteeredSolve, TheExampleDoublesTheHeatAndKeepsItsState)
{
    for (const Options& ranks : {Options(), twoRanks}) {
        NestrelRun duct(exampleText("extension/steered-duct.xml"));
        std::filesystem::copy(libraryPath("HeaterDoubler"), duct.folder / "libHeaterDoubler.so");
        duct["Exchange"].setValue("Log Level", "Events");
        duct.save();
        duct.solve(ranks);
        verifyRelative("exchange/library/rise", riseOf(duct), 2 * riseOfOneKilowatt, 0.01);
        EXPECT_THAT(eventsOf(duct), MatchesRegex("Initialize (" + iteration + ")+Finished "));
        EXPECT_THAT(duct.output, HasSubstr("Run 1 leaves the outlet at 24.6"));

        // Continued as it is, and after an edit.
        duct.solve(ranks);
        EXPECT_THAT(eventsOf(duct), MatchesRegex("Continue (" + iteration + ")+Finished "));
        duct["Heater"].setValue("Heat Dissipated", "2 kW");
        duct.save();
        duct.solve(ranks);
        EXPECT_NEAR(riseOf(duct), 4 * riseOfOneKilowatt, 0.1);
        EXPECT_EQ(stateOf(duct), "3");
    }
}

TEST_F(SteeredSolve, ARestartForgetsTheStateAndAModelWithoutTheExchangeItsValues)
{
    NestrelRun duct(
        steeredDuct(doubler + " Stop_On_Convergence='No'", "Grid_Type='Structured' Number_of_Iterations='150'"));
    duct.solve();
    EXPECT_EQ(duct.iterations(), 150);
    EXPECT_NEAR(riseOf(duct), 2 * riseOfOneKilowatt, 0.01);
    duct.solve();
    EXPECT_EQ(duct.iterations(), 150);
    duct.solve({"-restart"});
    EXPECT_EQ(stateOf(duct), "1");

    duct["Exchange"].setValue("Exchange With", "Nothing");
    duct.save();
    duct.solve();
    EXPECT_NEAR(riseOf(duct), riseOfOneKilowatt, 0.03);
}

TEST_F(SteeredSolve, TimeStepsEncloseTheirIterations)
{
    const std::string step = "(TimeStepStart (" + iteration + ")+TimeStepEnd )";
    NestrelRun duct(steeredDuct(doubler, "Time_Varying='Yes' End_Time='8' Time_Step='2' Iterations_per_Step='4'"));
    ASSERT_EQ(duct.run(), 0) << duct.output; // the first steps end at the limit
    EXPECT_THAT(eventsOf(duct), MatchesRegex("Initialize " + step + "{4}Finished "));

    duct["Control"].setValue("End Time", "20");
    duct["Control"].setValue("Iterations per Step", "100");
    duct.save();
    duct.solve();
    EXPECT_THAT(eventsOf(duct), MatchesRegex("Continue " + step + "{6}Finished "));
    EXPECT_EQ(stateOf(duct), "2");
    verifyRelative("exchange/transient/rise", riseOf(duct), 2 * riseOfOneKilowatt, 0.01);
}

TEST_F(SteeredSolve, ALibraryChangesTheTimeStepAndChangesItBack)
{
    NestrelRun duct(steeredDuct(libraryLink("TestHandlers", "TimeStepper"), fourSteps));
    duct.solve();
    EXPECT_EQ(stateOf(duct), "10 20 25 30 40 ");
    EXPECT_EQ(duct.resultOf("Outlet", "Air Temperature Curve").curveVal().back().x, 4);
}

TEST_F(SteeredSolve, AnotherTimeStepFromTheStartKeepsTheSavedTimes)
{
    NestrelRun duct(steeredDuct(csvAtStart, fourSteps + "Save_Interval='2'"));
    ASSERT_EQ(solveWithAnswer(duct, "Solution Control.Transient.Definition.Time Step,2\n"), 0) << duct.output;
    Ventrix::Project project(duct.store);
    project.ReadProject();
    std::vector<double> saved;
    for (const auto& output : project.GetTransientCntrl().GetFlowFieldOutputTimes())
        saved.push_back(output.time);
    EXPECT_THAT(saved, testing::ElementsAre(0, 2, 4));
}

TEST_F(SteeredSolve, ValuesThatChangeDuringTheIterationsReachTheSolve)
{
    const std::string atTenth = csvLink + "Events_Skipped='9' Exchange_Interval='100000'";
    const std::string values = exchanged("inlet", "Flow Multiplier", "Exponent='2' Scaling='0.5' Offset='0'") +
                               exchanged("inlet", "Incoming Air");
    NestrelRun duct(steeredDuct(atTenth, "", values));
    const std::string rows =
        "Heater.Heat Multiplier,4\nInlet.Flow Multiplier,2\nInlet.Incoming Air.Temperature.Temperature,10\n";
    ASSERT_EQ(solveWithAnswer(duct, rows, 2), 0) << duct.output;
    verifyRelative("exchange/changed/rise", duct.result("Outlet", "Air Temperature") - 10, 2 * riseOfOneKilowatt, 0.01);

    NestrelRun ruined(steeredDuct(atTenth));
    EXPECT_NE(solveWithAnswer(ruined, "Heater.Heat Multiplier,3e38\n", 2), 0);
    EXPECT_THAT(ruined.output, HasSubstr("Divergent"));
    EXPECT_THAT(requestOf(ruined), testing::StartsWith("Event,Error\n"));
}

TEST_F(SteeredSolve, ACheckpointHoldsTheValuesAndTheStateOfItsMoment)
{
    for (const char* ranks : {"1", "2"}) {
        // The client answers only the start, so the solve fails at its next request, after the checkpoint.
        NestrelRun duct(steeredDuct(csvLink + "Events_Skipped='4' Exchange_Interval='100000' Client_Grace_Period='3'"));
        Options options = {"-np", ranks, "-checkPointInterval", "3", "-checkPointCount", "1"};
        ASSERT_NE(solveWithAnswer(duct, "Heater.Heat Multiplier,2\nState,warm\n", 1, options), 0);
        std::filesystem::remove(duct.folder / "exchange/solver.csv");

        options.push_back("-continueFromCheckPoint");
        Process solver(duct.command(options));
        ASSERT_TRUE(waitUntil([&] { return !requestOf(duct).empty() || solver.hasEnded(); }));
        EXPECT_THAT(requestOf(duct), testing::StartsWith("Event,Continue\nState,warm\n"));
        EXPECT_EQ(published(duct, "Heater.Heat Multiplier"), 2);
        writeFile(duct.folder / "model.cancel", "");
        EXPECT_THAT(solver.wait().output, HasSubstr("Checkpoint Restored"));
    }
}

TEST_F(SteeredSolve, AStopOnOneRankStopsAll)
{
    for (const std::string& control : {std::string(), fourSteps}) {
        NestrelRun duct(steeredDuct(libraryLink("TestHandlers", "Stopper"), control));
        EXPECT_EQ(duct.finish(Process(duct.command(twoRanks)).wait()), 0) << duct.output;
        EXPECT_THAT(eventsOf(duct), MatchesRegex("Initialize (TimeStepStart )?(" + iteration + "){3}Finished "));
        EXPECT_EQ(duct.status(), "Not Converged");
    }
}

/// A heater that no air can carry away diverges the solve on the rank that holds it: every rank ends the iteration,
/// and the exchange hears of an error in place of the end of the run.
TEST_F(SteeredSolve, ADivergenceOnAnyRankEndsTheExchangeWithAnError)
{
    for (const Options& ranks : {Options(), twoRanks}) {
        NestrelRun duct(steeredDuct(doubler));
        duct["Heater"].setValue("Heat Dissipated", "1e30 W");
        duct.save();
        duct.finish(Process(duct.command(ranks)).wait());
        EXPECT_THAT(eventsOf(duct), MatchesRegex("Initialize (" + iteration + ")+Error ")) << duct.output;
        EXPECT_THAT(duct.output, HasSubstr("Divergent")) << ranks.size();
    }
}

/// A steady solve that converges, and one whose stop floats never reach, which ends where its residuals stop falling:
/// the handler hears at the end of the last iteration, and only there, that no other follows.
TEST_F(SteeredSolve, TheLastIterationIsToldAsItEndsAlsoAtAFloor)
{
    for (const char* factor : {"1", "1e-30"}) {
        NestrelRun duct(steeredDuct(libraryLink("TestHandlers", "LastIterationWatcher"),
                                    fmt::format("Termination_Factor='{}' Number_of_Iterations='5000'", factor)));
        ASSERT_EQ(duct.run(), 0) << duct.output;
        const int iterations = duct.iterations();
        EXPECT_LT(iterations, 5000) << factor;
        EXPECT_EQ(stateOf(duct), fmt::format("{} of {}", iterations, iterations)) << factor;
        EXPECT_EQ(duct.status(), factor == std::string("1") ? "Converged" : "Not Converged");
        if (factor != std::string("1")) {
            EXPECT_THAT(duct.output, HasSubstr("The residuals have stopped falling at "));
        }
    }
}

TEST_F(SteeredSolve, TheRanksShareTextsAndSumsFromAnyRoot)
{
    for (const auto& [ranks, received] : {std::pair(Options(), "'' 'ab' 1 of 1"), {twoRanks, "'' 'ab' 3 of 2"}}) {
        NestrelRun duct(steeredDuct(libraryLink("TestHandlers", "Sharer"), "Number_of_Iterations='2'"));
        EXPECT_EQ(duct.run(ranks), 0) << duct.output;
        EXPECT_EQ(stateOf(duct), received);
    }
}

TEST_F(SteeredSolve, AHandlerThatFailsOnOneRankFailsTheSolve)
{
    constexpr int endedByException = 113;
    for (const Options& ranks : {twoRanks, Options()}) {
        NestrelRun duct(steeredDuct(libraryLink("TestHandlers", "Failer")));
        EXPECT_EQ(duct.finish(Process(duct.command(ranks)).wait()), endedByException);
        EXPECT_THAT(duct.output, HasSubstr("The plant has tripped"));
        EXPECT_NE(duct.status(), "Converged");
        if (ranks.empty()) {
            EXPECT_EQ(eventsOf(duct), "Initialize " + iteration + iteration + "IterationStart Error ");
        }
    }
}

TEST_F(SteeredSolve, AFaultyLinkIsExplained)
{
    const std::pair<std::string, std::string> faults[] = {
        {steeredDuct(libraryLink("Absent", "A")), "Unable to connect to '" + libraryPath("Absent") + "'."},
        {steeredDuct("Library_File='libm.so.6' Event_Handler='A'"), "'libm.so.6' is no extension library"},
        {steeredDuct(libraryLink("HeaterDoubler", "Tripler")), "Unable to locate functor 'Tripler' in 'libHeater"},
        {replaced(steeredDuct(doubler), "Name=\"Heater\"", "Name='Stove'"), "No Heat Source \"Heater\" is exchanged."},
        {steeredDuct(""), "it needs a Library File and an Event Handler."},
        {steeredDuct(doubler, "", exchanged("heater", "Flow Rate")), "has no Flow Rate to exchange."},
        {steeredDuct(doubler, "", exchanged("heater", "Heat Multiplier")), "it is exchanged twice."},
        {steeredDuct(csvLink + "Client_Grace_Period='1'"), "the client has not answered"}};
    for (const auto& [xml, message] : faults) {
        NestrelRun duct(xml);
        EXPECT_NE(duct.run(), 0) << message;
        EXPECT_THAT(duct.output, HasSubstr(message));
    }
}

TEST_F(SteeredSolve, ALibraryThatThrowsNoStandardExceptionFailsEveryRank)
{
    for (const Options& ranks : {twoRanks, Options()}) {
        NestrelRun duct(steeredDuct(libraryLink("ThrowingEntry", "A")));
        EXPECT_EQ(duct.finish(Process(duct.command(ranks)).wait()), 113);
        EXPECT_THAT(duct.output, HasSubstr("Unknown Exception"));
        EXPECT_NE(duct.status(), "Converged");
        // The log of a parallel solve goes with its distributed data.
        if (ranks.empty()) {
            EXPECT_EQ(readFile(duct.store.getFileName("solverexchangelog")),
                      "Solver Exchange Log File\nINFO    : Connecting to Tarvollen\nINFO    : Initialize Linkers\n"
                      "ERROR   : Unknown Exception\nINFO    : Terminating EventHandler\nINFO    : Terminating Linkers\n"
                      "INFO    : Terminating SolverExchange\n");
        }
    }
}

TEST(UserLibraryLinker, WaitsForALibraryThatIsNotThereYet)
{
    using namespace SolverExchange;
    const TempDir folder;
    Linkers::LinkerUserDefinedDLL linker;
    linker.linkerName = "Late";
    linker.libraries[thisOperatingSystem] = folder / "libLate.so";
    std::thread copier([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::filesystem::copy_file(libraryPath("HeaterDoubler"), folder / "copying");
        std::filesystem::rename(folder / "copying", folder / "libLate.so");
    });
    EXPECT_NO_THROW(linker.connect());
    copier.join();
    EXPECT_TRUE(linker.isConnected());
    linker.disconnect();
    EXPECT_FALSE(linker.isConnected());

    // One that never comes is given up after ten attempts, 200 ms apart.
    linker.libraries[thisOperatingSystem] = folder / "libNever.so";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THAT([&] { linker.connect(); }, ThrowsMessage<std::runtime_error>(AllOf(
                                               HasSubstr("Unable to connect to '" + folder / "libNever.so" + "'.\n"),
                                               HasSubstr("No such file or directory"))));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1800));
}

// The collection connects the first linker that is not connected, and no more, at each call.
TEST(UserLibraryLinker, EachInitialiseConnectsOneLinkerMore)
{
    using namespace SolverExchange;
    Linkers::LinkerCollection collection;
    for (const char* name : {"HeaterDoubler", "TestHandlers"}) {
        Linkers::LinkerUserDefinedDLL linker;
        linker.linkerName = name;
        linker.libraries[thisOperatingSystem] = libraryPath(name);
        collection.linkers.push_back(Linkers::Family::make(linker));
    }
    const auto connected = [&] {
        std::string which;
        for (auto& holder : collection.linkers)
            which += holder->product().isConnected() ? '1' : '0';
        return which;
    };
    EXPECT_TRUE(collection.initialise());
    EXPECT_EQ(connected(), "10");
    EXPECT_TRUE(collection.initialise());
    EXPECT_EQ(connected(), "11");
    EXPECT_FALSE(collection.initialise());
    collection.terminate();
    EXPECT_EQ(connected(), "00");
    unloadExchangeLibrary();
}

TEST_F(SteeredSolve, TheExampleClientDoesTheSameThroughFiles)
{
    NestrelRun duct(steeredDuct(csvLink));
    const std::string directory = duct.folder / "elsewhere";
    for (const auto& [run, ranks] : {std::pair("1", "1"), std::pair("2", "2")}) {
        Process client({pythonPath(), sourcePath("examples/extension/csv-client.py"), directory});
        duct.solve({"-np", ranks, "-solverExchangeDirectory", directory});
        EXPECT_THAT(client.wait().output, HasSubstr(fmt::format("Run {} leaves the outlet at 24.6", run)));
        verifyRelative("exchange/csv/rise", riseOf(duct), 2 * riseOfOneKilowatt, 0.01);
    }
}

TEST_F(SteeredSolve, AFaultyAnswerChangesNothing)
{
    NestrelRun duct(steeredDuct(csvLink + "On_Read_Failure='Keep Values'"));
    Process solver(duct.command());
    const std::pair<std::string, std::string> answers[] = {{"Heater.Heat Multiplier,2\nOutlet.Temperature,3\n",
                                                            "\"Outlet.Temperature\" is no value that a client may set"},
                                                           {"Heater.Heat Multiplier,\"2,5\"\n", "cannot be \"2,5\""},
                                                           {"Heater.Heat Multiplier,nan\n", "cannot be \"nan\""},
                                                           {"Heater.Heat Multiplier,2,5\n", "does not have two fields"},
                                                           {"State,\"a \"\"b\"\",\nc\"\r\nStop,Yes\r\n", "Iteration="}};
    int sequence = 0;
    for (const auto& [rows, message] : answers) {
        const std::string last = fmt::format("Sequence,{}\n", ++sequence);
        ASSERT_TRUE(waitUntil([&] { return requestOf(duct).ends_with(last) || solver.hasEnded(); }));
        writeFile(duct.folder / "exchange/client.csv", rows + last);
        EXPECT_TRUE(solver.waitForOutput(message)) << solver.output();
    }
    EXPECT_EQ(duct.finish(solver.wait()), 0);
    EXPECT_EQ(published(duct, "Heater.Heat Multiplier"), 1);
    EXPECT_THAT(requestOf(duct), testing::StartsWith("Event,Finished\nState,\"a \"\"b\"\",\nc\"\n"));
}

TEST_F(SteeredSolve, TheSettingsOfTheLinkSayWhenItExchangesAndWhenItGivesUp)
{
    // The start, the second and the fourth step, and the end.
    NestrelRun sparse(
        steeredDuct(csvOutput + "Exchange_At='Time Step Start' Events_Skipped='1' Exchange_Interval='2'", fourSteps));
    sparse.solve();
    EXPECT_EQ(published(sparse, "Sequence"), 4);

    NestrelRun impatient(steeredDuct(csvLink + "Read_Attempts='2' On_Read_Failure='Stop'"));
    EXPECT_EQ(impatient.run(), 0);
    EXPECT_THAT(impatient.output, HasSubstr("no answer in 2 attempts. The solve stops."));
    EXPECT_EQ(impatient.iterations(), 1);

    // A client that is alive may take longer than the grace period.
    NestrelRun patient(steeredDuct(csvLink + "Client_Grace_Period='2' Events_Skipped='100000'"));
    Process solver(patient.command());
    ASSERT_TRUE(waitUntil([&] { return FileSystem::File::exists(patient.folder / "exchange/solver.heartbeat"); }));
    for (int beat = 0; beat < 30; ++beat) {
        writeFile(patient.folder / "exchange/client.heartbeat", std::to_string(beat));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    writeFile(patient.folder / "exchange/client.csv", "Sequence,1\n");
    EXPECT_EQ(solver.wait().exitCode, 0) << solver.output();
}

TEST_F(SteeredSolve, ACancelEndsTheWaitForAClient)
{
    NestrelRun duct(steeredDuct(csvLink + "Client_Grace_Period='0'"));
    Process solver(duct.command(twoRanks));
    ASSERT_TRUE(waitUntil([&] { return !requestOf(duct).empty() || solver.hasEnded(); }));
    writeFile(duct.folder / "model.cancel", "");
    solver.wait();
    EXPECT_THAT(requestOf(duct), testing::StartsWith("Event,Cancelled\n")) << solver.output();
}

TEST_F(SteeredSolve, GeneratingTheExchangeListsItsValuesWithoutASolve)
{
    NestrelRun duct(steeredDuct(csvLink + "Full_Entity_Names='Yes'"));
    ASSERT_EQ(duct.run({"-generateSolverExchange"}), 0) << duct.output;
    EXPECT_THAT(requestOf(duct), HasSubstr("\nDuct->Heater.Heat Multiplier,1,,In\nDuct->Outlet.Temperature,0,C,Out\n"));
    EXPECT_THAT(duct.output, Not(HasSubstr("Iteration=")));
}

TEST_F(SteeredSolve, RegionsPublishTheSameOnAnyRanksWhatTheInputsMakeOfThem)
{
    const std::string values = exchanged("inlet", "Flow Multiplier", "Initial_Value='1' Scaling='1.5' Offset='0.5'") +
                               exchanged("inlet", "Flow Rate") + exchanged("inlet", "Temperature") +
                               exchanged("inlet", "Incoming Air") + exchanged("outlet", "Mass Flow Rate") +
                               exchanged("outlet", "Open Area") + exchanged("heater", "Velocity") +
                               exchanged("outlet", "Incoming Air") + exchanged("heater", "Pressure");
    for (const char* ranks : {"1", "2"}) {
        NestrelRun duct(steeredDuct(csvLink + "Events_Skipped='100000'", "", values));
        Process solver(duct.command({"-np", ranks}));
        ASSERT_TRUE(waitUntil([&] { return !requestOf(duct).empty() || solver.hasEnded(); }));
        writeFile(duct.folder / "exchange/client.csv", "Inlet.Incoming Air.Temperature.Temperature,10\n"
                                                       "Outlet.Incoming Air.Pressure.Pressure,50\nSequence,1\n");
        ASSERT_EQ(duct.finish(solver.wait()), 0) << duct.output;
        const std::pair<const char*, double> expected[] = {{"Inlet.Flow Rate", 0.5},
                                                           {"Inlet.Temperature", 10},
                                                           {"Outlet.Mass Flow Rate", -0.5 * 1.19},
                                                           {"Outlet.Open Area", 100},
                                                           {"Outlet.Temperature", 10 + riseOfOneKilowatt / 2},
                                                           {"Heater.Velocity", 2},
                                                           {"Heater.Pressure", 50}};
        for (const auto& [name, value] : expected)
            EXPECT_NEAR(published(duct, name), value, 0.01 * std::abs(value)) << name;
        EXPECT_THAT(published(duct, "Solution Control.Results.Residuals.Pressure"),
                    testing::AllOf(testing::Gt(0), testing::Lt(1)));

        // The client sets nothing in the continued run, and its value stays although the model is generated anew.
        duct["Exchange"].setValue("Wait For Answers", "No");
        duct.save();
        // The continued run ends at the floor of its residuals, below their stop, while the air's balance is still
        // open by more than the stop's share: a stop at the floor is "Not Converged", and what it publishes is what
        // this test asks of it.
        ASSERT_EQ(duct.run({"-np", ranks}), 0) << duct.output;
        EXPECT_EQ(duct.status(), "Not Converged") << duct.output;
        EXPECT_EQ(published(duct, "Inlet.Temperature"), 10);
    }
}

TEST_F(SteeredSolve, TheMultipliersOfACabinetReachItsServers)
{
    const auto hall = [](const std::string& values) {
        const std::string contents =
            "<Raised_Floor Height='0.6'/><Air_Cooling_Unit Name='Unit' Flow_Rate='0.7' Supply_Temperature='18'/>"
            "<Floor_Grille X_Location='2.1' Z_Location='2.4'/>"
            "<Cabinet id='rack' X_Location='2.1' Z_Location='1.2' Height='1.8'><Slot Slot_Number='3'>"
            "<IT_Equipment id='server' Name='Server' Name_Plate_Power='1000' Power_Utilisation='100' "
            "Temperature_Rise='10'/></Slot></Cabinet>";
        return replaced(roomModel("Maximum_Cell_Size='0.3' Refinement_Levels='0' Gravity='No'",
                                  "Width='3' Height='3' Depth='3.6'", contents),
                        "</Room>", "</Room><Solver_Exchange " + csvOutput + '>' + values + "</Solver_Exchange>");
    };
    const std::string heat = exchanged("rack", "Heat Multiplier", "Initial_Value='3'");
    NestrelRun steered(hall(heat + exchanged("rack", "Flow Multiplier", "Initial_Value='2'")));
    steered.solve();
    EXPECT_NEAR(steered.result("Unit", "Heat Removed"), 3000, 30);
    EXPECT_NEAR(steered.result("Server", "Mean Temperature Out") - steered.result("Server", "Mean Temperature In"), 15,
                0.1);

    NestrelRun twice(hall(heat + exchanged("server", "Heat Multiplier")));
    EXPECT_NE(twice.run(), 0);
    EXPECT_THAT(twice.output, HasSubstr("cannot both have that multiplier"));
}

TEST_F(SteeredSolve, ACoolingUnitFollowsItsOverrides)
{
    const auto room = [](const std::string& control, const std::string& values) {
        const std::string contents =
            "<Air_Cooling_Unit id='unit' Name='Unit' X_Location='0.3' Z_Location='0.3' Flow_Rate='0.7' "
            "Cooling_Capacity='10 kW' Coolant_Temperature='10' Coolant_Flow_Rate='0.5 l/s' "
            "Rated_Return_Temperature='28' "
            "Control_Sensors='aisle' Set_Point='22'/><Raised_Floor Height='0.6'/>"
            "<Floor_Grille X_Location='1.2' Z_Location='1.8'/>"
            "<Heat_Source id='load' Name='Load' X_Location='1.2' Y_Location='0.6' Z_Location='1.8' Width='0.6' "
            "Height='0.6' Depth='0.6' Heat_Dissipated='4 kW' Power_Schedule='0,4000; 10,2000'/>"
            "<Sensor id='aisle' Name='Aisle' X_Location='1.5' Y_Location='0.3' Z_Location='2.1'/>";
        return replaced(roomModel("Maximum_Cell_Size='0.3' Refinement_Levels='0' Gravity='No' " + control,
                                  "Width='2.4' Height='2.4' Depth='3'", contents),
                        "</Room>", "</Room><Solver_Exchange " + csvOutput + '>' + values + "</Solver_Exchange>");
    };
    const std::string watched = exchanged("unit", "Coolant Temperature Out");

    // Wide open, the coil carries the load with the air 18 K * 4 kW / 10 kW above the water.
    NestrelRun open(room("", watched + exchanged("unit", "Manual Controller", "Initial_Value='100'") +
                                 exchanged("unit", "Coolant Temperature Offset", "Initial_Value='3'") +
                                 exchanged("aisle", "Sensor Value")));
    open.solve();
    EXPECT_NEAR(open.result("Unit", "Mean Temperature In"), 13 + 18 * 0.4, 0.1);
    EXPECT_NEAR(published(open, "Unit.Coolant Temperature Out"), 13 + 4000 / (0.5 * 4186), 0.05);
    EXPECT_NEAR(published(open, "Aisle.Sensor Value"), open.result("Aisle", "Temperature"), 1e-3);

    // An edited Initial Value holds over the value of the earlier run.
    NestrelRun edited(room("Number_of_Iterations='5'", exchanged("unit", "Manual Controller", "Initial_Value='0'")));
    for (const int output : {100, 50}) {
        edited["Exchanged_Value-1"].setValue("Initial Value", std::to_string(output));
        edited.save();
        ASSERT_EQ(edited.run(), 0) << edited.output;
        EXPECT_EQ(published(edited, "Unit.Controller Output"), output);
    }

    // The continued run, whose client sets nothing, keeps what the first one's has set.
    NestrelRun tuned(replaced(room("Number_of_Iterations='5'", exchanged("unit", "Manual Gain", "Initial_Value='8'")),
                              csvOutput, "Name='Link' " + csvAtStart));
    ASSERT_EQ(solveWithAnswer(tuned, "Unit.Controller Gain Override,12\nUnit.Smoothing Factor,0.5\n"), 0);
    tuned["Link"].setValue("Wait For Answers", "No");
    tuned.save();
    ASSERT_EQ(tuned.run(), 0) << tuned.output;
    EXPECT_EQ(published(tuned, "Unit.Controller Gain"), 12);
    EXPECT_EQ(published(tuned, "Unit.Smoothing Factor"), 0.5);

    NestrelRun fooled(room(fourSteps, exchanged("unit", "Controller") + exchanged("load", "Schedule Factor") +
                                          exchanged("aisle", "Sensor Override", "Initial_Value='30'")));
    ASSERT_EQ(fooled.run(), 0) << fooled.output;
    EXPECT_EQ(published(fooled, "Unit.Controller Error"), 30 - 22);
    EXPECT_GT(published(fooled, "Unit.Controller Output"), 0);
    EXPECT_NEAR(published(fooled, "Load.Schedule Factor"), 1 - 0.05 * 3.5, 1e-3);
}

} // namespace
