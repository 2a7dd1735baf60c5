#include "SolverQueue/KeyCommands.h"

#include "HPCClient/QueueKeys.h"
#include "ServiceLayer/PeerIdentity.h"
#include "ServiceLayer/PeerKeys.h"
#include "ServiceLayer/ServiceClient.h"

#include <QCoreApplication>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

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

/// Why the key that standard input gives is not to be taken from there; empty when it may be. A key is a secret
/// of this account: a file or named pipe that another account owns or may change may hold that account's key, and
/// this account's programs would then send their jobs to the queue as that account. A terminal is the user's own.
std::string distrustOfInput()
{
    struct stat input {};
    if (::isatty(STDIN_FILENO) || ::fstat(STDIN_FILENO, &input) != 0 ||
        !(S_ISREG(input.st_mode) || S_ISFIFO(input.st_mode)))
        return {};
    const std::string what = S_ISREG(input.st_mode) ? "The key file" : "The pipe that gives the key";
    if (input.st_uid != ::geteuid() && input.st_uid != 0)
        return what + " belongs to the account " + Accounts::nameOf(input.st_uid).toStdString() +
               ", who may change it: keep only a key from a file of this account's own";
    // With an access list, the group's bits are the most that any named account or group of the list may do.
    if (input.st_mode & S_IWOTH)
        return what + " may be changed by every account of this computer (chmod go-w)";
    if (input.st_mode & S_IWGRP) {
        const group* entry = ::getgrgid(input.st_gid);
        return what + " may be changed by the members of the group " +
               (entry ? std::string(entry->gr_name) : std::to_string(input.st_gid)) +
               " or the accounts of its access list (chmod go-w)";
    }
    return {};
}

int keepKey(const HPCServices::ConnectionId& id)
{
    if (const std::string why = distrustOfInput(); !why.empty())
        return fail(why + "; no key was kept");
    std::string key;
    std::getline(std::cin, key);
    // The queue takes the key's account for the one that the connection acts for.
    const QString own = Accounts::nameOf(::geteuid());
    if (const auto parsed = PeerKeys::parse(QString::fromStdString(key)); parsed && parsed->first != own)
        return fail("That key is of the account " + parsed->first.toStdString() + ", not of this account " +
                    own.toStdString() + ": each account keeps the key that its queue issued to it (issue-key as " +
                    own.toStdString() + " on the queue's computer); no key was kept");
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
