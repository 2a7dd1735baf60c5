#include "LibraryService/LibraryServer.h"

#include "EntityModel/ServerList.h"
#include "Foundation/Cipher/StoredString.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ServiceLayer/PrivateData.h"
#include "Stowhaven/Room/LibraryManager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>

#include <climits>

#include <unistd.h>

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

/// Characters that change how a name reads without being seen: the bidirectional marks, embeddings, overrides and
/// isolates. A name that holds one shows its letters in another order than they are stored.
bool changesHowANameReads(char16_t c)
{
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

/// Why a library path from the store cannot name a file of the folder here, or nothing when it can. The path is plain
/// (`isPlainLibraryPath`); its file is the folder, the path and ".xml".
QString whyNoFileName(const QString& folder, const QString& path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c.category() == QChar::Other_Control || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            return "it holds a control character";
        if (changesHowANameReads(c.unicode()))
            return "it holds a character that changes the order in which it reads";
        if (c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return "it is not valid text";
    }
    const QByteArray base = QFile::encodeName(folder);
    long nameMax = ::pathconf(base.constData(), _PC_NAME_MAX);
    if (nameMax <= 0)
        nameMax = NAME_MAX;
    const QStringList parts = path.split('/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const qsizetype bytes = parts.at(i).toUtf8().size() + (i + 1 == parts.size() ? 4 : 0);
        if (bytes > nameMax)
            return QString("a part of it is %1 bytes long, and a file name here holds at most %2").arg(bytes).arg(nameMax);
    }
    const qsizetype whole = base.size() + 1 + path.toUtf8().size() + 4;
    if (whole >= PATH_MAX)
        return QString("its file's path would be %1 bytes long, and a path here holds fewer than %2")
            .arg(whole)
            .arg(PATH_MAX);
    return {};
}

/// The path as a log line shows it: at most 100 characters, and the characters that change how it reads written out.
QString shownPath(const QString& path)
{
    constexpr qsizetype shown = 100;
    QString text;
    for (const QChar c : path.left(shown))
        text += changesHowANameReads(c.unicode()) ? QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'))
                                                  : QString(c);
    if (path.size() > shown)
        text += QString("... (%1 characters in all)").arg(path.size());
    return text;
}

const QString serviceName = "LibraryService";

/// How the service is given a login, for the errors that find none or a refused one.
QString loginCommand(const QString& user)
{
    return "\"LibraryService store-login " + (user.isEmpty() ? QString("USER") : user) +
           "\", with the password on standard input";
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
        QString error, from;
        int fetched = 0, offered = 0;
        QStringList failed;
        const bool updated = fetchUpdates(error, fetched, offered, from, failed);
        addToLog(QString("%1 library items fetched").arg(fetched), Log::LogLevel::Informational);
        QString status = statusText();
        if (!updated) {
            addToLog("The library was not updated: " + error, Log::LogLevel::Warning);
            status += "\nUpdate failed: " + error;
        } else {
            // A good update says so, also when it brought nothing: the counts above alone look like no answer.
            status += QString("\nUpdated from the model store at %1: %2, of the %3 library %4 that it holds.")
                          .arg(from, fetched == 0   ? QString("nothing new")
                                     : fetched == 1 ? QString("1 item fetched")
                                                    : QString("%1 items fetched").arg(fetched))
                          .arg(offered)
                          .arg(offered == 1 ? "item" : "items");
        }
        // Items that could not be fetched are named in the log; the status counts them, and its update is no success.
        if (!failed.isEmpty())
            status += QString("\n%1 of its items could not be fetched, the first %2: the log names each.")
                          .arg(failed.size())
                          .arg(failed.front());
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

std::optional<LibraryServer::Store> LibraryServer::store(QString& error)
{
    if (const std::optional<EntityModel::ListedServer> store = ServiceSettings::usersModelStore())
        return Store{QString("http%1://%2:%3")
                         .arg(store->secure ? "s" : "", QString::fromStdString(store->host))
                         .arg(store->port),
                     store->ignoreSslErrors};
    const QString list = QString::fromStdString(EntityModel::modelStoreListFile());
    error = QFileInfo::exists(list)
                ? "No model store is listed: " + list + " names none"
                : "No model store is listed in " + list + ", and no ModelStoreServer is set up on this computer";
    return std::nullopt;
}

bool LibraryServer::keepStoreLogin(const QString& user, const QString& password, QString& said, QString& error)
{
    const std::optional<Store> address = store(error);
    if (!address)
        return false;
    ModelServer::ModelStoreRoomRestClient client(address->url, {}, address->ignoreSslErrors);
    client.setApplicationName(serviceName);
    if (!client.logIn(user, password, error)) {
        error = "The model store at " + address->url + " refused the login as " + user + ": " + error;
        return false;
    }
    const QString file = ServiceSettings::filePath(serviceName);
    // The token is this account's alone: a settings folder or file made now is made so, and one that others could
    // read before is closed to them before the token goes in. The file is rewritten with the rights that it has.
    PrivateData::keepNewFilesPrivate();
    if (QFileInfo::exists(file) &&
        !QFile::setPermissions(file, QFile::permissions(file) &
                                         (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser))) {
        error = "The login was not kept: " + file + " could not be made readable by this account alone";
        return false;
    }
    QSettings settings(file, QSettings::IniFormat);
    settings.setValue("ModelStoreUser", user);
    settings.setValue("ModelStoreToken",
                      QString::fromStdString(encryptStoredString(client.token().toStdString(), CipherType::Password)));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        error = "The login could not be written into " + file;
        return false;
    }
    said = "The library service logs in to the model store at " + address->url + " as " + user +
           "; its token is kept, enciphered, in " + file + ". The store ends the session after a day unused or a " +
           "week in all (its SessionIdleSeconds and SessionLifetimeSeconds); log in again then.";
    return true;
}

bool LibraryServer::fetchUpdates(QString& error, int& fetched, int& offered, QString& from, QStringList& failed)
{
    fetched = 0;
    offered = 0;
    const std::optional<Store> address = store(error);
    if (!address)
        return false;
    from = address->url;
    const QString file = ServiceSettings::filePath(serverName());
    const QSettings settings(file, QSettings::IniFormat);
    const QString user = settings.value("ModelStoreUser").toString();
    const QString token = QString::fromStdString(
        decryptStoredString(settings.value("ModelStoreToken").toString().toStdString(), CipherType::Password));
    if (user.isEmpty() || token.isEmpty()) {
        QStringList missing;
        if (user.isEmpty())
            missing << "ModelStoreUser";
        if (token.isEmpty())
            missing << "ModelStoreToken";
        error = "The service has no login to the model store at " + address->url + ": " + file + " holds no " +
                missing.join(" and no ") + ". Give it one with " + loginCommand(user);
        return false;
    }
    ModelServer::ModelStoreRoomRestClient client(address->url, {}, address->ignoreSslErrors);
    client.setApplicationName(serviceName);
    if (!client.resumeSession(user, token, error)) {
        error = ModelServer::isLoginFailure(error)
                    ? "The model store at " + address->url + " refused the service's login as " + user + " (" + error +
                          "): the session of its ModelStoreToken has ended, or the token was enciphered by another "
                          "account. Give it a new one with " +
                          loginCommand(user)
                    : "The model store at " + address->url + " could not be asked: " + error;
        return false;
    }
    QJsonArray index;
    if (!client.getLibraryIndex({}, index, error))
        return false;
    offered = static_cast<int>(index.size());
    for (const QJsonValue& entry : index) {
        const QString path = entry.toObject().value("Library_Path").toString();
        if (!isPlainLibraryPath(path)) {
            addToLog("A library item with the path \"" + shownPath(path) + "\" is passed over", Log::LogLevel::Warning);
            continue;
        }
        // A name that this file system cannot hold, or that would read otherwise than it is, is no file of the
        // folder: the item is passed over, and the items after it are still fetched.
        if (const QString why = whyNoFileName(folder(), path); !why.isEmpty()) {
            addToLog("The library item \"" + shownPath(path) + "\" is passed over: " + why, Log::LogLevel::Warning);
            continue;
        }
        // An item is newer than the folder's when its version, the seconds of its time, is later than the file's.
        const QFileInfo local(folder() + '/' + path + ".xml");
        const double version = entry.toObject().value("Version").toDouble(0);
        if (local.exists() && version <= static_cast<double>(local.lastModified().toSecsSinceEpoch()))
            continue;
        // An item that does not come (its file gone from the store, say) is named in the log, and the items after it
        // still come; a login that the store no longer takes would fail for every one of them, and ends the update.
        QJsonObject item;
        QString why;
        bool came = client.getLibraryItem(path, item, why);
        const QString fileId = item.value("FileId").toString();
        if (came && fileId.isEmpty())
            continue;
        if (came) {
            QDir().mkpath(local.path());
            came = client.downloadFile(fileId, "LibraryItemFiles", local.filePath(), why);
        }
        if (!came) {
            if (ModelServer::isLoginFailure(why)) {
                error = why;
                return false;
            }
            addToLog("The library item \"" + shownPath(path) + "\" could not be fetched: " + why,
                     Log::LogLevel::Warning);
            failed << "\"" + shownPath(path) + "\" (" + why + ")";
            continue;
        }
        ++fetched;
    }
    return true;
}

} // namespace LibraryManager
