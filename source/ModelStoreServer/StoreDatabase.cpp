#include "ModelStoreServer/StoreDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace ModelStoreServer {

namespace {

QString now()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QString toJsonText(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject fromJsonText(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString digest(const QString& token)
{
    const QByteArray bytes = token.toUtf8();
    unsigned char hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(hash), sizeof hash).toHex());
}

QString rolesText(const std::set<int>& roles)
{
    QStringList parts;
    for (const int role : roles)
        parts << QString::number(role);
    return parts.join(',');
}

std::set<int> rolesOf(const QString& text)
{
    std::set<int> roles;
    for (const QString& part : text.split(',', Qt::SkipEmptyParts))
        roles.insert(part.trimmed().toInt());
    return roles;
}

} // namespace

bool isPlainName(const QString& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\') &&
           !name.contains(QChar(0)) && name.size() <= 255;
}

namespace {

/// Whether the failure was a write that found no room is the system's to say, not the disk's free space: a disk below
/// the store's reserve fails a write for any other reason too, and a full disk fails it whatever reserve is set.
int systemErrorOf(const QSqlDatabase& db, const QSqlError& error)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    sqlite3* const connection = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
                                    ? *static_cast<sqlite3* const*>(handle.constData())
                                    : nullptr;
    // The driver's error of a commit that failed keeps no code: the connection's own is that of the commit still.
    bool known = false;
    int code = error.nativeErrorCode().toInt(&known);
    if (!known && connection)
        code = sqlite3_errcode(connection);
    code &= 0xff; // the primary code of an extended one
    if (code == SQLITE_FULL) // SQLite's own word for ENOSPC, whose errno it keeps no more
        return ENOSPC;
    if (code != SQLITE_IOERR || !connection) // a quota's errno (EDQUOT), or another's, comes with an I/O error
        return 0;
    return sqlite3_system_errno(connection);
}

[[noreturn]] void failWith(const QSqlDatabase& db, const QString& what, const QSqlError& error)
{
    throw StoreDatabase::Failure(what.toStdString(), systemErrorOf(db, error));
}

/// A statement with its values bound in order; throws when it fails.
QSqlQuery run(const QSqlDatabase& db, const QString& statement, const QVariantList& values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(statement))
        failWith(db, query.lastError().text(), query.lastError());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        failWith(db, query.lastError().text(), query.lastError());
    return query;
}

} // namespace

StoreDatabase::StoreDatabase(const QString& folder) : folder_(folder)
{
    if (sodium_init() < 0)
        throw std::runtime_error("The password library could not start");
    if (!QDir().mkpath(folder))
        throw std::runtime_error("Cannot make the data folder " + folder.toStdString());
    connection_ = "store-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    db_ = QSqlDatabase::addDatabase("QSQLITE", connection_);
    db_.setDatabaseName(QDir(folder).filePath("store.sqlite"));
    if (!db_.open())
        fail("Cannot open the store database");
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA busy_timeout=5000");
    exec("CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY, password_hash TEXT NOT NULL, roles TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS sessions (token_hash TEXT PRIMARY KEY, user TEXT NOT NULL, computer TEXT, "
         "application TEXT, started TEXT)");
    // A store of an older schema has no last use of its sessions: they count from their start.
    if (!run(db_, "SELECT 1 FROM pragma_table_info('sessions') WHERE name = 'last_used'").next())
        exec("ALTER TABLE sessions ADD COLUMN last_used TEXT");
    exec("CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, json TEXT NOT NULL)");
    exec("CREATE TABLE IF NOT EXISTS documents (collection TEXT NOT NULL, id TEXT NOT NULL, model TEXT, "
         "json TEXT NOT NULL, PRIMARY KEY (collection, id))");
    // The user who wrote each document last, for what each user stores. One of an older store has none and counts for
    // no user, as such a file does.
    if (!run(db_, "SELECT 1 FROM pragma_table_info('documents') WHERE name = 'writer'").next())
        exec("ALTER TABLE documents ADD COLUMN writer TEXT");
    exec("CREATE INDEX IF NOT EXISTS documents_by_writer ON documents (writer)");
    exec("CREATE TABLE IF NOT EXISTS models (id TEXT PRIMARY KEY, name TEXT NOT NULL, comment TEXT, created TEXT)");
    // The kind of each model, as its first upload named it; the models of an older store have none.
    if (!run(db_, "SELECT 1 FROM pragma_table_info('models') WHERE name = 'type'").next())
        exec("ALTER TABLE models ADD COLUMN type TEXT NOT NULL DEFAULT ''");
    exec("CREATE TABLE IF NOT EXISTS versions (id TEXT PRIMARY KEY, model TEXT NOT NULL, revision INTEGER NOT NULL, "
         "user TEXT, date TEXT, comment TEXT, manifest TEXT, extra TEXT)");
    exec("CREATE TABLE IF NOT EXISTS locks (model TEXT PRIMARY KEY, user TEXT, computer TEXT, application TEXT, "
         "date TEXT)");
    exec("CREATE TABLE IF NOT EXISTS files (bucket TEXT NOT NULL, id TEXT NOT NULL, name TEXT, size INTEGER, "
         "created TEXT, PRIMARY KEY (bucket, id))");
    // The user who announced each file, for what each user stores. A file of an older store has none and counts for
    // no user, only in the whole: the versions that name it may be of several users, or of none who sent it, and
    // charging their users would refuse someone for another's bytes. Such a file keeps its row as it was.
    if (!run(db_, "SELECT 1 FROM pragma_table_info('files') WHERE name = 'uploader'").next())
        exec("ALTER TABLE files ADD COLUMN uploader TEXT");
    exec("CREATE INDEX IF NOT EXISTS files_by_uploader ON files (uploader)");
    // A version counts for the user that it records, whenever it was stored.
    exec("CREATE INDEX IF NOT EXISTS versions_by_user ON versions (user)");
    // The blobs of removed files, until they are gone from the disk: a removal that a kill cuts short ends at the
    // next start.
    exec("CREATE TABLE IF NOT EXISTS removed_files (bucket TEXT NOT NULL, id TEXT NOT NULL, PRIMARY KEY (bucket, id))");
}

StoreDatabase::~StoreDatabase()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(connection_);
}

QString StoreDatabase::blobPath(const QString& bucket, const QString& id) const
{
    if (!isPlainName(bucket) || !isPlainName(id))
        return {};
    return QDir(folder_).filePath("blobs/" + bucket + "/" + id);
}

void StoreDatabase::exec(const QString& statement)
{
    QSqlQuery query(db_);
    if (!query.exec(statement))
        failWith(db_, query.lastError().text() + ": " + db_.lastError().text(), query.lastError());
}

void StoreDatabase::fail(const QString& what) const
{
    failWith(db_, what + ": " + db_.lastError().text(), db_.lastError());
}

QString StoreDatabase::lastError() const
{
    return db_.lastError().text();
}

int StoreDatabase::lastSystemError() const
{
    return systemErrorOf(db_, db_.lastError());
}

StoreDatabase::Transaction::Transaction(StoreDatabase& database) : database_(database)
{
    open_ = database_.db_.transaction();
}

StoreDatabase::Transaction::~Transaction()
{
    if (open_)
        database_.db_.rollback();
}

bool StoreDatabase::Transaction::commit()
{
    if (!open_)
        return false;
    open_ = false;
    return database_.db_.commit();
}

bool StoreDatabase::setUser(const QString& name, const QString& password, const std::set<int>& roles, QString& error)
{
    if (name.trimmed().isEmpty()) {
        error = "A user needs a name";
        return false;
    }
    if (password.isEmpty()) {
        error = "A user needs a password";
        return false;
    }
    const QByteArray bytes = password.toUtf8();
    QSqlQuery old = run(db_, "SELECT password_hash FROM users WHERE name = ?", {name});
    if (old.next() && !passwordMatches(old.value(0).toString().toLatin1(), password))
        run(db_, "DELETE FROM sessions WHERE user = ?", {name});
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, bytes.constData(), bytes.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        error = "Not enough memory to hash the password";
        return false;
    }
    run(db_, "INSERT OR REPLACE INTO users (name, password_hash, roles) VALUES (?, ?, ?)",
        {name, QString::fromLatin1(hash), rolesText(roles)});
    return true;
}

std::optional<StoredPassword> StoreDatabase::storedPassword(const QString& name)
{
    QSqlQuery query = run(db_, "SELECT password_hash, roles FROM users WHERE name = ?", {name});
    if (!query.next())
        return std::nullopt;
    return StoredPassword{query.value(0).toString().toLatin1(), rolesOf(query.value(1).toString())};
}

bool passwordMatches(const QByteArray& hash, const QString& password)
{
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), bytes.constData(), bytes.size()) == 0;
}

QByteArray standInPasswordHash()
{
    unsigned char secret[32];
    randombytes_buf(secret, sizeof secret);
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, reinterpret_cast<const char*>(secret), sizeof secret,
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("Not enough memory to hash a password");
    return QByteArray(hash);
}

QString StoreDatabase::startSession(const SessionUser& user)
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    const QString token = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
    const QString started = now();
    run(db_,
        "INSERT INTO sessions (token_hash, user, computer, application, started, last_used) "
        "VALUES (?, ?, ?, ?, ?, ?)",
        {digest(token), user.name, user.computer, user.application, started, started});
    // The user's sessions beyond its bound go, the least recently used first: the new one stays.
    run(db_,
        "DELETE FROM sessions WHERE user = ? AND token_hash NOT IN (SELECT token_hash FROM sessions WHERE user = ? "
        "ORDER BY COALESCE(last_used, started) DESC, rowid DESC LIMIT ?)",
        {user.name, user.name, std::max<qint64>(limits_.perUser, 1)});
    return token;
}

int StoreDatabase::endExpiredSessions()
{
    // The times are written as UTC ISO 8601 with milliseconds, which sort as text as they do in time.
    const QDateTime time = QDateTime::currentDateTimeUtc();
    return run(db_, "DELETE FROM sessions WHERE started < ? OR COALESCE(last_used, started) < ?",
               {time.addSecs(-limits_.lifetimeSeconds).toString(Qt::ISODateWithMs),
                time.addSecs(-limits_.idleSeconds).toString(Qt::ISODateWithMs)})
        .numRowsAffected();
}

std::optional<SessionUser> StoreDatabase::findSession(const QString& token)
{
    if (token.isEmpty())
        return std::nullopt;
    const QString hash = digest(token);
    QSqlQuery query = run(db_,
                          "SELECT s.user, s.computer, s.application, u.roles, s.started, "
                          "COALESCE(s.last_used, s.started) FROM sessions s JOIN users u "
                          "ON u.name = s.user WHERE s.token_hash = ?",
                          {hash});
    if (!query.next())
        return std::nullopt;
    const QDateTime time = QDateTime::currentDateTimeUtc();
    const QDateTime started = QDateTime::fromString(query.value(4).toString(), Qt::ISODateWithMs);
    const QDateTime used = QDateTime::fromString(query.value(5).toString(), Qt::ISODateWithMs);
    if (!started.isValid() || !used.isValid() || started.secsTo(time) >= limits_.lifetimeSeconds ||
        used.secsTo(time) >= limits_.idleSeconds) {
        run(db_, "DELETE FROM sessions WHERE token_hash = ?", {hash});
        return std::nullopt;
    }
    // A use is written down only when it moves the idle time on by a noticeable part, not at every request.
    if (used.msecsTo(time) >= std::min<qint64>(60'000, limits_.idleSeconds * 1000 / 8))
        run(db_, "UPDATE sessions SET last_used = ? WHERE token_hash = ?", {now(), hash});
    return SessionUser{query.value(0).toString(), rolesOf(query.value(3).toString()), query.value(1).toString(),
                       query.value(2).toString()};
}

void StoreDatabase::endSession(const QString& token)
{
    run(db_, "DELETE FROM sessions WHERE token_hash = ?", {digest(token)});
}

std::optional<QJsonValue> StoreDatabase::setting(const QString& key)
{
    QSqlQuery query = run(db_, "SELECT json FROM settings WHERE key = ?", {key});
    if (!query.next())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(query.value(0).toString().toUtf8());
    if (document.isArray())
        return QJsonValue(document.array());
    return QJsonValue(document.object());
}

void StoreDatabase::setSetting(const QString& key, const QJsonValue& value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    run(db_, "INSERT OR REPLACE INTO settings (key, json) VALUES (?, ?)",
        {key, QString::fromUtf8(document.toJson(QJsonDocument::Compact))});
}

QString StoreDatabase::newId() const
{
    // 24 hexadecimal digits, as the clients expect of every store id.
    unsigned char bytes[12];
    randombytes_buf(bytes, sizeof bytes);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

void StoreDatabase::putDocument(const QString& collection, const QString& id, const QString& model,
                                const QJsonObject& document, const QString& writer)
{
    QVariant counted = writer.isEmpty() ? QVariant() : QVariant(writer);
    if (writer.isEmpty())
        if (const auto old = documentWriter(collection, id); old && !old->first.isEmpty())
            counted = old->first;
    run(db_, "INSERT OR REPLACE INTO documents (collection, id, model, json, writer) VALUES (?, ?, ?, ?, ?)",
        {collection, id, model, toJsonText(document), counted});
}

std::optional<std::pair<QString, qint64>> StoreDatabase::documentWriter(const QString& collection, const QString& id)
{
    QSqlQuery query = run(db_,
                          "SELECT COALESCE(writer, ''), LENGTH(CAST(json AS BLOB)) FROM documents WHERE collection = ? "
                          "AND id = ?",
                          {collection, id});
    if (!query.next())
        return std::nullopt;
    return std::pair{query.value(0).toString(), query.value(1).toLongLong()};
}

std::optional<QJsonObject> StoreDatabase::document(const QString& collection, const QString& id)
{
    QSqlQuery query = run(db_, "SELECT json FROM documents WHERE collection = ? AND id = ?", {collection, id});
    if (!query.next())
        return std::nullopt;
    return fromJsonText(query.value(0).toString());
}

QJsonArray StoreDatabase::documents(const QString& collection, const QString& model)
{
    QSqlQuery query = model.isEmpty()
                          ? run(db_, "SELECT json FROM documents WHERE collection = ? ORDER BY rowid", {collection})
                          : run(db_,
                                "SELECT json FROM documents WHERE collection = ? AND model = ? "
                                "ORDER BY rowid",
                                {collection, model});
    QJsonArray result;
    while (query.next())
        result.append(fromJsonText(query.value(0).toString()));
    return result;
}

std::vector<StoreDatabase::Entry> StoreDatabase::entries(const QString& collection)
{
    QSqlQuery query =
        run(db_, "SELECT id, model, json FROM documents WHERE collection = ? ORDER BY rowid", {collection});
    std::vector<Entry> result;
    while (query.next())
        result.push_back(
            {query.value(0).toString(), query.value(1).toString(), fromJsonText(query.value(2).toString())});
    return result;
}

std::optional<QString> StoreDatabase::modelOfDocument(const QString& collection, const QString& id)
{
    QSqlQuery query = run(db_, "SELECT model FROM documents WHERE collection = ? AND id = ?", {collection, id});
    if (!query.next())
        return std::nullopt;
    return query.value(0).toString();
}

bool StoreDatabase::removeDocument(const QString& collection, const QString& id)
{
    return run(db_, "DELETE FROM documents WHERE collection = ? AND id = ?", {collection, id}).numRowsAffected() > 0;
}

void StoreDatabase::removeDocumentsOf(const QString& model)
{
    run(db_, "DELETE FROM documents WHERE model = ?", {model});
}

std::optional<QJsonObject> StoreDatabase::model(const QString& id)
{
    QSqlQuery query = run(db_, "SELECT id, name, comment, type FROM models WHERE id = ?", {id});
    if (!query.next())
        return std::nullopt;
    return QJsonObject{{"_id", query.value(0).toString()},
                       {"Name", query.value(1).toString()},
                       {"Comment", query.value(2).toString()},
                       {"Type", query.value(3).toString()}};
}

QJsonArray StoreDatabase::models()
{
    QSqlQuery query = run(db_, "SELECT id FROM models ORDER BY rowid");
    QStringList ids;
    while (query.next())
        ids << query.value(0).toString();
    QJsonArray result;
    for (const QString& id : ids) {
        QJsonObject entry = *model(id);
        if (const std::optional<QJsonObject> latest = latestVersion(id)) {
            for (const char* key : {"Date", "User", "Revision Number", "Manifest"})
                entry.insert(key, latest->value(key));
            entry.insert("Version Id", latest->value("_id"));
            entry.insert("Image Id", latest->value("Image Id").toString());
            // How the solution of the newest version's results ended, where its upload said so.
            if (latest->contains("Solve Status"))
                entry.insert("Solve Status", latest->value("Solve Status"));
            if (!latest->value("Comment").toString().isEmpty())
                entry.insert("Comment", latest->value("Comment"));
        }
        // What a list of the store's models shows: whose lock keeps it from others.
        entry.insert("Model Id", id);
        if (const std::optional<ModelLock> held = lock(id)) {
            entry.insert("Locked", true);
            entry.insert("Locked By", QJsonObject{{"User", held->user},
                                                  {"Computer", held->computer},
                                                  {"Application", held->application},
                                                  {"Date", held->date}});
        }
        result.append(entry);
    }
    return result;
}

QString StoreDatabase::findModelByName(const QString& name)
{
    QSqlQuery query = run(db_, "SELECT id FROM models WHERE name = ? ORDER BY rowid", {name});
    return query.next() ? query.value(0).toString() : QString();
}

QString StoreDatabase::modelOfVersion(const QString& versionId)
{
    QSqlQuery query = run(db_, "SELECT model FROM versions WHERE id = ?", {versionId});
    return query.next() ? query.value(0).toString() : QString();
}

QString StoreDatabase::addModel(const QString& name, const QString& comment, const QString& type)
{
    const QString id = newId();
    run(db_, "INSERT INTO models (id, name, comment, created, type) VALUES (?, ?, ?, ?, ?)",
        {id, name, comment, now(), type.isNull() ? QString("") : type});
    return id;
}

QString StoreDatabase::addVersion(const QString& model, const QString& user, const QString& comment,
                                  const QJsonObject& manifest, const QJsonObject& extra)
{
    QSqlQuery last = run(db_, "SELECT COALESCE(MAX(revision), 0) FROM versions WHERE model = ?", {model});
    last.next();
    const int revision = last.value(0).toInt() + 1;
    const QString id = newId();
    run(db_,
        "INSERT INTO versions (id, model, revision, user, date, comment, manifest, extra) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {id, model, revision, user, now(), comment, toJsonText(manifest), toJsonText(extra)});
    return id;
}

namespace {

QJsonObject versionOf(const QSqlQuery& query)
{
    QJsonObject version = fromJsonText(query.value(7).toString());
    version.insert("_id", query.value(0).toString());
    version.insert("Model Id", query.value(1).toString());
    version.insert("Revision Number", query.value(2).toInt());
    version.insert("User", query.value(3).toString());
    version.insert("Date", query.value(4).toString());
    version.insert("Comment", query.value(5).toString());
    version.insert("Manifest", fromJsonText(query.value(6).toString()));
    return version;
}

const char* const versionColumns = "SELECT id, model, revision, user, date, comment, manifest, extra FROM versions ";

} // namespace

std::optional<QJsonObject> StoreDatabase::version(const QString& model, const QString& versionId)
{
    QSqlQuery query = run(db_, QString(versionColumns) + "WHERE model = ? AND id = ?", {model, versionId});
    if (!query.next())
        return std::nullopt;
    return versionOf(query);
}

std::optional<QJsonObject> StoreDatabase::latestVersion(const QString& model)
{
    QSqlQuery query = run(db_, QString(versionColumns) + "WHERE model = ? ORDER BY revision DESC LIMIT 1", {model});
    if (!query.next())
        return std::nullopt;
    return versionOf(query);
}

QJsonArray StoreDatabase::versions(const QString& model)
{
    QSqlQuery query = run(db_, QString(versionColumns) + "WHERE model = ? ORDER BY revision", {model});
    QJsonArray result;
    while (query.next())
        result.append(versionOf(query));
    return result;
}

void StoreDatabase::removeModel(const QString& model)
{
    run(db_, "DELETE FROM versions WHERE model = ?", {model});
    run(db_, "DELETE FROM locks WHERE model = ?", {model});
    run(db_, "DELETE FROM models WHERE id = ?", {model});
    removeDocumentsOf(model);
}

bool StoreDatabase::removeVersion(const QString& model, const QString& versionId)
{
    return run(db_, "DELETE FROM versions WHERE model = ? AND id = ?", {model, versionId}).numRowsAffected() > 0;
}

void StoreDatabase::updateVersionManifest(const QString& model, const QString& versionId, const QJsonObject& manifest)
{
    run(db_, "UPDATE versions SET manifest = ? WHERE model = ? AND id = ?", {toJsonText(manifest), model, versionId});
}

QJsonArray StoreDatabase::allVersions()
{
    QSqlQuery query = run(db_, QString(versionColumns) + "ORDER BY rowid");
    QJsonArray result;
    while (query.next())
        result.append(versionOf(query));
    return result;
}

void StoreDatabase::updateVersion(const QString& versionId, const QJsonObject& version)
{
    QJsonObject extra = version;
    for (const char* key : {"_id", "Model Id", "Revision Number", "User", "Date", "Comment", "Manifest"})
        extra.remove(key);
    run(db_, "UPDATE versions SET manifest = ?, extra = ? WHERE id = ?",
        {toJsonText(version.value("Manifest").toObject()), toJsonText(extra), versionId});
}

std::optional<ModelLock> StoreDatabase::lock(const QString& model)
{
    QSqlQuery query = run(db_, "SELECT user, computer, application, date FROM locks WHERE model = ?", {model});
    if (!query.next())
        return std::nullopt;
    return ModelLock{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                     query.value(3).toString()};
}

void StoreDatabase::setLock(const QString& model, const ModelLock& lock)
{
    run(db_, "INSERT OR REPLACE INTO locks (model, user, computer, application, date) VALUES (?, ?, ?, ?, ?)",
        {model, lock.user, lock.computer, lock.application, lock.date.isEmpty() ? now() : lock.date});
}

void StoreDatabase::removeLock(const QString& model)
{
    run(db_, "DELETE FROM locks WHERE model = ?", {model});
}

void StoreDatabase::addFile(const QString& bucket, const QString& id, const QString& name, const QString& uploader)
{
    run(db_, "INSERT INTO files (bucket, id, name, size, created, uploader) VALUES (?, ?, ?, -1, ?, ?)",
        {bucket, id, name, now(), uploader});
}

StoredByUser StoreDatabase::storedBy(const QString& user)
{
    StoredByUser stored;
    QSqlQuery files = run(db_,
                          "SELECT COUNT(*), COALESCE(SUM(MAX(size, 0)), 0), COALESCE(SUM(size < 0), 0) FROM files "
                          "WHERE uploader = ?",
                          {user});
    files.next();
    stored.files = files.value(0).toLongLong();
    stored.bytes = files.value(1).toLongLong();
    stored.pendingFiles = files.value(2).toLongLong();
    QSqlQuery versions = run(db_,
                             "SELECT COUNT(*), COALESCE(SUM(COALESCE(LENGTH(CAST(comment AS BLOB)), 0) + "
                             "COALESCE(LENGTH(CAST(manifest AS BLOB)), 0) + "
                             "COALESCE(LENGTH(CAST(extra AS BLOB)), 0)), 0) FROM versions WHERE user = ?",
                             {user});
    versions.next();
    stored.versions = versions.value(0).toLongLong();
    stored.bytes += versions.value(1).toLongLong();
    QSqlQuery documents = run(db_,
                              "SELECT COUNT(*), COALESCE(SUM(LENGTH(CAST(json AS BLOB))), 0) FROM documents "
                              "WHERE writer = ?",
                              {user});
    documents.next();
    stored.documents = documents.value(0).toLongLong();
    stored.bytes += documents.value(1).toLongLong();
    return stored;
}

qint64 StoreDatabase::pendingFileCount()
{
    QSqlQuery query = run(db_, "SELECT COUNT(*) FROM files WHERE size < 0");
    query.next();
    return query.value(0).toLongLong();
}

void StoreDatabase::setFileSize(const QString& bucket, const QString& id, qint64 size)
{
    run(db_, "UPDATE files SET size = ? WHERE bucket = ? AND id = ?", {size, bucket, id});
}

std::optional<QJsonObject> StoreDatabase::file(const QString& bucket, const QString& id)
{
    QSqlQuery query = run(db_, "SELECT name, size, created FROM files WHERE bucket = ? AND id = ?", {bucket, id});
    if (!query.next())
        return std::nullopt;
    return QJsonObject{{"_id", id},
                       {"Bucket", bucket},
                       {"Name", query.value(0).toString()},
                       {"Size", query.value(1).toLongLong()},
                       {"Date", query.value(2).toString()}};
}

QString StoreDatabase::findFileByName(const QString& bucket, const QString& name)
{
    QSqlQuery query = run(db_, "SELECT id FROM files WHERE bucket = ? AND name = ? AND size >= 0 ORDER BY rowid DESC",
                          {bucket, name});
    return query.next() ? query.value(0).toString() : QString();
}

QJsonArray StoreDatabase::files(const QString& bucket)
{
    QSqlQuery query = run(db_, "SELECT id FROM files WHERE bucket = ? AND size >= 0 ORDER BY rowid", {bucket});
    QStringList ids;
    while (query.next())
        ids << query.value(0).toString();
    QJsonArray result;
    for (const QString& id : ids)
        result.append(*file(bucket, id));
    return result;
}

bool StoreDatabase::removeFile(const QString& bucket, const QString& id)
{
    if (run(db_, "DELETE FROM files WHERE bucket = ? AND id = ?", {bucket, id}).numRowsAffected() == 0)
        return false;
    run(db_, "INSERT OR IGNORE INTO removed_files (bucket, id) VALUES (?, ?)", {bucket, id});
    return true;
}

std::vector<std::pair<QString, QString>> StoreDatabase::removedFiles()
{
    QSqlQuery query = run(db_, "SELECT bucket, id FROM removed_files ORDER BY rowid");
    std::vector<std::pair<QString, QString>> result;
    while (query.next())
        result.emplace_back(query.value(0).toString(), query.value(1).toString());
    return result;
}

void StoreDatabase::forgetRemovedFile(const QString& bucket, const QString& id)
{
    run(db_, "DELETE FROM removed_files WHERE bucket = ? AND id = ?", {bucket, id});
}

std::vector<std::pair<QString, QString>> StoreDatabase::pendingFilesBefore(const QDateTime& time)
{
    QSqlQuery query = run(db_, "SELECT bucket, id FROM files WHERE size < 0 AND created < ?",
                          {time.toUTC().toString(Qt::ISODateWithMs)});
    std::vector<std::pair<QString, QString>> result;
    while (query.next())
        result.emplace_back(query.value(0).toString(), query.value(1).toString());
    return result;
}

bool StoreDatabase::moveFile(const QString& fromBucket, const QString& id, const QString& toBucket)
{
    return run(db_, "UPDATE files SET bucket = ? WHERE bucket = ? AND id = ?", {toBucket, fromBucket, id})
               .numRowsAffected() > 0;
}

QString StoreDatabase::bucketOf(const QString& id)
{
    QSqlQuery query = run(db_, "SELECT bucket FROM files WHERE id = ? ORDER BY rowid", {id});
    return query.next() ? query.value(0).toString() : QString();
}

std::set<QString> StoreDatabase::roomsNamingFile(const QString& id)
{
    std::set<QString> rooms;
    if (id.isEmpty())
        return rooms;
    // The text finds the candidates; the version or document as it reads decides.
    QSqlQuery versions =
        run(db_, QString(versionColumns) + "WHERE instr(manifest, ?) > 0 OR instr(extra, ?) > 0", {id, id});
    while (versions.next()) {
        std::set<QString> named;
        const QJsonObject version = versionOf(versions);
        filesNamedBy(version, named);
        if (named.count(id))
            rooms.insert(versions.value(1).toString());
    }
    QSqlQuery documents = run(db_,
                              "SELECT model, json FROM documents WHERE collection IN ('reports', 'changeRequests') "
                              "AND instr(json, ?) > 0",
                              {id});
    while (documents.next()) {
        const QJsonObject document = fromJsonText(documents.value(1).toString());
        if (document.value("File Id").toString() == id || document.value("ModelDeltaFileID").toString() == id)
            rooms.insert(documents.value(0).toString());
    }
    return rooms;
}

bool StoreDatabase::isFileNamed(const QString& id)
{
    if (id.isEmpty())
        return false;
    if (!roomsNamingFile(id).empty())
        return true;
    QSqlQuery items =
        run(db_, "SELECT json FROM documents WHERE collection = 'loadingBay' AND instr(json, ?) > 0", {id});
    while (items.next())
        if (fromJsonText(items.value(0).toString()).value("File Id").toString() == id)
            return true;
    return false;
}

bool StoreDatabase::isEmpty()
{
    QSqlQuery query = run(db_, "SELECT (SELECT count(*) FROM users) + (SELECT count(*) FROM models) + "
                               "(SELECT count(*) FROM settings)");
    return query.next() && query.value(0).toLongLong() == 0;
}

void filesNamedBy(const QJsonObject& version, std::set<QString>& ids)
{
    for (const QJsonValue& file : version.value("Manifest").toObject().value("Files").toArray())
        if (const QString id = file.toObject().value("Id").toString(); !id.isEmpty())
            ids.insert(id);
    for (const char* key : {"Image Id", "File Id", "Results File Id"})
        if (const QString id = version.value(key).toString(); !id.isEmpty())
            ids.insert(id);
}

} // namespace ModelStoreServer
