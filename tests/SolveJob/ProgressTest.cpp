#include "Foundation/CFDProgress/AdditionalCFDProgress.h"
#include "Foundation/Machine/SchedulerInfo.h"
#include "HPCServices/SolveSettings.h"
#include "SolveJob/CFDJobProgress.h"
#include "SolveJob/JobSettingsLog.h"
#include "SolveJob/LineDecorators.h"
#include "SolveJob/LogRecorder.h"
#include "SolveJob/ProgressBaseObject.h"
#include "SolveJob/WriteFormatHPCProgress.h"
#include "Support/Environment.h"
#include "Support/SilentProgress.h"
#include "Support/TempDir.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <filesystem>

#include <sched.h>

#include <sstream>

#include <unistd.h>

using namespace CFDSolveJob;
using namespace Tools::Progress;
using CFDProgress::AdditionalCFDProgress;
using Support::readFile;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

AdditionalCFDProgress iterationRecord(int iteration, double residual)
{
    AdditionalCFDProgress record;
    record.header().variableNames = {"Pressure"};
    record.header().monitorInfos = {{"Inlet, left", 0, 0, "Temperature"}};
    record.data().iteration = iteration;
    record.data().residuals = {residual};
    record.data().monitorValues = {21.5};
    return record;
}

/// The commands that a scheduler gets for the messages, each of which comes as a batch.
template <class... Messages>
std::vector<std::string> commandsFor(SchedulerType type, const Messages&... messages)
{
    std::vector<std::string> commands;
    WriteFormatHPCProgress writer(
        type, "7", [&](const auto& command) { commands.push_back(fmt::format("{}", fmt::join(command, "|"))); });
    (writer.write(std::vector{ProgressInfo(currentTime(), messages.clone())}), ...);
    return commands;
}

/// Keeps the kind and the time of every record.
class KindRecorder final : public Support::SilentProgress {
public:
    std::vector<std::pair<Kind, TimePoint>> records;

private:
    void do_handleProgress(const std::vector<ProgressInfo>& batch) override
    {
        for (const ProgressInfo& record : batch)
            records.emplace_back(record.kind(), record.getTime());
    }
};

struct Reporter final : CFDSolveJob::ProgressBaseObject {
    Tools::ToolProgress* receiver = nullptr;
    Tools::ToolProgress* toolProgress() const override { return receiver; }
};

} // namespace

TEST(ProgressBaseObject, SendsEachKindAndRemembersAnErrorEvenWithoutAReceiver)
{
    KindRecorder receiver;
    Reporter reporter;
    reporter.sendWarning("w");
    EXPECT_FALSE(reporter.errorReported());
    reporter.sendError("e");
    EXPECT_TRUE(reporter.errorReported());

    reporter.receiver = &receiver;
    const TimePoint before = currentTime();
    reporter.sendWarning("w");
    reporter.sendStatus("s");
    reporter.sendMessage("m");
    reporter.sendError("e");
    reporter.sendStatus("s");
    EXPECT_TRUE(reporter.errorReported());
    std::vector<Kind> kinds;
    for (const auto& [kind, time] : receiver.records) {
        kinds.push_back(kind);
        EXPECT_GE(time, before);
        EXPECT_LE(time, currentTime());
    }
    EXPECT_THAT(kinds, ElementsAre(Kind::Warning, Kind::Message, Kind::Informational, Kind::Error, Kind::Message));

    Reporter quiet;
    quiet.receiver = &receiver;
    quiet.sendWarning("w");
    quiet.sendStatus("s");
    quiet.sendMessage("m");
    EXPECT_FALSE(quiet.errorReported());
}

TEST(LineDecorators, StackOnLinesThatAreNotEmpty)
{
    std::ostringstream stream;
    std::ostream& out = stream;
    {
        const Utilities::PrefixOnNewLine prefix("node7 > ", out);
        out << "a\n\nb" << 1 << '\n';
        const Utilities::TimeStampOnNewLine time(out);
        out << "c" << std::endl;
    }
    out << "d";
    EXPECT_THAT(stream.str(),
                testing::MatchesRegex("node7 > a\n\nnode7 > b1\nnode7 > \\[[0-9-]{10}T[0-9:]{8}\\.[0-9]{3}Z\\]: c\nd"));
}

TEST(CFDJobProgress, EachOutputGetsItsShareThroughARecorder)
{
    const Support::TempDir dir;
    const Support::ScopedVariable central("KV_ORVIXCENTRALPROGRESSDIRECTORY", dir / "logs/new");
    std::ostringstream console;
    CFDJobProgress job(console, DebugLevel::L1);
    job.setQuietOutput(true);
    job.addCSVOutput(dir.path());
    CFDProgress::CFDProgressLogRecorder recorder;
    recorder.attachProgress(&job);

    recorder.message("solving");
    recorder.debug("shown", DebugLevel::L1);
    recorder.debug("hidden", DebugLevel::L2);
    for (const int iteration : {1, 2}) {
        const AdditionalCFDProgress record = iterationRecord(iteration, 0.5 / iteration);
        recorder.progressStep(iteration, &record);
    }
    recorder.fatalError("broken");

    EXPECT_TRUE(job.hadFatalError());
    EXPECT_EQ(recorder.getLog(), "solving\nError: broken\n");
    EXPECT_THAT(console.str(), AllOf(HasSubstr("solving"), HasSubstr("shown"), HasSubstr("broken"),
                                     Not(HasSubstr("hidden")), Not(HasSubstr("Progress"))));
    EXPECT_THAT(readFile(dir / fmt::format("logs/new/NestrelJob-{}.log", ::getpid())),
                AllOf(HasSubstr("solving"), HasSubstr("broken"), Not(HasSubstr("shown")), Not(HasSubstr("Progress"))));
    EXPECT_EQ(readFile(dir / "Residuals.csv"), "Iteration,Pressure\r\n1,0.5\r\n2,0.25\r\n");
    EXPECT_THAT(readFile(dir / "Monitors.csv"), HasSubstr("Iteration,\"Inlet, left (Temperature)\"\r\n1,21.5"));
}

/// The job that a launcher names may hold a separator: its log is still one file of the central folder. The scheduler
/// record is read once in a process, at its first use (the job's environment is fixed when the job starts), and other
/// tests of this program read it first outside any job: the job is read in a fresh process of its own.
TEST(CFDJobProgress, TheCentralLogOfAJobStaysInItsFolder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, which reads the record at its first use
    const Support::TempDir dir;
    const Support::ScopedVariable central("KV_ORVIXCENTRALPROGRESSDIRECTORY", dir / "logs");
    const Support::ScopedVariable launcher("KV_ORVIXEMBEDDEDLOCALNAME", "n");
    const Support::ScopedVariable job("KV_ORVIXEMBEDDEDLOCALJOB", "../7\\8");
    const auto solve = [&] {
        if (SchedulerInfo::instance().type != SchedulerType::EmbeddedLocal) {
            std::cerr << "not a job of the local launcher\n";
            std::exit(1);
        }
        {
            std::ostringstream console;
            CFDJobProgress progress(console);
            progress.message("solving");
        }
        std::cerr << "the central log: " << readFile(dir / "logs/NestrelJob-OrvixNestrel Local-Job-.._7_8.log");
        if (std::filesystem::exists(dir / "NestrelJob-OrvixNestrel Local-Job-..")) {
            std::cerr << "a log outside the central folder\n";
            std::exit(1);
        }
        std::exit(0);
    };
    EXPECT_EXIT(solve(), testing::ExitedWithCode(0), "the central log: .*solving");
}

TEST(CFDJobProgress, TheExitCodeFileNeverShowsAnEarlierRun)
{
    const Support::TempDir dir;
    std::ostringstream console;
    {
        CFDJobProgress job(console);
        job.setExitCodeFile(dir / "code");
        job.reportExitCode(0, false);
    }
    EXPECT_EQ(readFile(dir / "code"), "0\n");
    {
        CFDJobProgress job(console);
        job.setExitCodeFile(dir / "code");
        EXPECT_ANY_THROW(readFile(dir / "code"));
    }
    EXPECT_EQ(readFile(dir / "code"), "114\n");
}

TEST(SchedulerProgress, PercentagesRiseInsideTheSolveOnly)
{
    const Custom solve("CFFDPROGRESSSECTIONSTART Solve");
    EXPECT_THAT(commandsFor(SchedulerType::HpcPack, ProgressStep(10), solve, ProgressStep(37), ProgressStep(37),
                            ProgressStep(20), Custom("CFFDPROGRESSSECTIONSTART X"), ProgressStep(50),
                            Custom("CFFDPROGRESSSECTIONEND X"), IncrementProgressSteps(5), ProgressStep(250)),
                ElementsAre("Job|modify|7|/progress:37", "Job|modify|7|/progress:55", "Job|modify|7|/progress:100"));

    const AdditionalCFDProgress record = iterationRecord(500, 1);
    EXPECT_THAT(commandsFor(SchedulerType::Lsf, solve, TotalProgressSteps(2000), ProgressStep(500, &record)),
                ElementsAre("bpost|-i|2|-d|\"Progress : 0\"|7", "bpost|-i|2|-d|\"Progress : 25\"|7"));
}

TEST(SchedulerProgress, MessagesAreCutToWhatTheSchedulerTakes)
{
    const std::string fits(80, 'x'), prefix = "Job|modify|7|/progressmsg:";
    EXPECT_THAT(commandsFor(SchedulerType::HpcPack, Message(fits), Message(fits + 'x'), Warning("w"), Error("e")),
                ElementsAre(prefix + fits, prefix + fits.substr(3) + "...", prefix + "Error: e"));
    EXPECT_THAT(commandsFor(SchedulerType::Lsf, Message(fits + 'x')), ElementsAre("bpost|-d|\"" + fits + "x\"|7"));
}

TEST(JobSettingsLog, ShowsWhatDecidesTheRun)
{
    const auto logOf = [](const CFDJobSettings& settings) {
        CFDProgress::CFDProgressLogRecorder recorder;
        logJobSettings(&recorder, settings, "/jobs/room.zip", "", "");
        return recorder.getLog();
    };
    CFDJobSettings settings;
    settings.initFromDirectory = "/old/store";
    settings.checkPointIterationInterval = 50;
    settings.machineFile = "hosts"; // named where the run started
    EXPECT_EQ(logOf(settings), "Model: /jobs/room.zip\n"
                               "Number of processors: auto (1)\n"
                               "Number of threads for CFD generation: auto (1)\n"
                               "Machine file: " +
                                   (std::filesystem::current_path() / "hosts").string() + "\n");
    settings.machineFile.clear();

    settings.testing = true;
    settings.tryContinue = false;
    settings.numberOfCheckPoints = 2;
    settings.numberOfCores = parseNumCores("4");
    settings.numberOfThreads = parseNumThreads("2");
    settings.storedDataType = StoredDataType::CompressedOutput;
    EXPECT_EQ(logOf(settings), "Model: room.zip\n"
                               "Initialize From: store\n"
                               "Number Of Checkpoints : 2\n"
                               "Checkpoint Steady State Options:\n"
                               "\tCheckpoint Interval : Every 50 iterations\n"
                               "Number of processors: 4\n"
                               "Number of threads for CFD generation: 2\n"
                               "Compress Results: true\n");
}

/// Ranks that outnumber the cores that the run may use (as `taskset` leaves them) take turns on them, which the head
/// of the run says, from what the system lets this process run on; a machine file's computers are their own.
TEST(JobSettingsLog, SaysWhenTheProcessesOutnumberTheCoresThatTheRunMayUse)
{
    cpu_set_t before, one;
    CPU_ZERO(&before);
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    while (!CPU_ISSET(first, &before))
        ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const auto logOf = [](const char* cores, const std::string& machineFile) {
        CFDProgress::CFDProgressLogRecorder recorder;
        CFDJobSettings settings;
        settings.numberOfCores = parseNumCores(cores);
        settings.machineFile = machineFile;
        logJobSettings(&recorder, settings, "/jobs/room.zip", "", "");
        return recorder.getLog();
    };
    const std::string outnumbered = logOf("4", ""), alone = logOf("1", ""), spread = logOf("4", "/jobs/hosts");
    sched_setaffinity(0, sizeof before, &before);
    EXPECT_THAT(outnumbered, HasSubstr("Number of processors: 4\nNumber of threads for CFD generation: auto (4)\n"
                                       "Warning: The 4 processes outnumber the 1 core that this run may use: they "
                                       "take turns on it, and the solve is slower than on 1 process.\n"));
    EXPECT_THAT(alone, Not(HasSubstr("outnumber")));
    EXPECT_THAT(spread, Not(HasSubstr("outnumber")));
}
