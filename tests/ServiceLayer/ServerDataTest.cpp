#include "Support/Accounts.h"
#include "Support/GatewayProject.h"
#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>

#include <sys/stat.h>

namespace {

using namespace Support;

/// Where each framed server keeps its data under the XDG data folder.
std::vector<std::string> dataFoldersOf(const std::string& program)
{
    if (program == "QuorvaneSolverQueue")
        return {"Orvix/SolverServer", "Orvix/SolverServerFiles"};
    if (program == "LibraryService")
        return {"Orvix/Library"};
    return {"Orvix/" + program};
}

/// A second account walks a server's data folders, after the server has run under the usual umask 022 in a home that
/// every account may enter (as `useradd -m` makes them), and reads no file of it. What an earlier release left
/// readable is made private at start, and its bytes are kept.
class ServerData : public testing::TestWithParam<const char*> {
protected:
    std::string program() const { return GetParam(); }
    std::string data() const { return root / "data"; }

    TempDir root;
    int port = reservedPort();
    TestAccount reader{"vxqreader"};
};

TEST_P(ServerData, ASecondAccountReadsNoFileThatTheServerMadeAndOldDataIsMadePrivateUnchanged)
{
    if (!reader.why.empty())
        GTEST_SKIP() << "No second account here: " << reader.why;
    writeFile(root / ("config/Orvix/Services/" + program() + ".ini"), "Port=" + std::to_string(port) + "\n");
    if (program() == "GatewayServer")
        giveGatewayAWebServicesPortOfItsOwn(data());
    const std::vector<std::string> folders = dataFoldersOf(program());
    const std::string old = data() + "/" + folders.front() + "/older/kept.txt";
    writeFile(old, "bytes of an earlier release");
    for (const std::string& path : {root.path(), root / "config", data(), data() + "/Orvix",
                                    data() + "/" + folders.front(), data() + "/" + folders.front() + "/older"})
        ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
    ASSERT_EQ(chmod(old.c_str(), 0644), 0);
    std::filesystem::create_directories(root / "run");

    Process service({"env", "XDG_CONFIG_HOME=" + (root / "config"), "XDG_DATA_HOME=" + data(),
                     "XDG_RUNTIME_DIR=" + (root / "run"), "sh", "-c", "umask 022 && exec \"$0\" \"$@\"",
                     programPath(program())});
    ASSERT_TRUE(service.waitForOutput("Listening on 127.0.0.1 port")) << service.output();
    service.signal(SIGTERM); // each saves what it keeps
    ASSERT_EQ(service.wait().exitCode, 0) << service.output();

    // Every file and folder that the server keeps is its account's alone.
    std::vector<std::string> open;
    std::size_t files = 0;
    for (const std::string& folder : folders) {
        const std::string top = data() + "/" + folder;
        ASSERT_TRUE(std::filesystem::is_directory(top)) << top;
        std::vector<std::string> paths{top};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
            paths.push_back(entry.path());
        for (const std::string& path : paths) {
            struct stat info {};
            ASSERT_EQ(lstat(path.c_str(), &info), 0);
            files += S_ISREG(info.st_mode) ? 1 : 0;
            if (!S_ISLNK(info.st_mode) && (info.st_mode & 077))
                open.push_back(path);
        }
    }
    EXPECT_THAT(open, testing::IsEmpty());
    EXPECT_GE(files, 1u);
    EXPECT_EQ(readFile(old), "bytes of an earlier release");

    // The second account finds nothing it may read below the data folder.
    const ProcessResult walked = run(reader.as(
        {"/usr/bin/python3", "-c",
         "import json, os, sys\n"
         "readable = []\n"
         "for top, folders, names in os.walk(sys.argv[1]):\n"
         "    for name in names:\n"
         "        try:\n"
         "            open(os.path.join(top, name), 'rb').read(1)\n"
         "            readable.append(os.path.join(top, name))\n"
         "        except OSError:\n"
         "            pass\n"
         "print(json.dumps(readable))\n",
         data()}));
    ASSERT_EQ(walked.exitCode, 0) << walked.output;
    EXPECT_EQ(walked.output, "[]\n");
}

INSTANTIATE_TEST_SUITE_P(EveryFramedServer, ServerData,
                         testing::Values("QuorvaneSolverQueue", "SchedulerServer", "LibraryService", "GatewayServer"));

} // namespace
