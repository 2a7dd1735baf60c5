#pragma once

#include "ModelStore/ModelStoreRestClient.h"
#include "ModelStoreServer/LoginThrottle.h"
#include "ModelStoreServer/PasswordChecks.h"
#include "ModelStoreServer/StoreAccess.h"
#include "ModelStoreServer/StoreDatabase.h"
#include "ServiceLayer/HttpService.h"
#include "ServiceLayer/ServiceLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslKey>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>

namespace ModelStoreServer {

/// What the store keeps, for each user and in all: the group "Storage" of its settings. A file or a version beyond
/// one of them is refused with 507, naming the bound. No use but filling the store meets the defaults: 64 GiB, a
/// million files and 100,000 versions a user (a room saved every ten minutes for two years), and a thousand files
/// announced and not sent, where a client sends each as soon as it has announced it.
struct StorageLimits {
    /// MiB of the files that a user sent, with those under way, and of the records of its versions
    /// ("AccountStorage").
    qint64 accountBytes = 64LL * 1024 * 1024 * 1024;
    /// Files that a user announced, sent or not ("AccountFiles"), and versions that it stored ("AccountVersions"):
    /// each a row of the store's index, however small, and a version one of its room's list.
    qint64 accountFiles = 1'000'000;
    qint64 accountVersions = 100'000;
    /// Documents that a user wrote last ("AccountDocuments"): change requests, notes, loading-bay and library items,
    /// maps, reports and asset lists, each a row of the store's index. Their bytes count in "AccountStorage".
    qint64 accountDocuments = 1'000'000;
    /// Files that a user announced and has not sent ("AccountPendingFiles"): its share of "PendingFiles".
    qint64 accountPendingFiles = 1'000;
    /// The whole: MiB of the data folder's disk that uploads and versions leave free ("FreeSpaceReserve"), and files
    /// announced and not yet sent, of all users ("PendingFiles"), each of which the server keeps in memory.
    qint64 freeSpaceReserveBytes = 1024LL * 1024 * 1024;
    qint64 pendingFiles = 10'000;

    /// A missing or unusable value keeps the default.
    static StorageLimits read(const QSettings& settings);
};

/// How the server is started: its data folder, its certificate and where it listens.
struct ServerOptions {
    QString dataFolder;
    QString certificateFile;
    QString keyFile;
    QString address = "127.0.0.1";
    quint16 port = ModelServer::defaultStorePort;
    SessionLimits sessions;
    LoginThrottle::Settings logins;
    /// A file that a client announced (`newFile`) and has not sent in this time goes, with its ".partial".
    qint64 pendingFileSeconds = 24 * 3600;
    HttpLimits limits;
    StorageLimits storage;
    /// Passwords checked at once, off the server's thread.
    int passwordCheckThreads = 2;
    /// What the one reading of a large JSON body under way may hold (`jsonReadingCost`), "Http/JsonBudget" in MiB: a
    /// body that would take more is refused with 413 before it is read.
    qint64 jsonBudgetBytes = 96 * 1024 * 1024;
};

/// At most what Qt's reading of `body` as JSON holds at its peak, in bytes, from one pass over it: it holds some 16
/// to 32 bytes for each value, twice as much as the last doubling of its buffer leaves spare, and some 100 more for
/// each array or object that holds any, and each member, so that 15 MiB of one-digit numbers take 130 MB and 15
/// MiB of one-element arrays 420 MB.
qint64 jsonReadingCost(const QByteArray& body);

/// The answer of one operation: a status and a JSON object; a failure carries {"error": text}.
struct OperationReply {
    int status = 200;
    QJsonObject body;
    /// Puts back what the operation changed outside the database (files it moved), when its transaction does not
    /// commit after all.
    std::function<void()> undo;
    /// What follows outside the database once the transaction has committed (the blobs of removed files go).
    std::function<void()> committed;

    static OperationReply failure(int status, const QString& text) { return {status, QJsonObject{{"error", text}}}; }
};

/// The model store over HTTPS: `POST /api/8/<operation>` with a JSON object, and the files of its buckets by
/// `PUT` and `GET /api/8/files/<bucket>/<id>`. Every call but the login ones needs "Authorization: Bearer <token>".
/// Requests are handled one at a time on the main thread, each in one database transaction; only the password of a
/// login is checked on a worker thread meanwhile.
class StoreServer : public HttpHandler {
public:
    StoreServer(const ServerOptions& options, StoreDatabase& database);
    ~StoreServer() override { stopping_ = true; }

    /// False with the reason when the certificate, the key or the address cannot be used.
    bool start(QString& error);
    /// Takes the settings read again (on SIGHUP): the HTTP limits, the sessions' times and the pending files' time-out
    /// at once, and a new address or port once it listens there; the listener that runs stays when it cannot.
    void reload(const ServerOptions& options);
    quint16 serverPort() const { return http_.port(); }
    /// Ends serving (SIGTERM): every request taken is answered, or refused saying why, before `stopped` is called.
    void stop(std::function<void()> stopped) { http_.drain(std::move(stopped)); }
    /// The bound of that end: closes every connection that is left, and logs each request that that cuts off, with
    /// what of its answer had gone.
    void cutOff();
    /// Every request that the server serves, by the names of its access table: the operations of `POST
    /// /api/8/<operation>`, "PUT file", "GET file" and "GET /getdatabaseconfig".
    QStringList routes() const;

    /// The user of the request's "Authorization: Bearer" token, when it names a session that is valid now. A request
    /// without one may be refused before its body is read.
    std::optional<SessionUser> sessionOf(const HttpRequest& request);
    /// Whether the request's token names a session that is valid now: what a connection may ask before it reads a body.
    bool hasValidSession(const HttpRequest& request);

    QString uploadTarget(const HttpRequest& request, HttpResponse& refusal) override;
    bool authenticated(const HttpRequest& request) override { return hasValidSession(request); }
    /// A body is counted for its user, from whichever connection or address it comes.
    QString holderOf(const HttpRequest& request) override;
    HttpResponse handle(const HttpRequest& request, const QString& uploaded) override;
    void uploadRefused(const HttpRequest& request, int status, const QString& text) override
    {
        log(request, status, text);
    }
    /// A login: its password is checked off the server's thread, and the login answered when that is done.
    bool handleLater(const HttpRequest& request, const Reply& reply) override;

    /// The role that may set the database version and object definitions, run migrations and break others' locks.
    static constexpr int administratorRole = 8;
    static constexpr int apiVersion = 8;
    /// The schema of the store's data that this software keeps ("Schema Version").
    static constexpr int schemaVersion = 8;

private:
    using Operation = std::function<OperationReply(const SessionUser& user, const QJsonObject& request)>;

    void addOperations();
    void addModelOperations();
    void addFileOperations();
    void addDocumentOperations();
    /// What brings a store of an older schema to the present one (StoreMigrations.cpp).
    void addMigrationOperations();
    /// With the request's JSON read already (`handleLater`), or reading it here.
    OperationReply run(const QString& name, const HttpRequest& request, const QJsonDocument* parsed = nullptr);
    /// `handle` of a request whose body was read off the server's thread.
    HttpResponse handleParsed(const HttpRequest& request, const QJsonDocument& parsed);
    HttpResponse handle(const HttpRequest& request, const QString& uploaded, const QJsonDocument* parsed);
    /// Takes an uploaded file once its length, and its digest where the client sent one, are right.
    HttpResponse accept(const HttpRequest& request, const QString& uploaded);
    /// The 413 of a JSON body whose reading would hold more than the budget, logged.
    HttpResponse refusedReading(const HttpRequest& request, qint64 cost, qint64 budget) const;
    /// Empty when the access table lets the user run the operation on what the request names, else the refusal: for
    /// want of a role, or for the lock of the room that the request meets (`Access::target`), held by another user.
    std::optional<OperationReply> refuseUnlessAllowed(const Access& access, const SessionUser& user,
                                                      const QJsonObject& request);
    /// Removes the rows of the whole files among `candidates` that no room or loading-bay item names any more, of the
    /// buckets that rooms own; what it returns removes their blobs, once the transaction has committed.
    std::function<void()> releaseFiles(const std::set<QString>& candidates);
    /// Removes the blobs of the files whose rows have gone (`StoreDatabase::removedFiles`); the removed ones.
    QStringList finishRemovals();
    /// One line a request: when, from where, what and its status, and, of a failure of the store's own (5xx), why;
    /// within the share of the log of the request's caller (`Log::CallerShare`).
    void log(const HttpRequest& request, int status, const QString& reason = {}) const;
    /// Lines of the log's own, each with the time.
    void writeLogLines(const QStringList& lines) const;
    /// The status and the text of a write that failed: what the database said, and, where the system's error of the
    /// write (`systemError`, an errno) says that the disk has no room left (ENOSPC, EDQUOT), 507 and so with the data
    /// folder's figures; 500 for any other failure, whatever room the disk has.
    std::pair<int, QString> writeFailure(const QString& doing, const QString& said, int systemError) const;
    /// The refusal of what the user would store beyond its bounds or the whole's: `bytes` more, `files` more
    /// announced, `versions` more, `documents` more; empty when it fits. Counts the uploads under way.
    QString storageRefusal(const QString& user, qint64 bytes, qint64 files, qint64 versions, qint64 documents = 0);
    /// Writes the document for the user, or answers the refusal (`storageRefusal`) of what it would add.
    std::optional<OperationReply> putDocumentOf(const SessionUser& user, const QString& collection, const QString& id,
                                                const QString& model, const QJsonObject& document);
    /// Removes what unfinished uploads and removals left: pending files past their time-out, ".partial"s that no one
    /// writes (all of them at the start) and the blobs of removed files.
    void sweep(bool starting);
    QTcpSocket* makeSocket(qintptr descriptor);

    ServerOptions options_;
    StoreDatabase& database_;
    QSslCertificate certificate_;
    QSslKey key_;
    QList<QSslCipher> ciphers_; ///< what each connection offers
    std::map<QString, Operation> operations_; ///< who may run each is the access table's
    /// The user who announced each file still being awaited (`newFile`), by its id: only that user sends its bytes.
    /// Kept in memory only; a file announced before the server started has none (see `uploadTarget`).
    std::map<QString, QString> announcers_;
    /// Each upload under way, by its blob's path: its user and the length that it announced. One whose ".partial"
    /// has gone is over, taken or given up.
    std::map<QString, std::pair<QString, qint64>> uploading_;
    LoginThrottle throttle_;
    QTimer sweeper_;
    /// What the log holds of each caller's lines (`Log::CallerShare`).
    mutable Log::CallerShare logShare_;
    QTimer logTold_;
    HttpService http_;
    /// The user whose password the login being answered proved, set by `handleLater` for the "logIn" operation.
    std::optional<SessionUser> checkedLogin_;
    /// The caller (`HttpRequest::caller`) of the operation being run: whom the "logIn" operation counts a failure for.
    QString runCaller_;
    /// What a login of a name that is not known is checked against.
    QByteArray unknownUserHash_;
    /// Where a large body's JSON is read, one at a time, off the server's thread, and what its reading gives back
    /// to it: reading 15 MiB of it held the thread for most of a second, and 16 read at once held the memory of all.
    QObject parsed_;
    std::atomic<bool> stopping_ = false; ///< the reader waits for no answer more
    QThreadPool parser_;
    PasswordChecks passwordChecks_; ///< last: it goes first, waiting for the checks that run
};

/// The lock's holder as the clients show it: "Model locked by U on C from A at D".
QString lockedText(const ModelLock& lock);

} // namespace ModelStoreServer
