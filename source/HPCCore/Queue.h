#pragma once

#include "HPCCore/JobState.h"
#include "HPCCore/Resources.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <vector>

namespace HPCServices::BasicQueue {

/// One job of a queue: its id, state, times and exit code. A kind of job says how it runs (`start`).
class QueueJob : public QObject {
    Q_OBJECT
public:
    explicit QueueJob(QObject* parent = nullptr) : QObject(parent) {}

    const QString& getJobId() const { return jobId_; }
    void setJobId(const QString& id) { jobId_ = id; }
    virtual QString getName() const { return jobId_; }
    JobState getState() const { return state_; }
    /// Emits `stateChanged` when the state differs, and calls `onStateChanged`.
    void changeState(JobState state);

    QDateTime submitTime() const { return submitTime_; }
    QDateTime startTime() const { return startTime_; }
    QDateTime endTime() const { return endTime_; }
    void setSubmitTime(const QDateTime& time) { submitTime_ = time; }
    void setStartTime(const QDateTime& time) { startTime_ = time; }
    void setEndTime(const QDateTime& time) { endTime_ = time; }
    int getExitCode() const { return exitCode_; }
    void setExitCode(int code) { exitCode_ = code; }

    virtual int numberOfCores() const { return 1; }
    virtual int priority() const { return 0; }
    virtual QString requestingUser() const { return {}; }
    /// Whether the job itself is ready: its file has come, its hold time has passed.
    virtual bool isReadyToRun() const { return true; }
    /// Starts the run on the granted cores; the job ends itself with `finish` or `fail`.
    virtual void start(const std::vector<int>& cores) = 0;
    virtual bool isProcessRunning() const { return false; }
    /// Asks a running job to stop and end as cancelled; a job that does not run is cancelled at once.
    virtual void stop(const QString& reason);
    virtual void kill(const QString& reason);
    /// Ends a job that has not ended as failed, with the message; an ended job stays as it is.
    void fail(const QString& message);
    void finish(int exitCode);

    /// A message of the job's own progress.
    virtual void showMessage(Tools::Progress::LogLevel level, const QString& text) = 0;
    /// Tells a run that a stopped service left behind to end.
    virtual void abandonRun() {}
    /// Of a job that was running when the service stopped: takes the outcome of a run that ended meanwhile, and says
    /// whether there was one.
    virtual bool takeEndedRun() { return false; }
    /// Progress that the resource manager has for this job; a job that keeps a progress stream adds it there.
    virtual void slot_resourceMessage(const Resources::ProgressInfoList& /*progressInfo*/) {}
    /// A run failure that is queued again.
    virtual void reportRequeue(const JobRunFailure& failure);

signals:
    void stateChanged(const QString& jobId, HPCServices::JobState newState, HPCServices::JobState oldState,
                      const QDateTime& time);

protected:
    virtual void onStateChanged(JobState /*state*/) {}

private:
    QString jobId_;
    JobState state_ = JobState::None;
    QDateTime submitTime_, startTime_, endTime_;
    int exitCode_ = -1;
};

/// Answers whether a job may start now.
class QueueCanJobRunChecker {
public:
    virtual ~QueueCanJobRunChecker() = default;
    virtual bool canJobRun(QueueJob* job) = 0;
};

/// A queue of jobs that asks a resource manager for their cores. It owns its jobs as Qt children; ids are decimal
/// numbers that are never used twice.
class QueueBase : public QObject, public Log::LogObject {
    Q_OBJECT
public:
    QueueBase(int firstJobId, QObject* parent = nullptr);

    QueueJob* getJob(const QString& jobId) const;
    const std::vector<QueueJob*>& jobs() const { return jobs_; }
    int size() const { return static_cast<int>(jobs_.size()); }
    void forEachJob(const std::function<void(QueueJob*)>& action) const;
    int getNextInternalJobId() const { return nextId_; }

    /// Gives the job an id (a new one when it has none), state Added; false for a job with an id in use.
    bool addJob(QueueJob* job);
    /// Added to Queued.
    bool submitJob(QueueJob* job);
    /// Added or Queued back to Added.
    bool configureJob(QueueJob* job);
    /// Takes the job out and deletes it later; a job that holds cores gives them back.
    bool removeJob(QueueJob* job);
    bool stopJob(const QString& jobId, const QString& reason);
    bool killJob(const QString& jobId, const QString& reason);
    /// The jobs of a saved queue: those saved while they started or ran have failed.
    void setJobs(const std::vector<QueueJob*>& jobs);

    void setMaxConcurrentJobs(int count) { maxConcurrent_ = count; }
    int maxConcurrentJobs() const { return maxConcurrent_; }
    int numberOfJobsRunning() const;
    void attachCanJobRunChecker(QueueCanJobRunChecker* checker) { checker_ = checker; }
    void detachCanJobRunChecker(QueueCanJobRunChecker* checker)
    {
        if (checker_ == checker)
            checker_ = nullptr;
    }

public slots:
    /// Starts waiting jobs while the limit allows: highest priority first, equals in the order that they came.
    void slot_startNextJob();
    void slot_resourcesReply(const HPCServices::Resources::Reply& reply);
    /// The resource manager has lost the cores that it granted: every job that starts or runs is stopped, with the
    /// message in its progress.
    void slot_resourceLostStopRequest(const QString& errorMessage);
    /// Hands the batch to the job of that id; an unknown id is dropped.
    void slot_resourceMessage(const QString& jobId, const HPCServices::Resources::ProgressInfoList& progressInfo);
    void slot_resourceMessageAllJobs(const HPCServices::Resources::ProgressInfoList& progressInfo);

signals:
    void onJobStateChanged(const QString& jobId, HPCServices::JobState newState, HPCServices::JobState oldState,
                           const QDateTime& time);
    void requestResources(const HPCServices::Resources::Request& request);
    void releaseResources(const QString& jobId);

protected:
    /// True when `lhs` goes before `rhs`.
    virtual bool compareJob(const QueueJob* lhs, const QueueJob* rhs) const;
    virtual bool canRequeueFailure(const JobRunFailure& failure) const;
    virtual void do_handleDuplicateJobId(QueueJob* /*job*/) {}
    /// A job of a saved queue, as it joins.
    virtual void do_setJob(QueueJob* /*job*/) {}
    virtual bool isJobReadyToRun(QueueJob* job) const { return job->isReadyToRun(); }

private:
    void attach(QueueJob* job);
    void onStateOfJob(const QString& jobId, JobState newState, JobState oldState, const QDateTime& time);

    std::vector<QueueJob*> jobs_;
    int nextId_;
    int maxConcurrent_ = 1;
    QueueCanJobRunChecker* checker_ = nullptr;
};

} // namespace HPCServices::BasicQueue

Q_DECLARE_METATYPE(HPCServices::JobState)
