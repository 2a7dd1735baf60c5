#include "EntityModel/ChangeManager.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityLoader.h"
#include "HPCClient/HPCJobTask.h"
#include "HPCClient/QueueConnection.h"
#include "ServiceLayer/ServiceServer.h"

#include "Support/Environment.h"
#include "Support/Ports.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QTimer>

#include <gmock/gmock.h>

namespace {

using namespace Support;

/// A queue that tells a job's state before it answers the search for the job, as a busy queue may.
class ChattyQueue : public ServiceServer {
public:
    ChattyQueue() : ServiceServer("ChattyQueue", 1)
    {
        setAuthorization({{"findJob", Authorization::owner}});
        handle("findJob", [](ServiceConnection* connection, const ServiceMessage& request) {
            const QString job = request.getData();
            if (job == "silent")
                return;
            connection->sendMessage(ServiceMessage::text("JobState", job + "|Running"));
            connection->sendMessage(
                ServiceMessage::text("FoundJob", "<Job><JobId>" + job + "</JobId><State>Running</State></Job>"));
        });
    }
};

/// A queue that takes a job and gives it no id, and that refuses every modification, with its reason.
class ForgetfulQueue : public ServiceServer {
public:
    ForgetfulQueue() : ServiceServer("ForgetfulQueue", 1)
    {
        setAuthorization({{"addJob", Authorization::owner, Authorization::Subject::Server, 4u << 20},
                          {"modifyJob", Authorization::owner, Authorization::Subject::Server, 4u << 20}});
        handle("addJob", [this](ServiceConnection* connection, const ServiceMessage&) {
            ++added;
            connection->sendMessage(
                ServiceMessage::text("JobAdded", "<Job><Remote_File_Name>/duct.zip</Remote_File_Name></Job>"));
        });
        handle("modifyJob", [this](ServiceConnection* connection, const ServiceMessage&) {
            ++modified;
            connection->sendMessage(ServiceMessage::text("JobNotModified", "duct.xml\nBaseline\nThe job has ended"));
        });
    }
    int added = 0, modified = 0;
};

class QueueConnectionWait : public testing::Test {
protected:
    void SetUp() override
    {
        writeFile(config / "Orvix/Services/ChattyQueue.ini", "Port=" + std::to_string(port) + "\n");
        ASSERT_TRUE(queue.start());
        id.host = "127.0.0.1";
        id.port = port;
    }

    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    TempDir config;
    const ScopedVariable configHome{"XDG_CONFIG_HOME", config.path()};
    const int port = reservedPort();
    ChattyQueue queue;
    HPCServices::ConnectionId id;
};

TEST_F(QueueConnectionWait, AJobLeftWhileItsSearchWaitsIsNotWrittenTo)
{
    HPCServices::QueueConnection connection(id);
    ASSERT_TRUE(connection.connectToServer());
    // A page that follows jobs lets one go at its news, while the search for that job still waits for its answer.
    QObject::connect(&connection, &HPCServices::QueueConnection::jobChanged, &connection,
                     [&connection](const QString& job) { connection.abandonJob(job); });
    connection.watchJob("17", nullptr);
    EXPECT_FALSE(connection.knowsJob("17"));
}

TEST_F(QueueConnectionWait, AWaitEndsWhenTheProgramQuits)
{
    HPCServices::QueueConnection connection(id);
    ASSERT_TRUE(connection.connectToServer());
    bool returned = false;
    std::string found = "unset";
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(100, [] { QCoreApplication::quit(); });
        found = connection.findJob("silent", 2000);
        returned = true;
    });
    // Without the program's loop, nothing else could end the wait: its own deadline is a timer of that loop.
    QCoreApplication::exec();
    EXPECT_TRUE(returned);
    EXPECT_EQ(found, "");
}

/// A queue's answer without a job id fails the submission as "Invalid Job Id", and its refusal of a modification as
/// "Modify Failed" with the queue's reason told; neither records a job in the version.
TEST(QueueAnswers, WithoutAJobIdTheSubmissionFailsAndARefusedModificationFailsWithItsReason)
{
    int argc = 1;
    char name[5] = "test";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    TempDir work;
    const ScopedVariable configHome{"XDG_CONFIG_HOME", work / "config"};
    const int port = reservedPort();
    writeFile(work / "config/Orvix/Services/ForgetfulQueue.ini", "Port=" + std::to_string(port) + "\n");
    ForgetfulQueue queue;
    ASSERT_TRUE(queue.start());
    HPCServices::ConnectionId id;
    id.host = "127.0.0.1";
    id.port = port;
    HPCServices::QueueConnection connection(id);
    ASSERT_TRUE(connection.connectToServer());

    const std::string file = work / "duct.xml";
    writeFile(file, readFile(sourcePath("examples/heated-duct.xml")));
    EntityModel::ModelFile model = EntityModel::EntityLoader(EntityModel::modelDataFactory()).loadModel(file);
    EntityModel::ChangeManager changes(EntityModel::modelDataFactory(), *model.root, file, std::move(model.versions));
    HPCServices::HPCJobTask task(changes, file, &connection, [] {});
    EXPECT_THAT([&] { task.submit(); }, testing::ThrowsMessage<HPCServices::SubmitFailure>("Invalid Job Id"));
    EXPECT_EQ(queue.added, 1);
    EXPECT_EQ(changes.getCurrentVersion().getQueueJob().jobId, "");

    changes.getCurrentVersion().setQueueJob({connection.connectionId().toString().toStdString(), "7"});
    testing::internal::CaptureStderr();
    EXPECT_THAT([&] { task.modifyJob(); }, testing::ThrowsMessage<HPCServices::SubmitFailure>("Modify Failed"));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("The job has ended"));
    EXPECT_EQ(queue.modified, 1);
    EXPECT_EQ(changes.getCurrentVersion().getQueueJob().jobId, "7");
}

} // namespace
