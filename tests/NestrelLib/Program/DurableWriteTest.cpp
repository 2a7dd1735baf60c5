#include "NestrelProgram.h"

#include <csignal>
#include <thread>

#include <algorithm>
#include <map>
#include <regex>

namespace {

using namespace Support;

/// The calls of a run that flush and rename, with the paths of their files, as the system tracer sees them.
std::vector<std::string> flushesAndRenames(const Arguments& command, const std::string& trace)
{
    const ProcessResult result = run(
        Arguments{"strace", "-f", "-y", "-qq", "-o", trace, "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"} +
        command);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> calls;
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);)
        if (line.find("= 0") != std::string::npos)
            calls.push_back(line);
    return calls;
}

/// A power cut after the rename must not find the new file empty: it is flushed before the rename, and its folder
/// after, for the model, the archive and the store's files alike.
TEST_F(NestrelProgram, FlushesEachReplacingFileBeforeItsRenameAndTheFolderAfter)
{
    makeArchive();
    const std::vector<std::string> calls = flushesAndRenames(command({"-model", archive}), root / "trace");

    const std::regex rename(R"re(rename\w*\(.*"([^"]*)".*"([^"]*)")re");
    // A file that was itself renamed into place was flushed under its earlier name.
    std::map<std::string, std::pair<std::string, std::size_t>> renamedFrom;
    const auto flushedBefore = [&](std::string file, std::size_t last) {
        for (;;) {
            for (std::size_t j = 0; j < last; ++j)
                if (calls[j].find("sync(") != std::string::npos && calls[j].find('<' + file + '>') != std::string::npos)
                    return true;
            const auto earlier = renamedFrom.find(file);
            if (earlier == renamedFrom.end() || earlier->second.second >= last)
                return false;
            std::tie(file, last) = earlier->second;
        }
    };
    const auto flushedAfter = [&](const std::string& folder, std::size_t first) {
        return std::any_of(
            calls.begin() + static_cast<std::ptrdiff_t>(first), calls.end(), [&](const std::string& call) {
                return call.find("fsync(") != std::string::npos && call.find('<' + folder + '>') != std::string::npos;
            });
    };
    int checked = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        std::smatch names;
        if (!std::regex_search(calls[i], names, rename))
            continue;
        const std::string from = names[1], to = names[2];
        renamedFrom[to] = {from, i};
        if (to.ends_with("/duct.zip") || to.ends_with("Baseline/duct.project") ||
            to.ends_with("Baseline/duct.fields")) {
            SCOPED_TRACE(calls[i]);
            EXPECT_TRUE(flushedBefore(from, i)) << "the new file is not on the disk before its rename";
            EXPECT_TRUE(flushedAfter(std::filesystem::path(to).parent_path(), i + 1)) << "nor is its folder after it";
            ++checked;
        }
    }
    EXPECT_GE(checked, 3);
}

/// Killed while it writes the model's new file after the solve, whose save of the room at 0.05 m lasts long enough to
/// be caught: the model is whole, as saved before the solve without the results of the solve before, or as saved with
/// the run's, and the next run removes what the save left and goes on from the fields that the store holds, which were
/// whole before the save began.
TEST_F(NestrelProgram, AKillDuringTheModelsSaveLeavesItWholeAndTheNextRunGoesOnFromTheStore)
{
    std::string xml = Support::readFile(Support::sourcePath("examples/ventilated-room.xml"));
    const std::string coarse = "Maximum_Cell_Size=\"0.1 m\"";
    xml.replace(xml.find(coarse), coarse.size(), "Maximum_Cell_Size=\"0.05 m\"");
    const auto iterations = [](int count) {
        return Arguments{"-solutionControlModifications", "Number of Iterations=" + std::to_string(count),
                         "-noCSVProgress"};
    };
    // The save is watched for by polling, which a loaded computer can leave unscheduled until the save is done: a run
    // that ended before it was killed shows nothing, and the case is made again in a folder of its own.
    std::string room, within, before;
    ProcessResult killed;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        within = path("attempt " + std::to_string(attempt));
        std::filesystem::create_directories(within);
        room = within + "/room.xml";
        writeFile(room, xml);
        expectExit(0, Arguments{"-model", room} + iterations(3));
        before = readFile(room);

        const auto saving = [&] {
            for (const std::string& name : namesIn(within))
                if (name.starts_with(".room.xml.") && name.ends_with(".partial"))
                    return true;
            return false;
        };
        Process run(command(Arguments{"-model", room} + iterations(6)));
        // The save after the solve, and not the one before it, which gives up the results of the solve before.
        while (!run.hasEnded() &&
               !(run.output().find("Updating model from CFD solution") != std::string::npos && saving()))
            std::this_thread::yield();
        run.signal(SIGKILL);
        killed = run.wait();
        if (killed.exitCode != 0)
            break;
    }
    SCOPED_TRACE(killed.output);
    ASSERT_NE(killed.exitCode, 0) << "the save was not caught in five tries";
    EXPECT_NO_THROW(load(room));
    // The store holds the killed run's fields: the model holds their results, or none.
    EXPECT_FALSE(readFile(room) == before) << "the model holds the results of fields that its store no longer holds";
    EXPECT_THAT(record(room, "Solve Status"), testing::AnyOf("Not Solved", "Not Converged"));

    const std::string output = expectExit(0, Arguments{"-model", room} + iterations(8));
    EXPECT_THAT(output, Not(HasSubstr("Iteration=  1\n")));
    // A continue counts on from the 3 of the first run and the 6 that the killed one added, whose fields are whole.
    EXPECT_THAT(output, HasSubstr("Starting solution...\nIteration=  10\n"));
    EXPECT_THAT(output, HasSubstr("Iteration=  17\n"));
    EXPECT_THAT(output, Not(HasSubstr("Iteration=  18\n")));
    EXPECT_EQ(record(room, "Solve Status"), "Not Converged");
    for (const std::string& name : namesIn(within))
        EXPECT_FALSE(name.ends_with(".partial")) << name;
}

} // namespace
