#include "SchedulerModelGUI/SchedulerServiceClientConstructor.h"

#include "SchedulerModel/SchedulerClient.h"
#include "SchedulerModel/SchedulerMessages.h"
#include "SchedulerModelGUI/SchedulerActions.h"
#include "SchedulerModelGUI/SchedulerSettingsWidget.h"
#include "ServiceGUI/ServicePage.h"

#include "EntityModel/ApplicationData.h"

#include <QMessageBox>

namespace Scheduler {

QString SchedulerServiceClientConstructor::serviceName() const
{
    return QString::fromUtf8(Scheduler::serviceName.data(), static_cast<int>(Scheduler::serviceName.size()));
}

ServiceClient* SchedulerServiceClientConstructor::createClient(const QString& name, QObject* parent)
{
    auto* client = new SchedulerClient(ClientHello::ofThisProcess(name), parent);
    // In the development setting a message of a name that the scheduler does not send is shown; the client, which
    // has no windows, drops it.
    QObject::connect(client, &ServiceClient::messageReceived, client, [](const ServiceMessage& message) {
        if (message.getId() != Message::taskList && message.getId() != Message::hpcQueueList &&
            RuntimeEnvironment::inDevStudio())
            QMessageBox::information(nullptr, "Unknown Message Type",
                                     "Unknown message type received: " + QString::fromStdString(message.getId()));
    });
    return client;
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
