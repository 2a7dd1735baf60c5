#pragma once

#include "ServiceGUI/ServiceClientFactory.h"

namespace Scheduler {

/// Builds the client, actions and settings widget of each scheduler server.
class SchedulerServiceClientConstructor : public ServiceGUI::ServiceClientConstructorAbstract {
public:
    QString serviceName() const override;
    ServiceClient* createClient(const QString& name, QObject* parent) override;
    ServiceGUI::ServiceActionsOrvixCPP* createActions(QWidget* parent,
                                                      ServiceGUI::ServiceInstanceOrvixCPP* instance) override;
    QWidget* createSettingsWidget(QWidget* parent, bool wanted) override;
};

} // namespace Scheduler
