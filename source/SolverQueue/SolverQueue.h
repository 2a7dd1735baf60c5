#pragma once

#include "HPCCore/Queue.h"
#include "SolverQueue/SolverJob.h"

namespace SolverManager {

/// The service's one queue of `SolverJob`s: it orders by priority, requeues only resource failures that allow it,
/// repairs jobs after a restart and passes on their receive states.
class SolverQueue : public HPCServices::BasicQueue::QueueBase {
    Q_OBJECT
public:
    using QueueBase::QueueBase;

    SolverJob* getSolverJob(const QString& jobId) const { return qobject_cast<SolverJob*>(getJob(jobId)); }
    void forEachSolverJob(const std::function<void(SolverJob*)>& action) const;
    SolverJob* findFirst(const std::function<bool(const SolverJob*)>& predicate) const;
    int countJobs(const std::function<bool(const SolverJob*)>& predicate) const;

    bool hasCopiedToServerJob() const { return countCopiedToServerJobs() > 0; }
    int countCopiedToServerJobs() const;
    /// A copied job whose remote name is exactly `name`, or another whose path is the same file.
    SolverJob* findJobByRemoteFile(const QString& name) const;
    int coresInUse() const;

    bool addSolverJob(SolverJob* job);

signals:
    void onJobReceiveStateChanged(const QString& jobId, HPCServices::JobReceiveState newState,
                                  HPCServices::JobReceiveState oldState, const QDateTime& time);

protected:
    bool canRequeueFailure(const HPCServices::JobRunFailure& failure) const override;
    void do_handleDuplicateJobId(HPCServices::BasicQueue::QueueJob* job) override;
    void do_setJob(HPCServices::BasicQueue::QueueJob* job) override;

private:
    void relayReceiveState(SolverJob* job);
};

} // namespace SolverManager
