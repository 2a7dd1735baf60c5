#include "NestrelProgram.h"
#include "Support/FullDisk.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace {

using namespace Support;
namespace fs = std::filesystem;

/// Every way in which a run can end before it solves, and what it does then to each file beside the model: the model,
/// its store with the checkpoints, its tables, its archive and its lock. A row of the table in docs/architecture.md is
/// a row here, and the run may change what the row names and nothing else, byte for byte.
class BeforeItSolves : public NestrelProgram {
protected:
    /// What the row's run was given, and what it found.
    struct Way {
        std::string way, name;
        std::function<Arguments()> arrange; ///< returns the arguments after the model's
        int exitCode;
        std::string says;
        Names changes;      ///< below the folder, what the run may change; the others stay as they were
        std::string status; ///< of the model after, which keeps the known results; empty: not read
        bool asArchive = false;
        std::function<ProcessResult(const Arguments&)> run = {};
        bool packsWhatItUnpacked = false; ///< an archive written again holds what it held, entry for entry
    };

    void SetUp() override
    {
        NestrelProgram::SetUp();
        solved_ = root / "solved";
    }

    /// The duct solved, with checkpoints, and its tables; once for all rows.
    void solveOnce(bool asArchive)
    {
        if (asArchive)
            makeArchive();
        const std::string file = asArchive ? archive : model;
        expectExit(0, Arguments{"-model", file} + converging + checkpoints);
        if (!asArchive) {
            EXPECT_EQ(lines(path("ductCSVs/Monitors.csv")).size(), lines(path("ductCSVs/Residuals.csv")).size());
            EXPECT_TRUE(fs::exists(path("duct/Baseline.checkpoint.info")));
        }
        fs::copy(folder, solved_, fs::copy_options::recursive);
    }

    void restoreSolved() const
    {
        fs::remove_all(folder);
        fs::copy(solved_, folder, fs::copy_options::recursive);
    }

    /// Each file below the folder with its SHA-256, by Python's own hash, and each folder.
    std::map<std::string, std::string> snapshot(const std::string& top) const
    {
        const ProcessResult result = Support::run({pythonPath(), "-c", R"(
import hashlib, os, sys
top = sys.argv[1]
for folder, folders, files in os.walk(top):
    for name in folders:
        print(os.path.relpath(os.path.join(folder, name), top), "folder")
    for name in files:
        path = os.path.join(folder, name)
        with open(path, "rb") as file:
            print(os.path.relpath(path, top), hashlib.sha256(file.read()).hexdigest())
)",
                                                   top});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        std::map<std::string, std::string> files;
        std::istringstream listing(result.output);
        for (std::string line; std::getline(listing, line);)
            files[line.substr(0, line.rfind(' '))] = line.substr(line.rfind(' ') + 1);
        return files;
    }

    /// Each entry of the archive with the CRC of its content, by Python's own zip reader.
    static std::string entries(const std::string& archive)
    {
        const ProcessResult result =
            Support::run({pythonPath(), "-c",
                          "import sys, zipfile\n"
                          "for entry in sorted(zipfile.ZipFile(sys.argv[1]).infolist(), key=lambda e: e.filename):\n"
                          "    print(entry.filename, entry.CRC)",
                          archive});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    /// The names whose bytes differ, that appeared or that went.
    static Names changed(const std::map<std::string, std::string>& before,
                         const std::map<std::string, std::string>& after)
    {
        Names names;
        for (const auto& [name, hash] : before)
            if (!after.contains(name) || after.at(name) != hash)
                names.insert(name);
        for (const auto& [name, hash] : after)
            if (!before.contains(name))
                names.insert(name);
        return names;
    }

    /// The first cell of each row under the heading.
    static std::vector<std::string> iterationsIn(const std::string& table)
    {
        std::vector<std::string> iterations;
        for (const std::string& row : lines(table))
            iterations.push_back(row.substr(0, row.find(',')));
        if (!iterations.empty())
            iterations.erase(iterations.begin());
        return iterations;
    }

    static std::vector<std::string> lines(const std::string& file)
    {
        std::vector<std::string> result;
        std::istringstream text(fs::exists(file) ? readFile(file) : "");
        for (std::string line; std::getline(text, line);)
            result.push_back(line);
        return result;
    }

    void check(const Way& row)
    {
        SCOPED_TRACE(row.way + ": " + row.name);
        restoreSolved();
        const std::string file = row.asArchive ? archive : model;
        const Arguments given = Arguments{"-model", file} + row.arrange();
        const auto before = snapshot(folder);
        const std::string packed = row.packsWhatItUnpacked ? entries(archive) : "";
        // The tables as the arrangement left them: a row that solves again first (on two ranks, say) may end at
        // another iteration than the solve that the others are restored from.
        const auto tablesOf = [&] {
            std::map<std::string, std::vector<std::string>> tables;
            for (const char* table : {"/ductCSVs/Residuals.csv", "/ductCSVs/Monitors.csv"})
                tables[table] = iterationsIn(fs::exists(folder) ? folder + table : solved_ + table);
            return tables;
        };
        const auto arranged = tablesOf();
        const ProcessResult result = row.run ? row.run(command(given)) : Support::run(command(given));
        if (fs::exists(folder))
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        if (fs::exists(path("duct/Baseline")))
            fs::permissions(path("duct/Baseline"), fs::perms::owner_all, fs::perm_options::add);

        EXPECT_EQ(result.exitCode, row.exitCode) << result.output;
        EXPECT_THAT(result.output, HasSubstr(row.says));
        EXPECT_THAT(result.output, Not(HasSubstr("Aborting")));
        const Names found = changed(before, snapshot(folder));
        EXPECT_TRUE(std::ranges::includes(row.changes, found)) << testing::PrintToString(found);
        if (row.packsWhatItUnpacked) {
            EXPECT_EQ(entries(archive), packed);
        }
        if (!before.contains(fs::path(file + '~').filename())) {
            EXPECT_FALSE(fs::exists(file + '~')) << "the lock stays";
        }
        // What a table is rewritten with, if anything, are the same iterations.
        for (const auto& [table, iterations] : tablesOf())
            EXPECT_EQ(iterations, arranged.at(table)) << table;
        if (!row.status.empty()) {
            EXPECT_EQ(record(file, "Solve Status"), row.status);
            EXPECT_NEAR(riseIn(file), knownRise, 0.01 * knownRise);
        }
    }

    const Arguments checkpoints = {"-numberOfCheckPoints", "2", "-checkPointInterval", "20"};
    std::string solved_;
};

/// In a process whose memory is limited, as `prlimit --as` limits it.
ProcessResult inMemoryOf(int mebibytes, const Arguments& command)
{
    return Support::run(Arguments{"prlimit", "--as=" + std::to_string(mebibytes << 20)} + command);
}

const Names none;

TEST_F(BeforeItSolves, AModelFileLosesNothingButWhatTheRowSays)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool limitsMemory = false; // the sanitizer reserves terabytes of address space
#else
    constexpr bool limitsMemory = true;
#endif
    const ScopedVariable scale("KV_ORVIX_NESTREL_WAIT_SCALE", "0.01"); // no wait for the lock of another computer
    solveOnce(false);
    const Names checked = {"duct.xml", "duct/Baseline/Baseline.simulationresults"};
    const std::string store = "duct/Baseline/";
    Names generated = checked;
    for (const char* name : {"duct.timings", "duct.log"})
        generated.insert(store + name);
    Names timed = checked;
    timed.insert(store + "duct.timings");
    Names readOnlyStore = timed;
    for (const char* name : {"duct.attributes", "duct.boundaries", "duct.project", "duct.variables"})
        readOnlyStore.insert(store + name);

    std::vector<Way> rows = {
        {"refused", "its lock held on another computer",
         [this] {
             writeFile(model + '~', "4242\nNestrel\nelsewhere.example\n");
             return Arguments{};
         },
         102, "is locked by Nestrel [4242] on elsewhere.example", none},
        {"refused", "a solution control modification of a value that it has not",
         [] {
             return Arguments{"-solutionControlModifications", "Iterashuns=5"};
         },
         113, "Iterashuns", none},
        {"refused", "a template that names no file", [] { return Arguments{"-template", "missing.xml"}; }, 102,
         "Specified Template: missing.xml, was not found.", none},
        {"refused", "its folder read-only",
         [this] {
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
             return Arguments{};
         },
         102, "is read-only", none},
        {"refused", "its store read-only",
         [this] {
             fs::permissions(path("duct/Baseline"), fs::perms::owner_read | fs::perms::owner_exec);
             return Arguments{};
         },
         // What the generator writes into files that are there already; the history that a continued solve
         // replays first leaves the tables, since the solve never iterates.
         113, "Solution directory cannot be written to", readOnlyStore, "Not Converged"},
        {"refused", "a checkpoint of two ranks continued on one",
         [this] {
             expectExit(0, Arguments{"-model", model, "-np", "2", "-restart"} + converging + checkpoints);
             return Arguments{"-continueFromCheckPoint", "-np", "1"};
         },
         113, "Distributed Data Has 2 cores, while the number of cores for solving is 1.", checked, "Converged"},
        {"refused", "a checkpoint of two ranks continued on three",
         [this] {
             expectExit(0, Arguments{"-model", model, "-np", "2", "-restart"} + converging + checkpoints);
             return Arguments{"-continueFromCheckPoint", "-np", "3"};
         },
         113, "Distributed Data Has 2 cores, while the number of cores for solving is 3.", checked, "Converged"},
        {"failed to read", "a damaged model file",
         [this] {
             writeFile(model, "<Room_Project><Room>");
             return Arguments{};
         },
         106, "Failed to load Model File", none},
        {"only checks", "-verifyModel", [] { return Arguments{"-verifyModel"}; }, 0, "Verify Model Finished", checked,
         "Converged"},
        // The check saves the model: results of the inputs before no longer pass for a converged solution of these.
        {"only checks", "-verifyModel of an edited model",
         [this] {
             editModel(">1 kW<", ">3 kW<");
             return Arguments{"-verifyModel"};
         },
         0, "Verify Model Finished", checked, "Not Converged"},
        {"failed to generate", "a fault that the model's checks find",
         [this] {
             editModel("<Name>Outlet</Name>\n      </Identification>",
                       "<Name>Outlet</Name>\n      </Identification>\n      <Flow_Rate>-0.05 m3/s</Flow_Rate>");
             return Arguments{};
         },
         // The results stay, and no longer pass for a converged solution of the edited model.
         113, "Critical Model Errors", generated, "Not Converged"},
        // As soon as the run has begun: before it has read the model, or once it has.
        {"stopped", "a time limit of 0 s",
         [] {
             return Arguments{"-solveTime", "0"};
         },
         0, "Run time timed out", checked, "Converged"},
        {"folder gone", "its folder moved away before the run",
         [this] {
             fs::rename(folder, root / "moved");
             return Arguments{};
         },
         102, "Model file does not exist.", none},
    };
    rows.push_back({"out of disk", "64 KB a file, for a solve from the start", [] { return Arguments{"-restart"}; },
                    // The results are of the model as it is, which the store was generated from.
                    113, "Failed to properly write .fields", timed, "Converged", false,
                    [](const Arguments& command) {
                        const FullDisk disk(64 << 10);
                        return Support::run(command);
                    }});
    if (limitsMemory)
        rows.push_back({"out of memory", "120 MiB of address space", [] { return Arguments{}; }, 113, "Memory ran out",
                        timed, "Converged", false, [](const Arguments& command) { return inMemoryOf(120, command); }});

    for (const Way& row : rows) {
        check(row);
        if (fs::exists(root / "moved")) {
            EXPECT_FALSE(fs::exists(folder)) << "a run made the moved folder again";
            EXPECT_EQ(snapshot(root / "moved"), snapshot(solved_));
            fs::rename(root / "moved", folder);
        }
    }
}

TEST_F(BeforeItSolves, AnArchiveLosesNothingButWhatTheRowSays)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool limitsMemory = false;
#else
    constexpr bool limitsMemory = true;
#endif
    solveOnce(true);
    std::vector<Way> rows = {
        {"refused",
         "a solution control modification of a value that it has not",
         [] {
             return Arguments{"-solutionControlModifications", "Iterashuns=5"};
         },
         // Its run has unpacked the archive, and packs the folder again.
         113,
         "Iterashuns",
         {"duct.zip"},
         "Converged",
         true,
         {},
         true},
        {"failed to read", "a damaged archive",
         [this] {
             writeFile(archive, "PK, and no more");
             return Arguments{};
         },
         102, "Zip File Failure", none, "", true},
        {"only checks",
         "-verifyModel",
         [] { return Arguments{"-verifyModel"}; },
         0,
         "Verify Model Finished",
         {"duct.zip"},
         "Converged",
         true},
        {"stopped",
         "a time limit of 0 s",
         [] {
             return Arguments{"-solveTime", "0"};
         },
         0,
         "Run time timed out",
         {"duct.zip"},
         "Converged",
         true},
    };
    if (limitsMemory)
        rows.push_back({"out of memory",
                        "120 MiB of address space",
                        [] { return Arguments{}; },
                        113,
                        "Memory ran out",
                        {"duct.zip"},
                        "Converged",
                        true,
                        [](const Arguments& command) { return inMemoryOf(120, command); }});
    for (const Way& row : rows)
        check(row);

    // The check packs its findings, and none of the data that it generated for them.
    restoreSolved();
    expectExit(0, {"-model", archive, "-verifyModel"});
    const ProcessResult names =
        Support::run({pythonPath(), "-c",
                      "import sys, zipfile; print(*zipfile.ZipFile(sys.argv[1]).namelist(), sep='\\n')", archive});
    EXPECT_EQ(names.exitCode, 0) << names.output;
    EXPECT_THAT(names.output, HasSubstr("Baseline/duct.fields"));
    EXPECT_THAT(names.output, Not(HasSubstr("Temporary")));
}

} // namespace
