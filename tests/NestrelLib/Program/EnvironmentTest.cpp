#include "NestrelProgram.h"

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
}

/// A switch that is defined counts as set, even with an empty value: here the one that leaves the scheduler aside.
TEST_F(NestrelProgram, TakesAnEmptySwitchAsSet)
{
    const ScopedVariable lsf("LSB_EXEC_CLUSTER", "cluster"), jobId("LSB_JOBID", "7");
    EXPECT_THAT(expectExit(0, {"-machineInfoTest"}), HasSubstr("Scheduler : Yes\nScheduler Name : cluster\n"));

    const ScopedVariable ignore("KV_ORVIX_IGNORE_SCHEDULER", "");
    EXPECT_THAT(expectExit(0, {"-machineInfoTest"}), HasSubstr("Scheduler : No\n"));
}

} // namespace
