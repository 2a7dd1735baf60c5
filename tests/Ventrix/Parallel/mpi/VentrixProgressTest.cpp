#include "Ventrix/Parallel/VentrixProgress.h"

#include "Support/TempDir.h"
#include "Ventrix/Parallel/Mpi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace Ventrix;

TEST(VentrixProgress, CancelFileStopsAllRanksAtTheSameCall)
{
    const Support::TempDir folder;
    VentrixProgress progress(false, nullptr);
    progress.isMaster = Mpi::isRoot();
    progress.cancelFile = folder / "room.cancel";

    for (int call = 0; call < 6; ++call) {
        if (call == (Mpi::isRoot() ? 3 : 1)) // only the master's file counts
            Support::writeFile(progress.cancelFile, "");
        EXPECT_EQ(progress.isCancelled(), call >= 3) << "call " << call;
    }
    EXPECT_EQ(std::filesystem::exists(progress.cancelFile), !Mpi::isRoot());
}

TEST(VentrixProgress, EachRankWritesItsShareAndMayEndAlone)
{
    std::ostringstream text;
    for (int turn = 0; turn < Mpi::size(); ++turn) {
        if (turn == Mpi::rank()) { // a collective call in the destructor would hang against the barrier
            VentrixProgress progress(false, &text);
            progress.isMaster = Mpi::isRoot();
            progress.totalProgressSteps(5);
            progress.reducedOutput = false;
            progress.progressStep(2);
            progress.warning("hot");
        }
        Mpi::barrier();
    }
    EXPECT_EQ(text.str(), std::string(Mpi::isRoot() ? "Progress: 2\n" : "") + "Warning: hot\nExitCode: 1 0\n");
}
