#pragma once

#include "Foundation/CFDProgress/ProgressReader.h"
#include "Foundation/CFDProgress/ToolCFDJobProgress.h"
#include "Foundation/FileSystem/DeleteFileOnDestruction.h"
#include "SolveJob/Launch/ParallelLog.h"
#include "SolveJob/Launch/SolverProcessDefinition.h"
#include "SolveJob/ProgressBaseObject.h"
#include "Ventrix/Store/ProjectStore.h"

#include <QProcess>

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace CFDSolveJob {
class SignalIsolatedProcess;
}
class QTemporaryFile;

namespace CFDSolveJob {

class LiveAdditionalCFDProgressReader;

/// One run of the solver as a child process. It passes on the solver's progress, from the first rank's progress file or
/// with KV_ORVIX_USE_NOVENTRIXPROGRESSFILE from its output and its store, and stops it when the job is cancelled.
class ParallelSolve final : public ProgressBaseObject {
public:
    using SolverLaunch = Utilities::ProcessHelpers::SolverLaunch;

    /// Starts the log, and writes the solver's input file or throws.
    ParallelSolve(ProjectData::ProjectStore store, const std::string& checkPointDirectory,
                  const std::string& checkPointStoreName, SolverLaunch launch, Tools::ToolProgress& progress);
    ~ParallelSolve() override;

    /// Throws what would keep the solver from starting.
    static void checkSolverDefinition(const SolverLaunch& launch, const ProjectData::ProjectStore& store);

    /// Says in the log which computers the ranks run on.
    void logHosts(const std::string& description) { log_.logText(description, "Hosts"); }

    /// False after a failure, which has been reported. A cancelled solve is none.
    bool run();
    /// Why `run` has failed.
    const std::string& failure() const { return failure_; }
    /// Whether the solver has reported an iteration.
    bool isProgressDataGenerated() const;

    Tools::ToolProgress* toolProgress() const override { return &progress_; }

private:
    using Record = Tools::Progress::ProgressInfo;
    struct SolverExitCode {
        int code = 0;
        bool cancelled = false;
    };

    ProjectData::ProjectStore storeOfRank(int rank) const;
    std::string progressFileOf(int rank) const { return storeOfRank(rank).getFileName("parallelprogress"); }
    void writeInputFile(const std::string& checkPointDirectory, const std::string& checkPointStoreName);

    void runSolver();
    /// Stops a run one of whose ranks ended while the launcher, which ought to end the rest, still runs.
    void waitForSolver(SignalIsolatedProcess& process);
    /// True once the solver has been told.
    bool passOnCancel();
    void checkExit(const QProcess& process);
    /// Fails the run on an error of the process after its start.
    void noteError(QProcess::ProcessError error);

    void prepareProgressReading();
    void readProgress(QProcess& process);
    void readRemainingProgress(QProcess& process);
    /// False when the file could not be read.
    bool readProgressFile(CFDProgress::ProgressFileReader& file, int rank);
    void readOutputLines(QProcess& process, bool toTheEnd);
    void passOn(const Record& record, int rank);
    bool filterSolverMessage(const Record& record, int rank);
    void reportExitCodes() const;
    void logOutput(const std::string& output, std::string_view heading, bool isError, bool hasStepLines);

    const ProjectData::ProjectStore store_;
    const SolverLaunch launch_;
    Tools::ToolProgress& progress_;
    ParallelLog log_;
    CFDProgress::CFDProgressWriter logWriter_;
    std::unique_ptr<QTemporaryFile> temporaryInput_;
    std::optional<FileSystem::DeleteFileOnDestruction> inputFile_;

    std::optional<CFDProgress::ProgressFileReader> progressFile_;
    std::unique_ptr<LiveAdditionalCFDProgressReader> liveReader_; ///< instead of the file
    std::vector<std::optional<SolverExitCode>> exitCodes_;        ///< by rank
    bool progressDataGenerated_ = false;
    std::string failure_;
    std::string processError_; ///< the first since the solver started
    std::string launcherErrors_; ///< what the launcher wrote to its standard error
};

/// The state letter and, for one that has ended, the wait status of a process, from its stat file under /proc; 'X',
/// as /proc calls a dead one, where the file cannot be read: a rank that the launcher reaps between the list of its
/// children and the read of its file leaves one that fails to read.
std::pair<char, int> processStateFrom(const std::string& statFile);

} // namespace CFDSolveJob
