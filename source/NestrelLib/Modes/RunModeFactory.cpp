#include "NestrelLib/Modes/RunModeFactory.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "NestrelLib/Models/CFDSolveModel.h"
#include "NestrelLib/Models/TessalineModel.h"
#include "NestrelLib/Modes/Nestrel.h"
#include "NestrelLib/Modes/UtilityModes.h"
#include "SolveJob/CFDJobProgress.h"
#include "SolveJob/CancelManager.h"
#include "SolveJob/SimulationResultsDataHandler.h"

namespace NestrelNS {

using namespace FileSystem;
using CFDSolveJob::CFDJobProgress;

namespace {

void addProgressFiles(CFDProgressOutputs outputs, const std::string& modelPath, CFDJobProgress& progress)
{
    if (outputs & CFDProgressFile)
        progress.setProgressFile(cfdProgressFileName(modelPath));
    if (outputs & ExitCodeFile)
        progress.setExitCodeFile(exitCodeFileName(modelPath));
}

/// The files and tables beside the model are another run's until this one holds the model.
void setUpProgressOutputs(const NestrelSettings& settings, NestrelModel& model, CFDJobProgress& progress)
{
    if (settings.forceQuiet)
        progress.setQuietOutput(true);
    const std::string& modelPath = model.modelPath();
    if (modelPath.empty())
        return;
    const CFDProgressOutputs outputs = settings.effectiveProgressOutputs();
    // A server names these before the hand-shake, so that it can read how that ended.
    const bool ownFiles = !isServerMode(settings.mode);
    // Also a run that is refused tells its caller why, unless the file is that of the run that holds the model.
    if (ownFiles && (outputs & ExitCodeFile))
        progress.setExitCodeFile(exitCodeFileName(modelPath), false);
    model.setOnHeldByAnother([&progress, ownFiles] {
        if (ownFiles)
            progress.forgetExitCodeFile();
    });
    model.setOnceHeld([&progress, outputs, ownFiles, modelPath] {
        if (ownFiles)
            addProgressFiles(outputs, modelPath, progress);
        // The last solve's tables stay until this run solves: one that is refused, checks or fails before leaves them.
        progress.addCSVOutput(csvProgressFolder(modelPath), static_cast<bool>(outputs & CSVProgress));
    });
}

std::unique_ptr<NestrelAbstract> createDriver(const NestrelSettings& settings, std::unique_ptr<NestrelModel> model,
                                              CFDJobProgress& progress)
{
    model->applySettings(settings);
    setUpProgressOutputs(settings, *model, progress);
    setEnvironmentVariable("KV_ORVIXSOLVEREXCHANGEDIRECTORY", settings.solverExchangeDirectory);
    auto driver = std::make_unique<Nestrel>(std::move(model));
    // After the driver, whose environment has read the switches of its own.
    if (settings.decodeSimulationResults)
        CFDTool::SimulationResultsDataHandler::setOverrideSaveCompressed(false);
    return driver;
}

std::unique_ptr<NestrelModel> modelFromServer(NestrelArgumentParser& parser, CFDJobProgress& progress)
{
    const NestrelSettings& settings = parser.settings();
    // First, so that the server can read how a failed hand-shake ended.
    addProgressFiles(CFDProgressFile | ExitCodeFile, toNativePath(settings.modelFile), progress);

    auto model = std::make_unique<CFDSolveModel>(&progress);
    parser.process(settings.mode == NestrelMode::CFDSolve ? model->receiveArguments(settings.socketName)
                                                          : model->receiveArgumentsUnencrypted(settings.socketName));
    return model;
}

std::unique_ptr<NestrelModel> modelFromHost(NestrelArgumentParser& parser, CFDJobProgress& progress)
{
    auto model = std::make_unique<TessalineModel>(&progress);
    parser.process(model->receiveArguments(parser.settings().socketName));
    return model;
}

} // namespace

std::unique_ptr<NestrelAbstract> createRunMode(NestrelArgumentParser& parser, CFDJobProgress& progress)
{
    const NestrelSettings& settings = parser.settings();
    switch (settings.mode) {
    case NestrelMode::Model: return createDriver(settings, std::make_unique<CloudModel>(&progress), progress);
    case NestrelMode::CFDSolve:
    case NestrelMode::CFDSolveUnencrypted: return createDriver(settings, modelFromServer(parser, progress), progress);
    case NestrelMode::HostSocket: return createDriver(settings, modelFromHost(parser, progress), progress);
    case NestrelMode::XMLModel: return createDriver(settings, std::make_unique<TessalineModel>(&progress), progress);
    case NestrelMode::EncryptionKey: return std::make_unique<GetEncryptionKey>(&progress, settings.modelFile);
    case NestrelMode::MachineInfo: return std::make_unique<MachineInfoTest>(&progress);
    case NestrelMode::MPITest: return std::make_unique<MPITest>(&progress);
    case NestrelMode::CrashTest:
    case NestrelMode::None: break;
    }
    return nullptr;
}

void createCancelFileChecker(const NestrelSettings& settings, CFDSolveJob::CancelManager& manager)
{
    const bool hasCancelFile = settings.mode == NestrelMode::Model || isServerMode(settings.mode);
    if (!hasCancelFile || settings.modelFile.empty())
        return;
    // A server removes the file of an earlier run before it starts this one, and reports the job as running from
    // then on: a stop that its user asks for during the hand-shake is already there, and must not be taken for stale.
    const auto existing =
        isServerMode(settings.mode) ? CFDSolveJob::ExistingCancelFile::Request : CFDSolveJob::ExistingCancelFile::Stale;
    manager.addFileChecker(cancelFileName(toNativePath(settings.modelFile)), existing);
}

void createTimeOutChecker(const NestrelSettings& settings, CFDSolveJob::CancelManager& manager)
{
    constexpr auto longestLimit = std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds::max());
    if (settings.runTimeLimit && *settings.runTimeLimit >= 0)
        manager.addTimeOutChecker(std::min(std::chrono::seconds(*settings.runTimeLimit), longestLimit));
}

} // namespace NestrelNS
