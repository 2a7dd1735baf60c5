#include "NestrelProgram.h"

#include <cmath>
#include <csignal>

#include <unistd.h>

namespace {

using namespace Support;
namespace fs = std::filesystem;

class Locked : public NestrelProgram {
protected:
    /// A run that only a cancel ends, started once it holds the model's lock.
    std::unique_ptr<Process> startEndless(const Arguments& arguments) const
    {
        auto first = std::make_unique<Process>(command(arguments + endless));
        EXPECT_TRUE(first->waitForOutput("Iteration=")) << first->output();
        return first;
    }

    /// A second run is refused at once, whether or not the first one is still there.
    std::string expectRefused(const Arguments& arguments) const
    {
        const ScopedVariable scale("KV_ORVIX_NESTREL_WAIT_SCALE", "0.01");
        const std::string output = expectExit(102, arguments);
        EXPECT_THAT(output, HasSubstr("Failed to lock Model file " + model));
        return output;
    }
};

TEST_F(Locked, ASecondXmlModelRunFindsTheFirstOnesLockAndTheFirstKeepsItsResults)
{
    makeEndless();
    const auto first = startEndless({"-xmlModel", model});

    const std::string refused = expectRefused({"-xmlModel", model});
    EXPECT_THAT(refused, HasSubstr("is locked by Nestrel [" + std::to_string(first->id()) + "]"));
    EXPECT_THAT(refused, Not(HasSubstr("Completed Successfully")));

    first->signal(SIGINT);
    const ProcessResult stopped = first->wait();
    EXPECT_EQ(stopped.exitCode, 0) << stopped.output;
    const TempDir unpacked;
    ASSERT_EQ(Support::run({"7z", "x", "-o" + unpacked.path(), archive}).exitCode, 0);
    EXPECT_TRUE(std::isfinite(riseIn(unpacked / "duct.equipment")));
    EXPECT_EQ(record(unpacked / "duct.equipment", "Solve Status"), "Not Converged");
}

TEST_F(Locked, AModelFileIsKeptFromAnXmlModelRunAndTheOtherWayRound)
{
    makeEndless();
    for (const auto& [held, refused] : {std::pair{"-model", "-xmlModel"}, std::pair{"-xmlModel", "-model"}}) {
        SCOPED_TRACE(held);
        const auto first = startEndless({held, model});
        expectRefused({refused, model});
        first->signal(SIGINT);
        EXPECT_EQ(first->wait().exitCode, 0);
    }
}

/// No wait can free an editor's backup of that name, so it is reported at once, also when the waits are long: a run
/// that waited would be ended by the test's own time limit, and fail.
TEST_F(Locked, ByWhatCannotFreeItselfTheRunEndsAtOnce)
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string backup = readFile(model);
    writeFile(model + '~', backup);
    {
        const ScopedVariable scale("KV_ORVIX_NESTREL_WAIT_SCALE", "1000");
        EXPECT_THAT(expectExit(102, {"-model", model}), HasSubstr("Failed to lock Model file " + model));
    }
    EXPECT_EQ(readFile(model + '~'), backup) << "it is not ours to remove";

    // A lock from another computer is waited for, and then kept: only that computer can tell whether its run is gone.
    const std::string remote = "4242\nNestrel\nelsewhere.example\n";
    writeFile(model + '~', remote);
    EXPECT_THAT(expectRefused({"-model", model}), HasSubstr("locked by Nestrel [4242] on elsewhere.example. If that "
                                                            "run has ended, remove " +
                                                            model + "~."));
    EXPECT_EQ(readFile(model + '~'), remote) << "it is not ours to remove";

    // A lock of this computer whose process is gone frees itself.
    writeFile(model + '~', "2147483646\nNestrel\n" + std::string(host) + '\n');
    expectExit(0, Arguments{"-model", model} + converging);
    EXPECT_FALSE(fs::exists(model + '~'));
}

/// A model that the editor shows: the run's error itself names the program that holds the model and what to do, not
/// only a line said 30 seconds before it.
TEST_F(Locked, TheErrorOfAModelOpenInTheEditorNamesItsHolderAndWhatToDo)
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const TempDir programs;
    std::filesystem::copy_file("/bin/sleep", programs / "QuorvaneSolver");
    Process editor({programs / "QuorvaneSolver", "60"});
    writeFile(model + '~', std::to_string(editor.id()) + "\nQuorvaneSolver\n" + std::string(host) + '\n');
    const std::string output = expectRefused({"-model", model});
    const std::size_t at = output.find("Failed to lock Model file " + model);
    ASSERT_NE(at, std::string::npos) << output;
    const std::string line = output.substr(at, output.find('\n', at) - at);
    EXPECT_THAT(line, HasSubstr("is locked by QuorvaneSolver [" + std::to_string(editor.id()) + "] on " + host));
    EXPECT_THAT(line, HasSubstr("Close the model there first"));
    // Before the wait, which is silent: for whom, and for how long (30 s scaled by 0.01).
    EXPECT_THAT(output.substr(0, at), HasSubstr("Model file " + model + " is locked by QuorvaneSolver [" +
                                                std::to_string(editor.id()) + "] on " + host +
                                                ": the run waits up to 0.3 s for that process to give it back, and "
                                                "fails if it does not.\n"));
    EXPECT_THAT(output.substr(0, at), Not(HasSubstr("try again")));
    editor.signal(SIGTERM);
    editor.wait();
}

/// The run on the other computer ends within the wait and removes its lock: this one then takes the model and solves.
TEST_F(Locked, ARunWaitsForTheLockOfAnotherComputerAndGoesOnWhenItIsGone)
{
    writeFile(model + '~', "4242\nNestrel\nelsewhere.example\n");
    Process second(command(Arguments{"-model", model} + converging)); // the full wait of 30 s
    ASSERT_TRUE(second.waitForOutput("is locked by Nestrel [4242] on elsewhere.example")) << second.output();
    fs::remove(model + '~');
    const ProcessResult result = second.wait();
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_THAT(result.output, Not(HasSubstr("Failed to lock")));
    EXPECT_THAT(result.output, HasSubstr("is locked by Nestrel [4242] on elsewhere.example: the run waits up to 30 s "
                                         "for that process to give it back, and fails if it does not.\n"));
    EXPECT_THAT(result.output, testing::ContainsRegex("\nThe lock was given back after [0-9]+\\.[0-9] s: the run goes "
                                                      "on\\.\n"));
    EXPECT_THAT(result.output, Not(HasSubstr("try again")));
}

} // namespace
