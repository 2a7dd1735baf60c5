#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>

namespace {

using testing::HasSubstr;
using testing::Not;

/// A sanitizer's options, so that a sanitized program keeps them in the empty environment it runs in here. The leak
/// checker stops the program with ptrace at its end, which it cannot do under the tracer, so in the sanitizers' build
/// it is turned off whatever the environment says (a later option overrides an earlier one); the other checks stay.
std::string sanitizerOptions(const char* name)
{
    const char* value = std::getenv(name);
    std::string options = value ? value : "";
#ifdef __SANITIZE_ADDRESS__
    if (std::string_view(name) == "ASAN_OPTIONS")
        options += (options.empty() ? "" : ":") + std::string("detect_leaks=0");
#endif
    return std::string(name) + "=" + options;
}

/// Every program beside the tests, but the tests' own.
std::vector<std::string> programs()
{
    std::vector<std::string> found;
    const std::filesystem::path folder = std::filesystem::path(Support::programPath("Nestrel")).parent_path();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        const auto status = entry.status();
        if (entry.is_regular_file() &&
            (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none &&
            !name.ends_with(".so") && name.find("Test") == std::string::npos)
            found.push_back(name);
    }
    return found;
}

std::set<std::string> entriesBelow(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

} // namespace

// Asked for help, each program prints its usage and ends with 0: it listens on no port, and makes nothing in its
// folders, which are empty. strace, an independent reader, sees every bind and listen of the program and its children;
// one that serves instead is ended after a minute.
TEST(ProgramHelp, EveryProgramPrintsItsUsageAndStartsAndWritesNothing)
{
    const std::vector<std::string> names = programs();
    for (const char* expected :
         {"QuorvaneSolverQueue", "SchedulerServer", "LibraryService", "GatewayServer", "ModelStoreServer", "Rovarozez",
          "Nestrel", "Helmstead", "QuorvaneSolver", "Trailwick", "Ventrix", "Ostrevan", "Marlstone"})
        EXPECT_THAT(names, testing::Contains(expected));
    for (const std::string& name : names)
        for (const char* option : {"-help", "--help"}) {
            SCOPED_TRACE(name + " " + option);
            const Support::TempDir home;
            const Support::TempDir trace;
            for (const char* folder : {"config", "data", "cache", "runtime", "work"})
                std::filesystem::create_directory(home / folder);
            const Support::ProcessResult result = Support::run({"strace",
                                                                "-f",
                                                                "-qq",
                                                                "-o",
                                                                trace / "calls",
                                                                "-e",
                                                                "trace=bind,listen",
                                                                "timeout",
                                                                "-s",
                                                                "KILL",
                                                                "60",
                                                                "env",
                                                                "-i",
                                                                "PATH=/usr/bin:/bin",
                                                                "HOME=" + home.path(),
                                                                "XDG_CONFIG_HOME=" + home / "config",
                                                                "XDG_DATA_HOME=" + home / "data",
                                                                "XDG_CACHE_HOME=" + home / "cache",
                                                                "XDG_RUNTIME_DIR=" + home / "runtime",
                                                                "QT_QPA_PLATFORM=offscreen",
                                                                sanitizerOptions("ASAN_OPTIONS"),
                                                                sanitizerOptions("UBSAN_OPTIONS"),
                                                                "env",
                                                                "-C",
                                                                home / "work",
                                                                Support::programPath(name),
                                                                option});
            EXPECT_EQ(result.exitCode, 0) << result.output;
            EXPECT_THAT(result.output, testing::AnyOf(HasSubstr("Usage: " + name), HasSubstr("Options:")));
            EXPECT_THAT(result.output, Not(HasSubstr("Listening")));
            std::ifstream calls(trace / "calls");
            const std::string seen{std::istreambuf_iterator<char>(calls), std::istreambuf_iterator<char>()};
            EXPECT_THAT(seen, Not(testing::ContainsRegex("(bind|listen)\\(")));
            EXPECT_EQ(entriesBelow(home.path()), (std::set<std::string>{"cache", "config", "data", "runtime", "work"}));
        }
}
