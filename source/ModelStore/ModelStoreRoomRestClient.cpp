#include "ModelStore/ModelStoreRoomRestClient.h"

#include "Foundation/FileSystem/FileLock.h"
#include "Foundation/Zip/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

#include <optional>

namespace ModelServer {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

bool isModelFileName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "room" || suffix == "equipment" || suffix == "xml";
}

/// The shallowest model file among the unpacked paths.
std::string modelFileAmong(const std::vector<std::string>& paths)
{
    std::string best;
    for (const std::string& path : paths)
        if (isModelFileName(q(path)) &&
            (best.empty() || std::count(path.begin(), path.end(), '/') < std::count(best.begin(), best.end(), '/')))
            best = path;
    return best;
}

/// Copies `source` over `destination` through a file of its own beside it, renamed into place whole: a failed copy
/// leaves the file that was there, and copies of the same file at once each give a whole one.
bool copyAside(const QString& source, const QString& destination)
{
    QFile from(source);
    QSaveFile to(destination);
    if (!from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    while (!(chunk = from.read(1 << 20)).isEmpty())
        if (to.write(chunk) != chunk.size())
            return false;
    return from.error() == QFileDevice::NoError && to.commit();
}

/// Records the files of this fetch in the cache's manifest, which keeps what it recorded of other files that are
/// still there, such as the result archive of an older version.
bool writeManifest(const std::string& folder, const QJsonObject& manifest)
{
    QJsonArray files = manifest.value("Files").toArray();
    QSet<QString> ids;
    for (const QJsonValue& entry : files)
        ids.insert(entry.toObject().value("Id").toString());
    // Other processes record their fetches too: one at a time, so that none loses what another recorded.
    const FileSystem::FileLock lock(folder + "/manifest.json.lock");
    if (!lock.isLocked())
        return false;
    QFile previous(q(folder) + "/manifest.json");
    if (previous.open(QIODevice::ReadOnly))
        for (const QJsonValue& entry : QJsonDocument::fromJson(previous.readAll()).object().value("Files").toArray()) {
            const QString id = entry.toObject().value("Id").toString();
            if (!ids.contains(id) && QFileInfo(entry.toObject().value("Path").toString()).isFile()) {
                files.append(entry);
                ids.insert(id);
            }
        }
    previous.close();
    QSaveFile file(q(folder) + "/manifest.json");
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(QJsonObject{{"Files", files}}).toJson()) >= 0 &&
           file.commit();
}

} // namespace

bool ModelStoreRoomRestClient::getRoomList(QJsonArray& rooms, QString& error, bool, bool)
{
    return fetch("getRoomList", {}, "rooms", rooms, error);
}

bool ModelStoreRoomRestClient::getRoomVersionList(const QString& modelId, QJsonArray& versions, QString& error)
{
    return fetch("getRoomVersionList", {{"model", modelId}}, "versions", versions, error);
}

bool ModelStoreRoomRestClient::hasModel(const QString& name, QString& modelId, QString& error)
{
    QJsonObject reply;
    if (!call("hasModel", {{"name", name}}, reply, error))
        return false;
    modelId = reply.value("id").toString();
    return reply.value("found").toBool();
}

bool ModelStoreRoomRestClient::hasModel(const QString& modelId, QString& error)
{
    QJsonObject reply;
    return call("hasModel", {{"model", modelId}}, reply, error) && reply.value("found").toBool();
}

bool ModelStoreRoomRestClient::sendPackage(ModelFiles& package, QJsonObject& version, QString& error)
{
    QJsonArray files;
    for (const ModelResource& resource : package.getDBResources()) {
        if (!isSafeRelativeName(resource.fileName)) {
            error = "A version's file needs a relative name: \"" + q(resource.fileName) + "\"";
            return false;
        }
        QString id;
        if (!uploadFile(q(resource.localPath), q(resource.fileName), q(resource.category), id, error))
            return false;
        files.append(QJsonObject{{"Category", q(resource.category)},
                                 {"Name", q(resource.fileName)},
                                 {"Id", id},
                                 {"Description", q(resource.description)}});
        if (resource.category == ModelFiles::imageCategory)
            version.insert("Image Id", id);
    }
    version.insert("Manifest", QJsonObject{{"Files", files}});
    return true;
}

QString ModelStoreRoomRestClient::addModel(const QJsonObject& model, const QJsonObject& version,
                                           const QJsonObject& comment, ModelFiles& package, QString& error)
{
    QJsonObject record = version;
    record.insert("Comment", comment.value("Comment"));
    if (!sendPackage(package, record, error))
        return {};
    QJsonObject reply;
    if (!call("addModel", {{"model", model}, {"version", record}}, reply, error))
        return {};
    return reply.value("id").toString();
}

QString ModelStoreRoomRestClient::updateModel(const QString& modelId, const QJsonObject& version,
                                              const QJsonObject& comment, ModelFiles& package, QString& error)
{
    QJsonObject record = version;
    record.insert("Comment", comment.value("Comment"));
    if (!sendPackage(package, record, error))
        return {};
    QJsonObject reply;
    if (!call("updateModel", {{"model", modelId}, {"version", record}}, reply, error))
        return {};
    return reply.value("id").toString();
}

QString ModelStoreRoomRestClient::getLatestVersion(const QString& modelId, bool, QString& error)
{
    QJsonObject version;
    if (!getLatestRoomVersion(modelId, false, version, error))
        return {};
    return version.value("_id").toString();
}

bool ModelStoreRoomRestClient::getLatestRoomVersion(const QString& modelId, bool, QJsonObject& version, QString& error)
{
    return fetch("getLatestRoomVersion", {{"model", modelId}}, "version", version, error);
}

bool ModelStoreRoomRestClient::getRoomVersion(const QString& modelId, const QString& versionId, QJsonObject& version,
                                              QString& error)
{
    return fetch("getRoomVersion", {{"model", modelId}, {"version", versionId}}, "version", version, error);
}

bool ModelStoreRoomRestClient::deleteModel(const QString& modelId, QString& error)
{
    return call("deleteModel", {{"model", modelId}}, error);
}

bool ModelStoreRoomRestClient::deleteModelVersion(const QString& modelId, const QString& versionId, QString& error)
{
    return call("deleteModelVersion", {{"model", modelId}, {"version", versionId}}, error);
}

bool ModelStoreRoomRestClient::deleteModelVersionResults(const QString& modelId, const QString& versionId,
                                                         QString& error)
{
    return call("deleteModelVersionResults", {{"model", modelId}, {"version", versionId}}, error);
}

bool ModelStoreRoomRestClient::lockModel(const QString& modelId, QString& error, bool breakLock, bool& acquired)
{
    acquired = false;
    QJsonObject reply;
    if (!call("lockModel", {{"model", modelId}, {"break", breakLock}}, reply, error))
        return false;
    acquired = reply.value("acquired").toBool();
    return true;
}

bool ModelStoreRoomRestClient::isModelLocked(const QString& modelId, QJsonObject& info, QString& error,
                                             bool& lockedElsewhere)
{
    lockedElsewhere = false;
    QJsonObject reply;
    if (!call("isModelLocked", {{"model", modelId}}, reply, error))
        return false;
    info = reply.value("info").toObject();
    lockedElsewhere = reply.value("lockedElsewhere").toBool();
    return true;
}

bool ModelStoreRoomRestClient::unlockModel(const QString& modelId, QString& error, bool& unlocked)
{
    unlocked = false;
    QJsonObject reply;
    if (!call("unlockModel", {{"model", modelId}}, reply, error))
        return false;
    unlocked = reply.value("unlocked").toBool();
    return true;
}

bool ModelStoreRoomRestClient::unlockModelVersionAfterUpload(const QString& modelId, QString& error)
{
    return call("unlockModelVersionAfterUpload", {{"model", modelId}}, error);
}

bool ModelStoreRoomRestClient::placeFile(const ModelResource& resource, const std::string& cached, ModelFiles& files,
                                         QString& error)
{
    const ModelExtractBehaviour& behaviour = files.extractBehaviour();
    ModelResource local = resource;
    local.localPath = cached;
    if (behaviour.targetFolder.empty() || cached.empty()) {
        files.localResources().push_back(local);
        return true;
    }
    const QString target = q(behaviour.targetFolder);
    if (!QDir().mkpath(target)) {
        error = "Cannot make the folder " + target;
        return false;
    }
    const bool isModel = resource.category == ModelFiles::modelCategory;
    if (isModel && behaviour.unpackModel && QFileInfo(q(resource.fileName)).suffix().toLower() == "zip") {
        FileSystem::ZipArchive archive(cached, FileSystem::ZipArchive::OpenMode::Read);
        const std::optional<FileSystem::ZipArchive::Paths> paths =
            archive.isOpen() ? archive.extractFromZip(behaviour.targetFolder) : std::nullopt;
        if (!paths) {
            error = "Cannot unpack the model archive " + q(resource.fileName) + ": " + q(archive.error());
            return false;
        }
        const std::string model = modelFileAmong(*paths);
        files.setModelFilename(model.empty() ? cached : model);
        files.localResources().push_back(local);
        return true;
    }
    const QString placed = target + "/" + q(resource.fileName);
    if (QFileInfo(placed).absoluteFilePath() != QFileInfo(q(cached)).absoluteFilePath()) {
        QDir().mkpath(QFileInfo(placed).path());
        if (!copyAside(q(cached), placed)) {
            error = "Cannot write " + placed;
            return false;
        }
    }
    local.localPath = placed.toStdString();
    if (isModel)
        files.setModelFilename(local.localPath);
    files.localResources().push_back(local);
    return true;
}

bool ModelStoreRoomRestClient::getModelFilesById(const QString& modelId, const QString& versionId, ModelFiles& files,
                                                 QString& error, bool& resultsFailed)
{
    QJsonObject version;
    if (!getRoomVersion(modelId, versionId, version, error))
        return false;
    files.populateDBResources(version.value("Manifest").toObject());
    files.localResources().clear();
    files.setModelFilename({});
    const ModelExtractBehaviour& behaviour = files.extractBehaviour();
    const std::string store = behaviour.cacheFolder.empty() ? behaviour.targetFolder : behaviour.cacheFolder;
    if (store.empty()) {
        error = "No folder to download into";
        return false;
    }
    if (!QDir().mkpath(q(store))) {
        error = "Cannot make the folder " + q(store);
        return false;
    }
    for (const ModelResource& resource : files.getDBResources()) {
        const bool isResult = resource.category == ModelFiles::resultCategory;
        if (isResult && !behaviour.fetchResults)
            continue;
        if (!isPlainName(resource.storeId) || !isPlainName(resource.category) ||
            !isSafeRelativeName(resource.fileName)) {
            error = "The store names a file that would leave its folder: \"" + q(resource.fileName) + "\"";
            return false;
        }
        const std::string cached = store + "/" + resource.storeId;
        // Another process may fetch the same file into the cache at once: the first downloads it, the others wait
        // and take what it placed. A download straight into the target folder leaves no lock file there.
        std::optional<FileSystem::FileLock> entry;
        if (!behaviour.cacheFolder.empty() && !entry.emplace(cached + ".lock").isLocked()) {
            error = q(entry->error());
            return false;
        }
        QString fileError;
        const bool have = behaviour.reuseCached && QFileInfo(q(cached)).isFile();
        if (!have && !downloadFile(q(resource.storeId), q(resource.category), q(cached), fileError)) {
            if (isResult) {
                resultsFailed = true;
                continue;
            }
            error = "The file \"" + q(resource.fileName) + "\" of version " +
                    QString::number(version.value("Revision Number").toInt()) +
                    " cannot be downloaded from the store: " + fileError;
            return false;
        }
        if (!placeFile(resource, cached, files, error))
            return false;
    }
    if (!behaviour.cacheFolder.empty() && !writeManifest(behaviour.cacheFolder, files.getManifest(true))) {
        error = "Cannot write " + q(behaviour.cacheFolder) + "/manifest.json";
        return false;
    }
    return true;
}

bool ModelStoreRoomRestClient::getModelFilenameById(const QString& modelId, const QString& versionId, ModelFiles& files,
                                                    QString& error)
{
    QJsonObject version;
    if (!getRoomVersion(modelId, versionId, version, error))
        return false;
    files.populateDBResources(version.value("Manifest").toObject());
    const ModelResource& model = files.getResource(false, ModelFiles::modelCategory);
    if (!isSafeRelativeName(model.fileName)) {
        error = "The store names a file that would leave its folder: \"" + q(model.fileName) + "\"";
        return false;
    }
    files.setModelFilename(files.targetFolder() + "/" + model.fileName);
    return true;
}

bool ModelStoreRoomRestClient::getLatestResultDetails(const QString& modelId, bool& found, QString& resultId,
                                                      QString& resultName, QJsonObject& thisVersion,
                                                      QJsonObject& resultsVersion)
{
    found = false;
    QString error;
    QJsonArray versions;
    if (!getRoomVersionList(modelId, versions, error) || versions.isEmpty())
        return false;
    thisVersion = versions.last().toObject();
    for (qsizetype i = versions.size() - 1; i >= 0; --i) {
        const QJsonObject version = versions[i].toObject();
        for (const QJsonValue& entry : version.value("Manifest").toObject().value("Files").toArray())
            if (entry.toObject().value("Category").toString() == ModelFiles::resultCategory) {
                found = true;
                resultId = entry.toObject().value("Id").toString();
                resultName = entry.toObject().value("Name").toString();
                resultsVersion = version;
                return true;
            }
    }
    return false;
}

bool ModelStoreRoomRestClient::uploadReferencefiles(const QString& category, std::vector<ReferenceFile>& files,
                                                    QString& error)
{
    for (ReferenceFile& file : files)
        if (file.id.isEmpty() && !uploadFile(file.path, file.name, category, file.id, error))
            return false;
    return true;
}

bool ModelStoreRoomRestClient::uploadReportFile(const QString& reportFile, const QString& versionId, QString& error)
{
    QString fileId;
    if (!uploadFile(reportFile, QFileInfo(reportFile).fileName(), "ReportFiles", fileId, error))
        return false;
    return call("addReportFile", {{"version", versionId}, {"fileId", fileId}}, error);
}

bool ModelStoreRoomRestClient::addAssets(const QString& modelId, const QString& versionId, const QJsonArray& batch,
                                         QString& error)
{
    return call("addAssets", {{"model", modelId}, {"version", versionId}, {"assets", batch}}, error);
}

bool ModelStoreRoomRestClient::listAssets(const QString& modelId, const QString& versionId, QJsonArray& assets,
                                          QString& error)
{
    return fetch("listAssets", {{"model", modelId}, {"version", versionId}}, "assets", assets, error);
}

QString ModelStoreRoomRestClient::addLibraryItem(const QJsonObject& item, const QJsonObject& details, QString& error)
{
    QJsonObject reply;
    if (!call("addLibraryItem", {{"item", item}, {"details", details}}, reply, error))
        return {};
    return reply.value("id").toString();
}

bool ModelStoreRoomRestClient::getLibraryItem(const QString& libraryPath, QJsonObject& item, QString& error)
{
    return fetch("getLibraryItem", {{"path", libraryPath}}, "item", item, error);
}

bool ModelStoreRoomRestClient::getLibraryIndex(const QString& libraryPath, QJsonArray& items, QString& error)
{
    return fetch("getLibraryIndex", {{"path", libraryPath}}, "items", items, error);
}

bool ModelStoreRoomRestClient::deleteLibraryItem(const QString& itemId, QString& error)
{
    return call("deleteLibraryItem", {{"id", itemId}}, error);
}

bool ModelStoreRoomRestClient::loadLibraryMap(const QString& name, QJsonObject& map, QString& error)
{
    return fetch("loadLibraryMap", {{"name", name}}, "map", map, error);
}

bool ModelStoreRoomRestClient::saveLibraryMap(const QJsonObject& map, QString& error)
{
    return call("saveLibraryMap", {{"map", map}}, error);
}

bool ModelStoreRoomRestClient::addAssetNotes(const QString& modelId, const QString& assetId, const QString& note,
                                             QString& error)
{
    return call("addAssetNotes", {{"model", modelId}, {"asset", assetId}, {"note", note}}, error);
}

bool ModelStoreRoomRestClient::listAssetNotes(const QString& modelId, const QString& assetId, QJsonArray& notes,
                                              QString& error)
{
    return fetch("listAssetNotes", {{"model", modelId}, {"asset", assetId}}, "notes", notes, error);
}

QString ModelStoreRoomRestClient::addAssetToLoadingBay(const QJsonObject& record, const QString& entityFile,
                                                       QString& error)
{
    QString fileId;
    if (!uploadFile(entityFile, QFileInfo(entityFile).fileName(), "LoadingBayFiles", fileId, error))
        return {};
    QJsonObject reply;
    if (!call("addAssetToLoadingBay", {{"record", record}, {"fileId", fileId}}, reply, error))
        return {};
    return reply.value("id").toString();
}

bool ModelStoreRoomRestClient::editLoadingBayItem(const QString& itemId, const QJsonObject& record,
                                                  const QString& entityFile, QString& error)
{
    QString fileId;
    if (!uploadFile(entityFile, QFileInfo(entityFile).fileName(), "LoadingBayFiles", fileId, error))
        return false;
    return call("editLoadingBayItem", {{"id", itemId}, {"record", record}, {"fileId", fileId}}, error);
}

bool ModelStoreRoomRestClient::listLoadingBayAssets(const QString& filter, QJsonArray& items, QString& error)
{
    return fetch("listLoadingBayAssets", {{"filter", filter}}, "items", items, error);
}

bool ModelStoreRoomRestClient::getLoadingBayFile(const QString& itemId, const QString&, const QString& path,
                                                 QString& error)
{
    QJsonObject reply;
    if (!call("getLoadingBayItem", {{"id", itemId}}, reply, error))
        return false;
    return downloadFile(reply.value("item").toObject().value("File Id").toString(), "LoadingBayFiles", path, error);
}

bool ModelStoreRoomRestClient::deleteLoadingBayItem(const QString& itemId, QString& error)
{
    return call("deleteLoadingBayItem", {{"id", itemId}}, error);
}

bool ModelStoreRoomRestClient::listChangeRequests(const QString& modelId, bool, QJsonArray& requests, QString& error)
{
    return fetch("listChangeRequests", {{"model", modelId}}, "requests", requests, error);
}

QString ModelStoreRoomRestClient::addChangeRequest(const QString& modelId, const QJsonObject& document, QString& error)
{
    QJsonObject reply;
    if (!call("addChangeRequest", {{"model", modelId}, {"document", document}}, reply, error))
        return {};
    return reply.value("id").toString();
}

bool ModelStoreRoomRestClient::addedDeltaToChangeRequest(const QString& modelId, const QString& requestId,
                                                         const QString& deltaFileId, QString& error)
{
    QJsonObject reply;
    return call("addedDeltaToChangeRequest", {{"model", modelId}, {"request", requestId}, {"deltaFileId", deltaFileId}},
                reply, error);
}

bool ModelStoreRoomRestClient::mergedChangeRequest(const QString& modelId, const QString& requestId,
                                                   const QString& versionId, QString& error)
{
    return call("mergedChangeRequest", {{"model", modelId}, {"request", requestId}, {"version", versionId}}, error);
}

bool ModelStoreRoomRestClient::getCabinetPermissions(const QString& modelId, QStringList& readOnly,
                                                     QStringList& readWrite, bool& restricted, QString& error)
{
    QJsonObject reply;
    if (!call("getCabinetPermissions", {{"model", modelId}}, reply, error))
        return false;
    restricted = reply.value("Restricted").toBool();
    readOnly.clear();
    readWrite.clear();
    for (const QJsonValue& id : reply.value("ReadOnly").toArray())
        readOnly << id.toString();
    for (const QJsonValue& id : reply.value("ReadWrite").toArray())
        readWrite << id.toString();
    return true;
}

} // namespace ModelServer
