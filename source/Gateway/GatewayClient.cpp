#include "Gateway/GatewayClient.h"

#include "Gateway/GatewayMessages.h"

#include <algorithm>
#include <cstring>

namespace Gateway {

GatewayClient::GatewayClient(QObject* parent, const std::string& name)
    : GatewayClient(ClientHello::ofThisProcess(QString::fromStdString(name)), parent)
{
}

GatewayClient::GatewayClient(ClientHello hello, QObject* parent) : ServiceClient(std::move(hello), parent)
{
    setServerName(Message::serviceName);
    registerMessages();
    connect(this, &ServiceClient::messageReceived, this, &GatewayClient::slot_handleMessage);
    connect(this, &ServiceClient::connectionError, this, &GatewayClient::slot_connectionError);
}

void GatewayClient::registerMessages()
{
    // Registering again, for a second client, is harmless.
    for (const char* type : {Message::deviceList, Message::roomDeviceList, Message::dataSourceList,
                             Message::liveUpdate, Message::roomList, Message::snmpTemplates,
                             Message::webServiceOptions, Message::storageOptions, Message::dataSourceStatus})
        ServiceMessageFactory::registerMessage(type, ServiceMessageFormat::ByteStrings);
    ServiceMessageFactory::registerMessage(Message::synchroniseAcknowledged, ServiceMessageFormat::Text);
}

bool GatewayClient::sendRequest(const char* type, std::vector<std::string> items)
{
    if (!isConnected())
        return false;
    sendMessage(items.empty() ? ServiceMessage(type, ServiceMessageFormat::Text)
                              : ServiceMessage::bytes(type, std::move(items)));
    return true;
}

namespace {

using Signal = void (GatewayClient::*)(const QString&);

const std::pair<const char*, Signal> answers[] = {
        {Message::deviceList, &GatewayClient::receivedDeviceList},
        {Message::roomDeviceList, &GatewayClient::receivedRoomDeviceList},
        {Message::dataSourceList, &GatewayClient::receivedDataSourceList},
        {Message::liveUpdate, &GatewayClient::receivedLiveUpdate},
        {Message::roomList, &GatewayClient::receivedRoomList},
        {Message::snmpTemplates, &GatewayClient::editSNMPTemplates},
        {Message::webServiceOptions, &GatewayClient::editWebServiceOptions},
        {Message::storageOptions, &GatewayClient::editStorageOptions},
    {Message::dataSourceStatus, &GatewayClient::updateDataSourceStatus},
};

} // namespace

bool GatewayClient::handlesType(const std::string& type)
{
    return type == Message::synchroniseAcknowledged ||
           std::ranges::any_of(answers, [&](const auto& answer) { return type == answer.first; });
}

void GatewayClient::slot_handleMessage(const ServiceMessage& message)
{
    for (const auto& [type, signal] : answers)
        if (message.getId() == type) {
            emit(this->*signal)(message.getData());
            return;
        }
    if (message.getId() == "ServerError") {
        emit requestRefused(message.getData());
        return;
    }
    // "SynchroniseAcknowledged" and names that are not the gateway's need nothing here. The tray program shows the
    // latter in the development setting (see `GatewayServiceClientConstructor`); Rovarozez, which has no windows, uses
    // this client too.
}

void GatewayClient::slot_connectionError(const QString& text)
{
    connectionError_ = text;
}

} // namespace Gateway
