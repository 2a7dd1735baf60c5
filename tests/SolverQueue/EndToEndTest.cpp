#include "QueueService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace Support;
using testing::HasSubstr;

std::string text(const QJsonValue& value)
{
    return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact).toStdString();
}

std::string sha256(const std::string& file)
{
    return run({"/usr/bin/python3", "-c",
                "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())", file})
        .output;
}

using EndToEnd = QueueService;

TEST_F(EndToEnd, ACopiedDuctIsUploadedSolvedAndFetchedBack)
{
    writeSettings({}, 69); // with the traces of every transfer slot
    start();
    const std::string archive = makeArchive("duct");
    const ProcessResult result = python({"copied", archive, work.path()});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const QJsonObject seen = lastLineJson(result);
    const QString job = seen["job"].toString();
    EXPECT_EQ(seen["sent"].toString(), "sent");
    EXPECT_EQ(text(seen["receive"]), R"(["Receiving File","File Received"])"); // 32, 256
    EXPECT_EQ(text(seen["states"]), R"([["Added",-1],["Queued",-1],["Starting",-1],["Running",-1],["Finished",0]])")
        << service->output();
    EXPECT_EQ(seen["retrieved"].toInt(), 1);
    for (const char* slot : {"slot_fileReceiveStarted", "slot_fileReceiveProgress", "slot_fileReceiveFinished",
                             "slot_fileSendStarted", "slot_fileSendProgress", "slot_fileSendFinished"})
        EXPECT_TRUE(service->waitForOutput(std::string(" - ") + slot)) << slot;
    // Each way, the last tenth is logged once under the job, its bytes right-aligned in ceil(log10(size)) + 1.
    const std::string remote = "/" + accountName(geteuid()) + "@desk7/duct.zip/v1/duct.zip";
    const auto full = [](const std::string& file) {
        const std::uintmax_t size = std::filesystem::file_size(file);
        const std::string bytes = std::to_string(size);
        return std::string(std::to_string(size - 1).size() + 1 - bytes.size(), ' ') + bytes + " B (100 %)";
    };
    for (const std::string& line : {"Receive File " + remote + " - Progress     : " + full(archive),
                                    "Receive File " + remote + " - Zip File Received",
                                    "Send File " + remote + " - Progress     : " + full(work / "retrieved.zip") + " ",
                                    "Send File " + remote + " - Finished "}) {
        EXPECT_TRUE(service->waitForOutput(line)) << line << "\n" << service->output();
        const std::string output = service->output();
        EXPECT_EQ(output.find(line), output.rfind(line)) << line << " logged more than once";
    }
    if (testing::Test::HasFailure())
        std::cerr << readFile(clientFolder() + "/duct.zip/v1/duct.nestrel.log");

    const std::string onServer = clientFolder() + "/duct.zip/v1/duct.zip";
    EXPECT_EQ(sha256(work / "retrieved.zip"), sha256(onServer));
    EXPECT_EQ(run({"unzip", "-tq", work / "retrieved.zip"}).exitCode, 0);
    EXPECT_NEAR(riseIn(work / "retrieved.zip"), knownRise, 0.01 * knownRise);
    EXPECT_EQ(run({"cmp", work / "cache.bin", cacheFolder() + "/" + job.toStdString() + ".cfdprogress"}).exitCode, 0);
    EXPECT_GT(std::filesystem::file_size(work / "cache.bin"), 1000u);

    EXPECT_THAT(python({"remove", job.toStdString()}).output, HasSubstr(R"({"removed": ")" + job.toStdString()));
    // The job is removed, with its files on the server: the case folder stays.
    EXPECT_FALSE(std::filesystem::exists(cacheFolder() + "/" + job.toStdString() + ".cfdprogress"));
    EXPECT_FALSE(std::filesystem::exists(clientFolder() + "/duct.zip/v1"));
    EXPECT_TRUE(std::filesystem::is_directory(clientFolder() + "/duct.zip"));
    EXPECT_EQ(stop(), 0);
}

// The job's stream holds what the queue tells of its model file: that it waits for it, that it came, and that it was
// sent back; the progress cache in text, so that it can be read here.
TEST_F(EndToEnd, TheStreamOfACopiedJobTellsOfItsModelFile)
{
    start({}, {"KV_ORVIX_SOLVERSERVER_FILEFORMAT=T"});
    const ProcessResult result = python({"copied", makeArchive("duct"), work.path()});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const std::string job = lastLineJson(result)["job"].toString().toStdString();
    EXPECT_EQ(stop(), 0);
    const std::string stream = readFile(cacheFolder() + "/" + job + ".cfdprogress");
    std::size_t at = 0;
    for (const char* notice : {"Waiting to receive model file...", "Received model file: duct.zip.", "Sent file: "}) {
        const std::size_t found = stream.find(notice, at);
        ASSERT_NE(found, std::string::npos) << notice << " after position " << at << " of\n" << stream;
        at = found;
    }
}

// A build or an upgrade puts a new program in the place of the running queue's, whose file is then gone: its jobs
// still find Nestrel.
TEST_F(EndToEnd, AJobSolvesAfterTheQueuesProgramIsReplacedUnderIt)
{
    const std::filesystem::path bin = root / "bin";
    std::filesystem::create_directories(bin);
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(program).parent_path()))
        if (entry.path().filename() != "QuorvaneSolverQueue")
            std::filesystem::create_symlink(entry.path(), bin / entry.path().filename());
    std::filesystem::copy_file(program, bin / "QuorvaneSolverQueue");
    program = bin / "QuorvaneSolverQueue";
    start();
    std::filesystem::copy_file(program, bin / "new");
    std::filesystem::rename(bin / "new", program);
    const ProcessResult result = python({"copied", makeArchive("duct"), work.path()});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    EXPECT_THAT(text(lastLineJson(result)["states"]), HasSubstr(R"(["Finished",0])")) << service->output();
    EXPECT_EQ(stop(), 0);
}

// A transfer that fails either way is logged with its error and the connection, under its job; an upload that failed
// may be sent again.
TEST_F(EndToEnd, TransfersThatFailAreLoggedUnderTheirJobAndAFailedUploadIsSentAgain)
{
    writeSettings({}, 69);
    start();
    const ProcessResult result = python({"failed_transfers", makeArchive("duct")});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const QJsonObject seen = lastLineJson(result);
    EXPECT_EQ(text(seen["short"]),
              R"(["/)" + accountName(geteuid()) + R"(@desk7/duct.zip/v1/duct.zip","10 bytes of 1000 arrived"])");
    EXPECT_EQ(seen["sent"].toString(), "sent");
    EXPECT_THAT(text(seen["states"]), HasSubstr(R"(["Finished",0])")) << service->output();
    EXPECT_EQ(seen["retrieved"].toInt(), 1);
    for (const char* line :
         {" - slot_fileReceiveError", "/duct.zip - Error : 10 bytes of 1000 arrived Connection : ", " - retreiveJob",
          " - slot_fileSendError", " - Error : No room for it here  Connection : "})
        EXPECT_TRUE(service->waitForOutput(line)) << line << "\n" << service->output();
    EXPECT_EQ(stop(), 0);
}

TEST_F(EndToEnd, AJobOnASharedPathIsSolvedInPlace)
{
    start();
    const std::string archive = makeArchive("shared duct");
    const ProcessResult result = python({"shared", archive});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const QJsonObject seen = lastLineJson(result);
    EXPECT_EQ(text(seen["states"]), R"([["Added",-1],["Queued",-1],["Starting",-1],["Running",-1],["Finished",0]])")
        << service->output();
    // Every client hears of the number of running jobs as one starts, runs and ends, each time before the state.
    EXPECT_EQ(text(seen["told"]),
              R"([["running jobs",0],["Added",-1],["Queued",-1],["running jobs",1],["Starting",-1],)"
              R"(["running jobs",1],["Running",-1],["running jobs",0],["Finished",0]])");
    EXPECT_NEAR(riseIn(archive), knownRise, 0.01 * knownRise);
    EXPECT_EQ(stop(), 0);
}

// A running job that its owner removes is stopped first; it leaves the queue once its last state has gone out.
TEST_F(EndToEnd, ARunningJobThatIsRemovedGoesAfterItsLastState)
{
    start();
    const ProcessResult result = python({"remove_running", makeEndlessArchive("endless")});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const QJsonArray told = lastLineJson(result)["told"].toArray();
    ASSERT_GE(told.size(), 2) << result.output;
    EXPECT_EQ(told.last().toString(), "removed") << result.output;
    EXPECT_EQ(told[told.size() - 2].toString(), "Cancelled") << result.output;
    EXPECT_EQ(stop(), 0);
}

TEST_F(EndToEnd, ASolveThatNestrelCannotDoFailsWithItsExitCode)
{
    start();
    writeFile(work / "broken.zip", "no archive at all");
    const ProcessResult result = python({"shared", work / "broken.zip"});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const QJsonArray states = lastLineJson(result)["states"].toArray();
    ASSERT_FALSE(states.isEmpty());
    EXPECT_EQ(states.last().toArray()[0].toString(), "Failed") << result.output;
    const int exitCode = states.last().toArray()[1].toInt();
    EXPECT_NE(exitCode, 0);
    EXPECT_NE(exitCode, -1);
    EXPECT_EQ(readFile(work / "broken.zip"), "no archive at all");
    EXPECT_EQ(stop(), 0);
}

/// Each way in which a queue's job of a shared archive ends, and then a job of the same archive that goes on: what the
/// archive holds after the first (its status, by the suite's reader), what is left beside it, and that the next one
/// solves it to the end from there.
TEST_F(EndToEnd, EachWayAJobEndsLeavesAnArchiveThatTheNextJobSolvesOn)
{
    const std::string modify = "-solutionControlModifications\n";
    const std::string goOn = modify + "Termination Factor=1\n" + modify + "Number of Iterations=1000";
    struct Case {
        const char* name;
        bool endless;
        const char* end; ///< what the owner asks once it has run for a while, or "-"
        std::string options;
        std::string state; ///< the first job's last
        std::string status;
        bool asSent; ///< the archive byte for byte as it was added
    };
    const Case cases[] = {
        {"converged", false, "-", "", "Finished", "Converged", false},
        {"the iteration limit", false, "-", modify + "Number of Iterations=5", "Finished", "Not Converged", false},
        {"stopped by its owner", true, "stop", modify + "Number of Iterations=100000000", "Cancelled", "Not Converged",
         false},
        {"killed by its owner", true, "kill", modify + "Number of Iterations=100000000", "Cancelled", "Not Solved", true},
        {"its archive written by another program", true, "edit", modify + "Number of Iterations=100000000", "Cancelled",
         "Not Solved", false},
    };
    start();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string name = std::string("end ") + test.end + (test.endless ? "" : test.options.empty() ? "1" : "2");
        const std::string archive = test.endless ? makeEndlessArchive(name) : makeArchive(name);
        const std::string sent = sha256(archive);
        const std::string edit = test.end == std::string("edit") ? sha256(makeArchive(name + ".edit")) : "";
        const ProcessResult result = python({"ended", archive, test.end, test.options, goOn});
        ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
        const QJsonObject seen = lastLineJson(result);
        EXPECT_EQ(seen["first"].toArray()[0].toString().toStdString(), test.state) << result.output;
        const std::string after = work / (name + ".after.zip");
        EXPECT_EQ(run({"unzip", "-tq", after}).exitCode, 0);
        EXPECT_EQ(sha256(after) == sent, test.asSent);
        if (!edit.empty()) {
            // The other program's archive, byte for byte; the run's results beside it, as far as it went.
            EXPECT_EQ(sha256(after), edit);
            EXPECT_EQ(seen["first"].toArray()[1].toInt(), 113) << result.output;
            const std::string beside = work / (name + ".solved.zip");
            EXPECT_EQ(run({"unzip", "-tq", beside}).exitCode, 0);
            EXPECT_EQ(solveStatusIn(beside), "Not Converged");
        }
        EXPECT_EQ(solveStatusIn(after), test.status);
        // What a run holds while it solves is given back, or is a killed run's that the next one takes over.
        const std::string left = text(seen["left"]);
        for (const std::string& held : {name + ".zip~", name + "~"})
            EXPECT_EQ(left.find('"' + held + '"') != std::string::npos, test.asSent) << held << " in " << left;

        EXPECT_EQ(text(QJsonArray{seen["next"]}), R"([["Finished",0]])") << result.output;
        EXPECT_NEAR(riseIn(archive), knownRise, 0.01 * knownRise);
        for (const std::string& held : {name + ".zip~", name + "~"})
            EXPECT_FALSE(std::filesystem::exists(work / held)) << held;
    }
    EXPECT_EQ(stop(), 0);
}

} // namespace

namespace {

/// A job whose Nestrel runs out of memory or of disk (the queue runs under the limit, and its Nestrel with it): it fails
/// with Nestrel's exit code and the reason in its log, the archive keeps no claim that its data do not back, and a job
/// of the same archive in a queue without the limit solves it to the end.
TEST_F(EndToEnd, AJobThatRunsOutOfMemoryOrDiskFailsAndTheNextSolves)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "The address sanitizer reserves terabytes of address space";
#endif
    struct Case {
        const char* name;
        std::string limit;
        const char* reason; ///< in Nestrel's log
    };
    const Case cases[] = {
        {"memory", "--as=" + std::to_string(200 << 20), "Memory ran out"},
        {"memory at the checks", "--as=" + std::to_string(160 << 20), "Memory ran out"},
        {"disk", "--fsize=" + std::to_string(64 << 10), "File too large"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string name = std::string("limit ") + test.name;
        const std::string archive = makeArchive(name, Support::readFile(Support::sourcePath("examples/data-hall.xml")));
        start({}, {}, {"prlimit", test.limit});
        ProcessResult result = python({"shared", archive});
        ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
        const QJsonArray last = lastLineJson(result)["states"].toArray().last().toArray();
        EXPECT_EQ(last[0].toString().toStdString(), "Failed") << result.output;
        EXPECT_EQ(stop(), 0);
        EXPECT_EQ(last[1].toInt(), 113) << result.output;
        const std::string log = readFile(work / (name + ".nestrel.log"));
        EXPECT_THAT(log, HasSubstr(test.reason));
        EXPECT_THAT(log, testing::Not(HasSubstr("bad_alloc")));
        EXPECT_EQ(run({"unzip", "-tq", archive}).exitCode, 0);
        EXPECT_EQ(solveStatusIn(archive), "Not Solved");
        for (const std::string& left : {name + ".zip~", name + "~", name + ".solved.zip"})
            EXPECT_FALSE(std::filesystem::exists(work / left)) << left;

        start();
        result = python({"ended", archive, "-", "", ""});
        ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
        EXPECT_EQ(text(QJsonArray{lastLineJson(result)["first"]}), R"([["Finished",0]])") << result.output;
        EXPECT_EQ(solveStatusIn(archive), "Converged");
        EXPECT_EQ(stop(), 0);
    }
}

} // namespace
