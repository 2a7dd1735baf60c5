#pragma once

#include "ServiceGUI/ServiceActions.h"
#include "ServiceGUI/ServiceInstance.h"

#include <QPointer>

#include <optional>

class ServiceClient;

namespace ServiceGUI {

class ServiceActionsOrvixCPP;
class ServiceClientConstructorAbstract;

/// A server of a service whose client the program knows: the client connects, and reconnects while the server is
/// away; the server is ready while it is connected.
class ServiceInstanceOrvixCPP : public ServiceInstanceAbstract {
    Q_OBJECT

public:
    /// How often a client that is not connected tries again.
    static constexpr int reconnectIntervalMs = 2000;

    ServiceInstanceOrvixCPP(ServiceTypeWidget* type, const Address& address,
                            ServiceClientConstructorAbstract& constructor);
    ~ServiceInstanceOrvixCPP() override;

    bool isReady() const override { return isConnected(); }
    bool isConnected() const;
    /// The client while it is connected, else null.
    ServiceClient* getClientConnection() const;
    /// The client, connected or not.
    ServiceClient* client() const { return client_; }
    ServiceClientConstructorAbstract& constructor() const { return constructor_; }
    /// Made on first use, under `parent`; the same object afterwards while that lives.
    ServiceActionsOrvixCPP* getActions(QWidget* parent);
    ServiceActionsOrvixCPP* actions() const { return actions_; }

    /// Whether the server runs on this machine, by its host name.
    bool isLocal() const;
    /// The folder into which the server downloads models from the store; none: its default. For a server on this
    /// machine it is the server's own setting, for one elsewhere it is remembered here.
    std::optional<QString> getModelStoreDownloadDirectory() const;
    void setModelStoreDownloadDirectory(const std::optional<QString>& folder);

public slots:
    /// Tries to connect now, unless connected; a try in progress is not repeated.
    void slot_connect();

private:
    /// A client connected to the server at the address before goes from it: the pages then say what is true of the
    /// address now, and the client connects to it at its next try.
    void addressChanged() override;
    QString downloadFolderKey() const;

    ServiceClientConstructorAbstract& constructor_;
    ServiceClient* client_;
    QPointer<ServiceActionsOrvixCPP> actions_;
    QTimer* reconnect_;
    bool connecting_ = false;
};

} // namespace ServiceGUI
