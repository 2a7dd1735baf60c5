#pragma once

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSslSocket;

namespace ModelStoreServer {

/// One request as it came: the method, the path without its query, lower-case header names, and the body unless it
/// was streamed to a file.
struct HttpRequest {
    QByteArray method;
    QString path;
    QMap<QByteArray, QByteArray> headers;
    qint64 contentLength = 0;
    QByteArray body;
    QString peer;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

/// What goes back: a JSON body, or a file sent from disk in pieces.
struct HttpResponse {
    int status = 200;
    QByteArray body;
    QString filePath;
    qint64 fileSize = 0;
};

/// What a connection asks of the server that owns it.
class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    /// Called once the headers are in: a non-empty path tells the connection to write the body there, aside, in place
    /// of keeping it in memory. A response with an error status refuses the request before its body is read.
    virtual QString uploadTarget(const HttpRequest& request, HttpResponse& refusal) = 0;
    /// With the body in memory, or, for an upload, in `uploaded` (already renamed into place).
    virtual HttpResponse handle(const HttpRequest& request, const QString& uploaded) = 0;
};

/// HTTP/1.1 over one TLS socket, with keep-alive. A large body is never held in memory: an upload goes to a file as
/// it arrives, with the socket's buffer bounded, and a download is written as the socket drains.
class HttpConnection : public QObject {
public:
    HttpConnection(QSslSocket* socket, HttpHandler& handler, QObject* parent);
    ~HttpConnection() override;

    static constexpr qint64 maxHeaderBytes = 64 * 1024;
    static constexpr qint64 maxBodyBytes = 64 * 1024 * 1024;

private:
    enum class State { Headers, Body, Upload, Sending, Closing };

    void readInput();
    bool parseHeaders();
    void finishRequest(const QString& uploaded);
    void send(const HttpResponse& response);
    void sendMore();
    void refuse(int status, const QString& text);
    void reset();

    QSslSocket* socket_;
    HttpHandler& handler_;
    State state_ = State::Headers;
    QByteArray buffer_;
    HttpRequest request_;
    std::unique_ptr<QFile> upload_;
    QString uploadTarget_;
    qint64 received_ = 0;
    std::unique_ptr<QFile> download_;
    qint64 sent_ = 0;
    qint64 toSend_ = 0;
};

/// Where an upload to `target` is written until its body is all in; it is then renamed to `target`.
inline QString partialPathOf(const QString& target)
{
    return target + ".partial";
}

/// "HTTP/1.1 404 Not Found"'s middle.
QByteArray reasonPhrase(int status);

} // namespace ModelStoreServer
