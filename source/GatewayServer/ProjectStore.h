#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include <functional>
#include <string>

namespace GatewayServer {

/// The model store that the project is kept in, and the account that keeps it there.
struct StoreAccount {
    QUrl url;
    bool ignoreSslErrors = false;
    QString user;
    QString password; ///< in the clear, in memory only
    QString token;    ///< in the clear, in memory only
    QString model;    ///< the name of the project's model in the store
};

/// Keeps the gateway's project as a model of the model store: one version a call, in the order of the calls. The
/// store's calls block in event loops of their own, which must not run the server's messages meanwhile, so they run
/// on a thread of this object's own ("Gateway Model Store"); each answer comes back on the thread that made this
/// object. The session is begun by the token, else the password, and begun again after any failure.
class ProjectStore : public QObject {
public:
    ProjectStore();
    /// Waits for the call under way; calls not yet begun are dropped (the project's own file is kept regardless).
    ~ProjectStore() override;

    /// `done` gets an empty text when the store keeps `projectXml` as the newest version of the model, with the
    /// comment; the model is made at the first version.
    void storeVersion(const StoreAccount& account, std::string projectXml, const QString& comment,
                      std::function<void(const QString& error)> done);
    /// `done` gets the project text of the model's newest version, or the reason why there is none.
    void fetchNewest(const StoreAccount& account,
                     std::function<void(const std::string& projectXml, const QString& error)> done);

private:
    class Session;

    QThread thread_;
    Session* session_; ///< lives on the thread
};

} // namespace GatewayServer
