#include "Rovarozez/ModelStoreOptions.h"

#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"

#include <QFileInfo>
#include <QJsonObject>

#include <algorithm>
#include <iterator>

namespace CommandProcessor {

using ModelServer::ModelStoreUserRole;

namespace {
const void* commandTakingLocks = nullptr;
/// The unlocks that a store refused when the run went over to another store: they fail their commands at the end.
std::vector<std::pair<const void*, std::string>> refusedUnlocks;

/// Gives back every lock still held; names the command that took each one the store did not take back, with why.
std::vector<std::pair<const void*, std::string>> giveBackLocks(ModelStoreOptions& store);
} // namespace

void setCommandTakingLocks(const void* command)
{
    commandTakingLocks = command;
}

ModelLock::ModelLock(ModelServer::ModelStoreRoomRestClient* client, QString modelId, bool breakLock)
    : client(client), modelId(std::move(modelId)), takenBy(commandTakingLocks)
{
    if (!client->lockModel(this->modelId, error, breakLock, locked))
        locked = false;
    if (locked || !error.isEmpty())
        return;
    // The store kept the lock of another: who holds it, as Helmstead's Model Store page shows it, and who can free it.
    QJsonObject holder;
    bool elsewhere = false;
    QString asked;
    if (client->isModelLocked(this->modelId, holder, asked, elsewhere) && !holder.isEmpty())
        error = "It is locked by " + holder.value("User").toString() + " on " + holder.value("Computer").toString() +
                " from " + holder.value("Application").toString() + " at " + holder.value("Date").toString() +
                ". That user, or an administrator with Unlock Model on Helmstead's Model Store page, can unlock it.";
}

ModelLock::~ModelLock()
{
    if (!locked)
        return;
    try {
        QString ignored;
        bool unlocked = false;
        client->unlockModel(modelId, ignored, unlocked);
    } catch (...) {
    }
}

StoredModelState::StoredModelState(QJsonObject options) : options(std::move(options)) {}

StoredModelState::~StoredModelState()
{
    importer.reset();
    lock.reset();
}

ModelStoreOptions::ModelStoreOptions() = default;
ModelStoreOptions::~ModelStoreOptions() = default;

QString ModelStoreOptions::serverName() const
{
    return options.contains("modelStoreServerName") ? options["modelStoreServerName"].toString() : "localhost";
}

int ModelStoreOptions::portNumber() const
{
    return options.contains("modelStorePortNumber") ? options["modelStorePortNumber"].toInt(0) : ModelServer::defaultStorePort;
}

bool ModelStoreOptions::useSSL() const
{
    return options.contains("modelStoreUseSSL") ? options["modelStoreUseSSL"].toBool(false) : true;
}

bool ModelStoreOptions::ignoreSSLErrors() const
{
    return options["modelStoreIgnoreSSLErrors"].toBool(false);
}

QString ModelStoreOptions::userName() const
{
    return options["username"].toString();
}

QString ModelStoreOptions::password() const
{
    return options["password"].toString();
}

QString ModelStoreOptions::token() const
{
    return options["token"].toString();
}

StoredModelState* ModelStoreOptions::modelState(const QString& modelName, const QJsonObject& options)
{
    std::unique_ptr<StoredModelState>& state = models[modelName];
    if (!state)
        state = std::make_unique<StoredModelState>(options);
    return state.get();
}

void ModelStoreOptions::reset()
{
    if (!configured)
        return;
    models.clear();
    configured = false;
    client.reset();
}

namespace {

ModelStoreOptions& record()
{
    static ModelStoreOptions store;
    return store;
}

bool sameServer(const QJsonObject& stored, const QJsonObject& options)
{
    if (options.contains("modelStoreServerName") &&
        options["modelStoreServerName"].toString() != stored["modelStoreServerName"].toString())
        return false;
    return !options.contains("modelStorePortNumber") ||
           options["modelStorePortNumber"].toInt(0) == stored["modelStorePortNumber"].toInt(0);
}

} // namespace

ModelStoreOptions& modelStoreRoomClient(const QJsonObject& options)
{
    ModelStoreOptions& store = record();
    if (store.configured && store.client && sameServer(store.options, options))
        return store;
    // The locks on the other store go back through the client that took them, before it goes. The destructor of a
    // lock would ignore a refusal, and the run would end as if it had given back a lock that the store still holds.
    if (store.configured && store.client)
        std::ranges::move(giveBackLocks(store), std::back_inserter(refusedUnlocks));
    store.reset();
    store.options = options;
    store.client = std::make_unique<ModelServer::ModelStoreRoomRestClient>(
        modelStoreUrl(store),
        std::set<ModelStoreUserRole>{ModelStoreUserRole::Editor, ModelStoreUserRole::Administrator},
        store.ignoreSSLErrors());
    // The store names the program that holds a lock by the name given at log-in, which is this one's whatever the
    // application object is called.
    store.client->setApplicationName("Rovarozez");
    store.configured = true;
    return store;
}

QString storedNameOf(const std::string& modelFile)
{
    const QString file = QFileInfo(QString::fromStdString(modelFile)).absoluteFilePath();
    for (const auto& [name, state] : record().models)
        if (state && !state->modelFile.isEmpty() && QFileInfo(state->modelFile).absoluteFilePath() == file)
            return state->modelName;
    return {};
}

QString modelStoreUrl(const ModelStoreOptions& store)
{
    return QString(store.useSSL() ? "https" : "http") + "://" + store.serverName() + ":" +
           QString::number(store.portNumber());
}

bool logInToModelStore(ModelStoreOptions& store, QString& error)
{
    if (store.client->isConnected())
        return true;
    if (!store.token().isEmpty() && store.client->resumeSession(store.userName(), store.token(), false, error))
        return true;
    return store.client->logIn(store.userName(), store.password(), false, false, error);
}

namespace {

std::vector<std::pair<const void*, std::string>> giveBackLocks(ModelStoreOptions& store)
{
    std::vector<std::pair<const void*, std::string>> refused;
    for (auto& [name, state] : store.models) {
        if (!state || !state->lock || !state->lock->locked)
            continue;
        ModelLock& lock = *state->lock;
        QString reason;
        bool unlocked = false;
        bool answered = false;
        try {
            answered = lock.client->unlockModel(lock.modelId, reason, unlocked);
        } catch (const std::exception& failure) {
            reason = QString::fromUtf8(failure.what());
        }
        if (!answered) {
            if (lock.refusalReported)
                continue;
            refused.emplace_back(lock.takenBy, ("Failed to unlock the room " + name + ". " + reason).toStdString());
            continue;
        }
        lock.locked = false;
        state->lock.reset();
    }
    return refused;
}

} // namespace

std::vector<std::pair<const void*, std::string>> releaseModelLocks()
{
    std::vector<std::pair<const void*, std::string>> refused = std::exchange(refusedUnlocks, {});
    std::ranges::move(giveBackLocks(record()), std::back_inserter(refused));
    return refused;
}

void resetModelStore()
{
    record().reset();
}

} // namespace CommandProcessor
