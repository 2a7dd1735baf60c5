#pragma once

#include "ModelStore/ModelFiles.h"
#include "ModelStore/ModelStoreRestClient.h"

#include <vector>

namespace ModelServer {

/// A file that a model refers to, sent to the store once: `uploadReferencefiles` fills in its id.
struct ReferenceFile {
    QString path;
    QString name;
    QString id;
};

/// The store's models, their versions, files, locks, assets, library, loading bay, change requests and
/// permissions. Ids and names that the store sends are data: a file goes below a folder of ours only under a
/// name that stays in it, and a model archive is unpacked only when none of its entries leaves the target.
class ModelStoreRoomRestClient : public ModelStoreRestClient {
public:
    using ModelStoreRestClient::ModelStoreRestClient;

    // Models and versions
    /// Each with "_id", "Name", "Comment", "Image Id", "Manifest", "Date", "User", "Revision Number".
    bool getRoomList(QJsonArray& rooms, QString& error, bool = false, bool = true);
    bool getRoomVersionList(const QString& modelId, QJsonArray& versions, QString& error);
    bool hasModel(const QString& name, QString& modelId, QString& error);
    bool hasModel(const QString& modelId, QString& error);
    /// Sends the package's files, then the model with its first version; the new model's id, empty on failure.
    QString addModel(const QJsonObject& model, const QJsonObject& version, const QJsonObject& comment,
                     ModelFiles& package, QString& error);
    /// A new version of the model; refused while another user holds its lock.
    QString updateModel(const QString& modelId, const QJsonObject& version, const QJsonObject& comment,
                        ModelFiles& package, QString& error);
    /// The latest version's id, empty on failure.
    QString getLatestVersion(const QString& modelId, bool, QString& error);
    bool getLatestRoomVersion(const QString& modelId, bool, QJsonObject& version, QString& error);
    bool getRoomVersion(const QString& modelId, const QString& versionId, QJsonObject& version, QString& error);
    bool deleteModel(const QString& modelId, QString& error);
    bool deleteModelVersion(const QString& modelId, const QString& versionId, QString& error);
    bool deleteModelVersionResults(const QString& modelId, const QString& versionId, QString& error);

    // Locks
    /// True when the call worked; `acquired` when this session now holds the lock.
    bool lockModel(const QString& modelId, QString& error, bool breakLock, bool& acquired);
    /// `info` has "User", "Computer", "Application", "Date" of a lock.
    bool isModelLocked(const QString& modelId, QJsonObject& info, QString& error, bool& lockedElsewhere);
    bool unlockModel(const QString& modelId, QString& error, bool& unlocked);
    bool unlockModelVersionAfterUpload(const QString& modelId, QString& error);

    // The files of a version
    /// Fetches what the files' extract behaviour asks into its folders. A result archive that fails sets
    /// `resultsFailed` and fails nothing else.
    bool getModelFilesById(const QString& modelId, const QString& versionId, ModelFiles& files, QString& error,
                           bool& resultsFailed);
    /// Names the files as a download would place them, fetching nothing.
    bool getModelFilenameById(const QString& modelId, const QString& versionId, ModelFiles& files, QString& error);
    /// The newest version that has results, when the latest has none.
    bool getLatestResultDetails(const QString& modelId, bool& found, QString& resultId, QString& resultName,
                                QJsonObject& thisVersion, QJsonObject& resultsVersion);
    bool uploadReferencefiles(const QString& category, std::vector<ReferenceFile>& files, QString& error);

    /// Sends a report file and files it under the version, by the file's own name.
    bool uploadReportFile(const QString& reportFile, const QString& versionId, QString& error);

    // Assets and the library
    bool addAssets(const QString& modelId, const QString& versionId, const QJsonArray& batch, QString& error);
    bool listAssets(const QString& modelId, const QString& versionId, QJsonArray& assets, QString& error);
    QString addLibraryItem(const QJsonObject& item, const QJsonObject& details, QString& error);
    bool getLibraryItem(const QString& libraryPath, QJsonObject& item, QString& error);
    /// Each with "Version", "Library_Path", "_id".
    bool getLibraryIndex(const QString& libraryPath, QJsonArray& items, QString& error);
    bool deleteLibraryItem(const QString& itemId, QString& error);
    bool loadLibraryMap(const QString& name, QJsonObject& map, QString& error);
    bool saveLibraryMap(const QJsonObject& map, QString& error);
    bool addAssetNotes(const QString& modelId, const QString& assetId, const QString& note, QString& error);
    bool listAssetNotes(const QString& modelId, const QString& assetId, QJsonArray& notes, QString& error);

    // The loading bay
    QString addAssetToLoadingBay(const QJsonObject& record, const QString& entityFile, QString& error);
    bool editLoadingBayItem(const QString& itemId, const QJsonObject& record, const QString& entityFile,
                            QString& error);
    bool listLoadingBayAssets(const QString& filter, QJsonArray& items, QString& error);
    bool getLoadingBayFile(const QString& itemId, const QString&, const QString& path, QString& error);
    bool deleteLoadingBayItem(const QString& itemId, QString& error);

    // Change requests
    bool listChangeRequests(const QString& modelId, bool, QJsonArray& requests, QString& error);
    QString addChangeRequest(const QString& modelId, const QJsonObject& document, QString& error);
    bool addedDeltaToChangeRequest(const QString& modelId, const QString& requestId, const QString& deltaFileId,
                                   QString& error);
    bool mergedChangeRequest(const QString& modelId, const QString& requestId, const QString& versionId,
                             QString& error);

    /// The cabinets of a room that are to be read-only and those that are to be editable; `restricted` is false
    /// when the store sets no permissions for the room.
    bool getCabinetPermissions(const QString& modelId, QStringList& readOnly, QStringList& readWrite, bool& restricted,
                               QString& error);

private:
    bool sendPackage(ModelFiles& package, QJsonObject& version, QString& error);
    bool placeFile(const ModelResource& resource, const std::string& cached, ModelFiles& files, QString& error);
};

} // namespace ModelServer
