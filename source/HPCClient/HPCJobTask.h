#pragma once

#include "HPCClient/HPCJobSettings.h"
#include "HPCClient/JobSolveSubmitClient.h"
#include "HPCClient/QueueConnection.h"

#include <QDeadlineTimer>
#include <QObject>

#include <functional>
#include <optional>
#include <stdexcept>

#include "EntityModel/ModelVersion.h"

namespace EntityModel {
class ChangeManager;
}

namespace HPCServices {

/// A submission that the queue did not take, or took without giving the job an id.
struct SubmitFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// One solve of a loaded model in a queue: it exports the current version, submits it, follows the job to its end,
/// brings the results into the model and saves it, and removes the job. Everything runs on the caller's thread, in
/// local event loops.
class HPCJobTask : public QObject {
public:
    enum Flags { Retrieve = 1, Remove = 2 };

    /// `save` writes the model to its file and throws when it cannot.
    HPCJobTask(EntityModel::ChangeManager& model, std::string modelFile, QueueConnection* connection,
               std::function<void()> save);
    ~HPCJobTask() override;

    void setProgress(Tools::ToolProgressEx* receiver) { progress_ = receiver; }
    void setSettings(const HPCJobSettings& settings) { settings_ = settings; }
    /// The job's name in the queue, such as the model store's name of the model; its file's base name when empty.
    void setJobName(const QString& name) { jobName_ = name; }
    /// Sends the texts of the steps to the receiver as they start.
    void setStatusMessages(bool on) { statusMessages_ = on; }
    /// A deadline that each submission starts afresh, `ms` long (negative: none); when enabled, a submission that
    /// overruns it throws "Job timed out".
    void setJobTimeout(bool enabled, int ms)
    {
        timeoutEnabled_ = enabled;
        timeoutMs_ = ms;
    }
    /// The queue sends its files whole and knows the submission only with both client switches on: a submission
    /// asked for anything else is refused before the queue hears of it.
    void setFileSentOptimization(std::optional<int> mode) { fileSentOptimization_ = mode; }
    void setClientSwitches(bool first, bool second)
    {
        clientSwitchA_ = first;
        clientSwitchB_ = second;
    }

    /// Submits and sees the job through; true when it was handed over for manual submission, or ended finished and
    /// its results are in the saved model. A failed retrieval or save throws, and then nothing is removed.
    bool run(int flags, int timeoutMs);

    bool submit();
    /// Submits the current version again as the continuation of its job, which the queue replaces; it solves on from
    /// the results of that job, which a shared job not brought back left in its archive, and a copied one in the files
    /// that the server keeps for it (the model is not sent again).
    bool continueJob();
    /// Sends the options again for the job that waits in the queue. Both take the job recorded in the current version.
    bool modifyJob();
    bool submitManually();

    bool waitForJobStarted(int timeoutMs);
    bool waitForJobFinished(int timeoutMs);
    bool waitForCFDProgressFinished(int timeoutMs);
    /// Throws when the results cannot be brought back, imported or saved.
    void retrieveJob();
    void removeJob();
    bool ensureConnected();
    void abandonJob();

    /// The job of the current version, empty before a submission.
    const QString& jobId() const { return jobId_; }
    /// The job recorded in the current version, empty when none is; throws when it is of another queue.
    QString exportedJobId() const;
    /// The step at which the run stopped, or is.
    const std::string& statusText() const { return status_; }
    /// The job's end state; `None` while it runs.
    JobState jobState() const;
    int jobExitCode() const;
    /// The queue removed the job before this run was done with it: a client of its owner's account or an administrator
    /// asked it to.
    bool removedFromQueue() const { return removedFromQueue_; }

    /// Passes the settings to a submission's client, one call each.
    void configureSubmitClient(JobSolveSubmitClient& client) const;
    /// name=value lines of the environment, by name.
    QString environmentText() const;

private:
    enum class Mode { Initial, Continue, Modify };
    bool submitAs(Mode mode);
    /// The recorded job that a continuation or modification is for.
    QString recordedJob(const std::string& verb, const char* otherConnection) const;
    bool isOfThisConnection(const EntityModel::ModelVersion::QueueJob& job) const;
    /// Puts the results that a shared job left in its archive in the store of the current version, whose model stays
    /// as it is, so that its continuation solves on from them.
    void takeResultsOf();
    void sendStatus(const std::string& text);
    /// Why the wait for the job to start or to finish ended: the queue went away, or the time ran out.
    std::string waitFailure(bool forStart) const;
    template <class Condition>
    bool waitFor(int timeoutMs, Condition condition);
    QString archivePath() const;
    /// Throws "Job timed out" once the submission's deadline has passed, when deadlines are enabled.
    void checkDeadline() const;

    EntityModel::ChangeManager& model_;
    std::string modelFile_;
    QueueConnection* connection_;
    std::function<void()> save_;
    Tools::ToolProgressEx* progress_ = nullptr;
    HPCJobSettings settings_;
    QString jobName_;
    bool statusMessages_ = false;
    bool timeoutEnabled_ = false;
    int timeoutMs_ = -1;
    std::optional<QDeadlineTimer> jobDeadline_;
    std::optional<int> fileSentOptimization_;
    bool clientSwitchA_ = true;
    bool clientSwitchB_ = true;
    QString jobId_;
    bool copied_ = false;
    std::string status_;
    JobState endState_ = JobState::None;
    int endExitCode_ = -1;
    bool removedFromQueue_ = false;
};

} // namespace HPCServices
