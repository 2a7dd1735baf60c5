#include "GatewayServer/ProjectStore.h"

#include "ModelStore/ModelFiles.h"
#include "ModelStore/ModelStoreRoomRestClient.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <deque>
#include <memory>

namespace GatewayServer {

namespace {

constexpr const char* projectFileName = "GatewayProject.xml";
/// How long one call to the store, or a transfer that stands still, may take before it fails.
constexpr int storeCallMilliseconds = 30'000;
/// How long a stop waits for the call under way: well within the 30 s that the system unit gives a stop.
constexpr unsigned long stopWaitMilliseconds = 10'000;

} // namespace

/// The session with the store, on the store's thread: one client, begun again when the account changes or a call
/// fails, and the model's id once known.
class ProjectStore::Session : public QObject {
public:
    /// Runs the calls one after the other in their order. A call waits in event loops that deliver the next calls
    /// posted to this thread: those wait in the queue until the one under way has ended.
    void enqueue(std::function<void()> call)
    {
        calls_.push_back(std::move(call));
        drain();
    }

    /// Runs what waits, unless a call is under way below; once stopping, ends the thread instead.
    void drain()
    {
        if (busy_)
            return;
        busy_ = true;
        while (!calls_.empty() && !stopping) {
            const std::function<void()> call = std::move(calls_.front());
            calls_.pop_front();
            call();
        }
        busy_ = false;
        if (stopping)
            QThread::currentThread()->quit();
    }

    std::atomic<bool> stopping = false;

    bool store(const StoreAccount& account, const std::string& xml, const QString& comment, QString& error)
    {
        if (!begin(account, error))
            return false;
        const QTemporaryDir folder;
        const QString path = folder.path() + "/" + projectFileName;
        QFile file(path);
        if (!folder.isValid() || !file.open(QIODevice::WriteOnly) ||
            file.write(xml.data(), static_cast<qint64>(xml.size())) != static_cast<qint64>(xml.size()) ||
            !file.flush()) {
            error = "The project cannot be written for the store into " + path;
            return false;
        }
        file.close();
        ModelServer::ModelFiles package;
        package.addDBResource(path.toStdString(), projectFileName, ModelServer::ModelFiles::modelCategory);
        const QJsonObject version{{"Application", "Gateway"}};
        const QJsonObject note{{"Comment", comment}};
        const QString id =
            modelId_.isEmpty()
                ? client_->addModel({{"Name", account.model}, {"Comment", "The gateway server's project"}}, version,
                                    note, package, error)
                : client_->updateModel(modelId_, version, note, package, error);
        if (id.isEmpty())
            return fail();
        modelId_ = id;
        return true;
    }

    bool fetchNewest(const StoreAccount& account, std::string& xml, QString& error)
    {
        if (!begin(account, error))
            return false;
        if (modelId_.isEmpty()) {
            error = "The model store holds no model \"" + account.model + "\" yet";
            return false;
        }
        QJsonObject version;
        if (!client_->getLatestRoomVersion(modelId_, false, version, error))
            return fail();
        const QString fileId = ModelServer::ModelFiles::getModelFileId(version);
        if (fileId.isEmpty()) {
            error = "The newest version of \"" + account.model + "\" holds no project file";
            return false;
        }
        const QTemporaryDir folder;
        const QString path = folder.path() + "/" + projectFileName;
        if (!folder.isValid() || !client_->downloadFile(fileId, ModelServer::ModelFiles::modelCategory, path, error))
            return fail();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            error = "The downloaded project cannot be read from " + path;
            return false;
        }
        xml = file.readAll().toStdString();
        return true;
    }

private:
    /// A session of this account, and the model's id when the store has the model.
    bool begin(const StoreAccount& account, QString& error)
    {
        const QString key = account.url.toString() + '\n' + account.user + '\n' + account.password + '\n' +
                            account.token + '\n' + account.model + (account.ignoreSslErrors ? "\n1" : "\n0");
        if (client_ && key_ == key)
            return true;
        client_.reset();
        modelId_.clear();
        auto client = std::make_unique<ModelServer::ModelStoreRoomRestClient>(
            account.url, std::set<ModelServer::ModelStoreUserRole>{ModelServer::ModelStoreUserRole::Editor},
            account.ignoreSslErrors);
        client->setApplicationName("GatewayServer");
        client->setTimeouts(
            {.callMilliseconds = storeCallMilliseconds, .stalledTransferMilliseconds = storeCallMilliseconds});
        // The token that Change User stored first; the password when the store no longer knows the token.
        bool begun = !account.token.isEmpty() && client->resumeSession(account.user, account.token, error);
        if (!begun && !account.password.isEmpty())
            begun = client->logIn(account.user, account.password, error);
        if (!begun) {
            if (error.isEmpty())
                error = "The storage options hold neither a password nor a token for " + account.user;
            return false;
        }
        QString id;
        error.clear();
        if (!client->hasModel(account.model, id, error)) {
            if (!error.isEmpty())
                return false;
            id.clear();
        }
        client_ = std::move(client);
        key_ = key;
        modelId_ = id;
        return true;
    }

    bool fail()
    {
        client_.reset();
        return false;
    }

    std::unique_ptr<ModelServer::ModelStoreRoomRestClient> client_;
    QString key_;
    QString modelId_;
    std::deque<std::function<void()>> calls_;
    bool busy_ = false;
};

ProjectStore::ProjectStore() : session_(new Session)
{
    session_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, session_, &QObject::deleteLater);
    thread_.setObjectName("Gateway Model Store");
    thread_.start();
}

ProjectStore::~ProjectStore()
{
    // Quitting the thread at once would also end the event loop of the call under way, and cut its transfer short.
    session_->stopping = true;
    QMetaObject::invokeMethod(
        session_, [session = session_] { session->drain(); }, Qt::QueuedConnection);
    // A store that does not answer is given a while; then the call is cut short.
    if (!thread_.wait(stopWaitMilliseconds)) {
        thread_.quit();
        thread_.wait();
    }
}

void ProjectStore::storeVersion(const StoreAccount& account, std::string projectXml, const QString& comment,
                                std::function<void(const QString& error)> done)
{
    post([this, account, xml = std::move(projectXml), comment, done = std::move(done)] {
        QString error;
        if (!session_->store(account, xml, comment, error) && error.isEmpty())
            error = "The model store did not keep the version";
        QMetaObject::invokeMethod(
            this, [done, error] { done(error); }, Qt::QueuedConnection);
    });
}

void ProjectStore::fetchNewest(const StoreAccount& account,
                               std::function<void(const std::string& projectXml, const QString& error)> done)
{
    post([this, account, done = std::move(done)] {
        auto xml = std::make_shared<std::string>();
        QString error;
        if (!session_->fetchNewest(account, *xml, error) && error.isEmpty())
            error = "The model store gave no version";
        QMetaObject::invokeMethod(
            this, [done, xml, error] { done(*xml, error); }, Qt::QueuedConnection);
    });
}

void ProjectStore::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(
        session_, [session = session_, call = std::move(call)] { session->enqueue(call); }, Qt::QueuedConnection);
}

} // namespace GatewayServer
