#include "ServiceLayer/ServiceConnection.h"

#include "EntityModel/EntitySaver.h"
#include "Foundation/Machine/MachineDetails.h"
#include "ServiceLayer/PeerKeys.h"
#include "ServiceLayer/ServiceSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>

#include <filesystem>
#include <optional>

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

constexpr qint64 sendBacklog = 4 * ServiceConnection::fileChunkSize;

std::string item(const ServiceMessage& message, std::size_t index)
{
    return index < message.items().size() ? message.items()[index] : std::string();
}

std::optional<qint64> parseSize(const std::string& text)
{
    bool ok = false;
    const qint64 value = QByteArray::fromStdString(text).toLongLong(&ok);
    return ok && value >= 0 ? std::optional(value) : std::nullopt;
}

} // namespace

ClientHello ClientHello::ofThisProcess(const QString& application)
{
    const MachineDetails& details = MachineDetails::instance();
    return {QString::fromStdString(details.userName), QString::fromStdString(details.computerName), application,
            static_cast<int>(ClientOperatingSystem::Linux), ServiceVersion::protocol};
}

ServiceMessage ClientHello::toMessage() const
{
    return ServiceMessage::bytes("Hello", {user.toStdString(), machine.toStdString(), application.toStdString(),
                                           std::to_string(operatingSystem), std::to_string(version)});
}

std::optional<ClientHello> ClientHello::fromMessage(const ServiceMessage& message)
{
    if (message.getId() != "Hello" || message.format() != ServiceMessageFormat::ByteStrings ||
        message.items().size() < 5)
        return std::nullopt;
    ClientHello hello;
    hello.user = QString::fromStdString(item(message, 0));
    hello.machine = QString::fromStdString(item(message, 1));
    hello.application = QString::fromStdString(item(message, 2));
    bool ok = false;
    hello.operatingSystem = QString::fromStdString(item(message, 3)).toInt(&ok);
    if (!ok)
        return std::nullopt;
    hello.version = QString::fromStdString(item(message, 4)).toInt(&ok);
    if (!ok)
        return std::nullopt;
    return hello;
}

bool ServicePath::isPlainComponent(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\') &&
           !name.contains(QChar(0));
}

bool ServicePath::isPlainRelative(const QString& path)
{
    QString rest = path;
    if (rest.startsWith('/'))
        rest.remove(0, 1);
    if (rest.isEmpty())
        return false;
    for (const QString& part : rest.split('/'))
        if (!isPlainComponent(part))
            return false;
    return true;
}

ServiceConnection::ServiceConnection(QTcpSocket* socket, Role role, QObject* parent)
    : QObject(parent), socket_(socket), role_(role), lastPeerAddress_(socket->peerAddress())
{
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, &ServiceConnection::readSocket);
    connect(socket_, &QTcpSocket::disconnected, this, &ServiceConnection::onDisconnected);
    connect(socket_, &QTcpSocket::bytesWritten, this, &ServiceConnection::onBytesWritten);
}

ServiceConnection::~ServiceConnection()
{
    // A socket that closes while it is destroyed must not call back into a half-destroyed connection.
    socket_->disconnect(this);
    releaseFrame();
    if (sendBudget_) {
        sendBudget_->count(unsentCaller_, -unsent_);
        sendBudget_->waiting_.erase(this);
    }
    for (auto& [remote, receive] : receives_) {
        receive.file.reset();
        QFile::remove(receive.localFile + ".partial");
    }
}

QHostAddress ServiceConnection::peerAddress() const
{
    // Kept for the log once the socket has closed, while what the peer sent before is still handled.
    if (const QHostAddress now = socket_->peerAddress(); !now.isNull())
        lastPeerAddress_ = now;
    return lastPeerAddress_;
}

bool ServiceConnection::isLocalPeer() const
{
    return PeerAddress::isLocal(peerAddress());
}

void ServiceConnection::sendMessage(const ServiceMessage& message, int /*mode*/)
{
    sendFrame(message.encode());
}

void ServiceConnection::sendFrame(const QByteArray& frame)
{
    if (closing_ || socket_->state() != QAbstractSocket::ConnectedState)
        return;
    const qint64 before = sendBudget_ ? unsentBytes() : 0;
    if (sendBudget_ && before > FrameBudget::smallFrame && before + frame.size() > sendBudget_->perConnection) {
        dropUnsent();
        return;
    }
    socket_->write(frame);
    if (!sendBudget_)
        return;
    countUnsent(false);
    if (sendBudget_->isExceeded(unsentCaller_))
        sendBudget_->shed(before > FrameBudget::smallFrame ? nullptr : this, unsentCaller_);
}

qint64 ServiceConnection::unsentBytes() const
{
    // The kernel's part: what it holds for the peer, sent or not, that the peer has not yet acknowledged. Its send
    // buffer grows to megabytes, so a server that answers more slowly than that fills would otherwise never see what
    // its peer leaves.
    int queued = 0;
    const int descriptor = static_cast<int>(socket_->socketDescriptor());
    if (descriptor < 0 || ::ioctl(descriptor, SIOCOUTQ, &queued) != 0)
        queued = 0;
    return socket_->bytesToWrite() + queued;
}

void ServiceConnection::countUnsent(bool written)
{
    if (!sendBudget_ || dropped_)
        return;
    const qint64 now = unsentBytes();
    const bool taken = written || now < unsent_;
    // A peer that proves its account counts for it from then on.
    if (const QString caller = shareKey(); caller != unsentCaller_) {
        sendBudget_->count(unsentCaller_, -unsent_);
        sendBudget_->count(caller, unsent_);
        unsentCaller_ = caller;
    }
    sendBudget_->count(unsentCaller_, now - unsent_);
    unsent_ = now;
    if (now <= FrameBudget::smallFrame) {
        sendBudget_->waiting_.erase(this);
        return;
    }
    if (sendBudget_->waiting_.insert(this).second || taken)
        lastTaken_ = ++sendBudget_->clock_;
}

void ServiceConnection::dropUnsent()
{
    if (dropped_)
        return;
    const qint64 unsent = unsentBytes();
    dropped_ = true;
    closing_ = true;
    if (sendBudget_) {
        sendBudget_->count(unsentCaller_, -unsent_);
        sendBudget_->waiting_.erase(this);
    }
    unsent_ = 0;
    emit sendsDropped(unsent);
    // Not here: a notice may be on its way to every connection, whose list the closed one leaves. The connection is
    // reset, with what the system still holds for it: closed plainly, the system would keep its unsent megabytes for a
    // peer that opens no window, for as long as the peer stays.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (const int descriptor = static_cast<int>(socket_->socketDescriptor()); descriptor >= 0) {
                const linger reset{1, 0};
                ::setsockopt(descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            socket_->abort();
        },
        Qt::QueuedConnection);
}

qint64 SendBudget::heldBy(const QString& caller) const
{
    const auto found = heldBy_.find(caller);
    return found == heldBy_.end() ? 0 : found->second;
}

void SendBudget::count(const QString& caller, qint64 change)
{
    held += change;
    if (change == 0)
        return;
    if (CallerBudget::isUnproved(caller))
        heldUnproved += change;
    if (qint64& each = heldBy_[caller]; (each += change) == 0)
        heldBy_.erase(caller);
}

void SendBudget::shed(ServiceConnection* spared, const QString& caller)
{
    // What the kernel has sent since a connection was last counted shows in no event of its own: count again first.
    for (ServiceConnection* connection : std::vector(waiting_.begin(), waiting_.end()))
        connection->countUnsent(false);
    // Of those that one caller's peers leave (any caller's when `of` is empty), the one that has waited longest.
    const auto longest = [&](const QString* of) {
        ServiceConnection* found = nullptr;
        for (ServiceConnection* connection : waiting_)
            if (connection != spared && (!of || connection->unsentCaller_ == *of) &&
                (!found || connection->lastTaken_ < found->lastTaken_))
                found = connection;
        return found;
    };
    while (heldBy(caller) > callerLimit) {
        ServiceConnection* oldest = longest(&caller);
        if (!oldest)
            break;
        oldest->dropUnsent();
    }
    // The caller that holds most, of those that have a connection to close, of the unproved callers alone or of all.
    const auto mostOf = [&](bool unprovedOnly) {
        std::optional<QString> most;
        for (ServiceConnection* connection : waiting_)
            if (connection != spared && (!unprovedOnly || CallerBudget::isUnproved(connection->unsentCaller_)) &&
                (!most || heldBy(connection->unsentCaller_) > heldBy(*most)))
                most = connection->unsentCaller_;
        return most;
    };
    while (heldUnproved > unprovedShare()) {
        const std::optional<QString> most = mostOf(true);
        if (!most)
            break;
        longest(&*most)->dropUnsent();
    }
    while (held > limit) {
        // The unproved callers count as one here: a stranger's many networks, each holding less than an account that
        // needs its answers, close none of that account's while they hold as much as it together.
        std::optional<QString> most = mostOf(false);
        if (!most)
            return;
        if (!CallerBudget::isUnproved(*most) && heldUnproved >= heldBy(*most))
            if (const std::optional<QString> unproved = mostOf(true))
                most = unproved;
        longest(&*most)->dropUnsent();
    }
}

ProcessorShare::Account& ProcessorShare::account(const QString& caller)
{
    if (!clock_.isValid())
        clock_.start();
    const qint64 now = clock_.nsecsElapsed();
    if (accounts_.size() > 1024)
        std::erase_if(accounts_, [&](const auto& each) {
            return each.second.credit + share * double(now - each.second.at) >= double(burstNs);
        });
    Account& account = accounts_.try_emplace(caller, Account{double(burstNs), now}).first->second;
    account.credit = std::min(double(burstNs), account.credit + share * double(now - account.at));
    account.at = now;
    if (caller != lastCaller_) {
        if (!lastCaller_.isEmpty())
            contendedUntil_ = now + contendedNs;
        lastCaller_ = caller;
    }
    return account;
}

qint64 ProcessorShare::waitFor(const QString& caller)
{
    const Account& each = account(caller);
    if (each.credit > 0 || clock_.nsecsElapsed() >= contendedUntil_)
        return 0;
    return static_cast<qint64>(-each.credit / share) + 1;
}

void ProcessorShare::charge(const QString& caller, qint64 nanoseconds)
{
    // A request that took long itself is not made up for by a wait of twice as long: the debt stays within a burst.
    Account& each = account(caller);
    each.credit = std::max(each.credit - double(nanoseconds), -double(burstNs));
}

QString ServiceConnection::shareKey() const
{
    return CallerBudget::callerOf(identity_, peerAddress());
}

qint64 ServiceConnection::answerBacklog() const
{
    return SendBudget::answerBacklog + (sends_.empty() ? 0 : sendBacklog + fileChunkSize);
}

bool ServiceConnection::pausesReading(Turn& turn)
{
    if (role_ != Role::ServerSide || !greeted_ || closing_)
        return false;
    const QString caller = share_ ? shareKey() : QString();
    if (share_) {
        const qint64 now = turn.clock.nsecsElapsed();
        share_->charge(caller, now - std::exchange(turn.charged, now));
    }
    // A frame under way keeps its deadline while the peer leaves its answers unread: only a pause of the server's
    // own choosing stops it.
    if (sendBudget_ && unsentBytes() > answerBacklog()) {
        // `onBytesWritten` reads on; what the kernel alone holds is looked at again now and then, since its sending
        // gives no signal.
        waitingForPeer_ = true;
        if (!peerWatch_) {
            peerWatch_ = new QTimer(this);
            peerWatch_->setInterval(peerWatchMs);
            connect(peerWatch_, &QTimer::timeout, this, [this] { onPeerTook(false); });
        }
        peerWatch_->start();
        return true;
    }
    const auto pause = [this] {
        if (deadline_)
            deadline_->stop();
        return true;
    };
    if (!share_)
        return false;
    if (const qint64 wait = share_->waitFor(caller); wait > 0) {
        waitingForShare_ = true;
        QTimer::singleShot(static_cast<int>(wait / 1'000'000) + 1, this, [this] {
            waitingForShare_ = false;
            readSocket();
        });
        return pause();
    }
    if (turn.clock.nsecsElapsed() > ProcessorShare::sliceNs) {
        QMetaObject::invokeMethod(this, &ServiceConnection::readSocket, Qt::QueuedConnection);
        return pause();
    }
    return false;
}

void ServiceConnection::onBytesWritten()
{
    const auto about = linesAbout();
    pumpSends();
    onPeerTook(true);
}

/// Whether the kernel has ended the connection, reset by its peer: a connection that waits for its peer reads
/// nothing, and once Qt's read buffer is full and nothing waits in Qt to be written no signal of the socket tells.
static bool wasReset(qintptr descriptor)
{
    tcp_info info{};
    socklen_t size = sizeof info;
    return descriptor >= 0 &&
           ::getsockopt(static_cast<int>(descriptor), IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
           info.tcpi_state == TCP_CLOSE;
}

void ServiceConnection::onPeerTook(bool written)
{
    const auto about = linesAbout();
    if (!written && waitingForPeer_ && wasReset(socket_->socketDescriptor())) {
        // What the kernel counts as unsent stays as it was when the reset came.
        waitingForPeer_ = false;
        if (peerWatch_)
            peerWatch_->stop();
        socket_->abort();
        return;
    }
    countUnsent(written);
    if (waitingForPeer_ && unsentBytes() <= answerBacklog()) {
        waitingForPeer_ = false;
        if (peerWatch_)
            peerWatch_->stop();
        QMetaObject::invokeMethod(this, &ServiceConnection::readSocket, Qt::QueuedConnection);
    }
}

void ServiceConnection::sendData(const std::string& name, std::int64_t value, bool /*flag*/)
{
    sendMessage(ServiceMessage::integer(name, value));
}

void ServiceConnection::sendData(const std::string& name, const QString& text, bool asByteString, bool flag)
{
    sendData(name, text.toStdString(), asByteString, flag);
}

void ServiceConnection::sendData(const std::string& name, const std::string& bytes, bool asByteString, bool /*flag*/)
{
    if (asByteString)
        sendMessage(ServiceMessage::bytes(name, {bytes}));
    else
        sendMessage(ServiceMessage::text(name, QString::fromStdString(bytes)));
}

void ServiceConnection::sendEntity(const EntityModel::Entity* entity, const EntityModel::DataFactory& factory,
                                   const std::string& name, bool withNonSaveable, bool /*flag*/)
{
    std::vector<const EntityModel::Entity*> entities;
    if (entity)
        entities.push_back(entity);
    sendEntities(entities, factory, name, withNonSaveable);
}

void ServiceConnection::sendEntities(const std::vector<const EntityModel::Entity*>& entities,
                                     const EntityModel::DataFactory& factory, const std::string& name,
                                     bool /*withNonSaveable*/)
{
    // The entity XML holds every value that was set; what is never saved is never set in an entity that travels.
    const EntityModel::EntitySaver saver(factory);
    std::vector<std::string> items;
    items.reserve(entities.size());
    for (const EntityModel::Entity* entity : entities)
        items.push_back(saver.toXml(*entity));
    sendMessage(ServiceMessage::bytes(name, std::move(items)));
}

void ServiceConnection::sendHello(const ClientHello& hello)
{
    hello_ = hello;
    sendMessage(hello.toMessage());
}

void ServiceConnection::closeWithError(const QString& text)
{
    if (closing_)
        return;
    sendMessage(ServiceMessage::text("Error:", text));
    closing_ = true;
    socket_->disconnectFromHost();
}

void ServiceConnection::slot_disconnect()
{
    closing_ = true;
    socket_->disconnectFromHost();
}

void ServiceConnection::limitTime(int helloMs, int frameMs)
{
    if (role_ != Role::ServerSide)
        return;
    frameTimeoutMs_ = frameMs;
    if (!deadline_) {
        deadline_ = new QTimer(this);
        deadline_->setSingleShot(true);
        connect(deadline_, &QTimer::timeout, this, &ServiceConnection::timedOut);
    }
    if (!greeted_) {
        // What Qt buffers before the hello stays within a frame or two of the hello's size.
        socket_->setReadBufferSize(largestHello + 4);
        readBufferBounded_ = true;
        deadline_->start(helloMs);
    }
}

void ServiceConnection::limitFrames(FrameLimit largest, FrameBudget* budget)
{
    frameLimit_ = std::move(largest);
    budget_ = budget;
}

void ServiceConnection::limitSends(std::shared_ptr<SendBudget> budget, std::shared_ptr<ProcessorShare> share)
{
    sendBudget_ = std::move(budget);
    share_ = std::move(share);
}

std::uint32_t ServiceConnection::largestFrame() const
{
    if (role_ == Role::ServerSide && !greeted_)
        return largestHello;
    if (!frameLimit_)
        return ServiceMessage::maximumFrameSize;
    const std::optional<std::string> name = reader_.pendingName();
    // A chunk of a file comes only to a server that awaits it (`acceptsFile`), from a peer that proved its account.
    if (name && *name == "FileChunk" && identity_.isKnown())
        return static_cast<std::uint32_t>(fileChunkSize) + 64 * 1024;
    if (name && (*name == "FileStart" || *name == "FileEnd" || *name == "FileError" || *name == "FileAccepted" ||
                 *name == "IdentityProof" || *name == "IdentityClaim"))
        return 64 * 1024;
    const std::uint32_t chunk = static_cast<std::uint32_t>(fileChunkSize) + 64 * 1024;
    return std::max(frameLimit_(name ? &*name : nullptr), !name && identity_.isKnown() ? chunk : 0u);
}

bool ServiceConnection::reserveFrame()
{
    // What this connection holds of a frame under way counts once it is more than a few kibibytes, for its caller:
    // a peer that proves its account counts for it from then on.
    if (!budget_ || !greeted_)
        return true;
    const auto buffered = static_cast<qint64>(reader_.buffered());
    const qint64 charge = buffered > FrameBudget::freeBytes ? buffered : 0;
    if (const QString caller = shareKey(); caller != reservedBy_) {
        releaseFrame();
        reservedBy_ = caller;
    }
    if (charge > reserved_ && !budget_->bytes.take(reservedBy_, charge - reserved_))
        return false;
    if (charge < reserved_)
        budget_->bytes.give(reservedBy_, reserved_ - charge);
    reserved_ = charge;
    return true;
}

void ServiceConnection::releaseFrame()
{
    if (budget_)
        budget_->bytes.give(reservedBy_, reserved_);
    reserved_ = 0;
}

void ServiceConnection::deleteWhenDone()
{
    if (handling_ > 0)
        deleteWhenDone_ = true;
    else
        deleteLater();
}

void ServiceConnection::hold()
{
    held_ = true;
    if (deadline_ && greeted_)
        deadline_->stop();
}

void ServiceConnection::release()
{
    if (!held_)
        return;
    held_ = false;
    // What came meanwhile waits in the socket, which signals nothing more: it is read from the event loop.
    QMetaObject::invokeMethod(this, &ServiceConnection::readSocket, Qt::QueuedConnection);
}

std::optional<Log::LinesAbout> ServiceConnection::linesAbout() const
{
    // Lines of a connection that made no request (a file's frames, the end of the connection and what fails with
    // it, a time-out) took no caller's share: one account's uploads that it broke off wrote two lines each for as
    // long as it liked.
    if (!logShare_)
        return std::nullopt;
    return std::optional<Log::LinesAbout>(std::in_place, *logShare_, shareKey());
}

void ServiceConnection::readSocket()
{
    const auto about = linesAbout();
    if (held_ || waitingForPeer_ || waitingForShare_)
        return;
    // A handler that waits in an event loop of its own (a fetch from the store) may see this connection go: its
    // deletion waits until the reading that called the handler has returned into the socket's signal.
    const QPointer<ServiceConnection> self(this);
    ++handling_;
    // The whole turn is its caller's: reading and splitting its frames as well as handling them.
    Turn turn;
    turn.clock.start();
    const auto done = qScopeGuard([&self, &turn] {
        if (self && self->share_ && self->greeted_ && self->role_ == Role::ServerSide)
            self->share_->charge(self->shareKey(), turn.clock.nsecsElapsed() - std::exchange(turn.charged, 0));
        if (self && --self->handling_ == 0 && self->deleteWhenDone_)
            self->deleteLater();
    });
    reader_.append(socket_->readAll());
    ServiceMessage message;
    bool framesArrived = false;
    while (!closing_) {
        if (pausesReading(turn))
            return;
        const std::uint32_t largest = largestFrame();
        const ServiceFrameReader::Status status = reader_.next(message, largest);
        if (status == ServiceFrameReader::Status::NeedMore && !reserveFrame()) {
            const QString error("The server holds too many unfinished frames: send it again later");
            reportError(error);
            closeWithError(error);
            socket_->flush();
            socket_->abort();
            return;
        }
        // What came while a handler waited in an event loop of its own is not announced again (the socket does not
        // signal into the call that reads it): read it now, or it would wait for bytes that the peer will not send.
        if (status == ServiceFrameReader::Status::NeedMore && socket_->bytesAvailable() > 0) {
            reader_.append(socket_->readAll());
            continue;
        }
        switch (status) {
        case ServiceFrameReader::Status::NeedMore: watchFrame(framesArrived); return;
        case ServiceFrameReader::Status::TooLarge: {
            const std::optional<std::string> name = reader_.pendingName();
            const QString error =
                role_ == Role::ServerSide && !greeted_
                    ? QStringLiteral("A frame over %1 bytes before the hello").arg(largestHello)
                : name
                    ? QStringLiteral("A frame of \"%1\" over %2 bytes").arg(QString::fromStdString(*name)).arg(largest)
                    : QStringLiteral("A frame over %1 bytes").arg(largest);
            reportError(error);
            closeWithError(error);
            socket_->flush();
            socket_->abort();
            return;
        }
        case ServiceFrameReader::Status::Malformed:
            releaseFrame();
            reportError("A malformed frame");
            closeWithError("A malformed frame");
            return;
        case ServiceFrameReader::Status::Message:
            receiveFrame(std::move(message));
            if (!self)
                return;
            framesArrived = true;
            if (held_)
                return;
            break;
        }
    }
}

void ServiceConnection::watchFrame(bool framesArrived)
{
    if (!deadline_ || !greeted_)
        return; // the hello's deadline runs from the connection
    if (readBufferBounded_) {
        readBufferBounded_ = false;
        deadline_->stop();
    }
    // Qt holds no more than a chunk of a file and its header for a greeted peer while a large frame comes, and a small
    // frame's worth otherwise: the frames are held here, within their limits and the server's budget, and a peer
    // whose requests wait (for its answers to be taken, or for its share of the thread) holds little besides.
    socket_->setReadBufferSize(reader_.pendingLength().value_or(0) > FrameBudget::smallFrame
                                   ? fileChunkSize + FrameBudget::smallFrame
                                   : FrameBudget::smallFrame);
    if (reader_.buffered() == 0) {
        deadline_->stop();
        return;
    }
    if (framesArrived || !deadline_->isActive())
        frameClock_.start(); // a new frame has begun
    const qint64 announced = reader_.pendingLength().value_or(0);
    const qint64 allowed = frameTimeoutMs_ + announced * 1000 / ConnectionLimits::frameMinimumRate;
    deadline_->start(static_cast<int>(std::clamp<qint64>(allowed - frameClock_.elapsed(), 0, 1 << 30)));
}

void ServiceConnection::timedOut()
{
    const auto about = linesAbout();
    if (closing_)
        return;
    closeWithError(greeted_ ? QString("A frame was not finished in time") : QString("No hello in time"));
    socket_->flush();
    socket_->abort();
}

void ServiceConnection::receiveFrame(ServiceMessage message)
{
    if (!greeted_) {
        if (role_ == Role::ServerSide) {
            receiveHello(message);
        } else if (message.getId() == "ServerVersion") {
            serverVersion_ = message.items();
            if (!requireServerProof_ || serverProved_)
                greet();
            else if (clientNonce_.isEmpty())
                distrust("asked for no key, and so proved nothing of the one that this account keeps for it");
            // else the greeting waits for the server's proof, which comes after its version
        } else if (message.getId() == "IdentityChallenge") {
            answerChallenge(message);
        } else if (message.getId() == "ServerProof") {
            receiveServerProof(message);
        } else if (message.getId() == "Error:") {
            handleMessage(message);
        }
        return;
    }
    const std::string& name = message.getId();
    if (name == "FileStart" || name == "FileChunk" || name == "FileEnd" || name == "FileError" ||
        name == "FileAccepted")
        receiveFileMessage(message);
    else if (name == "IdentityProof" && role_ == Role::ServerSide)
        receiveProof(message);
    else if (name == "IdentityClaim" && role_ == Role::ServerSide)
        receiveClaim(message);
    else if (name == "ServerProof" && role_ == Role::ClientSide)
        receiveServerProof(message);
    else
        handleMessage(ServiceMessageFactory::deliver(std::move(message)));
}

void ServiceConnection::setPeerIdentity(PeerIdentity identity, const PeerKeys* keys)
{
    identity_ = std::move(identity);
    keys_ = keys;
}

void ServiceConnection::receiveHello(const ServiceMessage& message)
{
    const std::optional<ClientHello> hello = ClientHello::fromMessage(message);
    if (!hello) {
        closeWithError("The first message must be \"Hello\": user, machine, application, system, version");
        return;
    }
    hello_ = *hello;
    if (!identity_.isKnown() && keys_) {
        challenge_ = PeerKeys::newNonce();
        sendMessage(ServiceMessage::bytes("IdentityChallenge", {challenge_.toStdString()}));
    }
    greet();
}

void ServiceConnection::receiveClaim(const ServiceMessage& message)
{
    // The account that the peer will prove, and its own nonce: this server proves first that it holds that key.
    const QString account = QString::fromStdString(item(message, 0));
    const QByteArray nonce = QByteArray::fromStdString(item(message, 1));
    if (challenge_.isEmpty() || !claimed_.isEmpty() || !keys_ || account.isEmpty() || !PeerKeys::isNonce(nonce)) {
        closeWithError("An account is claimed once, in answer to this server's challenge, with a nonce of 64 "
                       "hexadecimal digits");
        return;
    }
    claimed_ = account;
    clientNonce_ = nonce;
    sendMessage(
        ServiceMessage::bytes("ServerProof", {keys_->proveServer(account, challenge_, clientNonce_).toStdString()}));
}

void ServiceConnection::receiveProof(const ServiceMessage& message)
{
    // One answer to the one challenge and claim: a known peer, a second try, or an account other than the one
    // claimed is refused too.
    const QByteArray challenge = std::exchange(challenge_, {});
    const QString claimed = std::exchange(claimed_, {});
    const QByteArray nonce = std::exchange(clientNonce_, {});
    const QString account = QString::fromStdString(item(message, 0));
    const std::optional<uid_t> uid = Accounts::uidOf(account);
    if (challenge.isEmpty() || claimed.isEmpty() || account != claimed || !uid || !keys_ ||
        !keys_->verify(account, challenge, nonce, QByteArray::fromStdString(item(message, 1)))) {
        closeWithError("The key does not prove the account \"" + account +
                       "\": a peer from another computer needs the key that this server issued to it");
        return;
    }
    identity_ = PeerIdentity::ofAccount(*uid, PeerIdentity::Source::Key);
    hello_.user = identity_.account;
    emit identityProved();
}

void ServiceConnection::answerChallenge(const ServiceMessage& message)
{
    // Without a key the peer stays unknown: it is served what needs no account. With one, it claims the account with a
    // nonce of its own, and proves it only once the server has proved that it holds the same key.
    const auto key = PeerKeys::parse(peerKey_);
    if (!key || !clientNonce_.isEmpty())
        return;
    serverNonce_ = QByteArray::fromStdString(item(message, 0));
    clientNonce_ = PeerKeys::newNonce();
    sendMessage(ServiceMessage::bytes("IdentityClaim", {key->first.toStdString(), clientNonce_.toStdString()}));
}

void ServiceConnection::receiveServerProof(const ServiceMessage& message)
{
    const auto key = PeerKeys::parse(peerKey_);
    if (!key || clientNonce_.isEmpty() || serverProved_)
        return; // not asked for
    const QByteArray expected =
        PeerKeys::proof(key->second, PeerKeys::Direction::ServerToClient, key->first, serverNonce_, clientNonce_);
    if (!PeerKeys::isNonce(serverNonce_) || !PeerKeys::same(expected, QByteArray::fromStdString(item(message, 0)))) {
        distrust("did not prove that it holds the key that this account keeps for it (it is not the server that "
                 "issued the key, or that server has issued the account another since)");
        return;
    }
    serverProved_ = true;
    sendMessage(ServiceMessage::bytes(
        "IdentityProof", {key->first.toStdString(), PeerKeys::proof(key->second, PeerKeys::Direction::ClientToServer,
                                                                    key->first, serverNonce_, clientNonce_)
                                                        .toStdString()}));
    if (!greeted_ && !serverVersion_.empty())
        greet();
}

void ServiceConnection::distrust(const QString& why)
{
    distrust_ = why;
    closing_ = true;
    socket_->abort();
}

void ServiceConnection::greet()
{
    // What the hello claims of its user gives way to who the peer is.
    if (role_ == Role::ServerSide && identity_.isKnown())
        hello_.user = identity_.account;
    greeted_ = true;
    emit greetedSignal();
}

void ServiceConnection::handleMessage(const ServiceMessage& message)
{
    emit messageSignal(message);
}

void ServiceConnection::reportError(const QString& /*error*/) {}

bool ServiceConnection::acceptsFile(const QString& /*remoteFile*/, qint64 /*size*/, QString& reason)
{
    if (role_ == Role::ClientSide && !receiveLocation_.isEmpty())
        return true;
    reason = "No files are taken here";
    return false;
}

void ServiceConnection::receiveFileMessage(const ServiceMessage& message)
{
    const QString remote = QString::fromStdString(item(message, 0));
    const std::string& name = message.getId();
    if (name == "FileError") {
        // The peer gave up on a file in either direction.
        if (receives_.count(remote))
            failReceive(remote, QString::fromStdString(item(message, 1)), false);
        else if (!sends_.empty() && sends_.front().remoteFile == remote)
            failSend(QString::fromStdString(item(message, 1)), false);
        return;
    }
    if (name == "FileAccepted") {
        if (!sends_.empty() && sends_.front().remoteFile == remote && sends_.front().started) {
            sends_.front().accepted = true;
            pumpSends();
        }
        return;
    }
    if (name == "FileStart") {
        const std::optional<qint64> size = parseSize(item(message, 1));
        QString reason;
        if (!ServicePath::isPlainRelative(remote))
            reason = "The file name is not a plain relative path";
        else if (!size)
            reason = "The file size is not a number";
        else if (receives_.count(remote))
            reason = "The file is being received already";
        else if (QString why; !acceptsFile(remote, *size, why))
            reason = why.isEmpty() ? QString("The file is not awaited") : why;
        if (!reason.isEmpty()) {
            reportError("File refused: " + remote + ": " + reason);
            sendMessage(ServiceMessage::bytes("FileError", {remote.toStdString(), reason.toStdString()}));
            return;
        }
        QString relative = remote;
        if (relative.startsWith('/'))
            relative.remove(0, 1);
        Receive receive;
        receive.localFile = QDir::cleanPath(receiveLocation_ + "/" + relative);
        receive.size = *size;
        QDir().mkpath(QFileInfo(receive.localFile).absolutePath());
        receive.file = std::make_unique<QFile>(receive.localFile + ".partial");
        if (!receive.file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            const QString error = "Cannot write " + receive.localFile + ": " + receive.file->errorString();
            sendMessage(ServiceMessage::bytes("FileError", {remote.toStdString(), error.toStdString()}));
            emit fileReceiveError(remote, error);
            return;
        }
        const QString local = receive.localFile;
        receives_.emplace(remote, std::move(receive));
        sendMessage(ServiceMessage::bytes("FileAccepted", {remote.toStdString()}));
        emit fileReceiveStarted(remote, local, *size);
        return;
    }
    const auto found = receives_.find(remote);
    if (found == receives_.end())
        return; // the rest of a refused or failed file
    Receive& receive = found->second;
    if (name == "FileChunk") {
        const std::string data = item(message, 1);
        if (receive.received + static_cast<qint64>(data.size()) > receive.size) {
            failReceive(remote, "More bytes than announced", true);
            return;
        }
        if (receive.file->write(data.data(), static_cast<qint64>(data.size())) != static_cast<qint64>(data.size())) {
            failReceive(remote, "Cannot write " + receive.localFile + ": " + receive.file->errorString(), true);
            return;
        }
        receive.received += static_cast<qint64>(data.size());
        emit fileReceiveProgress(remote, receive.received);
        return;
    }
    // FileEnd
    if (receive.received != receive.size) {
        failReceive(remote, QStringLiteral("%1 bytes of %2 arrived").arg(receive.received).arg(receive.size), true);
        return;
    }
    if (!receive.file->flush() || (receive.file->close(), receive.file->error() != QFileDevice::NoError)) {
        failReceive(remote, "Cannot write " + receive.localFile, true);
        return;
    }
    std::error_code error;
    std::filesystem::rename((receive.localFile + ".partial").toStdString(), receive.localFile.toStdString(), error);
    if (error) {
        failReceive(remote, QString::fromStdString("Cannot rename: " + error.message()), true);
        return;
    }
    receives_.erase(found);
    emit fileReceiveFinished(remote);
}

void ServiceConnection::failReceive(QString remoteFile, const QString& error, bool tellPeer)
{
    const auto found = receives_.find(remoteFile);
    if (found != receives_.end()) {
        found->second.file.reset();
        QFile::remove(found->second.localFile + ".partial");
        receives_.erase(found);
    }
    if (tellPeer)
        sendMessage(ServiceMessage::bytes("FileError", {remoteFile.toStdString(), error.toStdString()}));
    emit fileReceiveError(remoteFile, error);
}

bool ServiceConnection::sendFileInThread(const QString& localFile, const QString& remoteFile)
{
    if (!ServicePath::isPlainRelative(remoteFile))
        return false;
    Send send;
    send.localFile = localFile;
    send.remoteFile = remoteFile;
    send.file = std::make_unique<QFile>(localFile);
    if (!send.file->open(QIODevice::ReadOnly))
        return false;
    send.size = send.file->size();
    sends_.push_back(std::move(send));
    pumpSends();
    return true;
}

void ServiceConnection::pumpSends()
{
    while (!sends_.empty() && !closing_ && socket_->state() == QAbstractSocket::ConnectedState &&
           socket_->bytesToWrite() < sendBacklog) {
        Send& send = sends_.front();
        const std::string remote = send.remoteFile.toStdString();
        if (!send.started) {
            send.started = true;
            sendMessage(ServiceMessage::bytes("FileStart", {remote, std::to_string(send.size)}));
            emit fileSendStarted(send.remoteFile, send.localFile, send.size);
            continue;
        }
        if (!send.accepted)
            return; // the peer's "FileAccepted" or "FileError" comes first
        if (send.sent < send.size) {
            std::string chunk(static_cast<std::size_t>(std::min(fileChunkSize, send.size - send.sent)), '\0');
            const qint64 read = send.file->read(chunk.data(), static_cast<qint64>(chunk.size()));
            if (read != static_cast<qint64>(chunk.size())) {
                failSend("Cannot read " + send.localFile, true);
                continue;
            }
            send.sent += read;
            sendFrame(ServiceMessage::encodeByteStrings("FileChunk", {remote, chunk}));
            emit fileSendProgress(send.remoteFile, send.sent);
            continue;
        }
        sendMessage(ServiceMessage::bytes("FileEnd", {remote}));
        const QString finished = send.remoteFile;
        sends_.pop_front();
        emit fileSendFinished(finished);
    }
}

void ServiceConnection::failSend(const QString& error, bool tellPeer)
{
    if (sends_.empty())
        return;
    const QString remote = sends_.front().remoteFile;
    sends_.pop_front();
    if (tellPeer)
        sendMessage(ServiceMessage::bytes("FileError", {remote.toStdString(), error.toStdString()}));
    emit fileSendError(remote, error);
}

void ServiceConnection::onDisconnected()
{
    const auto about = linesAbout();
    while (!receives_.empty())
        failReceive(receives_.begin()->first, "The connection was lost", false);
    while (!sends_.empty())
        failSend("The connection was lost", false);
    emit disconnectedSignal(this);
}
