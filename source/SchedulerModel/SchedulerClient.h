#pragma once

#include "ServiceLayer/ServiceClient.h"

#include <string>

namespace Scheduler {

/// A client of the scheduler server that only receives: it turns "TaskList" and "HPCQueueList" into signals with
/// their entity XML, unchanged. Requests are sent by its users on the same connection.
class SchedulerClient : public ServiceClient {
    Q_OBJECT
public:
    explicit SchedulerClient(ClientHello hello, QObject* parent = nullptr);

    const std::string& lastConnectionError() const { return connectionError_; }

signals:
    void receivedTaskList(QString xml);
    void receivedQueueList(QString xml);

public slots:
    void slot_handleMessage(const ServiceMessage& message);
    void slot_connectionError(const QString& text);

private:
    std::string connectionError_; ///< UTF-8
};

} // namespace Scheduler
