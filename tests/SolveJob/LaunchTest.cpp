#include "Foundation/FileSystem/Environment.h"
#include "SolveJob/Launch/MPIInstallation.h"
#include "SolveJob/Launch/MPILaunchers.h"
#include "SolveJob/Launch/SolverProcessDefinition.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

using namespace Support;
using namespace Utilities::ProcessHelpers;
using namespace testing;
using Words = std::vector<std::string>;
namespace fs = std::filesystem;

auto throwsWith(const std::string& text)
{
    return ThrowsMessage<std::runtime_error>(HasSubstr(text));
}

struct Launch : Test {
    Support::TempDir dir;
    const std::string hosts = dir / "hosts", hostLines = "a:2\r\nb 4\n# c:1\nd slots=3\ne\n10.0.0.7:2 # f\n";

    Launch() { writeFile(hosts, hostLines); }

    std::string program(const std::string& name, const std::string& script = {}) const
    {
        writeFile(dir / name, "#!/bin/sh\n" + script);
        fs::permissions(dir / name, fs::perms::owner_all);
        return dir / name;
    }

    ProcessDefinition definition(const std::string& solver, const std::string& machineFile = {}, int count = 8) const
    {
        return createSolverProcessDefinition({count, machineFile, program(solver)}, "/in put");
    }
};

TEST_F(Launch, EachVendorGetsItsOwnOptionsAndTheUsersReplaceThem)
{
    const struct {
        const char *solver, *userArguments;
        Words options;
    } cases[] = {
        {"Ventrix", "", {"-np", "8", "--oversubscribe", "--bind-to", "none"}},
        {"impi_Ventrix", "-n 4 --bind-to core", {"--oversubscribe", "-n", "4", "--bind-to", "core"}},
        {"Ventrix_msmpi", "", {"/np", "8", "/affinity_layout", "3:P:L", "/aa", "/priority", "0"}},
        {"Ventrix_msmpi", "-priority 2", {"/np", "8", "/affinity_layout", "3:P:L", "-priority", "2"}},
        {"Ventrix_IMPI", "", {"-np", "8"}},
    };
    const ScopedVariable priority("KV_ORVIX_MPI_MICROSOFT_PRIORITY", "0");
    for (auto [solver, userArguments, options] : cases) {
        const ScopedVariable user("KV_ORVIX_MPI_ARGS", userArguments);
        options.insert(options.end(), {dir / solver, "/in put"});
        EXPECT_EQ(definition(solver).arguments, options);
    }
    EXPECT_EQ(definition("Ventrix", {}, 0).commandLine(), dir / "Ventrix" + " \"/in put\"");
}

TEST_F(Launch, AMachineFileIsConvertedIntoACopyThatLivesAsLongAsTheDefinition)
{
    std::string copy;
    for (const auto& [solver, text] :
         {std::pair{"Ventrix", "a slots=2\nb slots=4\n# c:1\nd slots=3\ne\n10.0.0.7 slots=2 # f\n"},
          {"Ventrix_msmpi", "a 2\nb 4\n# c 1\nd slots=3\ne\n10.0.0.7 2 # f\n"}}) {
        const ProcessDefinition launch = definition(solver, hosts);
        copy = launch.arguments.at(3);
        EXPECT_EQ(readFile(copy), text);
    }
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_EQ(readFile(hosts), hostLines);
    EXPECT_EQ(definition("Ventrix_impi", hosts).arguments.at(3), hosts);
}

TEST_F(Launch, OverAMachineFileOpenMPIGivesUpASilentComputerSoonAndPassesOnTheSwitches)
{
    const Words keepAlive = {"--mca", "oob_tcp_keepalive_time",   "10", "--mca", "oob_tcp_keepalive_intvl", "5",
                             "--mca", "oob_tcp_keepalive_probes", "3"};
    const auto arguments = [&] { return definition("Ventrix", hosts).arguments; };
    EXPECT_THAT(arguments(), testing::IsSupersetOf(keepAlive));
    EXPECT_THAT(definition("Ventrix").arguments, testing::Not(testing::Contains("oob_tcp_keepalive_time")));
    {
        const ScopedVariable user("KV_ORVIX_MPI_ARGS", "--mca oob_tcp_keepalive_time 60");
        EXPECT_EQ(std::ranges::count(arguments(), "oob_tcp_keepalive_time"), 1);
        EXPECT_THAT(arguments(), testing::Contains("60"));
    }
    const ScopedVariable own("OMPI_MCA_oob_tcp_keepalive_probes", "9");
    EXPECT_THAT(arguments(), testing::Not(testing::Contains("oob_tcp_keepalive_probes")));

    // The suite's switches go to the other computers by name
    const ScopedVariable secret("KV_ORVIX_TEST_SWITCH", "secret");
    EXPECT_THAT(arguments(), testing::AllOf(testing::IsSupersetOf({"-x", "KV_ORVIX_TEST_SWITCH"}),
                                            testing::Not(testing::Contains(testing::HasSubstr("secret")))));
    EXPECT_THAT(definition("Ventrix").arguments, testing::Not(testing::Contains("KV_ORVIX_TEST_SWITCH")));
}

TEST_F(Launch, WhatIsMissingIsNamed)
{
    EXPECT_THAT([&] { definition("Ventrix", dir / "none"); }, throwsWith("Unable to locate machineFile : '"));
    const ScopedVariable solver("KV_VELTRANE_EXE_SOLVER", hosts); // not executable
    EXPECT_THAT([&] { definition("Ventrix"); }, throwsWith("Unable to locate solver ('" + hosts + "')"));
}

TEST_F(Launch, AnInputPathOutsideAsciiIsPassedAsUtf7UnlessASwitchSaysOtherwise)
{
    const auto argument = [&](const std::string& input) {
        return createSolverProcessDefinition({0, {}, program("Ventrix")}, input).arguments;
    };
    EXPECT_THAT(argument("/tmp/Sale"), ElementsAre("/tmp/Sale"));
    EXPECT_THAT(argument("/tmp/Säle"), ElementsAre("?UTF7?/tmp/S+AOQ-le"));
    const ScopedVariable plain("KV_ORVIX_SOLVER_NO_UTF7_ARGUMENTS", "");
    EXPECT_THAT(argument("/tmp/Säle"), ElementsAre("/tmp/Säle"));
}

TEST_F(Launch, RelativePathsAreTakenInTheCurrentFolderWhereverTheSolverRuns)
{
    const fs::path start = fs::current_path();
    fs::create_directory(dir / "install");
    const ScopedVariable install("KV_VELTRANE_EXE_PATH", dir / "install");
    fs::current_path(dir.path());
    const std::string solver = program("Ventrix_impi");
    for (const int count : {0, 2}) {
        const ProcessDefinition launch = createSolverProcessDefinition({count, "hosts", solver}, "in/put");
        EXPECT_EQ(launch.workingDirectory, dir / "install/") << count;
        EXPECT_THAT(launch.arguments, Contains(dir / "in/put")) << count;
        if (count > 0) {
            EXPECT_THAT(launch.arguments, Contains(hosts));
        }
    }
    EXPECT_THAT(
        [&] {
            createSolverProcessDefinition({2, "none", solver}, "in/put");
        },
        throwsWith("Unable to locate machineFile : '" + dir / "none" + "'."));
    fs::current_path(start);
}

TEST_F(Launch, TheLauncherIsNeverTakenFromTheCurrentFolder)
{
    const fs::path start = fs::current_path();
    const std::string planted = program("mpiexec", "exec " + definition("Ventrix").program + " --version\n");
    fs::current_path(fs::path(planted).parent_path());
    {
        const ScopedVariable path("PATH", ".::" + FileSystem::getEnvironmentVariable("PATH"));
        EXPECT_FALSE(fs::equivalent(definition("Ventrix").program, planted));
        const ScopedVariable noPath("PATH", ".");
        EXPECT_THAT([&] { definition("Ventrix"); }, throwsWith("unable to locate mpiexec for Open MPI ( library"));
    }
    fs::current_path(start);
}

TEST_F(Launch, ALauncherOfAnotherBuildIsPassedOver)
{
    const std::string installed = definition("Ventrix").program;
    program("other/mpiexec", "echo Version: 1.0.2\n");
    const std::string same = program("same/mpiexec", "exec " + installed + " --version\n");
    const ScopedVariable path("PATH",
                              dir / "other" + ':' + dir / "same" + ':' + FileSystem::getEnvironmentVariable("PATH"));
    EXPECT_EQ(definition("Ventrix").program, same);
    const ScopedVariable onlyOther("PATH", dir / "other");
    EXPECT_THAT([&] { definition("Ventrix"); }, throwsWith("unable to locate mpiexec for Open MPI ( library"));
}

TEST_F(Launch, AnInstallationIsCheckedAndPutOnThePath)
{
    const std::string launcher = program("intel/bin/MPIEXEC"), library = dir / "intel/bin/release/libimpi.so";
    const ScopedVariable root("I_MPI_ROOT", dir / "intel"), configure("KV_ORVIX_MPI_ENV_CONFIG", "1");
    const auto install = [&](const std::string& version) {
        fs::remove(library);
        writeFile(library + version, "");
        if (!version.empty())
            fs::create_symlink(library + version, library);
    };
    install("");
    EXPECT_THAT([&] { definition("Ventrix_impi"); }, throwsWith("Unable to locate libimpi.so of Intel MPI"));
    install(".2019.7");
    EXPECT_THAT([&] { definition("Ventrix_impi"); }, throwsWith("version 2019.7.0.0 is not supported"));
    {
        const ScopedVariable unchecked("KV_ORVIX_MPI_NO_VERS_CHECK", "");
        EXPECT_EQ(definition("Ventrix_impi").program, launcher);
    }
    {
        const ScopedVariable byDefault("KV_ORVIX_MPI_USE_DEFAULT", "");
        EXPECT_EQ(definition("Ventrix_impi").program, "mpiexec");
    }
    install(".2021");
    const ProcessDefinition launch = definition("Ventrix_impi");
    EXPECT_EQ(launch.program, launcher);
    EXPECT_THAT(launch.environment.variables.at("PATH"),
                AllOf(StartsWith(dir / "intel/libfabric/bin/utils:"),
                      EndsWith(dir / "intel/bin:" + FileSystem::getEnvironmentVariable("PATH"))));
}

TEST(SplitCommandLine, KnowsQuotesAndCarets)
{
    const std::pair<const char*, Words> cases[] = {{"", {}},
                                                   {" a  b ", {"a", "", "b", ""}},
                                                   {"-x \"a b\"c", {"-x", "a bc"}},
                                                   {"^\"a b^ c^^ d^", {"\"a", "b c^", "d"}}};
    for (const auto& [text, words] : cases)
        EXPECT_EQ(splitCommandLine(text), words) << text;
}

} // namespace
