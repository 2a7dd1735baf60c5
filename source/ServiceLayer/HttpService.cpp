#include "ServiceLayer/HttpService.h"

#include "ServiceLayer/PeerIdentity.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

constexpr qint64 chunkBytes = 256 * 1024;
/// The most that the socket reads ahead of a body that the server takes.
constexpr qint64 bufferedBytes = 1024 * 1024;
/// The most that the socket reads ahead while it waits for a request's headers, or for its end after a refusal: a
/// peer that has proved nothing is held in far less than `bufferedBytes`.
constexpr qint64 headerBufferBytes = 64 * 1024;
/// The most of what a connection was sent that may wait for its peer, the kernel's part counted, when its next
/// request is read: a peer that pipelines requests and reads no answers holds that and an answer, and costs the
/// server's thread no more requests. Counting the socket's own buffer alone, with a mebibyte, another account's 256
/// such peers took the store to 400 MB while the kernel's buffers took megabytes each, and held another's request
/// for seconds.
constexpr qint64 answerBacklogBytes = 64 * 1024;
/// How often what the kernel holds for a peer is looked at again while the next request waits for it: its sending
/// gives no signal.
constexpr int peerWatchMs = 50;
/// What a download puts into the socket at a time, once the socket has sent what it held before.
constexpr qint64 downloadPieceBytes = 64 * 1024;
/// What the socket reads ahead while a request is answered (`nextRequest` reads on).
constexpr qint64 answeringBufferBytes = 16 * 1024;
/// How long a connection that is being closed after its answer may take to go; and one whose body was refused as
/// the server stops (`HttpService::drain`), whose peer may take longer to read the refusal while it sends.
constexpr int closingMs = 1000;
constexpr int drainingClosingMs = 10'000;
/// What the socket of a connection being closed after a refusal reads ahead at a time of the request that the peer
/// sends on, and the most of it that is read and dropped beyond what had come when it was refused and what the
/// system's buffer takes of the connection (`holdReceiveBuffer`): of a peer that has proved nothing, and of one whose
/// request proved who sends it, whose system may hold its own megabytes under way (up to 4 MiB in Linux's default).
constexpr qint64 lingeringBufferBytes = 4 * 1024;
constexpr qint64 lingeringBytes = 1024 * 1024;
constexpr qint64 provedLingeringBytes = 8 * 1024 * 1024;

/// Keeps the system's buffer of what comes on a socket at the size that it has, which it otherwise grows as the
/// socket is read, and gives that size. A size set is doubled, and bounded by net.core.rmem_max: a buffer that such a
/// size would shrink below what it holds drops what comes until the peer sends it again, a fifth of a second later;
/// it is left as it is.
qint64 holdReceiveBuffer(int descriptor)
{
    static const int largest = [] {
        std::ifstream file("/proc/sys/net/core/rmem_max");
        int bytes = 0;
        return file >> bytes ? bytes : 0;
    }();
    int size = 0;
    socklen_t length = sizeof size;
    if (descriptor < 0 || ::getsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return 0;
    if (int half = size / 2; half <= largest)
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &half, sizeof half);
    return size;
}

int milliseconds(const QSettings& settings, const char* key, int fallback)
{
    bool ok = false;
    const double seconds = settings.value(key).toDouble(&ok);
    return ok && seconds > 0 && seconds < 86400 ? static_cast<int>(seconds * 1000) : fallback;
}

int count(const QSettings& settings, const char* key, int fallback)
{
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

HttpLimits HttpLimits::read(const QSettings& settings)
{
    HttpLimits limits;
    limits.maxConnections = count(settings, "Http/MaxConnections", limits.maxConnections);
    limits.maxConnectionsPerCaller =
        count(settings, "Http/MaxConnectionsPerCaller",
              count(settings, "Http/MaxConnectionsPerAddress", limits.maxConnectionsPerCaller));
    limits.maxTlsConnections = count(settings, "Http/MaxTlsConnections", limits.maxTlsConnections);
    limits.idleTimeoutMs = milliseconds(settings, "Http/IdleTimeout", limits.idleTimeoutMs);
    limits.headerTimeoutMs = milliseconds(settings, "Http/HeaderTimeout", limits.headerTimeoutMs);
    limits.transferTimeoutMs = milliseconds(settings, "Http/TransferTimeout", limits.transferTimeoutMs);
    limits.bodyBudgetBytes = qint64{count(settings, "Http/BodyBudget", int(limits.bodyBudgetBytes >> 20))} << 20;
    limits.callerBodyBytes = qint64{count(settings, "Http/CallerBodyBudget", int(limits.callerBodyBytes >> 20))} << 20;
    limits.headerBudgetBytes = qint64{count(settings, "Http/HeaderBudget", int(limits.headerBudgetBytes >> 20))} << 20;
    limits.callerHeaderBytes = qint64{count(settings, "Http/CallerHeaderBudget", int(limits.callerHeaderBytes >> 20))}
                               << 20;
    return limits;
}

QString HttpRequest::bearerToken() const
{
    const QByteArray authorization = header("authorization");
    return authorization.startsWith("Bearer ") ? QString::fromLatin1(authorization.mid(7).trimmed()) : QString();
}

HttpResponse HttpResponse::failure(int status, const QString& text)
{
    HttpResponse response;
    response.status = status;
    response.body = QJsonDocument(QJsonObject{{"error", text}}).toJson(QJsonDocument::Compact);
    return response;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return "Status";
    }
}

HttpService::HttpService(HttpHandler& handler, QObject* parent)
    : QObject(parent), handler_(handler), listeners_([this](qintptr descriptor) { accept(descriptor); })
{
    answering_.setSingleShot(true);
    connect(&answering_, &QTimer::timeout, this, &HttpService::answerNext);
}

void HttpService::schedule(HttpConnection* connection, const QString& holder)
{
    std::deque<QPointer<HttpConnection>>& queue = waiting_[holder];
    if (queue.empty())
        turns_.push_back(holder);
    queue.emplace_back(connection);
    if (!answering_.isActive())
        answering_.start(0);
}

void HttpService::answerNext()
{
    // One request, then what the sockets have brought is read (a timer of no time runs after them), so that a
    // request that has come meanwhile takes its place in the turns.
    while (!turns_.empty()) {
        const QString holder = std::move(turns_.front());
        turns_.pop_front();
        std::deque<QPointer<HttpConnection>>& queue = waiting_[holder];
        QPointer<HttpConnection> next;
        while (!queue.empty() && !next) {
            next = queue.front();
            queue.pop_front();
        }
        if (queue.empty())
            waiting_.erase(holder);
        else
            turns_.push_back(holder);
        if (next) {
            next->answerNow();
            break;
        }
    }
    if (!turns_.empty())
        answering_.start(0);
}

HttpService::~HttpService()
{
    // The connections go first, while the counts that they leave are still here.
    for (HttpConnection* connection : findChildren<HttpConnection*>(QString(), Qt::FindDirectChildrenOnly))
        delete connection;
}

bool HttpService::listen(const QHostAddress& address, quint16 port, QString& error)
{
    if (port != 0 && listeners_.listensOn({address}, port))
        return true;
    const ListenerSet::Outcome outcome = listeners_.listen({address}, port);
    if (!outcome.problems.isEmpty()) {
        error = outcome.problems.join("; ");
        return false;
    }
    return true;
}

void HttpService::close()
{
    listeners_.close();
}

void HttpService::drain(std::function<void()> drained)
{
    listeners_.close();
    draining_ = true;
    drained_ = std::move(drained);
    const QList<HttpConnection*> connections = findChildren<HttpConnection*>(QString(), Qt::FindDirectChildrenOnly);
    for (HttpConnection* connection : connections)
        connection->drain();
    if (total_ == 0 && drained_)
        QMetaObject::invokeMethod(this, std::exchange(drained_, nullptr), Qt::QueuedConnection);
}

bool HttpService::isListening() const
{
    return listeners_.isListening();
}

quint16 HttpService::port() const
{
    // The port that the system chose, when port 0 was asked for.
    for (const QHostAddress& address : listeners_.addresses()) {
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(static_cast<int>(listeners_.listener(address)), reinterpret_cast<sockaddr*>(&bound),
                          &length) == 0) {
            quint16 port = 0;
            if (bound.ss_family == AF_INET)
                port = ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
            else if (bound.ss_family == AF_INET6)
                port = ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
            return port;
        }
    }
    return 0;
}

void HttpService::accept(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    QHostAddress peer;
    if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        peer.setAddress(reinterpret_cast<const sockaddr*>(&address));
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    const QString key = isV4 ? QHostAddress(v4).toString() : peer.toString();
    // The limit is read at each connection: it may be lowered while the server runs. A peer of this computer is
    // counted for its account, whatever address of it it comes from.
    open_.setBounds(std::min({limits_.maxConnections, ListenerSet::descriptorsForConnections(),
                              encrypts_ ? limits_.maxTlsConnections : limits_.maxConnections}),
                    limits_.maxConnectionsPerCaller);
    PeerIdentity identity;
    if (!open_.isFull())
        if (const KernelSocket local = KernelSocket::peerOf(static_cast<int>(descriptor));
            local.state == KernelSocket::State::Held)
            identity = {PeerIdentity::Source::Kernel, local.uid, {}};
    const QString caller = CallerBudget::callerOf(identity, peer);
    if (!open_.take(caller, 1) && !(makeRoomFor(caller) && open_.take(caller, 1))) {
        ::close(static_cast<int>(descriptor));
        return;
    }
    QTcpSocket* socket = nullptr;
    if (makeSocket_) {
        socket = makeSocket_(descriptor);
    } else {
        socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            socket = nullptr;
        }
    }
    if (!socket) {
        open_.give(caller, 1);
        ::close(static_cast<int>(descriptor));
        return;
    }
    ++total_;
    new HttpConnection(socket, *this, key, caller);
}

bool HttpService::makeRoomFor(const QString& caller)
{
    // The peers that proved no account hold their share, and one network more of them than this one: one of that
    // network's connections that waits for a request gives way, so that a peer of any other network (a user who will
    // log in among them) finds room however many networks a stranger speaks from. A connection on which a user has
    // logged in, or sent a token, is that user's (`countFor`), never the network's, and never gives way.
    const QString most = open_.makesRoomFor(caller);
    if (most.isEmpty())
        return false;
    for (HttpConnection* connection : findChildren<HttpConnection*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!connection->counted_ || connection->caller_ != most ||
            connection->state_ != HttpConnection::State::Headers)
            continue;
        connection->counted_ = false;
        forget(most);
        connection->socket_->abort();
        connection->deleteLater();
        return true;
    }
    return false;
}

void HttpService::countFor(HttpConnection* connection, const QString& caller)
{
    // Only a connection counted for its network moves: one of this computer's accounts stays its account's.
    if (!connection->counted_ || !CallerBudget::isUnproved(connection->caller_) || caller.isEmpty() ||
        CallerBudget::isUnproved(caller) || !open_.move(connection->caller_, caller, 1))
        return;
    connection->releaseHeaders();
    connection->caller_ = caller;
    connection->request_.caller = caller;
}

std::vector<CutRequest> HttpService::cut()
{
    std::vector<CutRequest> cut;
    for (HttpConnection* connection : findChildren<HttpConnection*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (std::optional<CutRequest> request = connection->cutOff())
            cut.push_back(std::move(*request));
        connection->socket_->abort();
    }
    return cut;
}

void HttpService::forget(const QString& caller)
{
    --total_;
    open_.give(caller, 1);
    if (draining_ && total_ == 0 && drained_)
        QMetaObject::invokeMethod(this, std::exchange(drained_, nullptr), Qt::QueuedConnection);
}

bool HttpService::reserveBody(const QString& holder, qint64 bytes)
{
    bodies_.setBounds(limits_.bodyBudgetBytes, limits_.callerBodyBytes);
    return bodies_.take(holder, bytes);
}

void HttpService::releaseBody(const QString& holder, qint64 bytes)
{
    bodies_.give(holder, bytes);
}

bool HttpService::reserveHeaders(const QString& caller, qint64 bytes)
{
    headers_.setBounds(limits_.headerBudgetBytes, limits_.callerHeaderBytes);
    return headers_.take(caller, bytes);
}

void HttpService::releaseHeaders(const QString& caller, qint64 bytes)
{
    headers_.give(caller, bytes);
}

HttpConnection::HttpConnection(QTcpSocket* socket, HttpService& service, const QString& peer, const QString& caller)
    : QObject(&service), socket_(socket), service_(service), handler_(service.handler_), peer_(peer), caller_(caller),
      timer_(new QTimer(this))
{
    socket_->setParent(this);
    socket_->setReadBufferSize(headerBufferBytes);
    request_.peer = peer_;
    request_.caller = caller_;
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &HttpConnection::timedOut);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::readInput);
    connect(socket_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            socket_->abort();
        if (socket_->state() == QAbstractSocket::UnconnectedState)
            deleteLater();
    });
    arm(service_.limits().idleTimeoutMs);
    if (auto* tls = qobject_cast<QSslSocket*>(socket_)) {
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &HttpConnection::wrote);
        tls->startServerEncryption();
    } else {
        connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::wrote);
    }
}

HttpConnection::~HttpConnection()
{
    if (upload_) {
        upload_->close();
        upload_->remove();
    }
    releaseBody();
    releaseHeaders();
    if (counted_)
        service_.forget(caller_);
}

void HttpConnection::releaseBody()
{
    if (bodyReserved_ > 0)
        service_.releaseBody(bodyHolder_, bodyReserved_);
    bodyReserved_ = 0;
    bodyClock_.invalidate();
}

bool HttpConnection::countHeaders()
{
    const qint64 held = buffer_.size() > HttpLimits::freeHeaderBytes ? buffer_.size() : 0;
    if (held > headersCounted_ && !service_.reserveHeaders(caller_, held - headersCounted_))
        return false;
    if (held < headersCounted_)
        service_.releaseHeaders(caller_, headersCounted_ - held);
    headersCounted_ = held;
    return true;
}

void HttpConnection::releaseHeaders()
{
    service_.releaseHeaders(caller_, std::exchange(headersCounted_, 0));
}

void HttpConnection::arm(int milliseconds)
{
    timer_->start(milliseconds);
}

qint64 HttpConnection::pendingOutput() const
{
    const auto* tls = qobject_cast<const QSslSocket*>(socket_);
    return socket_->bytesToWrite() + (tls ? tls->encryptedBytesToWrite() : 0);
}

qint64 HttpConnection::waitingForPeer() const
{
    // The kernel's part: what it holds for the peer that the peer has not acknowledged.
    int queued = 0;
    const int descriptor = static_cast<int>(socket_->socketDescriptor());
    if (descriptor < 0 || ::ioctl(descriptor, SIOCOUTQ, &queued) != 0)
        queued = 0;
    return pendingOutput() + queued;
}

void HttpConnection::drain()
{
    switch (state_) {
    case State::Headers:
        // Idle, or a request of which only a part has come, and which is not read on: it is told why, and what its
        // peer sends on of it waits unread while the peer reads that (`close`), as a body's does.
        if (buffer_.isEmpty() && socket_->bytesAvailable() == 0)
            close();
        else
            sendLast(HttpResponse::failure(503, "The server is stopping: send the request again once it runs"),
                     std::numeric_limits<qint64>::max()); // its length is not known
        return;
    case State::Body:
    case State::Upload:
        // A body still coming is not waited for: nothing of it is kept, and the client hears why.
        refuse(503, "The server is stopping before the request's body has come: nothing of it is kept; send it "
                    "again once the server runs");
        return;
    case State::Answering: // its answer comes, and goes out, before the connection is closed
    case State::Sending:
    case State::Closing: return;
    }
}

std::optional<CutRequest> HttpConnection::cutOff() const
{
    if (state_ != State::Answering && state_ != State::Sending)
        return std::nullopt; // nothing taken, or its answer gone
    CutRequest cut{.peer = peer_, .method = request_.method, .path = request_.path};
    if (state_ == State::Sending) {
        // What the peer's system has not acknowledged is still the server's, in the socket or the kernel.
        const qint64 out = download_ ? sent_ : answerBytes_;
        cut.answered = true;
        cut.taken = std::clamp<qint64>(out - waitingForPeer(), 0, answerBytes_);
        cut.size = answerBytes_;
    }
    return cut;
}

void HttpConnection::nextRequest()
{
    if (service_.isDraining()) {
        close();
        return;
    }
    releaseBody();
    request_ = HttpRequest{};
    proved_ = false;
    request_.peer = peer_;
    request_.caller = caller_;
    upload_.reset();
    uploadTarget_.clear();
    received_ = 0;
    download_.reset();
    sent_ = toSend_ = 0;
    state_ = State::Headers;
    socket_->setReadBufferSize(headerBufferBytes);
    arm(buffer_.isEmpty() ? service_.limits().idleTimeoutMs : service_.limits().headerTimeoutMs);
    // A pipelined request may already wait in the buffer or the socket.
    if (!buffer_.isEmpty() || socket_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::readInput, Qt::QueuedConnection);
}

void HttpConnection::readInput()
{
    bool more = true;
    while (more) {
        switch (state_) {
        case State::Headers: more = parseHeaders(); break;
        case State::Body: more = readBody(); break;
        case State::Upload: more = readUpload(); break;
        case State::Closing: discard(); return;
        default: return; // an answer is going out: the next request waits in the socket
        }
    }
}

bool HttpConnection::parseHeaders()
{
    const HttpLimits& limits = service_.limits();
    qsizetype end = buffer_.indexOf("\r\n\r\n");
    if (end < 0) {
        const bool wasEmpty = buffer_.isEmpty();
        buffer_.append(socket_->read(limits.maxHeaderBytes + 4 - buffer_.size()));
        if (wasEmpty && !buffer_.isEmpty())
            arm(limits.headerTimeoutMs);
        end = buffer_.indexOf("\r\n\r\n");
    }
    if (end < 0) {
        if (buffer_.size() > limits.maxHeaderBytes)
            refuse(431, "The request's headers are too long");
        else if (!countHeaders())
            refuse(503, "The server holds too many unfinished requests: send it again later");
        return false;
    }
    const QList<QByteArray> lines = buffer_.left(end).split('\n');
    buffer_.remove(0, end + 4);
    releaseHeaders();
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        refuse(400, "Not an HTTP request");
        return false;
    }
    request_.method = first[0];
    request_.path = QString::fromUtf8(QByteArray::fromPercentEncoding(first[1].split('?').value(0)));
    // Every Content-Length, each perhaps a list, must give one length: lengths that disagree leave the request's end in
    // doubt, and it is refused at once.
    QList<QByteArray> lengths;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed().toLower();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request_.headers.insert(name, value);
        if (name == "content-length")
            for (const QByteArray& item : value.split(','))
                lengths << item.trimmed();
    }
    if (std::any_of(lengths.begin(), lengths.end(), [&](const QByteArray& item) { return item != lengths.first(); })) {
        refuse(400, "The request's Content-Length headers disagree");
        return false;
    }
    bool ok = true;
    const QByteArray length = lengths.value(0);
    if (!length.isEmpty())
        request_.headers.insert("content-length", length);
    request_.contentLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
    if (!ok || request_.contentLength < 0 || !request_.header("transfer-encoding").isEmpty()) {
        refuse(411, "A request needs its Content-Length");
        return false;
    }
    HttpResponse refusal{0, {}, {}, 0};
    uploadTarget_ = handler_.uploadTarget(request_, refusal);
    if (refusal.status < 400 && request_.contentLength > limits.unauthenticatedBodyBytes) {
        proved_ = handler_.authenticated(request_);
        if (!proved_)
            refusal = HttpResponse::failure(401, "Login failed: not logged in");
    }
    proved_ = proved_ || !refusal.proves.isEmpty();
    if (refusal.status >= 400) {
        sendLast(refusal, std::max<qint64>(request_.contentLength - buffer_.size(), 0)); // the body is not taken
        return false;
    }
    windowStart_ = 0;
    arm(limits.transferTimeoutMs);
    // A body that the server takes comes in larger pieces.
    socket_->setReadBufferSize(bufferedBytes);
    if (!uploadTarget_.isEmpty()) {
        upload_ = std::make_unique<QFile>(partialPathOf(uploadTarget_));
        if (!upload_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const int failure = errno;
            const QString words = upload_->errorString();
            upload_.reset();
            refuseUpload("Cannot make the file", failure, words);
            return false;
        }
        received_ = 0;
        state_ = State::Upload;
        continueIfAsked(first[2]);
    } else if (request_.contentLength > limits.maxBodyBytes) {
        refuse(413, "The request is too large");
        return false;
    } else {
        if (request_.contentLength > headerBufferBytes) {
            // Held in memory until it is answered: within the budgets, and in its time.
            bodyHolder_ = handler_.holderOf(request_);
            if (!service_.reserveBody(bodyHolder_, request_.contentLength)) {
                refuse(503, "The server holds too many request bodies: send it again later");
                return false;
            }
            bodyReserved_ = request_.contentLength;
            // Room for what the budget holds for it, taken from the system only as the body comes.
            buffer_.reserve(request_.contentLength);
            bodyAllowedMs_ = limits.transferTimeoutMs + request_.contentLength * 1000 / limits.bodyMinimumRate;
            bodyClock_.start();
        }
        state_ = State::Body;
        continueIfAsked(first[2]);
    }
    return true;
}

void HttpConnection::continueIfAsked(const QByteArray& version)
{
    // A client that waits to hear before it sends its body ("Expect: 100-continue") hears once the body is to be read;
    // one whose body is refused has had the refusal instead, and sends nothing. Unasked, or once the body has begun to
    // come, no such answer goes.
    if (request_.contentLength > 0 && version != "HTTP/1.0" && buffer_.isEmpty() &&
        request_.header("expect").toLower() == "100-continue")
        socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
}

bool HttpConnection::readBody()
{
    if (buffer_.size() < request_.contentLength)
        buffer_.append(socket_->read(request_.contentLength - buffer_.size()));
    received_ = std::min<qint64>(buffer_.size(), request_.contentLength);
    if (buffer_.size() < request_.contentLength)
        return false;
    if (buffer_.size() == request_.contentLength) {
        request_.body = std::exchange(buffer_, QByteArray());
    } else {
        request_.body = buffer_.left(request_.contentLength);
        buffer_.remove(0, request_.contentLength);
        buffer_.squeeze();
    }
    finishRequest({});
    return true;
}

bool HttpConnection::readUpload()
{
    // What came with the headers first, then straight from the socket.
    const qint64 rest = request_.contentLength - received_;
    QByteArray piece = buffer_.isEmpty() ? socket_->read(std::min(chunkBytes, rest)) : buffer_.left(rest);
    if (!buffer_.isEmpty())
        buffer_.remove(0, piece.size());
    if (piece.isEmpty() && rest > 0)
        return false;
    if (upload_->write(piece) != piece.size()) {
        const int failure = errno;
        refuseUpload("Cannot write the file", failure, upload_->errorString());
        return false;
    }
    received_ += piece.size();
    if (received_ < request_.contentLength)
        return true;
    const QString partial = upload_->fileName();
    const bool flushed = upload_->flush() && upload_->error() == QFile::NoError;
    int failure = flushed ? 0 : errno;
    QString words = flushed ? QString() : upload_->errorString();
    upload_->close();
    upload_.reset();
    QFile::remove(uploadTarget_);
    if (!flushed || !QFile::rename(partial, uploadTarget_)) {
        if (flushed) {
            failure = errno;
            words = QString::fromLocal8Bit(std::strerror(failure));
        }
        QFile::remove(partial);
        refuseUpload("Cannot keep the file", failure, words);
        return false;
    }
    finishRequest(uploadTarget_);
    return true;
}

void HttpConnection::finishRequest(const QString& uploaded)
{
    state_ = State::Answering;
    // Nothing more is read until the answer has gone: what the peer sends meanwhile waits in the kernel, beyond the
    // little that the socket reads ahead. Left at a body's size, a TLS socket read ahead megabytes of a peer that
    // pipelines requests and reads no answers.
    socket_->setReadBufferSize(answeringBufferBytes);
    if (uploaded.isEmpty()) {
        const QPointer<HttpConnection> self(this);
        const auto reply = [self](const HttpResponse& response) {
            if (self && self->state_ == State::Answering)
                self->send(response);
        };
        if (handler_.handleLater(request_, reply))
            return;
    }
    // An upload that is in is taken at once: its file lies in place, and a peer that went while it waited for its
    // turn would leave it untaken.
    if (!uploaded.isEmpty()) {
        send(handler_.handle(request_, uploaded));
        return;
    }
    service_.schedule(this, handler_.holderOf(request_));
}

void HttpConnection::answerNow()
{
    if (state_ == State::Answering)
        send(handler_.handle(request_, {}));
}

void HttpConnection::refuse(int status, const QString& text)
{
    const qint64 coming = state_ == State::Body || state_ == State::Upload ? request_.contentLength - received_
                          : state_ == State::Headers                       ? request_.contentLength - buffer_.size()
                                                                           : 0;
    if (upload_) {
        upload_->close();
        upload_->remove();
        upload_.reset();
    }
    sendLast(HttpResponse::failure(status, text), std::max<qint64>(coming, 0));
}

void HttpConnection::sendLast(const HttpResponse& response, qint64 coming)
{
    // The connection is closed here, after the refusal has had its time to be read while the request is still
    // coming (`close`), never by the turn of a next request: while the server stopped, that turn closed it at once
    // after the refusal, what the peer sent on was reset, and a client whose next write came before its read of the
    // refusal (curl, "000") heard nothing.
    last_ = true;
    send(response);
    close(coming);
}

void HttpConnection::refuseUpload(const QString& doing, int failure, const QString& words)
{
    const qint64 written = received_;
    QString text = doing + " (" + words + ")";
    int status = 500;
    if (failure == ENOSPC || failure == EDQUOT) {
        // The disk that the file was to lie on, as it is now that what was written of it has gone.
        if (upload_) {
            upload_->close();
            upload_->remove();
            upload_.reset();
        }
        struct statvfs disk {};
        const QString folder = QFileInfo(uploadTarget_).path();
        const bool known = ::statvfs(folder.toLocal8Bit().constData(), &disk) == 0;
        constexpr qint64 mebibyte = 1024 * 1024;
        const auto mib = [](std::uint64_t blocks, std::uint64_t size) {
            return QString::number(static_cast<qint64>(blocks * size / mebibyte));
        };
        status = 507;
        text = "The server's disk is full (" + words + "): " + QString::number(written) + " of the file's " +
               QString::number(request_.contentLength) + " bytes had come when it had no room left" +
               (known ? ", and " + mib(disk.f_bavail, disk.f_frsize) + " MiB of its " +
                            mib(disk.f_blocks, disk.f_frsize) + " MiB are free"
                      : QString()) +
               "; nothing of the file is kept: send it again once there is room";
    }
    handler_.uploadRefused(request_, status, text);
    refuse(status, text);
}

void HttpConnection::close(qint64 coming)
{
    // No request more is read: the connection goes once the answer has had a moment to leave, whether or not the
    // peer reads it.
    state_ = State::Closing;
    download_.reset();
    releaseBody();
    releaseHeaders();
    buffer_.clear();
    buffer_.squeeze();
    socket_->setReadBufferSize(headerBufferBytes);
    if (coming > 0) {
        // The peer is still sending the request that was refused, and a socket closed with data unread is reset: the
        // peer's system may then drop the answer before the peer has read it, and a client that sends on until its
        // write fails says that no answer came (curl's upload refused for a full disk said "000"). So the connection
        // stays until the peer has gone, the body has all come, or the wait is over, and what the peer sends on is
        // read and dropped meanwhile (`discard`), so that its close is seen as it comes: left unread, a peer that had
        // sent more than the socket's few kilobytes before it read its answer and went (curl, refused as its 50 MB
        // upload began) held the connection to the end of the wait, and a server that stopped waited 10 s for it.
        // Nothing is read beyond what had come when it was refused, what the system's buffer takes of the connection
        // (which grew as the server read a fast upload, and with it what the peer has under way) and
        // `lingeringBytes`, or `provedLingeringBytes` of a request that proved who sends it (five curls refused as
        // their 50 MB uploads began sent up to their own systems' buffers, some 4 MB, before they went): a peer that
        // never reads its answer costs the server that reading at most, and is still not reset before the wait is
        // over (reset at that bound, curl under load, still writing as it had not read its refusal, said "000").
        // The system's buffer
        // keeps the size that it has (`holdReceiveBuffer`): grown as the server read, it took strangers' refused
        // bodies of 4 MiB whole before their connections were closed.
        int queued = 0;
        const int descriptor = static_cast<int>(socket_->socketDescriptor());
        if (descriptor < 0 || ::ioctl(descriptor, SIOCINQ, &queued) != 0)
            queued = 0;
        const qint64 systemBuffer = holdReceiveBuffer(descriptor);
        lingerLeft_ = std::min(coming, socket_->bytesAvailable() + queued + systemBuffer +
                                           (proved_ ? provedLingeringBytes : lingeringBytes));
        lingersToTheEnd_ = lingerLeft_ == coming;
        socket_->setReadBufferSize(lingeringBufferBytes);
        // A server that is stopping has time for a peer that is slow to read its refusal, within its end's bound.
        arm(service_.isDraining() ? drainingClosingMs : closingMs);
        discard();
        return;
    }
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        arm(closingMs);
}

void HttpConnection::discard()
{
    if (lingerLeft_ <= 0)
        return;
    lingerLeft_ -= socket_->skip(std::min(socket_->bytesAvailable(), lingerLeft_));
    if (lingerLeft_ > 0 || !lingersToTheEnd_)
        return; // beyond the bound, what comes waits unread to the end of the wait
    // The body has all come, and nothing waits unread: the connection goes once the answer has left.
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState)
        arm(closingMs);
}

void HttpConnection::send(const HttpResponse& response)
{
    if (!response.proves.isEmpty())
        service_.countFor(this, response.proves);
    const bool isFile = !response.filePath.isEmpty();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " " + reasonPhrase(response.status) + "\r\n";
    head += isFile ? "Content-Type: application/octet-stream\r\n" : "Content-Type: application/json\r\n";
    head += "Content-Length: " + QByteArray::number(isFile ? response.fileSize : response.body.size()) + "\r\n";
    head += "Cache-Control: no-store\r\n";
    // The connection's last answer says so: a refusal's (`sendLast`), and every answer once the server stops, after
    // which `nextRequest` closes the connection.
    if (last_ || service_.isDraining())
        head += "Connection: close\r\n";
    head += "\r\n";
    socket_->write(head);
    toSend_ = sent_ = 0;
    answerBytes_ = isFile ? response.fileSize : response.body.size();
    if (isFile) {
        download_ = std::make_unique<QFile>(response.filePath);
        if (!download_->open(QIODevice::ReadOnly)) {
            socket_->abort(); // the headers promised a body that cannot come
            return;
        }
        toSend_ = response.fileSize;
    } else {
        socket_->write(response.body);
    }
    state_ = State::Sending;
    windowStart_ = written_;
    arm(service_.limits().transferTimeoutMs);
    sendMore();
}

void HttpConnection::wrote(qint64 bytes)
{
    written_ += bytes;
    sendMore();
}

void HttpConnection::sendMore()
{
    if (state_ != State::Sending)
        return;
    // A download goes out a piece at a time, each once the socket has handed the one before to the kernel: a peer
    // that takes nothing holds a piece or two of the server's memory, the rest waiting in the kernel's buffer and the
    // file. With a mebibyte in the socket, a user's 256 downloads that it did not read took the store to 790 MB.
    while (download_ && sent_ < toSend_ && pendingOutput() < downloadPieceBytes) {
        const QByteArray piece = download_->read(std::min(downloadPieceBytes, toSend_ - sent_));
        if (piece.isEmpty()) {
            socket_->abort();
            return;
        }
        socket_->write(piece);
        sent_ += piece.size();
    }
    // The next request is read once this answer is sent and what waits for the peer is small: a client that
    // pipelines requests and reads no answers is not answered without bound.
    if (sent_ < toSend_)
        return; // the socket's writes say when it has room again
    if (last_)
        return; // no next request: `sendLast` closes the connection
    if (waitingForPeer() < answerBacklogBytes) {
        if (peerWatch_)
            peerWatch_->stop();
        nextRequest();
        return;
    }
    // What the kernel alone holds gives no signal as it goes: it is looked at again now and then.
    if (!peerWatch_) {
        peerWatch_ = new QTimer(this);
        peerWatch_->setInterval(peerWatchMs);
        connect(peerWatch_, &QTimer::timeout, this, &HttpConnection::sendMore);
    }
    if (!peerWatch_->isActive())
        peerWatch_->start();
}

void HttpConnection::timedOut()
{
    const HttpLimits& limits = service_.limits();
    const auto movedEnough = [&](qint64 moved, qint64 left) {
        return moved >= std::min(limits.transferWindowBytes, std::max<qint64>(left, 1));
    };
    switch (state_) {
    case State::Headers:
        if (buffer_.isEmpty())
            close(); // idle
        else
            refuse(408, "The request's headers took too long");
        return;
    case State::Body:
    case State::Upload:
        if (!movedEnough(received_ - windowStart_, request_.contentLength - windowStart_) ||
            (bodyClock_.isValid() && bodyClock_.elapsed() >= bodyAllowedMs_)) {
            refuse(408, "The request's body came too slowly");
            return;
        }
        windowStart_ = received_;
        if (bodyClock_.isValid()) {
            arm(static_cast<int>(std::min<qint64>(limits.transferTimeoutMs, bodyAllowedMs_ - bodyClock_.elapsed())));
            return;
        }
        break;
    case State::Answering: break; // the handler answers in its time
    case State::Sending:
        if (!movedEnough(written_ - windowStart_, pendingOutput() + toSend_ - sent_)) {
            socket_->abort();
            deleteLater();
            return;
        }
        windowStart_ = written_;
        break;
    case State::Closing:
        socket_->abort();
        deleteLater();
        return;
    }
    arm(limits.transferTimeoutMs);
}
