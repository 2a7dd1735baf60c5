#pragma once

#include "ServiceLayer/CallerBudget.h"
#include "ServiceLayer/ListenerSet.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSettings;
class QTcpSocket;

/// The bounds that keep an HTTP server serving while idle, slow or unauthenticated clients hold connections. The
/// defaults are far beyond what the suite's own clients need: an upload of gigabytes over a slow link moves more
/// than `transferWindowBytes` in every `transferTimeoutMs`.
struct HttpLimits {
    /// Connections in all and of one caller: an account of this computer, as the kernel names a local peer's, or the
    /// network of a remote peer, all remote peers together within half of them (`CallerBudget`).
    int maxConnections = 2048;
    int maxConnectionsPerCaller = 256;
    /// Of a server that speaks TLS, the connections in all: each holds some 75 KB of TLS state for its life (the
    /// library's buffers and context, which Qt makes for each), so that 2,048 would hold 150 MB of it.
    int maxTlsConnections = 1280;
    /// A larger body is read only once the request's headers have authenticated it.
    qint64 unauthenticatedBodyBytes = 8 * 1024;
    qint64 maxHeaderBytes = 64 * 1024;
    /// What the headers under way may hold together, and those of one caller, beyond the first `freeHeaderBytes` of
    /// each request's (which any request's fit in): a request that would take either beyond it is refused with 503.
    qint64 headerBudgetBytes = 32 * 1024 * 1024;
    qint64 callerHeaderBytes = 8 * 1024 * 1024;
    static constexpr qint64 freeHeaderBytes = 8 * 1024;
    /// The largest body held in memory; an upload streams to a file and has no bound here.
    qint64 maxBodyBytes = 64 * 1024 * 1024;
    /// What the bodies held in memory beyond a small one (64 KiB) may hold together, by their announced lengths, and
    /// those of one caller (`HttpHandler::holderOf`): a body that would take either beyond it is refused with 503.
    qint64 bodyBudgetBytes = 128 * 1024 * 1024;
    qint64 callerBodyBytes = 64 * 1024 * 1024;
    /// Bytes a second at which such a body must come: it is whole within `transferTimeoutMs` and a second more for
    /// each of these that it announces, or refused with 408.
    qint64 bodyMinimumRate = 64 * 1024;
    /// Milliseconds: before the first request and between requests.
    int idleTimeoutMs = 120'000;
    /// Milliseconds from a request's first byte to the blank line that ends its headers.
    int headerTimeoutMs = 30'000;
    /// Milliseconds in which a body coming in, or an answer going out, moves at least `transferWindowBytes` (or
    /// what is left of it).
    int transferTimeoutMs = 60'000;
    qint64 transferWindowBytes = 16 * 1024;

    /// The group "Http" of a server's settings: "MaxConnections", "MaxConnectionsPerCaller" (or by its older name
    /// "MaxConnectionsPerAddress"), "MaxTlsConnections", the seconds
    /// "IdleTimeout", "HeaderTimeout", "TransferTimeout", and the MiB "BodyBudget", "CallerBodyBudget", "HeaderBudget"
    /// and "CallerHeaderBudget". A missing or unusable value keeps the default.
    static HttpLimits read(const QSettings& settings);
};

/// One request as it came: the method, the path without its query, lower-case header names, and the body unless it
/// was streamed to a file.
struct HttpRequest {
    QByteArray method;
    QString path;
    QMap<QByteArray, QByteArray> headers;
    qint64 contentLength = 0;
    QByteArray body;
    /// The peer's address, and the caller that the connection is counted for (`CallerBudget::callerOf`, or whom a
    /// request on it proved, `HttpResponse::proves`).
    QString peer;
    QString caller;

    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
    /// The token of "Authorization: Bearer <token>", empty without one.
    QString bearerToken() const;
};

/// What goes back: a JSON body, or a file sent from disk in pieces.
struct HttpResponse {
    int status = 200;
    QByteArray body;
    QString filePath;
    qint64 fileSize = 0;
    /// Whom the request proved to be (a user of the handler's own, "user <name>"), when it did: its connection is
    /// counted for that caller from then on, where a peer that proved no account was counted for its network, so that
    /// a stranger's connections never take its place (`HttpService::makeRoomFor`). Never sent.
    QString proves;

    /// {"error": text} with the status.
    static HttpResponse failure(int status, const QString& text);
};

/// What a connection asks of the server that owns it. All calls come on the server's thread, one request at a time.
class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    /// Called once the headers are in: a non-empty path tells the connection to write the body there, aside, in place
    /// of keeping it in memory. A response with an error status refuses the request before its body is read; it names
    /// whom the request proved (`HttpResponse::proves`) when it did.
    virtual QString uploadTarget(const HttpRequest& request, HttpResponse& refusal) = 0;
    /// Whether the headers prove who sends the request; asked before a body beyond
    /// `HttpLimits::unauthenticatedBodyBytes` is read, which is refused with 401 otherwise.
    virtual bool authenticated(const HttpRequest& request) = 0;
    /// With the body in memory, or, for an upload, in `uploaded` (already renamed into place).
    virtual HttpResponse handle(const HttpRequest& request, const QString& uploaded) = 0;

    /// Answers a request, on the server's thread, once the handler has it; an answer for a connection that has gone
    /// by then is dropped.
    using Reply = std::function<void(const HttpResponse& response)>;
    /// Asked before `handle` for a request held in memory: true when the handler takes it and answers it later by
    /// `reply`, because working out the answer would hold up every other client meanwhile.
    virtual bool handleLater(const HttpRequest&, const Reply&) { return false; }
    /// Whom a body held in memory is counted for (`HttpLimits::callerBodyBytes`): the connection's caller, unless the
    /// handler knows the user.
    virtual QString holderOf(const HttpRequest& request) { return request.caller; }
    /// An upload that the connection could not write to its file (`uploadTarget`), as it was refused: for the
    /// handler's log.
    virtual void uploadRefused(const HttpRequest& /*request*/, int /*status*/, const QString& /*text*/) {}
};

class HttpConnection;

/// A request that the bound of the server's end cut off (`HttpService::cut`): its answer not yet made, or going out,
/// with what of it the peer had taken.
struct CutRequest {
    QString peer;
    QByteArray method;
    QString path;
    bool answered = false; ///< whether its answer was going out
    /// Of the answer's body, what had left the server and the peer's system had acknowledged: over TLS, less what
    /// the encryption adds to the bytes that wait, a few bytes in 16 KiB, so never more than the peer had.
    qint64 taken = 0;
    qint64 size = 0;       ///< of the answer's body
};

/// HTTP/1.1 with keep-alive for one server: it listens (through a `ListenerSet`, which at the descriptor limit
/// refuses and pauses for a moment rather than spin) and bounds the connections in all and of each caller, in all no
/// more than the descriptor limit leaves room for. A TLS server hands its own sockets through `makeSocket`.
class HttpService : public QObject {
public:
    /// A socket for an accepted descriptor, or null to refuse it; the default makes a plain one.
    using SocketMaker = std::function<QTcpSocket*(qintptr descriptor)>;

    HttpService(HttpHandler& handler, QObject* parent = nullptr);
    ~HttpService() override;

    void setLimits(const HttpLimits& limits) { limits_ = limits; }
    const HttpLimits& limits() const { return limits_; }
    /// `encrypts`: the sockets that it makes speak TLS, and are bounded by `HttpLimits::maxTlsConnections` too.
    void setSocketMaker(SocketMaker maker, bool encrypts)
    {
        makeSocket_ = std::move(maker);
        encrypts_ = encrypts;
    }
    /// Binds a new listener first: when it cannot bind, the one that runs keeps running, and `error` says why.
    bool listen(const QHostAddress& address, quint16 port, QString& error);
    /// Closes the listener; the connections open finish what they are doing.
    void close();
    /// The server's end (SIGTERM): closes the listener, answers each request that it has taken and refuses with 503
    /// and why each that is still coming, closes the idle connections, and calls `drained` once no connection is
    /// left. An answer that is going out goes out whole first.
    void drain(std::function<void()> drained);
    bool isDraining() const { return draining_; }
    /// The bound of the server's end: closes every connection that is left at once, and gives the requests that that
    /// cuts off, for the server's log.
    std::vector<CutRequest> cut();
    bool isListening() const;
    quint16 port() const;
    int connectionCount() const { return total_; }

private:
    friend class HttpConnection;

    void accept(qintptr descriptor);
    void forget(const QString& caller);
    /// Counts the connection of an unproved caller for `caller`, whom one of its requests proved
    /// (`HttpResponse::proves`), when that caller's bound has room; it stays its network's otherwise.
    void countFor(HttpConnection* connection, const QString& caller);
    /// Closes a connection of the unproved caller that holds most, when the unproved callers' share alone keeps
    /// `caller` out (`CallerBudget::makesRoomFor`), one that waits for a request's headers; true when it did.
    bool makeRoomFor(const QString& caller);
    /// A request whose body is in waits for the server's thread in its holder's queue (`HttpHandler::holderOf`):
    /// the holders that wait take turns, a request each, and the connections of one holder share its turns, so that
    /// a caller's many connections or large bodies hold back no other caller's request beyond one of theirs.
    void schedule(HttpConnection* connection, const QString& holder);
    void answerNext();
    /// Whether a body of `bytes` fits the budgets, all and the holder's; when it does, it is counted.
    bool reserveBody(const QString& holder, qint64 bytes);
    void releaseBody(const QString& holder, qint64 bytes);
    /// The same for headers under way, counted for the connection's caller.
    bool reserveHeaders(const QString& caller, qint64 bytes);
    void releaseHeaders(const QString& caller, qint64 bytes);

    HttpHandler& handler_;
    HttpLimits limits_;
    SocketMaker makeSocket_;
    bool encrypts_ = false;
    ListenerSet listeners_;
    CallerBudget open_{0, 0};
    int total_ = 0;
    CallerBudget bodies_{0, 0};
    CallerBudget headers_{0, 0};
    bool draining_ = false;
    std::function<void()> drained_;
    std::map<QString, std::deque<QPointer<HttpConnection>>> waiting_;
    std::deque<QString> turns_; ///< the holders that wait, in the order of their turns
    /// The next turn, once what the sockets have brought meanwhile has been read. No child of the service, whose
    /// children are its connections alone.
    QTimer answering_;
};

/// One connection: requests are read one at a time and answered in the order that they came, so pipelined requests
/// are answered in order, also when the handler answers one later. A large body is never held in memory: an upload goes
/// to a file as it arrives, with the socket's buffer bounded, and a download is written as the socket drains.
class HttpConnection : public QObject {
public:
    HttpConnection(QTcpSocket* socket, HttpService& service, const QString& peer, const QString& caller);
    ~HttpConnection() override;

    /// Of the server's end (`HttpService::drain`): reads no further request.
    void drain();
    /// Of the bound of the server's end (`HttpService::cut`): the request that closing the connection cuts off, if any.
    std::optional<CutRequest> cutOff() const;
    /// The request's turn of the server's thread (`HttpService::schedule`).
    void answerNow();

private:
    friend class HttpService;
    enum class State { Headers, Body, Upload, Answering, Sending, Closing };

    void readInput();
    bool parseHeaders();
    bool readBody();
    bool readUpload();
    /// "100 Continue" to a request of `version` that asked for it, when its body is to be read.
    void continueIfAsked(const QByteArray& version);
    void finishRequest(const QString& uploaded);
    void send(const HttpResponse& response);
    /// Sends the connection's last answer, a refusal, and closes it (`close`, with the bytes of the request `coming`).
    void sendLast(const HttpResponse& response, qint64 coming);
    void sendMore();
    void wrote(qint64 bytes);
    void refuse(int status, const QString& text);
    /// Refuses the upload whose file could not be written or kept, saying why: a full disk (ENOSPC, EDQUOT) with
    /// 507 and the disk's figures, any other failure with 500 and the system's words. `failure` is the errno.
    void refuseUpload(const QString& doing, int failure, const QString& words);
    /// Reads and answers no request more, and closes the connection soon: at once, or, while the peer is still
    /// sending `coming` bytes of the request, once it has closed, once those have come (`discard`), or after a moment.
    void close(qint64 coming = 0);
    /// Of a connection being closed while its peer sends on: reads and drops what has come, within what `close` left
    /// to read (`lingerLeft_`), and closes the connection once the request has all been read.
    void discard();
    void nextRequest();
    void timedOut();
    void arm(int milliseconds);
    qint64 pendingOutput() const;
    /// What was sent that the peer has not taken: `pendingOutput` and what the kernel holds for it.
    qint64 waitingForPeer() const;
    void releaseBody();
    /// Counts what the headers under way hold (`HttpLimits::headerBudgetBytes`): false when it does not fit.
    bool countHeaders();
    void releaseHeaders();

    QTcpSocket* socket_;
    HttpService& service_;
    HttpHandler& handler_;
    QString peer_;
    QString caller_;
    bool counted_ = true; ///< in the service's connections, until it is closed to make room for another's
    QTimer* timer_;
    QTimer* peerWatch_ = nullptr; ///< while the next request waits for the peer to take what it was sent
    State state_ = State::Headers;
    QByteArray buffer_;
    HttpRequest request_;
    std::unique_ptr<QFile> upload_;
    QString uploadTarget_;
    qint64 received_ = 0;
    std::unique_ptr<QFile> download_;
    qint64 sent_ = 0;
    qint64 toSend_ = 0;
    qint64 answerBytes_ = 0;       ///< the body of the answer that goes out, a file's or one held in memory
    bool last_ = false;            ///< the answer that goes out is the connection's last (`sendLast`)
    qint64 lingerLeft_ = 0;        ///< of a connection being closed, what is still read and dropped (`discard`)
    bool lingersToTheEnd_ = false; ///< whether that is all that the request has still to send
    /// Whether the request under way proved who sends it: `HttpHandler::authenticated`, or a refusal that names whom
    /// it proved (`HttpResponse::proves`).
    bool proved_ = false;
    /// What had moved, in or out, when the transfer window began, and what has moved out in all.
    qint64 windowStart_ = 0;
    qint64 written_ = 0;
    /// A body held in memory: whom it is counted for, what it reserved of the budgets, and since when it comes.
    QString bodyHolder_;
    qint64 bodyReserved_ = 0;
    QElapsedTimer bodyClock_;
    qint64 headersCounted_ = 0; ///< of the header budget, what the headers under way hold
    qint64 bodyAllowedMs_ = 0;
};

/// Where an upload to `target` is written until its body is all in; it is then renamed to `target`.
inline QString partialPathOf(const QString& target)
{
    return target + ".partial";
}

/// "HTTP/1.1 404 Not Found"'s middle.
QByteArray reasonPhrase(int status);
