#include "Rovarozez/Commands/GatewaySynchroniseCommand.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/Entity.h"
#include "EntityModel/ModelDelta.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Foundation/Qt/ToolLog.h"
#include "Rovarozez/ToolEnvironment.h"
#include "Stowhaven/ModelServerClient.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"

#include <QUrl>

namespace CommandProcessor {

using EntityModel::AttributePath;
using ModelServer::ModelDatabaseImporter;

namespace {

GatewaySynchroniserFactory& registeredFactory()
{
    static GatewaySynchroniserFactory factory;
    return factory;
}

std::string gatewayProductName()
{
    return FileSystem::suiteSetting("GatewayProductName");
}

/// The fourteen feedback options, in the order in which they are set.
constexpr std::pair<const char*, const char*> feedbackOptions[] = {
    {"feedbackCustomAttributes", "Export Options.Feedback Custom Attributes"},
    {"feedbackCabinetPlacement", "Export Options.Cabinet Options.Feedback Placement"},
    {"feedbackCabinetPowerLimit", "Export Options.Cabinet Options.Feedback Cabinet Power Limit"},
    {"feedbackCabinetPotentialCooling", "Export Options.Cabinet Options.Feedback Potential Cooling"},
    {"feedbackCabinetAvailableCooling", "Export Options.Cabinet Options.Feedback Available Cooling"},
    {"feedbackCabinetASHRAETemperatureCompliance",
     "Export Options.Cabinet Options.Feedback ASHRAE 2015 Temperature Compliance"},
    {"feedbackITPlacement", "Export Options.IT Equipment Options.Feedback Placement"},
    {"feedbackITMeanTemperatureIn", "Export Options.IT Equipment Options.Feedback Mean Temperature In"},
    {"feedbackITMaxTemperatureIn", "Export Options.IT Equipment Options.Feedback Max Temperature In"},
    {"feedbackZoneExchangeData", "Export Options.Exchange Data Options.Feedback Zone"},
    {"feedbackCabinetExchangeData", "Export Options.Exchange Data Options.Feedback Cabinet"},
    {"feedbackACUExchangeData", "Export Options.Exchange Data Options.Feedback ACU"},
    {"feedbackPowerStripExchangeData", "Export Options.Exchange Data Options.Feedback Power Strip"},
    {"feedbackSensorExchangeData", "Export Options.Exchange Data Options.Feedback Sensor"},
};

/// What the synchroniser's log sums up: the messages of its "Summary" parts, in one line.
QString summaryOf(const Utilities::ToolLog& log)
{
    QStringList lines;
    for (const auto& parts : log.messages)
        for (const QString& text : parts.value("Summary"))
            lines << (text.endsWith('.') ? text.chopped(1) : text);
    return lines.join("; ");
}

} // namespace

void setGatewaySynchroniserFactory(GatewaySynchroniserFactory factory)
{
    registeredFactory() = std::move(factory);
}

const GatewaySynchroniserFactory& gatewaySynchroniserFactory()
{
    return registeredFactory();
}

GatewaySynchroniseCommand::GatewaySynchroniseCommand(const QJsonObject& options)
    : Creatable("Gateway Synchronise", options)
{
}

GatewaySynchroniseCommand::~GatewaySynchroniseCommand() = default;

GatewaySynchroniser::Mode GatewaySynchroniseCommand::synchroniseMode() const
{
    const std::string mode = textOption("synchroniseMode");
    return mode == "Import"   ? GatewaySynchroniser::Mode::Import
           : mode == "Export" ? GatewaySynchroniser::Mode::Export
                              : GatewaySynchroniser::Mode::Both;
}

bool GatewaySynchroniseCommand::execute(CommandResult& result)
{
    // Nothing is locked or downloaded for a synchronisation that cannot happen.
    if (!gatewaySynchroniserFactory()) {
        result.addError("Gateway Synchronise needs a gateway synchroniser, which this program does not have.");
        result.setSucceeded(false);
        return false;
    }
    return ModelStoreCommand::execute(result);
}

void GatewaySynchroniseCommand::copyTextOption(EntityModel::Entity& entity, const AttributePath& path,
                                               const char* key) const
{
    if (options().contains(key))
        entity.setValue(path, textOption(key));
}

void GatewaySynchroniseCommand::copyYesNoOption(EntityModel::Entity& entity, const AttributePath& path,
                                                const char* key) const
{
    if (options().contains(key))
        entity.setValue(path, options()[key].toBool(false) ? "Yes" : "No");
}

bool GatewaySynchroniseCommand::executeInStore(StoredModelState& stored, CommandResult& result)
{
    toolEnvironment().libraryCatalogue();
    result.addMessage("Download and open model");
    QString error;
    if (!downloadAndLoadModel(stored, QString::fromStdString(modelFolder), false, error))
        return result.fail(error.toStdString());

    if (boolOption("mergePendingChanges", true)) {
        bool pending = false;
        // A list that cannot be read is no proof that nothing waits: the gateway's data is not laid over a room that
        // may lack them.
        if (!hasPendingChanges(stored, pending, error))
            return result.fail("Failed to list the change requests. " + error.toStdString());
        if (pending) {
            result.addMessage("Merge pending changes.");
            Utilities::ToolLog log;
            // The gateway's data would be laid over a room that lacks the changes asked for.
            if (!mergePendingChanges(stored, log, error))
                return result.fail(error.toStdString());
            result.addReport(log);
        }
    }

    const GatewaySynchroniser::Mode mode = synchroniseMode();
    if (!dataFactory)
        dataFactory = std::make_unique<EntityModel::DataFactory>(
            EntityModel::dataDefinitionFilePath("GatewayServer/config/GatewayDataDefinition"));

    const ModelStoreOptions& store = modelStoreRoomClient(stored.options);
    ModelServer::ModelServerClient client(FileSystem::suiteSetting("RoomApplicationName"),
                                          {ModelServer::ModelStoreUserRole::Reader});
    const QUrl url(modelStoreUrl(store));
    client.setURL(url);
    client.disableGraphicalPopup();
    if (!client.validateDatabaseConnection(url, store.ignoreSSLErrors(), store.userName(), store.password(),
                                           store.token(), error))
        return result.fail(error.toStdString());

    LoadedModel& model = toolEnvironment().loadModel(stored.modelFile.toStdString(), {});
    ModelDatabaseImporter& importer = *stored.importer;
    // The room as it came from the store: a synchronisation that changes nothing in it stores no version, so that
    // the latest one keeps the results that still hold for it.
    const EntityModel::EntityPtr before = importer.getLoadedModel()->copy();
    bool succeeded = false;
    QString summary;
    {
        const std::unique_ptr<GatewaySynchroniser> synchroniser =
            gatewaySynchroniserFactory()({*dataFactory, *importer.getChangeManager(), stored.modelName});
        synchroniser->setRootEntity(importer.getLoadedModel());
        synchroniser->setModelStore(&client);
        synchroniser->setMode(mode);
        try {
            succeeded = synchronise(*synchroniser, store, result);
            summary = summaryOf(synchroniser->toolLog());
        } catch (const std::exception& failure) {
            result.addError("Failed to synchronise with " + gatewayProductName() + ". " + failure.what());
            succeeded = false;
        } catch (...) {
            result.addError("Unknown exception in with " + gatewayProductName() + ".");
            succeeded = false;
        }
    }

    const bool upload =
        succeeded && mode != GatewaySynchroniser::Mode::Export && boolOption("uploadChangedModel", true);
    QString storedAs;
    if (upload && EntityModel::ModelDelta::between(*before, *importer.getLoadedModel()).empty()) {
        result.addMessage("The synchronisation changed nothing in " + modelName() +
                          ": no version was stored, and the latest keeps its results.");
        storedAs = "nothing changed, no version stored";
    } else if (upload) {
        result.addMessage("Upload synchronised model.");
        const ModelDatabaseImporter::UploadOptions options{
            .comment = QString::fromStdString("Synchronised with " + gatewayProductName() + "."),
            .resultsOption = ModelDatabaseImporter::ResultsOption::NoResults,
            .unloadAfterUpload = false,
            .addEditChangeRequest = true,
            .generateErrors = boolOption("generateModelErrors", true)};
        // The parts of the room as it was downloaded are dropped, and are built anew from the synchronised room when
        // next asked for, where they would be rebuilt here for the upload; the importer is then given the room that
        // the run holds, which it uploads and never unloads, under the room's name in the store.
        model.removeGeometry();
        importer.prepareNewModel(stored.modelFile, importer.getChangeManager(), {});
        importer.setModelName(stored.modelName);
        // The room stays locked by the run, as after a merge.
        QString uploadError;
        const bool uploaded = importer.addNewModel(options, uploadError, false);
        if (uploaded) {
            stored.versionId = QString::fromStdString(
                EntityModel::getStringValue(importer.getLoadedModel(), "Model Store Record.Model Version Id"));
            storedAs = "stored as revision " + QString::fromStdString(EntityModel::getStringValue(
                                                   importer.getLoadedModel(), "Model Store Record.Revision Number"));
        }
        // A version that the store took only in part is no synchronised model either.
        succeeded = uploaded && uploadError.isEmpty();
        if (!succeeded)
            result.addError("Failed to upload synchronised model for " + modelName() + " " + uploadError.toStdString());
    }
    if (succeeded) {
        // One line that says what the run did, which the scheduler shows beside the run's state.
        QStringList outcome;
        if (!summary.isEmpty())
            outcome << summary;
        if (!storedAs.isEmpty())
            outcome << storedAs;
        if (!outcome.isEmpty())
            result.addMessage(
                (CommandResult::outcomeMark + QString::fromStdString(modelName()) + ": " + outcome.join("; ") + ".")
                    .toStdString());
        useDownloadedModel(stored);
    }
    return succeeded;
}

bool GatewaySynchroniseCommand::synchronise(GatewaySynchroniser& synchroniser, const ModelStoreOptions& store,
                                            CommandResult& result)
{
    synchroniser.getLoginOptions().setValue(
        AttributePath("Server"), (store.serverName() + "(" + QString::number(store.portNumber()) + ")").toStdString());
    const GatewaySynchroniser::ServerType server{.first = true,
                                                 .host = store.serverName(),
                                                 .port = store.portNumber(),
                                                 .second = true,
                                                 .ignoreSSLErrors = store.ignoreSSLErrors()};
    QString error;
    if (!synchroniser.validateLoginOptions(server, error)) {
        result.addError(error.toStdString());
        return false;
    }

    EntityModel::Entity& import = synchroniser.getImportOptions();
    import.setValue(AttributePath("Import Temperatures"), "None");
    copyTextOption(import, AttributePath("Date Range"), "dateRange");
    copyTextOption(import, AttributePath("Start Time"), "startTime");
    copyTextOption(import, AttributePath("End Time"), "endTime");
    import.setValue(AttributePath("Import Room Geometry"), "No");
    import.setValue(AttributePath("Always Synchronise Existing Devices"), "No");
    copyTextOption(import, AttributePath("Import Unplaced Items"), "importUnplacedItems");
    copyYesNoOption(import, AttributePath("Check for New Devices"), "importNewItems");
    copyYesNoOption(import, AttributePath("Auto Connect IT"), "autoConnectIT");
    copyTextOption(import, AttributePath("Keep Library Item Power Strips"), "keepLibraryItemPowerStrips");
    copyYesNoOption(import, AttributePath("Re sync Raised Floor Item Location"), "resyncRaisedFloorItemLocation");
    if (!textOption("scalePowers").empty())
        import.setValue(AttributePath("Scale Powers"), textOption("scalePowers"));
    for (const auto& [key, path] : feedbackOptions)
        copyYesNoOption(import, AttributePath(path), key);

    if (!synchroniser.waitForData(error)) {
        result.addError(error.toStdString());
        return false;
    }
    result.addMessage("Perform synchronisation");
    const bool synchronised = synchroniser.runSilently();
    result.addReport(synchroniser.toolLog());
    return synchronised;
}

} // namespace CommandProcessor
