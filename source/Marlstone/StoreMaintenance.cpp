#include "Marlstone/StoreMaintenance.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "Foundation/Qt/Counted.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/AccessDBData.h"
#include "Stowhaven/Room/LibraryManager.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <set>

namespace Marlstone {

namespace {

constexpr int schemaVersion = 8;
constexpr const char* softwareVersion = "2023.1";

} // namespace

std::optional<MaintenanceOptions> parseArguments(const QStringList& arguments, QString& error)
{
    MaintenanceOptions options;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        const auto value = [&](QString& into) {
            if (i + 1 >= arguments.size())
                return false;
            into = arguments[++i];
            return true;
        };
        QString port;
        if (argument == "-updateDatabase") {
            options.updateDatabase = true;
        } else if (argument == "-skipUpdateLibraries") {
            options.skipUpdateLibraries = true;
        } else if (argument == "-apiServer") {
            if (!value(options.host) || !value(port)) {
                error = "-apiServer needs a host and a port";
                return std::nullopt;
            }
            bool isNumber = false;
            options.port = port.toInt(&isNumber);
            if (!isNumber || options.port <= 0 || options.port > 65535) {
                error = "The port " + port + " is no port";
                return std::nullopt;
            }
        } else if (argument == "-useSSL") {
            options.useSsl = true;
        } else if (argument == "-ignoreSslErrors") {
            options.ignoreSslErrors = true;
        } else if (argument == "-user") {
            if (!value(options.user)) {
                error = "-user needs a name";
                return std::nullopt;
            }
        } else if (argument == "-password") {
            options.passwordFollows = true;
        } else if (argument == "-userToken") {
            options.tokenFollows = true;
        } else {
            error = "Unknown argument " + argument;
            return std::nullopt;
        }
    }
    if (!options.updateDatabase) {
        error = "Nothing to do: give -updateDatabase";
        return std::nullopt;
    }
    if (options.host.isEmpty() || options.user.isEmpty()) {
        error = "Give the store with -apiServer and the user with -user";
        return std::nullopt;
    }
    return options;
}

bool runMaintenance(const MaintenanceOptions& options, const std::function<void(const QString&)>& report,
                    QString& error)
{
    const QString address =
        QString("http%1://%2:%3").arg(options.useSsl ? "s" : "", options.host).arg(options.port);
    report("Connecting to " + address);
    ModelServer::ModelStoreRoomRestClient client(address, {ModelServer::ModelStoreUserRole::Administrator},
                                                 options.ignoreSslErrors);
    client.setApplicationName("Marlstone");
    bool loggedIn = !options.token.isEmpty() && client.resumeSession(options.user, options.token, error);
    if (!loggedIn && !options.password.isEmpty())
        loggedIn = client.logIn(options.user, options.password, error);
    if (!loggedIn) {
        if (error.isEmpty())
            error = "No password or token was given for " + options.user;
        return false;
    }
    if (!client.hasRole(ModelServer::ModelStoreUserRole::Administrator)) {
        error = options.user + " may not administer the store";
        return false;
    }
    report("Logged in as " + options.user);

    // The programs' and the servers' definitions, by which Helmstead judges the store current too.
    static const EntityModel::DataFactory factory(EntityModel::dataDefinitionFilesFor(
        EntityModel::Tools | EntityModel::Servers, !RuntimeEnvironment::devRoot().empty()));
    QJsonObject version;
    if (!client.getDatabaseVersion(version, error))
        return false;
    report(QString("The database has data version %1 and schema version %2")
               .arg(version.value("Model Data Version").toDouble(0))
               .arg(version.value("Schema Version").toInt(0)));
    version.insert("Model Data Version", factory.getVersion());
    version.insert("Schema Version", schemaVersion);
    version.insert("Software Version", softwareVersion);
    if (!client.setDatabaseVersion(version, error))
        return false;
    report(QString("The database now has data version %1 and schema version %2")
               .arg(factory.getVersion())
               .arg(schemaVersion));

    int definitions = 0;
    for (const EntityModel::Definition& definition : factory.getDefinitions()) {
        if (definition.kind != EntityModel::Kind::Entity || !AccessDBData::hasDBData(factory, definition.type))
            continue;
        QJsonObject object;
        if (!AccessDBData::getObjectTemplate(*factory.createNewEntity(definition.type), factory, object))
            continue;
        if (!client.setObjectDefinition(object, error))
            return false;
        ++definitions;
    }
    report(QString("%1 written").arg(counted(definitions, "object definition")));

    if (options.skipUpdateLibraries) {
        report("The library was not updated");
        return true;
    }
    const QString folder = QString::fromStdString(LibraryManager::LibraryManager::defaultFolder());
    int added = 0;
    QDirIterator files(folder, {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        QString path = QDir(folder).relativeFilePath(file);
        path.chop(4); // ".xml"
        QJsonArray listed;
        if (!client.getLibraryIndex(path, listed, error))
            return false;
        bool known = false;
        for (const QJsonValue& item : listed)
            known = known || item.toObject().value("Library_Path").toString() == path;
        if (known)
            continue;
        QString fileId;
        if (!client.uploadFile(file, path + ".xml", "LibraryItemFiles", fileId, error))
            return false;
        // The version is the time of the file, by which a library folder tells a newer item from its own.
        const QJsonObject item{{"Library_Path", path},
                               {"FileId", fileId},
                               {"Version", static_cast<double>(QFileInfo(file).lastModified().toSecsSinceEpoch())}};
        if (client.addLibraryItem(item, {}, error).isEmpty())
            return false;
        ++added;
    }
    report(QString("%1 added from %2").arg(counted(added, "library item"), folder));
    return true;
}

} // namespace Marlstone
