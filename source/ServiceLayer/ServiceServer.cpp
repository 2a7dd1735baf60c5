#include "ServiceLayer/ServiceServer.h"

#include "Foundation/BuildBanner.h"
#include "Foundation/Machine/MachineDetails.h"
#include "ServiceLayer/AccountFiles.h"
#include "ServiceLayer/ListenerSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

ServerSideConnection::ServerSideConnection(QTcpSocket* socket, ServiceServer* server)
    : ServiceConnection(socket, Role::ServerSide, server), server_(server)
{
}

bool ServerSideConnection::acceptsFile(const QString& remoteFile, qint64 size, QString& reason)
{
    return server_->acceptsIncomingFile(this, remoteFile, size, reason);
}

void ServerSideConnection::reportError(const QString& error)
{
    sendMessage(ServiceMessage::text("Error:", error));
}

namespace {

/// A greeted connection may stay idle for hours; keep-alive probes find a peer that has gone (after about 4 minutes
/// of silence and 4 unanswered probes 30 s apart).
void keepAlive(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int descriptor = static_cast<int>(socket.socketDescriptor());
    const int idle = 120;
    const int interval = 30;
    const int count = 4;
    setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

/// Refusals are logged at most this often, with their number, so that a flood cannot fill the log.
constexpr qint64 refusalLogMs = 10000;

/// The refused requests of a connection that the log gives one by one.
constexpr std::uint64_t refusalsLoggedWhole = 10;

} // namespace

ServiceServer::ServiceServer(const QString& serverName, int defaultPort, QObject* parent)
    : QObject(parent), serverName_(serverName), defaultPort_(defaultPort)
{
    listeners_ = new ListenerSet([this](qintptr descriptor) { accept(descriptor); }, this);
    authorization_ = baseAuthorization();
    registerBaseHandlers();
    connect(listeners_, &ListenerSet::refusedForDescriptors, this,
            [this](int count) { noteRefusals(count, "the server has no descriptor left"); });
    // The numbers of lines passed over are told once their minute is out, whether or not the caller comes again.
    auto* told = new QTimer(this);
    connect(told, &QTimer::timeout, this, [this] {
        for (const QString& line : logShare_.due())
            addToLog(line, Log::LogLevel::Warning);
    });
    told->start(5000);
}

ServiceServer::~ServiceServer()
{
    // The connections go first, while the budgets that they give back to are still here.
    for (ServiceConnection* connection : findChildren<ServiceConnection*>(QString(), Qt::FindDirectChildrenOnly)) {
        connection->disconnect(this);
        delete connection;
    }
}

bool ServiceServer::start()
{
    QStringList problems;
    settings_ = ServiceSettings::read(serverName_, &problems);
    setLogLevel(settings_.logLevel);
    for (const QString& problem : problems)
        addToLog("Settings: " + problem, Log::LogLevel::Warning);
    applyLimits();
    return connectOnPort(settings_.port > 0 ? settings_.port : defaultPort_);
}

void ServiceServer::applyLimits()
{
    frameBudget_.bytes.setBounds(qint64{settings_.limits.frameBudgetMiB} << 20,
                                 qint64{settings_.limits.callerFrameBudgetMiB} << 20);
    sendBudget_->limit = qint64{settings_.limits.sendBudgetMiB} << 20;
    sendBudget_->perConnection = std::min<qint64>(16ll << 20, sendBudget_->limit);
    sendBudget_->callerLimit = std::min(qint64{settings_.limits.callerSendBudgetMiB} << 20, sendBudget_->limit);
    maximumConnections_ = std::min(settings_.limits.maxConnections, ListenerSet::descriptorsForConnections());
    open_.setBounds(maximumConnections_, settings_.limits.maxConnectionsPerCaller);
    addToLog(QStringLiteral("At most %1 connections, %2 of one caller, %3 of all peers that proved no account")
                 .arg(maximumConnections_)
                 .arg(open_.each())
                 .arg(open_.unprovedShare()),
             Log::LogLevel::Informational);
}

void ServiceServer::reloadSettings()
{
    QStringList problems;
    ServiceSettings fresh = ServiceSettings::read(serverName_, &problems);
    for (const QString& problem : problems)
        addToLog("Settings: " + problem, Log::LogLevel::Warning);
    const int port = fresh.port > 0 ? fresh.port : defaultPort_;
    const bool relisten = !listeners_->listensOn(fresh.listenAddresses, static_cast<quint16>(port));
    settings_ = std::move(fresh);
    setLogLevel(settings_.logLevel);
    applyLimits();
    for (ServiceConnection* connection : connections_)
        connection->setCanConfigureRemotely(
            PeerAddress::isAdministrator(connection->peerAddress(), settings_.administratorSubnets));
    addToLog("Settings read again from " + ServiceSettings::filePath(serverName_), Log::LogLevel::Informational);
    if (relisten)
        connectOnPort(port);
}

bool ServiceServer::connectOnPort(int port)
{
    const ListenerSet::Outcome outcome = listeners_->listen(settings_.listenAddresses, static_cast<quint16>(port));
    for (const QString& problem : outcome.problems)
        addToLog(problem, Log::LogLevel::Warning);
    if (outcome.keptOld) {
        QStringList kept;
        for (const QHostAddress& address : listeners_->addresses())
            kept << address.toString();
        addToLog(QStringLiteral("Still listening on %1 port %2 alone").arg(kept.join(", ")).arg(listeners_->port()),
                 Log::LogLevel::Warning);
    }
    for (const QHostAddress& address : outcome.closed)
        addToLog(QStringLiteral("No longer listening on %1 port %2").arg(address.toString()).arg(port_),
                 Log::LogLevel::Informational);
    for (const QHostAddress& address : outcome.opened)
        addToLog(QStringLiteral("Listening on %1 port %2").arg(address.toString()).arg(port),
                 Log::LogLevel::Informational);
    port_ = listeners_->isListening() ? listeners_->port() : port;
    return listeners_->isListening();
}

std::vector<QHostAddress> ServiceServer::listeningAddresses() const
{
    return listeners_->addresses();
}

void ServiceServer::refuse(QTcpSocket* socket, const QString& reason)
{
    socket->write(ServiceMessage::text("Error:", reason).encode());
    socket->flush();
    socket->abort();
    socket->deleteLater();
    noteRefusals(1, reason);
}

void ServiceServer::noteRefusals(int count, const QString& reason)
{
    refusedSinceLog_ += count;
    if (refusalLog_.isValid() && refusalLog_.elapsed() < refusalLogMs)
        return;
    addToLog(QStringLiteral("Refused %1 connection(s), the last because %2").arg(refusedSinceLog_).arg(reason),
             Log::LogLevel::Warning);
    refusedSinceLog_ = 0;
    refusalLog_.start();
}

/// Whether the peer of the accepted `descriptor` has closed (or reset) its end and left nothing to read.
static bool closedWithoutSending(qintptr descriptor)
{
    char byte = 0;
    const ssize_t read = ::recv(static_cast<int>(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return read == 0 || (read < 0 && errno == ECONNRESET);
}

void ServiceServer::accept(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        delete socket;
        return;
    }
    if (open_.isFull()) {
        refuse(socket, "The server has too many connections");
        return;
    }
    // Who the peer is, is fixed now, while its socket is open, and kept with the connection. A peer of this computer
    // whose account the kernel cannot name (it has closed already, say) is refused: it is nobody, never root.
    PeerIdentity identity = PeerIdentity::ofLocalPeer(*socket);
    if (!identity.isKnown() && PeerAddress::isLocal(socket->peerAddress())) {
        // A peer that has gone without sending a byte asked nothing: a client that checks whether the port is
        // served, say. It is refused as well, but it is not told in the log's warning; one that sent a request is.
        if (closedWithoutSending(descriptor)) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        refuse(socket, "The account of this connection cannot be known");
        return;
    }
    // A private server answers the program of its own account, and nobody else: not another account of this
    // computer, and no peer of another computer, whatever it could prove.
    if (settings_.ownAccountOnly && (identity.source != PeerIdentity::Source::Kernel || identity.uid != ::geteuid())) {
        refuse(socket, "The server answers its own account alone");
        return;
    }
    // A local peer is counted for its account, whatever address of this computer it comes from; a remote one for its
    // network until it proves an account, and all such peers together within their share.
    const QString caller = CallerBudget::callerOf(identity, socket->peerAddress());
    if (!open_.take(caller, 1) && !(makeRoomFor(caller) && open_.take(caller, 1))) {
        const QString from = PeerAddress::plain(socket->peerAddress()).toString();
        if (identity.isKnown())
            refuse(socket, "Too many connections of the account " + identity.account);
        else if (open_.heldUnproved() >= open_.unprovedShare())
            refuse(socket, "Too many connections from peers that proved no account, " + from + " among them");
        else
            refuse(socket, "Too many connections from " + from + " (the network " +
                               CallerBudget::networkOf(socket->peerAddress()) + ")");
        return;
    }
    keepAlive(*socket);
    ServiceConnection* connection = createConnection(socket);
    connection->setPeerIdentity(std::move(identity), peerKeys_);
    connection->limitFrames(
        [this, connection](const std::string* request) { return largestFrameOf(*connection, request); }, &frameBudget_);
    connection->limitSends(sendBudget_, processorShare_);
    connection->shareLog(&logShare_);
    processorShare_->noteCaller(connection->shareKey());
    connect(connection, &ServiceConnection::sendsDropped, this, [this, connection](qint64 unsent) {
        logAbout(*connection,
                 QStringLiteral("Closed %1 (%2) from %3: it has not taken %4 bytes that it was sent")
                     .arg(Log::quotedName(connection->getUserAtMachine()),
                          Log::quotedName(connection->getApplication()), connection->peerAddress().toString())
                     .arg(unsent),
                 Log::LogLevel::Warning);
    });
    callers_[connection] = caller;
    connect(connection, &QObject::destroyed, this, [this](QObject* gone) {
        if (const auto found = callers_.find(gone); found != callers_.end()) {
            open_.give(found->second, 1);
            callers_.erase(found);
        }
    });
    connect(connection, &ServiceConnection::identityProved, this, [this, connection] {
        if (!recount(*connection))
            connection->closeWithError("Too many connections of the account " + connection->peerIdentity().account);
    });
    connection->limitTime(settings_.limits.helloTimeoutMs, settings_.limits.frameTimeoutMs);
    connection->setCanConfigureRemotely(
        PeerAddress::isAdministrator(socket->peerAddress(), settings_.administratorSubnets));
    connection->setFileReceiveLocation(QString::fromStdString(receiveLocation_));
    connect(connection, &ServiceConnection::messageSignal, this, &ServiceServer::slot_handleMessage);
    connect(connection, &ServiceConnection::greetedSignal, this,
            [this, connection] { configureNewConnection(connection); });
    connect(connection, &ServiceConnection::disconnectedSignal, this,
            [this](ServiceConnection* gone) { slot_deleteConnection(gone, false, true); });
}

bool ServiceServer::makeRoomFor(const QString& caller)
{
    // The peers that proved no account hold their share, and one network more of them than this one: one of that
    // network's connections gives way, so that a peer of any other network, one that will prove its account among
    // them, finds room however many networks a stranger speaks from.
    const QString most = open_.makesRoomFor(caller);
    if (most.isEmpty())
        return false;
    for (auto found = callers_.begin(); found != callers_.end(); ++found) {
        if (found->second != most)
            continue;
        auto* connection = static_cast<ServiceConnection*>(const_cast<QObject*>(found->first));
        open_.give(most, 1);
        callers_.erase(found);
        connection->closeWithError("Closed to make room for a peer of another network: the peers that proved no "
                                   "account hold all the connections that they may");
        noteRefusals(1, "the connections of peers that proved no account make room for one of another network");
        return true;
    }
    return false;
}

bool ServiceServer::recount(ServiceConnection& connection)
{
    const auto found = callers_.find(&connection);
    const QString caller = connection.shareKey();
    if (found == callers_.end() || found->second == caller)
        return true;
    open_.give(found->second, 1);
    if (!open_.take(caller, 1)) {
        callers_.erase(found);
        return false;
    }
    found->second = caller;
    return true;
}

ServiceConnection* ServiceServer::createConnection(QTcpSocket* socket)
{
    return new ServerSideConnection(socket, this);
}

void ServiceServer::configureNewConnection(ServiceConnection* connection)
{
    connections_.push_back(connection);
    connection->sendMessage(ServiceMessage::bytes(
        "ServerVersion", {serverName_.toStdString(), std::to_string(ServiceVersion::protocol), ServiceVersion::full}));
    logAbout(*connection,
             QStringLiteral("Connected: %1 (%2) from %3")
                 .arg(Log::quotedName(connection->getUserAtMachine()), Log::quotedName(connection->getApplication()),
                      connection->peerAddress().toString()),
             Log::LogLevel::Informational);
}

void ServiceServer::slot_deleteConnection(ServiceConnection* connection, bool deleteNow, bool /*sendNotification*/)
{
    const auto found = std::find(connections_.begin(), connections_.end(), connection);
    if (found != connections_.end()) {
        connections_.erase(found);
        logUntoldRefusals(*connection);
        logAbout(*connection, "Disconnected: " + Log::quotedName(connection->getUserAtMachine()),
                 Log::LogLevel::Informational);
    }
    if (deleteNow)
        delete connection;
    else
        connection->deleteWhenDone();
}

Authorization::Table ServiceServer::baseAuthorization()
{
    using namespace Authorization;
    const Refuse noResult = [](ServiceConnection& connection, const ServiceMessage& request, const QString&) {
        connection.sendData(request.getId() + "Result", 0);
    };
    return {
        {"GetStatus", accounts},
        {"GetServerLog", administration},
        {"GetServerDiagnostics", administration},
        {"GetServerTopology", administration},
        {"setFileReceiveLocation", administration, Subject::Server, defaultLargestFrame, noResult},
        {"setFileTransferPortRange", administration, Subject::Server, defaultLargestFrame, noResult},
    };
}

void ServiceServer::setAuthorization(const Authorization::Table& table)
{
    authorization_ = baseAuthorization();
    authorization_.add(table);
}

void ServiceServer::declareNotice(const std::string& notice, const std::string& readBy)
{
    notices_[notice] = readBy;
}

bool ServiceServer::mayReceive(const ServiceConnection& connection, const std::string& notice,
                               const std::optional<QString>& owner) const
{
    const auto found = notices_.find(notice);
    const Authorization::Row* row = found == notices_.end() ? nullptr : authorization_.find(found->second);
    return row && (row->allowed & Authorization::bit(callerFor(connection, row, owner))) != 0;
}

void ServiceServer::notify(const ServiceMessage& message, const std::set<ServiceConnection*>& excluded,
                           const std::optional<QString>& owner)
{
    const std::string& name = message.getId();
    const auto found = notices_.find(name);
    if (found == notices_.end() || !authorization_.find(found->second)) {
        addToLog(QStringLiteral("The notice \"%1\" has no row of authorization: it goes to no one")
                     .arg(QString::fromStdString(name)),
                 Log::LogLevel::Error);
        return;
    }
    for (ServiceConnection* connection : connections_)
        if (connection->hasGreeted() && !excluded.count(connection) && mayReceive(*connection, name, owner))
            connection->sendMessage(message, 2);
}

void ServiceServer::handle(const std::string& request, Handler handler)
{
    handlers_[request] = std::move(handler);
}

std::vector<std::string> ServiceServer::dispatchedRequests() const
{
    std::vector<std::string> names;
    for (const auto& [name, handler] : handlers_)
        names.push_back(name);
    return names;
}

bool ServiceServer::isAdministrator(const PeerIdentity& identity) const
{
    return identity.isKnown() && (identity.uid == 0 || identity.uid == ::geteuid() ||
                                  Accounts::isInGroup(identity.uid, settings_.administratorGroup));
}

bool ServiceServer::administers(const PeerIdentity& identity) const
{
    // Asked at every request: a group's members are read again after a few seconds, not at each.
    constexpr qint64 keptMs = 5000;
    const auto found = administrators_.find(identity.uid);
    if (found != administrators_.end() && found->second.second.elapsed() < keptMs)
        return found->second.first;
    QElapsedTimer clock;
    clock.start();
    const bool is = isAdministrator(identity);
    administrators_[identity.uid] = {is, clock};
    return is;
}

std::uint32_t ServiceServer::largestFrameOf(const ServiceConnection& connection, const std::string* request) const
{
    using namespace Authorization;
    const std::uint32_t largest = authorization_.largestFrame(request, connection.peerIdentity().isKnown());
    // A request of the server's own that is refused to this caller needs no more than its name, whatever it may carry
    // from those it is for: no caller holds the frame budget with what it could not send. (Whose a named thing is, the
    // frame's end tells, so those rows keep their size.)
    const Row* row = request ? authorization_.find(*request) : nullptr;
    if (row && row->subject == Subject::Server && !(row->allowed & bit(callerOf(connection, nullptr))))
        return std::min(largest, largestUnprovedFrame);
    return largest;
}

std::optional<QString> ServiceServer::ownerOfNamed(const ServiceMessage& /*request*/) const
{
    return std::nullopt;
}

Authorization::Caller ServiceServer::callerOf(const ServiceConnection& connection, const ServiceMessage* request) const
{
    if (!request)
        return callerFor(connection, nullptr, std::nullopt);
    // A request without a row is of the server's own.
    static const Authorization::Row server;
    const Authorization::Row* row = authorization_.find(request->getId());
    const bool named = row && row->subject == Authorization::Subject::Named;
    return callerFor(connection, row ? row : &server,
                     named && connection.peerIdentity().isKnown() ? ownerOfNamed(*request) : std::nullopt);
}

Authorization::Caller ServiceServer::callerFor(const ServiceConnection& connection, const Authorization::Row* row,
                                               const std::optional<QString>& ownerOfNamedThing) const
{
    using Authorization::Caller;
    const PeerIdentity& identity = connection.peerIdentity();
    // A peer from another computer that proved nothing administers only from an address that the settings name for
    // it (`AdministratorAddresses`): the operator's own choice, as for the diagnostics program of another computer.
    if (!identity.isKnown())
        return !settings_.administratorSubnets.empty() &&
                       PeerAddress::isAdministrator(connection.peerAddress(), settings_.administratorSubnets)
                   ? Caller::Administrator
                   : Caller::Unproved;
    if (row) {
        const bool named = row->subject == Authorization::Subject::Named;
        // The server's own account, asked once: every notice asks it for each connection.
        static const QString own = Accounts::nameOf(::geteuid());
        const std::optional<QString> owner = named ? ownerOfNamedThing : std::optional<QString>(own);
        if (owner && *owner == identity.account)
            return Caller::Owner;
    } else if (identity.uid == ::geteuid()) {
        return Caller::Owner;
    }
    if (administers(identity))
        return Caller::Administrator;
    return identity.source == PeerIdentity::Source::Key ? Caller::ProvedRemote : Caller::LocalAccount;
}

void ServiceServer::slot_handleMessage(const ServiceMessage& message)
{
    auto* connection = qobject_cast<ServiceConnection*>(sender());
    if (!connection)
        return;
    // What a request makes the server log, whichever of its parts logs it, is about its caller.
    const Log::LinesAbout about(logShare_, connection->shareKey());
    const std::string& name = message.getId();
    const Authorization::Caller caller = callerOf(*connection, &message);
    const Authorization::Row* row = authorization_.find(name);
    const auto handler = handlers_.find(name);
    const QString request = QString::fromStdString(name);
    if (handler == handlers_.end()) {
        addToLog(QStringLiteral("\"%1\" from %2 is not a request of this server")
                     .arg(request.left(200), connection->getUserAtMachine()),
                 Log::LogLevel::Debug_L5);
        return;
    }
    if (!row || !(row->allowed & Authorization::bit(caller))) {
        const QString why = !row ? QStringLiteral("Refused: \"%1\" has no row of authorization").arg(request)
                                 : QStringLiteral("Refused: \"%1\" is not for a caller who is %2")
                                       .arg(request, Authorization::nameOf(caller));
        logRefusal(*connection, request, caller);
        (row && row->refuse ? row->refuse : Authorization::refuseWithError)(*connection, message, why);
        return;
    }
    handler->second(connection, message);
}

void ServiceServer::logRefusal(ServiceConnection& connection, const QString& request, Authorization::Caller caller)
{
    const std::uint64_t count = connection.countRefusal();
    const bool counted = count > refusalsLoggedWhole + 1;
    if (counted && !isLoggingLogLevel(Log::LogLevel::Debug_L5))
        return;
    const QString peer =
        QStringLiteral("%1 (%2, %3)")
            .arg(Log::quotedName(connection.getUserAtMachine()), Authorization::nameOf(caller),
                 connection.peerAddress().toString());
    if (count <= refusalsLoggedWhole || counted)
        logAbout(connection, QStringLiteral("Refused \"%1\" to %2").arg(Log::quotedName(request), peer),
                 counted ? Log::LogLevel::Debug_L5 : Log::LogLevel::Warning);
    else
        logAbout(connection,
                 QStringLiteral("Refused \"%1\" to %2, the %3th request refused to this connection: those after it "
                                "are counted (and logged only at the most detailed level), and their number is "
                                "logged when it disconnects")
                     .arg(Log::quotedName(request), peer)
                     .arg(count),
                 Log::LogLevel::Warning);
}

void ServiceServer::logAbout(const ServiceConnection& connection, const QString& text, Log::LogLevel level)
{
    if (!isLoggingLogLevel(level))
        return;
    const Log::LinesAbout about(logShare_, connection.shareKey());
    addToLog(text, level);
}

void ServiceServer::logUntoldRefusals(const ServiceConnection& connection)
{
    const std::uint64_t count = connection.refusals();
    if (count <= refusalsLoggedWhole + 1)
        return;
    logAbout(connection,
             QStringLiteral("Refused %1 requests in all to %2 (%3) from %4, %5 of them counted without a warning")
                 .arg(count)
                 .arg(Log::quotedName(connection.getUserAtMachine()), Log::quotedName(connection.getApplication()),
                      connection.peerAddress().toString())
                 .arg(count - refusalsLoggedWhole - 1),
             Log::LogLevel::Warning);
}

void ServiceServer::registerBaseHandlers()
{
    handle("GetStatus", [this](ServiceConnection* connection, const ServiceMessage&) {
        std::string status;
        getStatus(status);
        connection->sendMessage(ServiceMessage::text("Status", QString::fromStdString(status)));
    });
    handle("GetServerLog", [this](ServiceConnection* connection, const ServiceMessage&) {
        QStringList lines;
        for (const Log::LogEntry& entry : recentEntries())
            lines << Log::LogObject::format(entry);
        connection->sendMessage(ServiceMessage::text("ServerLog", lines.join('\n')));
    });
    handle("GetServerDiagnostics", [this](ServiceConnection* connection, const ServiceMessage&) {
        connection->sendMessage(ServiceMessage::text("ServerDiagnostics", diagnosticsHtml()));
    });
    handle("GetServerTopology",
           [this](ServiceConnection* connection, const ServiceMessage&) { sendTopology(connection); });
    handle("setFileReceiveLocation", [this](ServiceConnection* connection, const ServiceMessage& message) {
        const std::string location = message.getStringData();
        QString why;
        const bool allowed = canChangeFileReceiveLocation(connection) &&
                             (why = folderRefusal(*connection, QString::fromStdString(location))).isEmpty();
        if (!why.isEmpty())
            addToLog("The file receive location is not moved for " + connection->getUserAtMachine() + ": " + why,
                     Log::LogLevel::Warning);
        if (allowed)
            setFileReceiveLocation(location);
        connection->sendData("setFileReceiveLocationResult", allowed ? 1 : 0);
    });
    handle("setFileTransferPortRange", [this](ServiceConnection* connection, const ServiceMessage& message) {
        const bool allowed = canChangeFileTransferPortRange(connection) && message.items().size() == 2;
        if (allowed)
            setFileTransferPortRange(std::atoi(message.items()[0].c_str()), std::atoi(message.items()[1].c_str()));
        connection->sendData("setFileTransferPortRangeResult", allowed ? 1 : 0);
    });
}

QString ServiceServer::folderRefusal(const ServiceConnection& connection, const QString& folder) const
{
    // The server writes there with its own rights, which an administrator of it may not have: a folder that the
    // requester names is one that the requester may write, or make where it may write.
    const PeerIdentity& identity = connection.peerIdentity();
    if (identity.isKnown() && (identity.uid == 0 || identity.uid == ::geteuid()))
        return {};
    const std::optional<AccountFiles::Account> account =
        identity.isKnown() ? AccountFiles::accountOf(identity.uid) : std::nullopt;
    if (!account)
        return "a folder is used as its requester's account, and this request's has none on this computer";
    if (!QDir::isAbsolutePath(folder))
        return folder + " is not a full path";
    // A link on the way leads where the requester must reach too, even to a folder that is not there yet.
    if (QString why = AccountFiles::searchRefusal(*account, folder); !why.isEmpty())
        return why;
    QString nearest = QDir::cleanPath(folder);
    while (AccountFiles::resolved(nearest).isEmpty() && nearest != "/")
        nearest = QFileInfo(nearest).path();
    return AccountFiles::refusal(*account, nearest,
                                 nearest == QDir::cleanPath(folder) ? R_OK | W_OK | X_OK : W_OK | X_OK);
}

namespace {

constexpr int topologyTimeoutMs = 100000;

} // namespace

/// The topology of this computer, as the diagnostics program beside the server writes it, goes to administrators only:
/// it describes the computer, its installations and its environment. The program runs while the server serves on.
void ServiceServer::sendTopology(ServiceConnection* connection)
{
    if (const QString own = topologyXml(); !own.isEmpty()) {
        connection->sendMessage(ServiceMessage::text("ServerTopology", own));
        return;
    }
    const QString program = QCoreApplication::applicationDirPath() + "/Trailwick";
    auto* folder = new QTemporaryDir;
    if (!QFileInfo(program).isExecutable() || !folder->isValid()) {
        delete folder;
        connection->sendMessage(ServiceMessage::text("Error:", "No topology can be made on this server"));
        return;
    }
    const QString file = folder->filePath("topology.xml");
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    QPointer<ServiceConnection> target(connection);
    const auto finish = [this, process, folder, file, target](bool made) {
        if (target) {
            QFile topology(file);
            if (made && topology.open(QIODevice::ReadOnly))
                target->sendMessage(ServiceMessage::text("ServerTopology", QString::fromUtf8(topology.readAll())));
            else
                target->sendMessage(ServiceMessage::text("Error:", "The topology of this server was not made"));
        }
        addToLog(made ? "Topology sent" : "Topology not made", Log::LogLevel::Informational);
        process->deleteLater();
        delete folder;
    };
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [finish](int code, QProcess::ExitStatus status) { finish(status == QProcess::NormalExit && code == 0); });
    connect(process, &QProcess::errorOccurred, this, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    QTimer::singleShot(topologyTimeoutMs, process, [process] { process->kill(); });
    process->start(program, {"-topology", file});
}

void ServiceServer::getStatus(std::string& status)
{
    // The release in figures and the build, as every program states them; "2023.1 HF1" stays in the names.
    status += QStringLiteral("<p>%1 %2, on port %3, %4 client(s)</p>\n")
                  .arg(escapeHtml(serverName_), QString::fromStdString(versionStatement()))
                  .arg(port_)
                  .arg(connections_.size())
                  .toStdString();
}

QString ServiceServer::diagnosticsHtml()
{
    QString html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + escapeHtml(serverName_) +
                   "</title></head><body>\n<h1>" + escapeHtml(serverName_) + "</h1>\n<table>\n";
    const auto row = [&](const QString& key, const QString& value) {
        html += "<tr><th>" + escapeHtml(key) + "</th><td>" + escapeHtml(value) + "</td></tr>\n";
    };
    row("Version", QString::fromStdString(versionStatement()));
    row("Machine", QString::fromStdString(MachineDetails::instance().computerName));
    row("Process", QString::number(QCoreApplication::applicationPid()));
    row("Started", startTime_.toString(Qt::ISODate));
    row("Port", QString::number(port_));
    QStringList addresses;
    for (const QHostAddress& address : listeners_->addresses())
        addresses << address.toString();
    row("Listen addresses", addresses.join(", "));
    row("Log level", QString::number(static_cast<int>(logLevel())));
    row("Settings", ServiceSettings::filePath(serverName_));
    row("File receive location", QString::fromStdString(receiveLocation_));
    html += "</table>\n<h2>Environment</h2>\n<table>\n";
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList names = environment.keys();
    names.sort();
    for (const QString& name : names)
        if (isRelevantEnvironmentVariable(name.toStdString()))
            row(name, environment.value(name));
    html += "</table>\n<h2>Clients</h2>\n<ul>\n";
    for (const ServiceConnection* connection : connections_)
        html += "<li>" +
                escapeHtml(connection->getUserAtMachine() + " (" + connection->getApplication() + ") from " +
                           connection->peerAddress().toString()) +
                "</li>\n";
    html += "</ul>\n<h2>Log</h2>\n<pre>";
    for (const Log::LogEntry& entry : recentEntries())
        html += escapeHtml(Log::LogObject::format(entry)) + "\n";
    std::string status;
    getStatus(status);
    html += "</pre>\n<h2>Status</h2>\n" + QString::fromStdString(status) + "\n</body></html>\n";
    return html;
}

void ServiceServer::setFileReceiveLocation(std::string location)
{
    receiveLocation_ = std::move(location);
    for (ServiceConnection* connection : connections_)
        connection->setFileReceiveLocation(QString::fromStdString(receiveLocation_));
}

void ServiceServer::setFileTransferPortRange(int start, int end)
{
    portRange_ = {start, end};
}

bool ServiceServer::canChangeFileReceiveLocation(QObject* /*requester*/)
{
    return true;
}

bool ServiceServer::canChangeFileTransferPortRange(QObject* /*requester*/)
{
    return true;
}

bool ServiceServer::acceptsIncomingFile(ServiceConnection* /*connection*/, const QString& /*remoteFile*/,
                                        qint64 /*size*/, QString& reason)
{
    reason = "This server takes no files";
    return false;
}

void ServiceServer::sendServerError(const std::string& error)
{
    sendDataToViewers("ServerError", QString::fromStdString(error));
}

void ServiceServer::sendDataToViewers(const std::string& name, const QString& data,
                                      const std::set<ServiceConnection*>& excluded, bool /*flag*/)
{
    notify(ServiceMessage::text(name, data), excluded);
}

void ServiceServer::slot_updateAllClientsStatus()
{
    sendDataToViewers("ServerStatusChanged", QString());
}

void ServiceServer::slot_updateCanChangeReceiveLocationToClients()
{
    notify(ServiceMessage::integer("canChangeFileReceiveLocation", canChangeFileReceiveLocation(nullptr) ? 1 : 0));
}

QString ServiceServer::escapeHtml(const QString& text)
{
    return text.toHtmlEscaped();
}
