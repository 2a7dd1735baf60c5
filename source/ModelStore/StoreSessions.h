#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>

namespace ModelServer {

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
