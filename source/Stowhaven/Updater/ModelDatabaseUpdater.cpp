#include "Stowhaven/Updater/ModelDatabaseUpdater.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DateTime.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Zip/ZipArchive.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "ModelStore/ModelFiles.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/JSONShapeGenerator.h"
#include "Stowhaven/LoadingBay/LoadingBayItem.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Stowhaven/Upload/UploadCategories.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <iostream>

namespace ModelServer {

using namespace EntityModel;

void ModelDatabaseUpdater::logMessage(const std::string& text, int indent) const
{
    std::cout << DateTime::timeNowStr(true, ':') << "> " << std::string(static_cast<std::size_t>(indent), ' ')
              << text << std::endl;
}

namespace {

/// The bucket that every file lay in before the store gave each kind of file a bucket of its own.
constexpr const char* oldSharedBucket = "fs";

void failure(const QString& text)
{
    std::cerr << "    " << text.toStdString() << std::endl;
}

} // namespace

bool ModelDatabaseUpdater::moveFiles(const QString& collection, const QString& toBucket,
                                     const std::vector<QString>& fileIdFields, QString& error)
{
    QStringList names;
    for (const QString& field : fileIdFields)
        names << field;
    const QString what = collection + " " + names.join(",") + " to " + toBucket;
    logMessage(("Moving: " + what).toStdString(), 2);
    const QJsonObject request{{"collection", collection},
                              {"fromBucket", oldSharedBucket},
                              {"toBucket", toBucket},
                              {"fileIDs", QJsonArray::fromStringList(names)}};
    if (!client_->moveFiles(request, error)) {
        failure("Error: Failed to Move " + what);
        return false;
    }
    logMessage(("Moved: " + what).toStdString(), 4);
    return true;
}

bool ModelDatabaseUpdater::updateSchema(int schemaVersion, QString& error)
{
    bool result = true;
    const auto move = [&](const QString& collection, const QString& bucket, const std::vector<QString>& fields) {
        // A file that stays in the old bucket is as lost to this software as one that failed to be written.
        if (!moveFiles(collection, bucket, fields, error))
            result = false;
    };
    if (schemaVersion < 1) {
        logMessage("Move Model Version files to named GridFS Buckets", 0);
        move("Model Versions", UploadCategories::models, {"File Id"});
        move("Model Versions", UploadCategories::modelImages, {"Image Id"});
        move("Model Versions", UploadCategories::results, {"Results File Id"});
    }
    if (schemaVersion < 2) {
        logMessage("Move Loading Bay files to named GridFS Buckets", 0);
        move("Loading Bay", UploadCategories::loadingBay, {"File Id"});
    }
    if (schemaVersion < 3) {
        logMessage("Move Room Geometry and Texture files to named GridFS Buckets", 0);
        move("Room Geometry", UploadCategories::roomGeometry, {"File Id"});
        const std::vector<QString> textures{"Texture_File",        "Front_And_Rear_Texture_File", "Front_Texture_File",
                                            "Rear_Texture_File",   "Top_And_Bottom_Texture_File", "Top_Texture_File",
                                            "Bottom_Texture_File", "Left_and_Right_Texture_File", "Left_Texture_File",
                                            "Right_Texture_File"};
        move("Assets", UploadCategories::textures, textures);
        move("Loading Bay", UploadCategories::textures, textures);
        move("Library Items", UploadCategories::textures, {"FrontTextureFile"});
        move("Library Item Details", UploadCategories::textures, {"FrontTextureFile"});
    }
    // The later migrations are the store's own work on its data.
    struct Step {
        int threshold;
        const char* heading;
        int indent;
        bool (ModelStoreRoomRestClient::*operation)(QString&);
        const char* success;
        const char* failed;
    };
    static const Step steps[] = {
        {4, "Move Room Summary to Model Version", 0, &ModelStoreRoomRestClient::moveSummaryToVersion,
         "Moved all room summaries to the model versions", "Failed to move all room summaries to the model versions"},
        {5, "Move Room Geometry to Model", 0, &ModelStoreRoomRestClient::moveGeometryToModel,
         "Moved all room geometry to the model", "Failed to move all room geometry to the model"},
        {6, "Decouple Model and Results Files", 4, &ModelStoreRoomRestClient::decoupleModelVersionFiles,
         "Decoupled Model and Results Files", "Failed to Decouple Model and Results Files"},
        {7, "Merge Asset Data", 0, &ModelStoreRoomRestClient::mergeAssetData, "Merged Asset Data",
         "Failed to Merge Asset Data"},
        {8, "Update Schema (Field Names)", 0, &ModelStoreRoomRestClient::updateFieldNames, "Field Names Updated",
         "Failed to Update Schema (Field Names)"},
        {8, "Add Display Properties", 0, &ModelStoreRoomRestClient::addDisplayAndCustomProperties,
         "Mandatory and Custom Properties Updated", "Failed to Add Display Properties"},
        {8, "Update Gateway Data Format", 0, &ModelStoreRoomRestClient::updateGatewayDataFormat,
         "Gateway Data Format Updated", "Failed to Update Gateway Data Format"},
        {8, "Update Cabinet Ownership", 0, &ModelStoreRoomRestClient::updateCabinetOwnership,
         "Cabinet Ownership Updated", "Failed to Update Cabinet Ownership"},
        // Its outcome keeps the spelling "Installtion" that the migration's output has always had, for whoever reads
        // that output for a step's outcome; the heading is spelt right.
        {8, "Add Installation Status Description", 0,
         &ModelStoreRoomRestClient::updateDefaultDescriptionsForInstallationStatus,
         "Installtion Status Description Added", "Failed to Add Installtion Status Description"},
    };
    for (const Step& step : steps) {
        if (schemaVersion >= step.threshold)
            continue;
        logMessage(step.heading, step.indent);
        if ((client_->*step.operation)(error))
            logMessage(step.success, 4);
        else {
            result = false;
            failure(step.failed);
        }
    }
    return result;
}

bool ModelDatabaseUpdater::updateLoadingBay()
{
    QString error;
    QJsonArray items;
    if (!client_->listLoadingBayAssets("", items, error)) {
        failure("Error: List Loading Bay " + error);
        return false;
    }
    bool result = true;
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const LoadingBayItem entry = parseLoadingBayItem(item);
        const QString id = entry.id;
        if (entry.fileId.isEmpty())
            continue;
        QTemporaryFile file(QDir::tempPath() + "/LoadingBayXXXXXX.xml");
        bool updated = false;
        if (file.open()) {
            file.close();
            if (client_->getLoadingBayFile(id, "", file.fileName(), error)) {
                try {
                    std::vector<EntityPtr> entities =
                        EntityLoader(modelDataFactory()).loadModels(file.fileName().toStdString());
                    // A file that holds no item has nothing to save again: that is no update.
                    if (entities.empty())
                        error = "the item's file holds no entity";
                    else
                        updated = ModelDatabaseImporter(client_).editLoadingBayItem(entities.front().get(), id, error);
                } catch (const std::exception& caught) {
                    error = QString::fromStdString(caught.what());
                }
            }
        } else
            error = "no temporary file";
        if (updated)
            logMessage(("Updated Loading Bay Item: " + entry.displayText()).toStdString(), 4);
        else {
            result = false;
            failure("Error: Failed to update loading bay item " + error);
        }
    }
    return result;
}

bool ModelDatabaseUpdater::saveLibraryToStore(const LibraryManager::LibraryManager& library,
                                              const std::string& libraryPath, const bool* cancel, bool skipCurrent,
                                              Tools::ToolProgress* progress)
{
    QString error;
    QJsonArray index;
    std::map<QString, QString> storeItems;
    std::map<QString, double> storeVersions;
    if (client_->getLibraryIndex(QString::fromStdString(libraryPath), index, error))
        for (const QJsonValue& entry : index) {
            const QString path = entry.toObject().value("Library_Path").toString();
            storeItems[path] = entry.toObject().value("_id").toString();
            storeVersions[path] = entry.toObject().value("Version").toDouble();
        }
    QStringList saved;
    bool result = true;
    logMessage("Updating Library: " + libraryPath, 4);
    const ModelDatabaseImporter importer(client_);
    for (const LibraryManager::LibraryRecord& record : library.records()) {
        const QString path = QString::fromStdString(record.libraryPath);
        if (!path.startsWith(QString::fromStdString(libraryPath)))
            continue;
        if (progress)
            progress->incrementProgressSteps(1);
        // A cancelled run uploads no more and deletes nothing.
        if ((cancel && *cancel) || (progress && progress->isCancelled())) {
            result = false;
            break;
        }
        QString itemError;
        // A stored item that is current only needs its file, when the store lacks it.
        if (skipCurrent && storeVersions.contains(path) && record.version && *record.version <= storeVersions[path]) {
            importer.addLibraryItemFile(record, storeItems[path], false, itemError);
            saved << path;
            continue;
        }
        EntityPtr item;
        try {
            item = library.loadLibraryItem(record, modelDataFactory());
        } catch (const std::exception& failure) {
            itemError = "Failed to load library item. " + QString::fromStdString(failure.what());
        }
        QString id;
        // Only cabinets, equipment and power strips have items in the store: any other gives no id, and so
        // counts as not saved, and the run deletes nothing.
        const bool uploaded = item &&
                              importer.addLibraryItem(item.get(), item.get(), QString::fromStdString(record.filePath),
                                                      path, id, itemError) &&
                              !id.isEmpty() && importer.addLibraryItemFile(record, id, true, itemError);
        if (uploaded)
            saved << path;
        else {
            result = false;
            error = itemError;
        }
    }
    libraryError_ = result ? QString() : error;
    if (!result) {
        if (!error.isEmpty())
            std::cerr << "Failed to Upload Library: " << error.toStdString() << std::endl;
        return false;
    }
    for (const auto& [path, id] : storeItems)
        if (!saved.contains(path)) {
            QString ignored;
            client_->deleteLibraryItem(id, ignored);
        }
    return true;
}

bool ModelDatabaseUpdater::generateUpdatedModelVersions(QString& error)
{
    QString local;
    QJsonArray rooms;
    if (!client_->getRoomList(rooms, local)) {
        error = "Failed to list models: " + local;
        return false;
    }
    bool result = true;
    const QString comment = QString("Model updated to 2023.1 (%1)").arg(modelDataFactory().getVersion());
    for (const QJsonValue& value : rooms) {
        const QString name = value.toObject().value("Name").toString();
        const QString modelId = value.toObject().value("_id").toString();
        logMessage(("Update: " + name).toStdString(), 0);
        bool locked = false;
        local.clear();
        client_->lockModel(modelId, local, false, locked);
        if (!locked) {
            bool released = false;
            QString unlockError;
            if (client_->unlockModel(modelId, unlockError, released) && released) {
                logMessage(("Break Lock: " + local).toStdString(), 0);
                client_->lockModel(modelId, local, false, locked);
            }
            // A room that could not be locked again is not uploaded: another user may be changing it.
            if (!locked) {
                error = "Failed to lock the room. " + local;
                result = false;
                continue;
            }
        }
        // A folder of our own: the store's id is data, and names no folder here.
        QTemporaryDir folder(QDir::tempPath() + "/ModelUpdateXXXXXX");
        local.clear();
        const QString versionId = client_->getLatestVersion(modelId, false, local);
        logMessage("Download model file", 4);
        // The one model cache that downloads and uploads share; an id that is no plain name has no folder there.
        const QString cache = QString::fromStdString(ModelCache().getModelDBCacheFolderName(modelId));
        ModelFiles files;
        files.setExtractBehaviour({.fetchResults = true,
                                   .reuseCached = true,
                                   .unpackModel = true,
                                   .targetFolder = folder.path().toStdString(),
                                   .cacheFolder = cache.toStdString()});
        bool resultsFailed = false;
        bool failed = !folder.isValid() || !client_->getModelFilesById(modelId, versionId, files, local, resultsFailed);
        if (failed)
            error += "Failed to get model file for " + name + " " + local;
        if (resultsFailed)
            std::cerr << "Failed to get results for " << name.toStdString() << std::endl;
        if (!failed) {
            // Each room's geometry is built afresh by a builder of its own, which goes with the room.
            RoomConstructor::RoomGeometryBuilder builder;
            RoomModelExtractor::JSONShapeGenerator generator;
            generator.setGeometryBuilder(&builder, nullptr);
            ModelDatabaseImporter importer(client_);
            importer.setGeometryGenerator(&generator);
            logMessage("Load and update model", 4);
            const QString modelFile = QString::fromStdString(files.getModelFilename());
            if (!importer.prepareNewModel(modelFile)) {
                error += "Failed to load model " + modelFile;
                failed = true;
            } else {
                Entity* model = importer.getLoadedModel();
                for (const auto& [member, text] : {std::pair{"Model Store Record.Model Id", modelId},
                                                   std::pair{"Model Store Record.Model Version Id", versionId},
                                                   std::pair{"Model Store Record.Model Name", name}})
                    if (Attribute* attribute = model->findAttribute(AttributePath(member)))
                        attribute->setValue(text.toStdString());
                logMessage("Upload new version", 4);
                ModelDatabaseImporter::UploadOptions options{
                    .comment = comment,
                    .resultsOption = ModelDatabaseImporter::ResultsOption::UncompressedResults,
                    .unloadAfterUpload = true,
                    .generateErrors = true};
                if (!importer.addNewModel(options, local, true)) {
                    error += "Failed to save new version of model " + name;
                    failed = true;
                }
            }
        }
        if (failed)
            result = false;
        bool unlocked = false;
        QString ignored;
        client_->unlockModel(modelId, ignored, unlocked);
    }
    return result;
}

} // namespace ModelServer
