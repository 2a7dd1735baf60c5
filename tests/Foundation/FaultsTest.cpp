#include "Foundation/Faults/StructuredExceptions.h"
#include "Support/Environment.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

namespace {

// The faults are the point here, so the sanitizers must let them happen.
#define FAULTY __attribute__((noinline, no_sanitize("address", "undefined")))

FAULTY void writeThroughNull()
{
    int* volatile nowhere = nullptr;
    *nowhere = 1;
}

FAULTY void divideByZero()
{
    volatile int zero = 0;
    volatile int seven = 7;
    seven = seven / zero;
}

struct Abstract {
    Abstract() { callDuringConstruction(); }
    virtual ~Abstract() = default;
    FAULTY void callDuringConstruction() { pure(); }
    virtual void pure() = 0;
};

void callPureVirtual()
{
    struct Concrete : Abstract {
        void pure() override {}
    } concrete;
}

FAULTY void illegalInstruction()
{
    __builtin_trap();
}

FAULTY void faultBetweenCleanUps()
{
    const std::string needsCleanUp = std::to_string(42);
    std::puts(needsCleanUp.c_str());
    int* volatile nowhere = nullptr;
    *nowhere = 1;
}

/// What every program's `main` does.
void runGuarded(void (*work)())
{
    installStructuredExceptionHandling();
    try {
        work();
    } catch (const std::exception& error) {
        std::fputs(error.what(), stderr);
        std::_Exit(1);
    }
}

} // namespace

TEST(FaultsDeathTest, BecomeErrorsWithTheirText)
{
    const std::string text = "^The software encountered an error and should be closed .* support request\\. ";
    const auto failed = testing::ExitedWithCode(1);
    EXPECT_EXIT(runGuarded(writeThroughNull), failed, text + "\\[Access Violation\\]$");
    EXPECT_EXIT(runGuarded(faultBetweenCleanUps), failed, text + "\\[Access Violation\\]");
    EXPECT_EXIT(runGuarded(divideByZero), failed, text + "\\[Divide by zero error\\]$");
    EXPECT_EXIT(runGuarded(callPureVirtual), failed, text + "\\[Pure Virtual Function Exception\\]$");
    EXPECT_EXIT(runGuarded(illegalInstruction), failed, text + "\\[Unspecified Structured Exception\\]$");
}

TEST(FaultsDeathTest, AreHandledOnAStackOfEachThreadsOwn)
{
    const auto handlerStack = [] {
        stack_t stack{};
        sigaltstack(nullptr, &stack);
        return stack.ss_sp;
    };
    const auto run = [&] {
        installStructuredExceptionHandling();
        void* const first = handlerStack();
        void* second = nullptr;
        std::thread([&] {
            installStructuredExceptionHandling();
            second = handlerStack();
        }).join();
        std::_Exit(second && second != first && handlerStack() == first ? 0 : 2);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

TEST(FaultsDeathTest, BecomeErrorsOnEveryThreadThatInstalledTheHandlingAndOnNoOther)
{
    // Whether the catch block or the terminate handler shows it, the text is the same.
    const std::string text =
        "^The software encountered an error and should be closed .* support request\\. \\[Access Violation\\]";
    const auto failed = testing::ExitedWithCode(1);
    // As the solver runner does: the main thread installs the handling, then its solver thread does too.
    const auto afterAnotherThread = [] {
        std::thread(installStructuredExceptionHandling).join();
        writeThroughNull();
    };
    EXPECT_EXIT(runGuarded(afterAnotherThread), failed, text);
    const auto onTheOtherThread = [] {
        std::thread([] { runGuarded(writeThroughNull); }).join();
    };
    EXPECT_EXIT(runGuarded(onTheOtherThread), failed, text);
    const auto onAThreadWithout = [] {
        installStructuredExceptionHandling();
        std::thread(writeThroughNull).join();
    };
    EXPECT_EXIT(onAThreadWithout(), testing::KilledBySignal(SIGSEGV), "");
}

#ifndef __SANITIZE_ADDRESS__ // which has a handler of its own
TEST(FaultsDeathTest, TakeTheDefaultPathWhenSwitchedOff)
{
    const auto run = [] {
        setenv("KV_ORVIX_DISABLE_STRUCTURED_EXCEPTIONS", "1", 1);
        runGuarded(writeThroughNull);
    };
    EXPECT_EXIT(run(), testing::KilledBySignal(SIGSEGV), "");
}

TEST(FaultsDeathTest, AreReportedAndEndTheRunWithTheirSignalWhenOnlyReportingIsAsked)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, which reads the report switch before its main
    const Support::ScopedVariable off("KV_ORVIX_DISABLE_STRUCTURED_EXCEPTIONS", "1");
    const Support::ScopedVariable report("KV_ORVIX_REPORT_STRUCTURED_EXCEPTIONS", "1");
    // The call stack goes to standard error, and no catch block sees the fault: the exit status is that of a shell.
    EXPECT_EXIT(runGuarded(writeThroughNull), testing::ExitedWithCode(128 + SIGSEGV), "writeThroughNull|\\[0x");
}
#endif
