#include "SolverQueue/KeyCommands.h"

#include "HPCClient/QueueKeys.h"
#include "ServiceLayer/ServiceClient.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

namespace SolverManager {

namespace {

std::optional<HPCServices::ConnectionId> queueOf(const QString& text)
{
    HPCServices::ConnectionId id;
    id.host = "127.0.0.1";
    const bool portAlone = !text.contains(':') && text.toInt() > 0;
    if (!(portAlone ? id.setServer("127.0.0.1:" + text) : id.setServer(text)))
        return std::nullopt;
    return id;
}

int fail(const std::string& reason)
{
    std::fprintf(stderr, "QuorvaneSolverQueue: %s\n", reason.c_str());
    return 1;
}

int issueKey(const HPCServices::ConnectionId& id)
{
    ServiceClient client(ClientHello::ofThisProcess("QuorvaneSolverQueue"));
    client.setServerName("QuorvaneSolverQueue");
    QString reason; // "host:port: what the connection met"
    QObject::connect(&client, &ServiceClient::connectionError, [&reason](const QString& text) { reason = text; });
    if (!client.connectToServer(id.host, id.port)) {
        if (!client.lastError().isEmpty()) // a listener that is not the queue's, named with its account
            return fail(client.lastError().toStdString());
        return fail("No queue answers at " +
                    (reason.isEmpty() ? id.host + ':' + QString::number(id.port) : reason).toStdString() +
                    ". Is QuorvaneSolverQueue running there, and at that port (its settings' Port, else 26692)?");
    }
    client.sendMessage(ServiceMessage::text("Q_issueRemoteKey", {}));
    const std::optional<ServiceMessage> answer = client.waitForResponse("A_issueRemoteKey");
    if (!answer || answer->getId() != "A_issueRemoteKey")
        return fail("The queue issued no key" + (answer ? ": " + answer->getData().toStdString() : std::string()));
    std::printf("%s\n", answer->getData().toStdString().c_str());
    return 0;
}

int keepKey(const HPCServices::ConnectionId& id)
{
    std::string key;
    std::getline(std::cin, key);
    try {
        HPCServices::QueueKeys::keep(id, QString::fromStdString(key));
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
    std::printf("The key for %s:%d is kept in %s\n", id.host.toStdString().c_str(), id.port,
                HPCServices::QueueKeys::filePath().toStdString().c_str());
    return 0;
}

} // namespace

bool isKeyCommand(int argc, char** argv)
{
    return argc >= 2 && (std::string(argv[1]) == "issue-key" || std::string(argv[1]) == "keep-key");
}

int runKeyCommand(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool issue = std::string(argv[1]) == "issue-key";
    const std::optional<HPCServices::ConnectionId> id =
        queueOf(argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString(issue ? "26692" : ""));
    if (argc > 3 || !id)
        return fail(issue ? "Usage: QuorvaneSolverQueue issue-key [HOST:]PORT"
                          : "Usage: QuorvaneSolverQueue keep-key HOST[:PORT] < key");
    return issue ? issueKey(*id) : keepKey(*id);
}

} // namespace SolverManager
