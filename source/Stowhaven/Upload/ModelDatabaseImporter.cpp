#include "Stowhaven/Upload/ModelDatabaseImporter.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntityLoader.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Profiling/ProfileScope.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Zip/ZipArchive.h"
#include "ModelStore/ModelFiles.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "SolveJob/SolveRecord.h"
#include "Stowhaven/AccessDBData.h"
#include "Stowhaven/JsonGeometryGenerator.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/Room/RoomTypes.h"
#include "Stowhaven/Upload/SlotSpaceHandler.h"
#include "Stowhaven/Upload/UploadCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace ModelServer {

using namespace EntityModel;

namespace {

const TypeRef Model_Store_Record_t("Model Store Record"), Model_Id_t("Model Id"),
    Model_Version_Id_t("Model Version Id"), Model_Name_t("Model Name"), Revision_Number_t("Revision Number"),
    Uploaded_By_t("Uploaded By"), Upload_Date_t("Upload Date"), Upload_Time_t("Upload Time");

/// The release that versions record as their maker.
constexpr const char* softwareVersion = "2023.1";

QString q(const std::string& text)
{
    return QString::fromStdString(text);
}

/// A version-managed model file: its extension is ".manager", in that case exactly.
bool isVersionManagerFile(const QString& path)
{
    return path.endsWith(".manager");
}

std::string recordText(const Entity* model, TypeRef member)
{
    return getStringValue(model, Model_Store_Record_t / member);
}

/// One operation's run on a progress display: its title and step count first, a message and a step a stage, and
/// the end however the operation ends. The store client reports its transfers to the same display during the run,
/// and to what it had before afterwards, so that it never keeps a display that its owner may delete. Without a display
/// it does nothing.
class ProgressRun {
public:
    ProgressRun(Tools::ToolProgress* progress, ModelStoreRoomRestClient* client, const std::string& title, int steps)
        : progress_(progress), client_(client)
    {
        if (!progress_)
            return;
        if (client_) {
            previous_ = client_->progress();
            client_->setProgress(progress_);
        }
        progress_->reset();
        progress_->message(title);
        if (progress_->getSectionIndex() >= 0)
            progress_->setSectionSteps(steps);
        else
            progress_->totalProgressSteps(steps);
    }
    ProgressRun(const ProgressRun&) = delete;
    ProgressRun& operator=(const ProgressRun&) = delete;
    ~ProgressRun()
    {
        if (!progress_)
            return;
        if (client_)
            client_->setProgress(previous_);
        progress_->finished(false);
        progress_->closeProgress();
    }

private:
    Tools::ToolProgress* progress_;
    ModelStoreRoomRestClient* client_;
    Tools::ToolProgress* previous_ = nullptr;
};

void stage(Tools::ToolProgress* progress, const std::string& text)
{
    if (!progress)
        return;
    progress->message(text);
    progress->incrementProgressSteps(1);
}

} // namespace

ModelDatabaseImporter::ModelDatabaseImporter(ModelStoreRoomRestClient* client)
    : timestamp_(QDateTime::currentDateTime()), client_(client), slotSpace_(SlotSpaceHandler::acquire())
{
}

ModelDatabaseImporter::ModelDatabaseImporter(const ModelDatabaseImporter& other) = default;
ModelDatabaseImporter& ModelDatabaseImporter::operator=(const ModelDatabaseImporter& other) = default;

ModelDatabaseImporter::~ModelDatabaseImporter()
{
    // The editor must not keep a model that goes with the last importer that holds it.
    if (ownedModel_ && ownedModel_.use_count() == 1 && EntityEditor::getRootEntity() == loadedModel_)
        EntityEditor::setRootEntity(nullptr);
}

// Preparing

bool ModelDatabaseImporter::prepareNewModel(const QString& modelFile)
{
    if (changeManager_ && !ownsChangeManager_) {
        loadError_ = "The importer holds a model of its caller's";
        return false;
    }
    modelFilePath_ = modelFile;
    thumbnailPath_.clear();
    // Loading is all there is to it: this system has no calculation modules to tell of a model, a referenced file is
    // resolved against the model's folder whenever it is read, so nothing needs fixing up, and the power totals are
    // derived by the calculators of the pre-upload checks when the upload runs them.
    try {
        const DataFactory& factory = modelDataFactory();
        ModelFile file = EntityLoader(factory).loadModel(modelFile.toStdString());
        auto model = std::make_shared<EntityPtr>(std::move(file.root));
        auto manager =
            std::make_shared<ChangeManager>(factory, **model, modelFile.toStdString(), std::move(file.versions));
        ownedModel_ = std::move(model);
        ownedManager_ = std::move(manager);
        changeManager_ = ownedManager_.get();
        ownsChangeManager_ = true;
        loadedModel_ = ownedModel_->get();
        dataVersion_ = file.dataVersion;
        // Of a version-managed file the store takes the first version, whichever the file left current.
        if (isVersionManagerFile(modelFile)) {
            const std::vector<ModelVersion*> versions = changeManager_->getOrderedFutures();
            if (!versions.empty())
                changeManager_->setCurrentVersion(*versions.front());
        }
        // What this importer does to a first version, a merge above all, is its delta: it starts from the file.
        if (!changeManager_->getCurrentVersion().getParent())
            changeManager_->clearDelta(changeManager_->getCurrentVersion());
        EntityEditor::setRootEntity(loadedModel_);
        loadError_.clear();
        return true;
    } catch (const std::exception& failure) {
        loadError_ = QString::fromStdString(failure.what());
        return false;
    }
}

bool ModelDatabaseImporter::prepareNewModel(const QString& modelFile, ChangeManager* manager,
                                            const std::string& thumbnailPath)
{
    unload();
    modelFilePath_ = modelFile;
    changeManager_ = manager;
    ownsChangeManager_ = false;
    thumbnailPath_ = thumbnailPath;
    loadedModel_ = manager ? &manager->getLoadedEntity() : nullptr;
    dataVersion_ = modelDataFactory().getVersion();
    return loadedModel_ != nullptr;
}

void ModelDatabaseImporter::unload()
{
    if (ownedModel_ && ownedModel_.use_count() == 1 && EntityEditor::getRootEntity() == loadedModel_)
        EntityEditor::setRootEntity(nullptr);
    ownedManager_.reset();
    ownedModel_.reset();
    changeManager_ = nullptr;
    ownsChangeManager_ = false;
    loadedModel_ = nullptr;
}

// Names and facts

QString ModelDatabaseImporter::getModelName()
{
    if (!modelName_.isEmpty())
        return modelName_;
    if (const std::string stored = recordText(loadedModel_, Model_Name_t); !stored.empty())
        return q(stored);
    return QFileInfo(modelFilePath_).completeBaseName();
}

bool ModelDatabaseImporter::hasExistingModel(const QString& name)
{
    QString id, error;
    return client_ && client_->hasModel(name, id, error) && !id.isEmpty();
}

bool ModelDatabaseImporter::hasResults() const
{
    if (!changeManager_)
        return false;
    const QString base = QFileInfo(modelFilePath_).path() + "/" + QFileInfo(modelFilePath_).completeBaseName();
    const QString folder = base + "/" + q(changeManager_->getCurrentVersionFolder());
    return QDir(folder).exists() && !QDir(folder).isEmpty();
}

bool ModelDatabaseImporter::getModelDetails(QString& lastModifiedBy, QString& lastModifiedOn, QString& latestRevision,
                                            QString& localRevision)
{
    const QString modelId = q(recordText(loadedModel_, Model_Id_t));
    if (!loadedModel_ || modelId.isEmpty() || !client_)
        return false;
    localRevision = q(recordText(loadedModel_, Revision_Number_t));
    QJsonObject latest;
    QString error;
    if (!client_->getLatestRoomVersion(modelId, false, latest, error))
        return false;
    latestRevision = QString::number(latest.value("Revision Number").toInt());
    lastModifiedBy = latest.value("User").toString();
    lastModifiedOn = QDateTime::fromString(latest.value("Date").toString(), Qt::ISODate).toString("dd:MM:yyyy");
    return true;
}

// The records of an upload

QJsonObject ModelDatabaseImporter::getModelJSON(Entity* bounding) const
{
    const_cast<ModelDatabaseImporter*>(this)->getModelName();
    return {{"Type", bounding ? q(bounding->getType().getName()) : QString()},
            {"Name", const_cast<ModelDatabaseImporter*>(this)->getModelName()},
            {"EntityID", bounding ? q(bounding->getID()) : QString()}};
}

QJsonObject ModelDatabaseImporter::getModelVersionJSON(double dataVersion, const std::string& software)
{
    return {{"Name", getModelName()}, {"Data Version", dataVersion}, {"Software Version", q(software)}};
}

QJsonObject ModelDatabaseImporter::getCommentJson(const QString& comment, const ModelVersion* version) const
{
    // A version keeps no description or date of its own here: its label describes it, and the upload's time stands for
    // its date (the store dates each version itself in any case, and takes only the comment of this record).
    QJsonObject record{{"User", client_ ? client_->userName() : QString()},
                       {"Comment", version ? comment + " " + q(version->getLabel()) : comment},
                       {"Date", timestamp_.toString(Qt::ISODate)}};
    return record;
}

// Packing

void ModelDatabaseImporter::addModelFile(const std::string& root, const std::string& relativeFolder,
                                         const QString& category, ModelFiles& files) const
{
    const QString folder = q(relativeFolder.empty() ? root : root + "/" + relativeFolder);
    if (!QFileInfo(folder).isDir())
        return;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (entry.fileName().startsWith('.') || entry.isSymLink())
            continue;
        const std::string name = entry.fileName().toStdString();
        const std::string relative = relativeFolder.empty() ? name : relativeFolder + "/" + name;
        if (entry.isDir())
            addModelFile(root, relative, category, files);
        else
            files.addDBResource(entry.filePath().toStdString(), relative, category.toStdString());
    }
}

bool ModelDatabaseImporter::zipVersion(ModelVersion& version, const std::string& modelFileName, const std::string& base,
                                       ModelFiles& files, ResultsOption results, const std::string& uploadFolder,
                                       QString& error)
{
    stage(progress_, "Generate model zip file.");
    const std::string archive = uploadFolder + modelFileName;
    {
        const Profiling::ProfileScope exportTiming("ExportModelVersion");
        changeManager_->setCurrentVersion(version);
        try {
            changeManager_->exportVersion(version, archive, {.zipped = true});
        } catch (const std::exception& failure) {
            error = "The model could not be exported: " + QString::fromStdString(failure.what());
            return false;
        }
    }
    const std::string modelFolder = q(base).section('/', 0, -2).toStdString() + "/";
    const std::string baseName = q(base).section('/', -1).toStdString();
    const std::string versionFolder = version.getFolder();
    {
        const Profiling::ProfileScope filesTiming("ZipModelVersionFiles");
        // The image comes from the caller that holds the model open (the second form of prepareNewModel). A model file
        // has none to give: the loader reads a zipped model file only when the model is all that it holds.
        if (!thumbnailPath_.empty() && QFile::exists(q(thumbnailPath_))) {
            FileSystem::ZipArchive zip(archive, FileSystem::ZipArchive::OpenMode::Append);
            if (zip.replaceInZip(thumbnailPath_, "thumbnail.png") && zip.close())
                files.addDBResource(thumbnailPath_, "thumbnail.png", UploadCategories::modelImages);
        }
        files.addDBResource(archive, modelFileName, UploadCategories::models);
        for (const auto& [folder, category] : {std::pair{"textures", UploadCategories::textures},
                                               std::pair{"ImportedGeometry", UploadCategories::importedGeometry},
                                               std::pair{"Reports", UploadCategories::reports}}) {
            const std::string relative = baseName + "/" + folder;
            if (QFileInfo(q(modelFolder + relative)).isDir())
                addModelFile(modelFolder.substr(0, modelFolder.size() - 1), relative, category, files);
        }
        const std::string resultsFile = baseName + "/" + versionFolder + "/" + versionFolder + ".simulationresults";
        if (QFile::exists(q(modelFolder + resultsFile)))
            files.addDBResource(modelFolder + resultsFile, resultsFile, UploadCategories::simulationResults);
    }

    if (results != ResultsOption::NoResults && hasResults()) {
        // Results are deflated as the archive is written, so that the version's own files stay as they are: there is no
        // compression in place to undo afterwards. Nor, therefore, are there sections of a compression and of its
        // undoing ("CompressModelResults", "CleanupCompressModelResults"): the deflating is timed with the zipping.
        if (results == ResultsOption::CompressedResults)
            stage(progress_, "Compress results.");
        stage(progress_, "Generate results zip file.");
        const Profiling::ProfileScope resultsTiming("ZipModelResultFiles");
        const std::string zipName = baseName + "_results.zip";
        FileSystem::ZipArchive zip(uploadFolder + zipName, FileSystem::ZipArchive::OpenMode::Create);
        // Compressed results are deflated as far as they go; the others are stored as they are, to be quick.
        zip.setCompressionLevel(results == ResultsOption::CompressedResults ? 9 : 0);
        zip.addIgnoreFileExtensionOnZip(".simulationresults");
        zip.addIgnoreFileExtensionOnZip(".backup_");
        const std::string source = base + "/" + versionFolder;
        if (!zip.addToZipAs(source, baseName + "/" + versionFolder) || !zip.close()) {
            error = "The results could not be packed: " + QString::fromStdString(zip.error());
            return false;
        }
        files.addDBResource(uploadFolder + zipName, baseName + "/" + versionFolder + "/" + zipName,
                            UploadCategories::results);
    }
    return true;
}

// The upload

bool ModelDatabaseImporter::addNewModel(const UploadOptions& options, QString& error, bool unlockAfterUpload)
{
    uploadComment_ = options.comment;
    timestamp_ = options.uploadTime.isValid() ? options.uploadTime : QDateTime::currentDateTime();
    const ProgressRun run(progress_, client_, "Upload Model to Model Store.",
                          options.resultsOption == ResultsOption::NoResults ? 5 : 7);
    if (!loadedModel_ || !changeManager_ || !client_)
        return false;

    ModelFiles package;
    const bool managed = isVersionManagerFile(modelFilePath_);
    const QString source = managed ? modelFilePath_.chopped(8) + ".room" : modelFilePath_;
    std::string modelFileName = QFileInfo(source).fileName().toStdString();
    const std::string base =
        (QFileInfo(modelFilePath_).path() + "/" + QFileInfo(modelFilePath_).completeBaseName()).toStdString();
    if (modelFileName.empty())
        modelFileName = FileSystem::Path::makeGoodFileName(loadedModel_->getName()) + ".room";
    // The version goes to the store as an archive, whose name says so: a model read from plain XML is stored under the
    // extension of its kind's zipped files, which every program reads. Versions stored before under the XML name are
    // archives all the same, and still load, since the readers look at the content. So too a version-managed file's
    // version, which goes up as a ".room" only when it is a room's.
    const std::string zippedExtension =
        ApplicationType::getFileExtension(ApplicationType::getProjectType(loadedModel_));
    if (zippedExtension != ".xml" && FileSystem::Path::getExtension(modelFileName) != zippedExtension)
        modelFileName = QFileInfo(q(modelFileName)).completeBaseName().toStdString() + zippedExtension;

    QString modelId = q(recordText(loadedModel_, Model_Id_t));
    // A look-up that fails makes a new model, whose own failure is the one told.
    QString lookUpError;
    if (modelId.isEmpty() && !modelName_.isEmpty())
        client_->hasModel(modelName_, modelId, lookUpError);

    Entity* bounding = EntityFetcher::getBoundingEntity(loadedModel_);
    ModelVersion& version = changeManager_->getCurrentVersion();
    const QJsonObject model = getModelJSON(bounding);
    QJsonObject record = getModelVersionJSON(dataVersion_, softwareVersion);
    QJsonObject geometryRecord;
    if (geometry_) {
        geometryRecord = geometry_->raisedFloorJson(bounding);
        record = geometry_->addModelVersionData(&version, bounding, record, modelFilePath_.toStdString());
        record["Name"] = getModelName();
    }
    addRoomSummary(record, loadedModel_);
    // A version that goes with its results says how its solution ended ("Converged", "Not Converged"), which the
    // store's pages show beside them.
    if (options.resultsOption != ResultsOption::NoResults)
        if (const Entity* control = EntityFetcher::getSolutionControl(loadedModel_))
            record["Solve Status"] = q(getStringValue(control, AttributePath(CFDSolveJob::SolveRecord::solveStatus)));
    if (modelErrors_.isEmpty() && options.generateErrors)
        generateModelErrors();
    if (!modelErrors_.isEmpty())
        record["Model Errors"] = modelErrors_;

    QTemporaryDir uploadDir(QDir::tempPath() + "/DCUploadXXXXXX");
    if (!uploadDir.isValid()) {
        error = "No temporary folder for the upload";
        return false;
    }
    const std::string uploadFolder = uploadDir.path().toStdString() + "/";
    if (!zipVersion(version, modelFileName, base, package, options.resultsOption, uploadFolder, error))
        return false;
    // A version without the geometry that the store's viewers draw is not the version that was asked for.
    if (geometry_ && loadedModel_->is(Room_Project_t) && !addRoomGeometry(package, uploadFolder, error))
        return false;

    const QJsonObject comment = getCommentJson(options.comment, managed ? &version : nullptr);
    const QString previous = modelId;
    bool newModel = true;
    {
        const Profiling::ProfileScope uploadTiming("UploadModel");
        if (modelId.isEmpty() || !client_->hasModel(modelId, lookUpError))
            modelId = client_->addModel(model, record, comment, package, error);
        else {
            modelId = client_->updateModel(modelId, record, comment, package, error);
            newModel = modelId != previous;
        }
    }
    const bool success = !modelId.isEmpty();
    if (!success)
        return false;
    const QString versionId = client_->getLatestVersion(modelId, true, error);
    // The store's record that the upload writes into the model below is no edit of the version.
    std::optional<ModelDelta> edits;
    if (options.addEditChangeRequest || !options.changeRequestIds.isEmpty())
        edits = changeManager_->getDelta(version);

    // The version is stored from here on: a step that the store does not take leaves it incomplete, which `error`
    // tells, after the steps that can still be done.
    QString stepError;
    QStringList missed;
    const auto step = [&](bool done) {
        if (!done)
            missed << stepError;
        return done;
    };
    stage(progress_, "Upload Assets.");
    {
        const Profiling::ProfileScope assetsTiming("UploadAssets");
        step(addAssets(modelId, versionId, bounding, geometryRecord, stepError));
    }
    QJsonObject latest;
    if (step(client_->getLatestRoomVersion(modelId, true, latest, stepError)))
        writeStoreRecord(latest, modelId, versionId);
    if (options.addEditChangeRequest) {
        // The edits are in the store's history now: the next version's request carries only those made after.
        if (step(addRoomEditChangeRequest(*edits, modelId, versionId, stepError)))
            changeManager_->clearDelta(version);
    } else if (!options.changeRequestIds.isEmpty() && !edits->empty()) {
        // Requests that the version merged without an edit have no delta to name.
        QString deltaId;
        if (step(uploadRoomDelta(*edits, deltaId, stepError)))
            for (const QString& request : options.changeRequestIds)
                step(client_->addedDeltaToChangeRequest(modelId, request, deltaId, stepError));
    }
    if (unlockAfterUpload)
        step(client_->unlockModelVersionAfterUpload(modelId, stepError));
    // Only what the store took goes into the cache, and under the ids that it gave.
    mirrorIntoCache(modelId, versionId, package, base, newModel);
    if (ownsChangeManager_ && options.unloadAfterUpload) {
        unload();
        if (!thumbnailPath_.empty())
            QFile::remove(q(thumbnailPath_));
    }
    if (!missed.isEmpty())
        error = "The version was stored, but not all of it: " + missed.join(" ");
    return true;
}

bool ModelDatabaseImporter::updateSchedulerStatus(const QJsonObject& status, QString& error) const
{
    const ProgressRun run(progress_, client_, "Report scheduler status to Model Store.", 1);
    return client_ && client_->updateSchedulerStatus(status, error);
}

bool ModelDatabaseImporter::addRoomGeometry(ModelFiles& files, const std::string& uploadFolder, QString& error)
{
    stage(progress_, "Generate model geometry file.");
    const std::string path = uploadFolder + "roomGeometry.json";
    AccessDBData::AccessDBFileReferences references;
    {
        const Profiling::ProfileScope geometryTiming("GenerateGeometry");
        if (!geometry_->writeGeometryFile(loadedModel_, q(path), references)) {
            error = "The room's geometry file could not be written";
            return false;
        }
    }
    files.addDBResource(path, "roomGeometry.json", UploadCategories::roomGeometry);

    // The textures that the geometry names, each sent once: those that the store holds under their name are not.
    const Profiling::ProfileScope texturesTiming("UploadTextures");
    QJsonArray stored;
    QString listError;
    client_->listAllFile(UploadCategories::textures, stored, listError);
    std::vector<ReferenceFile> textures;
    for (const std::string& reference : references.paths()) {
        if (!QFileInfo(q(reference)).isFile())
            continue;
        ReferenceFile texture{q(reference), QFileInfo(q(reference)).fileName(), {}};
        for (const QJsonValue& file : stored)
            if (file.toObject().value("Name").toString() == texture.name)
                texture.id = file.toObject().value("_id").toString();
        textures.push_back(texture);
    }
    if (!client_->uploadReferencefiles(UploadCategories::textures, textures, error))
        return false;
    return true;
}

void ModelDatabaseImporter::writeStoreRecord(const QJsonObject& latest, const QString& modelId,
                                             const QString& versionId)
{
    UndoStackDisabler noUndo(*loadedModel_);
    const auto set = [&](TypeRef member, const QString& value) {
        if (Attribute* attribute = loadedModel_->findAttribute(Model_Store_Record_t / member))
            attribute->setValue(value.toStdString());
    };
    set(Revision_Number_t, QString::number(latest.value("Revision Number").toInt()));
    set(Uploaded_By_t, latest.value("User").toString());
    set(Upload_Date_t, QDate::currentDate().toString("dd:MM:yyyy"));
    set(Upload_Time_t, QTime::currentTime().toString("hh:mm:ss"));
    set(Model_Id_t, modelId);
    set(Model_Name_t, getModelName());
    set(Model_Version_Id_t, versionId);
}

void ModelDatabaseImporter::mirrorIntoCache(const QString& modelId, const QString& versionId, const ModelFiles& files,
                                            const std::string& base, bool newModel)
{
    if (!isPlainName(modelId.toStdString()) || !isPlainName(versionId.toStdString()))
        return;
    const ModelCache cache;
    const QString dbCache = q(cache.getModelDBCacheFolderName(modelId)) + "/";
    const QString versionFolder = q(cache.getModelVersionFolderName(modelId, versionId, true)) + "/";
    if (dbCache == "/" || versionFolder == "/")
        return;
    for (const ModelResource& resource : files.getDBResources()) {
        if (!isSafeRelativeName(resource.fileName))
            continue;
        const QString target = dbCache + q(resource.fileName);
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        QFile::copy(q(resource.localPath), target);
        // The model and results archives also go into the version's folder; the package names them by category.
        // They are copied, not moved: the upload folder that holds them goes with the upload.
        if (resource.category == UploadCategories::models || resource.category == UploadCategories::results) {
            const QString archive = versionFolder + QFileInfo(q(resource.localPath)).fileName();
            QFile::remove(archive);
            QFile::copy(q(resource.localPath), archive);
        }
    }
    QFile manifest(dbCache + "manifest.json");
    if (manifest.open(QIODevice::WriteOnly | QIODevice::Truncate))
        manifest.write(QJsonDocument(files.getManifest(false)).toJson());

    // The files that the model names, by their own names, beside its folder in the version.
    const QString baseName = QFileInfo(q(base)).fileName();
    const QString modelFolder = versionFolder + baseName;
    const QString referenced = modelFolder + "/" + baseName;
    AccessDBData::AccessDBFileReferences references;
    for (const Entity* entity : loadedModel_->getSubtree()) {
        QJsonObject ignored;
        AccessDBData::extractData(*entity, ignored, references, AccessDBData::Extraction::FilesOnly);
    }
    for (const std::string& reference : references.paths()) {
        const QFileInfo file(q(loadedModel_->resolvePath(reference)));
        if (!file.isFile())
            continue;
        QDir().mkpath(referenced);
        const QString target = referenced + "/" + file.fileName();
        if (QFileInfo(target).canonicalFilePath() == file.canonicalFilePath())
            continue;
        QFile::remove(target);
        QFile::copy(file.filePath(), target);
    }
    if (!newModel)
        moveModelFiles(modelFolder, base);
}

namespace {

/// Moves the folder's content into `to`, merging with what is there; a file of the same name is replaced.
bool moveInto(const QString& from, const QString& to)
{
    if (!QDir().mkpath(to))
        return false;
    bool moved = true;
    for (const QFileInfo& entry :
         QDir(from).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        const QString target = to + "/" + entry.fileName();
        if (entry.isDir() && !entry.isSymLink())
            moved = moveInto(entry.filePath(), target) && moved;
        else {
            QFile::remove(target);
            moved = QFile::rename(entry.filePath(), target) && moved;
        }
    }
    return moved && QDir(from).rmdir(".");
}

} // namespace

void ModelDatabaseImporter::moveModelFiles(const QString& folder, const std::string& base)
{
    // Only a copy that the cache holds moves: a file that the user keeps elsewhere stays where it is.
    const QString file = QFileInfo(modelFilePath_).absoluteFilePath();
    if (modelFilePath_.isEmpty() || !QFileInfo(file).isFile() || !ModelCache().isFileInModelCache(file.toStdString()))
        return;
    const QString target = folder + "/" + QFileInfo(file).fileName();
    if (QFileInfo(target).absoluteFilePath() == file || !QDir().mkpath(folder))
        return;
    QFile::remove(target);
    if (!QFile::rename(file, target))
        return;
    const QString ownFolder = q(base);
    if (QFileInfo(ownFolder).isDir())
        moveInto(ownFolder, folder + "/" + QFileInfo(ownFolder).fileName());
    modelFilePath_ = target;
    loadedModel_->setModelFolder(folder.toStdString());
    if (changeManager_)
        changeManager_->setCurrentModelFilePath(target.toStdString());
}

} // namespace ModelServer
