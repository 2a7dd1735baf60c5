#include "HPCClient/JobSolveSubmitClient.h"

#include "EntityModel/ChangeManager.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/Types.h"
#include "HPCServices/ModelVersionImporterExporter.h"

#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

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
    {SolveTask::GenerateForSolving, "-generateOnly"},
    {SolveTask::Initialise, "-generateDataForCFDSolving"},
    {SolveTask::Distribute, "-distributeDataForCFDSolving"},
    {SolveTask::RunSolver, "-runSolver"},
    {SolveTask::Reassemble, "-reassembleDataFromCFDSolving"},
    {SolveTask::SolveOnly, "-solveOnly"},
    {SolveTask::PostProcess, "-postProcess"},
    {SolveTask::PostProcessOnly, "-postProcessOnly"},
};

const std::string testingPath = "Advanced Solve Options.Development Options.Testing";
const std::string manualGenerationPath =
    "Advanced Solve Options.CFD Generation Options.Manual Selection Of CFD Generation cores";
const std::string generationCoresPath =
    "Advanced Solve Options.CFD Generation Options.Number Of Cores For CFD Generation";
const std::string manualSolverPath = "Advanced Solve Options.CFD Solver Options.Manual Selection Of CFD Solver cores";
const std::string solverCoresPath = "Advanced Solve Options.CFD Generation Options.Number Of Cores For CFD Solving";

bool isYes(const std::string& value)
{
    return value == EntityModel::Yes_t.getName();
}

std::optional<int> count(const std::string& value)
{
    const QString text = QString::fromStdString(value);
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? std::optional<int>(number) : std::nullopt;
}

QString escaped(const QString& text)
{
    return text.toHtmlEscaped().replace("'", "&apos;");
}

void element(std::string& xml, const char* tag, const QString& value)
{
    xml += "<" + std::string(tag) + ">" + escaped(value).toStdString() + "</" + tag + ">";
}

QString yesNo(bool value)
{
    return QString::fromStdString((value ? EntityModel::Yes_t : EntityModel::No_t).getName());
}

} // namespace

JobSolveSubmitClient::JobSolveSubmitClient(EntityModel::ChangeManager& model, std::string modelFile)
    : model_(model), modelFile_(std::move(modelFile))
{
}

void JobSolveSubmitClient::initialize(Mode mode, const QString& jobId)
{
    mode_ = mode;
    jobId_ = jobId;
}

bool JobSolveSubmitClient::setQueueOptionsValue(const EntityModel::AttributePath& path, const std::string& value)
{
    const std::string name = path.toString();
    if (name == "Priority") {
        priority_ = QString::fromStdString(value);
    } else if (name == "Number Of Cores") {
        const std::optional<int> cores = count(value);
        if (!cores || *cores < 1)
            return false;
        cores_ = cores;
    } else if (name == "Copy to Server" || name == "File Transfer Options.Copy to Server") {
        // The last word counts: the user's option comes after the record's.
        copy_ = isYes(value);
    } else {
        return false;
    }
    return true;
}

bool JobSolveSubmitClient::setSolveOptionsValue(const EntityModel::AttributePath& path, const std::string& value)
{
    const std::string name = path.toString();
    if (name == testingPath) {
        testing_ = isYes(value);
    } else if (name == manualGenerationPath) {
        manualGeneration_ = isYes(value);
    } else if (name == generationCoresPath && manualGeneration_) {
        if (!count(value))
            return false;
        generationThreads_ = count(value);
    } else if (name == manualSolverPath) {
        manualSolver_ = isYes(value);
    } else if (name == solverCoresPath && manualSolver_) {
        if (!count(value))
            return false;
        solverCores_ = count(value);
    } else {
        return false;
    }
    return true;
}

QString JobSolveSubmitClient::archivePath() const
{
    const QFileInfo model(QString::fromStdString(modelFile_));
    return model.absolutePath() + "/" + model.completeBaseName() + "Solve.zip";
}

void JobSolveSubmitClient::exportArchive() const
{
    CurrentModelVersionImporterExporter(model_).exportCurrentVersion(
        archivePath().toStdString(),
        {.withResults = true, .solutionType = solutionType_, .continueFromTimeStep = continueFromTimeStep_});
}

std::string JobSolveSubmitClient::optionsXml() const
{
    if (kind_ != "HPCCFDJob")
        throw std::runtime_error("The queue runs no jobs of the kind '" + kind_.toStdString() + "'");
    if (!environment_.isEmpty())
        throw std::runtime_error("The queue passes no environment variables to the solve");

    const QFileInfo model(QString::fromStdString(modelFile_));
    const QString archive = archivePath();
    const EntityModel::ModelVersion& version = model_.getCurrentVersion();
    std::string xml = "<Job_Submit_Options>";
    element(xml, "JobId", mode_ == Mode::Initial ? QString() : jobId_);
    element(xml, "Job_Name", jobName_.isEmpty() ? model.completeBaseName() : jobName_);
    element(xml, "Original_File_Name", model.absoluteFilePath());
    element(xml, "Remote_File_Name",
            !copy_                  ? archive
            : remoteFile_.isEmpty() ? QFileInfo(archive).fileName()
                                    : remoteFile_);
    element(xml, "Version_Name", QString::fromStdString(version.getLabel()));
    element(xml, "Version_Folder", QString::fromStdString(version.getFolder()));
    element(xml, "Initialize_From_File", initializeFrom_);
    element(xml, "Manual_Submit", yesNo(manual_));
    xml += "<File_Transfer_Options>";
    element(xml, "Copy_to_Server", yesNo(copy_));
    xml += "</File_Transfer_Options>";
    element(xml, "Project_Flags",
            QString::number(static_cast<int>(EntityModel::ApplicationType::getProjectType(&model_.getLoadedEntity()))));
    // The solver's cores: a manual override, else the manual selection, else the queue's option.
    std::optional<int> cores = coresOverride_ ? coresOverride_ : solverCores_ ? solverCores_ : cores_;
    if (cores && *cores >= 1)
        element(xml, "Number_Of_Cores", QString::number(*cores));
    if (!priority_.isNull())
        element(xml, "Priority", priority_);
    element(xml, "Testing", yesNo(testing_));

    QStringList solve;
    const auto* const task = std::ranges::find(taskSwitches, task_, &std::pair<SolveTask, const char*>::first);
    if (task == std::end(taskSwitches))
        throw std::runtime_error("The queue cannot run task " + std::to_string(static_cast<int>(task_)));
    if (task_ != SolveTask::Solve)
        solve << task->second;
    if (testing_)
        solve << "-testing";
    if (!tryContinue_)
        solve << "-restart";
    if (singleCoreMode_ == CFDSolveJob::SingleCoreMode::NeverMpi)
        solve << "-noSingleCoreMPI";
    else if (singleCoreMode_ == CFDSolveJob::SingleCoreMode::AlwaysMpi)
        solve << "-singleCoreMpi";
    if (storedDataType_ != CFDSolveJob::StoredDataType::Full)
        solve << "-storedData" << QString::fromStdString(CFDSolveJob::storedDataTypeToString(storedDataType_));
    if (projectFileFormat_)
        solve << "-projectFileFormat"
              << QString::fromStdString(CFDSolveJob::projectFileFormatToString(*projectFileFormat_));
    if (continueFromCheckPoint_)
        solve << "-checkPointNumber" << QString::number(*continueFromCheckPoint_);
    if (numberOfCheckPoints_ > 0) {
        solve << "-numberOfCheckPoints" << QString::number(numberOfCheckPoints_);
        if (checkPointIterations_)
            solve << "-checkPointIterationInterval" << QString::number(*checkPointIterations_);
        if (checkPointSeconds_)
            solve << "-checkPointElapsedTimeInterval" << QString::number(*checkPointSeconds_);
        if (checkPointCompress_)
            solve << (*checkPointCompress_ ? "-checkPointCompress" : "-noCheckPointCompress");
    }
    if (generationThreads_)
        solve << "-numberOfThreadsForCFDGeneration" << QString::number(*generationThreads_);
    if (!solve.isEmpty())
        element(xml, "Solve_Options", solve.join('\n'));
    xml += "</Job_Submit_Options>";
    return xml;
}

} // namespace HPCServices
