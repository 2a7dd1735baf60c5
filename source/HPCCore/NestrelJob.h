#pragma once

#include "Foundation/CFDProgress/ProgressReader.h"
#include "HPCCore/Queue.h"

#include <QProcess>

#include <optional>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace HPCServices {

/// A job that runs Nestrel as `-cfdSolve <socket> <model>` and hands it its arguments over that socket (HandShake.h):
/// `-np` and `-nt` for the granted cores, the solve options, `-CFDProgress` and `-exitCodeFile`. Nestrel has
/// a process group of its own, pinned to the granted cores; its `<model>.cfdprogress` is followed as it grows.
class NestrelJob : public BasicQueue::QueueJob {
    Q_OBJECT
public:
    explicit NestrelJob(QObject* parent = nullptr);
    ~NestrelJob() override;

    /// The Nestrel beside this program, found once, at the program's start: a build or an upgrade that replaces the
    /// running program leaves it nothing from which to find its folder later. Call it once the application is made.
    static const QString& nestrelProgram();

    /// The archive or model that Nestrel solves.
    virtual QString getNestrelModelFileName() const = 0;
    virtual QStringList solveOptions() const { return {}; }
    virtual QString getServerName() const = 0;
    virtual QString getServerNameVariable() const = 0;
    virtual QString getJobVariable() const = 0;
    /// The records that Nestrel added to its progress file.
    virtual void writeProgress(const std::vector<Tools::Progress::ProgressInfo>& records) = 0;
    /// Where what Nestrel says goes: beside the model.
    virtual QString runLogFile() const { return logFileOf(modelFile_); }
    /// The log made anew for this run, never through a link; -1 when it cannot be made.
    virtual int createRunLog() const;
    /// Once Nestrel has ended, before the job does: puts what the run made where its requester looks for it. Empty
    /// when done, else why not, which fails the job.
    virtual QString bringBackResults() { return {}; }

    /// The resource manager's records join the job's own progress stream.
    void slot_resourceMessage(const Resources::ProgressInfoList& progressInfo) override { writeProgress(progressInfo); }

    void start(const std::vector<int>& cores) override;
    bool isProcessRunning() const override;
    /// The processes of the solve: as many as the cores granted while Nestrel runs, else the cores that the job asks.
    int processCount() const;
    /// Writes the cancel file that Nestrel looks for.
    void stop(const QString& reason) override;
    /// SIGKILL to Nestrel's process group.
    void kill(const QString& reason) override;
    void abandonRun() override;
    /// A run that ended while the service was down (its exit-code file whole, its archive whole and unlocked) gives
    /// the job its outcome, as its end would have: false, and nothing done, when there is none.
    bool takeEndedRun() override;
    /// The exit code that Nestrel wrote beside the model, when the file is this account's and whole.
    static std::optional<int> exitCodeOf(const QString& modelFile);
    /// Asks a Nestrel that no longer belongs to any service to stop (`<model>.cancel`).
    static void writeCancelFile(const QString& modelFile);

    static QString progressFileOf(const QString& modelFile);
    static QString exitCodeFileOf(const QString& modelFile);
    /// What Nestrel said, standard output and error together.
    static QString logFileOf(const QString& modelFile);
    /// The files that a run leaves beside its model: its progress, its exit code and its log.
    static QStringList runFilesOf(const QString& modelFile);

private:
    void serveHandShake(QLocalSocket* socket);
    void readProgress();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void cleanUp();

    QProcess* process_ = nullptr;
    QLocalServer* handShake_ = nullptr;
    QTimer* progressTimer_ = nullptr;
    QString socketFolder_; ///< private to this account, made for each run
    QString socketPath_;
    QString modelFile_;
    std::optional<CFDProgress::ProgressFileReader> progress_;
    std::vector<int> cores_;
    bool cancelled_ = false;
    bool killed_ = false;
    /// Whether Nestrel's record of its end, when it has come, says that a stop ended the run.
    std::optional<bool> endedStopped_;
};

} // namespace HPCServices
