#include "SchedulerModelGUI/SchedulerServiceClientConstructor.h"

#include "SchedulerModel/SchedulerClient.h"
#include "SchedulerModel/SchedulerMessages.h"
#include "SchedulerModelGUI/SchedulerActions.h"
#include "SchedulerModelGUI/SchedulerSettingsWidget.h"
#include "ServiceGUI/ServicePage.h"

namespace Scheduler {

QString SchedulerServiceClientConstructor::serviceName() const
{
    return QString::fromUtf8(Scheduler::serviceName.data(), static_cast<int>(Scheduler::serviceName.size()));
}

ServiceClient* SchedulerServiceClientConstructor::createClient(const QString& name, QObject* parent)
{
    return new SchedulerClient(ClientHello::ofThisProcess(name), parent);
}

ServiceGUI::ServiceActionsOrvixCPP* SchedulerServiceClientConstructor::createActions(
    QWidget* parent, ServiceGUI::ServiceInstanceOrvixCPP* instance)
{
    return new SchedulerActions(parent, instance);
}

QWidget* SchedulerServiceClientConstructor::createSettingsWidget(QWidget* parent, bool wanted)
{
    auto* instanceWidget = qobject_cast<ServiceGUI::ServiceInstanceWidgetBase*>(parent);
    if (!wanted || !instanceWidget)
        return nullptr;
    return new SchedulerSettingsWidget(instanceWidget);
}

} // namespace Scheduler
