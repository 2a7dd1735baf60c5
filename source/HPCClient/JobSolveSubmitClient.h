#pragma once

#include "HPCClient/HPCJobSettings.h"
#include "HPCClient/QueueConnection.h"

#include <QString>
#include <QStringList>

namespace EntityModel {
class ChangeManager;
}

namespace HPCServices {

/// Builds the "Job Submit Options" entity of one submission of a model's current version, one setting a call, and
/// exports the version into the archive that the job solves. What the queue's entity has no field for goes to
/// Nestrel as switches, one a line of its "Solve Options"; a setting that neither can carry is refused with an error
/// when the entity is made, never dropped.
class JobSolveSubmitClient {
public:
    enum class Mode { Initial, Continue = 0x20, Modify = 0x80 };

    JobSolveSubmitClient(EntityModel::ChangeManager& model, std::string modelFile);

    /// A new job, or one that continues or modifies the job `jobId`.
    void initialize(Mode mode = Mode::Initial, const QString& jobId = {});

    void setManualSubmission(bool manual) { manual_ = manual; }
    void setSolveTask(CFDSolveJob::SolveTask task) { task_ = task; }
    void setSolutionType(Ventrix::SolutionType type) { solutionType_ = type; }
    void setSingleCoreMode(CFDSolveJob::SingleCoreMode mode) { singleCoreMode_ = mode; }
    void setStoredDataType(CFDSolveJob::StoredDataType type) { storedDataType_ = type; }
    void setProjectFileFormat(std::optional<CFDGenerator::ProjectFileFormat> format) { projectFileFormat_ = format; }
    void setContinueFromCheckPoint(std::optional<int> number) { continueFromCheckPoint_ = number; }
    void setNumberOfCheckPoints(int count) { numberOfCheckPoints_ = count; }
    void setCheckPointGenerationIterationInterval(int iterations) { checkPointIterations_ = iterations; }
    void setCheckPointGenerationElapsedTimeInterval(std::int64_t seconds) { checkPointSeconds_ = seconds; }
    void setCheckPointGenerationCompress(bool compress) { checkPointCompress_ = compress; }
    void setContinueFromTimeStep(std::optional<int> step) { continueFromTimeStep_ = step; }
    void setManualOverrideNumberOfVentrixCores(std::optional<int> cores) { coresOverride_ = cores; }
    void setNumberOfGenerationThreads(std::optional<int> threads) { generationThreads_ = threads; }
    void setEnvironmentVariables(const QString& lines) { environment_ = lines; }
    void setInitializeFromFile(const QString& file) { initializeFrom_ = file; }
    void setTryContinue(bool tryContinue) { tryContinue_ = tryContinue; }
    void setJobKind(const QString& kind) { kind_ = kind; }
    /// The name that the server gave the copied model of the job that a continuation continues, in place of the
    /// archive's own name.
    void setRemoteFileName(const QString& name) { remoteFile_ = name; }
    /// The job's name in the queue; the model file's base name when none is given.
    void setJobName(const QString& name) { jobName_ = name; }
    /// True for an option that this queue understands; the others are left out.
    bool setQueueOptionsValue(const EntityModel::AttributePath& path, const std::string& value);
    bool setSolveOptionsValue(const EntityModel::AttributePath& path, const std::string& value);

    /// Whether the archive travels to the server, as the options decide.
    bool copiesToServer() const { return copy_; }
    /// Beside the model: its path without extension followed by "Solve.zip".
    QString archivePath() const;
    /// Writes the current version, with its results, into the archive.
    void exportArchive() const;
    /// The entity in XML. Throws for a setting that the queue cannot carry.
    std::string optionsXml() const;

private:
    EntityModel::ChangeManager& model_;
    std::string modelFile_;
    Mode mode_ = Mode::Initial;
    QString jobId_;
    bool manual_ = false;
    CFDSolveJob::SolveTask task_ = CFDSolveJob::SolveTask::Solve;
    Ventrix::SolutionType solutionType_ = Ventrix::SolutionType::Standard;
    CFDSolveJob::SingleCoreMode singleCoreMode_ = CFDSolveJob::SingleCoreMode::Automatic;
    CFDSolveJob::StoredDataType storedDataType_ = CFDSolveJob::StoredDataType::Full;
    std::optional<CFDGenerator::ProjectFileFormat> projectFileFormat_;
    std::optional<int> continueFromCheckPoint_;
    int numberOfCheckPoints_ = 0;
    std::optional<int> checkPointIterations_;
    std::optional<std::int64_t> checkPointSeconds_;
    std::optional<bool> checkPointCompress_;
    std::optional<int> continueFromTimeStep_;
    std::optional<int> coresOverride_;
    std::optional<int> generationThreads_;
    QString environment_;
    QString initializeFrom_;
    bool tryContinue_ = true;
    QString kind_;
    QString remoteFile_;
    QString jobName_;
    bool copy_ = false;
    QString priority_;
    std::optional<int> cores_;
    bool testing_ = false;
    bool manualGeneration_ = false;
    std::optional<int> solverCores_;
    bool manualSolver_ = false;
};

} // namespace HPCServices
