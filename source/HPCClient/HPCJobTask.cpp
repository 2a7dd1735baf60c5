#include "HPCClient/HPCJobTask.h"

#include "EntityModel/ChangeManager.h"
#include "EntityModel/EntityFetcher.h"
#include "Foundation/Progress/ToolProgressBase.h"
#include "HPCServices/ModelVersionImporterExporter.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <iostream>

namespace HPCServices {

namespace {

using CFDSolveJob::SolveTask;

/// Nestrel's switch for each task that a queued solve can run.
constexpr std::pair<SolveTask, const char*> taskSwitches[] = {
    {SolveTask::Solve, "-solve"},
    {SolveTask::ResumeSolve, "-resumeSolve"},
    {SolveTask::GenerateGrid, "-generateGrid"},
    {SolveTask::GenerateCFD, "-generateCFD"},
    {SolveTask::VerifyModel, "-verifyModel"},
    {SolveTask::GenerateSolverExchange, "-generateSolverExchange"},
    {SolveTask::Initialise, "-generateDataForCFDSolving"},
    {SolveTask::Distribute, "-distributeDataForCFDSolving"},
    {SolveTask::RunSolver, "-runSolver"},
    {SolveTask::Reassemble, "-reassembleDataFromCFDSolving"},
    {SolveTask::SolveOnly, "-solveOnly"},
    {SolveTask::PostProcess, "-postProcess"},
    {SolveTask::PostProcessOnly, "-postProcessOnly"},
};

constexpr int uploadTimeMs = 600000;
/// The final-progress wait gets at least this long, whatever is left of the run's time.
constexpr int progressAllowanceMs = 10000;

QString escaped(const QString& text)
{
    return text.toHtmlEscaped().replace("'", "&apos;");
}

void element(std::string& xml, const char* tag, const QString& value)
{
    xml += "<" + std::string(tag) + ">" + escaped(value).toStdString() + "</" + tag + ">";
}

/// The last component of an option's path, as the options entity names its attributes.
std::string leafOf(const EntityModel::AttributePath& path)
{
    const std::string text = path.toString();
    const std::size_t dot = text.rfind('.');
    return dot == std::string::npos ? text : text.substr(dot + 1);
}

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

QString HPCJobTask::archivePath() const
{
    const QFileInfo model(QString::fromStdString(modelFile_));
    return model.absolutePath() + "/" + model.completeBaseName() + "Solve.zip";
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
        sendStatus("Wait for started failed");
        abandonJob();
        return false;
    }
    if (!waitForJobFinished(static_cast<int>(deadline.remainingTime()))) {
        sendStatus("Wait for finished failed");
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
    if (flags & Retrieve)
        retrieveJob();
    if (flags & Remove)
        removeJob();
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
    ensureConnected();
    const QString previous = jobId_;
    const QString archive = archivePath();
    // The queue's own option, where the user gave one, decides.
    copied_ = settings_.copyToServer;
    for (const OptionValue& option : settings_.queueOptionValues)
        if (QString::fromStdString(leafOf(option.path)).compare("Copy To Server", Qt::CaseInsensitive) == 0)
            copied_ = option.value == "Yes";
    if (mode != Mode::Modify) {
        QFile::remove(archive);
        const CurrentModelVersionImporterExporter exchange(model_);
        exchange.exportCurrentVersion(archive.toStdString(), {.withResults = true,
                                                              .solutionType = settings_.solutionType,
                                                              .continueFromTimeStep = settings_.continueFromTimeStep});
    }
    const std::optional<JobSubmitResult> result =
        connection_->submitJob(optionsXml(mode == Mode::Initial ? QString() : previous), mode == Mode::Modify);
    if (!result || !result->reason.isEmpty()) {
        const std::string reason = result ? result->reason.toStdString() : "No answer from the queue";
        if (progress_)
            progress_->fatalError(reason);
        else
            std::cerr << reason << '\n';
        if (mode != Mode::Modify)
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
    if (copied_ && mode != Mode::Modify) {
        if (const std::optional<QString> error = connection_->uploadFile(archive, result->remoteFile, uploadTimeMs))
            throw std::runtime_error("Failed to send the model to the queue : " + error->toStdString());
        // The server has its own copy now; the results come back under the same name.
        QFile::remove(archive);
    }
    if (mode == Mode::Continue && !previous.isEmpty())
        connection_->abandonJob(previous);
    connection_->watchJob(jobId_, progress_);
    return true;
}

std::string HPCJobTask::optionsXml(const QString& jobId) const
{
    const QFileInfo model(QString::fromStdString(modelFile_));
    const QString archive = archivePath();
    const EntityModel::ModelVersion& version = model_.getCurrentVersion();
    std::string xml = "<Job_Submit_Options>";
    element(xml, "JobId", jobId);
    element(xml, "Job_Name", model.completeBaseName());
    element(xml, "Original_File_Name", model.absoluteFilePath());
    element(xml, "Remote_File_Name", copied_ ? QFileInfo(archive).fileName() : archive);
    element(xml, "Version_Name", QString::fromStdString(version.getLabel()));
    element(xml, "Version_Folder", QString::fromStdString(version.getFolder()));
    element(xml, "Manual_Submit", settings_.manualSubmission ? "Yes" : "No");
    xml += "<File_Transfer_Options>";
    element(xml, "Copy_to_Server", copied_ ? "Yes" : "No");
    xml += "</File_Transfer_Options>";
    element(xml, "Project_Flags",
            QString::number(static_cast<int>(EntityModel::ApplicationType::getProjectType(&model_.getLoadedEntity()))));

    // The core count: a manual override of the solver's, else the fixed count, else the queue's own option.
    std::optional<int> cores;
    if (settings_.numberOfCores.isFixed() && settings_.numberOfCores.count > 0)
        cores = settings_.numberOfCores.count;
    bool testing = settings_.testing;
    for (const OptionValue& option : settings_.queueOptionValues) {
        const std::string leaf = leafOf(option.path);
        if (leaf == "Priority")
            element(xml, "Priority", QString::fromStdString(option.value));
        else if (leaf == "Number Of Cores" && !cores)
            cores = std::atoi(option.value.c_str());
    }
    if (settings_.solverCoresOverride && *settings_.solverCoresOverride >= 1)
        cores = settings_.solverCoresOverride;
    if (cores && *cores >= 1)
        element(xml, "Number_Of_Cores", QString::number(*cores));

    QStringList solveOptions;
    const auto* const task =
        std::ranges::find(taskSwitches, settings_.solveTask, &std::pair<SolveTask, const char*>::first);
    if (task == std::end(taskSwitches))
        throw std::runtime_error("The queue cannot run task " + std::to_string(static_cast<int>(settings_.solveTask)));
    if (task->first != SolveTask::Solve)
        solveOptions << task->second;
    for (const OptionValue& option : settings_.solveOptionValues)
        if (leafOf(option.path) == "Testing")
            testing = testing || option.value == "Yes";
    element(xml, "Testing", testing ? "Yes" : "No");
    if (testing)
        solveOptions << "-testing";
    if (!solveOptions.isEmpty())
        element(xml, "Solve_Options", solveOptions.join('\n'));
    xml += "</Job_Submit_Options>";
    return xml;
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
    if (!connection_->waitForConnected(QueueConnection::connectTime))
        throw std::runtime_error("Failed to reconnect");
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
    CurrentModelVersionImporterExporter(model_).importInCurrentVersion(archive.toStdString());
    save_();
    QFile::remove(archive);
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
