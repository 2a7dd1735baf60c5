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
            connection->sendMessage(ServiceMessage::text(
                "FoundJob", "<Job><JobId>" + job + "</JobId><State>Running</State></Job>"));
        });
    }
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

} // namespace
