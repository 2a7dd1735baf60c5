#include "Helmstead/SuiteServers.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;

/// The one way a version is stated: the release in figures, the build's number and its time.
const std::regex statement(R"(2023\.1\.1, build [0-9]+ of [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{4} [0-9:]{8})");

std::string firstStatement(const std::string& text)
{
    std::smatch found;
    return std::regex_search(text, found, statement) ? found.str() : std::string();
}

/// The labels that name stored folders and what peers read, which no user should be shown as the version: each one
/// found is given with the text around it.
void expectNoOtherLabel(const std::string& text, const std::string& where)
{
    static const std::regex other(R"(1\.0\.0\.|HF1| 1\.0  )");
    for (auto found = std::sregex_iterator(text.begin(), text.end(), other); found != std::sregex_iterator(); ++found)
        ADD_FAILURE() << where << ": \"" << text.substr(std::max<std::ptrdiff_t>(found->position() - 80, 0), 160)
                      << "\"";
}

} // namespace

// What Nestrel, its solver's logs, Rovarozez, the servers' status and Trailwick's report show of the version is one
// statement, that of the release and this build; the build's four-part number and the release label of the servers'
// names stay out of sight.
TEST(Version, EveryProgramAndServerStatesTheSameReleaseAndBuild)
{
    const Support::TempDir home;
    SuiteTesting::SuiteServers servers(home);
    const Support::TempDir work;
    std::filesystem::copy_file(Support::sourcePath("examples/heated-duct.xml"), work / "duct.xml");
    Support::writeFile(work / "none.json", "[]");
    const std::vector<std::string> environment{"env",
                                               "-C",
                                               work.path(),
                                               "-u",
                                               "DISPLAY",
                                               "QT_QPA_PLATFORM=offscreen",
                                               "LC_ALL=C",
                                               "OMPI_MCA_mpi_yield_when_idle=1",
                                               "XDG_CONFIG_HOME=" + home / "config",
                                               "XDG_DATA_HOME=" + home / "data",
                                               "XDG_RUNTIME_DIR=" + home / "run",
                                               "XDG_DATA_DIRS=" + home / "none"};
    const auto run = [&](std::vector<std::string> command) {
        std::vector<std::string> line = environment;
        line.insert(line.end(), command.begin(), command.end());
        return Support::run(line);
    };

    const Support::ProcessResult nestrel = run({Support::programPath("Nestrel"), "-model", "duct.xml", "-np", "2",
                                                "-solutionControlModifications", "Number of Iterations=2"});
    ASSERT_EQ(nestrel.exitCode, 0) << nestrel.output;
    const std::string stated = firstStatement(nestrel.output);
    ASSERT_FALSE(stated.empty()) << nestrel.output;
    EXPECT_THAT(nestrel.output, HasSubstr("Nestrel Release: " + stated + "\n"));
    expectNoOtherLabel(nestrel.output, "Nestrel");
    // The solver's convergence history and the parallel log, head and foot.
    const std::string history = Support::readFile(work / "duct/Baseline/duct.convergence");
    EXPECT_THAT(history, HasSubstr("Build ID: " + stated + "\n"));
    expectNoOtherLabel(history, "convergence history");
    const std::string parallelLog = Support::readFile(work / "duct/Baseline/duct.parallellog");
    EXPECT_THAT(parallelLog,
                testing::ContainsRegex("Orvix version : " + stated + "\n(.|\n)*\nOrvix version : " + stated + "\n"));
    expectNoOtherLabel(parallelLog, "parallel log");

    const Support::ProcessResult rovarozez = run({Support::programPath("Rovarozez"), "none.json"});
    EXPECT_EQ(rovarozez.exitCode, 0) << rovarozez.output;
    EXPECT_THAT(rovarozez.output, testing::StartsWith("> Rovarozez " + stated + "\n"));

    // Trailwick's report, read out of its archive by Python: its own build and each running server's status.
    const Support::ProcessResult trailwick = run({Support::programPath("Trailwick"), "-archive", "d.zip"});
    ASSERT_EQ(trailwick.exitCode, 0) << trailwick.output;
    const Support::ProcessResult report =
        Support::run({Support::pythonPath(), "-c",
                      "import sys, zipfile, xml.etree.ElementTree as ET\n"
                      "z = zipfile.ZipFile(sys.argv[1])\n"
                      "for i in ET.fromstring(z.read('d.xml')).iter('Installation'):\n"
                      "    print('installation', i.findtext('Name'), i.findtext('Version'))\n"
                      "print(z.read('d.html').decode())",
                      work / "d.zip"});
    ASSERT_EQ(report.exitCode, 0) << report.output;
    EXPECT_THAT(report.output, HasSubstr("Diagnostics Tool Build ID: Orvix " + stated + "<br>"));
    for (const char* server : {"QuorvaneSolverQueue", "SchedulerServer", "GatewayServer", "LibraryService"})
        EXPECT_THAT(report.output, HasSubstr(std::string(server) + " " + stated + ", on port " +
                                             std::to_string(servers.portOf(server))))
            << server;
    expectNoOtherLabel(report.output, "Trailwick's report");
}
