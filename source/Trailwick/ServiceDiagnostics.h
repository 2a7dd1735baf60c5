#pragma once

#include <memory>
#include <string>
#include <vector>

class QTcpSocket;
class ServiceClient;

namespace Gateway {
class RestQuery;
}

namespace Trailwick {

/// One suite server that the report asks about. Its kind chooses the transport: the service layer for the solver,
/// gateway and scheduler servers and the library service, whose greeting gives their release; a REST query for the
/// model store, whose answer gives its release, and the access service; and for every other kind a plain socket that
/// only proves that the port takes connections. Every text obtained is kept, so each is asked for
/// at most once; an empty one is asked for again. No operation throws because a server does not answer.
class ServiceDiagnostics {
public:
    ServiceDiagnostics(std::string serviceType, std::string shortName, std::string displayName);
    ~ServiceDiagnostics();
    ServiceDiagnostics(const ServiceDiagnostics&) = delete;
    ServiceDiagnostics& operator=(const ServiceDiagnostics&) = delete;

    const std::string& serviceType() const { return serviceType_; }
    const std::string& shortName() const { return shortName_; }
    const std::string& displayName() const { return displayName_; }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    bool secure() const { return secure_; }
    bool isLocalHost() const;
    bool hasClient() const { return client_ != nullptr; }

    /// For a REST server whose certificate the user chose to accept unchecked (the fourth column of a server list).
    void setIgnoreSslErrors(bool ignore) { ignoreSslErrors_ = ignore; }
    /// Stores the server and opens the one connection of its kind; port 0 is 443 when secure, else 80.
    void setServer(const std::string& host, int port, bool secure);
    /// Waits once (3 s) unless already connected; a failure is not remembered.
    bool isConnected();
    /// Reconnects the service client when it has lost its server, unless a connection of this record waited its whole
    /// limit without an answer.
    void connectIfNeeded();

    std::string getServerVersion();
    std::string getStatus();
    /// Of a server that is not connected, why, when the connection told it (a listener of another account on its
    /// port, named); empty otherwise.
    const std::string& refusal() const { return status_; }
    /// Why the last connection of a service client failed ("host:port: ..."); empty while none has failed.
    const std::string& connectionFailure() const { return connectionFailure_; }
    std::string getServerLog();
    /// What a REST server answered when it was set: the store's database configuration; empty for the others.
    std::string getConfiguration() const;
    /// Whether a REST server was not asked because its certificate is not trusted here.
    bool certificateRefused() const;
    /// Appends a record, already set to its server, for each service that this server reports being connected to.
    void getInitServerData(std::vector<std::shared_ptr<ServiceDiagnostics>>& list);

    /// Asks for the server's topology without waiting; false without a client or below release 14.0.0.
    bool requestServerTopology();
    bool getServerTopology(std::string& out);
    bool requestServerDiagnostics();
    bool getServerDiagnostics(std::string& out);

private:
    void createClient();
    void connectClient();
    void openSocket();
    void queryGatewayConfig();
    bool isLibraryService() const;
    bool waitForConnection();
    bool waitFor(const std::string& reply, int timeoutMs, int count, std::string& out);
    void send(const std::string& request);

    std::string serviceType_;
    std::string shortName_;
    std::string displayName_;
    std::string host_;
    bool secure_ = false;
    int port_ = 0;
    std::unique_ptr<ServiceClient> client_;
    std::unique_ptr<QTcpSocket> socket_;
    std::unique_ptr<Gateway::RestQuery> restQuery_;
    bool connected_ = false;
    bool ignoreSslErrors_ = false;
    std::string serverVersion_;
    std::string status_;
    std::string serverLog_;
    std::string dataSourceList_;
    std::string connectionFailure_;
    bool unanswered_ = false;
};

/// "name@host:port": the key under which a report shares its records.
std::string formatServiceAddress(const std::string& name, const std::string& host, int port);
/// 140000 is "14.0.0" and 150203 "15.2.3"; below 1200, 1150 is "11.5.0".
std::string formatServerVersion(int version);

} // namespace Trailwick
