#include "Gateway/Views/GatewayServiceClientConstructor.h"

#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Views/GatewayActions.h"
#include "Gateway/Views/GatewaySettingsWidget.h"

#include "EntityModel/ApplicationData.h"

#include <QMessageBox>

namespace Gateway {

QString GatewayServiceClientConstructor::serviceName() const
{
    return Message::serviceName;
}

ServiceClient* GatewayServiceClientConstructor::createClient(const QString& name, QObject* parent)
{
    auto* client = new GatewayClient(parent, name.toStdString());
    // In the development setting a message of a name that the gateway does not send is shown.
    QObject::connect(client, &ServiceClient::messageReceived, client, [](const ServiceMessage& message) {
        if (!GatewayClient::handlesType(message.getId()) && RuntimeEnvironment::inDevStudio())
            QMessageBox::information(nullptr, "Unknown Message Type",
                                     "Unknown message type received: " + QString::fromStdString(message.getId()));
    });
    return client;
}

ServiceGUI::ServiceActionsOrvixCPP*
GatewayServiceClientConstructor::createActions(QWidget* parent, ServiceGUI::ServiceInstanceOrvixCPP* instance)
{
    return new GatewayActions(parent, instance);
}

QWidget* GatewayServiceClientConstructor::createSettingsWidget(QWidget* parent, bool wanted)
{
    return wanted ? new GatewaySettingsWidget(parent) : nullptr;
}

} // namespace Gateway
