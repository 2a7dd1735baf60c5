#include "ModelStore/StoreServerRun.h"

#include "ModelStore/ModelStoreRoomRestClient.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <utility>

using namespace ModelServer;
using ModelStoreTesting::StoreServerRun;
using testing::HasSubstr;
using testing::Not;

namespace {

const std::string alicePassword = "correct horse battery";
const std::string bobPassword = "staple of the ninth";

/// A running store with two users: alice may administer, bob may edit.
class ModelStoreTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.addUser("alice", alicePassword, "3,6,8"), 0);
        ASSERT_EQ(store.addUser("bob", bobPassword, "3,6"), 0);
        store.start();
    }

    std::unique_ptr<ModelStoreRoomRestClient> client(const std::string& user, const std::string& password)
    {
        return ModelStoreTesting::loggedIn(store, user, password, "ModelStoreTest");
    }

    /// A model whose first version holds one archive of `bytes`; its id.
    QString addModel(ModelStoreRoomRestClient& client, const std::string& bytes, const std::string& name = "Hall A",
                     const QJsonObject& more = {})
    {
        const std::string path = scratch / "room.zip";
        Support::writeFile(path, bytes);
        ModelFiles package;
        package.addDBResource(path, "room.zip", ModelFiles::modelCategory);
        QString error;
        QJsonObject model = more;
        model.insert("Name", QString::fromStdString(name));
        const QString id = client.addModel(model, {}, {{"Comment", "first"}}, package, error);
        EXPECT_FALSE(id.isEmpty()) << error.toStdString();
        return id;
    }

    std::string sha256(const std::string& path)
    {
        const Support::ProcessResult result = Support::run(
            {Support::pythonPath(), "-c",
             "import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],'rb').read()).hexdigest())", path});
        return result.output;
    }

    StoreServerRun store;
    Support::TempDir scratch;
};

TEST_F(ModelStoreTest, turnsFaultsIntoErrors)
{
    EXPECT_TRUE(store.catchesFaults());
}

TEST_F(ModelStoreTest, refusesTheSelfSignedCertificateUnlessToldToIgnoreIt)
{
    ModelStoreRestClient strict(QString::fromStdString(store.url()), {}, false);
    QString error;
    EXPECT_FALSE(strict.logIn("alice", QString::fromStdString(alicePassword), error));
    EXPECT_FALSE(isLoginFailure(error));
    EXPECT_FALSE(strict.isConnected());

    strict.setIgnoreSSLErrors(true);
    EXPECT_TRUE(strict.logIn("alice", QString::fromStdString(alicePassword), error)) << error.toStdString();
    EXPECT_TRUE(strict.hasRole(ModelStoreUserRole::Administrator));
    EXPECT_TRUE(strict.checkAPIVersion("2023.1", 8, error));
    EXPECT_FALSE(strict.checkAPIVersion("2023.1", 7, error));
}

/// A store whose certificate a private authority signed: the refusal says how to trust it, and the authority named by
/// SSL_CERT_FILE is trusted, for a client made after it was set.
TEST_F(ModelStoreTest, trustsTheAuthorityOfSslCertFileAndSaysHowWithoutIt)
{
    QString error;
    ModelStoreRestClient plain(QString::fromStdString(store.url()), {}, false);
    EXPECT_FALSE(plain.logIn("alice", QString::fromStdString(alicePassword), error));
    EXPECT_THAT(error.toStdString(), HasSubstr("SSL_CERT_FILE"));
    EXPECT_THAT(error.toStdString(), HasSubstr("docs/model-store.md"));
    EXPECT_THAT(error.toStdString(), HasSubstr("self-signed")) << "what the check found";

    const Support::ScopedVariable authority("SSL_CERT_FILE", store.certificate());
    ModelStoreRestClient trusting(QString::fromStdString(store.url()), {}, false);
    EXPECT_TRUE(trusting.logIn("alice", QString::fromStdString(alicePassword), error)) << error.toStdString();
}

TEST_F(ModelStoreTest, refusesAWrongPasswordAndADroppedToken)
{
    ModelStoreRestClient session(QString::fromStdString(store.url()), {}, true);
    QString error;
    EXPECT_FALSE(session.logIn("alice", "wrong", error));
    EXPECT_TRUE(isLoginFailure(error)) << error.toStdString();
    EXPECT_FALSE(session.logIn("nobody", "wrong", error));
    EXPECT_TRUE(isLoginFailure(error));

    ASSERT_TRUE(session.logIn("bob", QString::fromStdString(bobPassword), error));
    const QString token = session.token();
    EXPECT_FALSE(session.hasRole(ModelStoreUserRole::Administrator));

    ModelStoreRestClient second(QString::fromStdString(store.url()), {}, true);
    EXPECT_TRUE(second.resumeSession("bob", token, error)) << error.toStdString();
    EXPECT_FALSE(second.resumeSession("alice", token, error)) << "a token is one user's";
    session.logOut();
    EXPECT_FALSE(second.resumeSession("bob", token, error));
    EXPECT_TRUE(isLoginFailure(error)) << error.toStdString();

    QJsonObject version;
    EXPECT_FALSE(second.getDatabaseVersion(version, error));
    EXPECT_TRUE(isLoginFailure(error));
}

TEST_F(ModelStoreTest, keepsHashesOnlyAndLogsNoSecret)
{
    auto alice = client("alice", alicePassword);
    const QString token = alice->token();
    const QString model = addModel(*alice, "model bytes");
    ASSERT_FALSE(model.isEmpty());

    const Support::ProcessResult users = store.sqlite("SELECT password_hash FROM users ORDER BY name");
    EXPECT_THAT(users.output, HasSubstr("$argon2id$"));
    const Support::ProcessResult sessions = store.sqlite("SELECT token_hash FROM sessions");
    EXPECT_THAT(sessions.output, Not(HasSubstr(token.toStdString())));
    EXPECT_EQ(sessions.output.size(), 65u) << "one SHA-256 digest in hexadecimal";

    EXPECT_EQ(store.stop(), 0);
    for (const std::string& secret : {alicePassword, bobPassword, token.toStdString()}) {
        EXPECT_THAT(store.log(), Not(HasSubstr(secret)));
        QDirIterator files(QString::fromStdString(store.dir().path()), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_FALSE(file.readAll().contains(QByteArray::fromStdString(secret))) << file.fileName().toStdString();
        }
    }
}

TEST_F(ModelStoreTest, aFileWrittenByTheClientReadsBackByCurl)
{
    auto alice = client("alice", alicePassword);
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    Support::writeFile(scratch / "texture.bin", bytes);
    QString id, error;
    ASSERT_TRUE(
        alice->uploadFile(QString::fromStdString(scratch / "texture.bin"), "texture.bin", "TextureFiles", id, error))
        << error.toStdString();
    EXPECT_EQ(id.size(), 24);

    const std::string fetched = scratch / "curl.bin";
    const Support::ProcessResult curl =
        store.curl({"-f", "-H", "Authorization: Bearer " + alice->token().toStdString(), "-o", fetched,
                    store.url() + "/api/8/files/TextureFiles/" + id.toStdString()});
    ASSERT_EQ(curl.exitCode, 0) << curl.output;
    EXPECT_EQ(Support::readFile(fetched), bytes);

    // Without a session, or over again, the store refuses.
    EXPECT_THAT(store.curl({store.url() + "/api/8/files/TextureFiles/" + id.toStdString()}).output,
                HasSubstr("Login failed: "));
    EXPECT_THAT(store
                    .curl({"-T", fetched, "-H", "Authorization: Bearer " + alice->token().toStdString(),
                           store.url() + "/api/8/files/TextureFiles/" + id.toStdString()})
                    .output,
                HasSubstr("stored already"));
    QString found;
    EXPECT_TRUE(alice->hasFile("texture.bin", "TextureFiles", found, error));
    EXPECT_EQ(found, id);
    EXPECT_FALSE(alice->downloadFile("000000000000000000000000", "TextureFiles",
                                     QString::fromStdString(scratch / "missing.bin"), error));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(scratch / "missing.bin")));
    // Nor anything written aside for it.
    EXPECT_TRUE(QDir(QString::fromStdString(scratch.path()))
                    .entryList({"*missing*", ".*missing*"}, QDir::Files | QDir::Hidden)
                    .isEmpty());
}

TEST_F(ModelStoreTest, aVersionDownloadsIntoAnEmptyCacheAndASecondFetchesNothing)
{
    auto alice = client("alice", alicePassword);
    const std::string bytes(200'000, 'r');
    const QString model = addModel(*alice, bytes);
    QString error;
    const QString version = alice->getLatestVersion(model, false, error);
    ASSERT_FALSE(version.isEmpty()) << error.toStdString();

    ModelFiles files;
    files.setExtractBehaviour({false, true, false, scratch / "target", scratch / "cache"});
    bool resultsFailed = false;
    ASSERT_TRUE(alice->getModelFilesById(model, version, files, error, resultsFailed)) << error.toStdString();
    EXPECT_EQ(files.getModelFilename(), scratch / "target/room.zip");
    EXPECT_EQ(sha256(files.getModelFilename()), sha256(scratch / "room.zip"));
    const auto downloads = [&] {
        const std::string log = store.log();
        std::size_t count = 0;
        for (std::size_t at = log.find("GET /api/8/files/"); at != std::string::npos;
             at = log.find("GET /api/8/files/", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(downloads(), 1u);
    ModelFiles again;
    again.setExtractBehaviour({false, true, false, scratch / "target2", scratch / "cache"});
    ASSERT_TRUE(alice->getModelFilesById(model, version, again, error, resultsFailed));
    EXPECT_EQ(downloads(), 1u);
    EXPECT_EQ(Support::readFile(again.getModelFilename()), bytes);
    EXPECT_FALSE(resultsFailed);
}

TEST_F(ModelStoreTest, anotherUsersLockRefusesChangesAndOnlyAnAdministratorBreaksIt)
{
    auto alice = client("alice", alicePassword);
    auto bob = client("bob", bobPassword);
    const QString model = addModel(*alice, "v1");
    QString error;
    bool acquired = false;
    ASSERT_TRUE(bob->lockModel(model, error, false, acquired));
    EXPECT_TRUE(acquired);

    ASSERT_TRUE(alice->lockModel(model, error, false, acquired));
    EXPECT_FALSE(acquired);
    QJsonObject info;
    bool elsewhere = false;
    ASSERT_TRUE(alice->isModelLocked(model, info, error, elsewhere));
    EXPECT_TRUE(elsewhere);
    EXPECT_EQ(info.value("User").toString(), "bob");
    EXPECT_EQ(info.value("Application").toString(), "ModelStoreTest");

    ModelFiles package;
    EXPECT_TRUE(alice->updateModel(model, {}, {{"Comment", "second"}}, package, error).isEmpty());
    EXPECT_THAT(error.toStdString(), HasSubstr("Model locked by bob on "));
    EXPECT_FALSE(alice->deleteModel(model, error));
    EXPECT_FALSE(alice->addAssets(model, alice->getLatestVersion(model, false, error), {}, error));

    ASSERT_TRUE(bob->lockModel(model, error, false, acquired));
    EXPECT_TRUE(acquired) << "one's own lock from the same place";
    ASSERT_TRUE(alice->lockModel(model, error, true, acquired));
    EXPECT_TRUE(acquired) << "role 8 breaks another's lock";
    ASSERT_TRUE(bob->lockModel(model, error, true, acquired));
    EXPECT_FALSE(acquired) << "without role 8, another's lock stays";
    EXPECT_FALSE(alice->updateModel(model, {}, {{"Comment", "second"}}, package, error).isEmpty())
        << error.toStdString();
    QJsonArray versions;
    ASSERT_TRUE(alice->getRoomVersionList(model, versions, error));
    ASSERT_EQ(versions.size(), 2);
    EXPECT_EQ(versions[1].toObject().value("Revision Number").toInt(), 2);
}

TEST_F(ModelStoreTest, keepsWhatItAnsweredThroughAKill)
{
    auto alice = client("alice", alicePassword);
    const QString model = addModel(*alice, "kept", "Kept Hall");
    const QString token = alice->token();
    store.kill();
    store.start();
    ModelStoreRoomRestClient resumed(QString::fromStdString(store.url()), {}, true);
    QString error;
    ASSERT_TRUE(resumed.resumeSession("alice", token, error)) << error.toStdString();
    QJsonArray rooms;
    ASSERT_TRUE(resumed.getRoomList(rooms, error));
    ASSERT_EQ(rooms.size(), 1);
    EXPECT_EQ(rooms[0].toObject().value("Name").toString(), "Kept Hall");
    EXPECT_EQ(rooms[0].toObject().value("_id").toString(), model);
}

/// The kind that an upload names is listed with its model; a store made before models had a kind keeps its models,
/// listed with none.
TEST_F(ModelStoreTest, listsTheKindThatAnUploadNamedAndKeepsTheModelsOfAnOlderStore)
{
    auto alice = client("alice", alicePassword);
    const QString hall = addModel(*alice, "h", "Hall", {{"Type", "Room"}, {"EntityID", "7"}});
    const QString rack = addModel(*alice, "r", "Rack");
    const auto kinds = [&] {
        QJsonArray rooms;
        QString error;
        EXPECT_TRUE(alice->getRoomList(rooms, error)) << error.toStdString();
        std::map<std::string, std::string> found;
        for (const QJsonValue& room : rooms)
            found[room.toObject().value("_id").toString().toStdString()] =
                room.toObject().value("Type").toString("(absent)").toStdString();
        return found;
    };
    EXPECT_EQ(kinds(), (std::map<std::string, std::string>{{hall.toStdString(), "Room"}, {rack.toStdString(), ""}}));

    // The models table as an older store has it, without the kind.
    ASSERT_EQ(store.stop(), 0);
    const char* const older = "CREATE TABLE old AS SELECT id, name, comment, created FROM models; DROP TABLE models; "
                              "CREATE TABLE models (id TEXT PRIMARY KEY, name TEXT NOT NULL, comment TEXT, created "
                              "TEXT); INSERT INTO models SELECT * FROM old; DROP TABLE old;";
    ASSERT_EQ(store.sqlite(older).exitCode, 0);
    const std::string kept = store.sqlite("SELECT id, name, comment, created FROM models ORDER BY id").output;
    const std::string versions = store.sqlite("SELECT * FROM versions ORDER BY id").output;
    store.start();
    alice = client("alice", alicePassword);
    EXPECT_EQ(kinds(), (std::map<std::string, std::string>{{hall.toStdString(), ""}, {rack.toStdString(), ""}}));
    EXPECT_EQ(store.sqlite("SELECT id, name, comment, created FROM models ORDER BY id").output, kept);
    EXPECT_EQ(store.sqlite("SELECT * FROM versions ORDER BY id").output, versions);
    EXPECT_EQ(store.sqlite("SELECT count(*) FROM models WHERE type = ''").output, "2\n");
    const QString bay = addModel(*alice, "b", "Bay", {{"Type", "Cabinet"}});
    EXPECT_EQ(kinds()[bay.toStdString()], "Cabinet");
}

TEST_F(ModelStoreTest, administersVersionsPermissionsAndDocuments)
{
    auto alice = client("alice", alicePassword);
    auto bob = client("bob", bobPassword);
    QString error;
    QJsonObject version;
    ASSERT_TRUE(alice->getDatabaseVersion(version, error));
    EXPECT_EQ(version.value("Schema Version").toInt(), 8) << "a new store is made at this software's schema";
    EXPECT_FALSE(bob->setDatabaseVersion({{"Schema Version", 9}}, error));
    ASSERT_TRUE(alice->setDatabaseVersion({{"Schema Version", 9}, {"Model Data Version", 1.0}}, error));
    ASSERT_TRUE(bob->getDatabaseVersion(version, error));
    EXPECT_EQ(version.value("Schema Version").toInt(), 9);

    const QString model = addModel(*alice, "m");
    QStringList readOnly, readWrite;
    bool restricted = true;
    ASSERT_TRUE(alice->getCabinetPermissions(model, readOnly, readWrite, restricted, error));
    EXPECT_FALSE(restricted);
    ASSERT_EQ(store.admin("set-permissions " + model.toStdString(), R"({"ReadOnly": ["c1"], "ReadWrite": ["c2"]})"), 0);
    ASSERT_TRUE(alice->getCabinetPermissions(model, readOnly, readWrite, restricted, error));
    EXPECT_TRUE(restricted);
    EXPECT_EQ(readOnly, QStringList{"c1"});
    EXPECT_EQ(readWrite, QStringList{"c2"});
    EXPECT_NE(store.admin("set-permissions ..", "{}"), 0);
    EXPECT_NE(store.admin("set-options", "not json"), 0);

    const QString request = alice->addChangeRequest(model, {{"Model Version Id", "v"}}, error);
    ASSERT_FALSE(request.isEmpty()) << error.toStdString();
    ASSERT_TRUE(alice->addedDeltaToChangeRequest(model, request, "d1", error)) << error.toStdString();
    QJsonArray requests;
    ASSERT_TRUE(bob->listChangeRequests(model, false, requests, error));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject().value("ModelDeltaFileID").toString(), "d1");
    EXPECT_EQ(requests[0].toObject().value("ChangeNumber").toString(), "1");

    EXPECT_FALSE(alice->addLibraryItem({{"Library_Path", "Racks/R1"}}, {}, error).isEmpty());
    QJsonObject item;
    ASSERT_TRUE(bob->getLibraryItem("Racks/R1", item, error));
    EXPECT_EQ(item.value("_id").toString().size(), 24);
}

TEST_F(ModelStoreTest, givesItsInsightsTablesAsCsvOrJson)
{
    auto alice = client("alice", alicePassword);
    const QString model = addModel(*alice, "m", "Hall, \"North\"");
    QString error;
    ASSERT_TRUE(alice->addAssets(model, alice->getLatestVersion(model, false, error),
                                 {QJsonObject{{"Unique_ID", "rack-1"}, {"Weight", 350.5}}}, error));
    QJsonArray tables;
    ASSERT_TRUE(alice->getTableList(tables, error));
    ASSERT_EQ(tables.size(), 2);
    QString csv;
    ASSERT_TRUE(alice->getTable("models", "CSV", "User Preference", "User Preference", csv, error));
    Support::writeFile(scratch / "models.csv", csv.toStdString());
    const Support::ProcessResult read =
        Support::run({Support::pythonPath(), "-c",
                      "import csv,sys,datetime; rows=list(csv.DictReader(open(sys.argv[1],newline=''))); "
                      "datetime.datetime.fromisoformat(rows[0]['Date'].replace('Z','+00:00')); print(rows[0]['Name'])",
                      scratch / "models.csv"});
    EXPECT_EQ(read.output, "Hall, \"North\"\n");
    QString json;
    ASSERT_TRUE(alice->getTable("assets", "JSON", "", "", json, error));
    EXPECT_EQ(QJsonDocument::fromJson(json.toUtf8()).array()[0].toObject().value("Weight").toDouble(), 350.5);
    EXPECT_FALSE(alice->getTable("assets", "JSON", "Imperial", "", json, error));
    EXPECT_FALSE(alice->getTable("nothing", "CSV", "", "", json, error));
}

/// A store that sends the head of a file and then nothing more; the program quits meanwhile, as a server does at a
/// SIGTERM while a request waits for the store.
TEST(StoreDownload, cutShortByTheProgramQuittingFailsAndLeavesTheFileThatWasThere)
{
    QTcpServer store;
    ASSERT_TRUE(store.listen(QHostAddress::LocalHost));
    QObject::connect(&store, &QTcpServer::newConnection, [&store] {
        QTcpSocket* peer = store.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, answered = false]() mutable {
            peer->readAll();
            if (std::exchange(answered, true))
                return;
            peer->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\n");
            peer->write(QByteArray(1000, 'x'));
            QTimer::singleShot(200, [] { QCoreApplication::quit(); });
        });
    });
    Support::TempDir folder;
    const std::string path = folder / "item.xml";
    Support::writeFile(path, "<old/>");
    ModelStoreRestClient client(QString("http://127.0.0.1:%1").arg(store.serverPort()), {}, false);
    bool returned = false;
    bool downloaded = true;
    QString error;
    QTimer::singleShot(0, [&] {
        downloaded = client.downloadFile("0123", "LibraryItemFiles", QString::fromStdString(path), error);
        returned = true;
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::quit(); });
    limit.start(10000);
    QCoreApplication::exec();
    ASSERT_TRUE(returned);
    EXPECT_FALSE(downloaded);
    EXPECT_FALSE(error.isEmpty());
    // A tenth of the file in place of the old one would be taken for the newer item and never fetched again.
    EXPECT_EQ(Support::readFile(path), "<old/>");
}

} // namespace

namespace {

/// A store that answers every call with one JSON object that never ends: `announced` bytes by its Content-Length, or
/// no length and the answer running until the connection closes; `cap` bytes at most. Counts what it could send.
struct EndlessStore {
    QTcpServer server;
    qint64 sent = 0;

    EndlessStore(bool announced, qint64 cap)
    {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this, announced, cap] {
            QTcpSocket* peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            auto more = [this, peer, cap] {
                const QByteArray piece(1024 * 1024, 'a');
                while (peer->state() == QAbstractSocket::ConnectedState && peer->bytesToWrite() < 4 * piece.size() &&
                       sent < cap) {
                    peer->write(piece);
                    sent += piece.size();
                }
                if (sent >= cap && peer->bytesToWrite() == 0)
                    peer->disconnectFromHost();
            };
            QObject::connect(peer, &QTcpSocket::bytesWritten, peer, more);
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [peer, announced, cap, more, begun = false]() mutable {
                peer->readAll();
                if (std::exchange(begun, true))
                    return;
                peer->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
                peer->write(announced ? "Content-Length: " + QByteArray::number(cap + 12) + "\r\n\r\n"
                                      : QByteArray("Connection: close\r\n\r\n"));
                peer->write("{\"token\": \"");
                more();
            });
        });
    }
};

} // namespace

TEST(StoreAnswers, anAnswerThatNeverEndsIsCutOffAndFailsTheCall)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "with its length" : "without a length");
        EndlessStore store(announced, 640 * mebibyte);
        ASSERT_TRUE(store.server.isListening());
        ModelStoreRestClient client(QString("http://127.0.0.1:%1").arg(store.server.serverPort()), {}, false);
        QString error;
        EXPECT_FALSE(client.logIn("mallory", "x", error));
        EXPECT_EQ(error.toStdString(), "The model store's answer is larger than 128 MiB");
        // The client stops reading once past the bound, long before the peer's end (what the peer has sent counts
        // the socket buffers between them too).
        EXPECT_LT(store.sent, 512 * mebibyte);
    }
}

/// An item's file is fetched unasked into a folder of the user's or of the library service: one that never ends, with
/// its length or without, is cut off and leaves the file that was there.
TEST(StoreDownload, anItemFileThatNeverEndsIsCutOffAndLeavesTheFileThatWasThere)
{
    constexpr qint64 mebibyte = 1024 * 1024;
    for (const char* category : {"LibraryItemFiles", "LoadingBayFiles"})
        for (const bool announced : {true, false}) {
            SCOPED_TRACE(std::string(category) + (announced ? " with its length" : " without a length"));
            EndlessStore store(announced, 640 * mebibyte);
            ASSERT_TRUE(store.server.isListening());
            Support::TempDir folder;
            const std::string path = folder / "item.xml";
            Support::writeFile(path, "<old/>");
            ModelStoreRestClient client(QString("http://127.0.0.1:%1").arg(store.server.serverPort()), {}, false);
            QString error;
            EXPECT_FALSE(client.downloadFile("0123", category, QString::fromStdString(path), error));
            EXPECT_EQ(error.toStdString(), "The model store's file 0123 is larger than 128 MiB");
            EXPECT_LT(store.sent, 512 * mebibyte);
            EXPECT_TRUE(Support::readFile(path) == "<old/>"); // not shown when it fails: it would be all that came
            EXPECT_EQ(QDir(QString::fromStdString(folder.path())).entryList(QDir::Files), QStringList{"item.xml"});
        }
}
