#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace Support;

std::string execStart(const std::string& unit)
{
    const std::size_t at = unit.find("\nExecStart=");
    if (at == std::string::npos)
        return {};
    const std::size_t start = at + 11;
    return unit.substr(start, unit.find('\n', start) - start);
}

} // namespace

// A tree installed under a prefix of one's own holds the servers' units, and each unit starts the program of that tree,
// which systemd accepts and reloads; the prefix that the build was configured with is no part of them.
TEST(InstalledTree, EachServersUnitStartsTheProgramOfTheTreeItWasInstalledWith)
{
    const TempDir dir;
    const std::string tree = dir / "tree";
    const ProcessResult installed = run({CMAKE_COMMAND, "--install", SUITE_BUILD_DIR, "--prefix", tree});
    ASSERT_EQ(installed.exitCode, 0) << installed.output;

    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    struct Unit {
        const char* program;
        const char* kind;
    };
    for (const Unit& each : {Unit{"QuorvaneSolverQueue", "user"}, Unit{"ModelStoreServer", "user"},
                             Unit{"SchedulerServer", "user"}, Unit{"LibraryService", "user"},
                             Unit{"GatewayServer", "system"}}) {
        SCOPED_TRACE(each.program);
        const std::string unit = tree + "/lib/systemd/" + each.kind + "/" + each.program + ".service";
        ASSERT_TRUE(std::filesystem::exists(unit));
        const std::string program = tree + "/bin/" + each.program;
        EXPECT_EQ(execStart(readFile(unit)), program);
        EXPECT_EQ(access(program.c_str(), X_OK), 0);
        // Each server reads its settings again at SIGHUP, which "systemctl reload" sends.
        EXPECT_THAT(readFile(unit), testing::HasSubstr("\nExecReload=/bin/kill -HUP $MAINPID\n"));
        const ProcessResult check =
            std::string(each.kind) == "user"
                ? run({"env", "XDG_RUNTIME_DIR=" + (dir / "run"), "systemd-analyze", "--user", "verify", unit})
                : run({"systemd-analyze", "verify", unit});
        EXPECT_EQ(check.exitCode, 0) << check.output;
        EXPECT_EQ(check.output, "");
    }
}
