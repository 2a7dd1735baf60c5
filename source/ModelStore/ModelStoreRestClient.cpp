#include "ModelStore/ModelStoreRestClient.h"

#include "Foundation/Progress/ToolProgress.h"
#include "ServiceLayer/LocalListener.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSysInfo>
#include <QTimer>

namespace ModelServer {

namespace {

constexpr const char* loginFailure = "Login failed: ";
constexpr qint64 downloadBufferBytes = 1024 * 1024;

const char* const certificateProblemProperty = "certificateProblem";
const char* const listenerRefusalProperty = "listenerRefusal";
const char* const oversizeProperty = "oversize";
/// The most that the client holds of an answer that it reads whole (a JSON object, or the text of a refusal). The
/// store's largest list stays far below it; a peer that sends more, whatever its Content-Length says, is cut off
/// there rather than growing the process (a server that asks the store among them) until memory runs out.
constexpr qint64 largestAnswerBytes = 128 * 1024 * 1024;
/// The most that the client writes of a loading-bay or library item's file. Such a file is one item's definition with
/// its pictures, and is fetched unasked, by a merge of change requests or the library service's update, into a folder
/// of the user's or the service's: a peer at the store's address that sends more is cut off there rather than filling
/// the disk. The files of models and results have no such bound, as a room's results may rightly be larger.
constexpr qint64 largestItemFileBytes = 128 * 1024 * 1024;

qint64 largestFileBytes(const QString& category)
{
    return category == "LibraryItemFiles" || category == "LoadingBayFiles" ? largestItemFileBytes : 0;
}
/// The program whose settings name the account that a store of this computer may run as.
const char* const storeServerName = "ModelStoreServer";
/// How long a listener of this computer may take to take a connection from its backlog.
constexpr int listenerWaitMs = 5000;

QString errorOf(QNetworkReply& reply, const QByteArray& body)
{
    if (const QString refusal = reply.property(listenerRefusalProperty).toString(); !refusal.isEmpty())
        return refusal;
    if (reply.property(oversizeProperty).toBool())
        return "The model store's answer is larger than " + QString::number(largestAnswerBytes / (1024 * 1024)) +
               " MiB";
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject() && document.object().contains("error"))
        return document.object().value("error").toString();
    if (reply.error() != QNetworkReply::SslHandshakeFailedError)
        return reply.errorString();
    // What the check found, and how a store with a certificate of a private authority is trusted.
    const QString problem = reply.property(certificateProblemProperty).toString();
    return reply.errorString() + (problem.isEmpty() ? QString() : " (" + problem + ")") +
           ". The store's certificate is not trusted here: if a private authority signed it, name that authority's "
           "certificate in the variable SSL_CERT_FILE or add it to the system's trust store (update-ca-certificates), "
           "as docs/model-store.md says; \"Ignore SSL errors\" in the store's row skips the check.";
}

} // namespace

QList<QSslCertificate> trustedAuthorities()
{
    QList<QSslCertificate> authorities = QSslConfiguration::defaultConfiguration().caCertificates();
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (!file.isEmpty())
        authorities += QSslCertificate::fromPath(file, QSsl::Pem);
    return authorities;
}

bool isLoginFailure(const QString& error)
{
    return error.startsWith(loginFailure);
}

/// The network side of the client: one access manager and the waiting for replies.
class ModelStoreRestClient::Transport {
public:
    explicit Transport(ModelStoreRestClient& client) : client_(client) {}

    QNetworkRequest request(const QString& path) const
    {
        QUrl url = client_.url_;
        url.setPath(path);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (url.scheme() == "https" && !qEnvironmentVariableIsEmpty("SSL_CERT_FILE")) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(trustedAuthorities());
            request.setSslConfiguration(tls);
        }
        if (!client_.token_.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + client_.token_.toLatin1());
        return request;
    }

    /// Whether a request may go to the store: over plain HTTP, the port of a store of this computer must be held by
    /// an account that the store may run as, which a connection that sends nothing tries first (HTTP gives no moment
    /// between the connection and the request). Over HTTPS each new connection is examined once its handshake is
    /// done, before any byte of the request goes (`wait`).
    bool admit(QString& error) const
    {
        const QUrl& url = client_.url_;
        if (url.scheme() != "http")
            return true;
        const std::optional<QString> refusal = LocalListener::probe(
            url.host(), static_cast<quint16>(url.port(80)), LocalListener::mayRunAs(storeServerName),
            std::min(client_.timeouts_.callMilliseconds, listenerWaitMs));
        if (refusal)
            error = *refusal;
        return !refusal;
    }

    /// Waits for the reply; a transfer that stands still for too long, or a call that takes too long, is aborted, and
    /// so is an answer once it grows past `largest` bytes, or says that it will (0: no bound).
    bool wait(QNetworkReply& reply, bool transfer, qint64 largest)
    {
        if (largest > 0)
            QObject::connect(&reply, &QNetworkReply::downloadProgress, &reply,
                             [&reply, largest](qint64 received, qint64 total) {
                                 if (received > largest || total > largest) {
                                     reply.setProperty(oversizeProperty, true);
                                     reply.abort();
                                 }
                             });
        if (client_.ignoreSslErrors_)
            QObject::connect(&reply, &QNetworkReply::sslErrors, &reply, [&reply] { reply.ignoreSslErrors(); });
        else
            QObject::connect(&reply, &QNetworkReply::sslErrors, &reply, [&reply](const QList<QSslError>& errors) {
                if (!errors.isEmpty())
                    reply.setProperty(certificateProblemProperty, errors.front().errorString());
            });
        // Emitted, while the connection's thread waits, once the handshake of a new connection is done and before the
        // request goes: a listener of another account on the port of a store of this computer is sent nothing,
        // whatever certificate it showed.
        QObject::connect(
            &reply, &QNetworkReply::encrypted, &reply,
            [this, &reply] {
                const std::optional<QString> refusal = LocalListener::refusalOfConnectionsTo(
                    static_cast<quint16>(client_.url_.port(443)), LocalListener::mayRunAs(storeServerName),
                    std::min(client_.timeouts_.callMilliseconds, listenerWaitMs));
                if (refusal) {
                    reply.setProperty(listenerRefusalProperty, *refusal);
                    reply.abort();
                }
            },
            Qt::DirectConnection);
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        bool timedOut = false;
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            reply.abort();
        });
        if (transfer) {
            auto restart = [&] { timer.start(client_.timeouts_.stalledTransferMilliseconds); };
            QObject::connect(&reply, &QNetworkReply::downloadProgress, &timer, restart);
            QObject::connect(&reply, &QNetworkReply::uploadProgress, &timer, restart);
            timer.start(client_.timeouts_.stalledTransferMilliseconds);
        } else {
            timer.start(client_.timeouts_.callMilliseconds);
        }
        QObject::connect(&reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        if (!reply.isFinished()) {
            ++client_.waiting_;
            loop.exec();
            --client_.waiting_;
        }
        // The loop ends early too when the program quits (a server at its SIGTERM): a reply that has not finished
        // then is cut short, never taken for a whole one.
        if (!reply.isFinished())
            reply.abort();
        return !timedOut;
    }

    QNetworkAccessManager manager;

private:
    ModelStoreRestClient& client_;
};

ModelStoreRestClient::ModelStoreRestClient(const QUrl& url, const std::set<ModelStoreUserRole>& roles,
                                           bool ignoreSslErrors)
    : url_(url), applicationRoles_(roles), ignoreSslErrors_(ignoreSslErrors),
      applicationName_(QCoreApplication::applicationName()), transport_(std::make_unique<Transport>(*this))
{
}

ModelStoreRestClient::ModelStoreRestClient(const QString& address, const std::set<ModelStoreUserRole>& roles,
                                           bool ignoreSslErrors)
    : ModelStoreRestClient(QUrl(address), roles, ignoreSslErrors)
{
}

ModelStoreRestClient::~ModelStoreRestClient() = default;

void ModelStoreRestClient::setUrl(const QUrl& url)
{
    if (url != url_) {
        // A session belongs to the server that began it.
        token_.clear();
        userRoles_.clear();
    }
    url_ = url;
}

bool ModelStoreRestClient::call(const QString& operation, const QJsonObject& request, QJsonObject& reply,
                                QString& error)
{
    if (!url_.isValid() || url_.host().isEmpty()) {
        error = "No model store server is set";
        return false;
    }
    if (!transport_->admit(error))
        return false;
    QNetworkRequest message = transport_->request("/api/8/" + operation);
    message.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> answer(
        transport_->manager.post(message, QJsonDocument(request).toJson(QJsonDocument::Compact)));
    if (!transport_->wait(*answer, false, largestAnswerBytes)) {
        error = "The model store did not answer " + operation + " in time";
        return false;
    }
    // A reply that was cut off is closed, and holds nothing to read.
    const QByteArray body = answer->isOpen() ? answer->readAll() : QByteArray();
    if (answer->error() != QNetworkReply::NoError) {
        error = errorOf(*answer, body);
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        error = "The model store's answer to " + operation + " is not a JSON object";
        return false;
    }
    reply = document.object();
    return true;
}

bool ModelStoreRestClient::call(const QString& operation, const QJsonObject& request, QString& error)
{
    QJsonObject reply;
    return call(operation, request, reply, error);
}

namespace {

template <class Value>
bool fetchMember(ModelStoreRestClient& client, const QString& operation, const QJsonObject& request, const char* key,
                 Value& value, QString& error)
{
    QJsonObject reply;
    if (!client.call(operation, request, reply, error))
        return false;
    if constexpr (std::is_same_v<Value, QJsonArray>)
        value = reply.value(key).toArray();
    else if constexpr (std::is_same_v<Value, QJsonObject>)
        value = reply.value(key).toObject();
    else
        value = reply.value(key).toString();
    return true;
}

} // namespace

bool ModelStoreRestClient::fetch(const QString& operation, const QJsonObject& request, const char* key,
                                 QJsonArray& value, QString& error)
{
    return fetchMember(*this, operation, request, key, value, error);
}

bool ModelStoreRestClient::fetch(const QString& operation, const QJsonObject& request, const char* key,
                                 QJsonObject& value, QString& error)
{
    return fetchMember(*this, operation, request, key, value, error);
}

bool ModelStoreRestClient::fetch(const QString& operation, const QJsonObject& request, const char* key, QString& value,
                                 QString& error)
{
    return fetchMember(*this, operation, request, key, value, error);
}

bool ModelStoreRestClient::logIn(const QString& user, const QString& password, bool, bool, QString& error)
{
    token_.clear();
    QJsonObject reply;
    const QJsonObject request{{"user", user},
                              {"password", password},
                              {"application", applicationName_},
                              {"computer", QSysInfo::machineHostName()}};
    if (!call("logIn", request, reply, error))
        return false;
    user_ = reply.value("user").toString(user);
    token_ = reply.value("token").toString();
    userRoles_.clear();
    for (const QJsonValue& role : reply.value("roles").toArray())
        userRoles_.insert(role.toInt());
    return true;
}

bool ModelStoreRestClient::resumeSession(const QString& user, const QString& token, bool, QString& error)
{
    token_.clear();
    QJsonObject reply;
    if (!call("resumeSession", {{"user", user}, {"token", token}}, reply, error))
        return false;
    user_ = reply.value("user").toString(user);
    token_ = token;
    userRoles_.clear();
    for (const QJsonValue& role : reply.value("roles").toArray())
        userRoles_.insert(role.toInt());
    return true;
}

void ModelStoreRestClient::logOut()
{
    if (token_.isEmpty())
        return;
    QJsonObject reply;
    QString error;
    call("logOut", {{"token", token_}}, reply, error);
    token_.clear();
    userRoles_.clear();
}

bool ModelStoreRestClient::checkAPIVersion(const QString& softwareVersion, int apiVersion, QString& error)
{
    return call("checkAPIVersion", {{"software", softwareVersion}, {"api", apiVersion}}, error);
}

bool ModelStoreRestClient::getDatabaseVersion(QJsonObject& version, QString& error)
{
    return fetch("getDatabaseVersion", {}, "version", version, error);
}

bool ModelStoreRestClient::setDatabaseVersion(const QJsonObject& version, QString& error)
{
    return call("setDatabaseVersion", {{"version", version}}, error);
}

bool ModelStoreRestClient::setObjectDefinition(const QJsonObject& definition, QString& error)
{
    return call("setObjectDefinition", {{"definition", definition}}, error);
}

bool ModelStoreRestClient::getDisplayNameRules(QJsonArray& rules, QString& error)
{
    return fetch("getDisplayNameRules", {}, "rules", rules, error);
}

bool ModelStoreRestClient::getModelServerOptions(QJsonObject& options, QString& error)
{
    return fetch("getModelServerOptions", {}, "options", options, error);
}

bool ModelStoreRestClient::getModelServerCustomProperties(QJsonArray& properties, QString& error)
{
    return fetch("getModelServerCustomProperties", {}, "properties", properties, error);
}

bool ModelStoreRestClient::updateSchedulerStatus(const QJsonObject& record, QString& error)
{
    return call("updateSchedulerStatus", {{"record", record}}, error);
}

bool ModelStoreRestClient::getTableList(QJsonArray& tables, QString& error)
{
    return fetch("getTableList", {}, "tables", tables, error);
}

bool ModelStoreRestClient::getTable(const QString& tableId, const QString& format, const QString& units,
                                    const QString& dateFormat, QString& content, QString& error)
{
    QJsonObject reply;
    if (!call("getTable", {{"id", tableId}, {"format", format}, {"units", units}, {"dateFormat", dateFormat}}, reply,
              error))
        return false;
    content = reply.value("content").toString();
    return true;
}

bool ModelStoreRestClient::moveFiles(const QJsonObject& request, QString& error)
{
    return call("moveFiles", request, error);
}

bool ModelStoreRestClient::uploadFile(const QString& path, const QString& name, const QString& category,
                                      QString& fileId, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = "Cannot read " + path;
        return false;
    }
    QJsonObject reply;
    if (!call("newFile", {{"bucket", category}, {"name", name}}, reply, error))
        return false;
    const QString id = reply.value("id").toString();
    if (!transport_->admit(error))
        return false;
    QNetworkRequest message = transport_->request("/api/8/files/" + category + "/" + id);
    message.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    message.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
    std::unique_ptr<QNetworkReply> answer(transport_->manager.put(message, &file));
    if (progress_) {
        progress_->totalProgressSteps(100);
        QObject::connect(answer.get(), &QNetworkReply::uploadProgress,
                         [this, last = 0](qint64 sent, qint64 total) mutable {
                             const int now = total > 0 ? static_cast<int>(sent * 100 / total) : 0;
                             if (now > last)
                                 progress_->incrementProgressSteps(now - last);
                             last = now;
                         });
    }
    if (!transport_->wait(*answer, true, largestAnswerBytes)) {
        error = "The upload of " + name + " stood still";
        return false;
    }
    const QByteArray body = answer->readAll();
    if (answer->error() != QNetworkReply::NoError) {
        error = errorOf(*answer, body);
        return false;
    }
    fileId = id;
    return true;
}

bool ModelStoreRestClient::downloadFile(const QString& fileId, const QString& category, const QString& path,
                                        QString& error)
{
    if (fileId.isEmpty() || fileId.contains('/') || fileId == "." || fileId == ".." || category.contains('/')) {
        error = "Not a store file id: \"" + fileId + "\"";
        return false;
    }
    // Written aside under a name of its own and renamed into place whole, so that a reader, or another download of
    // the same file at once, finds the old file or the new one.
    QSaveFile partial(path);
    if (!partial.open(QIODevice::WriteOnly)) {
        error = "Cannot write " + path;
        return false;
    }
    if (!transport_->admit(error)) {
        partial.cancelWriting();
        return false;
    }
    std::unique_ptr<QNetworkReply> answer(
        transport_->manager.get(transport_->request("/api/8/files/" + category + "/" + fileId)));
    answer->setReadBufferSize(downloadBufferBytes);
    bool written = true;
    QByteArray errorBody;
    QObject::connect(answer.get(), &QNetworkReply::readyRead, [&] {
        const QByteArray piece = answer->readAll();
        if (answer->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
            errorBody += piece.left(64 * 1024);
            return;
        }
        if (partial.write(piece) != piece.size())
            written = false;
    });
    if (progress_) {
        progress_->totalProgressSteps(100);
        QObject::connect(answer.get(), &QNetworkReply::downloadProgress,
                         [this, last = 0](qint64 got, qint64 total) mutable {
                             const int now = total > 0 ? static_cast<int>(got * 100 / total) : 0;
                             if (now > last)
                                 progress_->incrementProgressSteps(now - last);
                             last = now;
                         });
    }
    const qint64 largest = largestFileBytes(category);
    const bool inTime = transport_->wait(*answer, true, largest);
    const QByteArray rest = answer->readAll();
    if (answer->error() == QNetworkReply::NoError && written && partial.write(rest) != rest.size())
        written = false;
    const bool complete = inTime && answer->error() == QNetworkReply::NoError && written;
    if (!complete) {
        error = !inTime    ? "The download of " + fileId + " stood still"
                : !written ? "Cannot write " + path
                : answer->property(oversizeProperty).toBool()
                    ? "The model store's file " + fileId + " is larger than " +
                          QString::number(largest / (1024 * 1024)) + " MiB"
                    : errorOf(*answer, errorBody + rest);
        partial.cancelWriting();
        return false;
    }
    if (!partial.commit()) {
        error = "Cannot write " + path + ": " + partial.errorString();
        return false;
    }
    return true;
}

bool ModelStoreRestClient::hasFile(const QString& name, const QString& category, QString& fileId, QString& error)
{
    QJsonObject reply;
    if (!call("hasFile", {{"name", name}, {"bucket", category}}, reply, error))
        return false;
    fileId = reply.value("id").toString();
    return reply.value("found").toBool();
}

bool ModelStoreRestClient::deleteFile(const QString& fileId, const QString& category, QString& error)
{
    return call("deleteFile", {{"id", fileId}, {"bucket", category}}, error);
}

bool ModelStoreRestClient::listAllFile(const QString& category, QJsonArray& files, QString& error)
{
    return fetch("listAllFile", {{"bucket", category}}, "files", files, error);
}

} // namespace ModelServer
