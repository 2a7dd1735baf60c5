#pragma once

#include "Foundation/CFDProgress/ProgressDataFormat.h"
#include "HPCCore/NestrelJob.h"

#include <QPointer>

#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "ServiceLayer/ServiceConnection.h"

// Kept out of this header, which moc reads: the entity model's headers are beyond it.
namespace EntityModel {
class DataFactory;
class Entity;
using EntityPtr = std::unique_ptr<Entity>;
} // namespace EntityModel
namespace AccountFiles {
struct Account;
}
namespace CFDProgress {
class ProgressRecords;
}

namespace SolverManager {

namespace JobFiles {
class SharedFolder;
using AccountFiles::Account;
}
class DataManager;
class SolverQueue;

/// One queued solve: the client's "Job Submit Options", who sent it, the receive state of a model copied to the
/// server, the lock of a client, and the job's progress, kept whole in memory and in `<job id>.cfdprogress`.
class SolverJob : public HPCServices::NestrelJob {
    Q_OBJECT
public:
    SolverJob(EntityModel::EntityPtr options, DataManager* dataManager, QObject* parent = nullptr);
    ~SolverJob() override;

    /// A job of a saved "SolverJobSummary"; null when the record names no options or no id.
    static SolverJob* fromEntity(const EntityModel::Entity& record, DataManager* dataManager, QObject* parent);
    /// The record as saved and as clients see it.
    EntityModel::EntityPtr toEntity(const EntityModel::DataFactory& factory) const;

    const EntityModel::Entity& options() const { return *options_; }
    /// Replaces the options of a job that was added and not submitted; false otherwise.
    bool modifyOptions(EntityModel::EntityPtr options);
    /// Puts back the options that a modification replaced, when the change cannot be kept.
    void restoreOptions(EntityModel::EntityPtr options);

    QString optionText(const char* name) const;
    QString getOriginalFileName() const { return optionText("Original File Name"); }
    QString getRemoteFileName() const { return optionText("Remote File Name"); }
    void setRemoteFileName(const QString& name);
    QString getVersionName() const { return optionText("Version Name"); }
    QString getVersionFolder() const { return optionText("Version Folder"); }
    QString getInitializeFromFile() const { return optionText("Initialize From File"); }
    bool isCopyToServer() const;
    bool isManualSubmit() const;
    int getProjectFlags() const;
    int getNumberOfCores() const;
    QDateTime getHoldUntil() const;
    /// 0 none, 1 Lowest ... 5 Highest.
    int getPriority() const;
    static QString priorityLabel(int priority);

    QString getName() const override;
    int numberOfCores() const override { return getNumberOfCores(); }
    int priority() const override { return getPriority(); }
    QString requestingUser() const override { return userName; }
    bool isReadyToRun() const override;

    /// The copied archive under the receive location, or the shared path itself.
    QString serverModelFile() const;
    /// That of the run: a shared path as its links led when the requester's rights were last checked, or the copy
    /// that a shared model of another account is solved in.
    QString getNestrelModelFileName() const override;
    /// Whether the job solves a copy of its model in a folder of the queue's own: the shared model of another
    /// account, in whose folder the queue's account writes nothing while Nestrel runs (the requester may replace any
    /// name there at any moment, and Nestrel would write through it).
    bool solvesACopy() const;
    /// The queue's own folder of such a run: `Runs/<job id>` beside the progress caches.
    QString runFolder() const;
    /// Why the job would take the queue where the account `requester` may not go, or empty: the queue runs Nestrel
    /// under its own account, so a job of another account names only files that account may read and write itself
    /// (the shared model and its folder, the file it starts from) and no solve option that names a path.
    QString refusalFor(uid_t requester) const;
    /// Checks the owner's rights again, now, and starts Nestrel on the model as its links lead now; a shared model of
    /// another account once its copy is made.
    void start(const std::vector<int>& cores) override;
    /// Starts the job that waited for the copy of another's to be made (`SolverQueue::startAfterTheCopy`), if it
    /// still starts.
    void startAfterTheCopy();
    QStringList solveOptions() const override;
    QString runLogFile() const override;
    int createRunLog() const override;
    /// The solved copy goes back into the shared model, and its progress, exit code and tables beside it.
    QString bringBackResults() override;
    /// A copy solved for another account goes back through the folder that its start opened, which a restart has not:
    /// its run is left to end as failed, its results kept in the run's folder.
    bool takeEndedRun() override { return !solvesACopy() && NestrelJob::takeEndedRun(); }
    QString getServerName() const override;
    QString getServerNameVariable() const override;
    QString getJobVariable() const override;

    HPCServices::JobReceiveState getReceiveState() const { return receiveState_; }
    void setReceiveState(HPCServices::JobReceiveState state);

    // The lock of a client: it lapses when the client's connection goes.
    bool lock(ServiceConnection* connection);
    bool unlock(ServiceConnection* connection);
    void breakLock() { lockOwner_.clear(); }
    ServiceConnection* getLockOwner() const { return lockOwner_.data(); }

    QString progressCacheFile() const;
    /// A job's cache is held in memory while it may still grow; an ended job's is read from its file, so that a
    /// queue of thousands of ended jobs holds none of their caches.
    bool progressCacheInMemory() const { return !cacheOnDisk_; }
    std::uint64_t progressCacheSize() const;
    std::string progressCacheChunk(std::uint64_t first, std::uint64_t length) const;
    /// The same bytes without a copy, from a cache in memory; valid until the cache grows.
    std::string_view progressCacheView(std::uint64_t first, std::uint64_t length) const;
    void writeProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override;
    void showMessage(Tools::Progress::LogLevel level, const QString& text) override;
    /// In the job's stream; a job in testing mode tells it in the service's log instead.
    void reportRequeue(const HPCServices::JobRunFailure& failure) override;
    bool isTesting() const;

    QString userName;
    QString machineName;
    int operatingSystem = 0; ///< 1 Windows, 2 Linux
    bool removalRequested = false;
    bool firstRun = false;

signals:
    void onReceiveStateChange(HPCServices::JobReceiveState state, HPCServices::JobReceiveState oldState,
                              const QDateTime& time);

protected:
    void onStateChanged(HPCServices::JobState state) override;

private:
    /// Opens the cache when the job has an id: an existing file is read back and continued.
    void openProgressCache();
    void appendToCache(const std::string& bytes);
    /// Gives up the copy in memory of a cache that its file holds whole.
    void keepCacheOnDisk();
    /// The files and folders that may be copied for a run, of its own bound and of its account's.
    struct EntryBudget {
        std::uint64_t most = 0;          ///< the files and folders that may be copied for a run
        std::uint64_t mostOfAccount = 0; ///< those that the copies of all the account's jobs may keep
        std::uint64_t keptByOthers = 0;  ///< those that the account's other jobs kept when the run started
        std::uint64_t left = 0;          ///< those still left for the run
        /// Takes `entries` (files and folders) of what is copied for the job from what is left, or throws
        /// std::runtime_error naming `what` and the bound.
        void take(const QString& what, std::uint64_t entries);
    };
    /// The copy of a shared model for its run, made off the queue's thread (`RunCopy::make`).
    struct RunCopy;

    /// Opens and checks the shared model's folder for `owner`, and has the model copied into the run's own folder,
    /// with the files it names, off the queue's thread: the run starts on `cores` once the copy is made
    /// (`copyMade`).
    void copyForTheRun(uid_t owner, const std::vector<int>& cores);
    /// On the queue's thread, once the copy is made or has failed: starts the run, or fails the job saying why. A
    /// copy that the job no longer waits for (it was stopped or removed meanwhile, or started again) goes.
    void copyMade(const std::shared_ptr<RunCopy>& copy, const std::vector<int>& cores);
    /// Refuses a model copied to the queue by `owner`, another account than the queue's, that names a file beyond
    /// what it holds, or a library to run when `owner` is not an administrator.
    void refuseFilesBeyondTheArchive(uid_t owner) const;
    /// For a job that ended, or was rebuilt from its record, since its copy was counted: weighs what the copy keeps on
    /// the disk now (to `most` at most) into `keptEntries_`, once. `owner` is its account's.
    void weighKept(uid_t owner, std::uint64_t most);

    EntityModel::EntityPtr options_;
    DataManager* dataManager_;
    HPCServices::JobReceiveState receiveState_ = HPCServices::JobReceiveState::None;
    QPointer<ServiceConnection> lockOwner_;
    std::string cache_;
    std::string cacheFile_; ///< opened for each write: a queue of many jobs holds no file open for each
    bool cacheOpen_ = false;
    bool cacheOnDisk_ = false; ///< the cache is its file alone: the job has ended
    bool restoring_ = false; ///< a saved state is not a change
    std::unique_ptr<CFDProgress::ProgressRecords> encoder_;
    QString lastFatalError_;
    QString checkedModelFile_;
    std::shared_ptr<JobFiles::SharedFolder> shared_; ///< the folder of the model that a copy is solved for
    QString sharedStem_;                             ///< the model's name there without its extension
    QString startCopy_;                              ///< the start path as copied for the run, or empty
    QString copyFolder_;   ///< where in the run's folder the copy lies, so that the names it holds find their copies
    QString exchangeBack_; ///< the folder of a solver exchange beside a model file, which comes back with the results
    struct stat copied_ {};                          ///< the copy as it was made
    std::shared_ptr<RunCopy> copy_;                  ///< the copy being made for the run that starts, if any
    std::optional<std::vector<int>> coresAfterTheCopy_; ///< of a start that waits for another job's copy
    EntryBudget entries_;
    std::uint64_t keptEntries_ = 0;   ///< those that its copy keeps, in its run's folder or in the store; all it
                                      ///< may take while it is made
    bool keptWeighed_ = true;         ///< whether `keptEntries_` holds them: not once it ended, or was rebuilt
};

/// The cache format: the switch's, except the two that cannot be read back, which become Base64 records.
CFDProgress::ProgressDataFormat cacheFormat();

} // namespace SolverManager
