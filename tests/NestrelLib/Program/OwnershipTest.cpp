#include "NestrelProgram.h"

#include <cmath>
#include <csignal>
#include <map>

namespace {

using namespace Support;
namespace fs = std::filesystem;

/// A run touches nothing of a model's before it holds it, nothing of another model's at all, and no file that it
/// cannot write.
class NotItsOwn : public NestrelProgram {
protected:
    std::unique_ptr<Process> startEndless(const Arguments& arguments) const
    {
        auto first = std::make_unique<Process>(command(arguments + endless));
        EXPECT_TRUE(first->waitForOutput("Iteration=")) << first->output();
        return first;
    }

    std::string refused(const Arguments& arguments) const
    {
        const ScopedVariable scale("KV_ORVIX_NESTREL_WAIT_SCALE", "0.01");
        return expectExit(102, arguments);
    }

    static std::string sha256(const std::string& file)
    {
        const ProcessResult result = Support::run({"sha256sum", file});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output.substr(0, 64);
    }

    /// Every file under `folder` (or the one file) with its hash.
    static std::map<std::string, std::string> hashes(const std::string& folder)
    {
        std::map<std::string, std::string> found;
        if (!fs::is_directory(folder))
            return {{folder, fs::exists(folder) ? sha256(folder) : "missing"}};
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                found[entry.path()] = sha256(entry.path());
        return found;
    }

    /// What an independent reader makes of an archive: its test, and its names.
    static std::string zipReport(const std::string& archive)
    {
        const ProcessResult tested = Support::run({"unzip", "-tq", archive});
        EXPECT_EQ(tested.exitCode, 0) << tested.output;
        return Support::run({pythonPath(), "-c",
                             "import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "assert z.testzip() is None\n"
                             "print(sorted(n for n in z.namelist() if '/' not in n.rstrip('/')))",
                             archive})
            .output;
    }

    /// The lines of a table, which a run writes one iteration at a time.
    static std::vector<std::string> lines(const std::string& file)
    {
        std::vector<std::string> result;
        std::istringstream text(fs::exists(file) ? readFile(file) : "");
        for (std::string line; std::getline(text, line);)
            result.push_back(line);
        return result;
    }

    /// Iterations 1, 2, 3 ... under the header, each once.
    static void expectWholeTable(const std::string& file)
    {
        const std::vector<std::string> table = lines(file);
        ASSERT_FALSE(table.empty()) << file;
        EXPECT_TRUE(table.front().starts_with("Iteration,")) << table.front();
        for (std::size_t row = 1; row < table.size(); ++row)
            ASSERT_TRUE(table[row].starts_with(std::to_string(row) + ','))
                << file << " line " << row << ": " << table[row];
    }

    /// An XML model's run packs its working folder, with the model's copy in it.
    std::string xmlRunStatus(const std::string& packed) const
    {
        const TempDir unpacked;
        EXPECT_EQ(Support::run({"unzip", "-q", packed, "-d", unpacked.path()}).exitCode, 0);
        return record(unpacked / "duct.equipment", "Solve Status");
    }

    const std::string tables = path("ductCSVs");
};

TEST_F(NotItsOwn, ARefusedRunLeavesTheTablesOfTheRunThatHoldsTheModel)
{
    makeEndless();
    const auto first = startEndless({"-model", model, "-exitCodeFile", "-CSVProgress"});
    ASSERT_TRUE(waitUntil([&] { return lines(tables + "/Residuals.csv").size() > 3; }));

    EXPECT_THAT(refused({"-model", model, "-exitCodeFile", "-CSVProgress"}),
                HasSubstr("Failed to lock Model file " + model));
    EXPECT_TRUE(fs::exists(tables + "/Residuals.csv")) << "the second run removed the first one's tables";
    EXPECT_FALSE(fs::exists(path("duct.exitCode"))) << "the first run has not ended";

    const std::size_t before = lines(tables + "/Residuals.csv").size();
    ASSERT_TRUE(waitUntil([&] { return lines(tables + "/Residuals.csv").size() > before + 2; }));
    first->signal(SIGINT);
    const ProcessResult stopped = first->wait();
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
    EXPECT_EQ(readFile(path("duct.exitCode")), "0\n");
    expectWholeTable(tables + "/Residuals.csv");
    expectWholeTable(tables + "/Monitors.csv");
}

TEST_F(NotItsOwn, ARunThatIsRefusedLeavesTheLastSolvesTablesAndModel)
{
    expectExit(0, Arguments{"-model", model} + converging);
    const auto solved = hashes(folder);

    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string message;
        std::function<void()> undo;
    };
    const std::string folderPath = folder;
    const Case cases[] = {
        {"a lock from another computer", [&] { writeFile(model + '~', "4242\nNestrel\nelsewhere.example\n"); },
         "is locked by Nestrel [4242] on elsewhere.example", [&] { fs::remove(model + '~'); }},
        {"a read-only model", [&] { fs::permissions(model, fs::perms::owner_read | fs::perms::group_read); },
         "The model file " + model + " is read-only", [&] { fs::permissions(model, fs::perms::owner_all); }},
        {"a read-only folder", [&] { fs::permissions(folderPath, fs::perms::owner_read | fs::perms::owner_exec); },
         "The folder " + folderPath + " is read-only", [&] { fs::permissions(folderPath, fs::perms::owner_all); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        test.arrange();
        const std::string output = refused({"-model", model});
        test.undo();
        EXPECT_THAT(output, HasSubstr(test.message));
        EXPECT_THAT(output, Not(HasSubstr("sharing permissions")));
        auto now = hashes(folder);
        now.erase(model + '~');
        EXPECT_EQ(now, solved);
    }
}

TEST_F(NotItsOwn, AnXmlModelRunReplacesNoSolveArchiveBesideIt)
{
    const std::string xml = readFile(model);
    makeArchive();
    writeFile(model, xml);
    const std::string solveArchive = sha256(archive);

    const std::string output = refused({"-xmlModel", model});
    EXPECT_THAT(output, HasSubstr("holds no results of this model"));
    EXPECT_EQ(sha256(archive), solveArchive);
    EXPECT_FALSE(fs::exists(path("duct"))) << "nothing of the archive's is touched";

    // Asked for, the results go where they are asked to go; and an archive of an earlier XML run is this run's.
    expectExit(0, Arguments{"-xmlModel", model, "-outputZip", path("xml-results.zip")} + converging);
    EXPECT_EQ(sha256(archive), solveArchive);
    fs::rename(archive, path("solve.zip"));
    expectExit(0, Arguments{"-xmlModel", model} + converging);
    EXPECT_THAT(zipReport(archive), HasSubstr("'duct.equipment'"));
    expectExit(0, Arguments{"-xmlModel", model} + converging);
    EXPECT_EQ(record(path("solve.zip"), "Solve Status"), "Not Solved");
}

TEST_F(NotItsOwn, AModelFileAndAnArchiveOfOneNameNeverSolveInOneFolderAtOnce)
{
    makeEndless();
    const std::string xml = readFile(model);
    makeArchive();
    writeFile(model, xml);
    fs::create_directory(path("out"));

    for (const auto& [held, second] :
         {std::pair{Arguments{"-model", archive}, Arguments{"-xmlModel", model, "-outputZip", path("out/x.zip")}},
          std::pair{Arguments{"-xmlModel", model, "-outputZip", path("out/x.zip")}, Arguments{"-model", archive}}}) {
        SCOPED_TRACE(held.front());
        const auto first = startEndless(held);
        ASSERT_TRUE(waitUntil([&] { return lines(tables + "/Residuals.csv").size() > 3; }));
        const auto folderBefore = hashes(path("duct"));
        EXPECT_THAT(refused(second), HasSubstr("Failed to lock the working folder " + path("duct")));
        EXPECT_TRUE(fs::exists(tables + "/Residuals.csv"));
        for (const auto& [file, hash] : folderBefore)
            EXPECT_TRUE(fs::exists(file)) << file << " was removed by the refused run";

        first->signal(SIGINT);
        const ProcessResult stopped = first->wait();
        EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
        expectWholeTable(tables + "/Residuals.csv");
        const std::string packed = held.front() == "-model" ? archive : path("out/x.zip");
        zipReport(packed);
        EXPECT_EQ(held.front() == "-model" ? record(packed, "Solve Status") : xmlRunStatus(packed), "Not Converged");
        EXPECT_FALSE(fs::exists(path("duct")));
    }
}

/// "duct.xml" solved in place keeps its store in "duct/", where a run of "duct.zip" unpacks and which it removes; an
/// archive solved with -noZip leaves its results there; an -xmlModel run solves there and removes it. Each is refused
/// while another model's solve is there, and nothing of either changes.
TEST_F(NotItsOwn, TwoModelsWhoseStoresWouldShareAFolderNeverTakeEachOthers)
{
    const std::string xml = readFile(model);
    editModel("Heat_Dissipated=\"1 kW\"", "Heat_Dissipated=\"3 kW\""); // the archive is of another model
    makeArchive();
    writeFile(model, xml);
    fs::create_directory(path("out"));

    struct Case {
        Arguments holder, second;
        std::string other;
    };
    const Case cases[] = {
        {{"-model", model}, {"-model", archive}, model + ", solved in place with -model"},
        {{"-model", archive, "-noZip"}, {"-model", model}, archive + ", unpacked with its results"},
        {{"-model", archive, "-noZip"}, {"-xmlModel", model, "-outputZip", path("out/x.zip")}, archive + ", unpacked"},
        {{"-xmlModel", model, "-noZip"}, {"-model", archive}, model + ", as a run of -xmlModel left it"},
    };
    for (const Case& test : cases) {
        const auto shown = [](const Arguments& run) { return run[0] + ' ' + fs::path(run[1]).filename().string(); };
        SCOPED_TRACE(shown(test.holder) + " then " + shown(test.second));
        fs::remove_all(path("duct"));
        fs::remove_all(tables);
        expectExit(0, test.holder + converging);
        ASSERT_TRUE(fs::is_directory(path("duct")));
        const auto before = hashes(folder);
        const std::size_t rows = lines(tables + "/Residuals.csv").size();

        EXPECT_THAT(refused(test.second + converging),
                    HasSubstr("The folder " + path("duct") + " holds the solve of " + test.other));
        EXPECT_EQ(hashes(folder), before);
        EXPECT_EQ(lines(tables + "/Residuals.csv").size(), rows);
    }
    EXPECT_EQ(record(model, "Solve Status"), "Converged");
    EXPECT_NEAR(riseIn(model), knownRise, 0.01 * knownRise);

    // Once the other model's folder is gone, or when nothing of another is in it, each solves as before.
    fs::remove_all(path("duct"));
    expectExit(0, Arguments{"-model", archive} + converging);
    EXPECT_NEAR(riseIn(archive), 3 * knownRise, 0.01 * 3 * knownRise);
    expectExit(0, Arguments{"-model", model} + converging);
    expectExit(0, Arguments{"-model", model} + converging);
    EXPECT_NEAR(riseIn(model), knownRise, 0.01 * knownRise);
}

/// An editor that does not heed the lock writes the model during the solve, in place or by a rename: the run keeps
/// that edit, says so, and saves its own model beside it, with the results that the run would have saved.
TEST_F(NotItsOwn, AnEditOfTheModelDuringTheSolveIsKeptAndTheResultsGoBesideIt)
{
    makeEndless();
    const std::string endlessModel = readFile(model);
    std::string firstSolved; // the hash of what the first run saved beside the model
    for (const bool byRename : {false, true}) {
        SCOPED_TRACE(byRename ? "by a rename" : "in place");
        // The second run finds the first one's results there, and does not write over them.
        const std::string solved = path(byRename ? "duct.solved-2.xml" : "duct.solved.xml");
        writeFile(model, endlessModel);
        const auto run = startEndless({"-model", model});
        std::string edited = endlessModel;
        edited.replace(edited.find("Ambient_Temperature=\"18 C\""), 27, "Ambient_Temperature=\"24 C\"");
        if (byRename) {
            writeFile(path("duct.xml.edit"), edited);
            fs::rename(path("duct.xml.edit"), model);
        } else {
            writeFile(model, edited);
        }
        const std::string editedHash = sha256(model);
        run->signal(SIGINT);
        const ProcessResult result = run->wait();

        EXPECT_EQ(result.exitCode, 113) << result.output;
        EXPECT_THAT(result.output, HasSubstr("The model file " + model + " was " +
                                             (byRename ? "replaced" : "changed") + " by another program during the run"));
        EXPECT_THAT(result.output, HasSubstr("saved beside it, in " + solved));
        EXPECT_THAT(result.output, Not(HasSubstr("Successfully")));
        EXPECT_EQ(sha256(model), editedHash);
        EXPECT_EQ(record(solved, "Solve Status"), "Not Converged");
        EXPECT_TRUE(std::isfinite(riseIn(solved)));
        EXPECT_THAT(readFile(solved), Not(HasSubstr("24 C")));
        EXPECT_FALSE(fs::exists(model + '~'));
        if (byRename)
            EXPECT_EQ(sha256(path("duct.solved.xml")), firstSolved);
        else
            firstSolved = sha256(solved);
    }

    // The same bytes written again, or a touch, is no edit: the run saves into the model.
    SCOPED_TRACE("the same bytes written again");
    for (const char* name : {"duct.solved.xml", "duct.solved-2.xml"})
        fs::remove(path(name));
    writeFile(model, endlessModel);
    const auto run = startEndless({"-model", model});
    writeFile(model, endlessModel);
    fs::last_write_time(model, fs::file_time_type::clock::now() + std::chrono::hours(1));
    run->signal(SIGINT);
    const ProcessResult result = run->wait();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(record(model, "Solve Status"), "Not Converged");
    EXPECT_TRUE(std::isfinite(riseIn(model)));
    EXPECT_FALSE(fs::exists(path("duct.solved.xml")));
}

TEST_F(NotItsOwn, AReadOnlyFileIsReadWhereReadingIsTheJobAndNeverReplaced)
{
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const std::string xml = readFile(model);
    makeArchive();
    fs::permissions(archive, readOnly);
    const std::string archiveHash = sha256(archive);

    EXPECT_THAT(refused({"-model", archive}), HasSubstr("The results archive " + archive + " is read-only"));
    EXPECT_EQ(sha256(archive), archiveHash);
    EXPECT_EQ(fs::status(archive).permissions(), readOnly);
    EXPECT_FALSE(fs::exists(path("duct")));

    // Into another archive it is only read.
    expectExit(0, Arguments{"-model", archive, "-outputZip", path("solved.zip")} + converging);
    EXPECT_EQ(sha256(archive), archiveHash);
    EXPECT_EQ(record(path("solved.zip"), "Solve Status"), "Converged");

    // An XML model is only read by its run, which solves a copy.
    fs::rename(archive, path("solve.zip"));
    writeFile(model, xml);
    fs::permissions(model, readOnly);
    expectExit(0, Arguments{"-xmlModel", model} + converging);
    EXPECT_EQ(readFile(model), xml);
    EXPECT_EQ(xmlRunStatus(archive), "Converged");
}

TEST_F(NotItsOwn, TheNextRunOfAModelRemovesWhatKilledSavesOfItLeft)
{
    expectExit(0, Arguments{"-model", model} + converging);
    const std::string tag = "0123456789abcdef";
    const Names leftovers = {".duct.xml." + tag + ".partial", ".duct.exitCode." + tag + ".partial"};
    const Names others = {".other.xml." + tag + ".partial", ".duct.xml.notes.partial", "." + tag + ".partial"};
    for (const std::string& name : leftovers)
        writeFile(path(name), "cut");
    for (const std::string& name : others)
        writeFile(path(name), "not the model's");
    writeFile(path("duct/Baseline/." + tag + ".partial"), "cut");
    writeFile(path("duct/Baseline/.duct.project." + tag + ".partial"), "cut");

    expectExit(0, Arguments{"-model", model} + converging);
    for (const std::string& name : leftovers)
        EXPECT_FALSE(fs::exists(path(name))) << name;
    for (const std::string& name : others)
        EXPECT_TRUE(fs::exists(path(name))) << name;
    EXPECT_FALSE(fs::exists(path("duct/Baseline/." + tag + ".partial")));
    EXPECT_FALSE(fs::exists(path("duct/Baseline/.duct.project." + tag + ".partial")));
}

} // namespace
