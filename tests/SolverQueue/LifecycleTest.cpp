#include "QueueService.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <fstream>

namespace {

using namespace Support;
using testing::HasSubstr;
using testing::Not;

using Lifecycle = QueueService;

TEST_F(Lifecycle, AHelloIsAnsweredAndSigtermSavesAndEndsWithZero)
{
    start();
    const ProcessResult result = python({"hello"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const QJsonObject seen = lastLineJson(result);
    EXPECT_EQ(seen["version"].toVariant().toStringList(),
              (QStringList{"QuorvaneSolverQueue", "20230101", "2023.1 HF1"}));
    EXPECT_EQ(seen["running"].toInt(), 0);
    EXPECT_EQ(seen["admin"].toInt(), 1);

    writeSettings({}, 69);
    service->signal(SIGHUP);
    EXPECT_TRUE(service->waitForOutput("Settings read again")) << service->output();
    EXPECT_EQ(python({"hello"}).exitCode, 0);
    EXPECT_TRUE(service->waitForOutput("[Debug 5] ")) << "the new log level writes the traces";

    std::filesystem::remove(stateFile());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_THAT(readFile(stateFile()), HasSubstr("<Solver_Server_Port_Number>" + std::to_string(port)));
}

TEST_F(Lifecycle, TheUserUnitPassesSystemdsCheck)
{
    const std::string unit = readFile(SYSTEMD_UNIT);
    const std::size_t at = unit.find("ExecStart=");
    ASSERT_NE(at, std::string::npos);
    const std::size_t end = unit.find('\n', at);
    EXPECT_THAT(unit.substr(at, end - at), testing::EndsWith("/bin/QuorvaneSolverQueue"));
    // The installed program is the built one.
    writeFile(root / "unit/QuorvaneSolverQueue.service",
              unit.substr(0, at) + "ExecStart=" + programPath("QuorvaneSolverQueue") + unit.substr(end));
    std::filesystem::create_directories(root / "run");
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    const ProcessResult check = run({"env", "XDG_RUNTIME_DIR=" + (root / "run"), "systemd-analyze", "--user", "verify",
                                     root / "unit/QuorvaneSolverQueue.service"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "");
}

TEST_F(Lifecycle, TheStatusIsHtmlWithEscapedTextsAndTheServerHasItsCores)
{
    start();
    const std::string archive = makeArchive("status");
    const ProcessResult result = python({"status", archive, work.path()});
    ASSERT_EQ(result.exitCode, 0) << result.output << service->output();
    const std::string page = readFile(work / "status.html");
    EXPECT_THAT(page, HasSubstr("&lt;script&gt;alert("));
    EXPECT_THAT(page, Not(HasSubstr("<script>")));
    EXPECT_THAT(page, HasSubstr("Number of Jobs : 1"));
    const ProcessResult lint = run({"xmllint", "--html", "--noout", work / "status.html"});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    EXPECT_EQ(lint.output, "");
    const ProcessResult nproc = run({"nproc"});
    EXPECT_EQ(lastLineJson(result)["cores"].toInt(), std::stoi(nproc.output));
    EXPECT_EQ(stop(), 0);
}

} // namespace
