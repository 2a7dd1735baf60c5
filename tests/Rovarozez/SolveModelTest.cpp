#include "CommandRun.h"
#include "EntityModel/CSV.h"
#include "Foundation/Text/Numbers.h"
#include "Support/SmallDisk.h"
#include "Support/UntilStopped.h"
#include "Support/Verify.h"

#include <csignal>
#include <sstream>

using Utilities::toDouble;
namespace fs = std::filesystem;

class SolveModel : public CommandRun {
protected:
    SolveModel() { write("duct.xml", duct); }

    /// The rows below the heading.
    std::vector<Texts> rows(const std::string& name) const
    {
        EntityModel::CSVParser table;
        table.parseFile(path(name));
        return {table.getRows().begin() + 1, table.getRows().end()};
    }
    static std::string exportOf(const std::string& type, const std::string& property, const std::string& file)
    {
        return command("Export Properties", "'entityTypes': '" + type + "', 'properties': ['" + property +
                                                "'], 'csvFilename': '" + file + "'");
    }
    static std::string exportVents(const std::string& file) { return exportOf("Vent", "Air Temperature", file); }
    double rise(const std::string& file) const { return toDouble(rows(file).at(1).at(0)) - 18; }

    /// Runs a copy of the program, beside which Nestrel is that script, or is missing.
    void replaceNestrel(const std::string& script)
    {
        const std::string nestrel = root / "bin/Nestrel";
        if (fs::create_directory(root / "bin")) {
            fs::copy_file(program, root / "bin/Rovarozez");
            for (const std::string name : {"config", "libEntityModel.so", "libStowhaven.so"})
                fs::create_symlink(Support::programPath(name), root / ("bin/" + name));
            program = root / "bin/Rovarozez";
        }
        fs::remove(nestrel);
        if (script.empty())
            return;
        writeFile(nestrel, "#!/bin/sh\n" + script + '\n');
        fs::permissions(nestrel, fs::perms::owner_all);
    }

    /// Each file of the store of duct.xml with its SHA-256.
    std::string storeOf(const std::string& folder) const
    {
        return python(R"(
import hashlib, os, sys
for top, folders, files in sorted(os.walk(sys.argv[1])):
    for name in sorted(files):
        print(os.path.relpath(os.path.join(top, name), sys.argv[1]), hashlib.sha256(open(os.path.join(top, name), 'rb').read()).hexdigest())
)",
                      {folder + "/duct"});
    }

    static constexpr double risePerWatt = 1 / (0.25 * 1.19 * 1005);
    const std::string duct = Support::exampleText("heated-duct.xml");
    const std::string select = command("Select Model", "'modelFilename': 'duct.xml'");
};

TEST_F(SolveModel, FollowsImportedPowersOnOneAndTwoCores)
{
    const auto import = [&](const std::string& file, const std::string& power) {
        write(file, "EntityName,Heat Dissipated\nHeater," + power);
        return command("Import Properties", "'entityType': 'Heat Source', 'csvFilename': '" + file + "'");
    };
    const std::string output =
        run(0, {select, import("2.csv", "2 kW"), command("Solve Model", "'vtk': true"), exportVents("one.csv"),
                import("3.csv", "3000"), command("Solve Model", "'numProcessors': 2"), exportVents("two.csv"),
                command("Save Model As", "'newFilename': 'copy.room'")});
    Support::verifyRelative("commandFile.rise.oneCore", rise("one.csv"), 2000 * risePerWatt, 0.01);
    Support::verifyRelative("commandFile.rise.twoCores", rise("two.csv"), 3000 * risePerWatt, 0.01);
    EXPECT_THAT(output, HasSubstr("3>    Import solved data.\n3>    Save model.\n"));
    // The marks of the solve's phases are for programs, which read them from the progress file: not for the log.
    EXPECT_THAT(output, testing::Not(HasSubstr("CFFDPROGRESSSECTION")));
    EXPECT_THAT(output, testing::Not(HasSubstr("Custom:")));
    EXPECT_FALSE(exists("ductSolve.zip") || exists("ductSolve"));
    for (const char* file : {"duct/Baseline/duct.vtk", "duct/Baseline/duct.parallellog", "copy/Baseline/copy.project"})
        EXPECT_TRUE(exists(file)) << file;

    run(0, {select, exportVents("again.csv"), exportOf("Solution Control", "Solve Status", "status.csv"),
            exportOf("Solution Control", "Generation Time", "generated.csv"),
            command("Compare Files", "'TestFilename': 'again.csv', 'CheckFilename': 'two.csv'")});
    EXPECT_EQ(rows("status.csv").at(0), Texts{"Converged"});
    // The time is kept to the millisecond, as it is shown.
    EXPECT_THAT(rows("generated.csv").at(0).at(0), testing::MatchesRegex("[0-9]+(\\.[0-9]{1,3})?( s)?"));
}

TEST_F(SolveModel, SolvesTheNetworksAloneAndKeepsTheFlowField)
{
    const std::string network = "<Flow_Network><Network_Node id='a' Pressure='1 bar' Temperature='20'/>"
                                "<Network_Node id='b' Pressure='0'/><Valve Name='V' From='a' To='b' Kv='3.6'/>"
                                "</Flow_Network>";
    write("duct.xml", std::string(duct).insert(duct.rfind("</Room_Project>"), network));
    write("kv.csv", "EntityName,Kv\nV,7.2");
    const std::string networksOnly = "'solutionType': 'FlowNetwork'";
    const auto flow = [&](const std::string& file) { return toDouble(rows(file).at(0).at(0)); };

    // The calculators' step is announced, though none of them runs for the networks alone.
    EXPECT_THAT(run(0, {select, command("Solve Model", networksOnly), exportOf("Valve", "Volume Flow", "first.csv"),
                        exportOf("Solution Control", "Solve Status", "status.csv")}),
                HasSubstr("2>    Building Parts\n2>    Running Calculators\n"));
    Support::verifyRelative("commandFile.network.flow", flow("first.csv"), 3.6 / 3600, 0.002);
    EXPECT_EQ(rows("status.csv").at(0), Texts{"Converged"});
    EXPECT_FALSE(exists("duct/Baseline/duct.project"));

    run(0, {select, command("Solve Model")});
    const std::string project = read("duct/Baseline/duct.project");
    run(0, {select, command("Import Properties", "'entityType': 'Valve', 'csvFilename': 'kv.csv'"),
            command("Solve Model", networksOnly), exportOf("Valve", "Volume Flow", "continued.csv"),
            command("Solve Model", networksOnly + ", 'restart': true"), exportOf("Valve", "Volume Flow", "anew.csv"),
            exportVents("vents.csv")});
    for (const char* file : {"continued.csv", "anew.csv"})
        EXPECT_NEAR(flow(file), 2 * flow("first.csv"), 1e-7) << file;
    EXPECT_NEAR(rise("vents.csv"), 1000 * risePerWatt, 0.03);
    EXPECT_EQ(read("duct/Baseline/duct.project"), project);
}

TEST_F(SolveModel, AnXmlModelIsSolvedIntoAnArchiveAndLeftAlone)
{
    run(0, {select, command("Solve Model", "'xmlModel': true")});
    EXPECT_EQ(read("duct.xml"), duct);
    EXPECT_TRUE(exists("duct.zip"));
}

TEST_F(SolveModel, AFailedNestrelLeavesTheModelAndItsStoreAsTheyWere)
{
    write("duct/Baseline/duct.project", "earlier");
    const std::pair<std::string, std::string> cases[] = {
        {"echo bad >&2; exit 3", "Error: bad\n2>    Error: Nestrel failed with error code 3"},
        {"kill -KILL $$", "Error: Nestrel crashed."},
        {"", "Error: Failed to start Nestrel: "},
        {"echo damaged > \"$2\"", "Error: Failed to import results. "},
    };
    for (const auto& [script, error] : cases) {
        replaceNestrel(script);
        EXPECT_THAT(run(1, {select, command("Solve Model", "'numberOfIterations': 7")}), HasSubstr(error));
        EXPECT_EQ(read("duct.xml"), duct);
        EXPECT_EQ(read("duct/Baseline/duct.project"), "earlier");
        EXPECT_TRUE(exists("ductSolve.zip"));
    }
    EXPECT_THAT(run(1, {select, command("Solve Model", "'numberOfIterations': '7'")}),
                HasSubstr("Failed to set the Number of Iterations"));
}

TEST_F(SolveModel, TheResultsFileComesBackWithTheSolveAndAStoreThatCannotTakeItFailsNoSave)
{
    // An independent reader: the outlet among the entities of the archive's document.
    const auto outletResults = [&] {
        return printed({Support::pythonPath(), "-c", R"(
import sys, zipfile, xml.etree.ElementTree as tree
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    root = tree.fromstring(archive.read('Simulation_Results.xml'))
print(len([e for e in root if e.get('Name') == 'Outlet']))
)",
                        path("duct/Baseline/Baseline.simulationresults")});
    };
    run(0, {select, command("Solve Model", "'numberOfIterations': 7")});
    EXPECT_EQ(outletResults(), "1");
    const std::string results = read("duct/Baseline/Baseline.simulationresults");

    // The model's folder takes the save, its store does not: the model is saved all the same, and the run says which
    // file is left as it was.
    write("2kW.csv", "EntityName,Heat Dissipated\nHeater,2 kW");
    const std::string output =
        runReadOnly(0, "duct/Baseline",
                    {select, command("Import Properties", "'entityType': 'Heat Source', 'csvFilename': '2kW.csv'")});
    EXPECT_THAT(output, HasSubstr("duct/Baseline/Baseline.simulationresults could not be written"));
    EXPECT_THAT(output, HasSubstr("it holds the results of an earlier save. The model is saved with its results."));
    EXPECT_THAT(read("duct.xml"), Not(HasSubstr("Heat_Dissipated=\"1 kW\"")));
    EXPECT_EQ(read("duct/Baseline/Baseline.simulationresults"), results);
    EXPECT_EQ(printed({"xmllint", "--noout", path("duct.xml")}), "");
}

TEST_F(SolveModel, PassesItsOptionsOnAndDoesNotSaveAnXmlModel)
{
    replaceNestrel("printf '[%s]' \"$@\" \"$KV_ORVIXENHANCEDVIEWDSINGLETHREADED\"");
    EXPECT_THAT(run(0, {select, command("Solve Model", "'xmlModel': true, 'template': 'A b', 'noZip': true, "
                                                       "'additionalOptions': '-x'")}),
                HasSubstr("[-xmlmodel][" + path("duct.xml") +
                          "][-template][A b][-nozip][-numproc][1][-numgenthreads][1][-testing][-x][1]\n"));
    EXPECT_EQ(read("duct.xml"), duct);

    EXPECT_THAT(run(0, {select, command("Solve Model", "'numProcessors': 4, 'numGenThreads': 2, 'restart': true, "
                                                       "'compressResults': true, 'machineFile': 'hosts', 'vtk': true, "
                                                       "'vtm': true, 'additionalOptions': ['-a', '$b; c']")}),
                HasSubstr("[-model][" + path("ductSolve.zip") +
                          "][-numproc][4][-numgenthreads][2][-compressResults][-restart][-testing][-machinefile][" +
                          path("hosts") + "][-vtk][-vtm][-a][$b; c][1]\n"));
}

// Of the solver's line for each iteration the log keeps the first, every hundredth and the one before a message, in
// the order printed; the other lines all.
TEST_F(SolveModel, TheLogKeepsAFewOfTheSolversIterationLines)
{
    replaceNestrel("i=1; while [ $i -le 250 ]; do echo \"Iteration=  $i\"; i=$((i+1)); done; echo 'Solver finished'; "
                   "echo 'Iteration=  251'; echo 'Iteration=  252'");
    run(0, {select, command("Solve Model", "")});
    std::string steps;
    std::istringstream log(read("run.log"));
    for (std::string line; std::getline(log, line);)
        if (line.find("Iteration=") != std::string::npos || line.find("Solver finished") != std::string::npos)
            steps += line.substr(line.find_first_not_of(" ", line.find('>') + 1)) + "|";
    EXPECT_EQ(steps, "Iteration=  1|Iteration=  100|Iteration=  200|Iteration=  250|Solver finished|Iteration=  252|");
}

// What the program writes to its error channel is an error of the command, and fails nothing by itself: its exit code
// decides.
TEST_F(SolveModel, TheSolversErrorChannelGivesErrorsThatFailNothing)
{
    replaceNestrel("echo 'a note' >&2; exec \"" + Support::programPath("Nestrel") + "\" \"$@\"");
    const std::string output = run(0, {select, command("Solve Model", "'numberOfIterations': 7")});
    EXPECT_THAT(output, HasSubstr("2>    Error: a note\n"));
    EXPECT_THAT(output, HasSubstr("2>  End Solve Model: Completed"));
}

TEST_F(SolveModel, ASignalStopsTheSolveAndItsResultsAreSaved)
{
    write("duct.xml", Support::untilStopped(duct, root / "exchange"));
    writeCommands({select, command("Solve Model", "'numberOfIterations': 100000000"),
                   exportOf("Solution Control", "Solve Status", "status.csv")});
    Support::Process process(commandLine({path("run.json")}));
    ASSERT_TRUE(process.waitForOutput("Iteration=")) << process.output();
    process.signal(SIGTERM);
    const Support::ProcessResult result = process.wait();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, HasSubstr("Nestrel Stopped Successfully."));
    EXPECT_EQ(rows("status.csv").at(0), Texts{"Not Converged"});
}

TEST_F(SolveModel, TheExampleGivesTheHallsInletsAndLoads)
{
    for (const std::string name : {"data-hall.xml", "data-hall.json"})
        write(name, Support::exampleText(name));
    expectExit(0, {path("data-hall.json")});

    double load = 0;
    for (const Texts& unit : rows("cooling-units.csv"))
        load += toDouble(unit.at(1));
    Support::verifyRelative("commandFile.dataHall.load", load, 100e3, 0.01);
    EXPECT_EQ(rows("cabinets.csv").size(), 20u);
    for (const Texts& cabinet : rows("cabinets.csv"))
        EXPECT_GT(toDouble(cabinet.at(3)), 17.99) << cabinet.at(0);
    EXPECT_EQ(rows("status.csv").at(0), Texts{"Converged"});
}

/// The solve comes back and its results are imported, but the model that would name them cannot be saved: the model keeps
/// the store of its own results, and the new ones stay in the archive.
TEST_F(SolveModel, AModelThatCannotBeSavedAfterTheImportKeepsItsStore)
{
    run(0, {select, command("Solve Model", "'numberOfIterations': 7")});
    const std::string store = storeOf(path("")), model = read("duct.xml");
    ASSERT_THAT(store, HasSubstr("Baseline/duct.project "));
    // Nestrel solves, and the model file is then held in place, so that a save, which renames over it, fails.
    replaceNestrel("\"" + Support::programPath("Nestrel") + "\" \"$@\" && mount --bind -o ro \"" + path("duct.xml") +
                   "\" \"" + path("duct.xml") + '"');
    writeCommands({select, command("Solve Model", "'numberOfIterations': 30")});
    Texts words = {"unshare", "-m"};
    const Texts rovarozez = commandLine({"salle é/run.json"});
    words.insert(words.end(), rovarozez.begin(), rovarozez.end());
    const Support::ProcessResult result = Support::Process(words).wait();
    if (result.output.find("unshare: ") != std::string::npos)
        GTEST_SKIP() << "This process may not mount a file system: " << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_THAT(result.output, HasSubstr("The solved model could not be saved. The model and its store are left as they "
                                         "were; the results stay in " +
                                         path("ductSolve.results.zip") + '.'));
    EXPECT_EQ(read("duct.xml"), model);
    EXPECT_EQ(storeOf(path("")), store);
    EXPECT_FALSE(exists("duct/Baseline~kept"));
    EXPECT_FALSE(exists("ductSolve.zip"));

    // The next Solve Model solves afresh and leaves that solve, the last that came back, as it was.
    const auto solveOf = [&] {
        return python(R"(
import hashlib, re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    assert archive.testzip() is None
    text = archive.read('Baseline.modelversion').decode()
    solved = 'Baseline/duct.fields' in archive.namelist()
print(hashlib.sha256(open(sys.argv[1], 'rb').read()).hexdigest(), re.search(r'Number_of_Iterations\W+(\d+)', text).group(1),
      re.search(r'Solve_Status\W+([A-Za-z ]+)', text).group(1), solved)
)",
                      {path("ductSolve.results.zip")});
    };
    const std::string solve = solveOf();
    EXPECT_THAT(solve, testing::EndsWith(" 30 Not Converged True")) << solve;
    replaceNestrel("exec \"" + Support::programPath("Nestrel") + "\" \"$@\"");
    run(0, {select, command("Solve Model", "'numberOfIterations': 9")});
    EXPECT_EQ(solveOf(), solve);
    EXPECT_EQ(xpath("duct.xml", "string(//Solution_Control//Number_of_Iterations | "
                                "//Solution_Control/@Number_of_Iterations)"), "9");
    EXPECT_FALSE(exists("ductSolve.zip"));
}

/// Nestrel solves and is killed while it packs, as a full disk at the pack ends it too: the next Solve Model of the
/// model as it was sends the same archive, whose results Nestrel packs rather than solve again; one of an edited model
/// sends the edit.
TEST_F(SolveModel, ResultsLeftUnpackedAreTakenByTheNextSolveOfTheSameModel)
{
    run(0, {select, command("Solve Model", "'numberOfIterations': 7")});
    // Incompressible bytes in the store, which go to the archive and back: the pack lasts long enough to be killed.
    python("import os; open('duct/Baseline/ballast.bin', 'wb').write(os.urandom(40 * 1024 * 1024))");
    const std::string nestrel = Support::programPath("Nestrel");
    const std::string killedWhilePacking = '"' + nestrel + R"(" "$@" &
run=$!
while kill -0 $run 2>/dev/null; do
    for aside in ")" + path("ductSolve.zip.temp") + R"("*; do [ -e "$aside" ] && kill -KILL $run; done
done
wait $run)";
    const std::string solve = command("Solve Model", "'numberOfIterations': 1000");
    write("2kW.csv", "EntityName,Heat Dissipated\nHeater,2 kW");
    const std::string edit = command("Import Properties", "'entityType': 'Heat Source', 'csvFilename': '2kW.csv'");
    struct Case {
        const char* name;
        Texts next;
        bool goesOn;
    };
    for (const Case& test : {Case{"the same model", {select, solve}, true},
                             Case{"an edited model", {select, edit, solve}, false}}) {
        SCOPED_TRACE(test.name);
        const std::string model = read("duct.xml");
        replaceNestrel(killedWhilePacking);
        EXPECT_THAT(run(1, {select, solve}), HasSubstr("Nestrel failed with error code 137"));
        ASSERT_TRUE(exists("ductSolve.topack"));
        EXPECT_EQ(read("duct.xml"), model);

        replaceNestrel("exec \"" + nestrel + "\" \"$@\"");
        const std::string output = run(0, test.next);
        EXPECT_EQ(output.find("this run goes on from them") != std::string::npos, test.goesOn) << output;
        EXPECT_EQ(output.find("Removing existing files in working folder\n") == std::string::npos, test.goesOn)
            << output;
        EXPECT_EQ(xpath("duct.xml", "string(//Solution_Control//Solve_Status)"), "Converged");
        EXPECT_EQ(xpath("duct.xml", "string(//Heat_Source/Heat_Dissipated | //Heat_Source/@Heat_Dissipated)"), test.goesOn ? "1 kW" : "2 kW");
        for (const char* left : {"ductSolve.zip", "ductSolve.topack", "ductSolve.zip.next"})
            EXPECT_FALSE(exists(left)) << left;
    }
}

/// The model's folder is moved while the model is solved: Nestrel stops, and nothing of the run holds the model where
/// it went, nor is anything made at the old path.
TEST_F(SolveModel, AFolderMovedDuringTheSolveStopsItAndLeavesNoLock)
{
    write("duct.xml", Support::untilStopped(duct, root / "exchange"));
    writeCommands({select, command("Solve Model", "'numberOfIterations': 100000000")});
    Support::Process process(commandLine({path("run.json")}));
    ASSERT_TRUE(process.waitForOutput("Iteration=")) << process.output();
    const std::string moved = root / "moved";
    fs::rename(path(""), moved);
    const Support::ProcessResult result = process.wait();
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_THAT(result.output, HasSubstr("was moved to " + moved));
    EXPECT_FALSE(fs::exists(path(""))) << "it was made again";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(moved))
        if (entry.path().filename().string().ends_with('~'))
            left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>());
}

/// Another program writes the model while it is solved, heeding no lock: an edit stays, and the solved model goes beside
/// it with a store of its own; a touch that leaves the bytes as they were is no edit.
TEST_F(SolveModel, AnEditDuringTheSolveIsKeptAndTheSolvedModelGoesBesideIt)
{
    const std::string endless = Support::untilStopped(duct, root / "exchange");
    struct Case {
        const char* name;
        bool edits;
    };
    for (const Case test : {Case{"a rename over it, as sed -i does", true}, Case{"a touch", false}}) {
        SCOPED_TRACE(test.name);
        for (const char* left : {"duct", "duct.solved", "duct.solved.xml", "status.csv"})
            fs::remove_all(path(left));
        write("duct.xml", endless);
        writeCommands({select, command("Solve Model", "'numberOfIterations': 100000000"),
                       exportOf("Solution Control", "Solve Status", "status.csv")});
        Support::Process process(commandLine({path("run.json")}));
        ASSERT_TRUE(process.waitForOutput("Iteration=")) << process.output();
        std::string edited = endless;
        if (test.edits) {
            edited.replace(edited.find("Ambient_Temperature=\"18 C\""), 26, "Ambient_Temperature=\"20 C\"");
            write("duct.xml.new", edited);
            fs::rename(path("duct.xml.new"), path("duct.xml"));
        } else {
            fs::last_write_time(path("duct.xml"), fs::file_time_type::clock::now());
        }
        process.signal(SIGTERM);
        const Support::ProcessResult result = process.wait();
        EXPECT_THAT(result.output, HasSubstr("Nestrel Stopped Successfully."));

        if (!test.edits) {
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_EQ(rows("status.csv").at(0), Texts{"Not Converged"});
            EXPECT_EQ(xpath("duct.xml", "string(//Solution_Control//Solve_Status)"), "Not Converged");
            EXPECT_FALSE(exists("duct.solved.xml"));
            continue;
        }
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_THAT(result.output, HasSubstr("duct.xml was replaced by another program during the solve, and is left "
                                             "as it is, with its store: this run did not save into it. The solved "
                                             "model is saved beside it, in " +
                                             path("duct.solved.xml") + ", with its results."));
        // The edit, byte for byte, and no store made for it.
        EXPECT_EQ(printed({"sha256sum", path("duct.xml")}).substr(0, 64),
                  python("import hashlib, sys; print(hashlib.sha256(sys.argv[1].encode()).hexdigest())", {edited}));
        EXPECT_FALSE(exists("duct"));
        // The solve's model, as it was sent, with the results in its own store.
        EXPECT_EQ(xpath("duct.solved.xml", "string(//Solution_Control/Ambient_Temperature)"), "18 C");
        EXPECT_EQ(xpath("duct.solved.xml", "string(//Solution_Control//Solve_Status)"), "Not Converged");
        EXPECT_TRUE(exists("duct.solved/Baseline/duct.solved.project")) << "its results";
        EXPECT_FALSE(exists("ductSolve.zip"));
    }
}

/// The archive beside the model may be another model's, in the form that the solver takes: that one is not removed, and
/// nothing of it is written over.
TEST_F(SolveModel, AnArchiveOfAnotherModelInThePlaceOfItsOwnIsRefused)
{
    python(R"(
import json, sys, zipfile
with zipfile.ZipFile('ductSolve.zip', 'w') as archive:
    archive.writestr('Baseline.modelversion', open('duct.xml').read())
    archive.writestr('Baseline.settings', json.dumps({'nestrelSettings': 1, 'modelName': 'hall',
                                                      'versionLabel': 'Baseline', 'versionFolder': 'Baseline'}))
)");
    const auto digest = [&](const std::string& name) { return printed({"sha256sum", path(name)}).substr(0, 64); };
    for (const char* content : {"", "notes of mine"}) {
        if (*content)
            write("ductSolve.zip", content);
        const std::string before = digest("ductSolve.zip");
        EXPECT_THAT(run(1, {select, command("Solve Model")}),
                    HasSubstr("The solve archive " + path("ductSolve.zip") +
                              " holds no solve of this model: it may be another model's, and is not removed. Nothing "
                              "was solved"));
        EXPECT_EQ(digest("ductSolve.zip"), before);
        EXPECT_EQ(read("duct.xml"), duct);
        for (const char* made : {"ductSolve", "ductSolveCSVs", "duct"})
            EXPECT_FALSE(exists(made)) << made;
    }
}

/// A disk that fills at one step of the solve after another: each failure says why, and the model and its store, with
/// the results of its earlier solve, stay as they were.
TEST_F(SolveModel, ADiskThatFillsAtAnyStepSaysWhyAndLeavesTheModel)
{
    run(0, {select, command("Solve Model")});
    const Support::SmallDisk disk(root / "disk");
    if (!disk.isMounted())
        GTEST_SKIP() << "This process may not mount a file system.";
    const std::string solved = root / "solved", jobs = root / "disk/salle é";
    fs::copy(path(""), solved, fs::copy_options::recursive);
    const auto digest = [](const std::string& file) { return Support::run({"sha256sum", file}).output.substr(0, 64); };
    const std::string model = digest(solved + "/duct.xml");
    ASSERT_THAT(storeOf(solved), HasSubstr("Baseline/duct.project "));
    int failures = 0;
    for (std::uintmax_t room = 0;; room += 24'000) {
        ASSERT_LT(room, 4'000'000u) << "No run succeeded.";
        fs::remove_all(jobs);
        fs::remove(root / "disk/filler");
        fs::copy(solved, jobs, fs::copy_options::recursive);
        disk.leave(room);
        writeFile(jobs + "/run.json", '[' + select + ',' + command("Solve Model") + ']');
        Texts words = commandLine({"disk/salle é/run.json"});
        const Support::ProcessResult result = Support::Process(words).wait();
        SCOPED_TRACE("with " + std::to_string(room) + " bytes:\n" + result.output);
        if (result.exitCode == 0)
            break;
        ++failures;
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_THAT(result.output, Not(HasSubstr("Unhandled exception")));
        EXPECT_THAT(result.output, testing::AnyOf(HasSubstr("No space left on device"), HasSubstr("disk is full")));
        EXPECT_EQ(digest(jobs + "/duct.xml"), model);
        EXPECT_EQ(storeOf(jobs), storeOf(solved));
        fs::remove(root / "disk/filler");
        EXPECT_EQ(Support::run({"xmllint", "--noout", jobs + "/duct.xml"}).exitCode, 0);
    }
    EXPECT_GT(failures, 0);
}

/// A Solve Model that goes on from the last solve, and one that starts anew: what the model, its store and the histories
/// beside it hold after each, by a reader of our own.
TEST_F(SolveModel, AContinueKeepsTheHistoryAndARestartBeginsItAnew)
{
    const auto iterations = [&] {
        return python(R"(
import csv, sys
for name in sys.argv[1:]:
    with open(name, newline='') as table:
        rows = list(csv.reader(table))[1:]
    print(' '.join(row[0] for row in rows))
)",
                      {path("ductSolveCSVs/Residuals.csv"), path("ductSolveCSVs/Monitors.csv")});
    };
    const auto count = [](int last) {
        std::string numbers;
        for (int i = 1; i <= last; ++i)
            numbers += (i > 1 ? " " : "") + std::to_string(i);
        return numbers + '\n' + numbers;
    };
    run(0, {select, command("Solve Model", "'numberOfIterations': 7")});
    struct Case {
        const char* name;
        const char* options;
        int last; ///< the last iteration in the histories, which hold each from the first once
    };
    for (const Case& test : {Case{"a continue", "'numberOfIterations': 30", 37},
                             Case{"a restart", "'numberOfIterations': 12, 'restart': true", 12}}) {
        SCOPED_TRACE(test.name);
        run(0, {select, command("Solve Model", test.options)});
        EXPECT_EQ(iterations(), count(test.last));
        EXPECT_EQ(xpath("duct.xml", "string(//Solution_Control//Solve_Status)"), "Not Converged");
        EXPECT_EQ(printed({"xmllint", "--noout", path("duct.xml")}), "");
        for (const char* left : {"ductSolve.zip", "ductSolve", "ductSolve.results.zip", "duct.xml~", "duct~"})
            EXPECT_FALSE(exists(left)) << left;
    }
}
