#include "GatewayServer/PushListener.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QMetaObject>

#include <chrono>
#include <future>

namespace GatewayServer {

namespace {

/// A body larger than this is refused before it is read: a sending system pushes a room's worth at a time.
constexpr std::size_t largestBody = 16 * 1024 * 1024;

void answer(httplib::Response& response, int status, const QJsonObject& body)
{
    response.status = status;
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

} // namespace

PushListener::PushListener(QObject* context, Handler handler) : context_(context), handler_(std::move(handler)) {}

PushListener::~PushListener()
{
    stop();
}

bool PushListener::listen(const std::string& address, int port, QString& error)
{
    stop();
    stopping_ = false;
    server_ = std::make_unique<httplib::Server>();
    server_->set_payload_max_length(largestBody);
    server_->Post(R"(/(\w+))", [this](const httplib::Request& request, httplib::Response& response) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &parseError);
        if (!document.isObject())
            return answer(response, 400, {{"error", "The body is not a JSON object: " + parseError.errorString()}});
        const QString operation = QString::fromStdString(request.matches[1].str());
        // The handler runs on the context's thread; a stop while it waits answers at once rather than hold the stop.
        auto done = std::make_shared<std::promise<std::pair<int, QJsonObject>>>();
        std::future<std::pair<int, QJsonObject>> result = done->get_future();
        QMetaObject::invokeMethod(
            context_,
            [handler = handler_, operation, body = document.object(), done] {
                int status = 200;
                QJsonObject reply = handler(operation, body, status);
                done->set_value({status, reply});
            },
            Qt::QueuedConnection);
        while (result.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
            if (stopping_)
                return answer(response, 503, {{"error", "The gateway is stopping."}});
        const auto [status, reply] = result.get();
        answer(response, status, reply);
    });
    if (!server_->bind_to_port(address, port)) {
        error = QString("The web-service interface cannot listen on %1:%2.").arg(QString::fromStdString(address)).arg(port);
        server_.reset();
        return false;
    }
    port_ = port;
    thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    return true;
}

void PushListener::stop()
{
    stopping_ = true;
    if (server_)
        server_->stop();
    if (thread_.joinable())
        thread_.join();
    server_.reset();
}

} // namespace GatewayServer
