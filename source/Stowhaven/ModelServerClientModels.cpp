// The model-store client's listing, download and locks.

#include "Stowhaven/ModelServerClient.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/Types.h"
#include "Foundation/Profiling/ProfileScope.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Zip/ZipArchive.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/ModelDetails.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Upload/ModelStoreCheckIn.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryFile>

#include <algorithm>

namespace ModelServer {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

/// The local manifest of a model's database cache, when it can be read.
QJsonObject localManifest(const std::string& cacheFolder)
{
    QFile file(q(cacheFolder) + "/manifest.json");
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool writeLocalManifest(const std::string& cacheFolder, const QJsonObject& manifest)
{
    QFile file(q(cacheFolder) + "/manifest.json.partial");
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(manifest).toJson()) < 0 || !file.flush())
        return false;
    file.close();
    QFile::remove(q(cacheFolder) + "/manifest.json");
    return file.rename(q(cacheFolder) + "/manifest.json");
}

/// Reports the phases of a download to the editor's progress display, and finishes it however the download ends.
class DownloadProgress {
public:
    DownloadProgress() : progress_(EditorContext::progress())
    {
        if (progress_) {
            progress_->reset();
            progress_->totalProgressSteps(4);
        }
    }
    ~DownloadProgress()
    {
        if (progress_) {
            progress_->reportExitCode(0, false);
            progress_->finished(true);
            progress_->closeProgress();
        }
    }
    void phase(const char* text)
    {
        if (!progress_)
            return;
        progress_->message(text);
        if (phases_++ > 0)
            progress_->incrementProgressSteps(1);
    }

private:
    Tools::ToolProgress* progress_;
    int phases_ = 0;
};

} // namespace

int ModelServerClient::ask(const QString& title, const QString& text, const QStringList& buttons) const
{
    if (!graphicalPopups_)
        return static_cast<int>(buttons.size()) - 1;
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, EditorContext::mainWindow());
    // The text may quote another user's words (the computer of a lock): shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    std::vector<QPushButton*> pushButtons;
    for (const QString& label : buttons)
        pushButtons.push_back(box.addButton(label, QMessageBox::ActionRole));
    box.setDefaultButton(pushButtons.front());
    box.setEscapeButton(pushButtons.back());
    box.exec();
    const auto chosen = std::find(pushButtons.begin(), pushButtons.end(), box.clickedButton());
    return chosen == pushButtons.end() ? static_cast<int>(buttons.size()) - 1
                                       : static_cast<int>(chosen - pushButtons.begin());
}

QPixmap* ModelServerClient::keepImage(const QString& path)
{
    // Pictures need the window system's application; a console program lists models without them.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    images_.push_back(std::make_unique<QPixmap>(path));
    return images_.back().get();
}

bool ModelServerClient::listModels(std::vector<ModelDetailsGUI>& models, QString& error)
{
    const QString images = q(cache_->getModelImageCacheFolderName()) + "/";
    QJsonArray rooms;
    if (!restClient_.getRoomList(rooms, error, false, true))
        return false;
    models.clear();
    for (const QJsonValue& value : rooms) {
        const QJsonObject room = value.toObject();
        ModelDetailsGUI entry(room.value("Name").toString(), room.value("_id").toString(),
                              room.value("Comment").toString());
        QString imageId = room.value("Image Id").toString();
        const std::string cacheFolder = cache_->getModelDBCacheFolderName(entry.getId());
        if (imageId.isEmpty() && !cacheFolder.empty()) {
            // The picture may be named only in the version's manifest, and may lie in the model's cache already.
            // A store id that is no plain name has no cache to look in.
            ModelFiles stored;
            stored.setExtractBehaviour({false, true, false, {}, cacheFolder});
            stored.populateDBResources(room.value("Manifest").toObject());
            const ModelResource& resource = stored.getResource(false, ModelFiles::imageCategory);
            if (stored.hasDBResources() && !resource.storeId.empty()) {
                ModelFiles local;
                if (const QJsonObject manifest = localManifest(stored.cacheFolder()); !manifest.isEmpty())
                    local.populateLocalResources(manifest, stored.cacheFolder());
                stored.setDBResourcesImportPath(local);
                const ModelResource& found = stored.getResource(false, ModelFiles::imageCategory);
                if (!found.localPath.empty())
                    entry.setImage(keepImage(q(found.localPath)));
                else
                    imageId = q(resource.storeId);
            }
        }
        // The picture's file is named by the store's id: one that is not a plain name is not fetched anywhere.
        if (!imageId.isEmpty() && isPlainName(imageId.toStdString())) {
            const QString path = images + imageId + ".png";
            if (!QFileInfo::exists(path))
                restClient_.downloadFile(imageId, ModelFiles::imageCategory, path, error);
            entry.setImage(keepImage(path));
        }
        entry.setVersionDetails(room.value("Revision Number").toInt(0), room.value("User").toString(),
                                QDateTime::fromString(room.value("Date").toString(), Qt::ISODateWithMs));
        entry.setHasResults(!ModelFiles::getResultFileId(room).isEmpty());
        models.push_back(entry);
    }
    std::sort(models.begin(), models.end());
    return true;
}

std::string ModelServerClient::getModelFilePath(const QString& modelId, bool fetchFiles)
{
    QString error;
    const QString versionId = restClient_.getLatestVersion(modelId, false, error);
    const std::string version = cache_->getModelVersionFolderName(modelId, versionId, false);
    const std::string cache = cache_->getModelDBCacheFolderName(modelId);
    if (version.empty() || cache.empty())
        return {};
    ModelFiles files;
    files.setExtractBehaviour({false, true, false, version, cache});
    bool resultsFailed = false;
    if (fetchFiles)
        restClient_.getModelFilesById(modelId, versionId, files, error, resultsFailed);
    else
        restClient_.getModelFilenameById(modelId, versionId, files, error);
    const QString file = q(files.getModelFilename());
    const QString last = QFileInfo(file).fileName();
    if (!file.endsWith(".zip") && QFileInfo::exists(q(version) + "/" + last))
        return (q(version) + "/" + last).toStdString();
    const QString base = file.left(file.size() - QFileInfo(file).suffix().size() - (file.contains('.') ? 1 : 0));
    // The equipment editor's models are unpacked as ".equipment", every other as ".room".
    const QString extension = EntityModel::ApplicationType::getProjectType(EntityModel::EntityEditor::getRootEntity()) ==
                                      EntityModel::ProjectFlags::Equipment
                                  ? ".equipment"
                                  : ".room";
    return (base + "/" + QFileInfo(base).fileName() + extension).toStdString();
}

std::string ModelServerClient::downloadModel(const QString& modelId, QString& versionId, bool breakLock,
                                             bool hasResults, bool& offlineCopy, QString& error)
{
    const Profiling::ProfileScope downloadTiming("ModelStoreDownload_" + modelId.toStdString());
    DownloadProgress progress;
    offlineCopy = false;
    if (cache_->getFolderName(false).empty()) {
        error = "Failed to get download folder";
        return {};
    }
    if (!isPlainName(modelId.toStdString())) {
        error = "Not a model of the store: \"" + modelId + "\"";
        return {};
    }

    progress.phase("Lock model.");
    bool acquired = false;
    bool succeeded = restClient_.lockModel(modelId, error, breakLock, acquired);
    bool heldElsewhere = !acquired;
    QJsonObject lock;
    if (succeeded && !acquired)
        succeeded = restClient_.isModelLocked(modelId, lock, error, heldElsewhere);
    const QString holder = lock.value("User").toString();
    if (succeeded && heldElsewhere && holder == lastUsername_) {
        const int choice = ask("Failed to lock model.",
                               "Model locked by you on " + lock.value("Computer").toString() + ".\n" +
                                   "Break the lock or save a local copy for offline use?",
                               {"Break Lock", "Save Offline", "Cancel"});
        if (choice == 0) {
            succeeded = restClient_.lockModel(modelId, error, true, acquired);
            if (acquired)
                heldElsewhere = false;
        } else if (choice == 1) {
            offlineCopy = true;
        } else {
            return "Cancelled";
        }
    }
    if (succeeded && heldElsewhere && !offlineCopy) {
        if (error.isEmpty())
            error = "Model locked by " + holder + " on " + lock.value("Computer").toString() + " from " +
                    lock.value("Application").toString() + " at " + lock.value("Date").toString();
        if (ask("Failed to lock model.", error + "\nSave a local copy for offline use?", {"Yes", "No"}) != 0)
            return "Cancelled";
        offlineCopy = true;
    }
    if (!succeeded)
        return {};
    // Only a lock that this call took is released when the download fails.
    const bool tookLock = acquired && !heldElsewhere && !offlineCopy;
    const auto release = [&] {
        if (tookLock) {
            QString ignored;
            bool unlocked = false;
            restClient_.unlockModel(modelId, ignored, unlocked);
        }
    };

    progress.phase("Get Latest Version Details.");
    versionId = restClient_.getLatestVersion(modelId, false, error);
    std::string target;
    if (offlineCopy) {
        const QString chosen =
            QFileDialog::getExistingDirectory(EditorContext::mainWindow(), "Choose folder to save offline copy to.",
                                              QString(), QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
        if (chosen.isEmpty())
            return "Cancelled";
        target = QFileInfo(chosen).canonicalFilePath().toStdString();
    } else {
        target = cache_->getModelVersionFolderName(modelId, versionId, true);
    }
    if (target.empty()) {
        release();
        if (error.isEmpty())
            error = "Not a version of the store: \"" + versionId + "\"";
        return {};
    }

    bool resultsWanted = false;
    if (hasResults && graphicalPopups_)
        resultsWanted =
            ask("Download Results.",
                "There are full CFD results for this model stored in the Model Store, do you want to download "
                "them?\nThis will increase download time but will allow the plotting of result planes and "
                "streamline results.",
                {"Yes", "No"}) == 0;

    progress.phase("Download Files.");
    const std::string cacheFolder = cache_->getModelDBCacheFolderName(modelId);
    ModelFiles files;
    files.setExtractBehaviour({resultsWanted, true, true, target, cacheFolder});
    bool resultsFailed = false;
    const bool fetched = [&] {
        const Profiling::ProfileScope filesTiming("DownloadFiles");
        return restClient_.getModelFilesById(modelId, versionId, files, error, resultsFailed);
    }();
    if (!fetched || files.getModelFilename().empty()) {
        release();
        if (fetched)
            error = "Latest Version does not have a model file.";
        return {};
    }
    const std::string modelPath = files.getModelFilename();

    const ModelResource& local = files.getResultArchiveResource(false).storeId.empty()
                                     ? files.getResultArchiveResource(true)
                                     : files.getResultArchiveResource(false);
    QString resultId = q(local.storeId);
    std::string resultPath = resultId.isEmpty() ? std::string() : local.localPath;
    if (resultId.isEmpty() && !hasResults) {
        bool found = false;
        QString name;
        QJsonObject thisVersion, resultsVersion;
        if (restClient_.getLatestResultDetails(modelId, found, resultId, name, thisVersion, resultsVersion) &&
            graphicalPopups_ && isPlainName(resultId.toStdString()) &&
            isPlainName(QFileInfo(name).fileName().toStdString()) &&
            ask("Download Older Results.",
                "There are no full CFD results for this version of the model. There are results for an older "
                "version.\n\nResults for Version: " +
                    QString::number(resultsVersion.value("Revision Number").toInt()) + ", " +
                    QDateTime::fromString(resultsVersion.value("Date").toString(), Qt::ISODateWithMs).toString() +
                    "\nThis Version: " + QString::number(thisVersion.value("Revision Number").toInt()) + ", " +
                    QDateTime::fromString(thisVersion.value("Date").toString(), Qt::ISODateWithMs).toString() +
                    "\n\nDownloading these results will allow plotting of result planes and streamlines, but will "
                    "increase download time.\n\nDo you want to download the full CFD results?",
                {"Yes", "No"}) == 0) {
            ModelFiles cached;
            if (const QJsonObject manifest = localManifest(cacheFolder); !manifest.isEmpty())
                cached.populateLocalResources(manifest, cacheFolder);
            const ModelResource previous = cached.getResultArchiveResource(true);
            const std::string wanted = target + "/" + QFileInfo(name).fileName().toStdString();
            const Profiling::ProfileScope resultsTiming("DownloadResultsFile");
            // The cached archive is copied only while it is there; one that was deleted is fetched again.
            if (q(previous.storeId) == resultId && QFileInfo::exists(q(previous.localPath))) {
                QFile::remove(q(wanted));
                resultsFailed = !QFile::copy(q(previous.localPath), q(wanted));
            } else if (restClient_.downloadFile(resultId, ModelFiles::resultCategory, q(wanted), error)) {
                // The cached archive gives way, and the manifest names the new one, only once it is here.
                if (!previous.localPath.empty() && previous.localPath != wanted)
                    QFile::remove(q(previous.localPath));
                cached.updateLocalResultArchiveResource(resultId, wanted, QFileInfo(name).fileName().toStdString());
                writeLocalManifest(cacheFolder, cached.getManifest(true));
            } else {
                resultsFailed = true;
            }
            resultPath = wanted;
        }
    }
    progress.phase("Unzip Results.");
    if (!resultPath.empty() && !resultsFailed) {
        const Profiling::ProfileScope unzipTiming("UnzipResultsFile");
        FileSystem::ZipArchive archive(resultPath, FileSystem::ZipArchive::OpenMode::Read);
        if (archive.isOpen())
            archive.extractFromZip(target);
    }
    if (!offlineCopy)
        cache_->recordDownload(modelId, versionId);
    return modelPath;
}

void ModelServerClient::unlockModel(EntityModel::Entity* model)
{
    unlockModel(EntityModel::getStringValue(model, EntityModel::Model_Id_t));
}

void ModelServerClient::unlockModel(const std::string& modelId)
{
    if (modelId.empty())
        return;
    QString error;
    bool unlocked = false;
    restClient_.unlockModel(q(modelId), error, unlocked);
}

void ModelServerClient::relockModel(EntityModel::Entity* model, const QString& modelId, const QString& versionId)
{
    if (modelId.isEmpty())
        return;
    QString error;
    bool acquired = false;
    restClient_.lockModel(modelId, error, false, acquired);
    if (!model)
        return;
    EntityModel::EntityEditor::setValueNoThrow(*model, EntityModel::Model_Store_Record_t / EntityModel::Model_Id_t,
                                               modelId.toStdString());
    EntityModel::EntityEditor::setValueNoThrow(
        *model, EntityModel::Model_Store_Record_t / EntityModel::Model_Version_Id_t, versionId.toStdString());
}

QDateTime ModelServerClient::getLastCheckInDate(const QString& modelId)
{
    QJsonObject version;
    QString error;
    restClient_.getLatestRoomVersion(modelId, false, version, error);
    return QDateTime::fromString(version.value("Date").toString(), Qt::ISODateWithMs);
}

// Upload, the loading bay and libraries, through the model importer.

ModelStoreCheckIn ModelServerClient::checkIn()
{
    return ModelStoreCheckIn(restClient_, {EditorContext::mainWindow(), readOnly_, graphicalPopups_});
}

bool ModelServerClient::uploadModel(const std::string& modelFile, EntityModel::ChangeManager* manager,
                                    const std::string& workFile, bool unattended)
{
    ModelStoreCheckIn writer = checkIn();
    const bool uploaded = writer.uploadModel(modelFile, manager, workFile, unattended);
    if (uploaded)
        dialogChoice_ = writer.getDialogChoice();
    return uploaded;
}

void ModelServerClient::recordStoreData(EntityModel::Entity* model, const QString& modelId, const QString& versionId,
                                        const QString& modelName, bool clearRecord)
{
    if (!model)
        return;
    EntityModel::ChangeManager manager(EntityModel::modelDataFactory(), *model, {});
    checkIn().recordStoreData(manager, {}, modelId, versionId, modelName, clearRecord);
}

bool ModelServerClient::saveLibraryToStore(LibraryManager::Library* library)
{
    // A read-only connection refuses before it connects.
    return library && (isReadOnly() || validateDatabaseConnection()) &&
           checkIn().saveLibraryToStore(library->manager(), library->getLibraryPath());
}

bool ModelServerClient::listLoadingBay(std::vector<LoadingBayItem>& items, QString& error)
{
    return LoadingBayClient(restClient_, readOnly_).listLoadingBay(items, error);
}

QString ModelServerClient::addItemToLoadingBay(EntityModel::Entity* item, const QString& itemId, const QString& folder,
                                               QString& error, bool undoable)
{
    return loadingBay().addItemToLoadingBay(item, itemId, folder, error, undoable);
}

bool ModelServerClient::downloadLoadingBayItem(const QString& id, std::vector<EntityModel::Entity*>& items,
                                               QString& error)
{
    std::vector<EntityModel::EntityPtr> loaded;
    if (!LoadingBayClient(restClient_, readOnly_).downloadLoadingBayItem(id, loaded, error))
        return false;
    // The caller owns what it is handed.
    for (EntityModel::EntityPtr& entity : loaded)
        items.push_back(entity.release());
    return true;
}

bool ModelServerClient::editLoadingBayItem(EntityModel::Entity* item, const QString& id, QString& error)
{
    return loadingBay().editLoadingBayItem(item, id, error);
}

bool ModelServerClient::removeLoadingBayItem(EntityModel::Entity* item, const QString& id, QString& error,
                                             bool undoable)
{
    return loadingBay().removeLoadingBayItem(item, id, error, undoable);
}

bool ModelServerClient::downloadTextureFile(const QString& fileId, std::string& localPath, QString& error)
{
    QTemporaryFile file(QDir::tempPath() + "/TextureXXXXXX");
    file.setAutoRemove(false);
    if (!file.open()) {
        error = "No temporary file for the texture";
        return false;
    }
    file.close();
    if (!restClient_.downloadFile(fileId, "TextureFiles", file.fileName(), error)) {
        file.remove();
        return false;
    }
    localPath = file.fileName().toStdString();
    return true;
}

bool ModelServerClient::loadLibraryMap(const QString& mapName, QJsonObject& map)
{
    return LoadingBayClient(restClient_).loadLibraryMap(mapName, map);
}

bool ModelServerClient::saveLibraryMap(const QJsonObject& map)
{
    return LoadingBayClient(restClient_).saveLibraryMap(map);
}

bool ModelServerClient::addAssetNotes(const QString& modelId, const QString& assetId, const QString& note,
                                      QString& error)
{
    return restClient_.addAssetNotes(modelId, assetId, note, error);
}

bool ModelServerClient::listAssetNotes(const QString& modelId, const QString& assetId, QJsonArray& notes,
                                       QString& error)
{
    return restClient_.listAssetNotes(modelId, assetId, notes, error);
}

LoadingBayClient& ModelServerClient::loadingBay()
{
    // Undo steps of the bay hold on to it, so it lives as long as the client.
    if (!loadingBay_)
        loadingBay_ = std::make_unique<LoadingBayClient>(
            restClient_, [this] { return isReadOnly(); }, [this] { return graphicalPopups_; });
    return *loadingBay_;
}

} // namespace ModelServer
