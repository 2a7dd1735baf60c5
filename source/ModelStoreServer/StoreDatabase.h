#pragma once

#include <stdexcept>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

namespace ModelStoreServer {

/// A user's identity once a token or a password has proved it.
struct SessionUser {
    QString name;
    std::set<int> roles;
    QString computer;
    QString application;
    /// The token whose session this is, as the request carried it; empty for an operation open to all.
    QString token;

    bool hasRole(int role) const { return roles.count(role) != 0; }
};

/// What a login is checked against.
struct StoredPassword {
    QByteArray hash;
    std::set<int> roles;
};

/// Whether `password` is the one whose hash is `hash`. It costs about 85 ms of one core and 64 MiB by design, and
/// touches no database, so that it can run on any thread.
bool passwordMatches(const QByteArray& hash, const QString& password);
/// A hash, made as a user's is, of random bytes that no one knows: checking a password against it costs what checking
/// a user's does, and never matches.
QByteArray standInPasswordHash();

/// How long a session lasts: it ends when it has not been used for the idle time, and at the latest after its
/// lifetime from the login. A day of idle time outlasts a long solve between a command file's download and its upload,
/// which use one session.
struct SessionLimits {
    qint64 idleSeconds = 24 * 3600;
    qint64 lifetimeSeconds = 7 * 24 * 3600;
    /// Sessions that one user holds at once ("Storage/AccountSessions"): a login beyond them ends the user's least
    /// recently used. Each is a row of the store's database, and a client that never logs out leaves one a login.
    qint64 perUser = 256;
};

/// Who holds the lock of a model, as the clients show it.
struct ModelLock {
    QString user;
    QString computer;
    QString application;
    QString date; ///< ISO 8601, UTC
};

/// The store's tables in one SQLite file in WAL mode. Every request runs in one transaction (`Transaction`), so a
/// killed server keeps exactly what it had answered. Passwords are kept as libsodium's crypto_pwhash strings and
/// session tokens as SHA-256 digests: neither can be read back from the file.
/// What one user keeps in the store: the bytes of the files it sent, of its versions' records and of the documents it
/// wrote last, the files it announced (sent or not), those of them not sent yet, its versions and those documents.
struct StoredByUser {
    qint64 bytes = 0;
    qint64 files = 0;
    qint64 pendingFiles = 0;
    qint64 documents = 0;
    qint64 versions = 0;
};

class StoreDatabase {
public:
    /// A statement that failed, with the system's error of the write that it failed at (ENOSPC for SQLite's own
    /// "database or disk is full", the errno of a failed system call for an I/O error) or 0.
    class Failure : public std::runtime_error {
    public:
        Failure(const std::string& text, int systemError) : std::runtime_error(text), systemError_(systemError) {}
        int systemError() const { return systemError_; }

    private:
        int systemError_;
    };

    /// Opens or makes DIR/store.sqlite; throws std::runtime_error when it cannot.
    explicit StoreDatabase(const QString& folder);
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    const QString& folder() const { return folder_; }
    /// DIR/blobs/<bucket>/<id>; empty when either is not one plain name.
    QString blobPath(const QString& bucket, const QString& id) const;

    /// Begins at construction; commits by `commit`, else rolls back.
    /// What the database said of the last statement or commit that failed.
    QString lastError() const;
    /// The system's error of the write that the last commit failed at, as `Failure::systemError` gives it.
    int lastSystemError() const;

    class Transaction {
    public:
        explicit Transaction(StoreDatabase& database);
        ~Transaction();
        bool commit();

    private:
        StoreDatabase& database_;
        bool open_ = false;
    };

    // Users and sessions
    /// Adds or changes a user. A new password ends the user's sessions.
    bool setUser(const QString& name, const QString& password, const std::set<int>& roles, QString& error);
    /// The user's password hash, in libsodium's string form, and roles; empty for a user who is not known.
    std::optional<StoredPassword> storedPassword(const QString& name);
    /// The token in the clear, 32 random bytes in hex: only its digest is kept.
    QString startSession(const SessionUser& user);
    /// The session's user while the session lasts (`setSessionLimits`), which this use prolongs; a session past its
    /// time is ended.
    std::optional<SessionUser> findSession(const QString& token);
    void setSessionLimits(const SessionLimits& limits) { limits_ = limits; }
    /// Removes the sessions past their idle time or lifetime, which no request may name again; how many went.
    int endExpiredSessions();
    void endSession(const QString& token);

    // Settings: JSON documents by key
    std::optional<QJsonValue> setting(const QString& key);
    void setSetting(const QString& key, const QJsonValue& value);

    // Documents of a collection, each with an id, the model that it belongs to (may be empty) and its JSON
    QString newId() const;
    /// Counts for `writer`, the user who wrote it last; without one (a migration's rewrite) for the one it counted for.
    void putDocument(const QString& collection, const QString& id, const QString& model, const QJsonObject& document,
                     const QString& writer = {});
    /// The user that a document counts for (empty for none) and the bytes of its JSON; none when there is no such one.
    std::optional<std::pair<QString, qint64>> documentWriter(const QString& collection, const QString& id);
    std::optional<QJsonObject> document(const QString& collection, const QString& id);
    QJsonArray documents(const QString& collection, const QString& model = {});
    struct Entry {
        QString id;
        QString model;
        QJsonObject document;
    };
    /// The documents of a collection with their ids and models, in the order they were stored.
    std::vector<Entry> entries(const QString& collection);
    /// The model that a document of the collection belongs to (empty for one of the store as a whole); none when the
    /// collection has no such document.
    std::optional<QString> modelOfDocument(const QString& collection, const QString& id);
    bool removeDocument(const QString& collection, const QString& id);
    void removeDocumentsOf(const QString& model);

    // Models, versions and locks
    std::optional<QJsonObject> model(const QString& id);
    QJsonArray models();
    QString findModelByName(const QString& name);
    /// The model of a version, empty when there is no such version.
    QString modelOfVersion(const QString& versionId);
    /// `type` is the kind of model that the upload names, empty where it names none.
    QString addModel(const QString& name, const QString& comment, const QString& type = {});
    /// The new version's id. Its revision is the model's next.
    QString addVersion(const QString& model, const QString& user, const QString& comment, const QJsonObject& manifest,
                       const QJsonObject& extra);
    std::optional<QJsonObject> version(const QString& model, const QString& versionId);
    std::optional<QJsonObject> latestVersion(const QString& model);
    QJsonArray versions(const QString& model);
    void removeModel(const QString& model);
    bool removeVersion(const QString& model, const QString& versionId);
    void updateVersionManifest(const QString& model, const QString& versionId, const QJsonObject& manifest);
    /// Every version of every model, in the order they were stored.
    QJsonArray allVersions();
    /// Keeps the version as `version` gives it; its id, model, revision, user, date and comment stay.
    void updateVersion(const QString& versionId, const QJsonObject& version);

    std::optional<ModelLock> lock(const QString& model);
    void setLock(const QString& model, const ModelLock& lock);
    void removeLock(const QString& model);

    // Files kept as blobs
    /// A file announced by `uploader`, awaiting its bytes (its size -1 until they are in).
    void addFile(const QString& bucket, const QString& id, const QString& name, const QString& uploader);
    /// What the user keeps: the files it announced, sent or not, and the versions that it stored.
    StoredByUser storedBy(const QString& user);
    /// The files announced and not sent, of all users.
    qint64 pendingFileCount();
    void setFileSize(const QString& bucket, const QString& id, qint64 size);
    std::optional<QJsonObject> file(const QString& bucket, const QString& id);
    QString findFileByName(const QString& bucket, const QString& name);
    QJsonArray files(const QString& bucket);
    /// Removes the file's row and notes its blob for removal, which follows once the transaction has committed.
    bool removeFile(const QString& bucket, const QString& id);
    /// The files whose rows went and whose blobs may still lie on disk.
    std::vector<std::pair<QString, QString>> removedFiles();
    void forgetRemovedFile(const QString& bucket, const QString& id);
    /// The bucket and id of every file announced before `time` and still not sent.
    std::vector<std::pair<QString, QString>> pendingFilesBefore(const QDateTime& time);
    bool moveFile(const QString& fromBucket, const QString& id, const QString& toBucket);
    /// The bucket that holds the file of this id; empty when none does.
    QString bucketOf(const QString& id);
    /// The rooms whose versions (`filesNamedBy`), reports ("File Id") or change requests ("ModelDeltaFileID") name
    /// the file: they own it, and it goes only with them.
    std::set<QString> roomsNamingFile(const QString& id);
    /// Whether a room names the file, or an item of the loading bay ("File Id") does.
    bool isFileNamed(const QString& id);
    /// Whether the store holds nothing yet: no user, no model, no setting. Such a store is new.
    bool isEmpty();

private:
    void exec(const QString& statement);
    [[noreturn]] void fail(const QString& what) const;

    QString folder_;
    SessionLimits limits_;
    QString connection_;
    QSqlDatabase db_;
};

/// Adds the ids of the files that a version names: those of its manifest, its image and the fields of an older
/// schema ("File Id", "Results File Id").
void filesNamedBy(const QJsonObject& version, std::set<QString>& ids);

/// Whether a name from a client may stand as one component of a path: not empty, not "." or "..", no separator.
bool isPlainName(const QString& name);

} // namespace ModelStoreServer
