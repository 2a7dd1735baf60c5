#include "Rovarozez/CommandRegistry.h"

#include "Rovarozez/Commands/CadImportCommand.h"
#include "Rovarozez/Commands/CompareFilesCommand.h"
#include "Rovarozez/Commands/ExportPropertiesCommand.h"
#include "Rovarozez/Commands/ExportQuorvaneTerminalDataCommand.h"
#include "Rovarozez/Commands/GatewaySynchroniseCommand.h"
#include "Rovarozez/Commands/ImportPropertiesCommand.h"
#include "Rovarozez/Commands/ImportSimplifiedQuorvaneCommand.h"
#include "Rovarozez/Commands/InventoryCommands.h"
#include "Rovarozez/Commands/ModelFileCommands.h"
#include "Rovarozez/Commands/ModelReportCommands.h"
#include "Rovarozez/Commands/ModelStoreCommands.h"
#include "Rovarozez/Commands/ObjectEditCommands.h"
#include "Rovarozez/Commands/ReportProgramCommands.h"
#include "Rovarozez/Commands/SaveModelAsCommand.h"
#include "Rovarozez/Commands/SimplifiedRoomCommands.h"
#include "Rovarozez/Commands/SolveModelCommand.h"
#include "Rovarozez/Commands/SolvedValueCommands.h"
#include "Rovarozez/QueueSolve/SolveInQueueCommand.h"

namespace CommandProcessor {

namespace {

template <class T>
void registerCommand(CommandRegistry& registry)
{
    auto prototype = std::make_unique<T>(QJsonObject());
    const std::string name = prototype->registeredName();
    registry[name] = std::move(prototype);
}

} // namespace

CommandRegistry buildCommandRegistry()
{
    // Grouped by kind. Every name is its own, so no registration replaces another and the order is not seen.
    CommandRegistry registry;
    registerCommand<ModelCommand>(registry);
    registerCommand<CompareFilesCommand>(registry);
    registerCommand<SolveModelCommand>(registry);
    registerCommand<ExportPropertiesCommand>(registry);
    registerCommand<ImportPropertiesCommand>(registry);
    registerCommand<SaveModelAsCommand>(registry);
    // Model commands: edits, imports, versions, comparison, exports and the report program
    registerCommand<DeleteObjectsCommand>(registry);
    registerCommand<AddObjectsCommand>(registry);
    registerCommand<AddAttachmentsCommand>(registry);
    registerCommand<ConvertObjectsToCommand>(registry);
    registerCommand<ImportInventoryCommand>(registry);
    registerCommand<ScalePowersCommand>(registry);
    registerCommand<Import3DCADCommand>(registry);
    registerCommand<ImportPCBCommand>(registry);
    registerCommand<CompareModelsCommand>(registry);
    registerCommand<CreateNewVersionCommand>(registry);
    registerCommand<ListVersionsCommand>(registry);
    registerCommand<ExportOBJCommand>(registry);
    registerCommand<ImportDetailedModelCommand>(registry);
    registerCommand<ExportDetailedModelCommand>(registry);
    registerCommand<ExportSummaryCommand>(registry);
    registerCommand<ExportModelErrorsCommand>(registry);
    registerCommand<ExportChartCommand>(registry);
    registerCommand<ExportImageCommand>(registry);
    registerCommand<GenerateResultPlanePlotCommand>(registry);
    registerCommand<GenerateStreamlinePlotCommand>(registry);
    registerCommand<ExportCADDrawingCommand>(registry);
    registerCommand<GenerateReportCommand>(registry);
    registerCommand<ExportValuesCommand>(registry);
    registerCommand<ExportRawStreamlineDataCommand>(registry);
    registerCommand<ImportSimplifiedModelCommand>(registry);
    registerCommand<ExportSimplifiedRoomCommand>(registry);
    // Designs of the partner electrical-thermal solver
    registerCommand<ImportSimplifiedQuorvaneCommand>(registry);
    registerCommand<ExportQuorvaneTerminalDataCommand>(registry);
    // Rooms of the model store
    registerCommand<DownloadModelCommand>(registry);
    registerCommand<UploadModelCommand>(registry);
    registerCommand<MergeChangesCommand>(registry);
    registerCommand<ModelMaintenanceCommand>(registry);
    registerCommand<GatewaySynchroniseCommand>(registry);
    registerCommand<ExportInsightsCommand>(registry);
    // Solves in a queue
    registerCommand<HPCSolveModelCommand>(registry);
    return registry;
}

std::unique_ptr<Command> createCommand(const CommandRegistry& registry, const QJsonObject& entry)
{
    const auto found = registry.find(textOf(entry["name"]));
    return found == registry.end() ? nullptr : found->second->create(entry["options"].toObject());
}

} // namespace CommandProcessor
