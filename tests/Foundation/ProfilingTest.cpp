#include "Foundation/Profiling/ProfileManager.h"
#include "Foundation/Profiling/ProfileScope.h"
#include "Foundation/Profiling/SolverProfiler.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

using namespace Ventrix;

TEST(SolverProfiler, ReportGivesSharesOfTheSolvingTime)
{
    SolverProfiler profiler;
    profiler.phaseSeconds(ProfilerPhase::Solving) = 200;
    profiler.phaseSeconds(ProfilerPhase::Loading) = 50;
    const int pressure = profiler.addSolvedVariable("Pressure");
    profiler.matrixSections[pressure].seconds[static_cast<int>(MatrixSection::AmgIlu)] = 1;
    profiler.startTimer().addToMatrixSection(pressure + 1, MatrixSection::AmgIlu); // no such row: ignored
    EXPECT_THROW(ProfilerTimer().addToPhase(ProfilerPhase::Saving), std::runtime_error);

    const Support::TempDir folder;
    profiler.writeReport(folder / "profile");
    EXPECT_THAT(Support::readFile(folder / "profile"),
                testing::AllOf(testing::HasSubstr("General Sections:\n\nLoading Project Data - 50s ( 25% )\n"),
                               testing::HasSubstr(" Variable Name= Pressure\n  Convection Source - 0s ( 0% )\n"),
                               testing::HasSubstr("  AMG ILU - 1s ( 0.5% )\n")));
}

TEST(ProfileManager, MergesRepeatsAndGivesUpOnBadNesting)
{
    auto& manager = Profiling::ProfileManager::instance();
    {
        const Profiling::ProfileScope unrecorded("disabled");
    }
    EXPECT_EQ(manager.root(), nullptr);

    manager.setEnabled(true);
    {
        const Profiling::ProfileScope outer("outer");
        for (int run = 0; run < 2; ++run)
            const Profiling::ProfileScope inner("inner");
    }
    ASSERT_EQ(manager.root()->children.size(), 1u);
    EXPECT_EQ(manager.root()->children[0]->count, 2);

    auto* first = manager.startSection("a.cpp", "f", 1, "first", false);
    manager.startSection("a.cpp", "f", 2, "second", false);
    manager.endSection(first);
    EXPECT_FALSE(manager.isEnabled());
}
