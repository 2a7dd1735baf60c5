#include "ModelStoreServer/StoreServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslConfiguration>
#include <QSslSocket>

#include <iostream>

namespace ModelStoreServer {

namespace {

constexpr const char* apiPrefix = "/api/8/";
constexpr const char* filesPrefix = "/api/8/files/";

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

} // namespace

QString lockedText(const ModelLock& lock)
{
    return "Model locked by " + lock.user + " on " + lock.computer + " from " + lock.application + " at " + lock.date;
}

StoreServer::StoreServer(const ServerOptions& options, StoreDatabase& database)
    : options_(options), database_(database), http_(*this)
{
    http_.setLimits(options_.limits);
    http_.setSocketMaker([this](qintptr descriptor) { return makeSocket(descriptor); });
    addOperations();
    addModelOperations();
    addFileOperations();
    addDocumentOperations();
    addMigrationOperations();
}

bool StoreServer::start(QString& error)
{
    QFile certificate(options_.certificateFile);
    QFile key(options_.keyFile);
    if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
        error = "Cannot read the certificate or its key";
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
    return socket;
}

void StoreServer::log(const HttpRequest& request, int status) const
{
    // The path names only operations, buckets and ids: never a password or a token.
    std::cout << QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString() << ' '
              << request.peer.toStdString() << ' ' << request.method.toStdString() << ' ' << request.path.toStdString()
              << ' ' << status << std::endl;
}

std::optional<SessionUser> StoreServer::sessionOf(const HttpRequest& request)
{
    const QString token = request.bearerToken();
    if (token.isEmpty())
        return std::nullopt;
    return database_.findSession(token);
}

bool StoreServer::tokenValidNow(const QString& token)
{
    return !token.isEmpty() && database_.findSession(token).has_value();
}

bool StoreServer::authenticated(const HttpRequest& request)
{
    try {
        return tokenValidNow(request.bearerToken());
    } catch (const std::exception&) {
        return false;
    }
}

QString StoreServer::uploadTarget(const HttpRequest& request, HttpResponse& refusal)
{
    if (request.method != "PUT")
        return {};
    const auto [bucket, id] = fileOf(request.path);
    auto refuse = [&](int status, const QString& text) {
        refusal.status = status;
        refusal.body = toBody(QJsonObject{{"error", text}});
        log(request, status);
        return QString();
    };
    if (bucket.isEmpty())
        return refuse(404, "No such file");
    try {
        if (!sessionOf(request))
            return refuse(401, "Login failed: not logged in");
        const std::optional<QJsonObject> file = database_.file(bucket, id);
        if (!file)
            return refuse(404, "No such file");
        if (file->value("Size").toDouble() >= 0)
            return refuse(409, "The file has been stored already");
    } catch (const std::exception& error) {
        return refuse(500, QString::fromStdString(error.what()));
    }
    const QString path = database_.blobPath(bucket, id);
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

HttpResponse StoreServer::handle(const HttpRequest& request, const QString& uploaded)
{
    HttpResponse response;
    try {
        if (!uploaded.isEmpty()) {
            const auto [bucket, id] = fileOf(request.path);
            StoreDatabase::Transaction transaction(database_);
            database_.setFileSize(bucket, id, QFileInfo(uploaded).size());
            response.status = transaction.commit() ? 200 : 500;
            response.body = toBody(QJsonObject{{"_id", id}, {"Size", QFileInfo(uploaded).size()}});
        } else if (request.method == "GET" && request.path.startsWith(filesPrefix)) {
            const auto [bucket, id] = fileOf(request.path);
            const std::optional<QJsonObject> file = bucket.isEmpty() ? std::nullopt : database_.file(bucket, id);
            if (!sessionOf(request)) {
                response.status = 401;
                response.body = toBody(QJsonObject{{"error", "Login failed: not logged in"}});
            } else if (!file || file->value("Size").toDouble() < 0 ||
                       !QFileInfo::exists(database_.blobPath(bucket, id))) {
                response.status = 404;
                response.body = toBody(QJsonObject{{"error", "No such file"}});
            } else {
                response.filePath = database_.blobPath(bucket, id);
                response.fileSize = QFileInfo(response.filePath).size();
            }
        } else if (request.method == "GET" && request.path == "/getdatabaseconfig") {
            // The diagnostics report asks which database server the store uses: none, it keeps its data itself.
            response.status = 200;
            response.body = toBody(QJsonObject());
        } else if (request.method == "POST" && request.path.startsWith(apiPrefix)) {
            const OperationReply reply = run(request.path.mid(QString(apiPrefix).size()), request);
            response.status = reply.status;
            response.body = toBody(reply.body);
        } else {
            response.status = request.path.startsWith(apiPrefix) ? 405 : 404;
            response.body = toBody(QJsonObject{{"error", "No such operation"}});
        }
    } catch (const std::exception& error) {
        response.status = 500;
        response.body = toBody(QJsonObject{{"error", QString::fromStdString(error.what())}});
    }
    log(request, response.status);
    return response;
}

OperationReply StoreServer::run(const QString& name, const HttpRequest& request)
{
    QJsonParseError parseError;
    const QJsonDocument document =
        request.body.isEmpty() ? QJsonDocument(QJsonObject()) : QJsonDocument::fromJson(request.body, &parseError);
    if (!document.isObject())
        return OperationReply::failure(400, "The request is not a JSON object");
    StoreDatabase::Transaction transaction(database_);
    OperationReply reply;
    if (const auto open = openOperations_.find(name); open != openOperations_.end()) {
        SessionUser nobody;
        nobody.computer = request.peer;
        reply = open->second(nobody, document.object());
    } else if (const auto operation = operations_.find(name); operation != operations_.end()) {
        const std::optional<SessionUser> user = sessionOf(request);
        if (!user)
            return OperationReply::failure(401, "Login failed: not logged in");
        reply = operation->second(*user, document.object());
    } else {
        return OperationReply::failure(404, "No such operation: " + name);
    }
    if (reply.status == 200 && !transaction.commit()) {
        if (reply.undo)
            reply.undo();
        return OperationReply::failure(500, "The store could not keep the change");
    }
    return reply;
}

std::optional<OperationReply> StoreServer::refuseUnlessFree(const SessionUser& user, const QString& model)
{
    if (!database_.model(model))
        return notFound("No such model");
    const std::optional<ModelLock> lock = database_.lock(model);
    if (lock && lock->user != user.name)
        return OperationReply::failure(409, lockedText(*lock));
    return std::nullopt;
}

void StoreServer::addOperations()
{
    openOperations_["logIn"] = [this](const SessionUser& peer, const QJsonObject& request) {
        std::optional<SessionUser> user = database_.checkPassword(text(request, "user"), text(request, "password"));
        if (!user)
            return OperationReply::failure(401, "Login failed: wrong user name or password");
        user->computer = request.contains("computer") ? text(request, "computer") : peer.computer;
        user->application = text(request, "application");
        QJsonArray roles;
        for (const int role : user->roles)
            roles.append(role);
        return ok({{"token", database_.startSession(*user)}, {"user", user->name}, {"roles", roles}});
    };
    openOperations_["resumeSession"] = [this](const SessionUser&, const QJsonObject& request) {
        const std::optional<SessionUser> user = database_.findSession(text(request, "token"));
        if (!user || user->name != text(request, "user"))
            return OperationReply::failure(401, "Login failed: the session is not known");
        QJsonArray roles;
        for (const int role : user->roles)
            roles.append(role);
        return ok({{"user", user->name}, {"roles", roles}});
    };
    openOperations_["checkAPIVersion"] = [](const SessionUser&, const QJsonObject& request) {
        if (request.value("api").toInt() != apiVersion)
            return OperationReply::failure(400, "The server speaks version 8 of the interface, not " +
                                                    QString::number(request.value("api").toInt()));
        return ok({{"api", apiVersion}, {"software", "2023.1"}});
    };
    operations_["logOut"] = [this](const SessionUser&, const QJsonObject& request) {
        database_.endSession(text(request, "token"));
        return ok();
    };
    operations_["getDatabaseVersion"] = [this](const SessionUser&, const QJsonObject&) {
        // A store that has no version yet answers an empty one, which clients tell from a failed read.
        return ok({{"version", database_.setting("databaseVersion").value_or(QJsonObject())}});
    };
    operations_["setDatabaseVersion"] = [this](const SessionUser& user, const QJsonObject& request) {
        if (!user.hasRole(administratorRole))
            return OperationReply::failure(403, "Setting the database version needs role 8");
        database_.setSetting("databaseVersion", request.value("version").toObject());
        return ok();
    };
    operations_["setObjectDefinition"] = [this](const SessionUser& user, const QJsonObject& request) {
        if (!user.hasRole(administratorRole))
            return OperationReply::failure(403, "Setting object definitions needs role 8");
        const QJsonObject definition = request.value("definition").toObject();
        const QString type = definition.value("EntityType").toString();
        if (type.isEmpty())
            return OperationReply::failure(400, "An object definition needs its \"EntityType\"");
        database_.putDocument("objectDefinitions", type, {}, definition);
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
    operations_["addModel"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QJsonObject model = request.value("model").toObject();
        const QString name = model.value("Name").toString();
        if (name.trimmed().isEmpty())
            return OperationReply::failure(400, "A model needs a name");
        QJsonObject version = request.value("version").toObject();
        const QString id = database_.addModel(name, model.value("Comment").toString());
        const QString comment = version.take("Comment").toString();
        const QJsonObject manifest = version.take("Manifest").toObject();
        const QString versionId = database_.addVersion(id, user.name, comment, manifest, version);
        return ok({{"id", id}, {"versionId", versionId}});
    };
    operations_["updateModel"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        if (const auto refusal = refuseUnlessFree(user, id))
            return *refusal;
        QJsonObject version = request.value("version").toObject();
        const QString comment = version.take("Comment").toString();
        const QJsonObject manifest = version.take("Manifest").toObject();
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
    operations_["deleteModel"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        if (const auto refusal = refuseUnlessFree(user, id))
            return *refusal;
        database_.removeModel(id);
        return ok();
    };
    operations_["deleteModelVersion"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        if (const auto refusal = refuseUnlessFree(user, id))
            return *refusal;
        if (!database_.removeVersion(id, text(request, "version")))
            return notFound("No such model version");
        return ok();
    };
    operations_["deleteModelVersionResults"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        if (const auto refusal = refuseUnlessFree(user, id))
            return *refusal;
        std::optional<QJsonObject> version = database_.version(id, text(request, "version"));
        if (!version)
            return notFound("No such model version");
        QJsonObject manifest = version->value("Manifest").toObject();
        QJsonArray kept;
        for (const QJsonValue& file : manifest.value("Files").toArray())
            if (file.toObject().value("Category").toString() != "ResultFiles")
                kept.append(file);
        manifest.insert("Files", kept);
        database_.updateVersionManifest(id, text(request, "version"), manifest);
        return ok();
    };
    operations_["lockModel"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        if (!database_.model(id))
            return notFound("No such model");
        const std::optional<ModelLock> lock = database_.lock(id);
        const bool mine =
            lock && lock->user == user.name && lock->computer == user.computer && lock->application == user.application;
        const bool mayBreak =
            request.value("break").toBool() && (!lock || lock->user == user.name || user.hasRole(administratorRole));
        if (lock && !mine && !mayBreak)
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
    auto unlock = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        const std::optional<ModelLock> lock = database_.lock(id);
        if (!lock)
            return ok({{"unlocked", false}});
        if (lock->user != user.name && !user.hasRole(administratorRole))
            return OperationReply::failure(409, lockedText(*lock));
        database_.removeLock(id);
        return ok({{"unlocked", true}});
    };
    operations_["unlockModel"] = unlock;
    operations_["unlockModelVersionAfterUpload"] = unlock;
    operations_["addAssets"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QString id = text(request, "model");
        if (const auto refusal = refuseUnlessFree(user, id))
            return *refusal;
        const QString version = text(request, "version");
        if (!database_.version(id, version))
            return notFound("No such model version");
        QJsonObject batch = database_.document("assets", version).value_or(QJsonObject{{"assets", QJsonArray()}});
        QJsonArray assets = batch.value("assets").toArray();
        for (const QJsonValue& asset : request.value("assets").toArray())
            assets.append(asset);
        batch.insert("assets", assets);
        database_.putDocument("assets", version, id, batch);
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
        database_.putDocument("reports", id, model,
                              {{"Version", versionId},
                               {"File Id", fileId},
                               {"Name", file->value("Name")},
                               {"User", user.name},
                               {"Date", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}});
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
    operations_["newFile"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString bucket = text(request, "bucket");
        if (!isPlainName(bucket))
            return OperationReply::failure(400, "A file needs a plain bucket name");
        const QString id = database_.newId();
        database_.addFile(bucket, id, text(request, "name"));
        return ok({{"id", id}});
    };
    operations_["hasFile"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString id = database_.findFileByName(text(request, "bucket"), text(request, "name"));
        return ok({{"found", !id.isEmpty()}, {"id", id}});
    };
    operations_["deleteFile"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString bucket = text(request, "bucket");
        const QString id = text(request, "id");
        const QString path = database_.blobPath(bucket, id);
        if (path.isEmpty() || !database_.removeFile(bucket, id))
            return notFound("No such file");
        QFile::remove(path);
        return ok();
    };
    operations_["listAllFile"] = [this](const SessionUser&, const QJsonObject& request) {
        return ok({{"files", database_.files(text(request, "bucket"))}});
    };
}

void StoreServer::addDocumentOperations()
{
    operations_["addLibraryItem"] = [this](const SessionUser&, const QJsonObject& request) {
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
        database_.putDocument("libraryItems", id, {}, item);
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
    operations_["addAssetToLoadingBay"] = [this](const SessionUser&, const QJsonObject& request) {
        QJsonObject record = request.value("record").toObject();
        const QString id = database_.newId();
        record.insert("_id", id);
        record.insert("File Id", text(request, "fileId"));
        database_.putDocument("loadingBay", id, {}, record);
        return ok({{"id", id}});
    };
    operations_["editLoadingBayItem"] = [this](const SessionUser&, const QJsonObject& request) {
        const QString id = text(request, "id");
        if (!database_.document("loadingBay", id))
            return notFound("No such loading-bay item");
        QJsonObject record = request.value("record").toObject();
        record.insert("_id", id);
        record.insert("File Id", text(request, "fileId"));
        database_.putDocument("loadingBay", id, {}, record);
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
        database_.putDocument("changeRequests", id, model, document);
        return ok({{"id", id}});
    };
    auto editRequest = [this](const QJsonObject& request, const char* key, const char* value) {
        std::optional<QJsonObject> document = database_.document("changeRequests", text(request, "request"));
        if (!document || document->value("Model Id").toString(text(request, "model")) != text(request, "model"))
            return notFound("No such change request");
        document->insert(key, request.value(value));
        database_.putDocument("changeRequests", text(request, "request"), text(request, "model"), *document);
        return ok();
    };
    operations_["addedDeltaToChangeRequest"] = [editRequest](const SessionUser&, const QJsonObject& request) {
        return editRequest(request, "ModelDeltaFileID", "deltaFileId");
    };
    operations_["mergedChangeRequest"] = [editRequest](const SessionUser&, const QJsonObject& request) {
        return editRequest(request, "Merged Version Id", "version");
    };
    operations_["loadLibraryMap"] = [this](const SessionUser&, const QJsonObject& request) {
        const std::optional<QJsonObject> map = database_.document("libraryMaps", text(request, "name"));
        if (!map)
            return notFound("No such library map");
        return ok({{"map", *map}});
    };
    operations_["saveLibraryMap"] = [this](const SessionUser&, const QJsonObject& request) {
        const QJsonObject map = request.value("map").toObject();
        if (map.value("Name").toString().isEmpty())
            return OperationReply::failure(400, "A library map needs a \"Name\"");
        database_.putDocument("libraryMaps", map.value("Name").toString(), {}, map);
        return ok();
    };
    operations_["addAssetNotes"] = [this](const SessionUser& user, const QJsonObject& request) {
        const QJsonObject note{{"Model Id", text(request, "model")},
                               {"Asset Id", text(request, "asset")},
                               {"Note", text(request, "note")},
                               {"User", user.name},
                               {"Date", QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}};
        database_.putDocument("assetNotes", database_.newId(), text(request, "model"), note);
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
