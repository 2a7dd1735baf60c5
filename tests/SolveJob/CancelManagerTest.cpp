#include "SolveJob/CancelManager.h"

#include "Foundation/FileSystem/File.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QThread>
#include <gmock/gmock.h>

#include <clocale>
#include <csignal>
#include <thread>

using namespace CFDSolveJob;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace {

class CancelManagerTest : public testing::Test {
protected:
    CancelManagerTest()
    {
        std::setlocale(LC_NUMERIC, "C");
        QObject::connect(&manager, &CancelManager::cancelRequested, [this](const QString& message) {
            EXPECT_EQ(QThread::currentThread(), application.thread());
            requests.push_back(message.toStdString());
            loop.quit();
        });
    }

    /// Returns early at a request.
    void runFor(std::chrono::milliseconds time)
    {
        QTimer limit;
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        limit.start(time);
        loop.exec();
    }

    int argumentCount = 0;
    QCoreApplication application{argumentCount, nullptr};
    QEventLoop loop;
    CancelManager manager;
    std::vector<std::string> requests;
    const Support::TempDir dir;
    const std::string cancelFile = dir / "room é.cancel";
};

} // namespace

TEST_F(CancelManagerTest, OnlyAFreshCancelFileCancelsAndOnlyOnce)
{
    Support::writeFile(cancelFile, "");
    manager.addFileChecker(cancelFile);
    manager.startCheckers();
    runFor(250ms);
    EXPECT_THAT(requests, testing::IsEmpty());

    Support::writeFile(cancelFile, "");
    runFor(20s);
    EXPECT_FALSE(FileSystem::File::exists(cancelFile));
    Support::writeFile(cancelFile, "");
    runFor(250ms);
    EXPECT_THAT(requests, ElementsAre("Stop Requested"));
}

TEST_F(CancelManagerTest, AFileThatIsThereAsARequestCancelsOnceStarted)
{
    Support::writeFile(cancelFile, "");
    manager.addFileChecker(cancelFile, ExistingCancelFile::Request);
    runFor(250ms);
    EXPECT_THAT(requests, testing::IsEmpty());

    manager.startCheckers();
    runFor(20s);
    EXPECT_THAT(requests, ElementsAre("Stop Requested"));
    EXPECT_FALSE(FileSystem::File::exists(cancelFile));
}

TEST_F(CancelManagerTest, TheFirstRequestStopsTheOtherCheckers)
{
    manager.addTimeOutChecker(std::chrono::hours(24 * 50)); // more milliseconds than an int holds
    manager.addTimeOutChecker(0ms);
    manager.addFileChecker(cancelFile);
    auto deleted = std::make_unique<CancelCheckerTimeOut>(0ms);
    manager.addChecker(deleted.get());
    deleted.reset();

    manager.startCheckers();
    runFor(20s);
    Support::writeFile(cancelFile, "");
    runFor(250ms);
    EXPECT_THAT(requests, ElementsAre("Run time timed out after 0 s. Requesting cancel solve."));
}

TEST_F(CancelManagerTest, AnotherThreadCanStopTheCheckers)
{
    manager.addFileChecker(cancelFile);
    manager.startCheckers();
    std::thread([this] { manager.stopCheckers(); }).join();
    QCoreApplication::sendPostedEvents();
    Support::writeFile(cancelFile, "");
    runFor(250ms);
    EXPECT_THAT(requests, testing::IsEmpty());
}

TEST_F(CancelManagerTest, EverySignalIsARequest)
{
    for (const int number : {SIGINT, SIGTERM}) {
        std::raise(number);
        runFor(20s);
    }
    EXPECT_THAT(requests, ElementsAre("Stop Requested", "Stop Requested"));
}
