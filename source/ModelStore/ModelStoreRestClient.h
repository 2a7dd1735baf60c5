#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <memory>
#include <set>

namespace Tools {
class ToolProgress;
}

namespace ModelServer {

/// The port on which the model store listens unless its settings or a client say otherwise.
inline constexpr quint16 defaultStorePort = 8443;

/// The store's roles of a user, by the numbers that the store keeps. An application names those it works with.
enum class ModelStoreUserRole : int {
    Reader = 3,       ///< lists and downloads, as the tray program and the gateway synchronisation do
    Editor = 6,       ///< uploads and changes models
    Administrator = 8 ///< sets the database version and object definitions, runs migrations, breaks others' locks
};

/// How long a call may wait for the store, and how long a transfer may stand still.
struct RestTimeouts {
    int callMilliseconds = 120'000;
    int stalledTransferMilliseconds = 120'000;
};

/// A session with the model store and its store-wide calls, over HTTPS (or HTTP where the server list says so).
/// Operations are `POST /api/8/<operation>` with a JSON object; files go by `PUT` and `GET /api/8/files/<bucket>/<id>`
/// and are streamed, never held whole in memory. Every call blocks, running a local event loop, and returns true on
/// success or fills the error text: a refusal of the store passes on its own text unchanged. Certificate errors fail
/// the call unless the client was told to ignore them.
class ModelStoreRestClient {
public:
    ModelStoreRestClient(const QUrl& url, const std::set<ModelStoreUserRole>& roles, bool ignoreSslErrors);
    /// "https://host:port".
    ModelStoreRestClient(const QString& address, const std::set<ModelStoreUserRole>& roles, bool ignoreSslErrors);
    virtual ~ModelStoreRestClient();
    ModelStoreRestClient(const ModelStoreRestClient&) = delete;
    ModelStoreRestClient& operator=(const ModelStoreRestClient&) = delete;

    void setUrl(const QUrl& url);
    const QUrl& getUrl() const { return url_; }
    void setIgnoreSSLErrors(bool ignore) { ignoreSslErrors_ = ignore; }
    bool ignoreSSLErrors() const { return ignoreSslErrors_; }
    const std::set<ModelStoreUserRole>& applicationRoles() const { return applicationRoles_; }
    /// Sent with the login: the store keeps it with the locks that the session takes.
    void setApplicationName(const QString& name) { applicationName_ = name; }
    void setTimeouts(const RestTimeouts& timeouts) { timeouts_ = timeouts; }
    /// Transfers report their bytes as steps; null switches that off. Not owned.
    void setProgress(Tools::ToolProgress* progress) { progress_ = progress; }
    Tools::ToolProgress* progress() const { return progress_; }

    // Session. The two flags of the login forms are kept for the callers' sake and change nothing.
    bool logIn(const QString& user, const QString& password, bool, bool, QString& error);
    bool logIn(const QString& user, const QString& password, QString& error)
    {
        return logIn(user, password, false, false, error);
    }
    bool resumeSession(const QString& user, const QString& token, bool, QString& error);
    bool resumeSession(const QString& user, const QString& token, QString& error)
    {
        return resumeSession(user, token, false, error);
    }
    /// Ends the session at the store too; nothing when there is none.
    void logOut();
    bool isConnected() const { return !token_.isEmpty(); }
    const QString& token() const { return token_; }
    const QString& userName() const { return user_; }
    /// Whether a call or transfer waits for the store now, in an event loop of its own: a client must outlive it.
    bool isWaiting() const { return waiting_ > 0; }
    bool hasRole(ModelStoreUserRole role) const { return hasRole(static_cast<int>(role)); }
    bool hasRole(int role) const { return userRoles_.count(role) != 0; }

    bool checkAPIVersion(const QString& softwareVersion, int apiVersion, QString& error);
    /// "Model Data Version", "Schema Version", "Software Version".
    bool getDatabaseVersion(QJsonObject& version, QString& error);
    bool setDatabaseVersion(const QJsonObject& version, QString& error);
    bool setObjectDefinition(const QJsonObject& definition, QString& error);
    bool getDisplayNameRules(QJsonArray& rules, QString& error);
    bool getModelServerOptions(QJsonObject& options, QString& error);
    bool getModelServerCustomProperties(QJsonArray& properties, QString& error);
    bool updateSchedulerStatus(const QJsonObject& record, QString& error);
    /// The store's tables of insights, each with "id" and "name".
    bool getTableList(QJsonArray& tables, QString& error);
    /// One table as text, in "CSV" or "JSON"; units and dates as "User Preference" (SI and ISO 8601).
    bool getTable(const QString& tableId, const QString& format, const QString& units, const QString& dateFormat,
                  QString& content, QString& error);
    // Migrations of the store's own data, run by a user of role 8; each is done again without harm.
    /// Moves the files that the fields "fileIDs" of the records of "collection" name from "fromBucket" to
    /// "toBucket".
    bool moveFiles(const QJsonObject& request, QString& error);
    bool moveSummaryToVersion(QString& error) { return call("moveSummaryToVersion", {}, error); }
    bool moveGeometryToModel(QString& error) { return call("moveGeometryToModel", {}, error); }
    bool decoupleModelVersionFiles(QString& error) { return call("decoupleModelVersionFiles", {}, error); }
    bool mergeAssetData(QString& error) { return call("mergeAssetData", {}, error); }
    bool updateFieldNames(QString& error) { return call("updateFieldNames", {}, error); }
    bool addDisplayAndCustomProperties(QString& error) { return call("addDisplayAndCustomProperties", {}, error); }
    bool updateGatewayDataFormat(QString& error) { return call("updateGatewayDataFormat", {}, error); }
    bool updateCabinetOwnership(QString& error) { return call("updateCabinetOwnership", {}, error); }
    bool updateDefaultDescriptionsForInstallationStatus(QString& error)
    {
        return call("updateDefaultDescriptionsForInstallationStatus", {}, error);
    }

    // Files of a bucket ("TextureFiles", "ModelDeltaFiles", "LibraryItemFiles", "LoadingBayFiles", ...).
    /// Stores the file under `name`, giving its new id.
    bool uploadFile(const QString& path, const QString& name, const QString& category, QString& fileId, QString& error);
    bool hasFile(const QString& name, const QString& category, QString& fileId, QString& error);
    /// Writes aside and renames, so a failed download leaves nothing at `path`.
    bool downloadFile(const QString& fileId, const QString& category, const QString& path, QString& error);
    bool deleteFile(const QString& fileId, const QString& category, QString& error);
    bool listAllFile(const QString& category, QJsonArray& files, QString& error);

    /// One operation of the store; what the specific calls are made of.
    bool call(const QString& operation, const QJsonObject& request, QJsonObject& reply, QString& error);
    /// The same, when only its success matters.
    bool call(const QString& operation, const QJsonObject& request, QString& error);
    /// The member `key` of the answer, when the operation succeeds.
    bool fetch(const QString& operation, const QJsonObject& request, const char* key, QJsonArray& value,
               QString& error);
    bool fetch(const QString& operation, const QJsonObject& request, const char* key, QJsonObject& value,
               QString& error);
    bool fetch(const QString& operation, const QJsonObject& request, const char* key, QString& value, QString& error);

private:
    class Transport;

    QUrl url_;
    std::set<ModelStoreUserRole> applicationRoles_;
    bool ignoreSslErrors_;
    QString applicationName_;
    RestTimeouts timeouts_;
    Tools::ToolProgress* progress_ = nullptr;
    QString user_;
    QString token_;
    std::set<int> userRoles_;
    int waiting_ = 0;
    std::unique_ptr<Transport> transport_;
};

/// Whether an error text is the store's refusal of a login, which a new password may mend.
bool isLoginFailure(const QString& error);
/// The authorities that a store's certificate may come from: the system's, and those of the file that SSL_CERT_FILE
/// names, as OpenSSL's own tools take it.
QList<QSslCertificate> trustedAuthorities();

} // namespace ModelServer
