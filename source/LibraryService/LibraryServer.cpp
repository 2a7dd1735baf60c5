#include "LibraryService/LibraryServer.h"

#include "EntityModel/ServerList.h"
#include "Foundation/Cipher/StoredString.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Stowhaven/Room/LibraryManager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>

namespace LibraryManager {

namespace {

/// A library path from the store names a file below the folder, or nothing.
bool isPlainLibraryPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith('/') || path.contains('\\') || path.contains(QChar('\0')))
        return false;
    for (const QString& part : path.split('/'))
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    return true;
}

struct StoreAddress {
    QString url;
    bool ignoreSslErrors = false;
};

/// The first row of the user's model store list: host, port, secure and, where the user chose it, ignore certificate
/// errors.
std::optional<StoreAddress> storeAddress()
{
    const std::optional<EntityModel::ListedServer> store = EntityModel::listedModelStore();
    if (!store)
        return std::nullopt;
    const QString url =
        QString("http%1://%2:%3").arg(store->secure ? "s" : "", QString::fromStdString(store->host)).arg(store->port);
    return StoreAddress{url, store->ignoreSslErrors};
}

} // namespace

LibraryServer::LibraryServer(QObject* parent) : ServiceServer("LibraryService", defaultPort, parent)
{
    setAuthorization(authorizationTable());
    handle("GetLibraryStatus", [this](ServiceConnection* connection, const ServiceMessage&) {
        connection->sendMessage(ServiceMessage::text("LibraryStatus", statusText()));
    });
    handle("GetLibraryUpdates", [this](ServiceConnection* connection, const ServiceMessage&) {
        // The fetch waits for the store in an event loop of its own, where a caller that hung up meanwhile goes.
        const QPointer<ServiceConnection> caller(connection);
        QString error;
        int fetched = 0;
        const bool updated = fetchUpdates(error, fetched);
        addToLog(QString("%1 library items fetched").arg(fetched), Log::LogLevel::Informational);
        QString status = statusText();
        if (!updated) {
            addToLog("The library was not updated: " + error, Log::LogLevel::Warning);
            status += "\nUpdate failed: " + error;
        }
        if (caller)
            caller->sendMessage(ServiceMessage::text("LibraryStatus", status));
    });
}

Authorization::Table LibraryServer::authorizationTable()
{
    using namespace Authorization;
    const Callers thisComputer = owner | administrator | localAccount;
    return {
        {"GetLibraryStatus", thisComputer},
        {"GetLibraryUpdates", thisComputer},
    };
}

QString LibraryServer::folder() const
{
    return QString::fromStdString(LibraryManager::defaultFolder());
}

QString LibraryServer::statusText() const
{
    int items = 0;
    QDateTime newest;
    QDirIterator files(folder(), {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QFileInfo file(files.next());
        ++items;
        if (!newest.isValid() || file.lastModified() > newest)
            newest = file.lastModified();
    }
    return QString("Folder: %1\nItems: %2\nNewest: %3")
        .arg(folder())
        .arg(items)
        .arg(newest.isValid() ? newest.toUTC().toString(Qt::ISODate) : QString("none"));
}

bool LibraryServer::fetchUpdates(QString& error, int& fetched)
{
    fetched = 0;
    const std::optional<StoreAddress> address = storeAddress();
    if (!address) {
        error = "No model store is listed";
        return false;
    }
    const QSettings settings(ServiceSettings::filePath(serverName()), QSettings::IniFormat);
    const QString user = settings.value("ModelStoreUser").toString();
    const QString token = QString::fromStdString(
        decryptStoredString(settings.value("ModelStoreToken").toString().toStdString(), CipherType::Password));
    if (user.isEmpty() || token.isEmpty()) {
        error = "The service has no login to the model store";
        return false;
    }
    ModelServer::ModelStoreRoomRestClient client(address->url, {}, address->ignoreSslErrors);
    client.setApplicationName("LibraryService");
    if (!client.resumeSession(user, token, error))
        return false;
    QJsonArray index;
    if (!client.getLibraryIndex({}, index, error))
        return false;
    for (const QJsonValue& entry : index) {
        const QString path = entry.toObject().value("Library_Path").toString();
        if (!isPlainLibraryPath(path)) {
            addToLog("A library item with the path \"" + path + "\" is passed over", Log::LogLevel::Warning);
            continue;
        }
        // An item is newer than the folder's when its version, the seconds of its time, is later than the file's.
        const QFileInfo local(folder() + '/' + path + ".xml");
        const double version = entry.toObject().value("Version").toDouble(0);
        if (local.exists() && version <= static_cast<double>(local.lastModified().toSecsSinceEpoch()))
            continue;
        QJsonObject item;
        if (!client.getLibraryItem(path, item, error))
            return false;
        const QString fileId = item.value("FileId").toString();
        if (fileId.isEmpty())
            continue;
        QDir().mkpath(local.path());
        if (!client.downloadFile(fileId, "LibraryItemFiles", local.filePath(), error))
            return false;
        ++fetched;
    }
    return true;
}

} // namespace LibraryManager
