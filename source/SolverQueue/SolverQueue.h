#pragma once

#include "HPCCore/Queue.h"
#include "SolverQueue/SolverJob.h"

#include <QPointer>
#include <QThreadPool>

#include <deque>
#include <functional>

namespace SolverManager {

/// The service's one queue of `SolverJob`s: it orders by priority, requeues only resource failures that allow it,
/// repairs jobs after a restart and passes on their receive states.
class SolverQueue : public HPCServices::BasicQueue::QueueBase {
    Q_OBJECT
public:
    SolverQueue(int firstJobId, QObject* parent = nullptr);
    /// A copy being made is waited for: the jobs that it is made for are saved as starting, and fail so at the next
    /// start of the queue.
    ~SolverQueue() override;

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

    /// Whether the copy of a shared model for its run is being made (`copyAside`).
    bool isCopying() const { return copying_; }
    /// Runs `copy` on a thread of its own, which serves no request, one copy at a time; then `made` on the queue's
    /// thread, and then the jobs that waited for it (`startAfterTheCopy`), in turn.
    void copyAside(std::function<void()> copy, std::function<void()> made);
    /// The job starts again (`SolverJob::startAfterTheCopy`) once the copy being made is made.
    void startAfterTheCopy(SolverJob* job);

signals:
    void onJobReceiveStateChanged(const QString& jobId, HPCServices::JobReceiveState newState,
                                  HPCServices::JobReceiveState oldState, const QDateTime& time);

protected:
    bool canRequeueFailure(const HPCServices::JobRunFailure& failure) const override;
    void do_handleDuplicateJobId(HPCServices::BasicQueue::QueueJob* job) override;
    void do_setJob(HPCServices::BasicQueue::QueueJob* job) override;

private:
    void relayReceiveState(SolverJob* job);
    void startThoseAfterTheCopy();

    QThreadPool copier_;
    bool copying_ = false;
    std::deque<QPointer<SolverJob>> afterTheCopy_;
};

} // namespace SolverManager
