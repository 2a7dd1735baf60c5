#pragma once

#include "EntityModel/DataFactory.h"
#include "GatewayServer/GatewayProject.h"
#include "GatewayServer/ProjectStore.h"
#include "ServiceLayer/ServiceServer.h"

#include <QJsonObject>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace IntegrationKit {
class Interruptor;
}

namespace GatewayServer {

class PushListener;

/// The storage options' password and token in the clear; false, with the reason, when either was enciphered with a
/// key that is not this server's (the options were written by a program that has keys of its user's own rather than
/// the suite's, or the key file changed).
bool secretsOf(const EntityModel::Entity& options, QString& password, QString& token, QString& why);
struct RunRequest;
struct RunResult;

/// The gateway server: it keeps one gateway project, runs its data sources one at a time on a worker thread, merges
/// what they found on the main thread, saves, and tells every client ("DeviceList", "DataSourceList",
/// "DataSourceStatus"). The messages are those of `Gateway/GatewayMessages.h`. A request that names no data source,
/// or entity XML that does not load, changes nothing and is answered with "ServerError".
///
/// The project is `$XDG_DATA_HOME/Orvix/GatewayServer/GatewayProject.xml`, written aside and renamed at each change.
class Server : public ServiceServer {
    Q_OBJECT
public:
    explicit Server(QObject* parent = nullptr);
    ~Server() override;

    /// Loads the data-source configurations and the project. A project that does not load is kept as ".fail" and a
    /// fresh one is begun; false only when neither can be done.
    bool initialise(QString& error);
    /// Stops the run under way and saves.
    void shutDown();
    /// Listens for sending systems on "Web Services Port Number" (20852 by default); again after that changes.
    void listenForPushes();

    static QString dataFolder();
    QString projectFile() const;
    const GatewayProject& project() const { return project_; }

    void getStatus(std::string& status) override;

    /// Who may ask what on the framed port, beside the base's rows: the devices and their readings go to the accounts
    /// of this computer; the sources, options and every change (they hold the sources' and the push interface's
    /// credentials) to the server's account and the administrators.
    static Authorization::Table authorizationTable();

private:
    void registerHandlers();

private:
    bool save(QString& error);
    void changed(ServiceConnection* asker);
    void refuse(ServiceConnection* asker, const std::string& request, const QString& reason);
    /// The notice to every client that may ask for what it holds (`ServiceServer::notify`).
    void sendToAll(const ServiceMessage& message);
    ServiceMessage dataSourceList() const;
    ServiceMessage deviceList() const;
    ServiceMessage statusOf(const EntityModel::Entity& source) const;

    void addDataSource(ServiceConnection* asker, const ServiceMessage& message);
    void updateDataSource(ServiceConnection* asker, const ServiceMessage& message);
    void deleteDataSource(ServiceConnection* asker, const ServiceMessage& message);
    void runDataSource(ServiceConnection* asker, const ServiceMessage& message, bool discover);
    void runFinished(std::shared_ptr<RunResult> result);

    // The SNMP templates and the web-service options that the project keeps (GatewayServerOptions.cpp).
    EntityModel::Entities snmpTemplates() const;
    EntityModel::Entity& webServiceOptions();
    ServiceMessage optionsMessage(bool templates);
    void updateOptions(ServiceConnection* asker, const ServiceMessage& message, bool templates);
    void deleteDevices(ServiceConnection* asker, const ServiceMessage& message);
    void createDeviceGroup(ServiceConnection* asker, const ServiceMessage& message);
    void createSensor(ServiceConnection* asker, const ServiceMessage& message, bool humidity);
    void importFile(ServiceConnection* asker, const ServiceMessage& message);
    /// The entities of the .gateway file `path`, read as the asker's account may read it; false with the reason,
    /// which quotes nothing of a file that the account may not read, when it cannot be read or does not load.
    bool loadAsRequester(const ServiceConnection* asker, const QString& path,
                         std::vector<EntityModel::EntityPtr>& entities, QString& why);
    /// The most that a file read for a request (one to import, a source's file) may hold, far beyond a project of
    /// devices: it is read whole into memory.
    static constexpr qint64 largestImport = qint64{256} << 20;
    /// Why the zipped file `bytes`, which the answer names `path`, is not read: what it unpacks to is held to
    /// `largestImport` as the file itself is. Empty for a file that is not zipped, and for one that the loader is left
    /// to refuse (damaged, enciphered).
    static QString unpackedRefusal(const QByteArray& bytes, const QString& path);
    void moveEntity(ServiceConnection* asker, const ServiceMessage& message);
    void modifyEntities(ServiceConnection* asker, const ServiceMessage& message);
    EntityModel::Entity& storageOptions();
    ServiceMessage storageOptionsMessage();
    void updateStorageOptions(ServiceConnection* asker, const ServiceMessage& message);
    /// Puts the entities of the message in place of those that the project's link holds; false, with the asker told
    /// why, when the message holds another type, for `single` not exactly one entity, or one that `check` refuses
    /// (it gives the reason).
    bool replaceOptions(ServiceConnection* asker, const ServiceMessage& message, EntityModel::TypeRef type,
                        EntityModel::TypeRef link, bool single,
                        const std::function<QString(const EntityModel::Entity&)>& check = {});

    // The project kept in the model store (GatewayServerStore.cpp).
    bool storesInModelStore();
    /// Says in the log where the project is kept: in its own file only, or in the model store too.
    void logStorage();
    /// The listed model store and the storage options' account; none, with the reason, when either is missing.
    std::optional<StoreAccount> storeAccount(QString& why);
    /// With "Store In Model Store" set, a new version of the project in the store, with the comment.
    void keepInModelStore(const QString& comment);
    void reloadFromModelStore(ServiceConnection* asker, const ServiceMessage& message);
    /// Puts the groups and devices below `parent` (the project for an empty one) in the stored project in place of
    /// those below it here; false with the reason when the stored project or the parent cannot be had.
    bool takeFromStored(const EntityModel::ID& parent, const std::string& storedXml, QString& why);
    std::unique_ptr<ProjectStore> store_;

    // The web-service interface of the sending systems (GatewayServerPush.cpp).
    int webServicePort();
    void stopPushes();
    EntityModel::Entity* pushSourceOf(const QJsonObject& body, int& status, QJsonObject& refusal);
    QJsonObject handlePush(const QString& operation, const QJsonObject& body, int& status);
    std::unique_ptr<PushListener> push_;
    /// Empty when `key` is the sending systems' key of the options; else why not, and the status.
    QString checkPushKey(const QString& key, int& status);
    /// Live connection identifier → its push source, and the count of the connect that made it.
    std::map<std::string, std::pair<EntityModel::ID, std::uint64_t>> pushConnections_;
    std::uint64_t pushConnects_ = 0;

    EntityModel::DataFactory factory_;
    GatewayProject project_;
    QThread worker_;
    QObject* runner_ = nullptr; ///< lives on the worker thread
    std::shared_ptr<IntegrationKit::Interruptor> interruptor_;
    int runsWaiting_ = 0;
    bool updaterRegistered_ = false;
};

} // namespace GatewayServer
