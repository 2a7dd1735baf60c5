#include "HPCClient/HPCJobTask.h"

#include "EntityModel/ChangeManager.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/Types.h"
#include "Foundation/Progress/ToolProgressBase.h"
#include "HPCCore/NestrelJob.h"
#include "HPCServices/ModelVersionImporterExporter.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <iostream>

namespace HPCServices {

namespace {

constexpr int uploadTimeMs = 600000;
/// The final-progress wait gets at least this long, whatever is left of the run's time.
constexpr int progressAllowanceMs = 10000;
/// How often the progress of a running job is asked for.
constexpr int runningProgressMs = 100;
/// How long the queue is given to tell that a cancelled job was removed.
constexpr int removalNoticeMs = 2000;

} // namespace

HPCJobTask::HPCJobTask(EntityModel::ChangeManager& model, std::string modelFile, QueueConnection* connection,
                       std::function<void()> save)
    : model_(model), modelFile_(std::move(modelFile)), connection_(connection), save_(std::move(save))
{
}

HPCJobTask::~HPCJobTask() = default;

void HPCJobTask::sendStatus(const std::string& text)
{
    status_ = text;
    if (statusMessages_ && progress_)
        progress_->informational(text);
}

// The status begins with the step's own words, "Wait for started failed" or "Wait for finished failed", and goes on
// with what went wrong and what to do: a failed run reports its last status to the user, who has no other word of why.
std::string HPCJobTask::waitFailure(bool forStart) const
{
    const std::string step = forStart ? "Wait for started failed: " : "Wait for finished failed: ";
    const std::string job = "job " + jobId_.toStdString();
    if (!connection_)
        return step + "no queue is connected for " + job;
    const std::string queue = connection_->connectionId().toString().toStdString();
    if (!connection_->isConnectedToServer()) {
        const std::string reason = connection_->lastError().toStdString();
        return step + "the queue " + queue + " went away while " + job + (forStart ? " waited to start" : " ran") +
               (reason.empty() ? std::string() : " (" + reason + ")") +
               ". Start the queue again, or check that it runs at " +
               (connection_->connectionId().host + ':' + QString::number(connection_->connectionId().port)).toStdString() +
               ", and run the command again";
    }
    return step + job + " on the queue " + queue + (forStart ? " did not start" : " did not finish") +
           " in the time given";
}

QString HPCJobTask::archivePath() const
{
    return JobSolveSubmitClient(model_, modelFile_).archivePath();
}

JobState HPCJobTask::jobState() const
{
    if (connection_ && connection_->knowsJob(jobId_))
        return connection_->jobState(jobId_);
    return endState_;
}

int HPCJobTask::jobExitCode() const
{
    if (connection_ && connection_->knowsJob(jobId_))
        return connection_->jobExitCode(jobId_);
    return endExitCode_;
}

bool HPCJobTask::run(int flags, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::CoarseTimer);
    if (settings_.manualSubmission &&
        !(connection_ && connection_->connectionType() == ConnectionType::QuorvaneSolverQueue))
        throw std::runtime_error("Manual submit not supported");
    if (!submit())
        return false;
    if (settings_.manualSubmission) {
        // The job waits for its submission by hand: the model keeps its id for a later modification.
        save_();
        return true;
    }
    if (!waitForJobStarted(static_cast<int>(deadline.remainingTime()))) {
        sendStatus(waitFailure(true));
        abandonJob();
        return false;
    }
    // The job runs: its progress is followed closely from now on.
    if (connection_)
        connection_->followProgress(jobId_, runningProgressMs);
    if (!waitForJobFinished(static_cast<int>(deadline.remainingTime()))) {
        sendStatus(waitFailure(false));
        abandonJob();
        return false;
    }
    const QDeadlineTimer progressDeadline(std::max<qint64>(deadline.remainingTime(), progressAllowanceMs),
                                          Qt::CoarseTimer);
    if (!waitForCFDProgressFinished(static_cast<int>(progressDeadline.remainingTime()))) {
        sendStatus("Wait for CFDProgress failed");
        return false;
    }
    // The connection forgets the job once it is removed.
    endState_ = jobState();
    endExitCode_ = jobExitCode();
    bool result = true;
    if (endState_ != JobState::Finished) {
        sendStatus("Job not in finished state");
        result = false;
    }
    const std::string stoppedAt = status_;
    // A running job that a client removes is cancelled first and removed just after, which the queue tells next.
    if (endState_ == JobState::Cancelled)
        waitFor(removalNoticeMs, [&] { return connection_->wasRemoved(jobId_); });
    // A job that is gone from the queue has nothing left there to retrieve or to remove.
    removedFromQueue_ = connection_->wasRemoved(jobId_);
    if ((flags & Retrieve) && !removedFromQueue_)
        retrieveJob();
    if ((flags & Remove) && !removedFromQueue_)
        removeJob();
    if (removedFromQueue_ && progress_ && QFileInfo::exists(archivePath()))
        progress_->message("The job's archive is kept in " + archivePath().toStdString());
    // The summary names the step where the job went wrong, not the tidying that followed.
    if (!result)
        status_ = stoppedAt;
    return result;
}

bool HPCJobTask::submit()
{
    return submitAs(Mode::Initial);
}

bool HPCJobTask::continueJob()
{
    if (!connection_ || connection_->connectionType() != ConnectionType::QuorvaneSolverQueue)
        throw std::runtime_error("Submit Continue not supported for connection");
    jobId_ = recordedJob("continue", "Cannot continue job from different connection");
    return submitAs(Mode::Continue);
}

bool HPCJobTask::modifyJob()
{
    if (!connection_ || connection_->connectionType() != ConnectionType::QuorvaneSolverQueue)
        throw std::runtime_error("Modify job not supported for connection");
    jobId_ = recordedJob("modify", "Cannot modify job from different connection");
    return submitAs(Mode::Modify);
}

QString HPCJobTask::recordedJob(const std::string& verb, const char* otherConnection) const
{
    const EntityModel::ModelVersion::QueueJob& job = model_.getCurrentVersion().getQueueJob();
    if (job.connection.empty() && job.jobId.empty())
        throw std::runtime_error("Cannot " + verb + " version without exported job");
    if (!isOfThisConnection(job))
        throw std::runtime_error(otherConnection);
    if (job.jobId.empty())
        throw std::runtime_error("Cannot " + verb + " from empty jobId");
    return QString::fromStdString(job.jobId);
}

bool HPCJobTask::isOfThisConnection(const EntityModel::ModelVersion::QueueJob& job) const
{
    const std::optional<ConnectionId> recorded = ConnectionId::fromString(QString::fromStdString(job.connection));
    return connection_ && recorded && *recorded == connection_->connectionId();
}

QString HPCJobTask::exportedJobId() const
{
    const EntityModel::ModelVersion::QueueJob& job = model_.getCurrentVersion().getQueueJob();
    if (job.connection.empty() && job.jobId.empty())
        return {};
    if (!isOfThisConnection(job))
        throw std::runtime_error("Job is from a different connection");
    return QString::fromStdString(job.jobId);
}

bool HPCJobTask::submitManually()
{
    if (settings_.manualSubmission &&
        !(connection_ && connection_->connectionType() == ConnectionType::QuorvaneSolverQueue))
        throw std::runtime_error("Manual submit not supported");
    return submit();
}

bool HPCJobTask::submitAs(Mode mode)
{
    sendStatus(mode == Mode::Initial    ? "Submitting Job - Intial"
               : mode == Mode::Continue ? "Submitting Job - Continue"
                                        : "Submitting Job - Modify");
    jobDeadline_.emplace(timeoutMs_, Qt::CoarseTimer);
    ensureConnected();
    const QString previous = jobId_;
    JobSolveSubmitClient client(model_, modelFile_);
    client.initialize(mode == Mode::Initial    ? JobSolveSubmitClient::Mode::Initial
                      : mode == Mode::Continue ? JobSolveSubmitClient::Mode::Continue
                                               : JobSolveSubmitClient::Mode::Modify,
                      previous);
    configureSubmitClient(client);
    copied_ = client.copiesToServer();
    // A copied job's continuation solves on in the files that the server keeps, under the name that the server gave
    // them when the job was added; they are not sent again.
    const bool sendsModel = mode == Mode::Initial || (mode == Mode::Continue && !copied_);
    if (mode == Mode::Continue && copied_)
        if (const QString remote = connection_->remoteFileOf(previous); !remote.isEmpty())
            client.setRemoteFileName(remote);
    // Made before the archive, so that a setting the queue cannot carry leaves nothing behind.
    const std::string options = client.optionsXml();
    const QString archive = archivePath();
    if (mode == Mode::Continue)
        takeResultsOf();
    if (sendsModel) {
        QFile::remove(archive);
        client.exportArchive();
    }
    const std::optional<JobSubmitResult> result = connection_->submitJob(options, mode == Mode::Modify);
    if (!result || !result->reason.isEmpty()) {
        const std::string reason = result ? result->reason.toStdString() : "No answer from the queue";
        if (progress_)
            progress_->fatalError(reason);
        else
            std::cerr << reason << '\n';
        if (sendsModel)
            QFile::remove(archive);
        throw SubmitFailure(mode == Mode::Modify ? "Modify Failed" : "Submission Failed");
    }
    if (mode != Mode::Modify) {
        if (result->jobId.isEmpty())
            throw SubmitFailure("Invalid Job Id");
        jobId_ = result->jobId;
        // Saved with the model, so that a later run may continue or modify the job.
        model_.getCurrentVersion().setQueueJob(
            {connection_->connectionId().toString().toStdString(), jobId_.toStdString()});
    }
    if (copied_ && sendsModel) {
        if (const std::optional<QString> error = connection_->uploadFile(archive, result->remoteFile, uploadTimeMs))
            throw std::runtime_error("Failed to send the model to the queue : " + error->toStdString());
        // The server has its own copy now; the results come back under the same name.
        QFile::remove(archive);
    }
    if (mode == Mode::Continue && !previous.isEmpty())
        connection_->abandonJob(previous);
    // The connection keeps the watch of every job in a table of its own, begun here: there is no monitor to look up
    // and none that can be missing. A job that the queue does not know yet is watched all the same, and the waits
    // that follow end at their deadlines when it never appears.
    connection_->watchJob(jobId_, progress_);
    checkDeadline();
    return true;
}

void HPCJobTask::checkDeadline() const
{
    if (timeoutEnabled_ && jobDeadline_ && jobDeadline_->hasExpired())
        throw std::runtime_error("Job timed out");
}

void HPCJobTask::takeResultsOf()
{
    // A shared job not brought back left its results in its archive beside the model. A copied job's archive stays on
    // the server, whose continuation keeps the files that it received.
    const QString archive = archivePath();
    if (!copied_ && QFileInfo::exists(archive))
        CurrentModelVersionImporterExporter(model_).importResultsInCurrentVersion(archive.toStdString());
}

void HPCJobTask::configureSubmitClient(JobSolveSubmitClient& client) const
{
    client.setManualSubmission(settings_.manualSubmission);
    client.setJobName(jobName_);
    client.setSolveTask(settings_.solveTask);
    client.setSolutionType(settings_.solutionType);
    client.setSingleCoreMode(settings_.singleCoreMode);
    client.setStoredDataType(settings_.storedDataType);
    client.setProjectFileFormat(settings_.projectFileFormat);
    // A checkpoint named by its file is not passed at all.
    if (!settings_.continueFromCheckPoint)
        client.setContinueFromCheckPoint(std::nullopt);
    else if (const int* number = std::get_if<int>(&*settings_.continueFromCheckPoint))
        client.setContinueFromCheckPoint(*number);
    client.setNumberOfCheckPoints(settings_.numberOfCheckPoints);
    if (settings_.numberOfCheckPoints > 0) {
        if (settings_.checkPointIterationInterval)
            client.setCheckPointGenerationIterationInterval(*settings_.checkPointIterationInterval);
        if (settings_.checkPointElapsedTimeInterval)
            client.setCheckPointGenerationElapsedTimeInterval(*settings_.checkPointElapsedTimeInterval);
        client.setCheckPointGenerationCompress(settings_.checkPointCompress);
    }
    if (fileSentOptimization_)
        throw std::runtime_error("The queue sends a model whole and has no file-sent optimisation");
    client.setContinueFromTimeStep(settings_.continueFromTimeStep);
    client.setManualOverrideNumberOfVentrixCores(settings_.solverCoresOverride);
    if (settings_.numberOfThreads.isFixed())
        client.setNumberOfGenerationThreads(settings_.numberOfThreads.count);
    client.setEnvironmentVariables(environmentText());
    client.setInitializeFromFile(QString::fromStdString(settings_.initFromDirectory));
    client.setTryContinue(settings_.tryContinue);
    client.setJobKind("HPCCFDJob");
    if (!clientSwitchA_ || !clientSwitchB_)
        throw std::runtime_error("The queue takes a submission only with both client switches on");
    client.setQueueOptionsValue(EntityModel::AttributePath("File Transfer Options.Copy to Server"),
                                (settings_.copyToServer ? EntityModel::Yes_t : EntityModel::No_t).getName());
    // A fixed core count stands in for the first core count of the queue's options, at the end.
    std::vector<OptionValue> queue = settings_.queueOptionValues;
    if (settings_.numberOfCores.isFixed() && settings_.numberOfCores.count > 0) {
        const auto first = std::ranges::find(queue, EntityModel::AttributePath("Number Of Cores"), &OptionValue::path);
        if (first != queue.end())
            queue.erase(first);
        queue.push_back({EntityModel::AttributePath("Number Of Cores"), std::to_string(settings_.numberOfCores.count)});
    }
    for (const OptionValue& option : queue)
        client.setQueueOptionsValue(option.path, option.value);
    for (const OptionValue& option : settings_.solveOptionValues)
        client.setSolveOptionsValue(option.path, option.value);
    checkDeadline();
}

QString HPCJobTask::environmentText() const
{
    QString text;
    for (const auto& [name, value] : settings_.environmentVariables) {
        if (!text.isEmpty())
            text += '\n';
        text += QString::fromStdString(name) + "=" + QString::fromStdString(value);
    }
    return text;
}

bool HPCJobTask::ensureConnected()
{
    if (!connection_)
        throw std::runtime_error("Connection failure");
    if (connection_->isConnectedToServer())
        return true;
    connection_->reconnect();
    if (!connection_->waitForConnected(QueueConnection::connectTime)) {
        // Most often the queue is not running there, or runs at another port.
        const ConnectionId& queue = connection_->connectionId();
        throw std::runtime_error(
            QString("Failed to reconnect to the queue at %1:%2%3. Is QuorvaneSolverQueue running there, and at that "
                    "port? Its settings file gives the port; Helmstead's Settings page lists the queues it knows.")
                .arg(queue.host)
                .arg(queue.port)
                .arg(connection_->lastError().isEmpty() ? QString() : ": " + connection_->lastError())
                .toStdString());
    }
    return true;
}

template <class Condition>
bool HPCJobTask::waitFor(int timeoutMs, Condition condition)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, [&] { loop.exit(1); });
    connect(connection_, &QueueConnection::jobChanged, &loop, [&](const QString& job) {
        if (job == jobId_ && condition())
            loop.quit();
    });
    // A connection that could not be made again will bring no more news of the job.
    connect(connection_, &QueueConnection::stateChanged, &loop, [&](ConnectionState state) {
        if (state == ConnectionState::Failed)
            loop.exit(2);
    });
    if (timeoutMs >= 0)
        timer.start(std::max(timeoutMs, 1));
    const int code = loop.exec();
    return code == 0 || condition();
}

bool HPCJobTask::waitForJobStarted(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::CoarseTimer);
    sendStatus("waitForJobStarted");
    return waitFor(timeoutMs, [&] { return inGroup(jobState(), JobStateMask::running | JobStateMask::ended); });
}

bool HPCJobTask::waitForJobFinished(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::CoarseTimer);
    if (!waitForJobStarted(timeoutMs))
        return false;
    sendStatus("waitForJobFinished");
    return waitFor(static_cast<int>(deadline.remainingTime()), [&] { return isEnded(jobState()); });
}

bool HPCJobTask::waitForCFDProgressFinished(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::CoarseTimer);
    if (!waitForJobFinished(timeoutMs))
        return false;
    sendStatus("waitForCFDProgressFinished");
    return waitFor(static_cast<int>(deadline.remainingTime()), [&] { return connection_->progressFinished(jobId_); });
}

void HPCJobTask::retrieveJob()
{
    sendStatus("retrieveJob");
    ensureConnected();
    const QString archive = archivePath();
    if (copied_) {
        if (const std::optional<QString> error = connection_->retrieveJob(jobId_, archive, uploadTimeMs))
            throw std::runtime_error("Failed to retrieve job : " + error->toStdString());
    }
    if (jobState() != JobState::Finished || jobExitCode() != 0) {
        // The model stays as it was; what the job left is kept for a look.
        if (QFileInfo::exists(archive) && progress_)
            progress_->message("The job's archive is kept in " + archive.toStdString());
        return;
    }
    KeptStore earlier(model_);
    CurrentModelVersionImporterExporter(model_).importInCurrentVersion(archive.toStdString());
    save_();
    earlier.release();
    QFile::remove(archive);
    // A shared job ran beside the model: with its results in the model, what its run left there has served.
    if (!copied_)
        for (const QString& file : NestrelJob::runFilesOf(archive))
            QFile::remove(file);
}

void HPCJobTask::removeJob()
{
    sendStatus("removeJob");
    ensureConnected();
    if (!connection_->removeJob(jobId_) && progress_)
        progress_->warning("The queue did not confirm the removal of job " + jobId_.toStdString());
}

void HPCJobTask::abandonJob()
{
    if (const QString job = exportedJobId(); connection_ && !job.isEmpty())
        connection_->abandonJob(job);
}

} // namespace HPCServices
