#include "EntityModel/DataFactory.h"
#include "EntityModel/TypeRef.h"
#include "Foundation/CFDProgress/ProgressReader.h"
#include "SolverQueue/Manager.h"
#include "SolverQueue/Server.h"
#include "SolverQueue/ServerConnection.h"
#include "SolverQueue/ServerControl.h"
#include "SolverQueue/SolverJob.h"
#include "SolverQueue/SolverQueue.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>

namespace {

using namespace SolverManager;
using HPCServices::JobState;
using HPCServices::Resources::ProgressInfoList;
using testing::ElementsAre;
using Tools::Progress::LogLevel;

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "test_SolverQueue";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

/// Spins the event loop until `done` or five seconds.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

/// Keeps what the queue hands it, and the thread that it came on.
class RelayedJob : public HPCServices::BasicQueue::QueueJob {
public:
    void start(const std::vector<int>&) override { changeState(JobState::Running); }
    void showMessage(Tools::Progress::LogLevel, const QString& text) override { messages << text; }
    void stop(const QString& reason) override
    {
        stops << reason;
        QueueJob::stop(reason);
    }
    void slot_resourceMessage(const ProgressInfoList& progressInfo) override
    {
        for (const Tools::Progress::ProgressInfo& record : progressInfo)
            received << QString::fromStdString(Tools::Progress::getProgressText(*record.getProgress()));
        threads.push_back(QThread::currentThread());
    }

    QStringList messages, stops, received;
    std::vector<QThread*> threads;
};

ProgressInfoList batch(const std::string& text)
{
    ProgressInfoList records;
    records.emplace_back(Tools::Progress::currentTime(),
                         Tools::Progress::createLogProgress(Tools::Progress::LogLevel::Informational, text));
    return records;
}

/// A queue service in this process, with its settings and data in a home of its own. Its resource thread is not
/// started unless a test starts it, so no status comes by itself.
struct QueueInHome {
    QCoreApplication& app = application();
    const Support::TempDir root;
    const Support::ScopedVariable data{"XDG_DATA_HOME", root / "data"};
    const Support::ScopedVariable config{"XDG_CONFIG_HOME", root / "config"};
    ServerControl control{ServerType::QueueService};
    std::unique_ptr<Server> server{control.createServer()};
    Manager& manager = *server->manager();
};

/// The service's own wiring, in this process: the resource manager on its "Resource Thread", the server and its
/// Manager here. Each signal of the resource manager, emitted on its thread, reaches the queue's jobs on this one.
TEST(ResourceRelays, EachSignalOfTheResourceManagerReachesTheQueueOnItsThread)
{
    QueueInHome home;
    ServerControl& control = home.control;
    const std::unique_ptr<Server>& server = home.server;
    control.startServerThreads();
    HPCServices::Resources::ResourceManager* resources = control.resourcesManager();
    ASSERT_NE(resources->thread(), QThread::currentThread());

    SolverQueue* queue = server->manager()->queue();
    auto* running = new RelayedJob;
    auto* waiting = new RelayedJob;
    ASSERT_TRUE(queue->addJob(running));
    ASSERT_TRUE(queue->addJob(waiting));
    running->changeState(JobState::Running);
    const QString id = running->getJobId();
    const auto emitOnResourceThread = [&](std::function<void()> signal) {
        QMetaObject::invokeMethod(resources, std::move(signal), Qt::QueuedConnection);
    };

    emitOnResourceThread([&] { emit resources->resourceMessage(id, batch("for one job")); });
    EXPECT_TRUE(spinUntil([&] { return !running->received.isEmpty(); }));
    emitOnResourceThread([&] { emit resources->resourceMessage("no such job", batch("for nobody")); });
    emitOnResourceThread([&] { emit resources->resourceMessageAllJobs(batch("for all")); });
    EXPECT_TRUE(spinUntil([&] { return !waiting->received.isEmpty(); }));
    EXPECT_THAT(running->received, ElementsAre("for one job", "for all"));
    EXPECT_THAT(waiting->received, ElementsAre("for all"));
    for (QThread* thread : running->threads)
        EXPECT_EQ(thread, QThread::currentThread());

    emitOnResourceThread([&] { emit resources->resourceLostStopRequest("The cores are gone."); });
    EXPECT_TRUE(spinUntil([&] { return running->getState() == JobState::Cancelled; }));
    EXPECT_THAT(running->stops, ElementsAre("The cores are gone."));
    EXPECT_THAT(running->messages, ElementsAre("The cores are gone."));
    EXPECT_TRUE(waiting->stops.isEmpty()) << "a job that holds no cores goes on waiting";
    EXPECT_EQ(waiting->getState(), JobState::Added);
}

/// A second server of the same control shares its resource manager and its one "Resource Thread"; once the thread
/// runs, each server is told the status, and starting the threads again starts nothing more.
TEST(ResourceRelays, TwoServersShareOneResourceThreadAndEachIsToldTheStatus)
{
    QueueInHome home;
    ServerControl& control = home.control;
    HPCServices::Resources::ResourceManager* resources = control.resourcesManager();
    ASSERT_NE(resources, nullptr);
    const std::unique_ptr<Server> second{control.createServer()};
    EXPECT_EQ(control.resourcesManager(), resources);
    const auto resourceThreads = [&] {
        int found = 0;
        for (const QThread* thread : control.findChildren<QThread*>())
            found += thread->objectName() == "Resource Thread";
        return found;
    };
    EXPECT_EQ(resourceThreads(), 1);

    control.startServerThreads();
    ASSERT_TRUE(spinUntil([&] { return resources->thread()->isRunning(); }));
    QThread* thread = resources->thread();
    EXPECT_EQ(thread->objectName(), "Resource Thread");
    EXPECT_NE(thread, QThread::currentThread());
    std::vector<std::unique_ptr<SolverJob>> jobs;
    for (Manager* manager : {&home.manager, second->manager()})
        jobs.emplace_back(
            new SolverJob(manager->dataFactory().createNewEntity(EntityModel::TypeRef("Job_Submit_Options")),
                          manager->dataManager()));
    EXPECT_TRUE(spinUntil([&] {
        return home.manager.canJobRun(jobs[0].get()) && second->manager()->canJobRun(jobs[1].get());
    })) << "a server that was not told the status runs no job";
    control.startServerThreads();
    EXPECT_EQ(resources->thread(), thread);
    EXPECT_EQ(resourceThreads(), 1);
}

/// The server data that a client asks for while the server does not yet know its cores is sent once it does; a client
/// that goes first is sent nothing, and its pending request goes with it.
TEST(ResourceRelays, AServerDataRequestWaitsForTheStatusAndEndsWithItsConnection)
{
    QueueInHome home;
    Manager& manager = home.manager;

    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const auto connect = [&](QTcpSocket& client) -> ServerConnection* {
        client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        if (!spinUntil([&] { return listener.hasPendingConnections(); }))
            return nullptr;
        return new ServerConnection(listener.nextPendingConnection(), home.server.get());
    };
    const auto spinFor = [](int milliseconds) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };

    QTcpSocket gone;
    ServerConnection* leaving = connect(gone);
    ASSERT_TRUE(leaving);
    manager.sendCurrentServerData(leaving);
    spinFor(50);
    delete leaving;

    QTcpSocket waiting;
    ServerConnection* asking = connect(waiting);
    ASSERT_TRUE(asking);
    spinFor(50);
    waiting.readAll();
    manager.sendCurrentServerData(asking);
    spinFor(100);
    EXPECT_EQ(waiting.bytesAvailable(), 0) << "answered before the server knew its cores";

    ASSERT_TRUE(manager.updateResourceStatus({4}));
    QByteArray answer;
    EXPECT_TRUE(spinUntil([&] {
        answer += waiting.readAll();
        return answer.contains("CurrentServerData");
    }));
    spinFor(50); // the retry of the connection that has gone would have run by now
    EXPECT_EQ(gone.bytesAvailable(), 0);
    delete asking;
}

/// No job may run before the server knows its cores; the first status decides them and a later one changes nothing.
TEST(ResourceRelays, JobsWaitForTheFirstStatusAndALaterOneChangesNothing)
{
    QueueInHome home;
    Manager& manager = home.manager;
    const std::unique_ptr<SolverJob> job(new SolverJob(
        manager.dataFactory().createNewEntity(EntityModel::TypeRef("Job_Submit_Options")), manager.dataManager()));
    RelayedJob other;
    EXPECT_FALSE(manager.canJobRun(job.get())) << "before any status";
    ASSERT_TRUE(manager.updateResourceStatus({4}));
    EXPECT_TRUE(manager.canJobRun(job.get()));
    EXPECT_FALSE(manager.canJobRun(&other)) << "only the queue's own jobs";
    EXPECT_FALSE(manager.updateResourceStatus({0})) << "a later status changes nothing";
    EXPECT_TRUE(manager.canJobRun(job.get()));
}

/// A queued job that cannot even say whether it is ready: the start step fails on it each time.
class UnreadyJob : public RelayedJob {
public:
    bool isReadyToRun() const override
    {
        threadsAsked.push_back(QThread::currentThread());
        throw std::runtime_error("the job's folder is gone");
    }
    mutable std::vector<QThread*> threadsAsked;
};

/// A start step asked for on another thread runs on the Manager's; one that fails is logged, and the service goes on.
TEST(ResourceRelays, AStartStepRunsOnTheManagersThreadAndItsFailureIsLogged)
{
    QueueInHome home;
    ServerControl& control = home.control;
    Manager& manager = home.manager;
    auto* unready = new UnreadyJob;
    ASSERT_TRUE(manager.queue()->addJob(unready));
    unready->changeState(JobState::Queued);

    // As the Resource Thread would ask; well before the start timer's own 5 s are up.
    std::unique_ptr<QThread> caller(QThread::create([&] { manager.slot_startAvailableJobs(); }));
    caller->start();
    ASSERT_TRUE(caller->wait(5000));
    EXPECT_TRUE(unready->threadsAsked.empty()) << "not on the caller's thread";
    QElapsedTimer clock;
    clock.start();
    while (unready->threadsAsked.empty() && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_THAT(unready->threadsAsked, testing::Each(QThread::currentThread()));
    const auto failures = [&] {
        int count = 0;
        for (const Log::LogEntry& entry : control.recentEntries())
            count +=
                entry.level == Log::LogLevel::Error && entry.text == "Starting jobs failed: the job's folder is gone";
        return count;
    };
    EXPECT_EQ(failures(), 1);
    manager.slot_startAvailableJobs();
    EXPECT_EQ(failures(), 2) << "the next start step is tried all the same";
}

/// The report of an empty queue before its cores are known, then with a job once it knows it has none.
TEST(QueueReport, SaysWhatTheQueueHoldsAndWhatTheServerCanRun)
{
    QueueInHome home;
    Manager& manager = home.manager;
    std::string empty;
    manager.queueReportHtml(empty);
    EXPECT_THAT(empty, testing::HasSubstr("<h2>Queue Info</h2>\n\nNumber of Jobs : 0\n<p>\n<h2>File Store</h2>\n\n"));
    EXPECT_THAT(empty, testing::HasSubstr("<p>\nNo Jobs Copied to Server\n<p>\n<h2>Server</h2>This server is "
                                          "initializing\n<h3>Server Hardware Details</h3>"));
    EXPECT_THAT(empty, testing::Not(testing::HasSubstr("<h3>Jobs</h3>")));
    EXPECT_THAT(empty, testing::MatchesRegex("(.|\n)*Total Memory Available    :  <b>[1-9][0-9]*</b> MB<br>\n<br>\n"));

    auto* job = new SolverJob(manager.dataFactory().createNewEntity(EntityModel::TypeRef("Job_Submit_Options")),
                              manager.dataManager());
    ASSERT_TRUE(manager.queue()->addJob(job));
    job->userName = "ana";
    ASSERT_TRUE(manager.updateResourceStatus({0}));
    std::string one;
    manager.queueReportHtml(one);
    EXPECT_THAT(one, testing::HasSubstr("Number of Jobs : 1\n<p>\n<h3>Job State Overview</h3>\n\n- <b>"));
    EXPECT_THAT(one, testing::HasSubstr("</b> : 1 job(s)<br><h2>File Store</h2>"));
    EXPECT_THAT(one, testing::HasSubstr("<h3>Jobs</h3>- " + job->getJobId().toStdString() + "  Job " +
                                        job->getName().toStdString() + " from ana with " +
                                        std::to_string(job->getNumberOfCores()) + " cores.\n<h2>Server</h2>"));
    EXPECT_THAT(one, testing::HasSubstr("This server can run <b>no</b> solver processes in parallel<br>\n"));
}

/// A transfer's progress is logged at each tenth of its size once: 0 % at the first report, 10 % at a tenth, and
/// 100 % once however far past its size it is told to be.
TEST(TransferLog, EachTenthIsLoggedOnce)
{
    QueueInHome home;
    ServerControl& control = home.control;
    Manager& manager = home.manager;
    EntityModel::EntityPtr options = manager.dataFactory().createNewEntity(EntityModel::TypeRef("Job_Submit_Options"));
    options->setValue(EntityModel::AttributePath("Remote File Name"), "/ana@desk/m.zip/v/m.zip");
    options->setValue(EntityModel::AttributePath("Copy to Server"), "Yes");
    auto* job = new SolverJob(std::move(options), manager.dataManager());
    ASSERT_TRUE(manager.queue()->addJob(job));
    ASSERT_TRUE(job->isCopyToServer());

    manager.slot_fileReceiveStarted("/ana@desk/m.zip/v/m.zip", "here", 1000000);
    for (const qlonglong bytes : {0LL, 50000LL, 100000LL, 1000000LL, 3000000LL})
        manager.slot_fileReceiveProgress("/ana@desk/m.zip/v/m.zip", bytes);
    QStringList lines;
    for (const Log::LogEntry& entry : control.recentEntries())
        if (entry.text.contains("Progress"))
            lines << entry.text;
    const QString prefix = "Receive File /ana@desk/m.zip/v/m.zip - Progress     : ";
    EXPECT_THAT(lines,
                ElementsAre(prefix + "      0 B (  0 %)", prefix + " 100000 B ( 10 %)", prefix + "1000000 B (100 %)"));
}

/// A received file of no job is unexpected, and a warning; a file of a copied job that is no ".zip" in those letters is
/// unexpected too and leaves the job waiting for its archive. A receive error goes into its job's progress, and one of
/// a file of no job to the clients.
TEST(TransferLog, AFileOfNoJobOrNoZipIsUnexpectedAndAReceiveErrorGoesToItsJobOrTheClients)
{
    QueueInHome home;
    ServerControl& control = home.control;
    Manager& manager = home.manager;
    const auto copiedJob = [&](const QString& remote) {
        EntityModel::EntityPtr options =
            manager.dataFactory().createNewEntity(EntityModel::TypeRef("Job_Submit_Options"));
        options->setValue(EntityModel::AttributePath("Remote File Name"), remote.toStdString());
        options->setValue(EntityModel::AttributePath("Copy to Server"), "Yes");
        auto* job = new SolverJob(std::move(options), manager.dataManager());
        EXPECT_TRUE(manager.queue()->addJob(job));
        return job;
    };
    // The transfer lines logged since the last call: level, job and text.
    std::size_t seen = 0;
    const auto transferLines = [&] {
        QStringList lines;
        const std::deque<Log::LogEntry> entries = control.recentEntries();
        for (std::size_t i = seen; i < entries.size(); ++i)
            if (entries[i].text.contains(" File /"))
                lines << QString::number(static_cast<int>(entries[i].level)) + " " + entries[i].jobId + " " +
                             entries[i].text;
        seen = entries.size();
        return lines.join("\n").toStdString();
    };
    const QString info = QString::number(static_cast<int>(LogLevel::Informational)),
                  warning = QString::number(static_cast<int>(LogLevel::Warning)),
                  error = QString::number(static_cast<int>(LogLevel::Error));
    transferLines();

    const QString capitals = "/ana@desk/m.ZIP/v/m.ZIP";
    SolverJob* waiting = copiedJob(capitals);
    const QString id = waiting->getJobId();
    manager.slot_fileReceiveStarted(capitals, "here", 100);
    manager.slot_fileReceiveFinished(capitals);
    // 100 bytes are written in 3 places, as ceil(log10(100)) + 1 gives.
    EXPECT_EQ(transferLines(),
              (QStringList{info + " " + id + " Receive File " + capitals + " - Start - Size : 100 B -> Local File here",
                           info + " " + id + " Receive File " + capitals + " - Finished",
                           info + " " + id + " Receive File " + capitals + " - Unexpected File Received"})
                  .join("\n")
                  .toStdString());
    EXPECT_EQ(waiting->getReceiveState(), HPCServices::JobReceiveState::Receiving);
    EXPECT_EQ(waiting->getState(), JobState::Added);

    const QString stranger = "/bo@far/x.zip/v/x.zip";
    manager.slot_fileReceiveFinished(stranger);
    EXPECT_EQ(transferLines(), (QStringList{info + "  Receive File " + stranger + " - Finished",
                                            warning + "  Receive File " + stranger + " - Unexpected File Received"})
                                   .join("\n")
                                   .toStdString());

    // Errors come from a client's connection.
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(spinUntil([&] { return listener.hasPendingConnections(); }));
    auto* connection = new ServerConnection(listener.nextPendingConnection(), home.server.get());
    QObject::connect(connection, &ServiceConnection::fileReceiveError, &manager, &Manager::slot_fileReceiveError);
    QStringList reported;
    QObject::connect(&manager, &Manager::reportServerError, [&](const QString& line) { reported << line; });

    const QString broken = "/ana@desk/e.zip/v/e.zip";
    SolverJob* failing = copiedJob(broken);
    manager.slot_fileReceiveStarted(broken, "there", 1000);
    transferLines();
    emit connection->fileReceiveError(broken, "10 bytes of 1000 arrived");
    EXPECT_EQ(transferLines(), (QStringList{error + " " + failing->getJobId() + " Receive File " + broken +
                                            " - Error : 10 bytes of 1000 arrived Connection : @"})
                                   .join("\n")
                                   .toStdString());
    QStringList errors;
    CFDProgress::ProgressReader reader;
    for (const Tools::Progress::ProgressInfo& record : reader.feed(failing->progressCacheChunk(0, ~std::uint64_t{0})))
        if (record.kind() == Tools::Progress::Kind::Error)
            errors << QString::fromStdString(Tools::Progress::getProgressText(*record.getProgress()));
    EXPECT_THAT(errors, ElementsAre("Error Receiving file: 10 bytes of 1000 arrived"));
    EXPECT_TRUE(reported.isEmpty());

    emit connection->fileReceiveError(stranger, "gone");
    const QString line = "Receive File " + stranger + " - Error : gone Connection : @";
    EXPECT_EQ(transferLines(), (QStringList{error + "  " + line}).join("\n").toStdString());
    EXPECT_THAT(reported, ElementsAre(line));
    delete connection;
}

/// A job's stream keeps every record but the memory it used, which is not the job's story: a batch with one reaches the
/// cache without it, in order.
TEST(JobStream, KeepsEveryRecordButTheMemoryUsed)
{
    QueueInHome home;
    Manager& manager = home.manager;
    auto* job = new SolverJob(manager.dataFactory().createNewEntity(EntityModel::TypeRef("Job_Submit_Options")),
                              manager.dataManager());
    ASSERT_TRUE(manager.queue()->addJob(job));
    const std::size_t start = job->progressCacheChunk(0, ~std::uint64_t{0}).size();

    ProgressInfoList records = batch("before");
    records.emplace_back(Tools::Progress::currentTime(), std::make_unique<Tools::Progress::MemoryUsage>(1.5));
    records.emplace_back(Tools::Progress::currentTime(), std::make_unique<Tools::Progress::Finished>(false));
    job->writeProgress(records);

    CFDProgress::ProgressReader reader;
    std::vector<Tools::Progress::Kind> kinds;
    for (const Tools::Progress::ProgressInfo& record : reader.feed(job->progressCacheChunk(0, ~std::uint64_t{0})))
        kinds.push_back(record.kind());
    EXPECT_GT(job->progressCacheChunk(0, ~std::uint64_t{0}).size(), start);
    EXPECT_THAT(kinds, ElementsAre(Tools::Progress::Kind::Informational, Tools::Progress::Kind::Finished));
}

/// A requeued run is told in its job's stream, but for a job in testing mode, whose notice goes to the service's log.
TEST(JobStream, ARequeueIsToldInTheStreamOrForATestInTheLog)
{
    QueueInHome home;
    ServerControl& control = home.control;
    Manager& manager = home.manager;
    const auto streamOf = [](const SolverJob& job) {
        QStringList texts;
        CFDProgress::ProgressReader reader;
        for (const Tools::Progress::ProgressInfo& record : reader.feed(job.progressCacheChunk(0, ~std::uint64_t{0})))
            if (record.kind() == Tools::Progress::Kind::Warning)
                texts << QString::fromStdString(Tools::Progress::getProgressText(*record.getProgress()));
        return texts;
    };
    const QString notice = "Requeueing Job : No cores free";
    for (const bool testing : {false, true}) {
        EntityModel::EntityPtr options =
            manager.dataFactory().createNewEntity(EntityModel::TypeRef("Job_Submit_Options"));
        options->setValue(EntityModel::AttributePath("Testing"), testing ? "Yes" : "No");
        auto* job = new SolverJob(std::move(options), manager.dataManager());
        ASSERT_TRUE(manager.queue()->addJob(job));
        job->changeState(JobState::Starting);
        manager.queue()->slot_resourcesReply({job->getJobId(), "No cores free", true, true, {}});
        EXPECT_EQ(job->getState(), JobState::Queued) << testing;

        QStringList logged;
        for (const Log::LogEntry& entry : control.recentEntries())
            if (entry.jobId == job->getJobId() && entry.text == notice && entry.level == Log::LogLevel::Warning)
                logged << entry.text;
        EXPECT_EQ(streamOf(*job), testing ? QStringList() : QStringList{notice}) << testing;
        EXPECT_EQ(logged, testing ? QStringList{notice} : QStringList()) << testing;
    }
}

TEST(ResourceRelays, TheDiagnosticsShowTheMPIVariablesNamedWithCase)
{
    application();
    const Support::TempDir root;
    const Support::ScopedVariable data("XDG_DATA_HOME", root / "data");
    const Support::ScopedVariable config("XDG_CONFIG_HOME", root / "config");
    const Support::ScopedVariable mpi("MPI_ROOT", "/opt/mpi-test-root");
    const Support::ScopedVariable lower("mpi_root", "/opt/lower-case-root");
    ServerControl control(ServerType::QueueService);
    std::unique_ptr<Server> server(control.createServer());
    EXPECT_TRUE(server->isRelevantEnvironmentVariable("MPI_ROOT"));
    EXPECT_TRUE(server->isRelevantEnvironmentVariable("MSMPI_BIN"));
    EXPECT_TRUE(server->isRelevantEnvironmentVariable("I_MPI_ROOT"));
    EXPECT_FALSE(server->isRelevantEnvironmentVariable("mpi_root"));
    EXPECT_FALSE(server->isRelevantEnvironmentVariable("PATH"));
    const std::string html = server->diagnosticsHtml().toStdString();
    EXPECT_THAT(html, testing::HasSubstr("<tr><th>MPI_ROOT</th><td>/opt/mpi-test-root</td></tr>"));
    EXPECT_THAT(html, testing::Not(testing::HasSubstr("/opt/lower-case-root")));
}

} // namespace
