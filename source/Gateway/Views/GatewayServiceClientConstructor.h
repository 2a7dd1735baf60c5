#pragma once

#include "ServiceGUI/ServiceClientFactory.h"

namespace Gateway {

/// Builds, for each gateway server that Helmstead shows, its client, its actions and its settings widget.
class GatewayServiceClientConstructor : public ServiceGUI::ServiceClientConstructorAbstract {
public:
    QString serviceName() const override;
    ServiceClient* createClient(const QString& name, QObject* parent) override;
    ServiceGUI::ServiceActionsOrvixCPP* createActions(QWidget* parent,
                                                      ServiceGUI::ServiceInstanceOrvixCPP* instance) override;
    QWidget* createSettingsWidget(QWidget* parent, bool wanted) override;
};

} // namespace Gateway
