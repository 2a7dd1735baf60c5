#pragma once

#include "HPCCore/CoreRegistry.h"
#include "ServiceLayer/ServiceLog.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <deque>
#include <stdexcept>
#include <vector>

namespace HPCServices {

/// A run that could not start or went wrong. `flag` says whether the job may be queued again.
class JobRunFailure : public std::runtime_error {
public:
    JobRunFailure(bool flag, const QString& message) : std::runtime_error(message.toStdString()), flag_(flag) {}
    bool flag() const { return flag_; }

private:
    bool flag_;
};

namespace Resources {

/// A failure to give a job its resources; kind 2: cores.
class ResourceFailure : public JobRunFailure {
public:
    ResourceFailure(int kind, bool flag, const QString& message) : JobRunFailure(flag, message), kind_(kind) {}
    int kind() const { return kind_; }

private:
    int kind_;
};

/// A batch of progress records that the resource manager has for a job, or for every job.
using ProgressInfoList = std::vector<Tools::Progress::ProgressInfo>;

inline constexpr const char* insufficientCores = "Insufficient Cores to solve the job.";

/// A job's request for cores.
struct Request {
    QString jobId;
    int cores = 1;
    QString user;
};

/// The answer: the granted cores, or a failure.
struct Reply {
    QString jobId;
    QString failure; ///< empty when granted
    bool resourceFailure = false;
    bool flag = false; ///< whether the failure may be requeued
    std::vector<int> cores;
};

/// What the server needs to know of the machine.
struct ResourcesStatus {
    int totalCores = 0;
};

/// Grants cores to jobs, in the order of their requests, and refuses a request that this machine could never meet.
/// It lives on a thread of its own and is reached only through queued signals.
class ResourceManager : public QObject, public Log::LogObject {
    Q_OBJECT
public:
    /// `serverType` is the service layer's type of the server that owns it: 1 or 17 (the queue service).
    ResourceManager(int serverType, CoreRegistry registry, QObject* parent = nullptr);

    const CoreRegistry& registry() const { return registry_; }

public slots:
    void initialize();
    void slot_requestResources(const HPCServices::Resources::Request& request);
    void slot_releaseResources(const QString& jobId);
    void slot_refresh();
    void slot_requestStatus();

signals:
    void resourcesReply(const HPCServices::Resources::Reply& reply);
    void statusUpdate(const HPCServices::Resources::ResourcesStatus& status);
    /// The cores of running jobs are no longer to be had: the queue stops what runs, with the message.
    void resourceLostStopRequest(const QString& errorMessage);
    /// Progress for one job's stream, or for every job's.
    void resourceMessage(const QString& jobId, const HPCServices::Resources::ProgressInfoList& progressInfo);
    void resourceMessageAllJobs(const HPCServices::Resources::ProgressInfoList& progressInfo);

private:
    /// Throws a `ResourceFailure` for a request that no idle machine of this size could meet.
    void checkWillEverHaveEnoughSolverCores(const Request& request) const;
    void grantWaiting();

    int serverType_;
    CoreRegistry registry_;
    std::deque<Request> waiting_;
};

} // namespace Resources

void registerHPCCoreTypesForQT();

} // namespace HPCServices

Q_DECLARE_METATYPE(HPCServices::Resources::Request)
Q_DECLARE_METATYPE(HPCServices::Resources::Reply)
Q_DECLARE_METATYPE(HPCServices::Resources::ResourcesStatus)
Q_DECLARE_METATYPE(HPCServices::Resources::ProgressInfoList)
