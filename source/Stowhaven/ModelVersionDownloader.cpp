#include "Stowhaven/ModelVersionDownloader.h"

#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Zip/ZipArchive.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/ModelCache.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>

namespace ModelServer {

namespace {

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

/// The folder part of a relative name, without its last "/".
std::string folderOf(const std::string& name)
{
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : name.empty() ? folder : folder + "/" + name;
}

} // namespace

ModelVersionDownloader::ModelVersionDownloader(ModelStoreRoomRestClient* client, const QString& archivePath)
    : roomClient_(client),
      tempDirectory_(QDir::tempPath() + "/" + QFileInfo(archivePath).completeBaseName() + "-XXXXXX"),
      archivePath_(archivePath)
{
}

ModelVersionDownloader::~ModelVersionDownloader()
{
    if (archive_)
        archive_->discard();
}

void ModelVersionDownloader::step()
{
    if (progress_)
        progress_->incrementProgressSteps(1);
}

void ModelVersionDownloader::addToArchive(const QJsonDocument& document, const QString& fileName,
                                          const std::string& folder)
{
    const std::string inArchive = join(join("Diagnostics", folder), fileName.toStdString());
    if (!isSafeRelativeName(inArchive))
        return;
    const QString local = tempModelFolder() + "/" + q(inArchive);
    QDir().mkpath(QFileInfo(local).path());
    QSaveFile file(local);
    if (!file.open(QIODevice::WriteOnly) || file.write(document.toJson(QJsonDocument::Indented)) < 0 || !file.commit())
        return;
    addEntry(local.toStdString(), inArchive);
}

void ModelVersionDownloader::addEntry(const std::string& local, const std::string& inArchive)
{
    // An entry that is named outside the archive's folders, or cannot be added, leaves the archive incomplete.
    if (!error_.isEmpty())
        return;
    if (!isSafeRelativeName(inArchive))
        error_ = "Not a name for an archive entry: \"" + q(inArchive) + "\"";
    else if (!archive_->addToZipAs(local, inArchive))
        error_ = "Cannot add " + q(inArchive) + " to " + archivePath_ + ": " + q(archive_->error());
}

bool ModelVersionDownloader::downloadModelVersion(const QString& modelId, const QString& versionId, bool includeResults,
                                                  bool includeDiagnostics)
{
    error_.clear();
    if (progress_)
        progress_->totalProgressSteps(2 + (includeResults ? 1 : 0) + (includeDiagnostics ? 4 : 0));
    if (!tempDirectory_.isValid()) {
        error_ = "Cannot make a temporary folder";
        return false;
    }
    const std::string cache = ModelCache().getModelDBCacheFolderName(modelId);
    if (cache.empty()) {
        error_ = "Not a model of the store: \"" + modelId + "\"";
        return false;
    }
    const std::string files = tempModelFolder().toStdString() + "/Files";
    ModelFiles modelFiles;
    // The results are fetched but not unpacked: the version's result archive goes in whole, as the store holds it,
    // rather than as the files unpacked beside the model's, which would enter the archive a second time.
    modelFiles.setExtractBehaviour({includeResults, true, false, files, cache});
    bool resultsFailed = false;
    // A store that cannot be reached fails the download with its reason: answering success with no archive written
    // would leave the caller to offer a file that is not there.
    if (!roomClient_->getModelFilesById(modelId, versionId, modelFiles, error_, resultsFailed))
        return false;
    error_.clear();
    step();

    archive_ = std::make_unique<FileSystem::ZipArchive>();
    if (!archive_->open(archivePath_.toStdString(), FileSystem::ZipArchive::OpenMode::Create)) {
        error_ = "Cannot write " + archivePath_ + ": " + q(archive_->error());
        archive_.reset();
        return false;
    }
    // Every file at its own name in the version, whatever list it came from: the client has placed each one there.
    for (const ModelResource& resource : modelFiles.localResources()) {
        if (resource.category == ModelFiles::resultCategory)
            continue;
        addEntry(resource.localPath, resource.fileName);
    }
    step();

    if (includeResults) {
        const ModelResource& results = modelFiles.getResultArchiveResource(true);
        if (!results.localPath.empty())
            addEntry(results.localPath, results.fileName);
        step();
    }

    if (includeDiagnostics) {
        QJsonArray requests;
        QString ignored;
        if (roomClient_->listChangeRequests(modelId, false, requests, ignored)) {
            QSet<QString> libraryPaths;
            int deltas = 0;
            for (const QJsonValue& value : requests) {
                const QJsonObject request = value.toObject();
                if (request.value("Model Version Id").toString() != versionId)
                    continue;
                const QString number = request.value("ChangeNumber").toString();
                addToArchive(QJsonDocument(request), number + ".json", {});
                const QString delta = request.value("ModelDeltaFileID").toString();
                // The first delta keeps the archive's usual name; later ones are told apart by their change number.
                const QString name = deltas == 0 ? "ModelDelta.delta" : "ModelDelta_" + number + ".delta";
                const QString local = tempModelFolder() + "/" + name;
                if (!delta.isEmpty() && isPlainName(name.toStdString()) &&
                    roomClient_->downloadFile(delta, "ModelDeltaFiles", local, ignored)) {
                    addEntry(local.toStdString(), "Diagnostics/" + name.toStdString());
                    ++deltas;
                }
                for (const QJsonValue& change : request.value("changes").toArray())
                    for (const char* key : {"cabinet", "equipment", "powerStrip"}) {
                        const QString path = change.toObject().value(key).toObject().value("Library_Path").toString();
                        if (!path.isEmpty())
                            libraryPaths.insert(path);
                    }
            }
            step();
            for (const QString& path : libraryPaths) {
                QJsonObject item;
                if (!isSafeRelativeName(path.toStdString()) || !roomClient_->getLibraryItem(path, item, ignored))
                    continue;
                const std::string name = QFileInfo(path).fileName().toStdString();
                const std::string folder = folderOf(path.toStdString());
                addToArchive(QJsonDocument(item), q(name) + ".json", folder);
                const QString itemId = item.value("_id").toString();
                QString fileId;
                if (itemId.isEmpty() || !roomClient_->hasFile(itemId + ".item", "LibraryItemFiles", fileId, ignored))
                    continue;
                const std::string inArchive = join(join("Diagnostics", folder), name + ".item");
                const QString local = tempModelFolder() + "/" + q(inArchive);
                QDir().mkpath(QFileInfo(local).path());
                if (roomClient_->downloadFile(fileId, "LibraryItemFiles", local, ignored))
                    addEntry(local.toStdString(), inArchive);
            }
        }
        step();
        QJsonObject version;
        if (roomClient_->getRoomVersion(modelId, versionId, version, ignored))
            addToArchive(QJsonDocument(version), "ModelVersion.json", {});
        step();
        QJsonArray assets;
        if (roomClient_->listAssets(modelId, versionId, assets, ignored))
            addToArchive(QJsonDocument(assets), "Assets.json", {});
        step();
    }

    if (!error_.isEmpty()) {
        archive_->discard();
        archive_.reset();
        return false;
    }
    const bool written = archive_->close();
    if (!written)
        error_ = "Cannot write " + archivePath_ + ": " + q(archive_->error());
    archive_.reset();
    return written;
}

} // namespace ModelServer
