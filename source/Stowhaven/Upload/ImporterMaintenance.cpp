// Bringing a stored room up to date: its pending change requests merged, and the result stored as a new version.

#include "EntityModel/EntityEditor.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/ChangeRequests/JSONModelVersion.h"
#include "Stowhaven/Room/GeometryEditor.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Room/RoomTypes.h"
#include "Stowhaven/Upload/EquipmentUpkeep.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Stowhaven/Upload/StoreChangeRequests.h"
#include "Stowhaven/Upload/UploadCategories.h"

#include <QHostInfo>
#include <QJsonDocument>

namespace ModelServer {

using namespace EntityModel;

bool StoreChangeRequests::downloadFile(const QString& fileId, const QString& category, const QString& path,
                                       QString& error)
{
    return client_.downloadFile(fileId, category, path, error);
}

bool StoreChangeRequests::deleteFile(const QString& fileId, const QString& category, QString& error)
{
    return client_.deleteFile(fileId, category, error);
}

bool StoreChangeRequests::getLibraryItem(const QString& libraryPath, QJsonObject& record, QString& error)
{
    return client_.getLibraryItem(libraryPath, record, error);
}

bool StoreChangeRequests::hasFile(const QString& name, const QString& category, QString& fileId, QString& error)
{
    return client_.hasFile(name, category, fileId, error) && !fileId.isEmpty();
}

bool StoreChangeRequests::storeLoadingBayItem(const Entity& item, const QString& entityId, QString& error)
{
    return importer_.editLoadingBayItem(&item, entityId, error);
}

namespace {

const TypeRef Model_Store_Record_t("Model Store Record"), Revision_Number_t("Revision Number");

/// Whether the store has merged the request into a version already.
bool isMerged(const QJsonObject& request)
{
    return !request.value("Merged Version Id").toString().isEmpty() || request.value("Merged").toBool();
}

} // namespace

bool ModelDatabaseImporter::mergePendingChanges(const QString& modelId, UploadOptions& options, QString& error,
                                                Utilities::ToolLog& log, const QVector<QString>& skip)
{
    log.setTimestampNow();
    log.setHeader("Username", client_->userName());
    log.setHeader("Hostname", QHostInfo::localHostName());
    log.setHeader("Model Revision Number",
                  QString::fromStdString(getStringValue(loadedModel_, Model_Store_Record_t / Revision_Number_t)));
    QJsonArray requests;
    if (!client_->listChangeRequests(modelId, true, requests, error))
        return false;
    // Only the pending ones: a request that a store lists with its merged version is not applied a second time.
    std::vector<QJsonObject> pending;
    for (const QJsonValue& value : requests)
        if (const QJsonObject request = value.toObject();
            !isMerged(request) && !skip.contains(request.value("_id").toString()))
            pending.push_back(request);
    if (pending.empty())
        return true;

    UndoStackOpener step(*loadedModel_, "Merge Pending Changes");
    EntityMap map;
    map.addToMap(*loadedModel_);
    Geometry::GeometryEditor floorTiles;
    StoreChangeRequests store(*client_, *this);
    options.comment = "Merged Pending Changes.";
    for (const QJsonObject& request : pending) {
        options.comment += "\n" + request.value("CR").toObject().value("Description").toString();
        JSONModelVersion changes;
        changes.initFromData(QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString());
        changes.applyChanges(loadedModel_, &floorTiles, map, &store, &log);
        takenLoadingBayFiles_.append(changes.takenLoadingBayFiles());
        options.changeRequestIds.append(request.value("_id").toString());
    }
    if (Attribute* last = loadedModel_->findAttribute(Last_Merge_Log_t))
        last->setValue(log.formatMergeLogJson().toStdString());
    return true;
}

void ModelDatabaseImporter::forgetRecordedChanges()
{
    if (!loadedModel_ || !changeManager_)
        return;
    loadedModel_->undoStack().clearStacks();
    if (const std::vector<ModelVersion*> versions = changeManager_->getOrderedFutures(); !versions.empty())
        changeManager_->clearDelta(*versions.front());
}

bool ModelDatabaseImporter::performModelMaintenance(const QString& modelId, QString& versionId, bool unloadAfterUpload,
                                                    QString& error, Utilities::ToolLog& log,
                                                    const ModelMaintenanceOptions& options,
                                                    QVector<QString>& changeRequestIds)
{
    if (!loadedModel_ || !client_) {
        error = "No model to maintain";
        return false;
    }
    UploadOptions upload{.unloadAfterUpload = unloadAfterUpload, .generateErrors = options.checkBeforeUpload};
    bool result = true, changed = false, storedMerge = false;
    {
        // The whole run is one step, whose undo takes back the merge, the replacements and the connections alike.
        UndoStackOpener step(*loadedModel_, "Perform Model Maintenance");
        if (options.mergeChanges) {
            // Changed when a request was merged: each one that is applied logs its changes or its errors.
            if (mergePendingChanges(modelId, upload, error, log, changeRequestIds))
                changed = !upload.changeRequestIds.isEmpty();
            else
                result = false;
        }
        if (options.replaceApproximatedIT) {
            const ::LibraryManager::LibraryManager library;
            for (Entity* item : ApproximatedItemReplacer(library, options.preserveSettings)
                                    .replaceItems(loadedModel_->getOwnedChildEntitiesOfType(IT_Equipment_t, true))) {
                log.addMessage("Replaced " + QString::fromStdString(item->getName()), "Merge Change", "");
                changed = true;
            }
        }
        if (options.autoConnectIT)
            for (Entity* item : loadedModel_->getOwnedChildEntitiesOfType(IT_Equipment_t, true))
                if (AutoEquipmentConnector::connectPowerCords(*item)) {
                    log.addMessage("Auto connected " + QString::fromStdString(item->getName()) + " to Power Strips.",
                                   "Merge Change", "");
                    changed = true;
                }
    }
    if (changed && options.uploadChangedModel) {
        // No part is rebuilt first: the upload builds the room's geometry afresh from the model as it now is.
        // The log starts on a line of its own, so that its first line does not run on from the last description.
        upload.comment += "\n" + log.formatMergeLogText();
        QString uploadError;
        const bool uploaded = addNewModel(upload, uploadError, true);
        if (!uploadError.isEmpty())
            error = uploadError;
        // A listing that failed stays a failure: the requests that it did not give are still to be merged. So does a
        // version that the store took only in part.
        result = result && uploaded && uploadError.isEmpty();
        if (uploaded) {
            storedMerge = true;
            log.addMessage("Uploaded as a new version.", "Merge Change", "");
            if (loadedModel_)
                forgetRecordedChanges();
            versionId = client_->getLatestVersion(modelId, false, error);
            for (const QString& request : upload.changeRequestIds)
                if (!client_->mergedChangeRequest(modelId, request, versionId, error))
                    result = false;
            // The items taken from the loading bay are in the stored version now: their files may go.
            QString bayError;
            QJsonArray bay;
            client_->listLoadingBayAssets("", bay, bayError);
            for (const QString& file : takenLoadingBayFiles_) {
                client_->deleteFile(file, UploadCategories::loadingBay, bayError);
                for (const QJsonValue& item : bay)
                    if (item.toObject().value("File Id").toString() == file)
                        client_->deleteLoadingBayItem(item.toObject().value("_id").toString(), bayError);
            }
            takenLoadingBayFiles_.clear();
        }
    }
    // Items that went to the loading bay for a version that was not stored would be both there and in the room.
    if (!storedMerge && !addedBayItems_.isEmpty()) {
        QString ignored;
        QJsonArray bay;
        client_->listLoadingBayAssets("", bay, ignored);
        for (const QJsonValue& entry : bay)
            if (addedBayItems_.contains(entry.toObject().value("_id").toString())) {
                client_->deleteFile(entry.toObject().value("File Id").toString(), UploadCategories::loadingBay,
                                    ignored);
                client_->deleteLoadingBayItem(entry.toObject().value("_id").toString(), ignored);
            }
    }
    addedBayItems_.clear();
    changeRequestIds += upload.changeRequestIds;
    return result;
}

} // namespace ModelServer
