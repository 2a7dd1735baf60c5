#pragma once

#include "HPCCore/Resources.h"
#include "ServiceLayer/PeerKeys.h"
#include "ServiceLayer/ServiceServer.h"
#include "SolverQueue/ServerTypes.h"

namespace SolverManager {

class Manager;

/// The queue's network server: it makes the Manager, hands it every client message and file, keeps the receive
/// folder and port range in step with the saved state, and carries resource requests and answers between the Manager
/// and the resource manager on its own thread.
class Server : public ServiceServer {
    Q_OBJECT
public:
    Server(ServerType type, QObject* parent = nullptr);
    ~Server() override;

    Manager* manager() const { return manager_; }
    /// The keys that the queue issues to this computer's accounts, for their peers on other computers.
    const PeerKeys& remoteKeys() const { return keys_; }

    bool connectOnPort(int port) override;
    /// The status with the whole report, as the diagnostics show it; "GetStatus" leaves the store's folder out for
    /// those who may not read them.
    void getStatus(std::string& status) override;
    void setFileReceiveLocation(std::string location) override;
    std::string getDefaultFileReceiveLocation() override;
    void setFileTransferPortRange(int start, int end) override;
    bool canChangeFileReceiveLocation(QObject* requester) override;
    bool acceptsIncomingFile(ServiceConnection* connection, const QString& remoteFile, qint64 size,
                             QString& reason) override;
    /// The variables that MPI installations set, named with case: "MSMPI_BIN", "I_MPI_ROOT" and "MPI_ROOT".
    bool isRelevantEnvironmentVariable(const std::string& name) const override;

    /// The queue's administrators: root, its own account and the settings' group (or everyone, by the switch).
    bool isAdministrator(const PeerIdentity& identity) const override;
    std::optional<QString> ownerOfNamed(const ServiceMessage& request) const override;

public slots:
    void slot_deleteConnection(ServiceConnection* connection, bool deleteNow = false,
                               bool sendNotification = true) override;
    void slot_loadedFileReceiveLocation(std::string location);
    void slot_loadedFileTransferPortRange(int start, int end);
    void slot_reportServerError(QString error);
    void slot_resourcesStatusUpdate(const HPCServices::Resources::ResourcesStatus& status);
    void slot_resourceLostStopRequest(QString errorMessage);
    void slot_resourcesReply(const HPCServices::Resources::Reply& reply);
    void slot_resourceMessage(QString jobId, HPCServices::Resources::ProgressInfoList progressInfo);
    void slot_resourceMessageAllJobs(HPCServices::Resources::ProgressInfoList progressInfo);

signals:
    void requestResources(const HPCServices::Resources::Request& request);
    void releaseResources(const QString& jobId);
    void requestResourcesRefresh();

protected:
    ServiceConnection* createConnection(QTcpSocket* socket) override;
    void configureNewConnection(ServiceConnection* connection) override;

private:
    void statusText(std::string& status, bool withStore);
    ServerType type_;
    PeerKeys keys_;
    Manager* manager_;
};

} // namespace SolverManager
