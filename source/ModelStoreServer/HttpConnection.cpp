#include "ModelStoreServer/HttpConnection.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslSocket>

namespace ModelStoreServer {

namespace {

constexpr qint64 chunkBytes = 256 * 1024;
/// The most that waits in the socket while a file is sent, and the most that it reads ahead of an upload.
constexpr qint64 bufferedBytes = 1024 * 1024;

} // namespace

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

HttpConnection::HttpConnection(QSslSocket* socket, HttpHandler& handler, QObject* parent)
    : QObject(parent), socket_(socket), handler_(handler)
{
    socket_->setParent(this);
    socket_->setReadBufferSize(bufferedBytes);
    request_.peer = socket_->peerAddress().toString();
    connect(socket_, &QSslSocket::readyRead, this, &HttpConnection::readInput);
    connect(socket_, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::sendMore);
    connect(socket_, &QSslSocket::disconnected, this, &QObject::deleteLater);
    connect(socket_, &QSslSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            socket_->abort();
    });
}

HttpConnection::~HttpConnection()
{
    if (upload_) {
        upload_->close();
        upload_->remove();
    }
}

void HttpConnection::reset()
{
    request_ = HttpRequest{};
    request_.peer = socket_->peerAddress().toString();
    upload_.reset();
    uploadTarget_.clear();
    received_ = 0;
    download_.reset();
    sent_ = toSend_ = 0;
    state_ = State::Headers;
}

void HttpConnection::readInput()
{
    while (true) {
        if (state_ == State::Headers) {
            buffer_.append(socket_->readAll());
            if (!parseHeaders())
                return;
        } else if (state_ == State::Body) {
            buffer_.append(socket_->read(request_.contentLength - buffer_.size()));
            if (buffer_.size() < request_.contentLength)
                return;
            request_.body = buffer_;
            buffer_.clear();
            finishRequest({});
        } else if (state_ == State::Upload) {
            // What came with the headers first, then straight from the socket.
            QByteArray piece = buffer_.isEmpty()
                                   ? socket_->read(std::min(chunkBytes, request_.contentLength - received_))
                                   : buffer_.left(request_.contentLength - received_);
            if (!buffer_.isEmpty())
                buffer_.remove(0, piece.size());
            if (piece.isEmpty() && received_ < request_.contentLength)
                return;
            if (upload_->write(piece) != piece.size()) {
                refuse(500, "Cannot write the file");
                return;
            }
            received_ += piece.size();
            if (received_ < request_.contentLength)
                continue;
            const QString partial = upload_->fileName();
            const bool flushed = upload_->flush() && upload_->error() == QFile::NoError;
            upload_->close();
            upload_.reset();
            QFile::remove(uploadTarget_);
            if (!flushed || !QFile::rename(partial, uploadTarget_)) {
                QFile::remove(partial);
                refuse(500, "Cannot keep the file");
                return;
            }
            finishRequest(uploadTarget_);
        } else {
            return; // a response is going out: the next request waits in the socket
        }
    }
}

bool HttpConnection::parseHeaders()
{
    const qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer_.size() > maxHeaderBytes)
            refuse(431, "The request's headers are too long");
        return false;
    }
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    buffer_.remove(0, end + 4);
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        refuse(400, "Not an HTTP request");
        return false;
    }
    request_.method = first[0];
    request_.path = QString::fromUtf8(QByteArray::fromPercentEncoding(first[1].split('?').value(0)));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request_.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    bool ok = true;
    const QByteArray length = request_.header("content-length");
    request_.contentLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
    if (!ok || request_.contentLength < 0 || !request_.header("transfer-encoding").isEmpty()) {
        refuse(411, "A request needs its Content-Length");
        return false;
    }
    HttpResponse refusal{0, {}, {}, 0};
    uploadTarget_ = handler_.uploadTarget(request_, refusal);
    if (refusal.status >= 400) {
        send(refusal);
        state_ = State::Closing; // the body that was refused is not read
        socket_->disconnectFromHost();
        return false;
    }
    if (!uploadTarget_.isEmpty()) {
        upload_ = std::make_unique<QFile>(partialPathOf(uploadTarget_));
        if (!upload_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            upload_.reset();
            refuse(500, "Cannot write the file");
            return false;
        }
        received_ = 0;
        state_ = State::Upload;
    } else if (request_.contentLength > maxBodyBytes) {
        refuse(413, "The request is too large");
        return false;
    } else {
        state_ = State::Body;
    }
    return true;
}

void HttpConnection::finishRequest(const QString& uploaded)
{
    send(handler_.handle(request_, uploaded));
}

void HttpConnection::refuse(int status, const QString& text)
{
    if (upload_) {
        upload_->close();
        upload_->remove();
        upload_.reset();
    }
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(QJsonObject{{"error", text}}).toJson(QJsonDocument::Compact);
    send(response);
    state_ = State::Closing;
    socket_->disconnectFromHost();
}

void HttpConnection::send(const HttpResponse& response)
{
    const bool isFile = !response.filePath.isEmpty();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    head += isFile ? "Content-Type: application/octet-stream\r\n" : "Content-Type: application/json\r\n";
    head += "Content-Length: " + QByteArray::number(isFile ? response.fileSize : response.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n\r\n";
    socket_->write(head);
    if (!isFile) {
        socket_->write(response.body);
        const State previous = state_;
        reset();
        if (previous == State::Closing)
            state_ = State::Closing;
        else if (socket_->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
        return;
    }
    download_ = std::make_unique<QFile>(response.filePath);
    if (!download_->open(QIODevice::ReadOnly)) {
        socket_->abort(); // the headers promised a body that cannot come
        return;
    }
    toSend_ = response.fileSize;
    sent_ = 0;
    state_ = State::Sending;
    sendMore();
}

void HttpConnection::sendMore()
{
    if (state_ != State::Sending || !download_)
        return;
    while (sent_ < toSend_ && socket_->encryptedBytesToWrite() + socket_->bytesToWrite() < bufferedBytes) {
        const QByteArray piece = download_->read(std::min(chunkBytes, toSend_ - sent_));
        if (piece.isEmpty()) {
            socket_->abort();
            return;
        }
        socket_->write(piece);
        sent_ += piece.size();
    }
    if (sent_ >= toSend_) {
        reset();
        if (socket_->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
    }
}

} // namespace ModelStoreServer
