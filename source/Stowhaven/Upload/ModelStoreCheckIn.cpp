#include "Stowhaven/Upload/ModelStoreCheckIn.h"

#include "EntityModel/EntityEditor.h"
#include "Foundation/Profiling/ProfileScope.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/JSONShapeGenerator.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Updater/ModelDatabaseUpdater.h"
#include "Stowhaven/Upload/GatewaySynchroniser.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace ModelServer {

using namespace EntityModel;

namespace {

GatewaySynchroniser* gatewaySynchroniser = nullptr;

/// The room's geometry for the store's viewers, built afresh apart from the editor's own parts: the editor's builder
/// lies above this library, which the editor shares only its window, progress and selection with, and a program
/// without an editor has none.
struct GeometrySource {
    GeometrySource() { generator.setGeometryBuilder(&builder, nullptr); }
    GeometrySource(const GeometrySource&) = delete;
    GeometrySource& operator=(const GeometrySource&) = delete;

    RoomConstructor::RoomGeometryBuilder builder;
    RoomModelExtractor::JSONShapeGenerator generator;
};

} // namespace

GatewaySynchroniser* GatewaySynchroniser::registered()
{
    return gatewaySynchroniser;
}

void GatewaySynchroniser::setRegistered(GatewaySynchroniser* synchroniser)
{
    gatewaySynchroniser = synchroniser;
}

bool ModelStoreCheckIn::refuse(const QString& text) const
{
    if (options_.graphicalPopups)
        EditorContext::warn(options_.mainWindow, "Read only connection", text);
    return false;
}

bool ModelStoreCheckIn::uploadModel(const std::string& modelFile, ChangeManager* manager, const std::string& workFile,
                                    bool unattended)
{
    if (options_.readOnly)
        return refuse("Cannot upload to a read only database");
    const Profiling::ProfileScope uploadTiming("ModelStoreUpload_" + modelFile);
    QString error;
    ModelDatabaseImporter importer(&client_);
    GeometrySource geometry;
    importer.setGeometryGenerator(&geometry.generator);
    importer.setProgress(EditorContext::progress());
    const QString file = QString::fromStdString(modelFile);
    const bool prepared = [&] {
        const Profiling::ProfileScope prepareTiming("PrepareModel");
        return manager ? importer.prepareNewModel(file, manager, workFile) : importer.prepareNewModel(file);
    }();
    // The editor keeps no window of model errors to hand over: the importer's own checks give them (generateErrors)
    // within the upload's own section, so there is no section of the errors' preparing apart from it.
    // A model that cannot be read stops here with the reason that its reading gave, rather than asking the user
    // for a comment on an upload that cannot take place.
    if (!prepared) {
        if (!unattended && options_.graphicalPopups)
            EditorContext::warn(options_.mainWindow, "Failed to Upload", importer.loadError());
        return false;
    }
    ModelUploadDialog dialog(options_.mainWindow);
    dialog.initialise(&importer);
    if (!unattended && dialog.exec() != QDialog::Accepted)
        return false;
    using Results = ModelDatabaseImporter::ResultsOption;
    const ModelDatabaseImporter::UploadOptions upload{.comment = dialog.getComment(),
                                                      .resultsOption = !dialog.includeResults() ? Results::NoResults
                                                                       : dialog.compressResults()
                                                                           ? Results::CompressedResults
                                                                           : Results::UncompressedResults,
                                                      .unloadAfterUpload = true,
                                                      .addEditChangeRequest = true,
                                                      .generateErrors = true};
    importer.setModelName(dialog.getModelName());
    const bool uploaded = [&] {
        const Profiling::ProfileScope addTiming("UploadModel");
        return importer.addNewModel(upload, error, true);
    }();
    if (uploaded) {
        dialogChoice_ = dialog.getAdditionalActionChoice();
        // A model that the importer loaded itself is gone by now; the editor's keeps the ids that it was given.
        if (Entity* model = importer.getLoadedModel()) {
            ModelCache().recordUpload(model);
            // The gateway learns of the changes whether or not the client shows its other boxes.
            QString syncError;
            if (GatewaySynchroniser* gateway = GatewaySynchroniser::registered();
                gateway && !gateway->pushChanges(client_, *model, syncError))
                EditorContext::warn(options_.mainWindow, "Failed to synchronise the changes to the gateway", syncError);
        }
    } else if (!unattended && options_.graphicalPopups)
        EditorContext::warn(options_.mainWindow, "Failed to Upload", error);
    return uploaded;
}

QString ModelStoreCheckIn::changeLogPath()
{
    return QString::fromStdString(ModelCache().getFolderName(true)) + "/MergeChangesLog.txt";
}

void ModelStoreCheckIn::recordStoreData(ChangeManager& manager, const QString& modelFile, const QString& modelId,
                                        const QString& versionId, const QString& modelName, bool clearRecord)
{
    ModelDatabaseImporter importer(&client_);
    GeometrySource geometry;
    importer.setGeometryGenerator(&geometry.generator);
    importer.setProgress(EditorContext::progress());
    importer.prepareNewModel(modelFile, &manager, {});
    Entity& model = manager.getLoadedEntity();
    // What the store says of every model; a failure leaves the model as it was.
    QString ignored;
    importer.updateModelStoreOptions(&model, ignored);
    importer.updateCustomAttributes(&model, ignored);
    importer.updatePermissions(modelId, &model, ignored);
    const auto set = [&](const char* member, const QString& value) {
        if (Attribute* attribute = model.findAttribute(AttributePath(std::string("Model Store Record.") + member)))
            attribute->setValue(value.toStdString());
    };
    if (clearRecord) {
        set("Model Id", "");
        set("Model Version Id", "");
        importer.forgetRecordedChanges();
        return;
    }
    set("Model Id", modelId);
    set("Model Version Id", versionId);
    // The version's file carries the record of the upload before it: the merge log names the revision held.
    if (QJsonObject version; client_.getRoomVersion(modelId, versionId, version, ignored))
        set("Revision Number", QString::number(version.value("Revision Number").toInt()));
    set("Download Date", QDate::currentDate().toString("dd:MM:yyyy"));
    set("Download Time", QTime::currentTime().toString("hh:mm:ss"));
    if (!modelName.isEmpty())
        set("Model Name", modelName);
    QString syncError;
    if (GatewaySynchroniser* gateway = GatewaySynchroniser::registered();
        gateway && !gateway->pullChanges(client_, model, syncError))
        EditorContext::warn(options_.mainWindow, "Failed to synchronise the changes from the gateway", syncError);

    // The merge's delta, which goes with the requests that it merges, holds what the merge changes and no more.
    manager.clearDelta(manager.getCurrentVersion());
    Utilities::ToolLog log;
    QString error, newVersion;
    QVector<QString> merged;
    // As every check-in does, the merged version goes with the rows of its checks.
    if (!importer.performModelMaintenance(modelId, newVersion, true, error, log, {.checkBeforeUpload = true}, merged) &&
        options_.graphicalPopups)
        EditorContext::warn(options_.mainWindow, "Failed to Merge Pending Changes", error);
    ModelCache().saveChangeLog(log.formatMergeLogText());

    QJsonObject latest;
    if (client_.getLatestRoomVersion(modelId, false, latest, error)) {
        set("Revision Number", QString::number(latest.value("Revision Number").toInt()));
        set("Uploaded By", latest.value("User").toString());
        const QDateTime date = QDateTime::fromString(latest.value("Date").toString(), Qt::ISODate);
        set("Upload Date", date.toString("dd:MM:yyyy"));
        set("Upload Time", date.toString("hh:mm:ss"));
    }
    // The model's record of changes is its undo history and its version's delta: with both cleared the version holds
    // no recorded change. Our models keep no orphaned entities, power network or version status to redo here.
    importer.forgetRecordedChanges();
}

bool ModelStoreCheckIn::saveLibraryToStore(const ::LibraryManager::LibraryManager& library,
                                           const std::string& libraryPath, const bool* cancel)
{
    if (options_.readOnly)
        return refuse("Cannot modify a read only database");
    Tools::ToolProgress* progress = EditorContext::progress();
    if (progress) {
        progress->reset();
        progress->message("Upload Library to Model Store. " + libraryPath);
        // A step for each record below the library's path: the count of its descendants, which the libraries here
        // do not keep as an attribute of their own.
        int items = 0;
        for (const ::LibraryManager::LibraryRecord& record : library.records())
            items += record.libraryPath.starts_with(libraryPath) ? 1 : 0;
        progress->totalProgressSteps(items);
    }
    ModelDatabaseUpdater updater(&client_);
    const bool saved = updater.saveLibraryToStore(library, libraryPath, cancel, true, progress);
    if (progress) {
        progress->finished(false);
        progress->closeProgress();
    }
    if (!saved && !updater.libraryError().isEmpty() && options_.graphicalPopups)
        EditorContext::warn(options_.mainWindow, "Failed to Upload Library", updater.libraryError());
    return saved;
}

} // namespace ModelServer
