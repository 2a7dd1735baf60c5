#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/Process.h"
#include "Support/SecondNamespace.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

using Support::readFile;
using Support::writeFile;

/// An installation recorded in `data`, in the folder `install`, of the current release.
void install(const std::string& data, const std::string& name, const std::string& folder)
{
    writeFile(data + "/Orvix/installations/Orvix.ini",
              "[Installation]\nPublisher=Veltrane Ltd\nDisplayName=" + name + "\nInstallLocation=" + folder + "/\n");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file("/bin/true", folder + "/Helmstead");
    writeFile(folder + "/shared/EntityModel/ProductVersion.json",
              "{ \"MajorVersion\": '2023',\n\"MinorVersion\": '1',\n\"SPVersion\": '1',\n\"BuildNumber\": '0' }\n");
}

// A queue service in a network namespace of its own, which names this one's address as an administrator: asked once,
// its report lands in the archive and the topology of its computer is merged. Hosts that are no plain name write
// nothing anywhere.
TEST(RemoteServer, IsAskedOnceAndItsReportAndTopologyComeBack)
{
    const Support::TempDir dir;
    Support::SecondNamespace other(dir);
    ASSERT_TRUE(other.why.empty()) << other.why;
    const int port = Support::reservedPort();
    const std::string remote = dir / "remote";
    install(remote + "/data", "Veltrane Remote", remote + "/Orvix/bin");
    writeFile(remote + "/config/Orvix/Services/QuorvaneSolverQueue.ini",
              "Port=" + std::to_string(port) + "\nListenAddresses=" + other.farAddress +
                  "\nAdministratorAddresses=" + other.nearAddress + "\n");
    std::filesystem::create_directories(remote + "/run");
    const std::string serverLog = dir / "server.log";
    std::atomic<bool> ended = false;
    std::thread inside([&] {
        // A computer of its own name too.
        other.runInside({"unshare", "-u", "/bin/sh", "-c", "hostname remote-computer && exec \"$@\"", "sh",
                         "/usr/bin/env", "XDG_CONFIG_HOME=" + remote + "/config", "XDG_DATA_HOME=" + remote + "/data",
                         "XDG_DATA_DIRS=" + remote + "/none", "XDG_RUNTIME_DIR=" + remote + "/run", "/bin/sh", "-c",
                         "\"$0\" > '" + serverLog + "' 2>&1 & while [ ! -e '" + (dir / "stop") +
                             "' ]; do sleep 0.1; done; kill $!; wait",
                         Support::programPath("QuorvaneSolverQueue")});
        ended = true;
    });
    const bool listening = Support::waitUntil([&] {
        return ended || (std::filesystem::exists(serverLog) &&
                         readFile(serverLog).find("Listening on " + other.farAddress) != std::string::npos);
    });

    const std::string local = dir / "local";
    install(local + "/data", "Veltrane Local", local + "/Orvix/bin");
    writeFile(local + "/config/Orvix/1.0/QuorvaneSolverQueueList.csv", other.farAddress + "," + std::to_string(port) +
                                                                           ",0\n../x," + std::to_string(port) +
                                                                           ",0\na/b," + std::to_string(port) + ",0\n");
    std::filesystem::create_directories(dir / "out");
    Support::ProcessResult result;
    if (listening)
        result = Support::run({"/usr/bin/env", "HOME=" + local, "XDG_CONFIG_HOME=" + local + "/config",
                               "XDG_DATA_HOME=" + local + "/data", "XDG_DATA_DIRS=" + local + "/none",
                               "QT_QPA_PLATFORM=offscreen", Support::programPath("Trailwick"), "-serverreports",
                               "-archive", dir / "out/d.zip"});
    writeFile(dir / "stop", "");
    inside.join();
    ASSERT_TRUE(listening) << other.why << (std::filesystem::exists(serverLog) ? readFile(serverLog) : "");
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const Support::ProcessResult judged =
        Support::run({"/usr/bin/python3", "-c",
                      "import sys, zipfile, xml.etree.ElementTree as ET\n"
                      "z = zipfile.ZipFile(sys.argv[1])\n"
                      "print(sorted(n for n in z.namelist() if n.endswith(('-report.html', '.xml'))))\n"
                      "report = z.read(sys.argv[2] + '-report.html').decode()\n"
                      "print('report of the queue', '<h1>QuorvaneSolverQueue</h1>' in report)\n"
                      "root = ET.fromstring(z.read('d.xml'))\n"
                      "print(sorted(str(i.findtext('Name')) for i in root.iter('Installation')))\n"
                      "print(sorted(c.findtext('Name') for c in root.iter('Computer')))\n",
                      dir / "out/d.zip", other.farAddress});
    EXPECT_EQ(judged.exitCode, 0) << judged.output << result.output << readFile(serverLog);
    EXPECT_NE(judged.output.find("['" + other.farAddress + "-report.html', 'd.xml']"), std::string::npos)
        << judged.output;
    EXPECT_NE(judged.output.find("report of the queue True"), std::string::npos) << judged.output;
    EXPECT_NE(judged.output.find("'Veltrane Local'"), std::string::npos) << judged.output;
    EXPECT_NE(judged.output.find("'Veltrane Remote'"), std::string::npos) << judged.output;
    EXPECT_NE(judged.output.find("'remote-computer'"), std::string::npos) << judged.output;
    // Asked once for each, and nothing named by a host outside the private folder.
    const std::string log = readFile(serverLog);
    EXPECT_EQ(log.find("Topology sent"), log.rfind("Topology sent")) << log;
    EXPECT_NE(log.find("Topology sent"), std::string::npos) << log;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out"), {}), 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "x-report.html"));
    EXPECT_FALSE(std::filesystem::exists(dir / "out/a"));
}

} // namespace
