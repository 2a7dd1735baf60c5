#include "GatewayServer/PushListener.h"

#include "Foundation/Text/Encoding.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <string_view>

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

/// The body with what JSON's parser refuses inside a string written as a JSON escape, so that the request is refused
/// naming the field that holds it rather than as no JSON at all: a control character as itself, and each byte that
/// begins no UTF-8 sequence (a stray byte, an overlong form, a surrogate's) as U+FFFE, which no text of the project
/// may hold either. Outside the strings the body stays as it came.
QByteArray withStringsEscaped(const QByteArray& body)
{
    QByteArray escaped;
    escaped.reserve(body.size());
    bool inString = false;
    std::string_view rest(body.constData(), static_cast<std::size_t>(body.size()));
    while (!rest.empty()) {
        const auto byte = static_cast<unsigned char>(rest.front());
        if (!inString || byte < 0x80) {
            if (inString && byte < 0x20) {
                escaped.append(QByteArray("\\u00") + QByteArray::number(byte, 16).rightJustified(2, '0'));
            } else {
                escaped.append(static_cast<char>(byte));
                if (byte == '"')
                    inString = !inString;
                else if (inString && byte == '\\' && rest.size() > 1) {
                    escaped.append(rest[1]);
                    rest.remove_prefix(1);
                }
            }
            rest.remove_prefix(1);
            continue;
        }
        const std::string_view before = rest;
        if (Utilities::EncodingHelpers::takeCodePoint(rest))
            escaped.append(before.data(), static_cast<qsizetype>(before.size() - rest.size()));
        else {
            escaped.append("\\ufffe");
            rest.remove_prefix(1);
        }
    }
    return escaped;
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
    const QJsonDocument document = QJsonDocument::fromJson(withStringsEscaped(request.body), &parseError);
    if (!document.isObject())
        return answer(400, {{"error", "The body is not a JSON object: " + parseError.errorString()}});
    int status = 200;
    // What the project refuses is refused before it reaches it; a refusal that comes from further in still answers
    // this request alone, rather than ending the server from its event handler.
    try {
        const QJsonObject reply = handler_(request.path.mid(1), document.object(), status, request.caller);
        return answer(status, reply);
    } catch (const std::exception& failure) {
        return answer(500, {{"error", QString("The gateway could not take the request: ") + failure.what()}});
    }
}

} // namespace GatewayServer
