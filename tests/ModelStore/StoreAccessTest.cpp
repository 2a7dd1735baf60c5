#include "ModelStore/StoreServerRun.h"

#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStoreServer/StoreAccess.h"
#include "ModelStoreServer/StoreServer.h"
#include "Support/Accounts.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <QFile>
#include <QJsonDocument>

#include <gmock/gmock.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <regex>
#include <tuple>
#include <thread>

#include <sys/stat.h>

using namespace ModelServer;
using ModelStoreTesting::StoreServerRun;
using testing::HasSubstr;

namespace {

const std::string alicePassword = "correct horse battery";
const std::string bobPassword = "staple of the ninth";
const std::string malloryPassword = "role one only";

/// What the store answered a request sent by curl.
struct Answer {
    int status = 0;
    QJsonObject body;
};

/// A store with three users: alice administers, bob edits, mallory has role 1, which gives no right.
class StoreAccessTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.addUser("alice", alicePassword, "3,6,8"), 0);
        ASSERT_EQ(store.addUser("bob", bobPassword, "3,6"), 0);
        ASSERT_EQ(store.addUser("mallory", malloryPassword, "1"), 0);
    }

    std::unique_ptr<ModelStoreRoomRestClient> client(const std::string& user, const std::string& password)
    {
        return ModelStoreTesting::loggedIn(store, user, password, "StoreAccessTest");
    }

    /// An operation by curl, from `address` (any of 127/8).
    Answer post(const std::string& operation, const QJsonObject& request, const std::string& token = {},
                const std::string& address = "127.0.0.1")
    {
        std::vector<std::string> arguments{
            "--interface",    address,         "-w",
            "\n%{http_code}", "--data-binary", QJsonDocument(request).toJson(QJsonDocument::Compact).toStdString()};
        if (!token.empty())
            arguments.insert(arguments.end(), {"-H", "Authorization: Bearer " + token});
        arguments.push_back(store.url() + "/api/8/" + operation);
        return answerOf(store.curl(arguments).output);
    }
    Answer put(const std::string& bucket, const std::string& id, const std::string& file, const std::string& token,
               const std::vector<std::string>& headers = {})
    {
        std::vector<std::string> arguments{"-w", "\n%{http_code}", "-T", file, "-H", "Authorization: Bearer " + token};
        for (const std::string& header : headers)
            arguments.insert(arguments.end(), {"-H", header});
        arguments.push_back(store.url() + "/api/8/files/" + bucket + "/" + id);
        return answerOf(store.curl(arguments).output);
    }
    static Answer answerOf(const std::string& output)
    {
        const std::size_t last = output.rfind('\n');
        return {last == std::string::npos ? 0 : std::atoi(output.c_str() + last + 1),
                QJsonDocument::fromJson(QByteArray::fromStdString(output.substr(0, last))).object()};
    }
    std::string token(const std::string& user, const std::string& password)
    {
        return post("logIn", {{"user", QString::fromStdString(user)}, {"password", QString::fromStdString(password)}})
            .body.value("token")
            .toString()
            .toStdString();
    }

    /// A model of alice's whose version holds one archive; its id and the archive's file id.
    std::pair<QString, QString> addModel(ModelStoreRoomRestClient& owner, const std::string& bytes)
    {
        Support::writeFile(scratch / "room.zip", bytes);
        ModelFiles package;
        package.addDBResource(scratch / "room.zip", "room.zip", ModelFiles::modelCategory);
        QString error;
        const QString id = owner.addModel({{"Name", "Hall A"}}, {}, {{"Comment", "first"}}, package, error);
        EXPECT_FALSE(id.isEmpty()) << error.toStdString();
        const QString version = owner.getLatestVersion(id, false, error);
        QJsonObject object;
        EXPECT_TRUE(owner.getRoomVersion(id, version, object, error)) << error.toStdString();
        return {id, ModelFiles::getModelFileId(object)};
    }
    std::string blob(const std::string& bucket, const QString& id) const
    {
        return store.dataFolder() + "/blobs/" + bucket + "/" + id.toStdString();
    }
    std::string sha256(const std::string& path) const { return Support::run({"sha256sum", path}).output.substr(0, 64); }
    std::string rows(const std::string& statement) const { return store.sqlite(statement).output; }

    StoreServerRun store;
    Support::TempDir scratch;
};

TEST_F(StoreAccessTest, aUserWithoutARoleReadsAndRemovesNothing)
{
    store.start();
    auto alice = client("alice", alicePassword);
    const auto [model, file] = addModel(*alice, "alice's hall");
    const std::string before = sha256(blob("ModelFiles", file));
    const std::string mallory = token("mallory", malloryPassword);
    ASSERT_FALSE(mallory.empty());

    for (const auto& [operation, request] : std::vector<std::pair<std::string, QJsonObject>>{
             {"listAllFile", {{"bucket", "ModelFiles"}}},
             {"getRoomList", {}},
             {"deleteFile", {{"bucket", "ModelFiles"}, {"id", file}}},
             {"deleteModel", {{"model", model}}},
             {"newFile", {{"bucket", "ModelFiles"}, {"name", "x"}}},
             {"setDatabaseVersion", {{"version", QJsonObject{{"Schema Version", 1}}}}}}) {
        const Answer answer = post(operation, request, mallory);
        EXPECT_EQ(answer.status, 403) << operation;
        EXPECT_THAT(answer.body.value("error").toString().toStdString(), HasSubstr(" need"));
    }
    EXPECT_EQ(post("deleteFile", {{"bucket", "ModelFiles"}, {"id", file}}, mallory).body.value("error").toString(),
              "deleteFile needs role 6 or 8");
    const Support::ProcessResult download =
        store.curl({"-w", "%{http_code}", "-o", scratch / "got", "-H", "Authorization: Bearer " + mallory,
                    store.url() + "/api/8/files/ModelFiles/" + file.toStdString()});
    EXPECT_EQ(download.output, "403");
    EXPECT_EQ(sha256(blob("ModelFiles", file)), before);
    EXPECT_EQ(rows("SELECT count(*) FROM files WHERE size >= 0; SELECT count(*) FROM models"), "1\n1\n");
}

TEST_F(StoreAccessTest, deletionsWaitForTheLockAndFilesGoOnlyWithTheirVersions)
{
    store.start();
    auto alice = client("alice", alicePassword);
    const auto [model, file] = addModel(*alice, "the hall");
    QString error;
    bool acquired = false;
    ASSERT_TRUE(alice->lockModel(model, error, false, acquired));
    ASSERT_TRUE(acquired);
    const std::string bob = token("bob", bobPassword);

    // Bob may edit, but not what alice's lock holds, and not a file of a version on its own.
    EXPECT_EQ(post("listAllFile", {{"bucket", "ModelFiles"}}, bob).body.value("files").toArray().size(), 1);
    Answer answer = post("deleteFile", {{"bucket", "ModelFiles"}, {"id", file}}, bob);
    EXPECT_EQ(answer.status, 409);
    EXPECT_THAT(answer.body.value("error").toString().toStdString(), HasSubstr("belongs to a model version"));
    for (const char* operation : {"deleteModel", "deleteModelVersionResults"}) {
        answer = post(operation, {{"model", model}, {"version", alice->getLatestVersion(model, false, error)}}, bob);
        EXPECT_EQ(answer.status, 409) << operation;
        EXPECT_THAT(answer.body.value("error").toString().toStdString(), HasSubstr("Model locked by alice on "));
    }
    EXPECT_EQ(post("unlockModel", {{"model", model}}, bob).status, 409);
    EXPECT_TRUE(std::filesystem::exists(blob("ModelFiles", file)));

    // A file that no version names goes by deleteFile; the model, once unlocked, goes with its blobs.
    Support::writeFile(scratch / "texture.bin", "texture");
    QString texture;
    ASSERT_TRUE(alice->uploadFile(QString::fromStdString(scratch / "texture.bin"), "texture.bin", "TextureFiles",
                                  texture, error));
    EXPECT_EQ(post("deleteFile", {{"bucket", "TextureFiles"}, {"id", texture}}, bob).status, 200);
    EXPECT_FALSE(std::filesystem::exists(blob("TextureFiles", texture)));
    bool unlocked = false;
    ASSERT_TRUE(alice->unlockModel(model, error, unlocked));
    EXPECT_EQ(post("deleteModel", {{"model", model}}, bob).status, 200);
    EXPECT_EQ(rows("SELECT count(*) FROM files; SELECT count(*) FROM versions; SELECT count(*) FROM models; "
                   "SELECT count(*) FROM removed_files"),
              "0\n0\n0\n0\n");
    EXPECT_FALSE(std::filesystem::exists(blob("ModelFiles", file)));
}

// A room's reports and change requests own their files as its versions do, and every write to a room meets its
// lock: another editor neither adds to a room that alice holds nor takes its files, and bob's deletion of a room of
// his own takes no file of another room that his change requests point at.
TEST_F(StoreAccessTest, everyWriteMeetsTheLockAndARoomsReportsAndChangeRequestsKeepTheirFiles)
{
    store.start();
    auto aliceClient = client("alice", alicePassword);
    const auto [room, archive] = addModel(*aliceClient, "alice's hall");
    const std::string alice = token("alice", alicePassword);
    const std::string bob = token("bob", bobPassword);
    const QString version = post("getLatestRoomVersion", {{"model", room}}, alice)
                                .body.value("version")
                                .toObject()
                                .value("_id")
                                .toString();
    ASSERT_FALSE(version.isEmpty());
    ASSERT_EQ(post("lockModel", {{"model", room}}, alice).body.value("acquired"), true);
    const auto upload = [&](const std::string& bucket, const std::string& bytes, const std::string& token) {
        const QString id =
            post("newFile", {{"bucket", QString::fromStdString(bucket)}, {"name", "f"}}, token).body.value("id").toString();
        Support::writeFile(scratch / "f", bytes);
        EXPECT_EQ(put(bucket, id.toStdString(), scratch / "f", token).status, 200);
        return id;
    };
    // The holder adds a report and a change request with its delta.
    const QString report = upload("ReportFiles", "alice's report", alice);
    ASSERT_EQ(post("addReportFile", {{"version", version}, {"fileId", report}}, alice).status, 200);
    const QString request = post("addChangeRequest", {{"model", room}, {"document", QJsonObject{}}}, alice)
                                .body.value("id")
                                .toString();
    const QString delta = upload("ModelDeltaFiles", "alice's delta", alice);
    ASSERT_EQ(post("addedDeltaToChangeRequest", {{"model", room}, {"request", request}, {"deltaFileId", delta}}, alice)
                  .status,
              200);
    const QString bobsReport = upload("ReportFiles", "bob's report", bob);
    const std::string kept = rows("SELECT count(*) FROM documents; SELECT count(*) FROM files");

    // Bob, an editor, adds nothing to the room that alice holds, and takes none of its files.
    for (const auto& [operation, body] : std::vector<std::pair<std::string, QJsonObject>>{
             {"addReportFile", {{"version", version}, {"fileId", bobsReport}}},
             {"addChangeRequest", {{"model", room}, {"document", QJsonObject{}}}},
             {"addedDeltaToChangeRequest", {{"model", room}, {"request", request}, {"deltaFileId", bobsReport}}},
             {"mergedChangeRequest", {{"model", room}, {"request", request}, {"version", version}}},
             {"addAssetNotes", {{"model", room}, {"asset", "a"}, {"note", "bob was here"}}}}) {
        const Answer answer = post(operation, body, bob);
        EXPECT_EQ(answer.status, 409) << operation;
        EXPECT_THAT(answer.body.value("error").toString().toStdString(), HasSubstr("Model locked by alice on "))
            << operation;
    }
    // The room's files go with it alone: not by bob's hand, nor by the holder's.
    for (const std::string& token : {bob, alice})
        for (const auto& [bucket, id] : {std::pair{"ReportFiles", report}, std::pair{"ModelDeltaFiles", delta}}) {
            const Answer answer = post("deleteFile", {{"bucket", bucket}, {"id", id}}, token);
            EXPECT_EQ(answer.status, 409) << bucket;
            EXPECT_THAT(answer.body.value("error").toString().toStdString(),
                        HasSubstr("belongs to a model version, report or change request"));
        }
    EXPECT_EQ(rows("SELECT count(*) FROM documents; SELECT count(*) FROM files"), kept);

    // Bob's own room, whose change requests point at alice's files, goes alone.
    QJsonObject bobsRoom = post("addModel", {{"model", QJsonObject{{"Name", "Hall B"}}}, {"version", QJsonObject{}}}, bob).body;
    const QString other = bobsRoom.value("id").toString();
    ASSERT_FALSE(other.isEmpty());
    for (const QString& file : {report, delta, archive}) {
        const QString pointing = post("addChangeRequest", {{"model", other}, {"document", QJsonObject{}}}, bob)
                                     .body.value("id")
                                     .toString();
        ASSERT_EQ(
            post("addedDeltaToChangeRequest", {{"model", other}, {"request", pointing}, {"deltaFileId", file}}, bob)
                .status,
            200);
    }
    ASSERT_EQ(post("addReportFile", {{"version", bobsRoom.value("versionId")}, {"fileId", bobsReport}}, bob).status,
              200);
    EXPECT_EQ(post("deleteModel", {{"model", other}}, bob).status, 200);
    for (const auto& [bucket, id, bytes] : std::vector<std::tuple<std::string, QString, std::string>>{
             {"ReportFiles", report, "alice's report"},
             {"ModelDeltaFiles", delta, "alice's delta"},
             {"ModelFiles", archive, "alice's hall"}}) {
        EXPECT_EQ(rows("SELECT count(*) FROM files WHERE id = '" + id.toStdString() + "'"), "1\n") << bucket;
        Support::writeFile(scratch / "expected", bytes);
        EXPECT_EQ(sha256(blob(bucket, id)), sha256(scratch / "expected")) << bucket;
    }
    // What was bob's alone went with his room.
    EXPECT_EQ(rows("SELECT count(*) FROM files WHERE id = '" + bobsReport.toStdString() + "'"), "0\n");
    EXPECT_FALSE(std::filesystem::exists(blob("ReportFiles", bobsReport)));
    EXPECT_EQ(rows("SELECT count(*) FROM documents; SELECT count(*) FROM files WHERE id <> '" +
                   bobsReport.toStdString() + "'"),
              kept.substr(0, kept.find('\n') + 1) + std::to_string(std::stoi(kept.substr(kept.find('\n') + 1)) - 1) +
                  "\n");
}

// Bob's own room reaches no further than itself: a change request of alice's locked room is not his room's to change
// by naming his room, and the files of the store as a whole, or one that alice is still sending, do not go with his
// room because his version and change requests name them.
TEST_F(StoreAccessTest, aRoomReachesNoChangeRequestOfAnotherRoomAndNoFileOfTheStoreAsAWhole)
{
    store.start();
    const std::string alice = token("alice", alicePassword);
    const std::string bob = token("bob", bobPassword);
    const auto upload = [&](const std::string& bucket, const std::string& bytes) {
        const QString id = post("newFile", {{"bucket", QString::fromStdString(bucket)}, {"name", "f"}}, alice)
                               .body.value("id")
                               .toString();
        Support::writeFile(scratch / "f", bytes);
        EXPECT_EQ(put(bucket, id.toStdString(), scratch / "f", alice).status, 200);
        return id;
    };
    const QString room =
        post("addModel", {{"model", QJsonObject{{"Name", "Hall A"}}}, {"version", QJsonObject{}}}, alice)
            .body.value("id")
            .toString();
    ASSERT_EQ(post("lockModel", {{"model", room}}, alice).body.value("acquired"), true);
    const QString delta = upload("ModelDeltaFiles", "alice's delta");
    const QString request =
        post("addChangeRequest", {{"model", room}, {"document", QJsonObject{{"ModelDeltaFileID", delta}}}}, alice)
            .body.value("id")
            .toString();
    ASSERT_FALSE(request.isEmpty());
    const std::map<QString, std::pair<std::string, std::string>> shared{
        {upload("LibraryItemFiles", "a library item"), {"LibraryItemFiles", "a library item"}},
        {upload("TextureFiles", "a texture"), {"TextureFiles", "a texture"}}};
    const QString pending =
        post("newFile", {{"bucket", "ResultFiles"}, {"name", "big"}}, alice).body.value("id").toString();
    const std::string requestRow = "SELECT model, json FROM documents WHERE id = '" + request.toStdString() + "'";
    const std::string before = rows(requestRow);

    // Bob's room names every one of them.
    QJsonArray files;
    for (const auto& [id, file] : shared)
        files.append(QJsonObject{{"Id", id}, {"Category", QString::fromStdString(file.first)}});
    files.append(QJsonObject{{"Id", pending}, {"Category", "ResultFiles"}});
    const QString own = post("addModel",
                             {{"model", QJsonObject{{"Name", "Hall B"}}},
                              {"version", QJsonObject{{"Manifest", QJsonObject{{"Files", files}}}}}},
                             bob)
                            .body.value("id")
                            .toString();
    ASSERT_FALSE(own.isEmpty());
    for (const QJsonValue& file : files) {
        const QString pointing = post("addChangeRequest", {{"model", own}, {"document", QJsonObject{}}}, bob)
                                     .body.value("id")
                                     .toString();
        ASSERT_EQ(post("addedDeltaToChangeRequest",
                       {{"model", own}, {"request", pointing}, {"deltaFileId", file.toObject().value("Id")}}, bob)
                      .status,
                  200);
    }
    // Alice's change request is not found in bob's room, and stays as it was in hers.
    for (const auto& [operation, body] : std::vector<std::pair<std::string, QJsonObject>>{
             {"addedDeltaToChangeRequest", {{"model", own}, {"request", request}, {"deltaFileId", pending}}},
             {"mergedChangeRequest", {{"model", own}, {"request", request}, {"version", "v"}}}}) {
        const Answer answer = post(operation, body, bob);
        EXPECT_EQ(answer.status, 404) << operation;
        EXPECT_EQ(answer.body.value("error").toString(), "No such change request") << operation;
    }
    EXPECT_EQ(rows(requestRow), before);

    ASSERT_EQ(post("deleteModel", {{"model", own}}, bob).status, 200);
    EXPECT_EQ(rows(requestRow), before);
    EXPECT_EQ(rows("SELECT count(*) FROM files WHERE id = '" + delta.toStdString() + "' OR id = '" +
                   pending.toStdString() + "'"),
              "2\n");
    for (const auto& [id, file] : shared) {
        EXPECT_EQ(rows("SELECT count(*) FROM files WHERE id = '" + id.toStdString() + "'"), "1\n") << file.first;
        Support::writeFile(scratch / "expected", file.second);
        EXPECT_EQ(sha256(blob(file.first, id)), sha256(scratch / "expected")) << file.first;
    }
    // The pending file is alice's still, and comes in whole.
    Support::writeFile(scratch / "f", "results");
    EXPECT_EQ(put("ResultFiles", pending.toStdString(), scratch / "f", alice).status, 200);
}

TEST_F(StoreAccessTest, onlyTheUserWhoAnnouncedAFileSendsIt)
{
    store.start();
    const std::string alice = token("alice", alicePassword);
    const std::string bob = token("bob", bobPassword);
    // Another editor, and an administrator too, is refused and changes nothing; the announcer's bytes are kept.
    for (const auto& [owner, other] : {std::pair{alice, bob}, std::pair{bob, alice}}) {
        const QString id =
            post("newFile", {{"bucket", "ModelFiles"}, {"name", "room.zip"}}, owner).body.value("id").toString();
        ASSERT_EQ(id.size(), 24);
        const std::string row = "SELECT size FROM files WHERE id = '" + id.toStdString() + "'";
        Support::writeFile(scratch / "other", "the other user's room");
        const Answer refused = put("ModelFiles", id.toStdString(), scratch / "other", other);
        EXPECT_EQ(refused.status, 403);
        EXPECT_THAT(refused.body.value("error").toString().toStdString(), HasSubstr("announced by another user"));
        EXPECT_EQ(rows(row), "-1\n");
        EXPECT_FALSE(std::filesystem::exists(blob("ModelFiles", id)));
        Support::writeFile(scratch / "own", "the announcer's room");
        EXPECT_EQ(put("ModelFiles", id.toStdString(), scratch / "own", owner).status, 200);
        EXPECT_EQ(rows(row), "20\n");
        EXPECT_EQ(sha256(blob("ModelFiles", id)), sha256(scratch / "own"));
    }
}

TEST_F(StoreAccessTest, aFileHasOneWriterAndCountsOnlyWholeAndWithItsDigest)
{
    store.start();
    const std::string bob = token("bob", bobPassword);
    const QString id =
        post("newFile", {{"bucket", "ResultFiles"}, {"name", "results.zip"}}, bob).body.value("id").toString();
    ASSERT_EQ(id.size(), 24);
    const std::string partial = blob("ResultFiles", id) + ".partial";

    // The first writer announces 2 GB, sends 10 MiB and waits.
    const std::string go = scratch / "go";
    Support::Process writer({Support::pythonPath(), "-c", R"(
import os, socket, ssl, sys, time
context = ssl.create_default_context(cafile=sys.argv[1])
connection = context.wrap_socket(socket.create_connection(('127.0.0.1', int(sys.argv[2]))), server_hostname='127.0.0.1')
connection.sendall(('PUT /api/8/files/ResultFiles/%s HTTP/1.1\r\nHost: store\r\nAuthorization: Bearer %s\r\n'
                    'Content-Length: 2000000000\r\n\r\n' % (sys.argv[3], sys.argv[4])).encode() + b'x' * (10 << 20))
while not os.path.exists(sys.argv[5]):
    time.sleep(0.05)
)",
                             store.certificate(), std::to_string(store.port()), id.toStdString(), bob, go});
    ASSERT_TRUE(Support::waitUntil([&] {
        return std::filesystem::exists(partial) && std::filesystem::file_size(partial) >= (9u << 20);
    })) << writer.output();
    Support::writeFile(scratch / "five", "five!");
    Answer answer = put("ResultFiles", id.toStdString(), scratch / "five", bob);
    EXPECT_EQ(answer.status, 409);
    EXPECT_THAT(answer.body.value("error").toString().toStdString(), HasSubstr("being uploaded already"));
    Support::writeFile(go, "");
    writer.wait();
    ASSERT_TRUE(Support::waitUntil([&] { return !std::filesystem::exists(partial); }));
    EXPECT_EQ(rows("SELECT size FROM files WHERE id = '" + id.toStdString() + "'"), "-1\n");
    EXPECT_FALSE(std::filesystem::exists(blob("ResultFiles", id)));

    // A digest that does not match leaves the file unsent; the right one, or none, takes it.
    const std::string wrong = "Content-Digest: sha-256=:" + std::string(43, 'A') + "=:";
    answer = put("ResultFiles", id.toStdString(), scratch / "five", bob, {wrong});
    EXPECT_EQ(answer.status, 400);
    EXPECT_THAT(answer.body.value("error").toString().toStdString(), HasSubstr("SHA-256"));
    EXPECT_EQ(rows("SELECT size FROM files WHERE id = '" + id.toStdString() + "'"), "-1\n");
    EXPECT_FALSE(std::filesystem::exists(blob("ResultFiles", id)));
    const std::string right =
        "Content-Digest: sha-256=:" +
        QByteArray::fromHex(QByteArray::fromStdString(sha256(scratch / "five"))).toBase64().toStdString() + ":";
    EXPECT_EQ(put("ResultFiles", id.toStdString(), scratch / "five", bob, {right}).status, 200);
    EXPECT_EQ(rows("SELECT size FROM files WHERE id = '" + id.toStdString() + "'"), "5\n");
    EXPECT_EQ(sha256(blob("ResultFiles", id)), sha256(scratch / "five"));
}

TEST_F(StoreAccessTest, sessionsEndWhenIdleWhenOldAndWhenThePasswordChanges)
{
    store.writeSettings("[General]\nSessionIdleSeconds=2\nSessionLifetimeSeconds=6\n");
    store.start();
    const std::string idle = token("bob", bobPassword);
    const std::string used = token("bob", bobPassword);
    // Both sessions began before this: the lifetime is over 6 s from here, however long the requests take.
    const auto loggedIn = std::chrono::steady_clock::now();
    for (int second = 0; second < 3; ++second) {
        EXPECT_EQ(post("getRoomList", {}, used).status, 200) << second;
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
    EXPECT_EQ(post("getRoomList", {}, used).status, 200) << "used within its idle time";
    EXPECT_EQ(post("getRoomList", {}, idle).status, 401);
    std::this_thread::sleep_until(loggedIn + std::chrono::milliseconds(6200));
    const Answer old = post("getRoomList", {}, used);
    EXPECT_EQ(old.status, 401) << "past its lifetime";
    EXPECT_THAT(old.body.value("error").toString().toStdString(), HasSubstr("Login failed: "));

    const std::string before = token("bob", bobPassword);
    ASSERT_EQ(store.addUser("bob", bobPassword, "3,6"), 0);
    EXPECT_EQ(post("getRoomList", {}, before).status, 200) << "the same password keeps the session";
    ASSERT_EQ(store.addUser("bob", "a new password", "3,6"), 0);
    EXPECT_EQ(post("getRoomList", {}, before).status, 401);
    EXPECT_EQ(post("resumeSession", {{"user", "bob"}, {"token", QString::fromStdString(before)}}).status, 401);
    EXPECT_FALSE(token("bob", "a new password").empty());
}

// A logout ends the session of its Authorization header, with or without the token in its body, and the one that the
// body names too; that token then lists no room, as none that ended does.
TEST_F(StoreAccessTest, aLogoutEndsTheSessionOfItsHeaderAndTheOneItsBodyNames)
{
    store.start();
    for (const std::string form : {"header alone", "header and its token", "header and another token"}) {
        const std::string header = token("bob", bobPassword);
        const std::string other = token("bob", bobPassword);
        const std::string untouched = token("bob", bobPassword);
        QJsonObject body;
        if (form != "header alone")
            body.insert("token", QString::fromStdString(form == "header and its token" ? header : other));
        EXPECT_EQ(post("logOut", body, header).status, 200) << form;
        EXPECT_EQ(post("getRoomList", {}, header).status, 401) << form;
        EXPECT_EQ(post("getRoomList", {}, other).status, form == "header and another token" ? 401 : 200) << form;
        EXPECT_EQ(post("getRoomList", {}, untouched).status, 200) << form;
    }
    EXPECT_EQ(post("logOut", {{"token", "no such token"}}).status, 401) << "a logout needs a session";
}

TEST_F(StoreAccessTest, failedLoginsWaitPerUserAndPerCallerAndOthersGoOn)
{
    store.start();
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(post("logIn", {{"user", "bob"}, {"password", "guess"}}).status, 401);
    // Bob waits, even with his password and from elsewhere; alice does not.
    Answer answer =
        post("logIn", {{"user", "bob"}, {"password", QString::fromStdString(bobPassword)}}, {}, "127.0.0.3");
    EXPECT_EQ(answer.status, 429);
    EXPECT_THAT(answer.body.value("error").toString().toStdString(),
                HasSubstr("Login failed: too many failed logins; try again in 1 s"));
    EXPECT_FALSE(token("alice", alicePassword).empty());

    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(post("logIn", {{"user", "bob"}, {"password", QString::fromStdString(bobPassword)}}).status, 200)
        << "the wait is over";

    // Ten failures of one caller make it wait, whatever the user: bob's five and five of other names from another
    // address. The caller is this account, whichever address of this computer it comes from, since any local
    // account may take any of them; another account goes on (`StoreUnderPressure.oneAccountsWrongLogins…`).
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(post("logIn", {{"user", QString("user%1").arg(attempt)}, {"password", "guess"}}, {}, "127.0.0.2")
                      .status,
                  401);
    for (const char* address : {"127.0.0.2", "127.0.0.4"})
        EXPECT_EQ(
            post("logIn", {{"user", "alice"}, {"password", QString::fromStdString(alicePassword)}}, {}, address).status,
            429)
            << address;
}

TEST_F(StoreAccessTest, unfinishedUploadsAreSweptAtStartAndAfterTheirTimeOut)
{
    store.writeSettings("[General]\nPendingFileSeconds=2\n");
    store.start();
    const std::string bob = token("bob", bobPassword);
    const QString kept = post("newFile", {{"bucket", "ResultFiles"}, {"name", "a"}}, bob).body.value("id").toString();
    Support::writeFile(scratch / "a", "kept bytes");
    ASSERT_EQ(put("ResultFiles", kept.toStdString(), scratch / "a", bob).status, 200);
    const QString pending =
        post("newFile", {{"bucket", "ResultFiles"}, {"name", "b"}}, bob).body.value("id").toString();
    store.kill();
    // What a killed upload and a removal cut short leave behind; a blob that no row names is no one's to remove.
    Support::writeFile(blob("ResultFiles", pending) + ".partial", "half");
    Support::writeFile(blob("ResultFiles", "0123456789abcdef01234567"), "its removal was cut short");
    Support::writeFile(blob("ResultFiles", "fedcba987654321001234567"), "no row names this");
    ASSERT_EQ(store.sqlite("INSERT INTO removed_files VALUES ('ResultFiles', '0123456789abcdef01234567')").exitCode, 0);
    store.start();
    EXPECT_FALSE(std::filesystem::exists(blob("ResultFiles", pending) + ".partial"));
    EXPECT_FALSE(std::filesystem::exists(blob("ResultFiles", "0123456789abcdef01234567")));
    EXPECT_TRUE(std::filesystem::exists(blob("ResultFiles", "fedcba987654321001234567")));
    EXPECT_EQ(rows("SELECT count(*) FROM removed_files"), "0\n");
    EXPECT_EQ(sha256(blob("ResultFiles", kept)), sha256(scratch / "a"));
    ASSERT_TRUE(Support::waitUntil(
        [&] { return rows("SELECT count(*) FROM files WHERE id = '" + pending.toStdString() + "'") == "0\n"; }));
    EXPECT_EQ(rows("SELECT size FROM files"), "10\n");
    // The sweep says what it removed once its transaction is committed, so the line may follow the row's removal.
    const std::string swept = "swept ResultFiles/" + pending.toStdString();
    Support::waitUntil([&] { return store.log().find(swept) != std::string::npos; });
    EXPECT_THAT(store.log(), HasSubstr(swept));
}

// SIGHUP reads the settings again; the store listens on, its sessions kept, and a new time-out is followed.
TEST_F(StoreAccessTest, aHangUpReadsTheSettingsAgainAndTheStoreServesOn)
{
    store.start();
    store.writeSettings("[General]\nSessionIdleSeconds=1\n");
    for (int hangUp = 0; hangUp < 2; ++hangUp) {
        ::kill(store.pid(), SIGHUP);
        ASSERT_TRUE(Support::waitUntil([&] {
            const std::string log = store.log();
            std::size_t count = 0;
            for (std::size_t at = log.find("Settings read again"); at != std::string::npos;
                 at = log.find("Settings read again", at + 1))
                ++count;
            return count > static_cast<std::size_t>(hangUp);
        })) << store.log();
        EXPECT_EQ(post("checkAPIVersion", {{"api", 8}}).status, 200) << store.log();
    }
    const std::string bob = token("bob", bobPassword);
    EXPECT_EQ(post("getRoomList", {}, bob).status, 200);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(post("getRoomList", {}, bob).status, 401) << "the session outlived the idle time read again";
    EXPECT_EQ(store.stop(), 0) << store.log();
}

// A store that this software makes is current: its first user lists the rooms with no "Update Database". One that
// an older build made, whose data have no version, is left as it is.
TEST_F(StoreAccessTest, aNewStoreIsMadeAtTheVersionsOfThisSoftware)
{
    // The highest data version of the definitions that the programs and servers read.
    double definitions = 0;
    const std::regex versionOf("<Definitions version=\"([0-9.]+)\"");
    for (const auto& entry : std::filesystem::directory_iterator(Support::sourcePath("config"))) {
        const std::string text = entry.path().extension() == ".xml" ? Support::readFile(entry.path()) : "";
        for (std::sregex_iterator found(text.begin(), text.end(), versionOf), end; found != end; ++found)
            definitions = std::max(definitions, std::stod((*found)[1]));
    }
    ASSERT_GT(definitions, 0);
    store.start();
    const QJsonObject version = post("getDatabaseVersion", {}, token("bob", bobPassword)).body.value("version").toObject();
    EXPECT_EQ(version.value("Schema Version").toInt(), 8);
    EXPECT_EQ(version.value("Model Data Version").toDouble(), definitions);
    EXPECT_EQ(version.value("Software Version").toString(), "2023.1");
    store.stop();

    ASSERT_EQ(store.sqlite("DELETE FROM settings WHERE key = 'databaseVersion'").exitCode, 0);
    store.start();
    EXPECT_EQ(post("getDatabaseVersion", {}, token("bob", bobPassword)).body.value("version").toObject(), QJsonObject());
}

// Every request that the router serves, taken from the router itself, answers each kind of caller as the access table
// says: the holder of the room's lock (bob, an editor), another editor (carol), a reader (dave), an administrator
// (alice), a user without a role (mallory) and a peer without a session. A route without a row fails here.
TEST_F(StoreAccessTest, everyRouteAnswersEachCallerAsTheAccessTableSays)
{
    using namespace ModelStoreServer;
    ASSERT_EQ(store.addUser("carol", "carol's own", "3,6"), 0);
    ASSERT_EQ(store.addUser("dave", "dave's own", "3"), 0);
    QStringList routes;
    {
        ServerOptions options;
        options.dataFolder = QString::fromStdString(scratch / "router");
        StoreDatabase database(options.dataFolder);
        routes = StoreServer(options, database).routes();
    }
    ASSERT_GT(routes.size(), 60);
    store.start();
    struct Caller {
        std::string name;
        std::string token;
        std::set<int> roles;
        std::string password;
    };
    const std::vector<Caller> callers{{"no session", "", {}, ""},
                                      {"mallory", token("mallory", malloryPassword), {1}, malloryPassword},
                                      {"dave", token("dave", "dave's own"), {3}, "dave's own"},
                                      {"carol", token("carol", "carol's own"), {3, 6}, "carol's own"},
                                      {"alice", token("alice", alicePassword), {3, 6, 8}, alicePassword},
                                      {"bob", token("bob", bobPassword), {3, 6}, bobPassword}};
    const std::string bob = callers.back().token;
    // The routes go side by side, each on a room of its own, to keep the test short; a route's callers go in turn,
    // the holder last.
    const auto check = [&](const QString& route, const std::string& scratchFile) {
        const auto upload = [&](const std::string& bucket) {
            const QString id = post("newFile", {{"bucket", QString::fromStdString(bucket)}, {"name", "f"}}, bob)
                                   .body.value("id")
                                   .toString();
            Support::writeFile(scratchFile, "some bytes");
            EXPECT_EQ(put(bucket, id.toStdString(), scratchFile, bob).status, 200);
            return id;
        };
        const std::optional<Access> access = accessOf(route);
        ASSERT_TRUE(access) << route.toStdString() << " has no row in the access table";
        // A room of bob's, locked by him, with a version and a report.
        const QJsonObject added =
            post("addModel", {{"model", QJsonObject{{"Name", "Hall " + route}}}, {"version", QJsonObject{}}}, bob).body;
        const QString room = added.value("id").toString();
        const QString version = added.value("versionId").toString();
        ASSERT_EQ(post("lockModel", {{"model", room}}, bob).body.value("acquired"), true) << route.toStdString();
        const QString report = upload("ReportFiles");
        ASSERT_EQ(post("addReportFile", {{"version", version}, {"fileId", report}}, bob).status, 200);
        QJsonObject body{{"model", room},         {"version", version},       {"bucket", "ReportFiles"},
                         {"id", report},          {"fileId", report},         {"user", "bob"},
                         {"password", QString::fromStdString(bobPassword)}, {"api", 8},
                         {"break", false},        {"document", QJsonObject{}}, {"format", "JSON"}};
        if (route != "logOut")
            body.insert("token", QString::fromStdString(bob));
        for (const Caller& caller : callers) {
            Answer answer;
            if (route == "PUT file") {
                // A file that bob announced, sent by the caller: bob holds it.
                const QString pending =
                    post("newFile", {{"bucket", "ReportFiles"}, {"name", "g"}}, bob).body.value("id").toString();
                Support::writeFile(scratchFile, "more bytes");
                answer = put("ReportFiles", pending.toStdString(), scratchFile, caller.token);
            } else if (route.startsWith("GET ")) {
                const std::string path = route == "GET file" ? "/api/8/files/ReportFiles/" + report.toStdString()
                                                             : route.mid(4).toStdString();
                std::vector<std::string> arguments{"-o", scratchFile, "-w", "%{http_code}"};
                if (!caller.token.empty())
                    arguments.insert(arguments.end(), {"-H", "Authorization: Bearer " + caller.token});
                arguments.push_back(store.url() + path);
                answer.status = std::atoi(store.curl(arguments).output.c_str());
                if (answer.status != 200)
                    answer.body =
                        QJsonDocument::fromJson(QByteArray::fromStdString(Support::readFile(scratchFile))).object();
            } else {
                // A logout ends the session that it is sent with: each caller logs out a session of its own.
                const bool fresh = route == "logOut" && !caller.token.empty();
                answer = post(route.toStdString(), body, fresh ? token(caller.name, caller.password) : caller.token);
            }
            const QString error = answer.body.value("error").toString();
            const std::string got =
                answer.status == 401 && error == "Login failed: not logged in" ? "no session"
                : answer.status == 403 && error.contains("announced by another user") ? "refused for the lock"
                : answer.status == 403                                        ? "refused for its roles"
                : (answer.status == 409 && error.startsWith("Model locked by ")) ||
                        (answer.status == 200 && answer.body.value("acquired") == false)
                    ? "refused for the lock"
                    : "served";
            const bool holder = caller.name == "bob";
            const bool administrator = caller.roles.count(StoreServer::administratorRole) != 0;
            const std::string expected =
                access->right == Right::Open                             ? "served"
                : caller.token.empty()                                   ? "no session"
                : !grants(caller.roles, access->right)                   ? "refused for its roles"
                : holder || access->target == Target::None               ? "served"
                : access->lock == LockRule::Refused                      ? "refused for the lock"
                : access->lock == LockRule::NotTaken                     ? "refused for the lock"
                : access->lock == LockRule::HolderOnly && !administrator ? "refused for the lock"
                : access->lock == LockRule::HolderAlone                  ? "refused for the lock"
                                                                         : "served";
            EXPECT_EQ(got, expected) << route.toStdString() << " by " << caller.name << ": " << answer.status << " "
                                     << error.toStdString();
        }
    };
    std::atomic<int> next = 0;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < 6; ++worker)
        workers.emplace_back([&, worker] {
            for (int at = next++; at < routes.size(); at = next++)
                check(routes[at], scratch / ("route-" + std::to_string(worker)));
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(store.stop(), 0) << store.log();
}

TEST(StoreAccessTable, isTheOneThatTheArchitecturePrints)
{
    const std::string document = Support::readFile(Support::sourcePath("docs/architecture.md"));
    const std::string table = ModelStoreServer::accessTableMarkdown().toStdString();
    EXPECT_THAT(document, HasSubstr(table)) << "docs/architecture.md should print:\n" << table;
}

} // namespace

namespace {

/// The shell blocks of a Markdown document, in order.
std::string shellBlocksOf(const std::string& document)
{
    std::string script;
    for (std::size_t at = document.find("```sh\n"); at != std::string::npos; at = document.find("```sh\n", at)) {
        const std::size_t end = document.find("\n```", at);
        script += document.substr(at + 6, end - at - 6) + "\n";
        at = end;
    }
    return script;
}

TEST_F(StoreAccessTest, theCurlLinesOfTheGuideDriveTheStore)
{
    store.start();
    const std::string script = shellBlocksOf(Support::readFile(Support::sourcePath("docs/model-store.md")));
    ASSERT_THAT(script, HasSubstr("curl"));
    const std::string folder = scratch / "guide";
    std::filesystem::create_directories(folder);
    Support::writeFile(folder + "/room.zip", "a room archive, as any file would be");
    Support::writeFile(folder + "/guide.sh", "set -euo pipefail\n" + script);
    const Support::ScopedVariable where("STORE", store.url());
    const Support::ScopedVariable authority("CA", store.certificate());
    const Support::ScopedVariable user("STORE_USER", std::string("bob"));
    const Support::ScopedVariable password("STORE_PASSWORD", bobPassword);
    const Support::ProcessResult run = Support::run({"bash", "-c", "cd " + folder + " && bash guide.sh"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // Judged by the store's own rows and blobs: the room with its file, unlocked, and the session ended.
    EXPECT_EQ(rows("SELECT name, type FROM models; SELECT count(*) FROM locks; SELECT count(*) FROM sessions"),
              "Hall B|Room\n0\n0\n");
    const std::string file = rows("SELECT id FROM files WHERE bucket = 'ModelFiles' AND size = 36");
    ASSERT_EQ(file.size(), 25u) << file;
    EXPECT_EQ(sha256(blob("ModelFiles", QString::fromStdString(file.substr(0, 24)))), sha256(folder + "/room.zip"));
    EXPECT_THAT(run.output, HasSubstr("\"acquired\":true"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/auth-header"));
}

} // namespace

namespace {

/// The files and folders below `folder`, with it, whose mode gives other accounts any right.
std::vector<std::string> openToOthers(const std::string& folder)
{
    std::vector<std::string> open;
    std::vector<std::string> paths{folder};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        paths.push_back(entry.path());
    for (const std::string& path : paths) {
        struct stat info {};
        if (lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode) && (info.st_mode & 077))
            open.push_back(path);
    }
    return open;
}

} // namespace

// The rows (with the password hashes) and the blobs are the store's account's alone, under the usual umask 022 too; a
// store of an earlier release, whose files every account could read, is made private at start, and its rows and blobs
// stay as they were.
TEST_F(StoreAccessTest, aSecondAccountReadsNoFileOfTheStoreAndAnOlderStoreIsMadePrivateAsItIs)
{
    const Support::TestAccount reader("vxqreader");
    if (!reader.why.empty())
        GTEST_SKIP() << "No second account here: " << reader.why;
    store.start({"sh", "-c", "umask 022 && exec \"$0\" \"$@\""});
    const auto alice = client("alice", alicePassword);
    const auto [model, file] = addModel(*alice, std::string(300000, 'r'));
    ASSERT_EQ(store.stop(), 0);
    EXPECT_THAT(openToOthers(store.dataFolder()), testing::IsEmpty());

    // As an earlier release left it.
    ASSERT_EQ(Support::run({"chmod", "-R", "go+rX", store.dataFolder()}).exitCode, 0);
    // The test's own folder too, as a home that every account may enter; nothing above it.
    ASSERT_EQ(chmod(store.dir().path().c_str(), 0755), 0);
    const std::string blobSum = sha256(blob("ModelFiles", file));
    ASSERT_TRUE(std::filesystem::is_regular_file(blob("ModelFiles", file)));
    const std::string before = rows("SELECT * FROM users; SELECT * FROM models; SELECT * FROM versions; SELECT * FROM "
                                    "files; SELECT * FROM documents");
    ASSERT_FALSE(openToOthers(store.dataFolder()).empty());

    store.start({"sh", "-c", "umask 022 && exec \"$0\" \"$@\""});
    EXPECT_THAT(openToOthers(store.dataFolder()), testing::IsEmpty());
    const Support::ProcessResult walked = Support::run(reader.as(
        {"/usr/bin/python3", "-c",
         "import json, os, sys\n"
         "readable = []\n"
         "for top, folders, names in os.walk(sys.argv[1]):\n"
         "    for name in names:\n"
         "        try:\n"
         "            open(os.path.join(top, name), 'rb').read(1)\n"
         "            readable.append(os.path.join(top, name))\n"
         "        except OSError:\n"
         "            pass\n"
         "print(json.dumps(readable))\n",
         store.dataFolder()}));
    EXPECT_EQ(walked.output, "[]\n");
    ASSERT_EQ(store.stop(), 0);
    EXPECT_EQ(sha256(blob("ModelFiles", file)), blobSum);
    EXPECT_EQ(rows("SELECT * FROM users; SELECT * FROM models; SELECT * FROM versions; SELECT * FROM files; SELECT * "
                   "FROM documents"),
              before);
}
