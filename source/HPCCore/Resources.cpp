#include "HPCCore/Resources.h"

#include <QTimer>

namespace HPCServices {

namespace Resources {

ResourceManager::ResourceManager(int serverType, CoreRegistry registry, QObject* parent)
    : QObject(parent), serverType_(serverType), registry_(std::move(registry))
{
}

void ResourceManager::initialize()
{
    SERVICE_TRACE(this, "initialize");
    addToLog("Initializing Resource Manager", Log::LogLevel::Informational);
    try {
        // Named with its number, where "Not Implemented" read as a feature still to come.
        if (serverType_ != 1 && serverType_ != 17)
            throw std::logic_error("no resources are managed for server type " + std::to_string(serverType_) +
                                   ": only the solver server (1) and the queue service (17) have them");
        addToLog("Resource Manager Initialized", Log::LogLevel::Informational);
    } catch (const std::exception& failure) {
        // Not fatal: the manager keeps answering requests and status.
        addToLog("Error initializing Resource Manager : " + Log::FailureData::exceptionMessage(failure),
                 Log::LogLevel::Error);
    }
}

void ResourceManager::checkWillEverHaveEnoughSolverCores(const Request& request) const
{
    // A request for no cores is refused too: the registry grants none, and it would wait at the front for ever.
    if (request.cores > registry_.total() || request.cores < 1)
        throw ResourceFailure(2, false, insufficientCores);
}

void ResourceManager::slot_requestResources(const Request& request)
{
    SERVICE_TRACE(this, "slot_requestResources");
    try {
        checkWillEverHaveEnoughSolverCores(request);
    } catch (const ResourceFailure& failure) {
        // The machine's status is refreshed after a refusal, so that the server sees its core count anew.
        QTimer::singleShot(1, this, &ResourceManager::slot_refresh);
        emit resourcesReply({request.jobId, QString::fromUtf8(failure.what()), true, failure.flag(), {}});
        return;
    }
    waiting_.push_back(request);
    grantWaiting();
}

void ResourceManager::slot_releaseResources(const QString& jobId)
{
    SERVICE_TRACE(this, "slot_releaseResources");
    std::erase_if(waiting_, [&](const Request& request) { return request.jobId == jobId; });
    registry_.release(jobId.toStdString());
    grantWaiting();
}

void ResourceManager::grantWaiting()
{
    // First come, first served: a large request at the front is not overtaken, or it might wait for ever.
    while (!waiting_.empty()) {
        const Request request = waiting_.front();
        std::vector<int> cores = registry_.take(request.jobId.toStdString(), request.cores);
        if (cores.empty())
            return;
        waiting_.pop_front();
        emit resourcesReply({request.jobId, {}, false, false, std::move(cores)});
    }
}

void ResourceManager::slot_refresh()
{
    SERVICE_TRACE(this, "slot_refresh");
    slot_requestStatus();
}

void ResourceManager::slot_requestStatus()
{
    SERVICE_TRACE(this, "slot_requestStatus");
    emit statusUpdate({registry_.total()});
}

} // namespace Resources

void registerHPCCoreTypesForQT()
{
    qRegisterMetaType<Resources::Request>("ResourcesRequest");
    qRegisterMetaType<Resources::Reply>("ResourcesReply");
    qRegisterMetaType<Resources::ResourcesStatus>("ResourcesStatus");
    qRegisterMetaType<Resources::Request>("HPCServices::Resources::Request");
    qRegisterMetaType<Resources::Reply>("HPCServices::Resources::Reply");
    qRegisterMetaType<Resources::ResourcesStatus>("HPCServices::Resources::ResourcesStatus");
    qRegisterMetaType<Resources::ProgressInfoList>("ProgressInfoList");
    qRegisterMetaType<Resources::ProgressInfoList>("HPCServices::Resources::ProgressInfoList");
}

} // namespace HPCServices
