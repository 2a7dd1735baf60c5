#include "QueueService.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <set>
#include <sstream>

namespace {

using namespace Support;
using testing::HasSubstr;

/// Every file below `folder`, but those below the parts that the service keeps.
std::set<std::string> filesOutside(const std::string& folder, const std::vector<std::string>& kept)
{
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (std::none_of(kept.begin(), kept.end(), [&](const std::string& k) { return path.starts_with(k); }))
            files.insert(path);
    }
    return files;
}

using Hostile = QueueService;

TEST_F(Hostile, PathsMadeOfMoreThanPlainNamesUnawaitedFilesAndBadFramesAreRefused)
{
    start();
    const std::string archive = makeArchive("duct");
    const std::vector<std::string> kept{store(), data() + "/Orvix/SolverServer"};
    const std::set<std::string> before = filesOutside(root.path(), kept);

    const ProcessResult result = python({"hostile", archive});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const QJsonObject seen = lastLineJson(result.output);
    for (const char* key : {"version ..", "version a/b", "version ", "version .", "version a\\b", "model ..",
                            "archive ..", "machine ../x"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(seen[key].toString(), "JobNotAdded");
    }
    const std::string mine = "/" + Support::accountName(geteuid()) + "@desk7";
    for (const std::string& remote :
         {mine + "/nobody/v/x.zip", std::string("/../../escape.zip"), mine + "/duct.zip/../../../escape.zip"})
        EXPECT_EQ(seen[QString::fromStdString("upload " + remote)].toString(), "Error:") << remote;
    EXPECT_EQ(seen["oversized"].toString(), "closed");
    EXPECT_EQ(seen["noise"].toString(), "closed");
    EXPECT_EQ(seen["bad list"].toString(), "closed");
    EXPECT_EQ(seen["serves on"].toInt(), 1);

    EXPECT_EQ(filesOutside(root.path(), kept), before);
    for (const std::filesystem::path& folder :
         {std::filesystem::path(store()).parent_path(), std::filesystem::path(data()),
          std::filesystem::path(root.path()), std::filesystem::path(root.path()).parent_path()})
        EXPECT_FALSE(std::filesystem::exists(folder / "escape.zip")) << folder;
    EXPECT_FALSE(std::filesystem::exists(clientFolder() + "/nobody"));
    EXPECT_EQ(stop(), 0);
}

// One account's requests that the queue refuses, each with a line of its machine's 3,000 characters, half of them
// large enough to be read apart on the loader thread: all their lines together stay within the caller's 256 KiB of
// the log, and one line says that the rest are passed over. (The lines of a request's handler, and those of the
// loader's answer, were written whole for every request, some 3 KB each.)
TEST_F(Hostile, ARequestsOwnLinesTakeItsCallersShareOfTheLog)
{
    start();
    const ProcessResult result = python({"job_lines", "300"});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output().substr(0, 4000);
    EXPECT_EQ(lastLineJson(result.output)["refused"].toInt(), 300) << result.output;
    const std::string log = service->output();
    std::size_t bytes = 0;
    std::size_t written = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("@mmmmmmmmmm") != std::string::npos) {
            bytes += line.size() + 1;
            ++written;
        }
    EXPECT_GT(written, 0u);
    EXPECT_LT(bytes, 256u * 1024 + 8192) << written << " lines";
    EXPECT_NE(log.find("The lines about account " + std::to_string(geteuid()) + " pass the 256 KiB"),
              std::string::npos);
    EXPECT_EQ(stop(), 0);
}

// One account's connection that makes no request after its job, but starts that job's archive and breaks it off
// 3,000 times: the lines of the uploads, each begun and each that failed, take the account's 256 KiB of the log as a
// request's do, and one line says that the rest are passed over. They came of the connection's frames, not of a
// request, and took no share: two lines an upload, some 1.2 MB, and as many more as the peer liked.
TEST_F(Hostile, TheLinesOfAConnectionsOwnFramesTakeItsCallersShareOfTheLog)
{
    start();
    const ProcessResult result = python({"broken_uploads", "3000"});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output().substr(0, 4000);
    EXPECT_EQ(lastLineJson(result.output)["refused"].toInt(), 3000) << result.output;
    const std::string log = service->output();
    std::size_t bytes = 0;
    std::size_t written = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("duct.zip/v1/duct.zip") != std::string::npos) {
            bytes += line.size() + 1;
            ++written;
        }
    EXPECT_GT(written, 0u);
    EXPECT_LT(bytes, 256u * 1024 + 8192) << written << " lines";
    EXPECT_NE(log.find("The lines about account " + std::to_string(geteuid()) + " pass the 256 KiB"),
              std::string::npos);
    EXPECT_EQ(stop(), 0);
}

/// What the process holds in memory now, in MiB.
double residentMiB(pid_t process)
{
    std::istringstream status(Support::readFile("/proc/" + std::to_string(process) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// One account's jobs that the queue refuses, each with 1,000 added attributes of names of 4,000 characters that no
// other job has: once the first ten have been read, fifty more leave the queue's memory where it was, give or take what
// one such job takes to read (25.10 MiB before them, 25.16 after). The table of names kept every name of every refused
// job: the fifty took the queue from 61 to 257 MiB, and it never gave them back.
TEST_F(Hostile, TheNamesOfRefusedJobsAreNotKept)
{
    start();
    const auto refuse = [&](int count, int first) {
        const ProcessResult result = python({"refused_names", std::to_string(count), "1000", std::to_string(first)});
        ASSERT_EQ(result.exitCode, 0) << result.output << service->output().substr(0, 4000);
        EXPECT_EQ(lastLineJson(result.output)["refused"].toInt(), count) << result.output;
    };
    refuse(10, 0);
    const double before = residentMiB(service->id());
    refuse(50, 10);
    const double after = residentMiB(service->id());
    if (Support::measuresResources) {
        EXPECT_LT(after - before, 40.0) << "MiB: " << before << " before the fifty, " << after << " after";
    }
    // The queue still reads a job of its own names, and the names that code gives.
    const ProcessResult again = python({"refused_names", "1", "3", "0"});
    EXPECT_EQ(lastLineJson(again.output)["refused"].toInt(), 1) << again.output;
    EXPECT_EQ(stop(), 0);
}

} // namespace
