#include "SolveJob/TaskTiming.h"

#include "Support/TempDir.h"
#include "Ventrix/Store/Timings.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace CFDSolveJob;
using namespace std::chrono;

TEST(TaskTiming, ARunningStageShowsNoEndAndRunsAddUp)
{
    const Support::TempDir dir;
    const std::vector<std::string> files{dir / "new/a.timings", dir / "b.timings"};
    Ventrix::Timings earlier;
    earlier.AddTiming("Total", 50);
    earlier.AddTiming("CumulativeTotal", 1000);
    earlier.AddMessage("TotalEndTime", "yesterday");
    earlier.AddMessage("TotalEndTimeISO8601", "yesterday");
    writeTimings(files[1], earlier);

    {
        const CFDTaskTimingStartEndTimeRecorder timer("Total", files, sys_days(2025y / 3 / 3) + 14h + 5min + 9250ms);
        for (const std::string& file : files) {
            const Ventrix::Timings running = readTimings(file);
            EXPECT_EQ(running.GetMessage("TotalStartTimeISO8601"), "[2025-03-03T14:05:09.250Z]");
            EXPECT_THAT(running.GetMessage("TotalStartTime"), testing::ContainsRegex(" 2025 \\[..:..:09\\]"));
            EXPECT_EQ(running.GetMessage("TotalEndTime") + running.GetMessage("TotalEndTimeISO8601"), "");
        }
    }
    const Ventrix::Timings first = readTimings(files[0]), second = readTimings(files[1]);
    EXPECT_GT(first.GetTiming("Total"), 0);
    EXPECT_EQ(second.GetTiming("Total"), first.GetTiming("Total"));
    EXPECT_NEAR(second.GetTiming("CumulativeTotal"), 1000 + first.GetTiming("Total"), 0.01); // six digits are kept
    EXPECT_THAT(second.GetMessage("TotalEndTimeISO8601"), testing::EndsWith("Z]"));
}

// A timings file that cannot be read is taken as empty: timings are not worth a failed solve.
TEST(TaskTiming, AnUnreadableFileCountsAsEmpty)
{
    const Support::TempDir dir;
    const std::string damaged = dir / "damaged.timings", folder = dir / "folder.timings";
    Support::writeFile(damaged, "\x01\x02 no timings");
    std::filesystem::create_directory(folder);
    {
        const CFDTaskTimingStartEndTimeRecorder timer("Total", {damaged, folder}, Tools::Progress::currentTime());
        EXPECT_THAT(readTimings(damaged).GetMessage("TotalStartTimeISO8601"), testing::EndsWith("Z]"));
    }
    const Ventrix::Timings rewritten = readTimings(damaged);
    EXPECT_GT(rewritten.GetTiming("Total"), 0);
    EXPECT_EQ(rewritten.GetTiming("CumulativeTotal"), rewritten.GetTiming("Total"));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_EQ(readTimings(folder).GetTiming("Total"), 0);
}
