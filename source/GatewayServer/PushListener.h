#pragma once

#include "ServiceLayer/HttpService.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace GatewayServer {

/// The web-service interface to which sending systems push their rooms, groups, devices and values: HTTP with JSON
/// bodies, one POST path a operation ("/connect", "/addRoom", ...), on the thread of the server that owns it, one
/// request at a time, so that the handler may change the project. Every request names the sending systems' key in
/// "Authorization: Bearer <key>"; one without it is refused before its body is read.
class PushListener : public HttpHandler {
public:
    /// The answer's body; `status` starts at 200. `caller`: the connection's (`HttpRequest::caller`).
    using Handler = std::function<QJsonObject(const QString& operation, const QJsonObject& body, int& status,
                                              const QString& caller)>;
    /// Empty when the request's key is the one that the options set, else why it is refused (403 when the options
    /// set none, 401 otherwise, in `status`).
    using KeyCheck = std::function<QString(const QString& key, int& status)>;

    PushListener(Handler handler, KeyCheck keyCheck);
    ~PushListener() override;
    PushListener(const PushListener&) = delete;
    PushListener& operator=(const PushListener&) = delete;

    /// The connections' limits of the settings; the largest body stays the interface's own (16 MiB).
    void setLimits(const HttpLimits& limits);
    /// Keeps the interface that listens when the new address or port cannot be bound.
    bool listen(const QHostAddress& address, int port, QString& error);
    /// Refuses what still arrives.
    void stop();
    int port() const { return http_->isListening() ? http_->port() : 0; }

    QString uploadTarget(const HttpRequest& request, HttpResponse& refusal) override;
    bool authenticated(const HttpRequest& request) override;
    HttpResponse handle(const HttpRequest& request, const QString& uploaded) override;

private:
    Handler handler_;
    KeyCheck keyCheck_;
    std::unique_ptr<HttpService> http_;
};

} // namespace GatewayServer
