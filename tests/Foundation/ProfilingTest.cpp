#include "Foundation/Profiling/ProfileManager.h"
#include "Foundation/Profiling/ProfileScope.h"
#include "Foundation/Profiling/SolverProfiler.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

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

TEST(SolverProfiler, EntriesAndGpuSectionsAreWrittenInTheirOwnBlocks)
{
    SolverProfiler profiler;
    profiler.addSolvedVariable("T");
    profiler.projectName = "Hall";
    profiler.workerCount = 4;
    profiler.addEntry("Rays", 1.5);
    EXPECT_EQ(profiler.addEntry("Factors", 0.25), 1);
    profiler.reset();
    EXPECT_EQ(profiler.solvedVariables.size(), 1u) << "a reset refills only the phases";
    EXPECT_EQ(profiler.entries.size(), 2u);

    const Support::TempDir folder;
    profiler.projectName = "Hall";
    profiler.workerCount = 4;
    profiler.appendEntries(folder / "new");
    EXPECT_EQ(Support::readFile(folder / "new"), "\nHall\nNumber Of Threads= 4\n\nRays - 1.5\nFactors - 0.25\n");

    profiler.gpuRecords = {makeJouleHeatingGpuRecord()};
    profiler.startTimer().addElapsed(GpuSection::Destroy);
    profiler.currentGpuRecord = 1; // no such record: ignored
    profiler.startTimer().addElapsed(GpuSection::Solve);
    ProfilerTimer().addElapsed(GpuSection::Solve);
    std::ostringstream gpu;
    profiler.gpuRecords[0].sections[8].seconds = 2;
    profiler.writeGpuSections(gpu);
    EXPECT_EQ(gpu.str(),
              "\nGPU Sections:\n Variable Name= Joule_Heating\n  CSR_CONVERSION - 0 s\n  CSR_GET_COEFF - 0 s\n"
              "  UPLOAD - 0 s\n  SETUP - 0 s\n  UPDATE - 0 s\n  REPLACE_COEFF - 0 s\n  SOLVE - 0 s\n"
              "  CREATE - 0 s\n  DESTROY - 2 s\n");

    EXPECT_THAT(currentDateTimeText(), testing::MatchesRegex("Date [1-9][0-9]?/[1-9][0-9]?/[0-9]{4}   Time "
                                                             "([1-9]?[0-9]):([1-9]?[0-9]):([1-9]?[0-9])"));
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
    EXPECT_EQ(manager.root()->children[0]->file, "ProfilingTest.cpp");

    // Sections that no open one holds go under the first, from any thread; a repeat of a section that holds others is
    // one of its own.
    for (int run = 0; run < 2; ++run) {
        const Profiling::ProfileScope parent("parent");
        const Profiling::ProfileScope child("child");
    }
    std::thread([] { const Profiling::ProfileScope elsewhere("elsewhere"); }).join();
    const auto& top = manager.root()->children;
    ASSERT_EQ(top.size(), 4u);
    EXPECT_EQ(std::tuple(top[1]->label, top[1]->children.size(), top[2]->label), std::tuple("parent", 1u, "parent"));
    EXPECT_EQ(top[3]->label, "elsewhere");

    // A section that measures memory keeps how far the resident size grew while it was open; the others keep none.
    const auto resident = [] {
        std::ifstream statm("/proc/self/statm");
        std::uint64_t size = 0, pages = 0;
        statm >> size >> pages;
        return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    };
    constexpr std::uint64_t block = 64 << 20;
    std::vector<char> touched;
    const std::uint64_t before = resident();
    {
        const Profiling::ProfileScope growing("growing", true);
        touched.assign(block, 1);
    }
    const std::uint64_t grown = resident() - before;
    ASSERT_EQ(top.size(), 5u);
    EXPECT_EQ(top[4]->label, "growing");
    EXPECT_GE(top[4]->memory, block);
    EXPECT_LE(top[4]->memory, grown + (1 << 20));
    EXPECT_EQ(top[3]->memory, 0u);

    auto* first = manager.startSection("a.cpp", "f", 1, "first", false);
    manager.startSection("a.cpp", "f", 2, "second", false);
    manager.endSection(first);
    EXPECT_FALSE(manager.isEnabled());
}
