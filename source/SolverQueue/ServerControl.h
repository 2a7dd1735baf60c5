#pragma once

#include "HPCCore/Resources.h"
#include "ServiceLayer/ServiceLog.h"
#include "SolverQueue/ServerTypes.h"

#include <QObject>
#include <QThread>

namespace SolverManager {

class Server;

/// A `QThread` whose operating-system name is its object name.
class NamedQThread : public QThread {
    Q_OBJECT
public:
    explicit NamedQThread(QObject* parent = nullptr) : QThread(parent) {}

protected:
    void run() override;
};

/// Makes, once, the "Resource Thread" with the resource manager on it, and the servers, wired to it by queued
/// connections only; its destructor ends the thread.
class ServerControl : public QObject, public Log::LogObject {
    Q_OBJECT
public:
    explicit ServerControl(ServerType type, QObject* parent = nullptr);
    ~ServerControl() override;

    Server* createServer();
    void startServerThreads();
    HPCServices::Resources::ResourceManager* resourcesManager() const { return resources_; }

private:
    ServerType type_;
    NamedQThread* thread_ = nullptr;
    QObject* holder_ = nullptr;
    HPCServices::Resources::ResourceManager* resources_ = nullptr;
};

} // namespace SolverManager
