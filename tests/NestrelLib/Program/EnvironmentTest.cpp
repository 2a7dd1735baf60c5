#include "NestrelProgram.h"

#include <thread>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

using namespace Support;
namespace fs = std::filesystem;

/// A development tree gives the runner its data definitions whenever it is set, without the studio's switch.
TEST_F(NestrelProgram, TakesTheDataDefinitionsFromADevelopmentTree)
{
    const std::string tree = root / "tree";
    fs::create_directories(tree);
    {
        const ScopedVariable developmentTree("KV_ORVIX_DEV_ROOT", tree);
        EXPECT_THAT(
            expectExit(113, {"-model", model, "-verifyModel"}),
            HasSubstr("data definition file not found: " + tree + "/source/RoomModel/config/RoomDataDefinition.xml"));
    }

    for (const std::string& stem : EntityModel::toolDataDefinitionStems()) {
        const fs::path copy = tree + "/source/" + stem + ".xml";
        fs::create_directories(copy.parent_path());
        fs::copy_file(EntityModel::dataDefinitionFilePath(stem), copy);
    }
    const ScopedVariable developmentTree("KV_ORVIX_DEV_ROOT", tree);
    expectExit(0, {"-model", model, "-verifyModel"});

    // Only the studio takes the grid rules from the tree too, where this one has none.
    const ScopedVariable studio("KV_ORVIX_DEV_STUDIO", "1");
    EXPECT_THAT(expectExit(113, {"-model", model, "-verifyModel"}),
                HasSubstr("Exception : CFDGenerator::CFDJob: grid rules files not found: " + tree +
                          "/source/Grid/config/GridRules/GridRules.csv"));
}

/// A switch that is defined counts as set, even with an empty value: here the one that leaves the scheduler aside.
TEST_F(NestrelProgram, TakesAnEmptySwitchAsSet)
{
    const ScopedVariable lsf("LSB_EXEC_CLUSTER", "cluster"), jobId("LSB_JOBID", "7");
    EXPECT_THAT(expectExit(0, {"-machineInfoTest"}), HasSubstr("Scheduler : Yes\nScheduler Name : cluster\n"));

    const ScopedVariable ignore("KV_ORVIX_IGNORE_SCHEDULER", "");
    EXPECT_THAT(expectExit(0, {"-machineInfoTest"}), HasSubstr("Scheduler : No\n"));
}

/// Outside any scheduler the report is the machine's, line by line, and then a scheduler of no name nor job whose one
/// node is this computer, with the machine's cores (SchedulerInfo names it so, where the counts could be "?" and the
/// nodes none).
TEST_F(NestrelProgram, ReportsTheMachineLineByLineAndOutsideASchedulerThisComputerAsItsNode)
{
    const ScopedVariable ignore("KV_ORVIX_IGNORE_SCHEDULER", "1"), cores("KV_ORVIX_MACHINE_CORES", "6"),
        physical("KV_ORVIX_MACHINE_PHYSCORES", "3"), sockets("KV_ORVIX_MACHINE_SOCKETS", "2");
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    const passwd* user = getpwuid(geteuid());
    ASSERT_NE(user, nullptr);
    const std::string host = system.nodename;
    const std::string report = expectExit(0, {"-machineInfoTest"});
    EXPECT_THAT(report, HasSubstr("\nMachine : " + host + "\nUser : " + user->pw_name +
                                  "\nNumber Of Sockets : 2\nNumber Of Cores : 6\nNumber Of Physical Cores : 3\n"
                                  "Scheduler : No\nScheduler Name : \nScheduler JobId : \n"
                                  "Scheduler Total Number Of Cores : 6\nScheduler Cores On Current Node : 6\n"
                                  "Scheduler Nodes Count: 1\nScheduler Node : " +
                                  host +
                                  "\nScheduler Node Is Current : Yes\nScheduler Node Available Cores : 6\n"
                                  "Nestrel Completed Successfully.\n"));
}

/// A node without a count of its own counts for nothing in the total, and shows "?".
TEST_F(NestrelProgram, ReportsTheSchedulersNodesAsItGivesThem)
{
    const ScopedVariable lsf("LSB_EXEC_CLUSTER", "cluster"), jobId("LSB_JOBID", "7"),
        hosts("LSB_MCPU_HOSTS", "alpha 4 beta none"), quiet("KV_ORVIX_NO_HPC_PROGRESS", "1");
    const std::string report = expectExit(0, {"-machineInfoTest"});
    EXPECT_THAT(report, HasSubstr("Scheduler JobId : 7\nScheduler Total Number Of Cores : 4\n"));
    EXPECT_THAT(report,
                HasSubstr("Scheduler Nodes Count: 2\n"
                          "Scheduler Node : alpha\nScheduler Node Is Current : No\nScheduler Node Available Cores : 4\n"
                          "Scheduler Node : beta\nScheduler Node Is Current : No\nScheduler Node Available Cores : ?\n"));
}

/// LSF's own command takes the messages, unless the switch, set to anything, says no.
TEST_F(NestrelProgram, PostsItsMessagesToTheSchedulerUnlessTold)
{
    const std::string posted = root / "posted";
    fs::create_directories(root / "bin");
    writeFile(root / "bin/bpost", "#!/bin/sh\necho \"$@\" >> '" + posted + "'\n");
    fs::permissions(root / "bin/bpost", fs::perms::owner_all);
    const ScopedVariable searchPath("PATH", root / "bin" + ":" + std::getenv("PATH"));
    const ScopedVariable lsf("LSB_EXEC_CLUSTER", "cluster"), jobId("LSB_JOBID", "7");

    const auto postedText = [&] { return fs::exists(posted) ? readFile(posted) : std::string(); };
    expectExit(0, {"-machineInfoTest"});
    EXPECT_TRUE(waitUntil([&] { return postedText().find("-d \"Scheduler JobId : 7\" 7") != std::string::npos; }))
        << postedText();

    fs::remove(posted);
    const ScopedVariable quiet("KV_ORVIX_NO_HPC_PROGRESS", "");
    expectExit(0, {"-machineInfoTest"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // what the commands would take to start
    EXPECT_FALSE(fs::exists(posted));
}

} // namespace
