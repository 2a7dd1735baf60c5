#include "SolverQueue/SolverQueue.h"

#include <QFileInfo>

#include "ServiceLayer/ServiceConnection.h"

namespace SolverManager {

using HPCServices::JobReceiveState;

SolverQueue::SolverQueue(int firstJobId, QObject* parent) : QueueBase(firstJobId, parent)
{
    copier_.setMaxThreadCount(1);
}

SolverQueue::~SolverQueue()
{
    copier_.waitForDone();
}

void SolverQueue::copyAside(std::function<void()> copy, std::function<void()> made)
{
    copying_ = true;
    copier_.start([this, copy = std::move(copy), made = std::move(made)] {
        copy();
        QMetaObject::invokeMethod(
            this,
            [this, made] {
                copying_ = false;
                made();
                startThoseAfterTheCopy();
            },
            Qt::QueuedConnection);
    });
}

void SolverQueue::startAfterTheCopy(SolverJob* job)
{
    afterTheCopy_.emplace_back(job);
}

void SolverQueue::startThoseAfterTheCopy()
{
    // Until one of them makes a copy in turn.
    while (!copying_ && !afterTheCopy_.empty()) {
        const QPointer<SolverJob> job = afterTheCopy_.front();
        afterTheCopy_.pop_front();
        if (job)
            job->startAfterTheCopy();
    }
}

void SolverQueue::forEachSolverJob(const std::function<void(SolverJob*)>& action) const
{
    if (!action)
        return;
    forEachJob([&](HPCServices::BasicQueue::QueueJob* job) {
        if (auto* solverJob = qobject_cast<SolverJob*>(job))
            action(solverJob);
    });
}

SolverJob* SolverQueue::findFirst(const std::function<bool(const SolverJob*)>& predicate) const
{
    if (!predicate)
        return nullptr;
    for (HPCServices::BasicQueue::QueueJob* job : jobs())
        if (auto* solverJob = qobject_cast<SolverJob*>(job); solverJob && predicate(solverJob))
            return solverJob;
    return nullptr;
}

int SolverQueue::countJobs(const std::function<bool(const SolverJob*)>& predicate) const
{
    int count = 0;
    if (predicate)
        forEachSolverJob([&](SolverJob* job) { count += predicate(job) ? 1 : 0; });
    return count;
}

int SolverQueue::countCopiedToServerJobs() const
{
    return countJobs([](const SolverJob* job) { return job->isCopyToServer(); });
}

SolverJob* SolverQueue::findJobByRemoteFile(const QString& name) const
{
    return findFirst([&](const SolverJob* job) {
        if (job->isCopyToServer())
            return job->getRemoteFileName() == name;
        const QFileInfo a(job->getRemoteFileName()), b(name);
        return a.absoluteFilePath() == b.absoluteFilePath() ||
               (a.exists() && b.exists() && a.canonicalFilePath() == b.canonicalFilePath());
    });
}

int SolverQueue::coresInUse() const
{
    int cores = 0;
    forEachSolverJob([&](SolverJob* job) {
        if (HPCServices::isActive(job->getState()))
            cores += job->getNumberOfCores();
    });
    return cores;
}

void SolverQueue::relayReceiveState(SolverJob* job)
{
    connect(job, &SolverJob::onReceiveStateChange, this,
            [this, job](JobReceiveState state, JobReceiveState old, const QDateTime& time) {
                emit onJobReceiveStateChanged(job->getJobId(), state, old, time);
            });
}

bool SolverQueue::addSolverJob(SolverJob* job)
{
    if (!addJob(job))
        return false;
    relayReceiveState(job);
    return true;
}

bool SolverQueue::canRequeueFailure(const HPCServices::JobRunFailure& failure) const
{
    return dynamic_cast<const HPCServices::Resources::ResourceFailure*>(&failure) != nullptr;
}

void SolverQueue::do_handleDuplicateJobId(HPCServices::BasicQueue::QueueJob* job)
{
    if (job)
        addToLog(job->getJobId(), QStringLiteral("Duplicate jobId %1. Removed the second one.").arg(job->getJobId()),
                 Log::LogLevel::Error);
}

void SolverQueue::do_setJob(HPCServices::BasicQueue::QueueJob* queueJob)
{
    auto* job = qobject_cast<SolverJob*>(queueJob);
    if (!job)
        return;
    relayReceiveState(job);
    // Any state but received, none included (a record that names no receive state): such a job is never ready to run,
    // and no transfer will come for it after a restart, so it would wait in the queue for ever.
    if (job->isCopyToServer() && job->getReceiveState() != JobReceiveState::Received)
        job->fail("Changed status to fatal error as job was marked as waiting for files on load. Try restarting the "
                  "job.");
    QString model;
    try {
        // A shared model of another account has its run's copy made only when the run starts.
        model = job->solvesACopy() ? job->serverModelFile() : job->getNestrelModelFileName();
    } catch (const std::exception&) {
    }
    // The core keeps an ended job as it was, so a job failed just above, or one that ended before the restart, is not
    // failed a second time.
    if (!HPCServices::isEnded(job->getState()) && !QFileInfo(model).isFile())
        job->fail("Model File No longer Found : " + model);
}

} // namespace SolverManager
