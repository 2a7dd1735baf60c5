// The stages from the model to a verified store.

#include "CFDGenerator/Generator.h"
#include "CFDGenerator/PostProcessor.h"
#include "EntityModel/UndoStack.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Streams/FileStreams.h"
#include "SolveJob/CFDTask.h"
#include "SolveJob/JobEnvironment.h"
#include "SolveJob/SolveRecord.h"
#include "SolveJob/ZoomInProject.h"
#include "Ventrix/Project/Project.h"

#include <fmt/format.h>

namespace CFDSolveJob {

using namespace EntityModel;
using CFDGenerator::SkipMode;

namespace {

constexpr SolveStageFlags stagesToVerification = solveStageFlags(SolveTask::VerifyModel);
constexpr const char* modellingErrorsTitle = "Critical CFD Modelling Errors";
constexpr const char* outOfMemoryText =
    "Insufficient memory to generate CFD project data. Consider reducing the complexity of the model or increasing the "
    "available memory. Contact support for further advice";

} // namespace

CFDGenerator::GenerationOptions CFDTask::generationOptions() const
{
    return {.solutionType = settings_.solutionType,
            .continueSolution = continues_,
            .startFromTimeStep = startFromTimeStep_,
            .initialiseFrom = settings_.initFromDirectory,
            .mayReuseGrid = covers(skip_.mode, SkipMode::Grid),
            .gridRulesFile = settings_.gridRulesFile.empty() ? defaultGridRulesFile() : settings_.gridRulesFile,
            .fileFormat = settings_.projectFileFormat.value_or(CFDGenerator::ProjectFileFormat::ProjectDefined),
            .checkPoints = settings_.checkPoints(),
            .coreCount = coreCount(),
            .threadCount = threadsForSetting(settings_.numberOfThreads, coreCount()),
            .beforeEarlierResultsGo =
                workingStore() == store_ && has(Stage::PrepareSolve) ? earlierResultsGo_ : std::function<void()>()};
}

void CFDTask::setBeforeEarlierResultsGo(std::function<void()> saveModel)
{
    saveModel_ = std::move(saveModel);
    earlierResultsGo_ = [this] {
        if (giveUpEarlierResults())
            saveModel_();
    };
}

/// A continued solve replaces the fields that the model's results are of when it saves its own, at its end or at a
/// periodic save: a kill from then on, also one during the model's last save, must not leave the model with results
/// that its store no longer holds. The results stay in the task, for a run that ends before its solver replaced them.
void CFDTask::saveWithoutEarlierResults()
{
    if (!saveModel_ || workingStore() != store_)
        return;
    const CFDGenerator::ModelStatus earlier = modelStatus();
    if (!earlier.hasResults && !earlier.converged)
        return;
    UndoStack& steps = rootEntity().undoStack();
    {
        const UndoStackOpener step(rootEntity(), "Save Model Without Its Results");
        CFDGenerator::clearResults(rootEntity());
        updateModelStatus({});
    }
    try {
        saveModel_();
    } catch (...) {
        steps.undo();
        throw;
    }
    if (!steps.undo()) // without a history the results are gone from the task too
        sendDebug("The model's results could not be taken back after its save without them.",
                  Tools::Progress::DebugLevel::L1);
}

/// The model that the caller saves must not pass the results that it holds for those of the store that is about to
/// be written anew, also when the run ends before it can save again. True when it held any.
bool CFDTask::giveUpEarlierResults()
{
    const CFDGenerator::ModelStatus earlier = modelStatus();
    if (!earlier.hasResults && !earlier.converged)
        return false;
    const UndoStackOpener step(rootEntity(), "Generate CFD Solution");
    CFDGenerator::clearResults(rootEntity());
    updateModelStatus({});
    return true;
}

bool CFDTask::generate()
{
    if (isCancelled())
        return false;
    const StageTimer timer = timeGroup("Generate");
    if (stages_ == Stage::SolverExchange)
        return generateSolverExchange();

    const auto start = std::chrono::steady_clock::now();
    sendStatus("Generating CFD project data...");
    solutionControl()[SolveRecord::verificationErrors].reset();
    toldFindings_.clear();
    // Also a check or a generation alone saves the model afterwards: results of other inputs than the store's were
    // generated from are no converged solution of what it says now, whether this run solves or not.
    if (CFDGenerator::isGeneratedFromOtherInputs(rootEntity(), store_, generationOptions()))
        disownConvergence();
    buildModelPart(false);
    runCalculators(isFlowNetworkSolution());
    const bool generated = stages_ == Stage::Grid ? generateGrid() : generateAndVerify();
    solutionControl().setSIValue(
        SolveRecord::generationTime,
        SolveRecord::recordedSeconds(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
    return generated;
}

bool CFDTask::generateGrid()
{
    if (isFlowNetworkSolution())
        return true;
    // A grid that cannot be made fails as the model's faults fail every generation: reportEntityErrors throws, naming
    // the log, where a failure would return false. The generator stages what it writes and commits it only when it
    // has made all of it, so a failed generation leaves the store as it was, with no temporary store of its own to
    // remove.
    const auto result = CFDGenerator::generateGrid(modelPart(), workingStore(), generationOptions(), &progress_);
    if (isCancelled()) {
        sendStatus("Grid generation cancelled");
        return false;
    }
    if (!criticalFindingsText(result.findings).empty())
        sendStatus("Grid generation failed");
    reportEntityErrors(modellingErrorsTitle, result.findings);
    if (result.gridReused)
        skippedStages_ |= Stage::Grid;
    return true;
}

bool CFDTask::generateAndVerify()
{
    const bool skippable = covers(skip_.mode, SkipMode::Verification);
    if (skippable && !has(Stage::PrepareSolve))
        return skipGeneration();

    if (has(Stage::Verify) && settings_.reportCriticalModelErrors)
        reportEntityErrors("Critical Model Errors", runCheckers(isFlowNetworkSolution()));
    if (isCancelled())
        return false;
    if (isFlowNetworkSolution()) {
        sendStatus("Verifying Model");
        const StageTimer timer = timeStage("FNModelChecking");
        return verifyUnlinkedFlowNetworks();
    }
    return (skippable && skip_.success && reuseGeneratedData()) || generateCFD();
}

/// The work was done before, for the same model, and its outcome stands.
bool CFDTask::skipGeneration()
{
    const std::string work = has(Stage::Verify) ? "Verifying Model" : "CFD Generation";
    CFDGenerator::reportProgressGridCount(workingStore(), &progress_);
    sendStatus("Skipping " + work + "...");
    sendStatus(work + (skip_.success ? " complete" : " Failed"));
    skippedStages_ |= stages_ & stagesToVerification;
    return skip_.success;
}

bool CFDTask::reuseGeneratedData()
{
    CFDGenerator::GenerationResult result;
    try {
        result = CFDGenerator::reuseGeneratedData(modelPart(), store_, generationOptions(), &progress_);
        CFDGenerator::reportProgressGridCount(store_, &progress_);
    } catch (const std::exception& error) {
        sendDebug(error.what(), Tools::Progress::DebugLevel::L1);
        skip_ = {};
        return false;
    }
    takeGenerated(result);
    sendStatus("Skipping Verifying Model...");
    skippedStages_ |= stagesToVerification;
    if (!has(Stage::SolveGroup))
        sendStatus("Generate complete");
    return true;
}

/// The model's faults go into the store's log and the model (`reportEntityErrors`). The generator builds no solver
/// project for them, so there is no project error log to write "There were modelling errors" to, and the store's
/// error file, which holds the run-time error of its last solve, is left as that solve left it.
bool CFDTask::generateCFD()
{
    if (settings_.solutionType == Ventrix::SolutionType::ZoomIn)
        return generateSubProject();
    const auto result = CFDGenerator::generate(modelPart(), workingStore(), generationOptions(), &progress_);
    reportEntityErrors(modellingErrorsTitle, result.findings);
    if (result.cancelled)
        return false;
    takeGenerated(result);
    if (isCancelled())
        return false;
    if (!has(Stage::Verify))
        return true;
    verifyModelling();
    return rootEntity().getOwnedChildEntitiesOfType(Flow_Network_t).empty() || verifyUnlinkedFlowNetworks();
}

/// A zoom-in: the room's own case, and the sides that lie inside its source take the source's solution. As for an
/// ordinary solution the model's faults go into the model and the store's log; a failure that is no fault of one object
/// is thrown, and its text goes into the model's verification errors first, and is sent as an error of the run too, so
/// that a task run without the runner's report of the throw still shows it. The generator returns the model's faults
/// only with a case that it has made, so a throw leaves none of them to note before that text. The modelling check of
/// the generated project is not run for it: generateCFD hands a zoom-in over before that check. What it makes is taken
/// as an ordinary generation's is (takeGenerated), which records the store in the Solution Control for the solve.
bool CFDTask::generateSubProject()
{
    const Entity& control = solutionControl(); // throws for a model without one
    CFDGenerator::GenerationResult result;
    const auto noteAndRethrow = [this](const std::string& text) {
        appendFindingLines(solutionControl()[SolveRecord::verificationErrors], {{Severity::Critical, text}});
        sendError(text);
        throw;
    };
    try {
        const ZoomInProject zoomIn(control, modelFolder());
        result = CFDGenerator::generateSubProject(modelPart(), workingStore(), generationOptions(), zoomIn.source(),
                                                  &progress_);
    } catch (const std::bad_alloc&) {
        noteAndRethrow(outOfMemoryText);
    } catch (const std::exception& error) {
        noteAndRethrow(error.what());
    } catch (...) {
        noteAndRethrow("Unknown Error");
    }
    reportEntityErrors(modellingErrorsTitle, result.findings);
    if (result.cancelled)
        return false;
    takeGenerated(result);
    return !isCancelled();
}

/// From here on the model must not pass the results that it has for those of the data in the store.
void CFDTask::takeGenerated(const CFDGenerator::GenerationResult& result)
{
    if (result.gridReused)
        skippedStages_ |= Stage::Grid;
    if (!has(Stage::PrepareSolve))
        return;

    const UndoStackOpener step(rootEntity(), "Generate CFD Solution");
    solutionControl().setValue(Solution_Directory_t, store_.getStoreDirectoryName());
    continues_ = result.continued;
    if (!continues_)
        CFDGenerator::clearResults(rootEntity());
    const CFDGenerator::ModelStatus earlier = modelStatus();
    updateModelStatus({.hasResults = continues_ && earlier.hasResults, .transient = continues_ && earlier.transient});
}

/// The store was generated from other inputs than the model's: the results that the model holds, of those, are not a
/// converged solution of what it says now, also when this generation fails and the model is saved with them. They stay
/// until a generation that succeeds clears them, or a solve that goes on from them replaces them.
void CFDTask::disownConvergence()
{
    CFDGenerator::ModelStatus status = modelStatus();
    if (!status.converged)
        return;
    status.converged = false;
    updateModelStatus(status);
}

void CFDTask::verifyModelling()
{
    const StageTimer timer = timeStage("CFDModelChecking");
    sendStatus("Verifying Model");
    Ventrix::Project project(workingStore());
    project.SetViewOnly(true);
    project.Read();
    project.Init();
    project.VerifyModelling();
    solutionControl().setValue(Available_Flow_Solution_Regions_t,
                               fmt::format("{}", fmt::join(project.GetFlowSolutionRegionListForPostProcessor(), ",")));
    reportEntityErrors(modellingErrorsTitle, CFDGenerator::entityErrorsOf(project, rootEntity()));
}

void CFDTask::tellFindings(const Findings& findings) const
{
    forEachFinding(findings, [this](Severity severity, const std::string& line) {
        if (severity == Severity::Critical)
            sendError(line);
        else
            sendWarning(line);
    });
}

void CFDTask::reportEntityErrors(const std::string& title, const Findings& findings)
{
    std::vector<std::pair<Severity, std::string>> fresh;
    forEachFinding(findings, [&](Severity severity, const std::string& line) {
        if (toldFindings_.emplace(severity, line).second)
            fresh.emplace_back(severity, line);
    });
    appendFindingLines(solutionControl()[SolveRecord::verificationErrors], fresh);
    for (const auto& [severity, line] : fresh)
        if (severity == Severity::Critical)
            sendError(line);
        else
            sendWarning(line);
    const std::string text = criticalFindingsText(findings);
    if (text.empty())
        return;

    store_.create();
    const std::string log = store_.getLogFileName();
    FileSystem::Kvofstream(log) << title << " encountered:\n" << text;
    throw std::runtime_error(fmt::format("{} encountered: see {} for details.", title,
                                         settings_.testing ? FileSystem::Path::getLastToken(log) : log));
}

} // namespace CFDSolveJob
