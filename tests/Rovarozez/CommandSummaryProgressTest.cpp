#include "Rovarozez/QueueSolve/CommandSummaryProgress.h"

#include "Rovarozez/CommandProgress.h"

#include <gmock/gmock.h>

#include <sstream>

namespace {

using namespace CommandProcessor;
using testing::ElementsAre;
using testing::IsEmpty;

TEST(CommandSummaryProgress, KeepsErrorsWarningsAndMessagesOfTheRunningCommandOnly)
{
    std::ostringstream console;
    CommandProgress log(console);
    CommandResult result;
    result.progress = &log;
    CommandSummaryProgress summary;

    summary.fatalError("dropped before the command runs");
    summary.link(&result);
    summary.fatalError("");
    summary.warning("Requeueing Job : cores");
    summary.informational("");
    summary.message("Received model file: duct.zip.");
    summary.informational("Sent file: duct.zip");
    summary.debug("a trace", Tools::Progress::DebugLevel::L5);
    summary.progressStep(3);
    summary.memoryUsage(1.5);
    summary.finished(true);
    summary.reportExitCode(0, false);
    EXPECT_FALSE(summary.isCancelled());
    log.cancel("Ctrl-C");
    EXPECT_TRUE(summary.isCancelled());
    summary.unlink();
    summary.fatalError("dropped after it ran");

    EXPECT_THAT(result.errors, ElementsAre(""));
    EXPECT_THAT(result.messages,
                ElementsAre("Warning: Requeueing Job : cores", "Received model file: duct.zip.", "Sent file: duct.zip"));
    EXPECT_FALSE(summary.isCancelled());
    EXPECT_FALSE(summary.hadFatalError());

    CommandResult quiet;
    summary.link(&quiet);
    summary.progressStep(1);
    summary.totalProgressSteps(9);
    summary.finished(true);
    EXPECT_THAT(quiet.errors, IsEmpty());
    EXPECT_THAT(quiet.messages, IsEmpty());
}

} // namespace
