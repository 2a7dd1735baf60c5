#pragma once

#include "ServiceLayer/Authorization.h"
#include "ServiceLayer/ServiceConnection.h"
#include "ServiceLayer/ServiceLog.h"
#include "ServiceLayer/ServiceSettings.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

class ListenerSet;

class QTcpServer;
class QTcpSocket;

class ServiceServer;

/// A server's end of a connection: it sends its failures to the client as "Error:", and asks the server whether a
/// file may come. A server's own connection class derives from it.
class ServerSideConnection : public ServiceConnection {
    Q_OBJECT
public:
    ServerSideConnection(QTcpSocket* socket, ServiceServer* server);
    ServiceServer* server() const { return server_; }

protected:
    bool acceptsFile(const QString& remoteFile, qint64 size, QString& reason) override;
    void reportError(const QString& error) override;

private:
    ServiceServer* server_;
};

/// The base of the suite's servers: it listens, greets clients, keeps their connections and its settings, and answers
/// the questions that every server answers:
///
///     "GetStatus"             "Status"             the status text, HTML
///     "GetServerLog"          "ServerLog"          the last lines of the log
///     "GetServerDiagnostics"  "ServerDiagnostics"  an HTML page for the diagnostics report
///     "GetServerTopology"     "ServerTopology"     the topology of this computer, as Trailwick beside the server
///                                                  writes it
///     "setFileReceiveLocation" (text), "setFileTransferPortRange" (two byte strings): answered
///                             "setFileReceiveLocationResult" and "setFileTransferPortRangeResult" 1 or 0
///
/// A server derives from it, makes its connections in `createConnection`, registers a handler for each request that it
/// answers (`handle`) and gives its authorization table (`setAuthorization`): every request goes through the table
/// before its handler runs (`slot_handleMessage`), and one without a row, or without a handler, is refused. What it
/// sends unasked it lists too (`declareNotice`) and sends with `notify`, which the same table governs.
///
/// It bounds its connections in all and of each caller, an account or the network of a remote peer that proved none,
/// all those together within their share (`ConnectionLimits`, `CallerBudget`, and the descriptor limit), and the
/// log's lines about each caller (`Log::CallerShare`): a connection beyond them is sent "Error:" and closed
/// at once, and one whose peer proves an account that holds its bound already is closed then. A connection that is not
/// greeted within the hello time-out, or leaves a frame unfinished past the frame time-out, is closed; before its hello
/// a peer may send no frame larger than `ServiceConnection::largestHello`.
class ServiceServer : public QObject, public Log::LogObject {
    Q_OBJECT
public:
    ServiceServer(const QString& serverName, int defaultPort, QObject* parent = nullptr);
    ~ServiceServer() override;

    const QString& serverName() const { return serverName_; }
    const ServiceSettings& settings() const { return settings_; }

    /// Reads the settings and listens on their port, or on the default one.
    bool start();
    /// Listens on `port` at every listen address; true when at least one address listens. Once the server listens,
    /// a change keeps what still listens and, when a new address cannot be opened, everything as it was
    /// (`ListenerSet`).
    virtual bool connectOnPort(int port);
    int getPortNumber() const { return port_; }
    /// Reads the settings file again (on SIGHUP): log level, administrators, limits, and the port and addresses.
    void reloadSettings();
    /// While it lives, the lines that this thread logs are about the connection's caller, within its share of the log
    /// (`Log::LinesAbout`): for what a request makes the server log once its handler has returned.
    [[nodiscard]] Log::LinesAbout linesAbout(const ServiceConnection& connection)
    {
        return Log::LinesAbout(logShare_, connection.shareKey());
    }
    /// The same for a caller of another interface of the server (`CallerBudget::callerOf`).
    [[nodiscard]] Log::LinesAbout linesAbout(const QString& caller) { return Log::LinesAbout(logShare_, caller); }
    /// The addresses that listen now.
    std::vector<QHostAddress> listeningAddresses() const;
    /// The bounds in force: those of the settings, within what the descriptor limit leaves.
    int maximumConnections() const { return maximumConnections_; }
    int maximumConnectionsPerCaller() const { return static_cast<int>(open_.each()); }

    /// The requests that the dispatch answers, and who may make them: the base's rows and the server's.
    const Authorization::Table& authorization() const { return authorization_; }
    std::vector<std::string> dispatchedRequests() const;
    /// Who `connection` is for `request`: by its identity, never its hello.
    Authorization::Caller callerOf(const ServiceConnection& connection, const ServiceMessage* request) const;
    /// Who `connection` is for a request of the row: for a row of subject `Named`, `owner` is the account that owns
    /// the thing named (none when there is none).
    Authorization::Caller callerFor(const ServiceConnection& connection, const Authorization::Row* row,
                                    const std::optional<QString>& owner) const;

    /// What the server sends unasked (a notice or broadcast), by its name, and the request that reads the same data:
    /// a notice goes only to a connection whose caller that request's row allows. A notice that is not here is sent
    /// to no one.
    const std::map<std::string, std::string>& notices() const { return notices_; }
    /// Whether `connection` may be sent the notice; for a notice of a thing named (a job), `owner` is its owner.
    bool mayReceive(const ServiceConnection& connection, const std::string& notice,
                    const std::optional<QString>& owner = std::nullopt) const;
    /// The notice to every greeted connection that may receive it (`mayReceive`), but those in `excluded`.
    void notify(const ServiceMessage& message, const std::set<ServiceConnection*>& excluded = {},
                const std::optional<QString>& owner = std::nullopt);
    /// The largest frame of `request` (none while its name has not arrived) from the connection: its row's, and no
    /// more than a small frame when the row is of the server's own and refuses this caller.
    std::uint32_t largestFrameOf(const ServiceConnection& connection, const std::string* request) const;
    /// Root, the server's own account, or a member of the settings' administrators' group.
    virtual bool isAdministrator(const PeerIdentity& identity) const;
    /// The account that owns what `request` names (for a row of subject `Named`); none when it names nothing.
    virtual std::optional<QString> ownerOfNamed(const ServiceMessage& request) const;
    /// The bytes that the frames under way of all connections may hold at once, and of each caller's.
    const CallerBudget& frameBudget() const { return frameBudget_.bytes; }
    /// What all connections may hold unsent at once, and each (`SendBudget`).
    const SendBudget& sendBudget() const { return *sendBudget_; }

    /// The status text: the base writes a line on the server; a server appends its own.
    virtual void getStatus(std::string& status);
    virtual QString diagnosticsHtml();
    /// Whether the diagnostics show this environment variable of the server's process; the base shows none.
    virtual bool isRelevantEnvironmentVariable(const std::string& /*name*/) const { return false; }
    virtual QString topologyXml() { return {}; }

    virtual void setFileReceiveLocation(std::string location);
    std::string fileReceiveLocation() const { return receiveLocation_; }
    virtual std::string getDefaultFileReceiveLocation() { return {}; }
    /// Kept and reported only: files travel on the connection.
    virtual void setFileTransferPortRange(int start, int end);
    std::pair<int, int> fileTransferPortRange() const { return portRange_; }
    virtual bool canChangeFileReceiveLocation(QObject* requester);
    virtual bool canChangeFileTransferPortRange(QObject* requester);
    /// Why the requester of `connection` may not have the server use `folder` (write into it, or make it): empty
    /// when it may. The server's own account and root may name any.
    QString folderRefusal(const ServiceConnection& connection, const QString& folder) const;
    /// Whether `connection` may send the file `remoteFile`; the base takes none.
    virtual bool acceptsIncomingFile(ServiceConnection* connection, const QString& remoteFile, qint64 size,
                                     QString& reason);

    const std::vector<ServiceConnection*>& connections() const { return connections_; }
    /// The keys with which a peer whose identity the kernel does not give proves it; without them (the default),
    /// such a peer is greeted unknown.
    void setPeerKeys(const PeerKeys* keys) { peerKeys_ = keys; }
    /// "ServerError" with the text, to every client that may read the log.
    void sendServerError(const std::string& error);
    /// The notice, as text, to every greeted client that may receive it (`notify`) but those in `excluded`.
    void sendDataToViewers(const std::string& name, const QString& data,
                           const std::set<ServiceConnection*>& excluded = {}, bool flag = true);

    static QString escapeHtml(const QString& text);

public slots:
    /// The sender is the connection: the request goes through the table to its handler. A server registers handlers
    /// rather than overriding it.
    virtual void slot_handleMessage(const ServiceMessage& message);
    virtual void slot_deleteConnection(ServiceConnection* connection, bool deleteNow = false,
                                       bool sendNotification = true);
    /// "ServerStatusChanged" to every client that may ask the status.
    void slot_updateAllClientsStatus();
    /// "canChangeFileReceiveLocation" 1 or 0 to every client that may change it.
    void slot_updateCanChangeReceiveLocationToClients();

protected:
    /// A line about the connection's caller, within what the log may hold of that caller's lines (`Log::CallerShare`);
    /// lines of the most detailed level are all written. What a request makes any part of the server log is
    /// within its caller's share as well (`Log::LinesAbout`).
    void logAbout(const ServiceConnection& connection, const QString& text, Log::LogLevel level);
    using Handler = std::function<void(ServiceConnection* connection, const ServiceMessage& request)>;
    /// The handler of a request; one a name.
    void handle(const std::string& request, Handler handler);
    /// The server's rows, beside the base's.
    void setAuthorization(const Authorization::Table& table);
    /// A notice that the server sends, and the request whose row says who may receive it. A server declares each
    /// notice that it sends, where it registers its handlers.
    void declareNotice(const std::string& notice, const std::string& readBy);
    /// The base's rows: its own requests.
    static Authorization::Table baseAuthorization();

    /// A connection for an accepted socket; the base makes a plain one.
    virtual ServiceConnection* createConnection(QTcpSocket* socket);
    /// Called once its hello has arrived.
    virtual void configureNewConnection(ServiceConnection* connection);

private:
    void accept(qintptr descriptor);
    void refuse(QTcpSocket* socket, const QString& reason);
    void noteRefusals(int count, const QString& reason);
    /// A request refused to a greeted connection: its first `refusalsLoggedWhole` are logged whole, then one line says
    /// that the rest are counted (logged one by one only at the most detailed level, Debug_L5, which an operator
    /// chooses to see everything), and its disconnection tells how many there were (`logUntoldRefusals`). One caller's
    /// flood of refused requests cannot grow the log by more than a few lines a connection.
    void logRefusal(ServiceConnection& connection, const QString& request, Authorization::Caller caller);
    void logUntoldRefusals(const ServiceConnection& connection);
    void applyLimits();
    /// Counts the connection for the account that its peer has just proved, in place of its address; false when that
    /// account holds its bound already.
    bool recount(ServiceConnection& connection);
    /// Closes a connection of the unproved caller that holds most, when the unproved callers' share alone keeps
    /// `caller` out and that one holds more than `caller` would (`CallerBudget::makesRoomFor`); true when it did.
    bool makeRoomFor(const QString& caller);
    void sendTopology(ServiceConnection* connection);
    void registerBaseHandlers();
    /// `isAdministrator`, kept a few seconds for each account.
    bool administers(const PeerIdentity& identity) const;

    QString serverName_;
    int defaultPort_;
    int port_ = -1;
    ServiceSettings settings_;
    ListenerSet* listeners_;
    std::vector<ServiceConnection*> connections_;
    int maximumConnections_ = 0;
    CallerBudget open_{0, 0};                   ///< connections, greeted or not, in all and of each caller
    std::map<const QObject*, QString> callers_; ///< whom each connection is counted for in `open_`
    Log::CallerShare logShare_;
    int refusedSinceLog_ = 0;
    QElapsedTimer refusalLog_;
    std::string receiveLocation_;
    std::pair<int, int> portRange_{1, 65535};
    QDateTime startTime_ = QDateTime::currentDateTimeUtc();
    const PeerKeys* peerKeys_ = nullptr;
    Authorization::Table authorization_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, std::string> notices_; ///< notice, and the request that reads the same
    FrameBudget frameBudget_;
    std::shared_ptr<SendBudget> sendBudget_ = std::make_shared<SendBudget>();
    std::shared_ptr<ProcessorShare> processorShare_ = std::make_shared<ProcessorShare>();
    mutable std::map<uid_t, std::pair<bool, QElapsedTimer>> administrators_;
};
