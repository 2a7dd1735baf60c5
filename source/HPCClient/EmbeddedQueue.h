#pragma once

#include "HPCClient/QueueConnection.h"

#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace HPCServices {

/// The solver of this computer as a queue of the client's own, for an embedded local connection: the queue service
/// started as a child of the client on a free loopback port, with its settings, data and sockets in a temporary
/// folder that only this account may enter, solving the client's archives where they are. It answers this account
/// alone. It ends with the object, and takes its folder with it; a client that is killed takes it down too.
class EmbeddedQueue {
public:
    /// Starts the service from the programs' folder; throws std::runtime_error, with what the service said, when it
    /// does not listen within 30 s.
    EmbeddedQueue();
    /// Asks the service to end, as SIGTERM does, and waits for it; ends it outright after 30 s.
    ~EmbeddedQueue();
    EmbeddedQueue(const EmbeddedQueue&) = delete;
    EmbeddedQueue& operator=(const EmbeddedQueue&) = delete;

    /// Where a connection reaches it: on 127.0.0.1, as an embedded local connection.
    ConnectionId connectionId() const;

private:
    /// The service's process, which the kernel ends when the client goes, however it goes.
    class Child : public QProcess {
    protected:
        void setupChildProcess() override;

    private:
        pid_t parent_ = ::getpid();
    };

    bool startOn(int port);
    QString log() const;

    QTemporaryDir folder_;
    Child process_;
    int port_ = 0;
};

} // namespace HPCServices
