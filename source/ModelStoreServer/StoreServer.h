#pragma once

#include "ModelStore/ModelStoreRestClient.h"
#include "ModelStoreServer/StoreDatabase.h"
#include "ServiceLayer/HttpService.h"

#include <QJsonObject>
#include <QSslCertificate>
#include <QSslKey>

#include <functional>
#include <map>

namespace ModelStoreServer {

/// How the server is started: its data folder, its certificate and where it listens.
struct ServerOptions {
    QString dataFolder;
    QString certificateFile;
    QString keyFile;
    QString address = "127.0.0.1";
    quint16 port = ModelServer::defaultStorePort;
    HttpLimits limits;
};

/// The answer of one operation: a status and a JSON object; a failure carries {"error": text}.
struct OperationReply {
    int status = 200;
    QJsonObject body;
    /// Puts back what the operation changed outside the database (files it moved), when its transaction does not
    /// commit after all.
    std::function<void()> undo;

    static OperationReply failure(int status, const QString& text) { return {status, QJsonObject{{"error", text}}}; }
};

/// The model store over HTTPS: `POST /api/8/<operation>` with a JSON object, and the files of its buckets by
/// `PUT` and `GET /api/8/files/<bucket>/<id>`. Every call but the login ones needs "Authorization: Bearer <token>".
/// Requests are handled one at a time on the main thread, each in one database transaction.
class StoreServer : public HttpHandler {
public:
    StoreServer(const ServerOptions& options, StoreDatabase& database);

    /// False with the reason when the certificate, the key or the address cannot be used.
    bool start(QString& error);
    quint16 serverPort() const { return http_.port(); }

    QString uploadTarget(const HttpRequest& request, HttpResponse& refusal) override;
    bool authenticated(const HttpRequest& request) override;
    HttpResponse handle(const HttpRequest& request, const QString& uploaded) override;

    /// The role that may set the database version and object definitions, run migrations and break others' locks.
    static constexpr int administratorRole = 8;
    static constexpr int apiVersion = 8;

private:
    using Operation = std::function<OperationReply(const SessionUser& user, const QJsonObject& request)>;

    void addOperations();
    void addModelOperations();
    void addFileOperations();
    void addDocumentOperations();
    /// What brings a store of an older schema to the present one (StoreMigrations.cpp).
    void addMigrationOperations();
    OperationReply run(const QString& name, const HttpRequest& request);
    std::optional<SessionUser> sessionOf(const HttpRequest& request);
    /// Whether a token names a session that holds now: the one check of a request's token.
    bool tokenValidNow(const QString& token);
    QTcpSocket* makeSocket(qintptr descriptor);
    /// Empty when the user may change the model, else the refusal.
    std::optional<OperationReply> refuseUnlessFree(const SessionUser& user, const QString& model);
    void log(const HttpRequest& request, int status) const;

    ServerOptions options_;
    StoreDatabase& database_;
    QSslCertificate certificate_;
    QSslKey key_;
    std::map<QString, Operation> operations_;
    std::map<QString, Operation> openOperations_; ///< those that need no session
    HttpService http_;
};

/// The lock's holder as the clients show it: "Model locked by U on C from A at D".
QString lockedText(const ModelLock& lock);

} // namespace ModelStoreServer
