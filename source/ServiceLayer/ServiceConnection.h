#pragma once

#include "ServiceLayer/CallerBudget.h"
#include "ServiceLayer/PeerIdentity.h"
#include "ServiceLayer/ServiceLog.h"
#include "ServiceLayer/ServiceMessage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class PeerKeys;
class QTcpSocket;
class QTimer;

namespace EntityModel {
class DataFactory;
class Entity;
} // namespace EntityModel

/// The suite's release, as a client's hello and a server's "ServerVersion" give it.
namespace ServiceVersion {
inline constexpr int protocol = 20230101;
inline constexpr const char* full = "2023.1 HF1";
inline constexpr const char* shortText = "2023.1";
} // namespace ServiceVersion

/// The operating systems that a hello names.
enum class ClientOperatingSystem { Unknown = 0, Windows = 1, Linux = 2 };

/// What a client says of itself in its hello: its first message, "Hello" with the byte strings user, machine,
/// application, operating system (decimal) and version (decimal). It proves nothing: rights come from the address, or
/// from the peer's identity that the kernel gives or a key proves (`PeerIdentity`).
struct ClientHello {
    QString user;
    QString machine;
    QString application;
    int operatingSystem = static_cast<int>(ClientOperatingSystem::Linux);
    int version = ServiceVersion::protocol;

    static ClientHello ofThisProcess(const QString& application);
    ServiceMessage toMessage() const;
    static std::optional<ClientHello> fromMessage(const ServiceMessage& message);
};

/// A path that a peer names: one or more plain components ("a/b.zip", or "/a/b.zip"), none empty, "." or "..".
namespace ServicePath {
bool isPlainComponent(const QString& name);
bool isPlainRelative(const QString& path);
} // namespace ServicePath

/// The bytes that a server's connections may hold in frames under way, all together and each caller's
/// (`CallerBudget`): a connection whose frame under way holds more than `freeBytes` counts all it holds, and one that
/// would take either sum beyond its bound is closed. The first `freeBytes` of each frame count nothing, so that a
/// caller's small requests are read whoever holds the budget; a connection that holds more than `smallFrame` is given
/// a larger read buffer.
struct FrameBudget {
    static constexpr qint64 smallFrame = 64 * 1024;
    static constexpr qint64 freeBytes = 4 * 1024;
    CallerBudget bytes{24ll << 20, 17ll << 20};
};

class ServiceConnection;

/// What a server's connections hold unsent because their peers do not take it, all together, each caller's and each:
/// what waits in a connection's socket and what the kernel holds for it that its peer has not acknowledged.
///
/// A connection reads no more requests while more than `answerBacklog` waits for its peer (that and what a file under
/// way holds, while one goes to it) and reads again once its peer has taken it, so that answers cannot pile up. A frame
/// that would take it beyond `perConnection` while earlier bytes still wait closes it. When one caller's connections
/// (`CallerBudget::callerOf`) hold more than `callerLimit`, those of that caller's whose peers have gone longest without
/// taking any of it are closed until they hold less; when all together hold more than `limit`, those of the caller
/// that holds most, so that a caller within `limit - callerLimit` keeps its connections whatever another's peers leave.
/// The remote peers that proved no account, each counted by its network, hold together at most `unprovedShare`, as
/// they do of a `CallerBudget`: beyond it, those of the unproved caller that holds most are closed; and when all
/// together hold more than `limit`, the unproved callers' are closed first unless one proved caller holds more than
/// all of them, so that a stranger who speaks from many networks, each within `callerLimit`, takes nothing of what this
/// computer's accounts and the proved peers need. The one that was just sent a frame when nothing waited for it is
/// spared.
class SendBudget {
public:
    static constexpr qint64 answerBacklog = 1 << 20;
    qint64 perConnection = 16ll << 20;
    qint64 limit = 32ll << 20;
    qint64 callerLimit = 17ll << 20;
    qint64 held = 0;
    qint64 heldUnproved = 0; ///< by the remote peers that proved no account, together
    qint64 heldBy(const QString& caller) const;
    /// Half of `limit`, and at least one caller's bound where `limit` is too small to halve.
    qint64 unprovedShare() const { return std::max(limit / 2, std::min(callerLimit, limit)); }

private:
    friend class ServiceConnection;
    void count(const QString& caller, qint64 change);
    /// Whether `caller`, the unproved callers together or all hold more than their bounds.
    bool isExceeded(const QString& caller) const
    {
        return held > limit || heldBy(caller) > callerLimit || heldUnproved > unprovedShare();
    }
    void shed(ServiceConnection* spared, const QString& caller);

    std::map<QString, qint64> heldBy_;
    std::uint64_t clock_ = 0;             ///< orders the connections by the last time their peers took bytes
    std::set<ServiceConnection*> waiting_; ///< those that hold more than a small frame unsent
};

/// The server's thread, shared among the callers that give it work: an account (or, for a peer that proved nothing,
/// an address) that has used more than `burstNs` of it, beyond `share` of the time since, has its further requests
/// wait, unread, while another caller wants the thread too, until it is within its share again; its debt is never more than `burstNs`, so that a request that
/// took long itself is followed by a wait of `burstNs / share` at most. A connection hands the thread back to the
/// others after `sliceNs` of requests, whatever its share.
class ProcessorShare {
public:
    static constexpr qint64 sliceNs = 2'000'000;
    static constexpr qint64 burstNs = 100'000'000;
    static constexpr double share = 0.5;

    /// Nanoseconds before the caller's next request may be handled: 0 when it may be now, and always while no other
    /// caller has come for `contendedNs`: a caller alone has the thread.
    qint64 waitFor(const QString& caller);
    void charge(const QString& caller, qint64 nanoseconds);
    /// A caller that has come (its connection is accepted): the others are held to their shares from now on.
    void noteCaller(const QString& caller) { account(caller); }

    static constexpr qint64 contendedNs = 1'000'000'000;

private:
    struct Account {
        double credit = burstNs;
        qint64 at = 0;
    };
    Account& account(const QString& caller);

    QElapsedTimer clock_;
    std::map<QString, Account> accounts_;
    QString lastCaller_;
    qint64 contendedUntil_ = 0; ///< of the clock: until then, more than one caller wants the thread
};

/// One end of a service connection, on the thread that made it: frames, the hello, typed sends and files.
///
/// Files travel as "FileStart" (remote name, size), answered "FileAccepted" (remote name), then "FileChunk" (remote
/// name, at most 1 MiB), "FileEnd" (remote name); either side may end one with "FileError" (remote name, reason). A
/// received file is written beside its place as ".partial" and renamed when it is whole, so a cut transfer leaves no
/// file that looks complete.
///
/// A server that checks keys (`PeerKeys`) sends a peer whose identity the kernel does not give "IdentityChallenge" (its
/// nonce) before its "ServerVersion". A peer that has a key claims its account with a nonce of its own
/// ("IdentityClaim": account, nonce), the server proves that it holds the account's key ("ServerProof"), and only then
/// does the peer prove it too ("IdentityProof": account, proof), before any request; from then on it is that account,
/// or is sent "Error:" and closed. One that has none stays unknown. A client that must hear the server's proof
/// (`requireServerProof`) is greeted only once it has, and closes, sending nothing more, a server that gives none.
class ServiceConnection : public QObject {
    Q_OBJECT
public:
    enum class Role { ServerSide, ClientSide };

    static constexpr qint64 fileChunkSize = 1 << 20;
    /// The largest frame that a server side reads before the peer is greeted: a hello is small.
    static constexpr std::uint32_t largestHello = 8 * 1024;

    /// Takes the socket over. A client side sends its hello when the socket is connected.
    ServiceConnection(QTcpSocket* socket, Role role, QObject* parent = nullptr);
    ~ServiceConnection() override;

    Role role() const { return role_; }
    bool hasGreeted() const { return greeted_; }
    QTcpSocket* socket() const { return socket_; }

    // The peer, as its hello gave it; on a server side, the user is the account of a known peer identity.
    const ClientHello& hello() const { return hello_; }
    QString getUser() const { return hello_.user; }
    QString getMachineName() const { return hello_.machine; }
    QString getUserAtMachine() const { return hello_.user + "@" + hello_.machine; }
    QString getApplication() const { return hello_.application; }
    int getClientOS() const { return hello_.operatingSystem; }

    /// On a server side, who the peer is, whatever its hello claims.
    const PeerIdentity& peerIdentity() const { return identity_; }
    /// On a server side, before the hello: the identity that the kernel gives, and the keys that prove an unknown one
    /// (none: an unknown peer is greeted as it is).
    void setPeerIdentity(PeerIdentity identity, const PeerKeys* keys);
    /// On a client side, before connecting: the key ("account:secret") that answers a server's challenge.
    void setPeerKey(const QString& key) { peerKey_ = key; }
    /// On a client side with a key: the server must prove that it holds it before the connection is greeted.
    void requireServerProof() { requireServerProof_ = true; }
    /// On a client side: why the server was not trusted, after which the connection was closed; empty while it is.
    const QString& distrust() const { return distrust_; }
    /// On a client side: the server must still prove that it holds the key.
    bool awaitsServerProof() const { return requireServerProof_ && !serverProved_; }
    /// Whether the server proved that it holds this side's key.
    bool serverProved() const { return serverProved_; }

    /// On a server side, whom the server's shares count this connection's work for: its account, or its address
    /// when it proved none.
    QString shareKey() const;

    QHostAddress peerAddress() const;
    /// From loopback or an address of this machine.
    bool isLocalPeer() const;
    /// A local peer or one whose address the server's settings name as an administrator.
    bool canConfigureRemotely() const { return canConfigureRemotely_; }
    void setCanConfigureRemotely(bool allowed) { canConfigureRemotely_ = allowed; }

    /// `mode` is kept for the callers' sake: every message goes out in order.
    void sendMessage(const ServiceMessage& message, int mode = 2);
    /// A frame made by `ServiceMessage::encode...`.
    void sendFrame(const QByteArray& frame);
    /// An integer (format 2).
    void sendData(const std::string& name, std::int64_t value, bool flag = false);
    void sendData(const std::string& name, int value, bool flag = false) { sendData(name, std::int64_t{value}, flag); }
    /// A text: as one byte string (format 1) when `asByteString`, else as text (format 0).
    void sendData(const std::string& name, const QString& text, bool asByteString, bool flag);
    void sendData(const std::string& name, const std::string& bytes, bool asByteString, bool flag);
    /// One byte string of entity XML, or none. The entity stays the caller's.
    void sendEntity(const EntityModel::Entity* entity, const EntityModel::DataFactory& factory, const std::string& name,
                    bool withNonSaveable, bool flag);
    void sendEntities(const std::vector<const EntityModel::Entity*>& entities, const EntityModel::DataFactory& factory,
                      const std::string& name, bool withNonSaveable);

    /// Streams the file to the peer from the event loop, a chunk whenever the socket has drained, so that memory
    /// stays small. False when it cannot be opened or the name is not plain; progress comes as the fileSend signals.
    bool sendFileInThread(const QString& localFile, const QString& remoteFile);
    /// The folder under which files from the peer are written.
    void setFileReceiveLocation(const QString& folder) { receiveLocation_ = folder; }
    QString fileReceiveLocation() const { return receiveLocation_; }

    /// Sends "Error:" with the text, and closes.
    void closeWithError(const QString& text);
    /// On a server side: closes the connection when it is not greeted within `helloMs`, or when a frame that has
    /// begun is not whole within `frameMs` and a millisecond more for each `ConnectionLimits::frameMinimumRate`
    /// thousandth of its announced length. A greeted connection with no frame under way has no time limit.
    void limitTime(int helloMs, int frameMs);
    /// On a server side: after the hello, the largest frame of a request by its name (or of any request, before the
    /// name has arrived), and the server's budget for frames under way. Without them, 64 MiB and no budget.
    using FrameLimit = std::function<std::uint32_t(const std::string* request)>;
    void limitFrames(FrameLimit largest, FrameBudget* budget);
    /// On a server side: the server's budget of what its peers leave unsent, and the share of its thread that each
    /// caller is given. Without them, neither is bounded.
    void limitSends(std::shared_ptr<SendBudget> budget, std::shared_ptr<ProcessorShare> share);
    /// On a server side: the server's share of its log for each caller, which the lines that this connection's own
    /// events make any part of the server write take (its frames that are no request, such as a file's, its time-outs,
    /// its peer's taking what it was sent, its end), as a request's lines do. Without it, they take none.
    void shareLog(Log::CallerShare* share) { logShare_ = share; }

    /// Holds back this connection's further messages until `release`: a request whose work goes on off the server's
    /// thread is answered before the next one of its connection is handled, while other connections are served.
    /// Nothing more is read meanwhile, so the peer's further frames wait in its socket and hold none of the server's
    /// memory, and no frame times out for the wait.
    void hold();
    void release();
    bool isHeld() const { return held_; }

    /// On a server side: counts a request refused to this connection, and gives how many it has been refused so far.
    std::uint64_t countRefusal() { return ++refusals_; }
    std::uint64_t refusals() const { return refusals_; }

    /// Deletes the connection once none of its requests is being handled, at once if none is: a handler that waits
    /// in an event loop of its own returns into this connection and its socket, which that loop must not delete.
    void deleteWhenDone();

    /// A client side's first message; its greeting ends with the server's "ServerVersion".
    void sendHello(const ClientHello& hello);
    /// The server's "ServerVersion": its name and release (on a client side, once greeted).
    const std::vector<std::string>& serverVersion() const { return serverVersion_; }

signals:
    void messageSignal(const ServiceMessage& message);
    void greetedSignal();
    /// On a server side: the peer proved its account with its key.
    void identityProved();
    /// On a server side: the connection is closed because its peer does not take what it is sent (`SendBudget`).
    void sendsDropped(qint64 unsent);
    void disconnectedSignal(ServiceConnection* connection);
    void fileReceiveStarted(const QString& remoteFile, const QString& localFile, qlonglong size);
    void fileReceiveProgress(const QString& remoteFile, qlonglong bytes);
    void fileReceiveFinished(const QString& remoteFile);
    void fileReceiveError(const QString& remoteFile, const QString& error);
    void fileSendStarted(const QString& remoteFile, const QString& localFile, qlonglong size);
    void fileSendProgress(const QString& remoteFile, qlonglong bytes);
    void fileSendFinished(const QString& remoteFile);
    void fileSendError(const QString& remoteFile, const QString& error);

public slots:
    void slot_disconnect();

protected:
    /// Every message after the hello, file messages excepted. The default emits `messageSignal`.
    virtual void handleMessage(const ServiceMessage& message);
    /// A failure on this connection; the default logs nothing and sends nothing.
    virtual void reportError(const QString& error);
    /// Whether a file that the peer starts to send may be written; a refusal gives the reason.
    virtual bool acceptsFile(const QString& remoteFile, qint64 size, QString& reason);

private:
    friend class SendBudget;

    struct Receive {
        QString localFile;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
        qint64 received = 0;
    };
    struct Send {
        QString localFile;
        QString remoteFile;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
        qint64 sent = 0;
        bool started = false;
        bool accepted = false;
    };

    /// For the span of one of this connection's own events: its lines within its caller's share of the log.
    std::optional<Log::LinesAbout> linesAbout() const;
    void readSocket();
    void watchFrame(bool framesArrived);
    void timedOut();
    void onConnected();
    void onDisconnected();
    std::uint32_t largestFrame() const;
    bool reserveFrame();
    void releaseFrame();
    void receiveFrame(ServiceMessage message);
    void receiveHello(const ServiceMessage& message);
    void receiveClaim(const ServiceMessage& message);
    void receiveProof(const ServiceMessage& message);
    void answerChallenge(const ServiceMessage& message);
    void receiveServerProof(const ServiceMessage& message);
    void distrust(const QString& why);
    void greet();
    void receiveFileMessage(const ServiceMessage& message);
    void failReceive(QString remoteFile, const QString& error, bool tellPeer);
    void pumpSends();
    void failSend(const QString& error, bool tellPeer);
    void onBytesWritten();
    /// The peer may have taken some of what waits (`written`: the socket has just handed bytes to the kernel): counted
    /// again, and reading goes on once little enough waits.
    void onPeerTook(bool written);
    /// Whether reading stops for now: the peer leaves too much unsent, its caller has used its share of the thread,
    /// or this turn has lasted its slice. Reading goes on by itself when that has passed.
    struct Turn {
        QElapsedTimer clock;
        qint64 charged = 0; ///< of the clock, what the caller's share has been charged
    };
    bool pausesReading(Turn& turn);
    qint64 answerBacklog() const;
    /// What waits for the peer: in the socket's buffer, and in the kernel's that the peer has not acknowledged.
    qint64 unsentBytes() const;
    /// Counts what waits for the peer in the budget; `written`: the socket has just handed bytes to the kernel, so the
    /// peer has taken some (as it has when less waits than was counted).
    void countUnsent(bool written);
    /// Closes the connection at once, and what it holds unsent with it.
    void dropUnsent();

    QTcpSocket* socket_;
    Role role_;
    bool greeted_ = false;
    bool closing_ = false;
    int handling_ = 0;           ///< calls of readSocket under way, those of handlers' own event loops among them
    bool deleteWhenDone_ = false; ///< asked to go while a request was handled
    bool held_ = false;           ///< `hold`: no message is delivered, nothing is read
    bool waitingForPeer_ = false;  ///< its peer has not taken enough of what it was sent: nothing is read
    bool waitingForShare_ = false; ///< its caller has used its share of the thread: nothing is read
    QTimer* peerWatch_ = nullptr;  ///< while `waitingForPeer_`: counts again what the kernel alone holds
    static constexpr int peerWatchMs = 50;
    bool dropped_ = false;         ///< closed by the send budget, aborted from the event loop
    bool canConfigureRemotely_ = false;
    ClientHello hello_; ///< the peer's on a server side, our own on a client side
    PeerIdentity identity_;
    const PeerKeys* keys_ = nullptr;
    QByteArray challenge_;   ///< on a server side, sent and not yet answered
    QString claimed_;        ///< on a server side, the account that the peer claimed
    QByteArray clientNonce_; ///< the client's nonce, on either side
    QByteArray serverNonce_; ///< on a client side, the server's challenge
    QString peerKey_;
    bool requireServerProof_ = false;
    bool serverProved_ = false;
    QString distrust_;
    Log::CallerShare* logShare_ = nullptr;
    std::vector<std::string> serverVersion_;
    ServiceFrameReader reader_;
    QTimer* deadline_ = nullptr; ///< of the hello, then of each frame under way; none on a client side
    QElapsedTimer frameClock_;   ///< since the first byte of the frame under way
    int frameTimeoutMs_ = 0;
    bool readBufferBounded_ = false;
    FrameLimit frameLimit_;
    FrameBudget* budget_ = nullptr;
    qint64 reserved_ = 0; ///< of the budget, what the frame under way holds
    QString reservedBy_;  ///< the caller that `reserved_` is counted for
    std::shared_ptr<SendBudget> sendBudget_;
    std::shared_ptr<ProcessorShare> share_;
    qint64 unsent_ = 0;          ///< of the send budget, what this connection holds
    QString unsentCaller_;       ///< the caller that `unsent_` is counted for
    std::uint64_t refusals_ = 0;
    mutable QHostAddress lastPeerAddress_;
    std::uint64_t lastTaken_ = 0; ///< the budget's clock when its peer last took bytes, or began to leave them
    QString receiveLocation_;
    std::map<QString, Receive> receives_;
    std::deque<Send> sends_;
};
