// The model-store client's server list, login and database check.

#include "Stowhaven/ModelServerClient.h"

#include "EntityModel/CSV.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/ServerList.h"
#include "EntityModel/Types.h"
#include "Foundation/Cipher/StoredString.h"
#include "Stowhaven/AccessDBData.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/LoadingBay/LoadingBayClient.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/ModelStoreLoginDialog.h"

#include <QApplication>
#include <QWidget>

#include <pwd.h>
#include <unistd.h>

namespace ModelServer {

namespace {

QString operatingSystemUser()
{
    const passwd* user = getpwuid(geteuid());
    if (user && user->pw_name)
        return QString::fromLocal8Bit(user->pw_name);
    return qEnvironmentVariable("USER");
}

/// An empty password stays empty, so that a connection without one says "Host requires authentication" rather than
/// logging in with an empty password.
QString encipher(const QString& password)
{
    return password.isEmpty()
               ? QString()
               : QString::fromStdString(encryptStoredString(password.toStdString(), CipherType::Password));
}

/// The wait cursor while it lives, where there is a window system to show it.
class WaitCursor {
public:
    WaitCursor() : shown_(qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
    {
        if (shown_)
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() { restore(); }
    void restore()
    {
        if (shown_)
            QApplication::restoreOverrideCursor();
        shown_ = false;
    }

private:
    bool shown_;
};

} // namespace

ModelServerClient::ModelServerClient(const std::string& applicationName, const std::set<ModelStoreUserRole>& roles)
    : applicationName_(applicationName), restClient_(QUrl(), roles, false),
      cache_(std::make_unique<ModelCache>(std::string()))
{
    restClient_.setApplicationName(QString::fromStdString(applicationName));
    cache_->getFolderName(true);
    lastUsername_ = operatingSystemUser();
}

ModelServerClient::~ModelServerClient() = default;

void ModelServerClient::resetDBServer(const std::string& host, int port)
{
    url_ = QUrl();
    url_.setHost(QString::fromStdString(host), QUrl::DecodedMode);
    url_.setPort(port);
    url_.setScheme("http");
}

namespace {

std::function<std::optional<EntityModel::ListedServer>()>& storeSource()
{
    static std::function<std::optional<EntityModel::ListedServer>()> source;
    return source;
}

} // namespace

std::optional<EntityModel::ListedServer> ModelServerClient::listedStore()
{
    // The first row with a host, whatever its port: a row that gives none is not passed over for another server.
    return storeSource() ? storeSource()() : EntityModel::listedModelStore();
}

void ModelServerClient::setStoreSource(std::function<std::optional<EntityModel::ListedServer>()> source)
{
    storeSource() = std::move(source);
}

bool ModelServerClient::initialiseURL(QUrl& url, bool& secure)
{
    const std::optional<EntityModel::ListedServer> store = listedStore();
    if (!store)
        return false;
    url = QUrl();
    url.setHost(QString::fromStdString(store->host), QUrl::DecodedMode);
    url.setPort(store->port);
    secure = store->secure;
    // Every secure flag, not only 1, asks for TLS: the password goes in the clear to no server counted secure.
    url.setScheme(secure ? "https" : "http");
    return true;
}

QString ModelServerClient::getServerName()
{
    const std::optional<EntityModel::ListedServer> store = listedStore();
    return store ? QString::fromStdString(store->host) : QString();
}

bool ModelServerClient::hasModelStoreInstalled()
{
    // Any row at all: a list whose rows name no usable server still counts, and connecting says what is wrong.
    EntityModel::CSVParser parser(',');
    try {
        parser.parseFile(EntityModel::modelStoreListFile());
    } catch (const std::exception&) {
        return false;
    }
    return !parser.getRows().empty() && !parser.getRows().front().empty();
}

bool ModelServerClient::isFromModelStore(EntityModel::Entity* model)
{
    return !EntityModel::getStringValue(model, EntityModel::Model_Id_t).empty();
}

QString ModelServerClient::getLastPassword()
{
    if (lastPassword_.isEmpty())
        return {};
    return QString::fromStdString(decryptStoredString(lastPassword_.toStdString(), CipherType::Password));
}

void ModelServerClient::updateUserPreferences() const
{
    cache_->getFolderName(true);
}

bool ModelServerClient::connect(const QUrl& url, bool ignoreSslErrors, QString& error)
{
    try {
        restClient_.setUrl(url);
        restClient_.setIgnoreSSLErrors(ignoreSslErrors);
        bool resumed = false;
        if (!lastToken_.isEmpty())
            resumed = restClient_.resumeSession(lastUsername_, lastToken_, false, error);
        if (!resumed) {
            if (lastPassword_.isEmpty()) {
                error = "Host requires authentication";
                return false;
            }
            if (!restClient_.logIn(lastUsername_, getLastPassword(), false, false, error))
                return false;
            // The session's token is kept, so that the next connection resumes this session, as after a login
            // through the dialog, where sending the stored password again would open another session each time.
            lastToken_ = restClient_.token();
        }
        url_ = url;
        if (!restClient_.checkAPIVersion(softwareVersion, apiVersion, error))
            return false;
        if (!modelStoreInitialised_)
            modelStoreInitialised_ =
                initialiseDatabase(restClient_, EntityModel::EntityEditor::getDataFactory(), error);
        updateDisplayNameRules();
        return modelStoreInitialised_;
    } catch (const std::exception& exception) {
        error = QString::fromStdString(exception.what());
        return false;
    }
}

bool ModelServerClient::initialiseDatabase(ModelStoreRoomRestClient& client, EntityModel::DataFactory* factory,
                                           QString& error)
{
    readOnly_ = false;
    QJsonObject version;
    // A failed read is a failure: only a store that has no version object yet skips the comparison, or a user of
    // role 8 would stamp an older store current.
    if (!client.getDatabaseVersion(version, error))
        return false;
    const double data = factory ? factory->getVersion() : 0;
    if (!version.isEmpty()) {
        const double stored = version.value("Model Data Version").toDouble(0);
        const int schema = version.value("Schema Version").toInt(0);
        if (stored > data + 0.0001 || schema > schemaVersion) {
            error = "Database is from a newer version of the software.";
            return false;
        }
        if (stored < data - 0.0001 || schema < schemaVersion) {
            error = "Database is from an older version of the software. Please update it from the Helmstead.";
            return false;
        }
    }
    error.clear();
    if (isReadOnly() || !client.hasRole(ModelStoreUserRole::Administrator))
        return true;
    version.insert("Model Data Version", data);
    version.insert("Software Version", softwareVersion);
    version.insert("Schema Version", schemaVersion);
    if (!client.setDatabaseVersion(version, error))
        return false;
    if (factory)
        for (const EntityModel::Definition& definition : factory->getDefinitions()) {
            if (definition.kind != EntityModel::Kind::Entity || !AccessDBData::hasDBData(*factory, definition.type))
                continue;
            QJsonObject object;
            QString ignored;
            // One definition that the store refuses leaves the others to go.
            if (AccessDBData::getObjectTemplate(*factory->createNewEntity(definition.type), *factory, object))
                client.setObjectDefinition(object, ignored);
        }
    return true;
}

void ModelServerClient::updateDisplayNameRules()
{
    QJsonArray rules;
    QString error;
    EntityModel::DataFactory* factory = EntityModel::EntityEditor::getDataFactory();
    if (!restClient_.getDisplayNameRules(rules, error) || !factory)
        return;
    // The rules become the derivations of the types' derived names, for the rest of the process.
    for (const QJsonValue& entry : rules) {
        const EntityModel::TypeRef type(entry.toObject().value("EntityType").toString().toStdString());
        const QString text = convertDisplayNameRule(entry.toObject().value("Rule").toObject());
        if (text.isEmpty() || type.empty() || !factory->isEntity(type))
            continue;
        for (const char* name : {"Name", "Long Name"})
            factory->resetDerivation(type, EntityModel::TypeRef(name), text.toStdString());
    }
}

bool ModelServerClient::validateDatabaseConnection()
{
    // A live session counts only once the store's versions passed: a session whose API or database check failed is left
    // logged in, and would otherwise let a caller go on to read and write a store of another data version.
    if (restClient_.isConnected() && modelStoreInitialised_)
        return true;
    bool secure = false;
    if (!initialiseURL(url_, secure))
        return false;
    WaitCursor wait;
    while (true) {
        QString error;
        if (connect(url_, false, error))
            return true;
        wait.restore();
        // Without popups a refused login opens no dialog, and fails as any other failure does.
        if (isLoginFailure(error) && graphicalPopups_) {
            QWidget* main = EditorContext::mainWindow();
            ModelStoreLoginDialog dialog(main && main->isVisible() ? main : nullptr);
            dialog.initialise(lastUsername_, url_, secure, false, error);
            if (dialog.exec() != QDialog::Accepted)
                return false;
            lastUsername_ = dialog.username();
            lastPassword_ = encipher(dialog.passsword());
            lastToken_ = dialog.token();
            continue;
        }
        lastPassword_.clear();
        lastToken_.clear();
        restClient_.logOut();
        if (graphicalPopups_)
            EditorContext::warn(nullptr, "Failed to connect to the ModelStore server.", error);
        return false;
    }
}

bool ModelServerClient::validateDatabaseConnection(const QString& user, const QString& password, const QString& token,
                                                   QString& error)
{
    bool secure = false;
    if (!initialiseURL(url_, secure)) {
        error = "Failed to read Model Store settings file. Please reset the connection from the Helmstead.";
        return false;
    }
    lastUsername_ = user;
    lastPassword_ = encipher(password);
    lastToken_ = token;
    WaitCursor wait;
    return connect(url_, false, error);
}

bool ModelServerClient::validateDatabaseConnection(const QUrl& url, bool ignoreSslErrors, const QString& user,
                                                   const QString& password, const QString& token, QString& error)
{
    lastToken_ = token;
    return validateDatabaseConnection(url, ignoreSslErrors, user, password, error);
}

bool ModelServerClient::validateDatabaseConnection(const QUrl& url, bool ignoreSslErrors, const QString& user,
                                                   const QString& password, QString& error)
{
    lastUsername_ = user;
    lastPassword_ = encipher(password);
    url_ = url;
    WaitCursor wait;
    return connect(url_, ignoreSslErrors, error);
}

} // namespace ModelServer
