#pragma once

#include "ServiceLayer/ServiceClient.h"

#include <string>
#include <vector>

namespace Gateway {

/// A client of the gateway server: it turns each answer of `GatewayMessages.h` into a signal with the message's text,
/// unchanged, and sends requests on the same connection. It holds nothing of the conversation, and drops a message of
/// another name.
class GatewayClient : public ServiceClient {
    Q_OBJECT
public:
    /// `name` is the application that the hello names.
    GatewayClient(QObject* parent, const std::string& name);
    explicit GatewayClient(ClientHello hello, QObject* parent = nullptr);

    /// A request without payload (format 0), or with its items (format 1); nothing without a connection.
    bool sendRequest(const char* type, std::vector<std::string> items = {});

    const QString& lastConnectionError() const { return connectionError_; }

    /// Whether a message of this name is one of the gateway's answers, or its acknowledgement.
    static bool handlesType(const std::string& type);

signals:
    void receivedDeviceList(const QString& text);
    void receivedRoomDeviceList(const QString& text);
    void receivedDataSourceList(const QString& text);
    void receivedLiveUpdate(const QString& text);
    void receivedRoomList(const QString& text);
    void editSNMPTemplates(const QString& text);
    void editWebServiceOptions(const QString& text);
    void editStorageOptions(const QString& text);
    void updateDataSourceStatus(const QString& text);
    /// The server refused a request of this client's: "<request>: <reason>".
    void requestRefused(const QString& text);

public slots:
    virtual void slot_handleMessage(const ServiceMessage& message);
    void slot_connectionError(const QString& text);

private:
    void registerMessages();

    QString connectionError_;
};

} // namespace Gateway
