#include "HPCServices/SolveSettings.h"

#include "Foundation/Machine/SchedulerInfo.h"
#include "HPCServices/SettingsFile.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

using namespace CFDSolveJob;
using enum CoreCountMode;
using HPCServices::SettingsFile;

TEST(CoreCount, TextsAreReadAndWrittenBack)
{
    const struct {
        const char *text, *cores, *threads;
    } cases[] = {{"7cores", "7", "7"},
                 {"0", "1", "1"},
                 {"99999999999", "1", "1"},
                 {"AUTO-machine", "auto-Machine", "auto-Machine"},
                 {"auto-SingleCore", "auto-SingleCore", "auto"},
                 {"auto-NumProc", "auto", "auto-NumProc"},
                 {"${LSB_DJOB_NUMPROC}", "auto-Scheduler", "auto"},
                 {"-3", "auto", "auto"}};
    for (const auto& [text, cores, threads] : cases) {
        EXPECT_EQ(numCoresToString(parseNumCores(text)), cores) << text;
        EXPECT_EQ(numThreadsToString(parseNumThreads(text)), threads) << text;
    }
}

TEST(CoreCount, AutomaticModesFollowTheMachineAndTheScheduler)
{
    SchedulerInfo job;
    job.nodes = {{"a", true, 4}, {"b", false, {}}, {"c", false, 8}};
    const MachineCores machine{.sockets = 2, .physical = 12, .scheduler = &job};
    EXPECT_EQ(resolveCoreCount(Scheduler, machine), 1) << "outside a job";
    EXPECT_EQ(resolveCoreCount(Auto, machine), 1);
    EXPECT_EQ(resolveCoreCount(Machine, machine), 12);
    // A count that was given is the count, even one below 1; only the automatic modes resolve to at least 1.
    EXPECT_EQ(effectiveCoreCount({{0, Fixed}}, machine), 0);
    EXPECT_EQ(effectiveCoreCount({{-3, Fixed}}, machine), -3);
    EXPECT_EQ(resolveCoreCount(Fixed, machine), 1);
    EXPECT_EQ(effectiveCoreCount({{0, Machine}}, machine), 12);
    EXPECT_EQ(threadsForSetting({{0, Auto}}, 64, machine), 6);
    EXPECT_EQ(threadsForSetting({{0, Machine}}, 1, {1, 32}), 8);
    EXPECT_EQ(threadsForSetting({{0, NumProc}}, 4, {0, 32}), 1);
    EXPECT_EQ(threadsForSetting({{20, Fixed}}, 1, machine), 20);

    job.type = SchedulerType::Lsf;
    job.coresOnCurrentNode = 4;
    EXPECT_EQ(resolveCoreCount(Scheduler, machine), 12);
    EXPECT_EQ(threadsForSetting({{0, Auto}}, 12, machine), 4);
    job.totalCores = 16;
    EXPECT_EQ(resolveCoreCount(Scheduler, machine), 16);
}

TEST(SettingsFile, ReadsWhatItWrote)
{
    const Support::TempDir dir;
    const SettingsFile full{"Salle é \"1\"",
                            "Two\nlines",
                            "v2",
                            "/start",
                            "rules/grid.csv",
                            EntityModel::ProjectFlags::Equipment,
                            Ventrix::SolutionType::ZoomIn,
                            std::nullopt,
                            12,
                            true,
                            true};
    for (const SettingsFile& settings : {full, SettingsFile()}) {
        settings.write(dir / "a.settings");
        EXPECT_EQ(SettingsFile::read(dir / "a.settings"), settings);
    }
}

TEST(SettingsFile, RefusesDamagedFilesAndNamesThatArePaths)
{
    const Support::TempDir dir;
    for (const char* text :
         {"", "{", R"({"nestrelSettings": 2})", R"({"nestrelSettings": 1, "solutionType": "2"})",
          R"({"nestrelSettings": 1, "continueFromTimeStep": 1.5})", R"({"nestrelSettings": 1, "modelName": "../x"})",
          R"({"nestrelSettings": 1, "versionFolder": ".."})", R"({"nestrelSettings": 1, "modelName": "a\\b"})"}) {
        Support::writeFile(dir / "a.settings", text);
        EXPECT_THAT([&] { SettingsFile::read(dir / "a.settings"); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StartsWith("Failed to read file")))
            << text;
    }
}
