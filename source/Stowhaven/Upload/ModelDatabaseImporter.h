#pragma once

#include "EntityModel/ChangeManager.h"
#include "EntityModel/EntityError.h"
#include "Foundation/Qt/ToolLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QVector>

#include <map>
#include <memory>
#include <set>

namespace LibraryManager {
struct LibraryRecord;
}
namespace Tools {
class ToolProgress;
}

namespace ModelServer {

class JsonGeometryGenerator;
class ModelFiles;
struct ReferenceFile;
class ModelStoreRoomRestClient;
class SlotSpaceHandler;

/// Puts models into the model store: it loads a model file or takes an open model, packs its current version with
/// its files, results, summaries, check rows and assets, and sends it as a new model or a new version of a stored
/// one; it keeps loading-bay items, and brings a stored room up to date with its pending change requests. One
/// importer serves one task on one thread; the client is the caller's and must outlive it.
class ModelDatabaseImporter {
public:
    /// Whether solver results go with a version. The values are those of the upload dialog's choices.
    enum class ResultsOption : std::int32_t { NoResults = 0, CompressedResults = 1, UncompressedResults = 2 };

    /// The three switches are off unless set: every program sets all three for its own use, and an upload that names
    /// none (a first version made to set up a store) keeps its model loaded to go on with and leaves its checks to the
    /// caller, where unloading it at once would leave nothing to work on.
    struct UploadOptions {
        QString comment;
        ResultsOption resultsOption = ResultsOption::NoResults;
        QDateTime uploadTime;           ///< invalid for now
        bool unloadAfterUpload = false; ///< only of a model that the importer loaded itself
        bool addEditChangeRequest = false;
        bool generateErrors = false; ///< check the model when no check rows were set
        QVector<QString> changeRequestIds;
    };

    struct ModelMaintenanceOptions {
        bool mergeChanges = true;
        bool autoConnectIT = false;
        bool replaceApproximatedIT = false;
        std::map<std::string, int> preserveSettings; ///< "Preserve Power" and the like, 0 or 1
        bool uploadChangedModel = true;
        bool checkBeforeUpload = false;
    };

    explicit ModelDatabaseImporter(ModelStoreRoomRestClient* client);
    ModelDatabaseImporter(const ModelDatabaseImporter& other);
    ModelDatabaseImporter& operator=(const ModelDatabaseImporter& other);
    virtual ~ModelDatabaseImporter();

    /// Loads the file; false with the reason in `loadError` when it cannot be read. The importer owns what it loads.
    bool prepareNewModel(const QString& modelFile);
    /// Takes a model that the caller holds and keeps: the importer never unloads it.
    bool prepareNewModel(const QString& modelFile, EntityModel::ChangeManager* manager,
                         const std::string& thumbnailPath);
    const QString& loadError() const { return loadError_; }

    void setModelErrors(const QJsonArray& rows) { modelErrors_ = rows; }
    void setCFDModellingErrors(const std::set<const EntityModel::EntityError*>& errors) { cfdErrors_ = errors; }
    const QJsonArray& modelErrors() const { return modelErrors_; }

    /// True when the store took the model; `error` tells what failed, also of the steps after it: after true it is
    /// changed only when a step after the version's upload failed, and the version is then incomplete.
    bool addNewModel(const UploadOptions& options, QString& error, bool unlockAfterUpload);

    QString getModelName();
    void setModelName(const QString& name) { modelName_ = name; }
    bool hasExistingModel(const QString& name);
    bool hasResults() const;
    /// What the upload dialog shows of the stored model; false for a model that was never uploaded.
    bool getModelDetails(QString& lastModifiedBy, QString& lastModifiedOn, QString& latestRevision,
                         QString& localRevision);

    /// Merges the pending change requests, uploads the result when it changed the model, and marks the requests as
    /// merged into the new version. `changeRequestIds` names requests to leave alone, and gains those merged.
    bool performModelMaintenance(const QString& modelId, QString& versionId, bool unloadAfterUpload, QString& error,
                                 Utilities::ToolLog& log, const ModelMaintenanceOptions& options,
                                 QVector<QString>& changeRequestIds);

    /// After the model went to the store: the room starts again without recorded changes. Its history goes, and with
    /// it the entities that the history kept for undo (no entity of a model is left without an owner); the first
    /// version's delta starts again from its present state.
    void forgetRecordedChanges();

    /// Tells the store how the scheduler's tasks stand; the store's answer.
    bool updateSchedulerStatus(const QJsonObject& status, QString& error) const;

    /// Writes the item's state to its record in the loading bay: the record of its ID, or a new one.
    bool editLoadingBayItem(const EntityModel::Entity* entity, const QString& itemId, QString& error) const;
    /// A new record in the loading bay; its id, or empty.
    QString addToLoadingBay(const EntityModel::Entity* entity, const QString& subPath, QString& error) const;

    /// The check rows of the loaded model: its checkers' findings and the thermal modelling errors.
    void generateModelErrors();
    /// "Summary", "Summary30", "Summary60" and "Summary90" of a room.
    /// False, adding nothing, without a geometry generator.
    bool addRoomSummary(QJsonObject& version, EntityModel::Entity* model) const;

    /// The store's installation status types and power budgets, and the items' statuses and budgets after them.
    bool updateModelStoreOptions(EntityModel::Entity* model, QString& error);
    /// The store's custom properties as attributes of the model's entities of their types.
    bool updateCustomAttributes(EntityModel::Entity* model, QString& error);
    /// The store's cabinet permissions. When they cannot be read, protection stays as it is.
    bool updatePermissions(const QString& modelId, EntityModel::Entity* model, QString& error);

    /// Puts a catalogue item of a cabinet, IT equipment or power strip into the store, with `item`, what it
    /// describes, as its details; `itemId` gets the store's id. Other types need no item: true, and no request.
    bool addLibraryItem(const EntityModel::Entity* header, const EntityModel::Entity* item,
                        const QString& libraryFilePath, const QString& libraryPath, QString& itemId,
                        QString& error) const;
    /// The item's file with the folder of its own files, as "<name>.item". A stored one stays unless `replace`.
    bool addLibraryItemFile(const LibraryManager::LibraryRecord& record, const QString& name, bool replace,
                            QString& error) const;

    static bool isAssetEntity(EntityModel::TypeRef type);
    static bool isNeededInLibrary(EntityModel::TypeRef type);
    /// The record that the store keeps of an asset or a loading-bay item.
    static QJsonObject getAssetJSON(const EntityModel::Entity& entity);
    /// Records go to the store in batches of at most this many.
    static constexpr int assetBatchSize = 3000;

    /// The source of the room's geometry file, its raised floor and the version's data. Not owned; may be null.
    void setGeometryGenerator(JsonGeometryGenerator* generator) { geometry_ = generator; }
    JsonGeometryGenerator* geometryGenerator() const { return geometry_; }
    /// Where an upload reports its stages. Not owned; may be null.
    void setProgress(Tools::ToolProgress* progress) { progress_ = progress; }
    Tools::ToolProgress* progress() const { return progress_; }

    EntityModel::ChangeManager* getChangeManager() { return changeManager_; }
    EntityModel::Entity* getLoadedModel() const { return loadedModel_; }
    ModelStoreRoomRestClient* client() const { return client_; }

private:
    using AssetCollection = std::vector<QJsonArray>;
    using GenericAttributes = std::vector<std::pair<EntityModel::AttributePath, const EntityModel::Attribute*>>;

    /// The added attributes of an entity and of its groups (not those of counted items), each with the path of its
    /// group.
    static void collectGeneric(const EntityModel::CompositeAttribute& group, const EntityModel::AttributePath& path,
                               GenericAttributes& found);

    void unload();
    QJsonObject getModelJSON(EntityModel::Entity* bounding) const;
    QJsonObject getModelVersionJSON(double dataVersion, const std::string& softwareVersion);
    QJsonObject getCommentJson(const QString& comment, const EntityModel::ModelVersion* version) const;
    bool zipVersion(EntityModel::ModelVersion& version, const std::string& modelFileName, const std::string& base,
                    ModelFiles& files, ResultsOption results, const std::string& uploadFolder, QString& error);
    /// "roomGeometry.json" of a room into the package, and the textures that it names into the store.
    bool addRoomGeometry(ModelFiles& files, const std::string& uploadFolder, QString& error);
    void addModelFile(const std::string& root, const std::string& relativeFolder, const QString& category,
                      ModelFiles& files) const;
    bool addAssets(const QString& modelId, const QString& versionId, EntityModel::Entity* bounding,
                   const QJsonObject& geometryRecord, QString& error) const;
    /// Sends the files that the entity names and the store lacks; `known` holds what the store has, and gains them.
    void uploadReferencedFiles(const EntityModel::Entity& entity, std::vector<ReferenceFile>& known,
                               QString& error) const;
    std::vector<ReferenceFile> storedTextures(QString& error) const;
    /// The walk of the room's assets; `textures` holds the files that the store has, and gains those sent.
    void collectAssets(const EntityModel::Entity& owner, const EntityModel::Entity* ownerForRecord,
                       AssetCollection& assets, std::vector<ReferenceFile>& textures) const;
    /// `delta` is what the version changed, taken before the upload stamped the store's record into the model.
    bool addRoomEditChangeRequest(const EntityModel::ModelDelta& delta, const QString& modelId,
                                  const QString& versionId, QString& error) const;
    bool uploadRoomDelta(const EntityModel::ModelDelta& delta, QString& deltaFileId, QString& error) const;
    /// The stored version's files in the local cache: the package, its manifest, the archives and the files that
    /// the model names. The model's own files follow a new version of a stored model when they are in the cache.
    void mirrorIntoCache(const QString& modelId, const QString& versionId, const ModelFiles& files,
                         const std::string& base, bool newModel);
    /// Moves a model file of the cache with its folder into `folder`; the model is then read from there.
    void moveModelFiles(const QString& folder, const std::string& base);
    bool mergePendingChanges(const QString& modelId, UploadOptions& options, QString& error, Utilities::ToolLog& log,
                             const QVector<QString>& skip);
    void writeStoreRecord(const QJsonObject& latest, const QString& modelId, const QString& versionId);

    QString uploadComment_;
    QDateTime timestamp_;
    QString modelName_;
    ModelStoreRoomRestClient* client_;
    QString modelFilePath_;
    EntityModel::ChangeManager* changeManager_ = nullptr;
    bool ownsChangeManager_ = false;
    EntityModel::Entity* loadedModel_ = nullptr;
    std::string thumbnailPath_;
    double dataVersion_ = 0;
    QJsonArray modelErrors_;
    std::set<const EntityModel::EntityError*> cfdErrors_;
    /// Of a model that the importer loaded: the tree and the versions that the manager does not own.
    std::shared_ptr<EntityModel::EntityPtr> ownedModel_;
    std::shared_ptr<EntityModel::ChangeManager> ownedManager_;
    /// Free cabinet slots for the summaries; shared by all importers, so the last one to go removes it.
    std::shared_ptr<SlotSpaceHandler> slotSpace_;
    JsonGeometryGenerator* geometry_ = nullptr;
    Tools::ToolProgress* progress_ = nullptr;
    QString loadError_;
    QStringList takenLoadingBayFiles_;
    /// The loading-bay records that the merge under way added: they go again when its version is not stored.
    mutable QStringList addedBayItems_;
};

} // namespace ModelServer
