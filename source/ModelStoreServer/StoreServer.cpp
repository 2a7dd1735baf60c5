#include "ModelStoreServer/StoreServer.h"

#include "ServiceLayer/ServiceConnection.h"
#include "ServiceLayer/ServiceLog.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QSemaphore>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <malloc.h>
#include <limits>
#include <memory>
#include <utility>

namespace ModelStoreServer {

namespace {

constexpr const char* apiPrefix = "/api/8/";
/// A body beyond this is read as JSON off the server's thread (`StoreServer::handleLater`).
constexpr qsizetype parsedAsideBytes = 256 * 1024;
constexpr const char* filesPrefix = "/api/8/files/";
/// The buckets of the store as a whole, whose files no room owns: library items, the textures that rooms and library
/// items share by name, and the loading bay's. They go by `deleteFile` alone.
const QStringList storeWideBuckets{"LibraryItemFiles", "TextureFiles", "LoadingBayFiles"};

QByteArray toBody(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString text(const QJsonObject& request, const char* key)
{
    return request.value(key).toString();
}

OperationReply ok(QJsonObject body = {})
{
    return {200, std::move(body)};
}

OperationReply notFound(const QString& what)
{
    return OperationReply::failure(404, what);
}

/// Bucket and id of a file path; empty when the path is not one.
std::pair<QString, QString> fileOf(const QString& path)
{
    if (!path.startsWith(filesPrefix))
        return {};
    const QStringList parts = path.mid(QString(filesPrefix).size()).split('/');
    if (parts.size() != 2 || !isPlainName(parts[0]) || !isPlainName(parts[1]))
        return {};
    return {parts[0], parts[1]};
}

/// The base64 SHA-256 digest of a "Content-Digest: sha-256=:<base64>:" header (RFC 9530); empty without one, null
/// when the header names no SHA-256 digest.
QString digestOf(const HttpRequest& request)
{
    const QByteArray header = request.header("content-digest");
    if (header.isEmpty())
        return QString("");
    for (const QByteArray& member : header.split(',')) {
        const QByteArray item = member.trimmed();
        if (item.startsWith("sha-256=:") && item.endsWith(':') && item.size() > 10)
            return QString::fromLatin1(item.mid(9, item.size() - 10));
    }
    return {};
}

/// The base64 SHA-256 digest of a file, read in pieces.
QString sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toBase64());
}

/// RFC 4180: a header of every key in order of first use, then one line a row.
QString csvOf(const QJsonArray& rows)
{
    QStringList keys;
    for (const QJsonValue& row : rows)
        for (const QString& key : row.toObject().keys())
            if (!keys.contains(key))
                keys << key;
    const auto cell = [](const QJsonValue& value) {
        QString text = value.isDouble()   ? QString::number(value.toDouble(), 'g', 17)
                       : value.isBool()   ? QString(value.toBool() ? "yes" : "no")
                       : value.isString() ? value.toString()
                       : value.isNull() || value.isUndefined()
                           ? QString()
                           : QString::fromUtf8(QJsonDocument(value.isArray() ? QJsonDocument(value.toArray())
                                                                             : QJsonDocument(value.toObject()))
                                                   .toJson(QJsonDocument::Compact));
        if (text.contains(',') || text.contains('"') || text.contains('\n') || text.contains('\r'))
            text = '"' + text.replace("\"", "\"\"") + '"';
        return text;
    };
    QString csv;
    QStringList header;
    for (const QString& key : keys)
        header << cell(key);
    csv += header.join(',') + "\r\n";
    for (const QJsonValue& row : rows) {
        QStringList cells;
        for (const QString& key : keys)
            cells << cell(row.toObject().value(key));
        csv += cells.join(',') + "\r\n";
    }
    return csv;
}

/// What a peer sent, cut as every server's log cuts what a peer names (`Log::LogObject::longestText`), before it is
/// escaped.
QString cutForLog(const QString& text)
{
    constexpr qsizetype longest = Log::LogObject::longestText;
    return text.size() <= longest
               ? text
               : text.left(longest) + QStringLiteral("... (%1 characters more)").arg(text.size() - longest);
}

} // namespace

qint64 jsonReadingCost(const QByteArray& body)
{
    // Outside strings: a comma begins a value, as does the first token within a bracket or brace that is not its
    // close (that container holds something), and a colon a member. The weights are those of the peaks measured for
    // bodies made of one kind of value or container each, with a margin: the estimate is 1.2 to 2.4 times the peak.
    qint64 values = 1;
    qint64 filled = 0;
    qint64 members = 0;
    bool inString = false;
    bool escaped = false;
    bool opened = false;
    for (const char c : body) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t')
            continue;
        if (opened && c != ']' && c != '}') {
            ++filled;
            ++values;
        }
        opened = c == '[' || c == '{';
        if (c == '"')
            inString = true;
        else if (c == ',')
            ++values;
        else if (c == ':')
            ++members;
    }
    return 32 * values + 112 * filled + 64 * members + 2 * static_cast<qint64>(body.size());
}

StorageLimits StorageLimits::read(const QSettings& settings)
{
    StorageLimits limits;
    // A bound of none would refuse everything, so it stands for the default; a reserve of none leaves the whole disk
    // to the store, where 0 stood for the default reserve of 1 GiB.
    const auto number = [&settings](const char* key, qint64 fallback, qint64 unit, qint64 least = 1) {
        bool ok = false;
        const qint64 value = settings.value(QString("Storage/") + key).toLongLong(&ok);
        return ok && value >= least && value < std::numeric_limits<qint64>::max() / unit ? value * unit : fallback;
    };
    constexpr qint64 mebibyte = 1024 * 1024;
    limits.accountBytes = number("AccountStorage", limits.accountBytes, mebibyte);
    limits.accountFiles = number("AccountFiles", limits.accountFiles, 1);
    limits.accountVersions = number("AccountVersions", limits.accountVersions, 1);
    limits.accountDocuments = number("AccountDocuments", limits.accountDocuments, 1);
    limits.accountPendingFiles = number("AccountPendingFiles", limits.accountPendingFiles, 1);
    limits.freeSpaceReserveBytes = number("FreeSpaceReserve", limits.freeSpaceReserveBytes, mebibyte, 0);
    limits.pendingFiles = number("PendingFiles", limits.pendingFiles, 1);
    return limits;
}

QString lockedText(const ModelLock& lock)
{
    return "Model locked by " + lock.user + " on " + lock.computer + " from " + lock.application + " at " + lock.date;
}

StoreServer::StoreServer(const ServerOptions& options, StoreDatabase& database)
    : options_(options), database_(database), throttle_(options.logins), http_(*this),
      unknownUserHash_(standInPasswordHash()), passwordChecks_(options.passwordCheckThreads)
{
    parser_.setMaxThreadCount(1);
    // Of TLS 1.2, only the suites whose keys are agreed afresh for each connection and that seal what they carry
    // (AES-GCM, AES-CCM, ChaCha20-Poly1305): a key exchange by the server's RSA key lets whoever takes that key later
    // read every recorded session, and the CBC suites with SHA-1 are open to padding oracles. Of those, only ECDHE is
    // ever agreed: the finite-field DHE suites pass this filter, but the server sets no DH parameters, and the TLS
    // library then never picks them. TLS 1.3 has no others. Every client of the suite speaks TLS 1.2 with ECDHE and
    // AES-GCM, or TLS 1.3.
    for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
        const QString encryption = cipher.encryptionMethod().toUpper();
        const bool sealed =
            encryption.contains("GCM") || encryption.contains("CCM") || encryption.contains("POLY1305");
        const bool fresh = cipher.keyExchangeMethod() == "ECDH" || cipher.keyExchangeMethod() == "DH";
        if (cipher.protocol() == QSsl::TlsV1_3 || (cipher.protocol() == QSsl::TlsV1_2 && sealed && fresh))
            ciphers_ << cipher;
    }
    http_.setLimits(options_.limits);
    http_.setSocketMaker([this](qintptr descriptor) { return makeSocket(descriptor); }, true);
    database_.setSessionLimits(options.sessions);
    addOperations();
    addModelOperations();
    addFileOperations();
    addDocumentOperations();
    addMigrationOperations();
    for (const QString& route : routes())
        if (!accessOf(route))
            throw std::logic_error("The access table lacks the request " + route.toStdString());
    sweep(true);
    // Pending files are looked at a few times within their time-out.
    sweeper_.setInterval(static_cast<int>(std::clamp<qint64>(options.pendingFileSeconds * 1000 / 4, 1000, 600'000)));
    QObject::connect(&sweeper_, &QTimer::timeout, &sweeper_, [this] { sweep(false); });
    sweeper_.start();
    // The numbers of log lines passed over are told once their minute is out, whether or not the caller comes again.
    logTold_.setInterval(5000);
    QObject::connect(&logTold_, &QTimer::timeout, &logTold_, [this] { writeLogLines(logShare_.due()); });
    logTold_.start();
}

void StoreServer::sweep(bool starting)
{
    try {
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-options_.pendingFileSeconds);
        StoreDatabase::Transaction transaction(database_);
        for (const auto& [bucket, id] : database_.pendingFilesBefore(before))
            database_.removeFile(bucket, id);
        // A session that no one ended and no request names again goes once it has expired.
        database_.endExpiredSessions();
        if (!transaction.commit())
            return;
        // With the files that went now, those whose removal a killed server did not finish.
        QStringList removed = finishRemovals();
        // A ".partial" left by a killed server, or by an upload that stood still past the time-out.
        QDirIterator blobs(QDir(database_.folder()).filePath("blobs"), {"*.partial"}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (blobs.hasNext()) {
            const QFileInfo blob(blobs.next());
            if ((starting || blob.lastModified().toUTC() < before) && QFile::remove(blob.filePath()))
                removed << blob.dir().dirName() + "/" + blob.fileName();
        }
        if (!removed.isEmpty())
            std::cout << QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() << " swept "
                      << removed.join(", ").toStdString() << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "The sweep of unfinished files failed: " << error.what() << std::endl;
    }
}

bool StoreServer::start(QString& error)
{
    QFile certificate(options_.certificateFile);
    QFile key(options_.keyFile);
    for (QFile* file : {&certificate, &key})
        if (!file->open(QIODevice::ReadOnly)) {
            error = QString("Cannot read the %1 %2: %3")
                        .arg(file == &certificate ? "certificate" : "key", file->fileName(), file->errorString());
            return false;
        }
    certificate_ = QSslCertificate(&certificate, QSsl::Pem);
    key_ = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
    if (key_.isNull()) {
        key.seek(0);
        key_ = QSslKey(&key, QSsl::Ec, QSsl::Pem);
    }
    if (certificate_.isNull() || key_.isNull()) {
        error = "The certificate or its key is not valid PEM";
        return false;
    }
    return http_.listen(QHostAddress(options_.address), options_.port, error);
}

QStringList StoreServer::routes() const
{
    QStringList routes{"PUT file", "GET file", "GET /getdatabaseconfig"};
    for (const auto& [name, operation] : operations_)
        routes << name;
    return routes;
}

void StoreServer::reload(const ServerOptions& options)
{
    const auto now = [] { return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString(); };
    options_.sessions = options.sessions;
    options_.pendingFileSeconds = options.pendingFileSeconds;
    options_.limits = options.limits;
    options_.storage = options.storage;
    options_.jsonBudgetBytes = options.jsonBudgetBytes;
    http_.setLimits(options_.limits);
    database_.setSessionLimits(options_.sessions);
    sweeper_.setInterval(static_cast<int>(std::clamp<qint64>(options_.pendingFileSeconds * 1000 / 4, 1000, 600'000)));
    // Port 0 asked the system for a port at the start: the one it gave stays.
    const quint16 port = options.port == 0 ? http_.port() : options.port;
    if (options.address != options_.address || port != http_.port()) {
        QString error;
        if (http_.listen(QHostAddress(options.address), port, error)) {
            options_.address = options.address;
            options_.port = port;
            std::cout << now() << " Listening on " << options_.address.toStdString() << ':' << port << std::endl;
        } else {
            std::cout << now() << " Still listening on " << options_.address.toStdString() << ':' << http_.port()
                      << ": " << error.toStdString() << std::endl;
        }
    }
    std::cout << now() << " Settings read again" << std::endl;
}

QTcpSocket* StoreServer::makeSocket(qintptr descriptor)
{
    auto* socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return nullptr;
    }
    socket->setLocalCertificate(certificate_);
    socket->setPrivateKey(key_);
    socket->setProtocol(QSsl::TlsV1_2OrLater);
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setCiphers(ciphers_);
    socket->setSslConfiguration(configuration);
    return socket;
}

QString StoreServer::storageRefusal(const QString& user, qint64 bytes, qint64 files, qint64 versions, qint64 documents)
{
    const StorageLimits& limits = options_.storage;
    constexpr qint64 mebibyte = 1024 * 1024;
    const auto mib = [](qint64 value) { return QString::number(value / mebibyte); };
    // What the uploads under way will add: of the user's, their announced lengths; of all, what is still to come.
    qint64 usersUnderWay = 0;
    qint64 allToCome = 0;
    for (auto each = uploading_.begin(); each != uploading_.end();) {
        const QFileInfo partial(partialPathOf(each->first));
        if (!partial.exists()) {
            each = uploading_.erase(each);
            continue;
        }
        if (each->second.first == user)
            usersUnderWay += each->second.second;
        allToCome += std::max<qint64>(0, each->second.second - partial.size());
        ++each;
    }
    const StoredByUser stored = database_.storedBy(user);
    if (bytes > 0 && stored.bytes + usersUnderWay + bytes > limits.accountBytes)
        return "The store keeps at most " + mib(limits.accountBytes) +
               " MiB of files, versions and documents for each user (Storage/AccountStorage); " + user + "'s take " +
               QString::number(stored.bytes + usersUnderWay) + " bytes, and these " + QString::number(bytes) +
               " more would go beyond it: delete what " + user + " no longer needs";
    if (files > 0 && stored.files + files > limits.accountFiles)
        return "The store keeps at most " + QString::number(limits.accountFiles) +
               " files for each user, sent or announced (Storage/AccountFiles), and " + user + " has " +
               QString::number(stored.files) + ": delete what " + user + " no longer needs";
    if (files > 0 && stored.pendingFiles + files > limits.accountPendingFiles)
        return "The store awaits at most " + QString::number(limits.accountPendingFiles) +
               " announced files of each user (Storage/AccountPendingFiles), and " + user + " has announced " +
               QString::number(stored.pendingFiles) + " that have not come: send them first";
    if (versions > 0 && stored.versions + versions > limits.accountVersions)
        return "The store keeps at most " + QString::number(limits.accountVersions) +
               " versions for each user (Storage/AccountVersions), and " + user + " has " +
               QString::number(stored.versions) + ": delete versions that " + user + " no longer needs";
    if (documents > 0 && stored.documents + documents > limits.accountDocuments)
        return "The store keeps at most " + QString::number(limits.accountDocuments) +
               " documents for each user (Storage/AccountDocuments), and " + user + " has written " +
               QString::number(stored.documents) + ": delete what " + user + " no longer needs";
    if (files > 0 && database_.pendingFileCount() + files > limits.pendingFiles)
        return "The store awaits at most " + QString::number(limits.pendingFiles) +
               " announced files in all (Storage/PendingFiles): announce it again once those have come";
    if (bytes > 0) {
        const QStorageInfo disk(options_.dataFolder);
        const qint64 available = disk.isValid() ? disk.bytesAvailable() : -1;
        if (available < 0 || available - allToCome - bytes < limits.freeSpaceReserveBytes)
            return "The store leaves " + mib(limits.freeSpaceReserveBytes) +
                   " MiB of its disk free (Storage/FreeSpaceReserve), and " + QString::number(available / mebibyte) +
                   " MiB are free, less " + QString::number(allToCome) + " bytes of uploads under way: these " +
                   QString::number(bytes) + " bytes would take the disk beyond it";
    }
    return {};
}

std::optional<OperationReply> StoreServer::putDocumentOf(const SessionUser& user, const QString& collection,
                                                         const QString& id, const QString& model,
                                                         const QJsonObject& document)
{
    // One that the user wrote last is replaced within what it holds; another's, or a new one, is one more of its own.
    const std::optional<std::pair<QString, qint64>> old = database_.documentWriter(collection, id);
    const bool own = old && old->first == user.name;
    const qint64 bytes = QJsonDocument(document).toJson(QJsonDocument::Compact).size() - (own ? old->second : 0);
    if (const QString refusal = storageRefusal(user.name, std::max<qint64>(bytes, 0), 0, 0, own ? 0 : 1);
        !refusal.isEmpty())
        return OperationReply::failure(507, refusal);
    database_.putDocument(collection, id, model, document, user.name);
    return std::nullopt;
}

std::pair<int, QString> StoreServer::writeFailure(const QString& doing, const QString& said, int systemError) const
{
    constexpr qint64 mebibyte = 1024 * 1024;
    QString text = doing + " (" + said + ")";
    // The write's own error tells a full disk, not the disk's room now: with no reserve (0) a full disk was refused
    // as any failure, and below the reserve any failure was called a full disk.
    if (systemError != ENOSPC && systemError != EDQUOT)
        return {500, text};
    const QStorageInfo disk(options_.dataFolder);
    text += ": the store's disk is full (" + QString::fromLocal8Bit(std::strerror(systemError)) + ")";
    if (disk.isValid())
        text += ", with " + QString::number(disk.bytesAvailable() / mebibyte) + " MiB of " +
                QString::number(disk.bytesTotal() / mebibyte) + " MiB free where the store leaves " +
                QString::number(options_.storage.freeSpaceReserveBytes / mebibyte) + " MiB (Storage/FreeSpaceReserve)";
    return {507, text + "; send it again once there is room"};
}

void StoreServer::log(const HttpRequest& request, int status, const QString& reason) const
{
    // The path names only operations, buckets and ids: never a password or a token. What the peer sent is written
    // cut and escaped, as every server's log writes it: one request, one line of a few kilobytes at most, where a
    // path of the headers' 64 KiB was written whole. The lines of one caller (the connection's: its account, or the
    // network of a peer of another computer) are held to their share of the log, so that requests sent as fast as the
    // store answers them cannot fill its disk.
    std::string line = request.peer.toStdString() + ' ' +
                       Log::escapeControls(cutForLog(QString::fromUtf8(request.method))).toStdString() + ' ' +
                       Log::escapeControls(cutForLog(request.path)).toStdString() + ' ' + std::to_string(status);
    if (status >= 500 && !reason.isEmpty())
        line += ' ' + Log::escapeControls(cutForLog(reason)).toStdString();
    QStringList told;
    const std::string time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    const bool admitted = logShare_.admits(request.caller, static_cast<qint64>(time.size() + line.size() + 2), told);
    writeLogLines(told);
    if (admitted)
        std::cout << time << ' ' << line << std::endl;
}

void StoreServer::cutOff()
{
    QStringList lines;
    for (const CutRequest& cut : http_.cut())
        lines << cut.peer + ' ' + Log::escapeControls(cutForLog(QString::fromUtf8(cut.method))) + ' ' +
                     Log::escapeControls(cutForLog(cut.path)) + " cut off as the store stopped: " +
                     (cut.answered ? QString::number(cut.taken) + " of its answer's " + QString::number(cut.size) +
                                         " bytes had been taken"
                                   : QString("its answer had not been made"));
    writeLogLines(lines);
}

void StoreServer::writeLogLines(const QStringList& lines) const
{
    for (const QString& line : lines)
        std::cout << QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() << ' '
                  << line.toStdString() << std::endl;
}

QString StoreServer::holderOf(const HttpRequest& request)
{
    // Asked on the connection's own way, where nothing catches: a look-up that fails (a full disk, as it writes the
    // session's use down) counts the request for its connection's caller, and the request is answered with its own
    // failure, where the exception ended the store.
    try {
        const std::optional<SessionUser> user = sessionOf(request);
        return user ? "user " + user->name : request.caller;
    } catch (const std::exception&) {
        return request.caller;
    }
}

std::optional<SessionUser> StoreServer::sessionOf(const HttpRequest& request)
{
    const QString token = request.bearerToken();
    if (token.isEmpty())
        return std::nullopt;
    std::optional<SessionUser> user = database_.findSession(token);
    if (user)
        user->token = token;
    return user;
}

bool StoreServer::hasValidSession(const HttpRequest& request)
{
    try {
        return sessionOf(request).has_value();
    } catch (const std::exception&) {
        return false;
    }
}

QString StoreServer::uploadTarget(const HttpRequest& request, HttpResponse& refusal)
{
    if (request.method != "PUT")
        return {};
    const auto [bucket, id] = fileOf(request.path);
    // A refusal of a request whose session was found says whom it proved, as an answer does: the connection then
    // reads on a little longer what its user sends on before it is closed.
    QString proved;
    auto refuse = [&](int status, const QString& text) {
        refusal.status = status;
        refusal.body = toBody(QJsonObject{{"error", text}});
        refusal.proves = proved;
        log(request, status, text);
        return QString();
    };
    if (bucket.isEmpty())
        return refuse(404, "No such file");
    const QString path = database_.blobPath(bucket, id);
    try {
        const std::optional<SessionUser> user = sessionOf(request);
        if (!user)
            return refuse(401, "Login failed: not logged in");
        proved = "user " + user->name;
        if (const auto refusal = refuseUnlessAllowed(*accessOf("PUT file"), *user, {{"file", id}}))
            return refuse(refusal->status, refusal->body.value("error").toString());
        const std::optional<QJsonObject> file = database_.file(bucket, id);
        if (!file)
            return refuse(404, "No such file");
        if (file->value("Size").toDouble() >= 0)
            return refuse(409, "The file has been stored already");
        // One writer a file: the connection that writes it holds its ".partial" until the body is in or given up.
        if (QFileInfo::exists(partialPathOf(path)))
            return refuse(409, "The file is being uploaded already");
        if (const QString digest = digestOf(request); digest.isNull())
            return refuse(400, "A Content-Digest is \"sha-256=:<base64>:\"");
        if (const QString refusal = storageRefusal(user->name, request.contentLength, 0, 0); !refusal.isEmpty())
            return refuse(507, refusal);
        uploading_[path] = {user->name, request.contentLength};
    } catch (const std::exception& error) {
        return refuse(500, QString::fromStdString(error.what()));
    }
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

HttpResponse StoreServer::handle(const HttpRequest& request, const QString& uploaded)
{
    return handle(request, uploaded, nullptr);
}

HttpResponse StoreServer::handleParsed(const HttpRequest& request, const QJsonDocument& parsed)
{
    return handle(request, {}, &parsed);
}

HttpResponse StoreServer::handle(const HttpRequest& request, const QString& uploaded, const QJsonDocument* parsed)
{
    HttpResponse response;
    try {
        if (!uploaded.isEmpty()) {
            response = accept(request, uploaded);
        } else if (request.method == "GET" && request.path.startsWith(filesPrefix)) {
            const auto [bucket, id] = fileOf(request.path);
            const std::optional<QJsonObject> file = bucket.isEmpty() ? std::nullopt : database_.file(bucket, id);
            const std::optional<SessionUser> user = sessionOf(request);
            const std::optional<OperationReply> refusal =
                user ? refuseUnlessAllowed(*accessOf("GET file"), *user, {}) : std::nullopt;
            if (!user) {
                response.status = 401;
                response.body = toBody(QJsonObject{{"error", "Login failed: not logged in"}});
            } else if (refusal) {
                response.status = refusal->status;
                response.body = toBody(refusal->body);
            } else if (!file || file->value("Size").toDouble() < 0 ||
                       !QFileInfo::exists(database_.blobPath(bucket, id))) {
                response.status = 404;
                response.body = toBody(QJsonObject{{"error", "No such file"}});
            } else {
                response.filePath = database_.blobPath(bucket, id);
                response.fileSize = QFileInfo(response.filePath).size();
            }
        } else if (request.method == "GET" && request.path == "/getdatabaseconfig" &&
                   accessOf("GET /getdatabaseconfig")->right == Right::Open) {
            // The diagnostics report asks which database server the store uses: none, it keeps its data itself. It
            // learns the store's release here too, in the number that the other servers' "ServerVersion" gives.
            response.status = 200;
            response.body = toBody(QJsonObject{{"serverVersion", ServiceVersion::protocol}});
        } else if (request.method == "POST" && request.path.startsWith(apiPrefix)) {
            const QString operation = request.path.mid(QString(apiPrefix).size());
            const OperationReply reply = run(operation, request, parsed);
            response.status = reply.status;
            response.body = toBody(reply.body);
            if (operation == "logIn" && reply.status == 200)
                response.proves = "user " + reply.body.value("user").toString();
        } else {
            response.status = request.path.startsWith(apiPrefix) ? 405 : 404;
            response.body = toBody(QJsonObject{{"error", "No such operation"}});
        }
    } catch (const StoreDatabase::Failure& error) {
        // A write that found the disk full says so, with its figures; any other failure gives its own reason.
        const auto [status, full] =
            writeFailure("The store could not do it", QString::fromStdString(error.what()), error.systemError());
        response.status = status;
        response.body = toBody(QJsonObject{{"error", status == 507 ? full : QString::fromStdString(error.what())}});
    } catch (const std::exception& error) {
        response.status = 500;
        response.body = toBody(QJsonObject{{"error", QString::fromStdString(error.what())}});
    }
    // A request that its session proves counts its connection for its user (`HttpResponse::proves`). The look-up
    // comes after what the request did, and may write the session's use down: a failure of its own, such as a disk
    // that the request's file has just filled, leaves the connection its caller's and the answer as it is, where it
    // turned a file that was stored into a 507 and the client sent it again.
    if (response.proves.isEmpty() && response.status < 400) {
        try {
            if (const std::optional<SessionUser> user = sessionOf(request))
                response.proves = "user " + user->name;
        } catch (const std::exception&) {
        }
    }
    log(request, response.status,
        response.status >= 500 ? QJsonDocument::fromJson(response.body).object().value("error").toString() : QString());
    return response;
}

bool StoreServer::handleLater(const HttpRequest& request, const Reply& reply)
{
    // A large body is read as JSON on a thread of its own, one at a time, and its operation then takes its turn on
    // the server's thread as a small one does.
    if (request.method == "POST" && request.path.startsWith(apiPrefix) && request.body.size() > parsedAsideBytes &&
        request.path != QString(apiPrefix) + "logIn") {
        // What the reading would hold is judged first, in one pass: a body of 15 MiB took 160 MB to read, and one of
        // the 64 MiB that a body may have, of one-element arrays, would take 1.8 GB.
        parser_.start([this, request, reply, budget = options_.jsonBudgetBytes] {
            const qint64 cost = jsonReadingCost(request.body);
            auto document = std::make_shared<QJsonDocument>();
            if (cost <= budget)
                *document = QJsonDocument::fromJson(request.body);
            auto answered = std::make_shared<QSemaphore>();
            QMetaObject::invokeMethod(
                &parsed_,
                [this, request, reply, document, answered, cost, budget] {
                    reply(cost <= budget ? handleParsed(request, *document) : refusedReading(request, cost, budget));
                    answered->release();
                },
                Qt::QueuedConnection);
            // The document is freed here, off the server's thread, before the next is read: one at a time in all.
            while (!answered->tryAcquire(1, 50))
                if (stopping_)
                    return;
            document.reset();
            // What the reading took goes back to the system, not into this thread's own heap for good.
            ::malloc_trim(0);
        });
        return true;
    }
    if (request.method != "POST" || request.path != QString(apiPrefix) + "logIn")
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject())
        return false;
    const QString name = text(document.object(), "user");
    // The hash that the check used: a password changed meanwhile makes the login fail.
    auto checked = std::make_shared<QByteArray>();
    PasswordChecks::Attempt attempt;
    attempt.user = name;
    // The attempts and failures of a caller are those of its account, whichever address of this computer it logs in
    // from: any local account may bind any address of 127.0.0.0/8, and a new address for each attempt would leave
    // every attempt a caller's first, checked in the order it came.
    attempt.address = request.caller;
    attempt.password = text(document.object(), "password");
    attempt.failures = [this, name, caller = request.caller] {
        return throttle_.failures(name, caller, LoginThrottle::Clock::now());
    };
    attempt.prepare = [this, request, reply, name, checked] {
        std::optional<StoredPassword> stored;
        bool answered = false;
        try {
            if (throttle_.waitFor(name, request.caller, LoginThrottle::Clock::now()).count() == 0)
                stored = database_.storedPassword(name);
            else
                answered = true; // it has to wait
        } catch (const std::exception&) {
            answered = true; // a store that cannot be read lets no one in
        }
        if (answered) {
            reply(handle(request, {}));
            return QByteArray();
        }
        // A name that is not known is checked against a hash of no one's password, at the same cost as a known one:
        // how long a login takes does not tell which names are known.
        if (!stored || stored->hash.isEmpty())
            return unknownUserHash_;
        *checked = stored->hash;
        return stored->hash;
    };
    attempt.finish = [this, request, reply, name, checked](bool right) {
        try {
            if (const std::optional<StoredPassword> stored = database_.storedPassword(name);
                right && !checked->isEmpty() && stored && stored->hash == *checked)
                checkedLogin_ = SessionUser{name, stored->roles, {}, {}};
        } catch (const std::exception&) {
            checkedLogin_.reset();
        }
        const HttpResponse response = handle(request, {});
        checkedLogin_.reset();
        reply(response);
    };
    passwordChecks_.submit(std::move(attempt));
    return true;
}

HttpResponse StoreServer::refusedReading(const HttpRequest& request, qint64 cost, qint64 budget) const
{
    constexpr qint64 mebibyte = 1024 * 1024;
    const QString text = "The request's JSON would take up to " + QString::number((cost + mebibyte - 1) / mebibyte) +
                         " MiB to read, beyond the " + QString::number(budget / mebibyte) +
                         " MiB that the store gives its reading (Http/JsonBudget)";
    log(request, 413, text);
    return {413, toBody(QJsonObject{{"error", text}}), {}, 0};
}

HttpResponse StoreServer::accept(const HttpRequest& request, const QString& uploaded)
{
    // The blob lies in place whole, but counts only once its row has its size: until then GET does not serve it.
    const auto [bucket, id] = fileOf(request.path);
    const qint64 size = QFileInfo(uploaded).size();
    const QString digest = digestOf(request);
    auto refuse = [&](int status, const QString& text) {
        QFile::remove(uploaded);
        return HttpResponse{status, toBody(QJsonObject{{"error", text}}), {}, 0};
    };
    if (size != request.contentLength)
        return refuse(400, "The file came with " + QString::number(size) + " of " +
                               QString::number(request.contentLength) + " bytes");
    if (!digest.isEmpty() && sha256Of(uploaded) != digest)
        return refuse(400, "The file's SHA-256 digest is not the one that its Content-Digest gives");
    // A full disk refuses the file with 507 and its figures, as the reserve does before a file comes.
    const auto failed = [&](const QString& said, int systemError) {
        const auto [status, text] = writeFailure("The store could not keep the file", said, systemError);
        return refuse(status, text);
    };
    try {
        StoreDatabase::Transaction transaction(database_);
        const std::optional<QJsonObject> file = database_.file(bucket, id);
        if (!file || file->value("Size").toDouble() >= 0)
            return refuse(404, "No such file"); // swept, or deleted, while it came
        database_.setFileSize(bucket, id, size);
        if (!transaction.commit())
            return failed(database_.lastError(), database_.lastSystemError());
    } catch (const StoreDatabase::Failure& error) {
        return failed(QString::fromStdString(error.what()), error.systemError());
    } catch (const std::exception& error) {
        return failed(QString::fromStdString(error.what()), 0);
    }
    uploading_.erase(database_.blobPath(bucket, id));
    announcers_.erase(id);
    return {200, toBody(QJsonObject{{"_id", id}, {"Size", size}}), {}, 0};
}

OperationReply StoreServer::run(const QString& name, const HttpRequest& request, const QJsonDocument* parsed)
{
    const auto operation = operations_.find(name);
    const std::optional<Access> access = accessOf(name);
    if (operation == operations_.end() || !access)
        return OperationReply::failure(404, "No such operation: " + name);
    const QJsonDocument document = parsed                 ? *parsed
                                   : request.body.isEmpty() ? QJsonDocument(QJsonObject())
                                                            : QJsonDocument::fromJson(request.body);
    if (!document.isObject())
        return OperationReply::failure(400, "The request is not a JSON object");
    SessionUser user;
    user.computer = request.peer;
    runCaller_ = request.caller;
    if (access->right != Right::Open) {
        const std::optional<SessionUser> session = sessionOf(request);
        if (!session)
            return OperationReply::failure(401, "Login failed: not logged in");
        user = *session;
    }
    StoreDatabase::Transaction transaction(database_);
    if (std::optional<OperationReply> refusal = refuseUnlessAllowed(*access, user, document.object()))
        return *refusal;
    OperationReply reply = operation->second(user, document.object());
    if (reply.status == 200 && !transaction.commit()) {
        if (reply.undo)
            reply.undo();
        const auto [status, text] =
            writeFailure("The store could not keep the change", database_.lastError(), database_.lastSystemError());
        return OperationReply::failure(status, text);
    }
    if (reply.status == 200 && reply.committed)
        reply.committed();
    return reply;
}

std::optional<OperationReply> StoreServer::refuseUnlessAllowed(const Access& access, const SessionUser& user,
                                                               const QJsonObject& request)
{
    if (!grants(user.roles, access.right))
        return OperationReply::failure(403, refusalText(access));
    if (access.lock == LockRule::Ignored)
        return std::nullopt;
    // The rooms whose lock the request meets.
    std::set<QString> rooms;
    switch (access.target) {
    case Target::None: break;
    case Target::Model:
        // Those that change a room need it; the others answer for a room that is gone themselves.
        if (!database_.model(text(request, "model")) && access.lock == LockRule::Refused)
            return notFound("No such model");
        rooms.insert(text(request, "model"));
        break;
    case Target::Version: {
        const QString room = database_.modelOfVersion(text(request, "version"));
        if (room.isEmpty())
            return notFound("No such model version");
        rooms.insert(room);
        break;
    }
    case Target::File: {
        // A file is sent by the user who announced it, so that another editor cannot fill a room's file first. Who
        // announced it is known only from this server's start: a file announced before has no holder and is taken
        // from any editor, as it always was, so that an upload under way survives a restart of the store.
        const QString id = text(request, "file");
        const bool passes = access.lock == LockRule::HolderOnly && user.hasRole(administratorRole);
        if (const auto announcer = announcers_.find(id);
            announcer != announcers_.end() && announcer->second != user.name && !passes)
            return OperationReply::failure(403, "The file " + id +
                                                    " was announced by another user: only that user sends it");
        return std::nullopt;
    }
    }
    for (const QString& room : rooms) {
        const std::optional<ModelLock> lock = database_.lock(room);
        if (!lock || lock->user == user.name)
            continue;
        switch (access.lock) {
        case LockRule::Ignored:
        case LockRule::Refused:
        case LockRule::HolderAlone: return OperationReply::failure(409, lockedText(*lock));
        case LockRule::HolderOnly:
            if (!user.hasRole(administratorRole))
                return OperationReply::failure(409, lockedText(*lock));
            break;
        case LockRule::NotTaken:
            if (!request.value("break").toBool() || !user.hasRole(administratorRole))
                return ok({{"acquired", false}});
            break;
        }
    }
    return std::nullopt;
}

std::function<void()> StoreServer::releaseFiles(const std::set<QString>& candidates)
{
    // What a room names is the client's word: a file of the store as a whole, or one that is still being sent, is
    // never the room's, whatever its versions, reports or change requests say.
    for (const QString& id : candidates)
        if (const QString bucket = database_.bucketOf(id);
            !bucket.isEmpty() && !storeWideBuckets.contains(bucket) && !database_.isFileNamed(id))
            if (const std::optional<QJsonObject> file = database_.file(bucket, id);
                file && file->value("Size").toDouble() >= 0)
                database_.removeFile(bucket, id);
    return [this] { finishRemovals(); };
}

QStringList StoreServer::finishRemovals()
{
    QStringList removed;
    for (const auto& [bucket, id] : database_.removedFiles()) {
        announcers_.erase(id);
        const QString path = database_.blobPath(bucket, id);
        if (!path.isEmpty() && QFile::exists(path) && !QFile::remove(path))
            continue; // tried again at the next sweep
        database_.forgetRemovedFile(bucket, id);
        removed << bucket + "/" + id;
    }
    return removed;
}

void StoreServer::addOperations()
{
    operations_["logIn"] = [this](const SessionUser& peer, const QJsonObject& request) {
        // An attempt that has to wait is refused before its password is checked, which is what costs time.
        const auto now = LoginThrottle::Clock::now();
        const QString name = text(request, "user");
        if (const auto wait = throttle_.waitFor(name, runCaller_, now); wait.count() > 0)
            return OperationReply::failure(
                429, "Login failed: too many failed logins; try again in " +
                         QString::number(std::chrono::ceil<std::chrono::seconds>(wait).count()) + " s");
        // The password was checked off the server's thread (`handleLater`), which leaves the user here when it was
        // right; a login that comes any other way fails.
        std::optional<SessionUser> user = std::exchange(checkedLogin_, std::nullopt);
        if (!user || user->name != name) {
            throttle_.failed(name, runCaller_, now);
            return OperationReply::failure(401, "Login failed: wrong user name or password");
        }
        throttle_.succeeded(name, runCaller_);
        user->computer = request.contains("computer") ? text(request, "computer") : peer.computer;
        user->application = text(request, "application");
        QJsonArray roles;
        for (const int role : user->roles)
            roles.append(role);
        return ok({{"token", database_.startSession(*user)}, {"user", user->name}, {"roles", roles}});
    };
    operations_["resumeSession"] = [this](const SessionUser&, const QJsonObject& request) {
        const std::optional<SessionUser> user = database_.findSession(text(request, "token"));
        if (!user || user->name != text(request, "user"))
            return OperationReply::failure(401, "Login failed: the session is not known");
        QJsonArray roles;
        for (const int role : user->roles)
            roles.append(role);
        return ok({{"user", user->name}, {"roles", roles}});
    };
    operations_["checkAPIVersion"] = [](const SessionUser&, const QJsonObject& request) {
        if (request.value("api").toInt() != apiVersion)
            return OperationReply::failure(400, "The server speaks version 8 of the interface, not " +
                                                    QString::number(request.value("api").toInt()));
        return ok({{"api", apiVersion}, {"software", "2023.1"}});
    };
    operations_["logOut"] = [this](const SessionUser& user, const QJsonObject& request) {
        // The session of the Authorization header ends, and the one that the body names when it names another: the
        // suite's clients send both, a script may send the header alone.
        database_.endSession(user.token);
        if (const QString named = text(request, "token"); !named.isEmpty() && named != user.token)
            database_.endSession(named);
        return ok();
    };
    operations_["getDatabaseVersion"] = [this](const SessionUser&, const QJsonObject&) {
        // A store that has no version yet answers an empty one, which clients tell from a failed read.
        return ok({{"version", database_.setting("databaseVersion").value_or(QJsonObject())}});
    };
    operations_["setDatabaseVersion"] = [this](const SessionUser&, const QJsonObject& request) {
        database_.setSetting("databaseVersion", request.value("version").toObject());
        return ok();
    };
    operations_["setObjectDefinition"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QJsonObject definition = request.value("definition").toObject();
        const QString type = definition.value("EntityType").toString();
        if (type.isEmpty())
            return OperationReply::failure(400, "An object definition needs its \"EntityType\"");
        if (std::optional<OperationReply> refusal = putDocumentOf(user, "objectDefinitions", type, {}, definition))
            return *refusal;
        return ok();
    };
    operations_["getDisplayNameRules"] = [this](const SessionUser&, const QJsonObject&) {
        return ok({{"rules", database_.setting("displayNameRules").value_or(QJsonArray()).toArray()}});
    };
    operations_["getModelServerOptions"] = [this](const SessionUser&, const QJsonObject&) {
        return ok({{"options", database_.setting("options").value_or(QJsonObject()).toObject()}});
    };
    operations_["getModelServerCustomProperties"] = [this](const SessionUser&, const QJsonObject&) {
        return ok({{"properties", database_.setting("customProperties").value_or(QJsonArray())}});
    };
    operations_["getCabinetPermissions"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString model = text(request, "model");
        const std::optional<QJsonValue> stored = database_.setting("permissions:" + model);
        if (!stored)
            return ok({{"Restricted", false}, {"ReadOnly", QJsonArray()}, {"ReadWrite", QJsonArray()}});
        QJsonObject permissions = stored->toObject();
        permissions.insert("Restricted", true);
        return ok(permissions);
    };
    operations_["updateSchedulerStatus"] = [this](const SessionUser&, const QJsonObject& request) {
        database_.setSetting("schedulerStatus", request.value("record").toObject());
        return ok();
    };
    operations_["getTableList"] = [](const SessionUser&, const QJsonObject&) {
        return ok({{"tables", QJsonArray{QJsonObject{{"id", "models"}, {"name", "Models"}},
                                         QJsonObject{{"id", "assets"}, {"name", "Assets"}}}}});
    };
    operations_["getTable"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString format = text(request, "format").toUpper();
        if (format != "CSV" && format != "JSON")
            return OperationReply::failure(400, "Tables come as CSV or JSON, not \"" + text(request, "format") + "\"");
        // Values are kept in SI units and dates in ISO 8601, which is what "User Preference" gives here.
        for (const char* key : {"units", "dateFormat"})
            if (const QString value = text(request, key); !value.isEmpty() && value != "User Preference")
                return OperationReply::failure(400, "Only \"User Preference\" is offered for " + QString(key));
        const QString id = text(request, "id");
        QJsonArray rows;
        if (id == "models") {
            for (const QJsonValue& model : database_.models()) {
                const QJsonObject entry = model.toObject();
                rows.append(QJsonObject{{"Model Id", entry.value("_id")},
                                        {"Name", entry.value("Name")},
                                        {"Comment", entry.value("Comment")},
                                        {"Revision Number", entry.value("Revision Number")},
                                        {"User", entry.value("User")},
                                        {"Date", entry.value("Date")}});
            }
        } else if (id == "assets") {
            for (const QJsonValue& batch : database_.documents("assets"))
                for (const QJsonValue& asset : batch.toObject().value("assets").toArray())
                    rows.append(asset);
        } else {
            return notFound("No such table");
        }
        return ok({{"content", format == "JSON" ? QString::fromUtf8(QJsonDocument(rows).toJson()) : csvOf(rows)}});
    };
}

void StoreServer::addModelOperations()
{
    // A version counts the bytes of its record as it is kept: its comment, manifest and other fields.
    const auto versionRefusal = [this](const QString& user, const QString& comment, const QJsonObject& manifest,
                                       const QJsonObject& extra) {
        const qint64 bytes = comment.toUtf8().size() + QJsonDocument(manifest).toJson(QJsonDocument::Compact).size() +
                             QJsonDocument(extra).toJson(QJsonDocument::Compact).size();
        return storageRefusal(user, bytes, 0, 1);
    };
    operations_["getRoomList"] = [this](const SessionUser&, const QJsonObject&) {
        return ok({{"rooms", database_.models()}});
    };
    operations_["getRoomVersionList"] = [this](const SessionUser&, const QJsonObject& request) {
        return ok({{"versions", database_.versions(text(request, "model"))}});
    };
    operations_["hasModel"] = [this](const SessionUser&, const QJsonObject& request) {
        if (request.contains("model"))
            return ok({{"found", database_.model(text(request, "model")).has_value()}, {"id", text(request, "model")}});
        const QString id = database_.findModelByName(text(request, "name"));
        return ok({{"found", !id.isEmpty()}, {"id", id}});
    };
    operations_["addModel"] = [this, versionRefusal](const SessionUser& user, const QJsonObject& request) {
        const QJsonObject model = request.value("model").toObject();
        const QString name = model.value("Name").toString();
        if (name.trimmed().isEmpty())
            return OperationReply::failure(400, "A model needs a name");
        QJsonObject version = request.value("version").toObject();
        const QString comment = version.take("Comment").toString();
        const QJsonObject manifest = version.take("Manifest").toObject();
        if (const QString refusal = versionRefusal(user.name, comment, manifest, version); !refusal.isEmpty())
            return OperationReply::failure(507, refusal);
        const QString id = database_.addModel(name, model.value("Comment").toString(), model.value("Type").toString());
        const QString versionId = database_.addVersion(id, user.name, comment, manifest, version);
        return ok({{"id", id}, {"versionId", versionId}});
    };
    operations_["updateModel"] = [this, versionRefusal](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        QJsonObject version = request.value("version").toObject();
        const QString comment = version.take("Comment").toString();
        const QJsonObject manifest = version.take("Manifest").toObject();
        if (const QString refusal = versionRefusal(user.name, comment, manifest, version); !refusal.isEmpty())
            return OperationReply::failure(507, refusal);
        const QString versionId = database_.addVersion(id, user.name, comment, manifest, version);
        return ok({{"id", id}, {"versionId", versionId}});
    };
    operations_["getLatestRoomVersion"] = [this](const SessionUser&, const QJsonObject& request) {
        const std::optional<QJsonObject> version = database_.latestVersion(text(request, "model"));
        if (!version)
            return notFound("The model has no version");
        return ok({{"version", *version}});
    };
    operations_["getRoomVersion"] = [this](const SessionUser&, const QJsonObject& request) {
        const std::optional<QJsonObject> version = database_.version(text(request, "model"), text(request, "version"));
        if (!version)
            return notFound("No such model version");
        return ok({{"version", *version}});
    };
    // A model, a version or a version's results go with the files that no other version names.
    operations_["deleteModel"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString id = text(request, "model");
        std::set<QString> files;
        for (const QJsonValue& version : database_.versions(id))
            filesNamedBy(version.toObject(), files);
        for (const char* collection : {"reports", "changeRequests"})
            for (const QJsonValue& document : database_.documents(collection, id))
                for (const char* key : {"File Id", "ModelDeltaFileID"})
                    if (const QString file = document.toObject().value(key).toString(); !file.isEmpty())
                        files.insert(file);
        database_.removeModel(id);
        OperationReply reply = ok();
        reply.committed = releaseFiles(files);
        return reply;
    };
    operations_["deleteModelVersion"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString id = text(request, "model");
        const std::optional<QJsonObject> version = database_.version(id, text(request, "version"));
        if (!version || !database_.removeVersion(id, text(request, "version")))
            return notFound("No such model version");
        std::set<QString> files;
        filesNamedBy(*version, files);
        OperationReply reply = ok();
        reply.committed = releaseFiles(files);
        return reply;
    };
    operations_["deleteModelVersionResults"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString id = text(request, "model");
        std::optional<QJsonObject> version = database_.version(id, text(request, "version"));
        if (!version)
            return notFound("No such model version");
        QJsonObject manifest = version->value("Manifest").toObject();
        QJsonArray kept;
        std::set<QString> results;
        for (const QJsonValue& file : manifest.value("Files").toArray())
            if (file.toObject().value("Category").toString() != "ResultFiles")
                kept.append(file);
            else
                results.insert(file.toObject().value("Id").toString());
        manifest.insert("Files", kept);
        database_.updateVersionManifest(id, text(request, "version"), manifest);
        OperationReply reply = ok();
        reply.committed = releaseFiles(results);
        return reply;
    };
    operations_["lockModel"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        if (!database_.model(id))
            return notFound("No such model");
        // Another user's lock was met by the access table; one's own, held from another computer or program, is
        // taken only when broken.
        const std::optional<ModelLock> lock = database_.lock(id);
        const bool mine =
            lock && lock->user == user.name && lock->computer == user.computer && lock->application == user.application;
        if (lock && !mine && !request.value("break").toBool())
            return ok({{"acquired", false}});
        database_.setLock(id, {user.name, user.computer, user.application, {}});
        return ok({{"acquired", true}});
    };
    operations_["isModelLocked"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        if (!database_.model(id))
            return notFound("No such model");
        const std::optional<ModelLock> lock = database_.lock(id);
        if (!lock)
            return ok({{"locked", false}, {"lockedElsewhere", false}, {"info", QJsonObject()}});
        const bool elsewhere =
            lock->user != user.name || lock->computer != user.computer || lock->application != user.application;
        return ok({{"locked", true},
                   {"lockedElsewhere", elsewhere},
                   {"info", QJsonObject{{"User", lock->user},
                                        {"Computer", lock->computer},
                                        {"Application", lock->application},
                                        {"Date", lock->date}}}});
    };
    auto unlock = [this](const SessionUser&, const QJsonObject& request) {
        const QString id = text(request, "model");
        const std::optional<ModelLock> lock = database_.lock(id);
        if (!lock)
            return ok({{"unlocked", false}});
        database_.removeLock(id); // the access table let only the holder or an administrator come here
        return ok({{"unlocked", true}});
    };
    operations_["unlockModel"] = unlock;
    operations_["unlockModelVersionAfterUpload"] = unlock;
    operations_["addAssets"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        const QString version = text(request, "version");
        if (!database_.version(id, version))
            return notFound("No such model version");
        QJsonObject batch = database_.document("assets", version).value_or(QJsonObject{{"assets", QJsonArray()}});
        QJsonArray assets = batch.value("assets").toArray();
        for (const QJsonValue& asset : request.value("assets").toArray())
            assets.append(asset);
        batch.insert("assets", assets);
        if (std::optional<OperationReply> refusal = putDocumentOf(user, "assets", version, id, batch))
            return *refusal;
        return ok();
    };
    // A report of a version: its file, already sent to the "ReportFiles" bucket, and who sent it when.
    operations_["addReportFile"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString versionId = text(request, "version");
        const QString model = database_.modelOfVersion(versionId);
        if (model.isEmpty())
            return notFound("No such model version");
        const QString fileId = text(request, "fileId");
        const std::optional<QJsonObject> file = database_.file("ReportFiles", fileId);
        if (!file || file->value("Size").toDouble() < 0)
            return notFound("No such report file");
        const QString id = database_.newId();
        const QJsonObject report{{"Version", versionId},
                                 {"File Id", fileId},
                                 {"Name", file->value("Name")},
                                 {"User", user.name},
                                 {"Date", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        if (std::optional<OperationReply> refusal = putDocumentOf(user, "reports", id, model, report))
            return *refusal;
        return ok({{"id", id}});
    };
    operations_["listAssets"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString version = text(request, "version");
        if (!database_.version(text(request, "model"), version))
            return notFound("No such model version");
        return ok({{"assets", database_.document("assets", version).value_or(QJsonObject()).value("assets")}});
    };
}

void StoreServer::addFileOperations()
{
    operations_["newFile"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString bucket = text(request, "bucket");
        if (!isPlainName(bucket))
            return OperationReply::failure(400, "A file needs a plain bucket name");
        if (const QString refusal = storageRefusal(user.name, 0, 1, 0); !refusal.isEmpty())
            return OperationReply::failure(507, refusal);
        const QString id = database_.newId();
        database_.addFile(bucket, id, text(request, "name"), user.name);
        OperationReply reply = ok({{"id", id}});
        reply.committed = [this, id, name = user.name] { announcers_[id] = name; };
        return reply;
    };
    operations_["hasFile"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString id = database_.findFileByName(text(request, "bucket"), text(request, "name"));
        return ok({{"found", !id.isEmpty()}, {"id", id}});
    };
    operations_["deleteFile"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString bucket = text(request, "bucket");
        const QString id = text(request, "id");
        const QString path = database_.blobPath(bucket, id);
        if (path.isEmpty() || !database_.file(bucket, id))
            return notFound("No such file");
        if (!database_.roomsNamingFile(id).empty())
            return OperationReply::failure(409, "The file " + id +
                                                    " belongs to a model version, report or change request: it goes "
                                                    "when they do");
        database_.removeFile(bucket, id);
        OperationReply reply = ok();
        reply.committed = [this] { finishRemovals(); };
        return reply;
    };
    operations_["listAllFile"] = [this](const SessionUser&, const QJsonObject& request) {
        return ok({{"files", database_.files(text(request, "bucket"))}});
    };
}

void StoreServer::addDocumentOperations()
{
    operations_["addLibraryItem"] = [this](const SessionUser& user, const QJsonObject& request) {
        QJsonObject item = request.value("item").toObject();
        const QString path = item.value("Library_Path").toString();
        QString id;
        for (const QJsonValue& existing : database_.documents("libraryItems"))
            if (existing.toObject().value("Library_Path").toString() == path && !path.isEmpty())
                id = existing.toObject().value("_id").toString();
        if (id.isEmpty())
            id = database_.newId();
        item.insert("_id", id);
        item.insert("Details", request.value("details"));
        if (std::optional<OperationReply> refusal = putDocumentOf(user, "libraryItems", id, {}, item))
            return *refusal;
        return ok({{"id", id}});
    };
    operations_["getLibraryItem"] = [this](const SessionUser&, const QJsonObject& request) {
        for (const QJsonValue& item : database_.documents("libraryItems"))
            if (item.toObject().value("Library_Path").toString() == text(request, "path"))
                return ok({{"item", item}});
        return notFound("No such library item");
    };
    operations_["getLibraryIndex"] = [this](const SessionUser&, const QJsonObject& request) {
        QJsonArray index;
        for (const QJsonValue& item : database_.documents("libraryItems")) {
            const QString path = item.toObject().value("Library_Path").toString();
            if (path.startsWith(text(request, "path")))
                index.append(QJsonObject{{"_id", item.toObject().value("_id")},
                                         {"Library_Path", path},
                                         {"Version", item.toObject().value("Version")}});
        }
        return ok({{"items", index}});
    };
    operations_["deleteLibraryItem"] = [this](const SessionUser&, const QJsonObject& request) {
        if (!database_.removeDocument("libraryItems", text(request, "id")))
            return notFound("No such library item");
        return ok();
    };
    operations_["addAssetToLoadingBay"] = [this](const SessionUser& user, const QJsonObject& request) {
        QJsonObject record = request.value("record").toObject();
        const QString id = database_.newId();
        record.insert("_id", id);
        record.insert("File Id", text(request, "fileId"));
        if (std::optional<OperationReply> refusal = putDocumentOf(user, "loadingBay", id, {}, record))
            return *refusal;
        return ok({{"id", id}});
    };
    operations_["editLoadingBayItem"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "id");
        if (!database_.document("loadingBay", id))
            return notFound("No such loading-bay item");
        QJsonObject record = request.value("record").toObject();
        record.insert("_id", id);
        record.insert("File Id", text(request, "fileId"));
        if (std::optional<OperationReply> refusal = putDocumentOf(user, "loadingBay", id, {}, record))
            return *refusal;
        return ok();
    };
    operations_["listLoadingBayAssets"] = [this](const SessionUser&, const QJsonObject& request) {
        QJsonArray items;
        const QString filter = text(request, "filter");
        // No filter lists every item, also one that names no room.
        for (const QJsonValue& item : database_.documents("loadingBay"))
            if (filter.isEmpty() || item.toObject().value("Room").toString().startsWith(filter))
                items.append(item);
        return ok({{"items", items}});
    };
    operations_["getLoadingBayItem"] = [this](const SessionUser&, const QJsonObject& request) {
        const std::optional<QJsonObject> item = database_.document("loadingBay", text(request, "id"));
        if (!item)
            return notFound("No such loading-bay item");
        return ok({{"item", *item}});
    };
    operations_["deleteLoadingBayItem"] = [this](const SessionUser&, const QJsonObject& request) {
        if (!database_.removeDocument("loadingBay", text(request, "id")))
            return notFound("No such loading-bay item");
        return ok();
    };
    operations_["listChangeRequests"] = [this](const SessionUser&, const QJsonObject& request) {
        return ok({{"requests", database_.documents("changeRequests", text(request, "model"))}});
    };
    operations_["addChangeRequest"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString model = text(request, "model");
        if (!database_.model(model))
            return notFound("No such model");
        QJsonObject document = request.value("document").toObject();
        const QString id = database_.newId();
        document.insert("_id", id);
        document.insert("ChangeNumber", document.value("ChangeNumber").toString().isEmpty()
                                            ? QString::number(database_.documents("changeRequests", model).size() + 1)
                                            : document.value("ChangeNumber").toString());
        document.insert("User", user.name);
        if (std::optional<OperationReply> refusal = putDocumentOf(user, "changeRequests", id, model, document))
            return *refusal;
        return ok({{"id", id}});
    };
    auto editRequest = [this](const SessionUser& user, const QJsonObject& request, const char* key,
                              const char* value) {
        // The request must be one of the room whose lock the access table met: the room that the store filed it
        // under, not what its text says.
        std::optional<QJsonObject> document = database_.document("changeRequests", text(request, "request"));
        if (!document || database_.modelOfDocument("changeRequests", text(request, "request")) != text(request, "model"))
            return notFound("No such change request");
        document->insert(key, request.value(value));
        if (std::optional<OperationReply> refusal =
                putDocumentOf(user, "changeRequests", text(request, "request"), text(request, "model"), *document))
            return *refusal;
        return ok();
    };
    operations_["addedDeltaToChangeRequest"] = [editRequest](const SessionUser& user, const QJsonObject& request) {
        return editRequest(user, request, "ModelDeltaFileID", "deltaFileId");
    };
    operations_["mergedChangeRequest"] = [editRequest](const SessionUser& user, const QJsonObject& request) {
        return editRequest(user, request, "Merged Version Id", "version");
    };
    operations_["loadLibraryMap"] = [this](const SessionUser&, const QJsonObject& request) {
        const std::optional<QJsonObject> map = database_.document("libraryMaps", text(request, "name"));
        if (!map)
            return notFound("No such library map");
        return ok({{"map", *map}});
    };
    operations_["saveLibraryMap"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QJsonObject map = request.value("map").toObject();
        if (map.value("Name").toString().isEmpty())
            return OperationReply::failure(400, "A library map needs a \"Name\"");
        if (std::optional<OperationReply> refusal =
                putDocumentOf(user, "libraryMaps", map.value("Name").toString(), {}, map))
            return *refusal;
        return ok();
    };
    operations_["addAssetNotes"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QJsonObject note{{"Model Id", text(request, "model")},
                               {"Asset Id", text(request, "asset")},
                               {"Note", text(request, "note")},
                               {"User", user.name},
                               {"Date", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        if (std::optional<OperationReply> refusal =
                putDocumentOf(user, "assetNotes", database_.newId(), text(request, "model"), note))
            return *refusal;
        return ok();
    };
    operations_["listAssetNotes"] = [this](const SessionUser&, const QJsonObject& request) {
        QJsonArray notes;
        for (const QJsonValue& note : database_.documents("assetNotes", text(request, "model")))
            if (note.toObject().value("Asset Id").toString() == text(request, "asset"))
                notes.append(note);
        return ok({{"notes", notes}});
    };
}

} // namespace ModelStoreServer
