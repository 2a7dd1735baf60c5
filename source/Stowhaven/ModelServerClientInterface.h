#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <string>
#include <vector>

namespace EntityModel {
class ChangeManager;
class Entity;
} // namespace EntityModel
namespace LibraryManager {
class Library;
}

namespace ModelServer {

class LoadingBayItem;
class ModelCacheInterface;
class ModelDetailsGUI;

/// What the editors ask of the model store: connection and login, listing, download and locks, upload, the loading
/// bay, libraries and notes. Every operation reports by its result and an error text, which passes the store's
/// own texts on unchanged.
class ModelServerClientInterface {
public:
    /// The buttons of the upload dialog.
    enum class DialogChoice { CloseApplication = 0, ReturnToModelStore = 1, ResumeWorking = 2 };

    virtual ~ModelServerClientInterface() = default;
    virtual void resetDBServer(const std::string& host, int port) = 0;
    virtual bool uploadModel(const std::string& modelFile, EntityModel::ChangeManager* manager,
                             const std::string& workFile, bool unattended) = 0;
    virtual bool listModels(std::vector<ModelDetailsGUI>& models, QString& error) = 0;
    virtual std::string downloadModel(const QString& modelId, QString& versionId, bool breakLock, bool hasResults,
                                      bool& offlineCopy, QString& error) = 0;
    virtual void unlockModel(EntityModel::Entity* model) = 0;
    virtual void unlockModel(const std::string& modelId) = 0;
    virtual void relockModel(EntityModel::Entity* model, const QString& modelId, const QString& versionId) = 0;
    virtual void recordStoreData(EntityModel::Entity* model, const QString& modelId, const QString& versionId,
                                 const QString& modelName, bool clearRecord) = 0;
    virtual bool hasModelStoreInstalled() = 0;
    virtual bool isModelStoreInitialised() = 0;
    virtual bool isFromModelStore(EntityModel::Entity* model) = 0;
    virtual bool isReadOnly() const = 0;
    virtual QString getLastUsername() = 0;
    virtual QString getLastToken() = 0;
    virtual QString getLastPassword() = 0;
    virtual bool validateDatabaseConnection(const QString& user, const QString& password, const QString& token,
                                            QString& error) = 0;
    virtual bool validateDatabaseConnection() = 0;
    virtual bool saveLibraryToStore(LibraryManager::Library* library) = 0;
    virtual void updateUserPreferences() const = 0;
    virtual bool listLoadingBay(std::vector<LoadingBayItem>& items, QString& error) = 0;
    virtual QString addItemToLoadingBay(EntityModel::Entity* item, const QString& itemId, const QString& folder,
                                        QString& error, bool undoable) = 0;
    virtual bool downloadLoadingBayItem(const QString& id, std::vector<EntityModel::Entity*>& items,
                                        QString& error) = 0;
    virtual bool editLoadingBayItem(EntityModel::Entity* item, const QString& id, QString& error) = 0;
    virtual bool removeLoadingBayItem(EntityModel::Entity* item, const QString& id, QString& error,
                                      bool undoable) = 0;
    virtual bool downloadTextureFile(const QString& fileId, std::string& localPath, QString& error) = 0;
    virtual QUrl getUrl() const = 0;
    virtual std::string getApplicationName() const = 0;
    virtual QDateTime getLastCheckInDate(const QString& modelId) = 0;
    virtual std::string getModelFilePath(const QString& modelId, bool fetchFiles) = 0;
    virtual ModelCacheInterface* modelCache() const = 0;
    virtual bool loadLibraryMap(const QString& mapName, QJsonObject& map) = 0;
    virtual bool saveLibraryMap(const QJsonObject& map) = 0;
    virtual bool addAssetNotes(const QString& modelId, const QString& assetId, const QString& note,
                               QString& error) = 0;
    virtual bool listAssetNotes(const QString& modelId, const QString& assetId, QJsonArray& notes,
                                QString& error) = 0;
    virtual void disableGraphicalPopup() = 0;
    virtual DialogChoice getDialogChoice() const = 0;
};

} // namespace ModelServer
