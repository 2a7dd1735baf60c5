#include "HPCCore/Queue.h"

#include <QCoreApplication>

#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>

#include <sched.h>

namespace {

using namespace HPCServices;
using namespace HPCServices::BasicQueue;
using Resources::CoreRegistry;
using Resources::Reply;
using Resources::Request;
using Resources::ResourceManager;

/// Runs until told, keeping what it was started on.
class TestJob : public QueueJob {
public:
    TestJob(int cores, int priority) : cores_(cores), priority_(priority) {}
    int numberOfCores() const override { return cores_; }
    int priority() const override { return priority_; }
    void start(const std::vector<int>& cores) override
    {
        granted = cores;
        changeState(JobState::Running);
    }
    void showMessage(Tools::Progress::LogLevel, const QString& text) override { messages << text; }

    std::vector<int> granted;
    QStringList messages;

private:
    int cores_;
    int priority_;
};

/// A queue wired to a resource manager on the same thread, as the service wires them across two.
struct Wired {
    explicit Wired(int cores) : manager(17, CoreRegistry(range(cores)))
    {
        QObject::connect(&queue, &QueueBase::requestResources, &manager, &ResourceManager::slot_requestResources);
        QObject::connect(&queue, &QueueBase::releaseResources, &manager, &ResourceManager::slot_releaseResources);
        QObject::connect(&manager, &ResourceManager::resourcesReply, &queue, &QueueBase::slot_resourcesReply);
    }
    static std::vector<int> range(int count)
    {
        std::vector<int> cores;
        for (int i = 0; i < count; ++i)
            cores.push_back(i);
        return cores;
    }
    TestJob* add(int cores, int priority = 3)
    {
        auto* job = new TestJob(cores, priority);
        EXPECT_TRUE(queue.addJob(job));
        EXPECT_TRUE(queue.submitJob(job));
        return job;
    }
    ResourceManager manager;
    QueueBase queue{1};
};

TEST(CoreRegistry, TheAffinityGivesTheCoresAndEachIsTakenOnce)
{
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    EXPECT_EQ(CoreRegistry::ofThisProcess().total(), CPU_COUNT(&set));

    CoreRegistry registry({2, 5, 7});
    EXPECT_EQ(registry.take("a", 2), (std::vector<int>{2, 5}));
    EXPECT_TRUE(registry.take("b", 2).empty());
    EXPECT_TRUE(registry.take("a", 1).empty()); // one grant an owner
    registry.release("a");
    EXPECT_EQ(registry.take("b", 3).size(), 3u);
}

TEST(Queue, CoresAndTheLimitDecideWhatRuns)
{
    Wired four(4);
    four.queue.setMaxConcurrentJobs(2);
    TestJob* first = four.add(3);
    TestJob* second = four.add(3);
    TestJob* tooLarge = four.add(5);
    four.queue.slot_startNextJob();
    EXPECT_EQ(first->getState(), JobState::Running);
    EXPECT_EQ(second->getState(), JobState::Starting); // waits for cores
    EXPECT_EQ(tooLarge->getState(), JobState::Queued); // waits for the limit
    first->finish(0);
    EXPECT_EQ(second->getState(), JobState::Running);
    four.queue.slot_startNextJob();
    EXPECT_EQ(tooLarge->getState(), JobState::Failed);
    EXPECT_EQ(tooLarge->messages, QStringList{"Insufficient Cores to solve the job."});

    Wired small(4);
    small.queue.setMaxConcurrentJobs(2);
    TestJob* a = small.add(2);
    TestJob* b = small.add(2);
    small.queue.slot_startNextJob();
    EXPECT_EQ(a->getState(), JobState::Running);
    EXPECT_EQ(b->getState(), JobState::Running);
    EXPECT_EQ(small.queue.numberOfJobsRunning(), 2);
}

TEST(Queue, TheHighestPriorityGoesFirstAndEqualsInOrder)
{
    Wired one(1);
    std::vector<TestJob*> jobs{one.add(1, 3), one.add(1, 5), one.add(1, 3), one.add(1, 1)};
    std::vector<QString> order;
    for (int i = 0; i < 4; ++i) {
        one.queue.slot_startNextJob();
        for (TestJob* job : jobs)
            if (job->getState() == JobState::Running) {
                order.push_back(job->getJobId());
                job->finish(0);
            }
    }
    EXPECT_EQ(order, (std::vector<QString>{"2", "1", "3", "4"}));
}

TEST(Queue, ASavedQueueFailsWhatRanAndUsesNoIdTwice)
{
    QueueBase queue(1);
    auto* running = new TestJob(1, 3);
    running->setJobId("7");
    running->changeState(JobState::Running);
    auto* waiting = new TestJob(1, 3);
    waiting->setJobId("3");
    waiting->changeState(JobState::Queued);
    auto* duplicate = new TestJob(1, 3);
    duplicate->setJobId("3");
    queue.setJobs({running, waiting, duplicate});
    EXPECT_EQ(queue.size(), 2);
    EXPECT_EQ(running->getState(), JobState::Failed);
    EXPECT_EQ(running->messages, QStringList{"The queue service stopped while the job ran."});
    EXPECT_EQ(waiting->getState(), JobState::Queued);
    auto* fresh = new TestJob(1, 3);
    queue.addJob(fresh);
    EXPECT_EQ(fresh->getJobId(), "8");
    EXPECT_EQ(queue.configureJob(fresh), true);
    EXPECT_EQ(queue.configureJob(running), false);
    running->fail("again"); // an ended job stays as it was
    EXPECT_EQ(running->messages.size(), 1);
}

TEST(ResourceManager, AServerTypeNotServedIsLoggedAndARefusalRefreshesTheStatus)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    std::unique_ptr<QCoreApplication> application;
    if (!QCoreApplication::instance())
        application = std::make_unique<QCoreApplication>(argc, argv);

    const auto lines = [](const ResourceManager& manager) {
        std::vector<std::string> texts;
        for (const Log::LogEntry& entry : manager.recentEntries())
            texts.push_back(std::to_string(static_cast<int>(entry.level)) + " " + entry.text.toStdString());
        return texts;
    };
    for (const auto& [type, expected] : std::vector<std::pair<int, std::vector<std::string>>>{
             {17, {"37 Initializing Resource Manager", "37 Resource Manager Initialized"}},
             {1, {"37 Initializing Resource Manager", "37 Resource Manager Initialized"}},
             {5, {"37 Initializing Resource Manager", "3 Error initializing Resource Manager : no resources are managed for server type 5: only the solver "
                  "server (1) and the queue service (17) have them"}}}) {
        ResourceManager manager(type, CoreRegistry({0, 1}));
        manager.initialize();
        EXPECT_EQ(lines(manager), expected) << type;
        // It keeps working after the failed start.
        QSignalSpy replies(&manager, &ResourceManager::resourcesReply);
        manager.slot_requestResources({"1", 2, {}});
        ASSERT_EQ(replies.size(), 1);
        EXPECT_TRUE(replies[0][0].value<Reply>().failure.isEmpty());
    }

    // A refusal asks for a refresh, which sends the status again; a grant does not.
    ResourceManager manager(17, CoreRegistry({0, 1}));
    QSignalSpy status(&manager, &ResourceManager::statusUpdate);
    manager.slot_requestResources({"1", 1, {}});
    QTest::qWait(20);
    EXPECT_EQ(status.size(), 0);
    manager.slot_requestResources({"2", 3, {}});
    EXPECT_EQ(status.size(), 0); // not at once: a turn of the event loop later
    EXPECT_TRUE(status.wait(1000));
    ASSERT_EQ(status.size(), 1);
    EXPECT_EQ(status[0][0].value<HPCServices::Resources::ResourcesStatus>().totalCores, 2);
}

} // namespace
