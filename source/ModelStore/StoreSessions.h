#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

namespace ModelServer {

class ModelStoreRestClient;

/// The logins to model stores that the windows of this program hold, so that a page takes up the session that another
/// page began with the same store instead of asking for the login again. Each store is known by its address; the
/// token stays in this process's memory alone.
class StoreSessions : public QObject {
    Q_OBJECT

public:
    struct Session {
        QString user;
        QString token;
    };

    static StoreSessions& instance();

    /// The session with the store, which the other pages may take up; `begun` tells them.
    void remember(const QUrl& store, const QString& user, const QString& token);
    /// Forgets the session with the store, when it is the one with that token (a later login stays).
    void forget(const QUrl& store, const QString& token);
    std::optional<Session> find(const QUrl& store) const;

    /// Takes up `session` on a page's `client`: resumes it and checks that the store speaks `apiVersion` to
    /// `softwareVersion`. The waits run the event loop, in which the page may be asked again (`busy` is set meanwhile,
    /// and a call while it is set takes up nothing) or let its client go: the session holds only where `current`
    /// still gives `client` after them. A session that the store refused is forgotten.
    static bool takeUp(ModelStoreRestClient& client, const Session& session, const QString& softwareVersion,
                       int apiVersion, bool& busy, const std::function<const ModelStoreRestClient*()>& current);

    /// The user who last logged in to the store on `host` from this account, whom the login dialog offers; empty for
    /// none.
    static QString lastUser(const QString& host);
    static void setLastUser(const QString& host, const QString& user);

signals:
    void begun(const QUrl& store);

private:
    StoreSessions() = default;
    static QString keyOf(const QUrl& store);

    std::map<QString, Session> sessions_;
};

} // namespace ModelServer
