#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ModelServer {
class ModelDatabaseImporter;
class ModelStoreRoomRestClient;
} // namespace ModelServer

namespace CommandProcessor {

/// A lock on one stored model. The store is asked to unlock the model when the lock goes, if it granted it; an error
/// of that request is ignored there, so the run gives its locks back first (`releaseModelLocks`) and fails the
/// command that took one the store does not take back.
struct ModelLock {
    ModelLock(ModelServer::ModelStoreRoomRestClient* client, QString modelId, bool breakLock);
    ~ModelLock();
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

    ModelServer::ModelStoreRoomRestClient* client; ///< not owned
    QString modelId;
    bool locked = false;
    QString error;
    const void* takenBy = nullptr; ///< the command that took it
    bool refusalReported = false;  ///< a command asked for the unlock and failed with the store's reason
};

/// What the run knows of one stored model. It keeps the options of the command that made it.
struct StoredModelState {
    explicit StoredModelState(QJsonObject options);
    /// The importer first, then the lock, which unlocks the model in the store.
    ~StoredModelState();

    QJsonObject options;
    QString modelName;
    QString modelId;
    QString versionId;
    QString modelFile;
    bool listed = false; ///< the last look-up read the store's list of rooms
    QSet<QString> mergedChangeRequests; ///< merged into the local model, not yet reported to the store
    std::unique_ptr<ModelLock> lock;
    std::unique_ptr<ModelServer::ModelDatabaseImporter> importer;
};

/// The run's connection to the model store, and the models that it touched. The options are those of the command
/// that configured it: later commands for the same server name and port keep the client and its log-in.
struct ModelStoreOptions {
    ModelStoreOptions();
    ~ModelStoreOptions();

    std::unique_ptr<ModelServer::ModelStoreRoomRestClient> client;
    std::map<QString, std::unique_ptr<StoredModelState>> models;
    bool configured = false;
    QJsonObject options;

    QString serverName() const;
    int portNumber() const;
    bool useSSL() const;
    bool ignoreSSLErrors() const;
    QString userName() const;
    // Credentials: they go to the store and nowhere else.
    QString password() const;
    QString token() const;

    /// That of the name, made with a copy of `options` when there is none.
    StoredModelState* modelState(const QString& modelName, const QJsonObject& options);
    /// Drops the models, releasing their locks through the client that took them, then the client.
    void reset();
};

/// The run's record, configured for `options`: a new client when they name another server name or port.
ModelStoreOptions& modelStoreRoomClient(const QJsonObject& options);
/// The store's name of the model that this run downloaded to the file, the one that the store's users know it by;
/// empty for a file that came from no store.
QString storedNameOf(const std::string& modelFile);
/// "https://localhost:8443" with the defaults.
QString modelStoreUrl(const ModelStoreOptions& store);
/// Resumes the session with the token when one is given, and else (or when that fails) logs in with the password.
bool logInToModelStore(ModelStoreOptions& store, QString& error);
/// The command that runs now: the locks taken meanwhile are its own.
void setCommandTakingLocks(const void* command);
/// At the end of the commands: gives back every lock still held, and names the command that took each lock the store
/// did not take back (an administrator broke it meanwhile, or the store is gone), with the reason; those refused when
/// the run went over to another store too.
std::vector<std::pair<const void*, std::string>> releaseModelLocks();
/// At the end of the run: gives back every lock still held.
void resetModelStore();

} // namespace CommandProcessor
