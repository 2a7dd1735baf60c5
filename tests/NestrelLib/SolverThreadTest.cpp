#include "NestrelLib/SolverThread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <pthread.h>

namespace {

/// Freed last of all that the thread holds, and slowly, so that a run that goes on too soon sees it still there.
struct FreedSlowly {
    ~FreedSlowly()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        freed = true;
    }
    static inline std::atomic<bool> freed = false;
};

TEST(SolverThread, HasEndedEntirelyWhenTheRunGoesOn)
{
    int argumentCount = 0;
    QCoreApplication application(argumentCount, nullptr);
    std::string name;
    bool dispatches = false;
    NestrelNS::runOnSolverThread([&] {
        thread_local const FreedSlowly heldByTheThread;
        char text[16] = {};
        pthread_getname_np(pthread_self(), text, sizeof text);
        name = text;
        dispatches = QThread::currentThread()->eventDispatcher() != nullptr;
    });
    EXPECT_TRUE(FreedSlowly::freed);
    EXPECT_EQ(name, "Solver thread");
    EXPECT_TRUE(dispatches);
}

} // namespace
