#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace GatewayServer {

/// The web-service interface to which sending systems push their rooms, groups, devices and values: HTTP with JSON
/// bodies, one POST path a operation ("/connect", "/addRoom", ...). Requests arrive on the listener's own threads and
/// are answered by the handler on the thread of `context`, one at a time, so that the handler may change the project.
class PushListener {
public:
    /// The answer's body; `status` starts at 200.
    using Handler = std::function<QJsonObject(const QString& operation, const QJsonObject& body, int& status)>;

    PushListener(QObject* context, Handler handler);
    ~PushListener();
    PushListener(const PushListener&) = delete;
    PushListener& operator=(const PushListener&) = delete;

    bool listen(const std::string& address, int port, QString& error);
    /// Refuses what still arrives and waits for the listener's threads.
    void stop();
    int port() const { return port_; }

private:
    QObject* context_;
    Handler handler_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    int port_ = 0;
};

} // namespace GatewayServer
