#pragma once

#include "ServiceLayer/ServiceConnection.h"

#include <QObject>

#include <deque>
#include <optional>

/// A client of a suite server: it connects, greets, and waits for answers by name. Messages that arrive while nobody
/// waits for them are kept (the last thousand) for a later `waitForResponse`, and are signalled as they come. A
/// connection that cannot be made, or that fails once made, is signalled by `connectionError` with the reason.
class ServiceClient : public QObject {
    Q_OBJECT
public:
    explicit ServiceClient(ClientHello hello, QObject* parent = nullptr);
    ~ServiceClient() override;

    /// The key ("account:secret") with which the client answers a server that asks a peer from another computer to
    /// prove its account; kept for every later connection. A server of another computer must prove first that it holds
    /// the key: one that does not is refused, naming its address, before anything of the account's is sent.
    void setPeerKey(const QString& key) { peerKey_ = key; }
    /// The server that the client reaches, by its program's name. A listener of this computer is greeted only when it
    /// belongs to this account, root, or the account that the server's settings name as its own (`LocalListener`);
    /// with `ownAccountOnly`, this account alone. Until this is said, this account and root.
    void setServerName(const QString& name, bool ownAccountOnly = false)
    {
        serverName_ = name;
        ownAccountOnly_ = ownAccountOnly;
    }
    /// The text of the last "Error:" that the server sent, or of the refusal of a listener of another account.
    const QString& lastError() const { return lastError_; }

    /// Connects and greets; false when there is no "ServerVersion" within the time.
    bool connectToServer(const QString& host, int port, int timeoutMs = 5000);
    bool isConnected() const;
    /// Whether the last `connectToServer` failed because its time ran out with nothing that ended it sooner (a
    /// listener that never answers, or a computer that drops the connection), not by a refusal or an error.
    bool lastConnectionTimedOut() const { return timedOut_; }
    /// Whether the server knows this side's account: the kernel tells it to a server of this computer, and this
    /// side's key proved it to one of another computer that proved first that it holds the key. A server of another
    /// computer that knows no account serves no request of one, and whoever holds its address there may be listening.
    bool knowsAccount() const { return !remote_ || (connection_ && connection_->serverProved()); }
    void disconnectFromServer();
    ServiceConnection* connection() const { return connection_; }

    /// Sends without waiting and gives no result: without a connection the message goes nowhere, and a connection
    /// that fails says so through `connectionError`, so there is no queue mode to choose and no flag for callers
    /// that would not read it.
    void sendMessage(const ServiceMessage& message);
    /// The first message named `name`, waiting `count` times `timeout` ms at most. An "Error:" ends the wait and is
    /// returned; nothing when the time ran out or the connection closed.
    std::optional<ServiceMessage> waitForResponse(const std::string& name, int count = 10, int timeout = 1000);
    /// Waits until the file has come or failed; true when it came.
    bool waitForFile(const QString& remoteFile, int timeoutMs);
    void discardReceived() { inbox_.clear(); }

signals:
    /// Each message as it arrives, on the client's thread (the window's): each kind of client connects its own
    /// `slot_handleMessage` to it, so this class has no virtual slot of its own to override.
    void messageReceived(const ServiceMessage& message);
    void disconnected();
    void connectionError(const QString& text);

private:
    std::optional<ServiceMessage> take(const std::string& name);

    ClientHello hello_;
    QString serverName_;
    bool ownAccountOnly_ = false;
    QString peerKey_;
    QString lastError_;
    ServiceConnection* connection_ = nullptr;
    bool remote_ = false; ///< the server is on another computer
    bool timedOut_ = false;
    std::deque<ServiceMessage> inbox_;
};
