#include "QueueService.h"

#include "Foundation/CFDProgress/ProgressRecords.h"
#include "Support/KilledAtCall.h"
#include "Support/SmallDisk.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <chrono>
#include <fstream>
#include <regex>
#include <span>
#include <sstream>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

QJsonObject jsonLine(const std::string& output, const std::string& before = {})
{
    std::size_t end = before.empty() ? output.find_last_not_of('\n') + 1 : output.find(before);
    end = output.find_last_not_of('\n', end - 1) + 1;
    const std::size_t start = output.rfind('\n', end - 1);
    return QJsonDocument::fromJson(
               QByteArray::fromStdString(output.substr(start == std::string::npos ? 0 : start + 1, end - start - 1)))
        .object();
}

std::string shown(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

class Restart : public QueueService {
protected:
    // Text caches, so that their records can be read here.
    const std::vector<std::string> environment{"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"};
};

/// Killed, or stopped as a service is (SIGTERM): the running job's Nestrel keeps what it solved either way.
class RestartAfter : public Restart, public testing::WithParamInterface<int> {};

TEST_P(RestartAfter, EveryJobIsBackTheInterruptedOnesFailedAndNoIdIsUsedTwice)
{
    const int signal = GetParam();
    start("", environment);
    makeEndlessArchive("run"); // the job that runs when the service is killed
    const std::string archive = makeArchive("wait");
    std::filesystem::copy_file(archive, work / "new.zip");
    Process client({"/usr/bin/python3", std::string(QUEUE_TEST_DIR) + "/scenarios.py", std::to_string(port),
                    "before_kill", work.path()});
    ASSERT_TRUE(client.waitForOutput("READY")) << client.output() << service->output();
    const QJsonObject jobs = jsonLine(client.output(), "READY");
    EXPECT_EQ(stop(signal), signal == SIGKILL ? 128 + SIGKILL : 0);
    client.signal(SIGKILL);
    client.wait();

    start("", environment);
    const ProcessResult after = python({"after_restart", work.path()});
    ASSERT_EQ(after.exitCode, 0) << after.output << service->output();
    const QJsonObject listed = jsonLine(after.output)["jobs"].toObject();
    EXPECT_EQ(listed.size(), 3) << after.output;
    EXPECT_EQ(listed[jobs["running"].toString()].toString(), "Failed");
    EXPECT_EQ(listed[jobs["uploading"].toString()].toString(), "Failed");
    EXPECT_NE(listed[jobs["waiting"].toString()].toString(), "Failed");
    EXPECT_EQ(jsonLine(after.output)["fresh"].toString(), "4");

    const std::string uploading =
        readFile(cacheFolder() + "/" + jobs["uploading"].toString().toStdString() + ".cfdprogress");
    EXPECT_THAT(uploading, HasSubstr("Waiting to receive model file..."));
    EXPECT_THAT(uploading, HasSubstr("job was marked as waiting for files on load"));
    const std::string running =
        readFile(cacheFolder() + "/" + jobs["running"].toString().toStdString() + ".cfdprogress");
    const std::string before = readFile(work / "running-before.cfdprogress");
    EXPECT_GT(std::count(before.begin(), before.end(), '\n'), 9);
    EXPECT_TRUE(running.starts_with(before));
    EXPECT_THAT(running.substr(before.size()), HasSubstr("The queue service stopped while the job ran."));
    // Its Nestrel, told to stop, packs what it solved and gives back the archive's lock.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::filesystem::exists(work / "run.zip~") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(std::filesystem::exists(work / "run.zip~"));
    EXPECT_EQ(run({"unzip", "-tq", work / "run.zip"}).exitCode, 0);
    EXPECT_EQ(solveStatusIn(work / "run.zip"), "Not Converged");
    EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(KillOrStop, RestartAfter, testing::Values(SIGKILL, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) { return info.param == SIGKILL ? "Killed" : "Stopped"; });

TEST_F(Restart, JobsBeyondTheOpenFileLimitKeepTheirCachesAndClientsStillComeIn)
{
    start("", environment, {"prlimit", "--nofile=64:64"});
    const ProcessResult result = python({"many", work.path(), "100"});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const QJsonObject seen = jsonLine(result.output);
    EXPECT_EQ(seen["late"].toString(), "ServerVersion");
    EXPECT_EQ(stop(), 0) << service->output();
    const QJsonArray jobs = seen["jobs"].toArray();
    ASSERT_EQ(jobs.size(), 100);
    for (const QJsonValue& job : jobs) {
        const std::string cache = cacheFolder() + "/" + job.toString().toStdString() + ".cfdprogress";
        EXPECT_TRUE(std::filesystem::exists(cache) && std::filesystem::file_size(cache) > 0) << cache;
    }
}

TEST_F(Restart, ADamagedStateIsKeptAsideAndAFreshOneBegins)
{
    writeFile(stateFile(), "<Solver_Server_State><Jobs><broken");
    writeFile(work / "damaged", readFile(stateFile()));
    start();
    EXPECT_EQ(run({"cmp", stateFile() + ".fail", work / "damaged"}).exitCode, 0);
    EXPECT_EQ(stop(), 0);
    // The fresh state has no store yet: the log names the one that it is given, and no empty one before it.
    EXPECT_THAT(service->output(), HasSubstr(" store to " + data()));
    EXPECT_THAT(service->output(), Not(HasSubstr("Solver Store Folder: \n")));
    EXPECT_THAT(readFile(stateFile()), HasSubstr("<Solver_Server_State"));

    writeFile(stateFile(), "not a state");
    start();
    EXPECT_EQ(readFile(stateFile() + ".fail_0"), "not a state");
    EXPECT_EQ(run({"cmp", stateFile() + ".fail", work / "damaged"}).exitCode, 0);
    EXPECT_THAT(service->output(), HasSubstr("Old data file saved as : " + stateFile() + ".fail_0"));
    EXPECT_EQ(stop(), 0);
}

/// On a full disk a job is refused with the reason, since the saved state cannot hold it, where it was acknowledged,
/// lost at a kill of the queue and its id given to another job after the restart; once there is room again a job is
/// taken, and every job acknowledged is there after a kill.
TEST_F(Restart, AJobThatTheStateCannotKeepIsRefusedSayingWhyAndEveryAcknowledgedOneOutlivesAKill)
{
    const SmallDisk disk(data());
    ASSERT_TRUE(disk.isMounted()) << "a file system of its own needs root";
    start();
    const auto add = [&](const std::string& folder) {
        std::filesystem::create_directories(work / folder);
        return python({"many", work / folder, "1"});
    };
    const ProcessResult first = add("first");
    ASSERT_EQ(first.exitCode, 0) << first.output << service->output();
    const QJsonArray taken = jsonLine(first.output)["jobs"].toArray();

    disk.leave(0);
    const ProcessResult refused = add("second");
    EXPECT_NE(refused.exitCode, 0) << refused.output;
    EXPECT_THAT(refused.output, HasSubstr("JobNotAdded"));
    EXPECT_THAT(refused.output, HasSubstr("The queue cannot keep the job, as its state cannot be saved: " +
                                          stateFile() + ": the file cannot be written. The disk is full"));
    std::filesystem::remove(data() + "/filler");
    const ProcessResult again = add("second");
    ASSERT_EQ(again.exitCode, 0) << again.output << service->output();
    const QJsonArray retaken = jsonLine(again.output)["jobs"].toArray();
    EXPECT_NE(retaken.first(), taken.first());
    EXPECT_EQ(stop(SIGKILL), 128 + SIGKILL);

    start();
    const ProcessResult listed = python({"states"});
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    const QJsonObject jobs = jsonLine(listed.output);
    EXPECT_EQ(jobs.size(), 2) << listed.output;
    for (const QJsonValue& job : {taken.first(), retaken.first()})
        EXPECT_TRUE(jobs.contains(job.toString())) << job.toString().toStdString() << " is lost: " << listed.output;
    EXPECT_EQ(stop(), 0);
}

/// On a full disk a continue and a modification are refused with the reason, and the job is as it was, in memory and
/// in the state saved once there is room, where both were acknowledged and a kill of the queue then lost them (the
/// continued job back, the new one gone); with room both are kept, and outlive a kill.
TEST_F(Restart, AContinueOrAChangeThatTheStateCannotKeepIsRefusedAndTheJobIsAsItWas)
{
    const SmallDisk disk(data());
    ASSERT_TRUE(disk.isMounted()) << "a file system of its own needs root";
    start();
    const auto add = [&](const std::string& folder) {
        std::filesystem::create_directories(work / folder);
        const ProcessResult added = python({"many", work / folder, "1"});
        EXPECT_EQ(added.exitCode, 0) << added.output << service->output();
        return jsonLine(added.output)["jobs"].toArray().first().toString().toStdString();
    };
    const std::string first = add("first");
    const std::string archive = work / "first/m0.zip";
    const auto listed = [&] {
        const ProcessResult states = python({"states"});
        EXPECT_EQ(states.exitCode, 0) << states.output;
        return jsonLine(states.output);
    };
    const QJsonObject before = listed();
    ASSERT_EQ(before.keys().join(' ').toStdString(), first) << shown(before);

    disk.leave(0);
    const std::string cannot = "as its state cannot be saved: " + stateFile() + ": the file cannot be written. The disk "
                               "is full (No space left on device).";
    const QJsonObject continued = jsonLine(python({"continue_job", first, archive, "v"}).output);
    EXPECT_EQ(continued["answer"], "JobNotAdded") << shown(continued);
    EXPECT_THAT(continued["why"].toString().toStdString(),
                HasSubstr("The queue cannot keep the job, " + cannot + " Nothing of the request is kept: job " +
                          first + " is as it was;"));
    // Submitted as it is changed: refused, it is neither queued nor started.
    const QJsonObject modified = jsonLine(python({"modify_job", first, archive, "v", "High", "No"}).output);
    EXPECT_EQ(modified["answer"], "JobNotModified") << shown(modified);
    EXPECT_THAT(modified["why"].toString().toStdString(),
                HasSubstr("The queue cannot keep the change, " + cannot + " Nothing of the change is kept: job " +
                          first + " is as it was;"));
    EXPECT_EQ(shown(listed()), shown(before));

    // What the next save writes, once there is room, is the job as it was.
    std::filesystem::remove(data() + "/filler");
    const std::string other = add("other");
    EXPECT_EQ(stop(SIGKILL), 128 + SIGKILL);
    start();
    QJsonObject expected = before;
    expected[QString::fromStdString(other)] = before[QString::fromStdString(first)];
    EXPECT_EQ(shown(listed()), shown(expected));

    const QJsonObject kept = jsonLine(python({"continue_job", first, archive, "v"}).output);
    ASSERT_EQ(kept["answer"], "JobAdded") << shown(kept) << service->output();
    const QString second = kept["job"].toString();
    EXPECT_EQ(jsonLine(python({"modify_job", second.toStdString(), archive, "v", "High", "Yes"}).output)["answer"],
              "JobModified");
    EXPECT_EQ(stop(SIGKILL), 128 + SIGKILL);
    start();
    const QJsonObject after = listed();
    EXPECT_EQ(after.keys().join(' ').toStdString(), other + ' ' + second.toStdString()) << shown(after);
    EXPECT_EQ(after[second], (QJsonArray{"Added", "High"})) << shown(after);
    EXPECT_EQ(stop(), 0);
}

/// A job refused after it was announced (the queue tells every client of a job's state as it is added) is told gone
/// to every client: a client that follows the notices lists just the jobs that the queue holds, where it kept
/// listing the refused job, which no state or file backs; a refused continue leaves the continued job listed.
TEST_F(Restart, EveryClientIsToldThatARefusedJobIsGoneAndKeepsTheContinuedOne)
{
    const SmallDisk disk(data());
    ASSERT_TRUE(disk.isMounted()) << "a file system of its own needs root";
    start();
    std::filesystem::create_directories(work / "first");
    const ProcessResult added = python({"many", work / "first", "1"});
    ASSERT_EQ(added.exitCode, 0) << added.output << service->output();
    const QString first = jsonLine(added.output)["jobs"].toArray().first().toString();
    const std::string archive = work / "first/m0.zip";
    const struct {
        const char* what;
        bool full;
        std::vector<std::string> arguments;
        const char* why;
    } cases[] = {
        {"the same model twice", false, {archive}, "A Solver job with the same fileName and versionFolder"},
        {"a new job on a full disk", true, {work / "new.zip"}, "as its state cannot be saved"},
        {"a continue on a full disk", true, {archive, first.toStdString()}, "as its state cannot be saved"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        if (each.full)
            disk.leave(0);
        std::vector<std::string> arguments{"watched_add"};
        arguments.insert(arguments.end(), each.arguments.begin(), each.arguments.end());
        const ProcessResult result = python(arguments);
        ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
        const QJsonObject seen = jsonLine(result.output);
        EXPECT_EQ(seen["answer"], "JobNotAdded") << shown(seen);
        EXPECT_THAT(seen["why"].toString().toStdString(), HasSubstr(each.why)) << shown(seen);
        // The queue's list, and the watcher's by the notices: the job that was there, and nothing else.
        for (const char* list : {"listed", "seen"})
            EXPECT_EQ(seen[list].toVariant().toStringList().join(QChar(' ')).toStdString(), first.toStdString()) << list << ": " << shown(seen);
        std::filesystem::remove(data() + "/filler");
    }
    EXPECT_EQ(stop(), 0);
}

/// Killed on entry to each rename of the state in turn (the calls on other files are not counted), as a job is added,
/// continued and changed: after the restart the queue holds every step that it acknowledged, and each step whole or
/// not at all, never the continued job beside the new one.
TEST_F(Restart, AKillAtAnyRenameKeepsEveryAcknowledgedContinueAndChange)
{
    std::filesystem::create_directories(work / "m");
    const std::string archive = work / "m/m0.zip";
    const auto listed = [&] {
        const ProcessResult states = python({"states"});
        EXPECT_EQ(states.exitCode, 0) << states.output;
        return jsonLine(states.output);
    };
    bool ended = false;
    int kill = 1;
    for (; !ended && kill < 60; ++kill) {
        SCOPED_TRACE("killed on entry to rename " + std::to_string(kill));
        std::filesystem::remove_all(data());
        std::filesystem::remove(archive);
        service = std::make_unique<Process>(std::vector<std::string>{
            "env", "XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + data(), "XDG_RUNTIME_DIR=" + (root / "run"),
            toolPath("KillOnEntry"), "--call", "rename", "--when", std::to_string(kill), "--path", stateFile(),
            "--trace", work / "trace", "--", program});
        std::string first, second;
        bool continued = false, modified = false;
        if (service->waitForOutput("Listening on 127.0.0.1")) {
            const ProcessResult added = python({"many", work / "m", "1"});
            if (added.exitCode == 0)
                first = jsonLine(added.output)["jobs"].toArray().first().toString().toStdString();
            const QJsonObject next =
                first.empty() ? QJsonObject() : jsonLine(python({"continue_job", first, archive, "v"}).output);
            continued = next["answer"] == "JobAdded";
            second = next["job"].toString().toStdString();
            modified = continued && jsonLine(python({"modify_job", second, archive, "v", "High", "Yes"}).output)
                                            ["answer"] == "JobModified";
        }
        // Without a kill in the tracer's record, which it writes before the kill, no rename was left to kill at. (A
        // queue killed as a request failed may not have ended yet, and is not taken for one that lives on.)
        if (!TracedRun{{}, tracedCalls(work / "trace", "rename")}.killedAt()) {
            ended = true;
            if (const pid_t queue = liveTraceeOf(service->id()); queue > 0)
                ::kill(queue, SIGKILL);
        }
        service->wait();
        start();
        const QJsonObject after = listed();
        EXPECT_LE(after.size(), 1) << shown(after);
        if (modified) {
            EXPECT_EQ(after[QString::fromStdString(second)], (QJsonArray{"Added", "High"})) << shown(after);
        } else if (continued) {
            EXPECT_TRUE(after.contains(QString::fromStdString(second))) << shown(after);
        } else if (!first.empty()) {
            EXPECT_EQ(after.size(), 1) << shown(after);
        }
        // Whichever it holds is whole: the job as added, or as continued, before or after its change.
        for (const QString& job : after.keys())
            EXPECT_EQ(after[job].toArray().first().toString(), "Added") << shown(after);
        EXPECT_EQ(stop(), 0);
    }
    EXPECT_TRUE(ended) << "the service was still killed at the last rename tried";
    EXPECT_GT(kill, 6) << "the add, the continue and the change each save the state";
}

TEST_F(Restart, AStateThatCannotBeKeptAsideIsLeftAloneAndTheServiceStops)
{
    // A disk too full for a copy of it.
    const std::string damaged = "<Solver_Server_State>" + std::string(200000, 'x');
    writeFile(stateFile(), damaged);
    writeSettings();
    Process failing({"prlimit", "--fsize=100000", "env", "XDG_CONFIG_HOME=" + config(), "XDG_DATA_HOME=" + data(),
                     programPath("QuorvaneSolverQueue")});
    const ProcessResult result = failing.wait();
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_THAT(result.output, HasSubstr("cannot be kept"));
    // Its log goes before the server that it writes through: a sanitized build reports nothing.
    EXPECT_THAT(result.output, Not(HasSubstr("runtime error")));
    EXPECT_EQ(readFile(stateFile()), damaged);
}

} // namespace

namespace {

using namespace Support;

using CleanUp = QueueService;
using ProgressCache = QueueService;

// However much a client asks for, one answer carries at most 16 MiB of a job's progress; the client asks on from where
// it got to, and at the end it is told so with no bytes.
TEST_F(ProgressCache, AnAnswerCarriesAtMostSixteenMebibytesAndTheEndNone)
{
    start();
    const ProcessResult solved = python({"copied", makeArchive("duct"), work.path()});
    ASSERT_EQ(solved.exitCode, 0) << solved.output << service->output();
    const std::string job = jsonLine(solved.output)["job"].toString().toStdString();
    EXPECT_EQ(stop(), 0);
    const std::string cache = cacheFolder() + "/" + job + ".cfdprogress";
    ASSERT_TRUE(std::filesystem::exists(cache));
    std::ofstream(cache, std::ios::binary | std::ios::app) << std::string(17 << 20, 'x');
    const auto total = static_cast<qint64>(std::filesystem::file_size(cache));

    start();
    const auto answer = [&](qint64 first, const std::string& maximum) {
        const ProcessResult result = python({"cache_answer", job, std::to_string(first), maximum});
        EXPECT_EQ(result.exitCode, 0) << result.output << service->output();
        const QJsonObject fields = jsonLine(result.output);
        const auto number = [&](const char* key) { return static_cast<qint64>(fields[key].toDouble()); };
        return std::array{number("first"), number("length"), number("total")};
    };
    constexpr qint64 share = 16 << 20;
    EXPECT_EQ(answer(0, "0"), (std::array<qint64, 3>{0, share, total}));
    EXPECT_EQ(answer(0, "10737418240"), (std::array<qint64, 3>{0, share, total}));
    EXPECT_EQ(answer(share, "0"), (std::array<qint64, 3>{share, total - share, total}));
    EXPECT_EQ(answer(0, "1000"), (std::array<qint64, 3>{0, 1000, total}));
    EXPECT_EQ(answer(total, "0"), (std::array<qint64, 3>{total, 0, total}));
    EXPECT_EQ(stop(), 0);
}

// An ended job's progress no longer grows: it is read from its file, and a queue of large ones holds none in memory.
TEST_F(ProgressCache, AnEndedJobsCacheIsReadFromItsFileAndHeldNowhereElse)
{
    start();
    // A copied job sent what is no archive: it fails as soon as it has arrived.
    const std::string blob = work / "blob.zip";
    writeFile(blob, "no archive");
    const ProcessResult failed = python({"store_share", blob, "1"});
    ASSERT_EQ(failed.exitCode, 0) << failed.output << service->output();
    const std::string job = jsonLine(failed.output)["jobs"].toArray().first().toString().toStdString();
    EXPECT_EQ(stop(), 0);
    const std::string cache = cacheFolder() + "/" + job + ".cfdprogress";
    ASSERT_TRUE(std::filesystem::exists(cache));
    std::ofstream(cache, std::ios::binary | std::ios::app) << std::string(300 << 20, 'x');
    const auto total = static_cast<qint64>(std::filesystem::file_size(cache));

    start();
    const ProcessResult last = python({"cache_answer", job, std::to_string(total - 1000), "0"});
    ASSERT_EQ(last.exitCode, 0) << last.output << service->output();
    const QJsonObject fields = jsonLine(last.output);
    EXPECT_EQ(static_cast<qint64>(fields["length"].toDouble()), 1000);
    EXPECT_EQ(static_cast<qint64>(fields["total"].toDouble()), total);
    EXPECT_LT(service->peakResidentMiB(), 150) << "the queue held the 300 MiB cache";
    EXPECT_EQ(stop(), 0);
}

TEST_F(CleanUp, OnRestartCachesAndFoldersThatNoJobUsesGoAndTheOthersStay)
{
    start();
    const std::string archive = makeArchive("duct");
    ASSERT_EQ(python({"copied", archive, work.path()}).exitCode, 0) << service->output();
    EXPECT_EQ(stop(), 0);
    writeFile(cacheFolder() + "/77.cfdprogress", "an orphan");
    writeFile(clientFolder() + "/duct.zip/old/duct.zip", "an old version");
    writeFile(clientFolder() + "/gone.zip/v1/gone.zip", "a case of no job");
    writeFile(store() + "/zed@desk2/x.zip/v/x.zip", "a user of no job");
    // The folders of runs of shared models: that of a job the state no longer holds, and that of job 1.
    const std::string runs = data() + "/Orvix/SolverServer/20230101/Runs";
    writeFile(runs + "/77/model.zip", "a run of no job");
    writeFile(runs + "/1/model.zip", "a run of a job that is kept");

    start("", {"KV_ORVIXSOLVER_CLEANUP_ON_RESTART="}); // present, though empty
    EXPECT_FALSE(std::filesystem::exists(runs + "/77"));
    EXPECT_EQ(readFile(runs + "/1/model.zip"), "a run of a job that is kept");
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() + "/77.cfdprogress"));
    EXPECT_TRUE(std::filesystem::exists(cacheFolder() + "/1.cfdprogress"));
    EXPECT_TRUE(std::filesystem::exists(clientFolder() + "/duct.zip/v1/duct.zip"));
    EXPECT_FALSE(std::filesystem::exists(clientFolder() + "/duct.zip/old"));
    EXPECT_FALSE(std::filesystem::exists(clientFolder() + "/gone.zip"));
    EXPECT_FALSE(std::filesystem::exists(store() + "/zed@desk2"));
    EXPECT_EQ(stop(), 0);
}

} // namespace

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

using OlderSettings = QueueService;

TEST_F(OlderSettings, AreTakenOverKeepingTheStoreOnlyWithinTheRelease)
{
    for (const std::string tag : {"20230100", "20220301"}) {
        SCOPED_TRACE(tag);
        std::filesystem::remove_all(data());
        const std::string older = data() + "/Orvix/SolverServer/" + tag;
        writeFile(older + "/SolverServerState.xml",
                  "<Solver_Server_State><File_Receive_Location>" + work.path() +
                      "</File_Receive_Location><Max_Concurrent_Jobs>3</Max_Concurrent_Jobs></Solver_Server_State>");
        writeFile(older + "/ProgressCache/9.cfdprogress", "records");
        start();
        EXPECT_THAT(service->output(), HasSubstr("settings from " + older + " (Version " + tag + ")"));
        EXPECT_EQ(stop(), 0);
        const std::string state = readFile(stateFile());
        EXPECT_THAT(state, HasSubstr("<Max_Concurrent_Jobs>3</Max_Concurrent_Jobs>"));
        const bool sameRelease = tag.starts_with("202301");
        if (sameRelease) {
            EXPECT_THAT(service->output(), HasSubstr("Solver Store Folder: " + work.path() + "\n"));
        }
        EXPECT_EQ(state.find("<File_Receive_Location>" + work.path() + "<") != std::string::npos, sameRelease);
        EXPECT_EQ(std::filesystem::exists(cacheFolder() + "/9.cfdprogress"), sameRelease);
    }
}

} // namespace

namespace {

using namespace Support;

/// Sets or reads the user and machine names of the saved jobs, by job id, with Python's own XML reader.
constexpr const char* savedNames = R"(
import json, sys
import xml.etree.ElementTree as tree
path = sys.argv[1]
state = tree.parse(path)
names = {}
for job in state.getroot().iter('SolverJobSummary'):
    job_id = job.findtext('JobId')
    if len(sys.argv) > 2:
        user, machine = json.loads(sys.argv[2])[job_id]
        job.find('User_Name').text, job.find('Machine_Name').text = user, machine
    names[job_id] = [job.findtext('User_Name'), job.findtext('Machine_Name') or '']
if len(sys.argv) > 2:
    state.write(path, encoding='UTF-8', xml_declaration=True)
print(json.dumps(names, sort_keys=True))
)";

using SavedJobs = QueueService;

// Older versions kept the machine in the user name: a saved job without a machine name has its user name split at the
// first "@", and one with a machine name keeps its user name whole.
TEST_F(SavedJobs, AnOlderUserAtMachineNameIsSplitAndANewerOneKeptWhole)
{
    start();
    const ProcessResult added = python({"many", work.path(), "2"});
    ASSERT_EQ(added.exitCode, 0) << added.output << service->output();
    ASSERT_EQ(stop(), 0);
    const std::string me = accountName(geteuid());
    const ProcessResult edited =
        run({"/usr/bin/python3", "-c", savedNames, stateFile(),
             R"({"1": [")" + me + R"(@desk9@lab", null], "2": [")" + me + R"(@lab", "desk4"]})"});
    ASSERT_EQ(edited.exitCode, 0) << edited.output;

    start();
    EXPECT_EQ(stop(), 0);
    const ProcessResult saved = run({"/usr/bin/python3", "-c", savedNames, stateFile()});
    EXPECT_EQ(saved.output, R"({"1": [")" + me + R"(", "desk9@lab"], "2": [")" + me +
                                R"(@lab", "desk4"]})"
                                "\n");
}

} // namespace

namespace {

using namespace Support;

using RunProgress = Restart;

// The memory that a solve uses is not the job's story: a record of it in the progress of a running solve never reaches
// the job's cache, while the record after it does. Nestrel's own progress file leaves it out, so it is put there.
TEST_F(RunProgress, KeepsEveryRecordOfTheSolveButTheMemoryUsed)
{
    start("", environment);
    const std::string archive = makeEndlessArchive("run");
    const ProcessResult running = python({"running", archive});
    ASSERT_EQ(running.exitCode, 0) << running.output << service->output();
    const std::string job = lastLineJson(running)["job"].toString().toStdString();
    const std::string progressFile = work / "run.cfdprogress";
    ASSERT_TRUE(std::filesystem::exists(progressFile));

    CFDProgress::ProgressRecords records(CFDProgress::ProgressDataFormat::Binary, true);
    std::string bytes =
        records.encode({Tools::Progress::currentTime(), std::make_unique<Tools::Progress::MemoryUsage>(1.5)});
    bytes += records.encode(
        {Tools::Progress::currentTime(),
         Tools::Progress::createLogProgress(Tools::Progress::LogLevel::Informational, "after the memory")});
    {
        std::ofstream out(progressFile, std::ios::binary | std::ios::app); // one write, as Nestrel's own are
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string cache = cacheFolder() + "/" + job + ".cfdprogress";
    EXPECT_TRUE(waitUntil([&] { return readFile(cache).find("after the memory") != std::string::npos; }));
    const std::string kept = readFile(cache);
    EXPECT_TRUE(std::regex_search(kept, std::regex("(^|\n)\\d+ 259 \\d+ "))) << kept;
    EXPECT_FALSE(std::regex_search(kept, std::regex("(^|\n)\\d+ 305 "))) << kept;

    const ProcessResult removed = python({"remove", job});
    EXPECT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_EQ(stop(), 0);
}

} // namespace

namespace {

using namespace Support;
using testing::HasSubstr;

/// Nestrel's exit-code file as the service finds it when it comes back: as Nestrel wrote it, cut short, or put in
/// its place as a link to a file that says the same.
enum class ExitCodeFile { Whole, CutShort, Link };
class EndedWhileDown : public Restart, public testing::WithParamInterface<ExitCodeFile> {};
std::string nameOf(ExitCodeFile file)
{
    switch (file) {
    case ExitCodeFile::Whole: return "Whole";
    case ExitCodeFile::CutShort: return "CutShort";
    case ExitCodeFile::Link: return "Link";
    }
    return {};
}

// A run that ends of itself while the service cannot see it (stopped, then killed, as a service killed as its job
// ends) has the outcome that it left: its exit-code file, its own record of its end and its whole archive make the job
// Finished, where it was failed as though it had been cut off, and its user solved it again for nothing. An exit-code
// file that is not whole proves no end, and the job fails as before; so does a run that a stop ended (RestartAfter).
// A link in the file's place is not read through, though what it leads to says the same.
TEST_P(EndedWhileDown, TheJobTakesTheOutcomeThatNestrelLeft)
{
    const bool whole = GetParam() == ExitCodeFile::Whole;
    start("", environment);
    const std::string archive = makeEndlessArchive("run");
    // Iterations enough to be solving still when the service is stopped, which the sanitizers' slower build reaches
    // sooner.
    const ProcessResult running =
        python({"running", archive, std::to_string(20000 / (Support::sanitizerSlowdown > 1 ? 10 : 1))});
    ASSERT_EQ(running.exitCode, 0) << running.output << service->output();
    const std::string job = lastLineJson(running)["job"].toString().toStdString();
    const std::string exitCode = work / "run.exitCode";
    service->signal(SIGSTOP);
    ASSERT_FALSE(std::filesystem::exists(exitCode)) << "the run ended before the service was stopped";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(exitCode) && !std::filesystem::exists(archive + "~"); }));
    EXPECT_EQ(stop(SIGKILL), 128 + SIGKILL);
    EXPECT_EQ(readFile(exitCode), "0\n");
    // The run ended of itself: a solve that stopped short of converging ends "Nestrel Completed: its results are
    // kept, …", one that converged "Nestrel Completed Successfully.".
    EXPECT_THAT(readFile(work / "run.nestrel.log"), HasSubstr("\nNestrel Completed"));
    if (GetParam() == ExitCodeFile::CutShort)
        writeFile(exitCode, "0");
    if (GetParam() == ExitCodeFile::Link) {
        const std::string elsewhere = work / "elsewhere.exitCode";
        std::filesystem::rename(exitCode, elsewhere);
        std::filesystem::create_symlink(elsewhere, exitCode);
    }

    start("", environment);
    const ProcessResult after = python({"states"});
    ASSERT_EQ(after.exitCode, 0) << after.output << service->output();
    EXPECT_EQ(lastLineJson(after)[QString::fromStdString(job)].toArray().first().toString(),
              whole ? "Finished" : "Failed")
        << after.output;
    const std::string cache = readFile(cacheFolder() + "/" + job + ".cfdprogress");
    EXPECT_EQ(cache.find("The queue service stopped while the job ran.") == std::string::npos, whole) << cache;
    EXPECT_EQ(cache.find("Nestrel ended while the queue service was stopped, with exit code 0") != std::string::npos,
              whole);
    EXPECT_EQ(run({"unzip", "-tq", archive}).exitCode, 0);
    EXPECT_EQ(solveStatusIn(archive), "Not Converged");
    EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(ExitCodeFile, EndedWhileDown,
                         testing::Values(ExitCodeFile::Whole, ExitCodeFile::CutShort, ExitCodeFile::Link),
                         [](const testing::TestParamInfo<ExitCodeFile>& info) { return nameOf(info.param); });

} // namespace

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

/// The Nestrel that the service runs: its child of that name.
pid_t nestrelOf(pid_t service)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(service) + "/task")) {
        std::istringstream children(readFile(task.path() / "children"));
        for (pid_t child = 0; children >> child;)
            if (readFile("/proc/" + std::to_string(child) + "/comm") == "Nestrel\n")
                return child;
    }
    return 0;
}

/// Whether every thread of the process is traced.
bool isTraced(pid_t process)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task")) {
        const std::string status = readFile(task.path() / "status");
        const std::size_t at = status.find("TracerPid:");
        if (at == std::string::npos || std::stoi(status.substr(at + 10)) == 0)
            return false;
    }
    return true;
}

/// Whether the process has ended, reaped or not.
bool hasGone(pid_t process)
{
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(process) + "/stat"), stat);
    return stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

/// A job of the endless duct, `name`.zip, that its iteration limit ends, whose Nestrel the tracer follows from its
/// first iteration on, as a service that can see nothing (stopped) would leave it, killing the service once Nestrel
/// has ended. With no `at`, the tracer only records the renames of the run, and gives them, each as the thread's
/// number and the path renamed to. With `at` (a path under the work folder), Nestrel is sent a stop (SIGTERM) just
/// after its rename to that path in the run's final save (that of the solve's end, which its record of the save calls
/// "final", or of the pack, which no periodic save makes), and after each rename that follows, as a service's stop
/// sends several; `held` says whether the stops came so.
class StoppedAsItEnds : public Restart {
protected:
    std::vector<std::pair<std::string, std::string>> solveStoppedAfter(const std::string& name, const std::string& at,
                                                                       bool& held)
    {
        held = false;
        const std::string archive = makeEndlessArchive(name);
        const std::string exitCode = work / (name + ".exitCode");
        start("", environment);
        const ProcessResult running =
            python({"running", archive, std::to_string(3000 / (Support::sanitizerSlowdown > 1 ? 10 : 1))});
        EXPECT_EQ(running.exitCode, 0) << running.output << service->output();
        job = lastLineJson(running)["job"].toString().toStdString();
        const pid_t nestrel = nestrelOf(service->id());
        if (nestrel == 0) {
            ADD_FAILURE() << "no Nestrel runs the job";
            return {};
        }
        service->signal(SIGSTOP);
        const std::string ended = "the run ended before it was traced";
        std::vector<std::pair<std::string, std::string>> renames;
        if (at.empty()) {
            const std::string trace = work / "trace";
            Process tracer({"strace", "-f", "-qq", "-o", trace, "-p", std::to_string(nestrel), "-e", "trace=rename"});
            EXPECT_TRUE(waitUntil([&] { return isTraced(nestrel); })) << tracer.output();
            EXPECT_FALSE(std::filesystem::exists(exitCode)) << ended;
            EXPECT_TRUE(waitUntil(
                [&] { return std::filesystem::exists(exitCode) && !std::filesystem::exists(archive + "~"); }));
            tracer.wait();
            std::istringstream lines(readFile(trace));
            for (std::string line; std::getline(lines, line);)
                if (const std::size_t to = line.find("\", \"");
                    to != std::string::npos && line.find(" rename(") != std::string::npos)
                    renames.emplace_back(line.substr(0, line.find(' ')),
                                         line.substr(to + 4, line.find('"', to + 4) - to - 4));
        } else {
            const std::string target = work / at;
            const std::string record = work / (name + "/Baseline/" + name + ".lastsave");
            // Each rename stops the process just after it (a SIGSTOP that the tracer gives the renaming thread), and
            // the test lets it go on (SIGCONT) once it has looked: at the rename to the target in the final save, and
            // at each that follows, it first gives the renaming thread the stop, which that thread takes before
            // anything else of it runs. Where the renames fall in time (a periodic save comes by the clock) or how
            // many come before changes nothing of where the stop comes.
            const std::string trace = work / "trace";
            Process tracer({"strace", "-f", "-qq", "-o", trace, "-p", std::to_string(nestrel), "-e", "trace=rename",
                            "-e", "inject=rename:signal=SIGSTOP:when=1+"});
            EXPECT_TRUE(waitUntil([&] { return isTraced(nestrel); })) << tracer.output();
            EXPECT_FALSE(std::filesystem::exists(exitCode)) << ended;
            const auto linesOf = [&] {
                std::vector<std::string> lines;
                std::istringstream text(readFile(trace));
                for (std::string line; std::getline(text, line);)
                    lines.push_back(line);
                return lines;
            };
            // Whether a line of the trace is of the thread and begins with the text (the number is padded).
            const auto isOf = [](const std::string& line, const std::string& thread, const std::string& text) {
                const std::size_t after = line.find(' ');
                return after != std::string::npos && line.substr(0, after) == thread &&
                       line.compare(line.find_first_not_of(' ', after), text.size(), text) == 0;
            };
            std::size_t looked = 0; // the stops at renames looked at, in the trace's order
            while (true) {
                std::vector<std::string> lines;
                std::vector<std::size_t> stops;
                const auto stopsSoFar = [&] {
                    lines = linesOf();
                    stops.clear();
                    for (std::size_t line = 0; line < lines.size(); ++line)
                        if (lines[line].find(" --- SIGSTOP {") != std::string::npos)
                            stops.push_back(line);
                    return stops.size() > looked;
                };
                if (!waitUntil([&] { return stopsSoFar() || hasGone(nestrel); }) || stops.size() <= looked)
                    break;
                const std::size_t at = stops[looked++];
                const std::string thread = lines[at].substr(0, lines[at].find(' '));
                std::string renamedTo;
                for (std::size_t line = at; line-- > 0 && renamedTo.empty();) {
                    if (const std::size_t to = lines[line].find("\", \"");
                        isOf(lines[line], thread, "rename(") && to != std::string::npos)
                        renamedTo = lines[line].substr(to + 4, lines[line].find('"', to + 4) - to - 4);
                }
                // The thread has stopped (the group stop that its SIGSTOP begins) before it is let go, or the SIGCONT
                // would come before the stop and leave it stopped.
                const auto count = [&](const std::string& text) {
                    return std::ranges::count_if(
                        linesOf(), [&](const std::string& line) { return isOf(line, thread, "--- " + text); });
                };
                const std::size_t given =
                    std::ranges::count_if(std::span(lines).first(at + 1),
                                          [&](const std::string& line) { return isOf(line, thread, "--- SIGSTOP {"); });
                EXPECT_TRUE(waitUntil([&] { return count("stopped by SIGSTOP") >= static_cast<long>(given); }))
                    << readFile(trace);
                // The solve's end has its save's record say "final"; the pack follows it, once the working folder
                // may be gone.
                if (!held && renamedTo == target)
                    held = !std::filesystem::exists(record) || readFile(record).find("\nfinal\n") != std::string::npos;
                if (held) {
                    EXPECT_EQ(::syscall(SYS_tgkill, nestrel, std::stoi(thread), SIGTERM), 0);
                }
                EXPECT_EQ(::kill(nestrel, SIGCONT), 0);
            }
            EXPECT_TRUE(waitUntil(
                [&] { return std::filesystem::exists(exitCode) && !std::filesystem::exists(archive + "~"); }));
        }
        EXPECT_EQ(stop(SIGKILL), 128 + SIGKILL);
        EXPECT_EQ(readFile(exitCode), "0\n");
        return renames;
    }

    std::string job;
};

// A service killed as its job ends stops its Nestrel as it dies (SIGTERM, as the kernel tells a child that its parent
// died), while Nestrel saves and packs what it solved. The stop comes here just after a rename of that save, of the
// model's save or of the pack, as the service's end would, while the service can see nothing (stopped, and killed once
// Nestrel has ended). The solve had ended of itself, and its save, its pack and its record of its end go on as they
// would: after the restart the job is Finished, with the solver's own status, where Nestrel said "Nestrel Stopped
// Successfully." and the job failed, and its user solved it again for nothing.
TEST_F(StoppedAsItEnds, AtARenameOfItsFinalSaveTheJobTakesTheOutcomeOfTheSolve)
{
    bool held = false;
    const std::vector<std::pair<std::string, std::string>> whole = solveStoppedAfter("whole", "", held);
    ASSERT_FALSE(HasFailure());
    int index = 0;
    for (const std::string at : {"/whole/Baseline/whole.lastsave", "/whole/Baseline/whole.fields",
                                 "/whole/Baseline/whole.projectError", "/whole/Baseline.modelversion", "/whole.zip"}) {
        ASSERT_TRUE(std::ranges::any_of(whole, [&](const auto& rename) { return rename.second.ends_with(at); }))
            << "no rename to " << at;
        SCOPED_TRACE("stopped after the rename to " + at);
        const std::string name = "run" + std::to_string(++index);
        std::string target = at.substr(1);
        for (std::size_t from = 0; (from = target.find("whole", from)) != std::string::npos; from += name.size())
            target.replace(from, 5, name);
        solveStoppedAfter(name, target, held);
        ASSERT_TRUE(held) << "the stop never came just after the rename to " << target;
        const std::string log = readFile(work / (name + ".nestrel.log"));
        // Said once, though a stop comes after each rename that follows.
        std::size_t told = 0;
        for (std::size_t from = 0; (from = log.find("not heeded", from)) != std::string::npos; ++from)
            ++told;
        EXPECT_EQ(told, 1U);
        EXPECT_THAT(log, HasSubstr("Stop Requested: not heeded, since the solver has ended"));
        EXPECT_THAT(log, HasSubstr("\nNestrel Completed"));
        EXPECT_THAT(log, Not(HasSubstr("Stopped Successfully")));

        start("", environment);
        const ProcessResult after = python({"states"});
        EXPECT_EQ(after.exitCode, 0) << after.output << service->output();
        EXPECT_EQ(lastLineJson(after)[QString::fromStdString(job)].toArray().first().toString().toStdString(),
                  "Finished")
            << after.output;
        const std::string cache = readFile(cacheFolder() + "/" + job + ".cfdprogress");
        EXPECT_THAT(cache, HasSubstr("Nestrel ended while the queue service was stopped, with exit code 0"));
        const std::string archive = work / (name + ".zip");
        EXPECT_EQ(run({"unzip", "-tq", archive}).exitCode, 0);
        // Its iteration limit ended it, as the solve says.
        EXPECT_EQ(solveStatusIn(archive), "Not Converged");
        EXPECT_EQ(stop(), 0);
    }
}

// A Stop that comes after the solver has ended, while Nestrel packs, is answered in the job, which the user reads: the
// run saves, packs and ends as it would, and Kill or Remove ends it at once. The pack is held by the system tracer at
// its look at the archive before it writes it (the first since the solve began), as a slow disk would hold it. Let go,
// the run ends of itself and the job is Finished, saying that the Stop came too late, where it was Cancelled though
// its archive held the whole solve, and its user solved it again for nothing; killed, it is Cancelled and says so.
class StoppedAfterTheSolve : public Restart, public testing::WithParamInterface<bool> {};

TEST_P(StoppedAfterTheSolve, IsAnsweredAndTheJobEndsAsWhatItIs)
{
    const bool killed = GetParam();
    const std::string archive = makeEndlessArchive("held");
    start("", environment);
    const int iterations = 3000 / (Support::sanitizerSlowdown > 1 ? 10 : 1);
    const ProcessResult running = python({"running", archive, std::to_string(iterations)});
    ASSERT_EQ(running.exitCode, 0) << running.output << service->output();
    const std::string job = lastLineJson(running)["job"].toString().toStdString();
    const pid_t nestrel = nestrelOf(service->id());
    ASSERT_NE(nestrel, 0) << "no Nestrel runs the job";
    const std::string trace = work / "trace";
    Process tracer({"strace", "-I1", "-f", "-qq", "-o", trace, "-p", std::to_string(nestrel), "-P",
                    work / "held/Baseline/held.timings", "-e", "trace=openat", "-e",
                    "inject=openat:delay_enter=3600s:when=1"});
    ASSERT_TRUE(waitUntil([&] { return isTraced(nestrel); })) << tracer.output();
    const std::string log = work / "held.nestrel.log";
    const std::string cache = cacheFolder() + "/" + job + ".cfdprogress";
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(trace) && !readFile(trace).empty(); }))
        << readFile(log);
    const std::string solved = readFile(log);
    ASSERT_NE(solved.rfind("Iteration="), std::string::npos) << solved;
    EXPECT_EQ(std::stoi(solved.substr(solved.rfind("Iteration=") + 10)), iterations) << "held before the solve ended";
    EXPECT_FALSE(std::filesystem::exists(work / "held.exitCode"));

    ASSERT_EQ(python({"ask", "stopJob", job}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return readFile(cache).find("not heeded") != std::string::npos; })) << readFile(log);
    EXPECT_THAT(readFile(cache), HasSubstr("Stop Requested: not heeded, since the solver has ended"));
    EXPECT_THAT(readFile(cache), HasSubstr("Kill or Remove of its job"));
    const auto stateOf = [&] {
        const ProcessResult states = python({"states"});
        EXPECT_EQ(states.exitCode, 0) << states.output;
        return lastLineJson(states)[QString::fromStdString(job)].toArray().first().toString().toStdString();
    };
    EXPECT_EQ(stateOf(), "Running");

    if (killed) {
        ASSERT_EQ(python({"ask", "killJob", job}).exitCode, 0);
    }
    // The tracer lets the pack go on, or lets the queue see that its Nestrel has been killed.
    tracer.signal(SIGTERM);
    tracer.wait();
    std::string ended;
    EXPECT_TRUE(waitUntil([&] { return (ended = stateOf()) != "Running"; }));
    EXPECT_EQ(ended, killed ? "Cancelled" : "Finished") << readFile(cache);
    EXPECT_EQ(readFile(cache).find("The Stop came after the solve had ended") != std::string::npos, !killed);
    EXPECT_EQ(readFile(cache).find("Nestrel is ended at once (SIGKILL), as the job's Kill or Remove asks") !=
                  std::string::npos,
              killed);
    EXPECT_EQ(run({"unzip", "-tq", archive}).exitCode, 0);
    // Killed in its pack, the archive is as it was sent, unsolved; let go, it holds the solve to its iteration limit.
    if (!killed) {
        EXPECT_EQ(solveStatusIn(archive), "Not Converged");
    }
    EXPECT_EQ(stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(LetGoOrKilled, StoppedAfterTheSolve, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Killed" : "LetGo"; });

} // namespace
