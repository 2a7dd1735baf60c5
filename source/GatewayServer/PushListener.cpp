#include "GatewayServer/PushListener.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace GatewayServer {

namespace {

/// A body larger than this is refused before it is read: a sending system pushes a room's worth at a time.
constexpr qint64 largestBody = 16 * 1024 * 1024;

HttpResponse answer(int status, const QJsonObject& body)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return response;
}

} // namespace

PushListener::PushListener(Handler handler, KeyCheck keyCheck)
    : handler_(std::move(handler)), keyCheck_(std::move(keyCheck)), http_(std::make_unique<HttpService>(*this))
{
    HttpLimits limits;
    limits.maxBodyBytes = largestBody;
    http_->setLimits(limits);
}

PushListener::~PushListener() = default;

void PushListener::setLimits(const HttpLimits& limits)
{
    HttpLimits kept = limits;
    kept.maxBodyBytes = largestBody;
    http_->setLimits(kept);
}

bool PushListener::listen(const QHostAddress& address, int port, QString& error)
{
    QString why;
    if (http_->listen(address, static_cast<quint16>(port), why))
        return true;
    error = "The web-service interface c" + why.mid(1);
    return false;
}

void PushListener::stop()
{
    http_->close();
}

QString PushListener::uploadTarget(const HttpRequest& request, HttpResponse& refusal)
{
    static const QRegularExpression operation("^/\\w+$");
    int status = 401;
    if (request.method != "POST" || !operation.match(request.path).hasMatch())
        refusal = answer(404, {{"error", "There is no such operation: POST /connect, /addRoom, ..."}});
    else if (const QString why = keyCheck_(request.bearerToken(), status); !why.isEmpty())
        refusal = answer(status, {{"error", why}});
    return {};
}

bool PushListener::authenticated(const HttpRequest& request)
{
    int status = 0;
    return keyCheck_(request.bearerToken(), status).isEmpty();
}

HttpResponse PushListener::handle(const HttpRequest& request, const QString&)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &parseError);
    if (!document.isObject())
        return answer(400, {{"error", "The body is not a JSON object: " + parseError.errorString()}});
    int status = 200;
    const QJsonObject reply = handler_(request.path.mid(1), document.object(), status);
    return answer(status, reply);
}

} // namespace GatewayServer
