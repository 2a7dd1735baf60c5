#include "Gateway/Views/GatewayServiceClientConstructor.h"

#include "Gateway/GatewayClient.h"
#include "Gateway/GatewayMessages.h"
#include "Gateway/Views/GatewayActions.h"
#include "Gateway/Views/GatewaySettingsWidget.h"

namespace Gateway {

QString GatewayServiceClientConstructor::serviceName() const
{
    return Message::serviceName;
}

ServiceClient* GatewayServiceClientConstructor::createClient(const QString& name, QObject* parent)
{
    return new GatewayClient(parent, name.toStdString());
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
