#include "ModelStore/StoreSessions.h"

#include "Foundation/Qt/OwnSettings.h"
#include "ModelStore/ModelStoreRestClient.h"

#include <QSettings>

namespace ModelServer {

StoreSessions& StoreSessions::instance()
{
    static StoreSessions sessions;
    return sessions;
}

bool StoreSessions::takeUp(ModelStoreRestClient& client, const Session& session, const QString& softwareVersion,
                           int apiVersion, bool& busy, const std::function<const ModelStoreRestClient*()>& current)
{
    if (busy)
        return false;
    busy = true;
    QString error;
    const bool resumed = client.resumeSession(session.user, session.token, true, error) &&
                         client.checkAPIVersion(softwareVersion, apiVersion, error);
    busy = false;
    if (current() != &client)
        return false;
    if (!resumed)
        instance().forget(client.getUrl(), session.token);
    return resumed;
}

QString StoreSessions::keyOf(const QUrl& store)
{
    // This computer has three names.
    QString host = store.host().toLower();
    if (host == "127.0.0.1" || host == "::1")
        host = "localhost";
    return store.scheme().toLower() + "://" + host + ':' + QString::number(store.port());
}

void StoreSessions::remember(const QUrl& store, const QString& user, const QString& token)
{
    if (token.isEmpty())
        return;
    sessions_[keyOf(store)] = {user, token};
    emit begun(store);
}

void StoreSessions::forget(const QUrl& store, const QString& token)
{
    const auto found = sessions_.find(keyOf(store));
    if (found != sessions_.end() && found->second.token == token)
        sessions_.erase(found);
}

std::optional<StoreSessions::Session> StoreSessions::find(const QUrl& store) const
{
    const auto found = sessions_.find(keyOf(store));
    if (found == sessions_.end())
        return std::nullopt;
    return found->second;
}

namespace {

/// The user's own settings of the store on `host`: a login is nobody else's.
QSettings settingsOf(const QString& host)
{
    OwnSettings::makeOrganizationFolder("Veltrane");
    return QSettings(QSettings::IniFormat, QSettings::UserScope, "Veltrane", host + "Model Store");
}

} // namespace

QString StoreSessions::lastUser(const QString& host)
{
    return OwnSettings::value(settingsOf(host), "Username").toString();
}

void StoreSessions::setLastUser(const QString& host, const QString& user)
{
    QSettings settings = settingsOf(host);
    settings.setValue("Username", user);
}

} // namespace ModelServer
