#pragma once

#include "Foundation/Qt/NamedQThread.h"
#include "HPCCore/Resources.h"
#include "ServiceLayer/ServiceLog.h"
#include "SolverQueue/ServerTypes.h"

#include <QObject>

namespace SolverManager {

class Server;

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
    Utilities::NamedQThread* thread_ = nullptr;
    QObject* holder_ = nullptr;
    HPCServices::Resources::ResourceManager* resources_ = nullptr;
};

} // namespace SolverManager
