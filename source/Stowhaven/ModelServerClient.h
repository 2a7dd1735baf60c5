#pragma once

#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/LoadingBay/LoadingBayClient.h"
#include "Stowhaven/ModelServerClientInterface.h"
#include "Stowhaven/Upload/GatewaySynchroniser.h"
#include "Stowhaven/Upload/ModelStoreCheckIn.h"

#include "EntityModel/ServerList.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>

class QPixmap;

namespace EntityModel {
class DataFactory;
}

namespace ModelServer {

/// The editors' way to the model store. It finds the server in the server-list file, logs in (the session token
/// first, then the remembered password, then the login dialog), checks that the server speaks version 8 of the
/// interface and that the store's data version is this software's, and then lists, locks and downloads model
/// versions into its model cache. Everything runs to its end on the calling GUI thread; dialogs and message boxes
/// appear only while graphical popups are allowed.
///
/// The password is kept only in the stored-string cipher's form. Names and ids from the store are data.
class ModelServerClient : public ModelServerClientInterface {
public:
    ModelServerClient(const std::string& applicationName, const std::set<ModelStoreUserRole>& roles);
    ~ModelServerClient() override;
    ModelServerClient(const ModelServerClient&) = delete;
    ModelServerClient& operator=(const ModelServerClient&) = delete;

    // Connection and login
    void resetDBServer(const std::string& host, int port) override;
    void setURL(const QUrl& url) { url_ = url; }
    QUrl getUrl() const override { return url_; }
    std::string getApplicationName() const override { return applicationName_; }
    bool hasModelStoreInstalled() override;
    bool isModelStoreInitialised() override { return modelStoreInitialised_; }
    bool isFromModelStore(EntityModel::Entity* model) override;
    bool isReadOnly() const override { return readOnly_; }
    QString getLastUsername() override { return lastUsername_; }
    QString getLastToken() override { return lastToken_; }
    QString getLastPassword() override;
    /// With the server list's server and these credentials; no dialog.
    bool validateDatabaseConnection(const QString& user, const QString& password, const QString& token,
                                    QString& error) override;
    /// With the server list's server, asking for a login while the store refuses one.
    bool validateDatabaseConnection() override;
    /// For unattended use: a given server, and certificate errors ignored only when asked.
    bool validateDatabaseConnection(const QUrl& url, bool ignoreSslErrors, const QString& user, const QString& password,
                                    const QString& token, QString& error);
    /// The same, keeping the token that is remembered.
    bool validateDatabaseConnection(const QUrl& url, bool ignoreSslErrors, const QString& user, const QString& password,
                                    QString& error);
    void updateUserPreferences() const override;
    void disableGraphicalPopup() override { graphicalPopups_ = false; }
    DialogChoice getDialogChoice() const override { return dialogChoice_; }
    ModelCacheInterface* modelCache() const override { return cache_.get(); }
    ModelStoreRoomRestClient& restClient() { return restClient_; }

    /// Registers the process's gateway synchroniser for every client's check-ins and store records (null for none);
    /// not owned. The host program sets it once, before uploads.
    static void setGatewaySynchroniser(GatewaySynchroniser* synchroniser)
    {
        GatewaySynchroniser::setRegistered(synchroniser);
    }

    /// The store of `listedStore`: "https" when its secure column is any number but 0.
    static bool initialiseURL(QUrl& url, bool& secure);
    /// This program's model store: by default the first row with a host of the user's store list. A program that keeps
    /// its servers otherwise, as a window of the user's servers does, names its store with `setStoreSource`.
    static std::optional<EntityModel::ListedServer> listedStore();
    /// Replaces where `listedStore` looks; an empty function puts back the store list.
    static void setStoreSource(std::function<std::optional<EntityModel::ListedServer>()> source);
    /// The software's version, which the store records, and the interface's.
    static constexpr const char* softwareVersion = "2023.1";
    static constexpr int apiVersion = 8;
    static constexpr int schemaVersion = 8;

    // Listing, download and locks
    bool listModels(std::vector<ModelDetailsGUI>& models, QString& error) override;
    std::string downloadModel(const QString& modelId, QString& versionId, bool breakLock, bool hasResults,
                              bool& offlineCopy, QString& error) override;
    void unlockModel(EntityModel::Entity* model) override;
    void unlockModel(const std::string& modelId) override;
    void relockModel(EntityModel::Entity* model, const QString& modelId, const QString& versionId) override;
    QDateTime getLastCheckInDate(const QString& modelId) override;
    std::string getModelFilePath(const QString& modelId, bool fetchFiles) override;

    // Upload, the loading bay and libraries, through the model importer.
    bool uploadModel(const std::string& modelFile, EntityModel::ChangeManager* manager, const std::string& workFile,
                     bool unattended) override;
    void recordStoreData(EntityModel::Entity* model, const QString& modelId, const QString& versionId,
                         const QString& modelName, bool clearRecord) override;
    bool saveLibraryToStore(LibraryManager::Library* library) override;
    bool listLoadingBay(std::vector<LoadingBayItem>& items, QString& error) override;
    QString addItemToLoadingBay(EntityModel::Entity* item, const QString& itemId, const QString& folder, QString& error,
                                bool undoable) override;
    bool downloadLoadingBayItem(const QString& id, std::vector<EntityModel::Entity*>& items, QString& error) override;
    bool editLoadingBayItem(EntityModel::Entity* item, const QString& id, QString& error) override;
    bool removeLoadingBayItem(EntityModel::Entity* item, const QString& id, QString& error, bool undoable) override;
    bool downloadTextureFile(const QString& fileId, std::string& localPath, QString& error) override;
    bool loadLibraryMap(const QString& mapName, QJsonObject& map) override;
    bool saveLibraryMap(const QJsonObject& map) override;
    bool addAssetNotes(const QString& modelId, const QString& assetId, const QString& note, QString& error) override;
    bool listAssetNotes(const QString& modelId, const QString& assetId, QJsonArray& notes, QString& error) override;

private:
    ModelStoreCheckIn checkIn();
    LoadingBayClient& loadingBay();
    bool connect(const QUrl& url, bool ignoreSslErrors, QString& error);
    bool initialiseDatabase(ModelStoreRoomRestClient& client, EntityModel::DataFactory* factory, QString& error);
    void updateDisplayNameRules();
    static QString getServerName();
    /// A question with the buttons given; the first is the default. Without popups, the last (the refusal).
    int ask(const QString& title, const QString& text, const QStringList& buttons) const;
    QPixmap* keepImage(const QString& path);

    std::string applicationName_;
    QString lastUsername_;
    QString lastPassword_; ///< in the stored-string cipher's form only
    QString lastToken_;
    QUrl url_;
    bool modelStoreInitialised_ = false;
    DialogChoice dialogChoice_ = DialogChoice::ResumeWorking;
    ModelStoreRoomRestClient restClient_;
    bool readOnly_ = false;
    bool graphicalPopups_ = true;
    std::unique_ptr<ModelCacheInterface> cache_;
    std::unique_ptr<LoadingBayClient> loadingBay_;
    std::deque<std::unique_ptr<QPixmap>> images_; ///< the listings' pictures, kept for as long as their entries may be
};

} // namespace ModelServer
