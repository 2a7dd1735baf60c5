#include "Rovarozez/Commands/ModelStoreCommands.h"

#include "EntityModel/Entity.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/UndoStack.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Qt/ToolLog.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Rovarozez/Commands/Download.h"
#include "Rovarozez/ToolEnvironment.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace CommandProcessor {

using ModelServer::ModelDatabaseImporter;

namespace {

const EntityModel::AttributePath modelIdPath("Model Store Record.Model Id");
const EntityModel::AttributePath versionIdPath("Model Store Record.Model Version Id");
const EntityModel::AttributePath revisionPath("Model Store Record.Revision Number");

std::string text(const QString& value)
{
    return value.toStdString();
}

ModelServer::ModelStoreRoomRestClient& clientOf(const StoredModelState& state)
{
    return *modelStoreRoomClient(state.options).client;
}

bool hasGrantedLock(const StoredModelState& state)
{
    return state.lock && state.lock->locked;
}

bool flag(const QJsonObject& options, const char* key, bool absent)
{
    return options.contains(key) ? options[key].toBool(false) : absent;
}

bool isAddress(const std::string& path)
{
    const QString lower = QString::fromStdString(path).trimmed().toLower();
    return lower.startsWith("http://") || lower.startsWith("https://") || lower.startsWith("ftp://");
}

/// One step of a path, that stays where it is put.
bool isPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

void ensureImporter(StoredModelState& state)
{
    if (!state.importer)
        state.importer = std::make_unique<ModelDatabaseImporter>(&clientOf(state));
}

/// What a loaded model takes from the store: its ids, and the store's options and custom attributes.
void takeStoreRecord(StoredModelState& state, LoadedModel& model)
{
    state.importer->prepareNewModel(state.modelFile, model.changeManager(), {});
    EntityModel::Entity& root = *model.rootEntity();
    {
        EntityModel::UndoStackDisabler noUndo(root);
        EntityModel::EntityEditor::setValueNoThrow(root, modelIdPath, text(state.modelId));
        EntityModel::EntityEditor::setValueNoThrow(root, versionIdPath, text(state.versionId));
        // A version's file carries the record of the upload before it, since the store numbers a version only once
        // it holds it: the record takes the revision of the version that the run holds, which the merge log names.
        QJsonObject version;
        QString ignored;
        if (!state.versionId.isEmpty() &&
            clientOf(state).getRoomVersion(state.modelId, state.versionId, version, ignored))
            EntityModel::EntityEditor::setValueNoThrow(root, revisionPath,
                                                       std::to_string(version.value("Revision Number").toInt()));
    }
    model.removeGeometry();
    QString ignored;
    state.importer->updateModelStoreOptions(&root, ignored);
    state.importer->updateCustomAttributes(&root, ignored);
}

bool maintain(StoredModelState& state, ModelDatabaseImporter::ModelMaintenanceOptions options, const char* failure,
              Utilities::ToolLog& log, QString& error)
{
    ensureImporter(state);
    modelStoreRoomClient(state.options);
    QVector<QString> ids(state.mergedChangeRequests.begin(), state.mergedChangeRequests.end());
    // A run that stores no version leaves the version in use as it was.
    QString versionId = state.versionId;
    QString maintenanceError;
    if (!state.importer->performModelMaintenance(state.modelId, versionId, true, maintenanceError, log, options, ids)) {
        error = failure + maintenanceError;
        return false;
    }
    if (options.uploadChangedModel)
        state.mergedChangeRequests.clear();
    else
        for (const QString& id : ids)
            state.mergedChangeRequests.insert(id);
    if (!versionId.isEmpty())
        state.versionId = versionId;
    return true;
}

} // namespace

// The store operations

bool ModelStoreCommand::findModelId(StoredModelState& state, const QString& modelName, QString& error)
{
    QJsonArray rooms;
    state.listed = false;
    if (!clientOf(state).getRoomList(rooms, error, false, false))
        return false;
    state.listed = true;
    state.modelName = modelName;
    for (const QJsonValue& room : rooms)
        if (room.toObject().value("Name") == QJsonValue(modelName)) {
            state.modelId = room.toObject().value("_id").toString();
            break;
        }
    if (state.modelId.isEmpty()) {
        error = "Failed to find id for model.";
        return false;
    }
    return true;
}

bool ModelStoreCommand::lockModel(StoredModelState& state, QString& error)
{
    if (!state.lock)
        state.lock =
            std::make_unique<ModelLock>(&clientOf(state), state.modelId, flag(state.options, "breakLock", false));
    if (state.lock->locked)
        return true;
    error = "Failed to lock the room. " + state.lock->error;
    return false;
}

bool ModelStoreCommand::unlockModel(StoredModelState& state, QString& error)
{
    if (!hasGrantedLock(state)) {
        error = "Model was not locked.";
        return false;
    }
    // The room stays locked when the store does not take the unlock: the command says so instead of completing.
    ModelLock& lock = *state.lock;
    QString reason;
    bool unlocked = false;
    if (!lock.client->unlockModel(lock.modelId, reason, unlocked)) {
        lock.refusalReported = true;
        error = "Failed to unlock the room. " + reason;
        return false;
    }
    lock.locked = false;
    state.lock.reset();
    return true;
}

bool ModelStoreCommand::downloadModelVersion(StoredModelState& state, const QString& targetFolder, bool includeResults,
                                             QString& error)
{
    ModelServer::ModelStoreRoomRestClient& client = clientOf(state);
    state.versionId = client.getLatestVersion(state.modelId, false, error);
    if (state.versionId.isEmpty())
        return false;
    // Made only for files to come: a command that fails before leaves nothing behind, nor a download that brings none.
    const bool made = !QFileInfo::exists(targetFolder);
    if (!QDir().mkpath(targetFolder)) {
        error = "Failed to create model folder " + targetFolder;
        return false;
    }
    const ModelServer::ModelCache cache;
    ModelServer::ModelFiles files;
    files.setExtractBehaviour({.fetchResults = includeResults,
                               .reuseCached = true,
                               .unpackModel = true,
                               .targetFolder = text(targetFolder),
                               .cacheFolder = cache.getModelDBCacheFolderName(state.modelId)});
    bool resultsFailed = false;
    // The client's text alone does not say which room it was, nor a download that brought no model file that it
    // failed: both name what went wrong, where the run would otherwise go on with an empty file name.
    if (!client.getModelFilesById(state.modelId, state.versionId, files, error, resultsFailed)) {
        error = "Cannot download the room \"" + state.modelName + "\". " + error;
        if (made)
            QDir().rmdir(targetFolder);
        return false;
    }
    state.modelFile = QString::fromStdString(files.getModelFilename());
    if (state.modelFile.isEmpty()) {
        error = "The stored version has no model file.";
        return false;
    }
    return true;
}

bool ModelStoreCommand::downloadAndLoadModel(StoredModelState& state, const QString& targetFolder, bool includeResults,
                                             QString& error)
{
    if (!lockModel(state, error))
        return false;
    if (!downloadModelVersion(state, targetFolder, includeResults, error))
        return false;
    ensureImporter(state);
    LoadedModel& model = toolEnvironment().loadModel(text(state.modelFile), {});
    if (!model.load()) {
        error = QString::fromStdString("Failed to load model " + model.errorText());
        return false;
    }
    takeStoreRecord(state, model);
    return true;
}

namespace {

/// The upload of a read model as the next version of the state's room, or as its first.
bool storeVersion(StoredModelState& state, LoadedModel& model, bool includeResults, const QString& comment,
                  QString& error)
{
    modelStoreRoomClient(state.options);
    state.importer->prepareNewModel(state.modelFile, model.changeManager(), {});
    state.importer->setModelName(state.modelName);
    using Results = ModelDatabaseImporter::ResultsOption;
    const ModelDatabaseImporter::UploadOptions options{
        .comment = comment.isEmpty() ? QString("Upload from Rovarozez") : comment,
        .resultsOption = includeResults ? Results::CompressedResults : Results::NoResults,
        .unloadAfterUpload = false,
        .addEditChangeRequest = false,
        .generateErrors = true};
    // The lock stays with the run until a command gives it back.
    QString incomplete;
    const bool uploaded = state.importer->addNewModel(options, incomplete, false);
    error = incomplete;
    state.modelId = QString::fromStdString(EntityModel::getStringValue(model.rootEntity(), modelIdPath));
    state.versionId = QString::fromStdString(EntityModel::getStringValue(model.rootEntity(), versionIdPath));
    // Requests merged into a version that was not stored wait for the next upload. A request that the store does not
    // mark stays pending there, so the upload is not reported as complete.
    if (!uploaded)
        return false;
    const bool whole = error.isEmpty();
    ModelServer::ModelStoreRoomRestClient& client = clientOf(state);
    QStringList unmarked;
    QString reason;
    for (const QString& id : state.mergedChangeRequests)
        if (!client.mergedChangeRequest(state.modelId, id, state.versionId, reason))
            unmarked << id;
    state.mergedChangeRequests.clear();
    if (!unmarked.isEmpty())
        error += QString(whole ? "" : " ") + "The model was stored, but the store did not mark the change requests " +
                 unmarked.join(", ") + " as merged into it. " + reason;
    return error.isEmpty();
}

} // namespace

bool ModelStoreCommand::uploadModel(StoredModelState& state, bool includeResults, const QString& comment,
                                    QString& error)
{
    if (!hasGrantedLock(state)) {
        error = "Cannot upload a model that was not locked on download.";
        return false;
    }
    ensureImporter(state);
    LoadedModel& model = toolEnvironment().loadModel(text(state.modelFile), {});
    if (!model.rootEntity() || !model.changeManager()) {
        if (!model.load()) {
            error = QString::fromStdString("No model loaded to upload " + model.errorText());
            return false;
        }
        takeStoreRecord(state, model);
    }
    return storeVersion(state, model, includeResults, comment, error);
}

bool ModelStoreCommand::addNewRoom(StoredModelState& state, const QString& modelFile, bool includeResults,
                                   const QString& comment, QString& error)
{
    state.modelFile = modelFile;
    ensureImporter(state);
    LoadedModel& model = toolEnvironment().loadModel(text(modelFile), {});
    if ((!model.rootEntity() || !model.changeManager()) && !model.load()) {
        error = QString::fromStdString("No model loaded to upload " + model.errorText());
        return false;
    }
    // A store record that the file carries, from another store or from a room of another name, names no room of this
    // store: the room is new.
    state.modelId.clear();
    state.versionId.clear();
    takeStoreRecord(state, model);
    if (!storeVersion(state, model, includeResults, comment, error) && state.modelId.isEmpty())
        return false;
    // The version is stored even when not all of it was: the run holds the new room from here on.
    QString lockError;
    if (!lockModel(state, lockError))
        error += QString(error.isEmpty() ? "" : " ") + "The room was added, but: " + lockError;
    return error.isEmpty();
}

bool ModelStoreCommand::hasPendingChanges(StoredModelState& state, bool& pending, QString& error)
{
    QJsonArray requests;
    // A store that cannot list the requests is not taken to have none: the merge fails with its text, where counting
    // it as nothing pending would report a merge that never looked.
    if (!clientOf(state).listChangeRequests(state.modelId, true, requests, error))
        return false;
    // The store lists the merged requests too, and those merged here wait for an upload.
    pending = std::ranges::any_of(requests, [&](const QJsonValue& value) {
        const QJsonObject request = value.toObject();
        return request.value("Merged Version Id").toString().isEmpty() && !request.value("Merged").toBool() &&
               !state.mergedChangeRequests.contains(request.value("_id").toString());
    });
    return true;
}

bool ModelStoreCommand::mergePendingChanges(StoredModelState& state, Utilities::ToolLog& log, QString& error)
{
    ModelDatabaseImporter::ModelMaintenanceOptions options{
        .mergeChanges = true,
        .autoConnectIT = false,
        .replaceApproximatedIT = false,
        .preserveSettings = {},
        .uploadChangedModel = flag(state.options, "uploadChangedModel", true),
        .checkBeforeUpload = flag(state.options, "generateModelErrors", true)};
    return maintain(state, options, "Failed to merge changes ", log, error);
}

bool ModelStoreCommand::uploadReportFile(StoredModelState& state, const QString& reportFile, QString& error)
{
    return modelStoreRoomClient(state.options).client->uploadReportFile(reportFile, state.versionId, error);
}

bool ModelStoreCommand::runModelMaintenance(StoredModelState& state, Utilities::ToolLog& log, QString& error)
{
    const QJsonObject& given = state.options;
    ModelDatabaseImporter::ModelMaintenanceOptions options{
        .mergeChanges = flag(given, "mergePendingChanges", true),
        .autoConnectIT = flag(given, "autoConnectIT", false),
        .replaceApproximatedIT = flag(given, "replaceApproximatedIT", false),
        .preserveSettings = {},
        .uploadChangedModel = flag(given, "uploadChangedModel", true),
        .checkBeforeUpload = flag(given, "generateModelErrors", true)};
    for (const auto& [setting, key] : {std::pair{"Preserve Power", "preservePower"},
                                       {"Preserve Power Connections", "preservePowerConnections"},
                                       {"Preserve Network ID", "preserveNetworkID"},
                                       {"Preserve System Use", "preserveSystemUse"},
                                       {"Preserve Asset Number", "preserveAssetNumber"},
                                       {"Preserve Equipment Status", "preserveEquipmentStatus"},
                                       {"Preserve Sensors", "preserveSensors"}})
        options.preserveSettings[setting] = flag(given, key, false) ? 1 : 0;
    return maintain(state, options, "Failed to perform maintenance ", log, error);
}

// The frame

std::unique_ptr<Command> ModelStoreCommand::create(const QJsonObject& options) const
{
    return std::make_unique<ModelStoreCommand>(registeredName(), options);
}

// The model folder is one of its own, and local: a download fills it with the room's files and takes away those of
// an earlier download, so "." or ".." would do that to the folder of the command file or the one above it, an
// address would be taken for a local path, and a room's name that gives no folder name could lead anywhere.
StoredModelState& ModelStoreCommand::prepareModelFolder()
{
    const std::string name = modelName();
    if (name.empty())
        throw std::runtime_error("Need to specify a model to download.");
    const std::string given = textOption("modelFolder");
    if (isAddress(given))
        throw std::runtime_error("The model folder must be a local folder, not " + withoutPassword(given));
    if (!given.empty()) {
        const std::string last = FileSystem::Path::stripTrailingSlash(given);
        const std::string step = last.substr(last.find_last_of('/') + 1);
        if (step == "." || step == "..")
            throw std::runtime_error("The model folder must be a folder of its own, not " + given);
        modelFolder = fileOption("modelFolder");
    } else {
        const std::string safe = FileSystem::Path::makeGoodFileName(name);
        if (!isPlainName(safe))
            throw std::runtime_error("The model name gives no folder name: " + name);
        modelFolder = commandFileFolder + "/" + safe;
    }
    ModelStoreOptions& store = modelStoreRoomClient(options());
    return *store.modelState(QString::fromStdString(name), options());
}

void ModelStoreCommand::connectAndFindModel(StoredModelState& stored)
{
    QString error;
    if (!logInToModelStore(modelStoreRoomClient(stored.options), error))
        throw std::runtime_error(error.toStdString());
    if (findModelId(stored, QString::fromStdString(modelName()), error))
        return;
    // An upload takes a room that the store does not list as a new one; the list must have been read to say so.
    if (!uploads() || !stored.modelId.isEmpty() || !stored.listed)
        throw std::runtime_error(error.toStdString());
}

bool ModelStoreCommand::execute(CommandResult& result)
{
    try {
        StoredModelState& stored = prepareModelFolder();
        const std::string url = text(modelStoreUrl(modelStoreRoomClient(stored.options)));
        const std::string folder = displayPath(modelFolder);
        // An upload sends the model file that the run holds, which need not lie in the download's folder: a room
        // that the run has not loaded yet names its file when it is added.
        if (!uploads())
            result.addMessage(registeredName() + ' ' + modelName() + " from " + url + " to " + folder);
        else if (!stored.modelFile.isEmpty())
            result.addMessage(registeredName() + ' ' + modelName() + " from " + displayPath(text(stored.modelFile)) +
                              " to " + url);
        else
            result.addMessage(registeredName() + ' ' + modelName() + " to " + url);
        connectAndFindModel(stored);
        const bool succeeded = executeInStore(stored, result);
        result.setSucceeded(succeeded);
        return succeeded;
    } catch (const std::exception& error) {
        result.addError(error.what());
        result.setSucceeded(false);
        return false;
    }
}

bool ModelStoreCommand::executeInStore(StoredModelState&, CommandResult& result)
{
    return result.fail("A model-store command must be named by its own name.");
}

// The commands

bool DownloadModelCommand::executeInStore(StoredModelState& stored, CommandResult& result)
{
    const QString folder = QString::fromStdString(modelFolder);
    const bool includeResults = boolOption("includeResults", true);
    QString error;
    bool downloaded = false;
    if (boolOption("lockModel")) {
        result.addMessage("Lock and load the model.");
        downloaded = downloadAndLoadModel(stored, folder, includeResults, error);
    } else {
        downloaded = downloadModelVersion(stored, folder, includeResults, error);
    }
    if (!downloaded)
        return result.fail(error.toStdString());
    useDownloadedModel(stored);
    return true;
}

bool UploadModelCommand::executeInStore(StoredModelState& stored, CommandResult& result)
{
    QString error;
    const bool includeResults = boolOption("includeResults", true);
    const QString comment = QString::fromStdString(textOption("comment"));
    if (stored.modelId.isEmpty()) {
        const std::string& file = modelFilename(result);
        if (file.empty())
            return result.fail("The store has no room named \"" + modelName() +
                               "\". \"Upload Room Model\" adds it as a new room from a model file: name the file "
                               "with \"modelFilename\", or with a model command before it.");
        result.addMessage("Add the model " + displayPath(file) + " as a new room.");
        if (!addNewRoom(stored, QString::fromStdString(file), includeResults, comment, error))
            return result.fail(error.toStdString());
    } else if (!uploadModel(stored, includeResults, comment, error)) {
        return result.fail(error.toStdString());
    }
    if (boolOption("unlockModel")) {
        result.addMessage("Unlock the model.");
        if (!unlockModel(stored, error))
            return result.fail(error.toStdString());
    }
    useDownloadedModel(stored);
    return true;
}

bool MergeChangesCommand::executeInStore(StoredModelState& stored, CommandResult& result)
{
    QString error;
    bool pending = false;
    // A list that cannot be read is a failure, not "no changes": the run would go on as if the room were up to date.
    if (!hasPendingChanges(stored, pending, error))
        return result.fail("Failed to list the change requests. " + error.toStdString());
    if (!pending) {
        result.addMessage("No Changes for model");
        return true;
    }
    toolEnvironment().libraryCatalogue();
    result.addMessage("Download and open model");
    if (!downloadAndLoadModel(stored, QString::fromStdString(modelFolder), false, error))
        return result.fail(error.toStdString());
    result.addMessage("Merge pending changes.");
    Utilities::ToolLog log;
    if (!mergePendingChanges(stored, log, error))
        return result.fail(error.toStdString());
    result.addReport(log);
    useDownloadedModel(stored);
    return true;
}

bool ModelMaintenanceCommand::executeInStore(StoredModelState& stored, CommandResult& result)
{
    toolEnvironment().libraryCatalogue();
    result.addMessage("Download and open model");
    QString error;
    if (!downloadAndLoadModel(stored, QString::fromStdString(modelFolder), false, error))
        return result.fail(error.toStdString());
    result.addMessage("Perform model maintenance.");
    Utilities::ToolLog log;
    if (!runModelMaintenance(stored, log, error))
        return result.fail(error.toStdString());
    result.addReport(log);
    useDownloadedModel(stored);
    return true;
}

std::string ExportInsightsCommand::outputFile() const
{
    std::string file = fileOption("outputFilename");
    if (!file.empty() && QFileInfo(QString::fromStdString(file)).suffix().isEmpty())
        file += ".csv";
    return file;
}

// Names the file that is written, with the ".csv" that a name without an extension is given.
std::vector<std::string> ExportInsightsCommand::outputFiles() const
{
    return {outputFile()};
}

bool ExportInsightsCommand::execute(CommandResult& result)
{
    try {
        const std::string file = outputFile();
        if (file.empty())
            throw std::runtime_error("Output file not specified.");
        if (isOwnCommandFile(file))
            throw std::runtime_error(ownCommandFileError(file, "outputFilename"));
        const QString format = QFileInfo(QString::fromStdString(file)).suffix().toUpper();
        ModelStoreOptions& store = modelStoreRoomClient(options());
        const std::string tableName = textOption("tableName");
        result.addMessage(registeredName() + ' ' + tableName + " from " + text(modelStoreUrl(store)) + " to " +
                          displayPath(file));
        QString error;
        if (!logInToModelStore(store, error))
            throw std::runtime_error(error.toStdString());
        QString id = QString::fromStdString(textOption("tableID"));
        if (id.isEmpty()) {
            QJsonArray tables;
            if (!store.client->getTableList(tables, error))
                throw std::runtime_error("Failed to get list of insights tables. " + error.toStdString());
            for (const QJsonValue& table : tables)
                if (table.toObject().value("name").toString().toStdString() == tableName) {
                    id = table.toObject().value("id").toString();
                    break;
                }
            if (id.isEmpty())
                throw std::runtime_error("Failed to find insights table " + tableName);
        }
        result.addMessage("Get insights table.");
        const auto option = [&](const char* key) {
            return options().contains(key) ? options()[key].toString() : QString("User Preference");
        };
        QString content;
        if (!store.client->getTable(id, format, option("units"), option("dateFormat"), content, error))
            throw std::runtime_error("Failed to get table " + error.toStdString());
        result.addMessage("Write insights table.");
        // Written aside: the file is replaced only by a whole table.
        QSaveFile out(QString::fromStdString(file));
        if (!out.open(QIODevice::WriteOnly))
            throw std::runtime_error("Failed to open file " + file);
        const QByteArray bytes = content.toUtf8();
        if (out.write(bytes) != bytes.size() || !out.commit())
            throw std::runtime_error("Failed to write file " + file + ". " + out.errorString().toStdString());
        result.setSucceeded(true);
        return true;
    } catch (const std::exception& error) {
        result.addError(error.what());
        result.setSucceeded(false);
        return false;
    }
}

} // namespace CommandProcessor
