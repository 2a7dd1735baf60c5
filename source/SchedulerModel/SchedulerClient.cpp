#include "SchedulerModel/SchedulerClient.h"

#include "SchedulerModel/SchedulerMessages.h"

namespace Scheduler {

SchedulerClient::SchedulerClient(ClientHello hello, QObject* parent) : ServiceClient(std::move(hello), parent)
{
    setServerName(QString::fromUtf8(serviceName.data(), static_cast<int>(serviceName.size())));
    // Both answers carry their entity XML as one byte string; registering them again is harmless.
    ServiceMessageFactory::registerMessage(Message::taskList, ServiceMessageFormat::ByteStrings);
    ServiceMessageFactory::registerMessage(Message::hpcQueueList, ServiceMessageFormat::ByteStrings);
    connect(this, &ServiceClient::messageReceived, this, &SchedulerClient::slot_handleMessage);
    connect(this, &ServiceClient::connectionError, this, &SchedulerClient::slot_connectionError);
}

void SchedulerClient::slot_handleMessage(const ServiceMessage& message)
{
    // Names are told apart exactly; any other message is not the scheduler's and is dropped here (the tray program's
    // constructor shows it in the development setting).
    if (message.getId() == Message::taskList)
        emit receivedTaskList(message.getData());
    else if (message.getId() == Message::hpcQueueList)
        emit receivedQueueList(message.getData());
}

void SchedulerClient::slot_connectionError(const QString& text)
{
    connectionError_ = text.toStdString();
}

} // namespace Scheduler
