#include "HPCCore/Queue.h"

#include <algorithm>

namespace HPCServices::BasicQueue {

void QueueJob::changeState(JobState state)
{
    if (state == state_)
        return;
    const JobState old = state_;
    state_ = state;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (state == JobState::Queued && !submitTime_.isValid())
        submitTime_ = now;
    if (state == JobState::Running)
        startTime_ = now;
    if (isEnded(state))
        endTime_ = now;
    onStateChanged(state);
    emit stateChanged(jobId_, state, old, now);
}

void QueueJob::stop(const QString& /*reason*/)
{
    if (!isEnded(state_))
        changeState(JobState::Cancelled);
}

void QueueJob::kill(const QString& reason)
{
    stop(reason);
}

void QueueJob::fail(const QString& message)
{
    if (isEnded(state_))
        return;
    if (!message.isEmpty())
        showMessage(Tools::Progress::LogLevel::Error, message);
    changeState(JobState::Failed);
}

void QueueJob::finish(int exitCode)
{
    if (isEnded(state_))
        return;
    exitCode_ = exitCode;
    changeState(exitCode == 0 ? JobState::Finished : JobState::Failed);
}

void QueueJob::reportRequeue(const JobRunFailure& failure)
{
    showMessage(Tools::Progress::LogLevel::Warning, "Requeueing Job : " + QString::fromUtf8(failure.what()));
}

QueueBase::QueueBase(int firstJobId, QObject* parent) : QObject(parent), nextId_(std::max(firstJobId, 1)) {}

QueueJob* QueueBase::getJob(const QString& jobId) const
{
    for (QueueJob* job : jobs_)
        if (job->getJobId() == jobId)
            return job;
    return nullptr;
}

void QueueBase::forEachJob(const std::function<void(QueueJob*)>& action) const
{
    if (!action)
        return;
    const std::vector<QueueJob*> copy = jobs_; // an action may remove the job
    for (QueueJob* job : copy)
        if (std::find(jobs_.begin(), jobs_.end(), job) != jobs_.end())
            action(job);
}

void QueueBase::attach(QueueJob* job)
{
    job->setParent(this);
    jobs_.push_back(job);
    connect(job, &QueueJob::stateChanged, this, &QueueBase::onStateOfJob);
}

bool QueueBase::addJob(QueueJob* job)
{
    if (!job)
        return false;
    if (job->getJobId().isEmpty())
        job->setJobId(QString::number(nextId_++));
    else if (getJob(job->getJobId()))
        return false;
    attach(job);
    job->changeState(JobState::Added);
    return true;
}

bool QueueBase::submitJob(QueueJob* job)
{
    if (!job || job->getState() != JobState::Added)
        return false;
    job->changeState(JobState::Queued);
    return true;
}

bool QueueBase::configureJob(QueueJob* job)
{
    if (!job || (job->getState() != JobState::Added && job->getState() != JobState::Queued))
        return false;
    job->changeState(JobState::Added);
    return true;
}

bool QueueBase::removeJob(QueueJob* job)
{
    const auto found = std::find(jobs_.begin(), jobs_.end(), job);
    if (found == jobs_.end())
        return false;
    const bool heldCores = isActive(job->getState());
    jobs_.erase(found);
    job->disconnect(this);
    if (heldCores) {
        job->kill("Removed");
        emit releaseResources(job->getJobId());
    }
    job->deleteLater();
    return true;
}

bool QueueBase::stopJob(const QString& jobId, const QString& reason)
{
    QueueJob* job = getJob(jobId);
    if (!job || isEnded(job->getState()))
        return false;
    job->stop(reason);
    return true;
}

bool QueueBase::killJob(const QString& jobId, const QString& reason)
{
    QueueJob* job = getJob(jobId);
    if (!job || isEnded(job->getState()))
        return false;
    job->kill(reason);
    return true;
}

void QueueBase::setJobs(const std::vector<QueueJob*>& jobs)
{
    for (QueueJob* job : jobs) {
        if (!job)
            continue;
        if (job->getJobId().isEmpty() || getJob(job->getJobId())) {
            do_handleDuplicateJobId(job);
            delete job;
            continue;
        }
        attach(job);
        bool ok = false;
        const int number = job->getJobId().toInt(&ok);
        if (ok && number >= nextId_)
            nextId_ = number + 1;
        // A run whose end came while the service was down is over, with the outcome that it left; any other is told
        // to stop, and fails.
        if (isActive(job->getState()) && !(job->getState() == JobState::Running && job->takeEndedRun())) {
            job->abandonRun();
            job->fail("The queue service stopped while the job ran.");
        }
        do_setJob(job);
    }
}

int QueueBase::numberOfJobsRunning() const
{
    return static_cast<int>(
        std::count_if(jobs_.begin(), jobs_.end(), [](const QueueJob* job) { return isActive(job->getState()); }));
}

bool QueueBase::compareJob(const QueueJob* lhs, const QueueJob* rhs) const
{
    return lhs->priority() > rhs->priority();
}

bool QueueBase::canRequeueFailure(const JobRunFailure& /*failure*/) const
{
    return false;
}

void QueueBase::slot_startNextJob()
{
    int active = numberOfJobsRunning();
    std::vector<QueueJob*> waiting;
    for (QueueJob* job : jobs_)
        if (job->getState() == JobState::Queued)
            waiting.push_back(job);
    std::stable_sort(waiting.begin(), waiting.end(),
                     [this](const QueueJob* a, const QueueJob* b) { return compareJob(a, b); });
    for (QueueJob* job : waiting) {
        if (active >= maxConcurrent_)
            return;
        if (!isJobReadyToRun(job) || (checker_ && !checker_->canJobRun(job)))
            continue;
        job->changeState(JobState::Starting);
        ++active;
        emit requestResources({job->getJobId(), job->numberOfCores(), job->requestingUser()});
    }
}

void QueueBase::slot_resourceLostStopRequest(const QString& errorMessage)
{
    // A copy: a job may leave the list as it stops.
    const std::vector<QueueJob*> jobs = jobs_;
    for (QueueJob* job : jobs)
        if (inGroup(job->getState(), JobStateMask::starting | JobStateMask::running)) {
            job->showMessage(Tools::Progress::LogLevel::Error, errorMessage);
            job->stop(errorMessage);
        }
}

void QueueBase::slot_resourceMessage(const QString& jobId, const Resources::ProgressInfoList& progressInfo)
{
    if (QueueJob* job = getJob(jobId))
        job->slot_resourceMessage(progressInfo);
}

void QueueBase::slot_resourceMessageAllJobs(const Resources::ProgressInfoList& progressInfo)
{
    const std::vector<QueueJob*> jobs = jobs_;
    for (QueueJob* job : jobs)
        job->slot_resourceMessage(progressInfo);
}

void QueueBase::slot_resourcesReply(const Resources::Reply& reply)
{
    QueueJob* job = getJob(reply.jobId);
    if (!job || job->getState() != JobState::Starting) {
        if (reply.failure.isEmpty())
            emit releaseResources(reply.jobId); // nobody wants them any more
        return;
    }
    if (!reply.failure.isEmpty()) {
        const std::unique_ptr<JobRunFailure> failure =
            reply.resourceFailure ? std::make_unique<Resources::ResourceFailure>(2, reply.flag, reply.failure)
                                  : std::make_unique<JobRunFailure>(reply.flag, reply.failure);
        if (canRequeueFailure(*failure) && failure->flag()) {
            job->reportRequeue(*failure);
            job->changeState(JobState::Queued);
        } else {
            job->fail(reply.failure);
        }
        return;
    }
    try {
        job->start(reply.cores);
    } catch (const std::exception& failure) {
        job->fail(QString::fromUtf8(failure.what()));
    }
}

void QueueBase::onStateOfJob(const QString& jobId, JobState newState, JobState oldState, const QDateTime& time)
{
    if (isEnded(newState) && isActive(oldState))
        emit releaseResources(jobId);
    emit onJobStateChanged(jobId, newState, oldState, time);
}

} // namespace HPCServices::BasicQueue
