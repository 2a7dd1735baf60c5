// What each user keeps in the store, and what an older store's rows count for: the real store on a port of its own,
// driven with curl and its data read with sqlite3.
#include "ModelStore/StoreServerRun.h"
#include "Support/Environment.h"
#include "Support/Process.h"
#include "Support/SmallDisk.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <regex>
#include <thread>

#include <sys/statvfs.h>

#include <gmock/gmock.h>

using ModelStoreTesting::StoreServerRun;
using testing::HasSubstr;

namespace {

/// A user's curl session with the store: its token in a header file of its own.
class Client {
public:
    Client(const StoreServerRun& store, const std::string& user, const std::string& password)
        : store_(store), header_(store.dir() / (user + ".auth"))
    {
        const QJsonObject login = call("logIn", R"({"user": ")" + user + R"(", "password": ")" + password + R"("})");
        Support::writeFile(header_, "Authorization: Bearer " + login.value("token").toString().toStdString() + "\n");
    }

    /// The operation's answer, with "status" added.
    QJsonObject call(const std::string& operation, const std::string& body) const
    {
        std::vector<std::string> arguments = {"-w", "\n%{http_code}", "-d", body, store_.url() + "/api/8/" + operation};
        if (std::filesystem::exists(header_))
            arguments.insert(arguments.begin(), {"-H", "@" + header_});
        const std::string output = store_.curl(arguments).output;
        const std::size_t end = output.rfind('\n');
        QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(output.substr(0, end))).object();
        answer.insert("status", std::stoi(output.substr(end + 1)));
        return answer;
    }
    std::string announce(const std::string& name) const
    {
        return call("newFile", R"({"bucket": "ModelFiles", "name": ")" + name + R"("})")
            .value("id")
            .toString()
            .toStdString();
    }
    /// curl sending the file, its status code and its body written out; at most `rate` bytes a second when given.
    std::vector<std::string> upload(const std::string& id, const std::string& file, const std::string& rate = {}) const
    {
        const std::string digest =
            Support::run({"sh", "-c", "openssl dgst -sha256 -binary '" + file + "' | base64"}).output;
        std::vector<std::string> command = {"curl",
                                            "-s",
                                            "--cacert",
                                            store_.certificate(),
                                            "-H",
                                            "@" + header_,
                                            "-H",
                                            "Content-Digest: sha-256=:" + digest.substr(0, digest.find('\n')) + ":",
                                            "-H",
                                            "Expect:",
                                            "-w",
                                            "\n%{http_code}",
                                            "-T",
                                            file,
                                            store_.url() + "/api/8/files/ModelFiles/" + id};
        if (!rate.empty())
            command.insert(command.begin() + 1, {"--limit-rate", rate});
        return command;
    }
    /// The upload's status code and what the store answered.
    std::pair<int, std::string> send(const std::string& id, const std::string& file) const
    {
        return statusOf(Support::run(upload(id, file)).output);
    }
    /// The file's bytes as the store serves them, and the status code.
    std::pair<int, std::string> download(const std::string& id) const
    {
        const std::string target = store_.dir() / ("download-" + id);
        const std::string output =
            store_.curl({"-H", "@" + header_, "-o", target, "-w", "%{http_code}",
                         store_.url() + "/api/8/files/ModelFiles/" + id})
                .output;
        const int status = output.empty() ? 0 : std::stoi(output);
        return {status, std::filesystem::exists(target) ? Support::readFile(target) : std::string()};
    }
    static std::pair<int, std::string> statusOf(const std::string& output)
    {
        const std::size_t end = output.rfind('\n');
        return {end == std::string::npos ? 0 : std::stoi(output.substr(end + 1)), output.substr(0, end)};
    }

private:
    const StoreServerRun& store_;
    std::string header_;
};

std::string fileOf(const Support::TempDir& dir, const std::string& name, std::size_t bytes)
{
    const std::string path = dir / name;
    Support::writeFile(path, std::string(bytes, 'm'));
    return path;
}

/// Python that a client of the store begins with: `answer_of(connection)` reads an answer, its headers and then the
/// body of their Content-Length, and gives both; where the connection ends before, it ends the client saying so.
const std::string answerOf = R"(
import re, sys
def answer_of(connection):
    answer = b''
    while b'\r\n\r\n' not in answer:
        answer += connection.recv(65536) or sys.exit('no answer: ' + repr(answer))
    head, _, body = answer.partition(b'\r\n\r\n')
    while len(body) < int(re.search(rb'Content-Length: (\d+)', head).group(1)):
        body += connection.recv(65536) or sys.exit('a part of the answer: ' + repr(answer + body))
    return head, body
)";

// Another user fills its share of the store: of its three files of 4 MiB, sent at once and slowly, two are taken and
// the third refused as it starts, since the share (8 MiB here) counts uploads under way; meanwhile, and after, a
// second user's upload is taken and answered within a second, and the first user's smallest file more is refused,
// naming the bound. Before the store bounded what a user keeps, all three and every file after were taken.
TEST(StorageBounds, aUserAtItsShareIsRefusedNamingItAndAnotherUsersUploadIsTaken)
{
    StoreServerRun store;
    ASSERT_EQ(store.addUser("mallory", "mallory's own", "6"), 0);
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.writeSettings("[Storage]\nAccountStorage=8\n");
    store.start();
    const Client mallory(store, "mallory", "mallory's own");
    const Client ada(store, "ada", "ada's own");
    const std::string large = fileOf(store.dir(), "large.bin", 4 << 20);

    std::vector<std::unique_ptr<Support::Process>> slow;
    for (int i = 0; i < 3; ++i)
        slow.push_back(std::make_unique<Support::Process>(
            mallory.upload(mallory.announce("large" + std::to_string(i) + ".bin"), large, "1M")));
    // The one refused is answered at once; the two taken take some four seconds.
    ASSERT_TRUE(Support::waitUntil([&] {
        return std::count_if(slow.begin(), slow.end(), [](const auto& each) { return each->hasEnded(); }) > 0;
    }));

    const std::string small = fileOf(store.dir(), "small.bin", 1 << 20);
    const std::vector<std::string> adas = ada.upload(ada.announce("ada.bin"), small);
    const auto started = std::chrono::steady_clock::now();
    const auto [adaStatus, adaAnswer] = Client::statusOf(Support::run(adas).output);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(adaStatus, 200) << adaAnswer;
    EXPECT_LT(seconds, 1.0 * Support::sanitizerSlowdown) << "seconds for another user's upload";

    std::vector<int> statuses;
    for (const auto& each : slow) {
        const auto [status, answer] = Client::statusOf(each->wait().output);
        statuses.push_back(status);
        if (status != 200) {
            EXPECT_THAT(answer,
                        HasSubstr("at most 8 MiB of files, versions and documents for each user (Storage/AccountStorage)"));
        }
    }
    EXPECT_THAT(statuses, testing::UnorderedElementsAre(200, 200, 507)) << store.log();

    const auto [moreStatus, moreAnswer] = mallory.send(mallory.announce("one.bin"), fileOf(store.dir(), "one", 1));
    EXPECT_EQ(moreStatus, 507);
    EXPECT_THAT(moreAnswer, HasSubstr("(Storage/AccountStorage); mallory's take 8388608 bytes"));
    // A version is a record of its own, and takes its bytes too; the other user's still goes in.
    const std::string version = R"({"model": {"Name": "Hall"}, "version": {"Comment": "first"}})";
    EXPECT_EQ(mallory.call("addModel", version).value("status").toInt(), 507);
    EXPECT_EQ(ada.call("addModel", version).value("status").toInt(), 200);

    EXPECT_EQ(store
                  .sqlite("SELECT uploader, COUNT(*), SUM(size) FROM files WHERE size >= 0 "
                          "GROUP BY uploader ORDER BY uploader")
                  .output,
              "ada|1|1048576\nmallory|2|8388608\n");
    EXPECT_EQ(store.sqlite("SELECT user FROM versions").output, "ada\n");
}

// Files announced and not sent are held in memory until they come: one user holds its share of them, and another
// announces its own until the whole is reached.
// A user holds a bounded number of sessions: each login beyond them ends its least recently used, whatever another
// user holds; and a session that expires goes from the database whether or not its token comes again.
TEST(StorageBounds, aUsersSessionsAreBoundedAndExpiredOnesGo)
{
    StoreServerRun store;
    ASSERT_EQ(store.addUser("mallory", "mallory's own", "6"), 0);
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.writeSettings("SessionIdleSeconds=2\nPendingFileSeconds=4\n[Storage]\nAccountSessions=3\n");
    store.start();
    const auto call = [&store](const std::string& operation, const std::string& body) {
        const std::string output =
            store.curl({"-w", "\n%{http_code}", "-d", body, store.url() + "/api/8/" + operation}).output;
        const std::size_t end = output.rfind('\n');
        QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(output.substr(0, end))).object();
        answer.insert("status", std::stoi(output.substr(end + 1)));
        return answer;
    };
    const auto logIn = [&call](const std::string& user) {
        return call("logIn", R"({"user": ")" + user + R"(", "password": ")" + user + R"('s own"})")
            .value("token")
            .toString()
            .toStdString();
    };
    const auto valid = [&call](const std::string& user, const std::string& token) {
        return call("resumeSession", R"({"user": ")" + user + R"(", "token": ")" + token + R"("})")
                   .value("status")
                   .toInt() == 200;
    };
    const std::string adas = logIn("ada");
    std::vector<std::string> tokens;
    for (int i = 0; i < 5; ++i)
        tokens.push_back(logIn("mallory"));
    EXPECT_FALSE(valid("mallory", tokens[0]));
    EXPECT_FALSE(valid("mallory", tokens[1]));
    for (int i = 2; i < 5; ++i)
        EXPECT_TRUE(valid("mallory", tokens[i])) << i;
    EXPECT_TRUE(valid("ada", adas));
    EXPECT_EQ(store.sqlite("SELECT user, COUNT(*) FROM sessions GROUP BY user ORDER BY user").output,
              "ada|1\nmallory|3\n");

    // Unused for their idle time, all of them go at the next sweep, with no request that names them.
    EXPECT_TRUE(Support::waitUntil([&] { return store.sqlite("SELECT COUNT(*) FROM sessions").output == "0\n"; }))
        << store.sqlite("SELECT user, started, last_used FROM sessions").output;
}

TEST(StorageBounds, filesAnnouncedAndNotSentAreBoundedForEachUserAndInAll)
{
    StoreServerRun store;
    ASSERT_EQ(store.addUser("mallory", "mallory's own", "6"), 0);
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.writeSettings("[Storage]\nAccountPendingFiles=3\nPendingFiles=5\n");
    store.start();
    const Client mallory(store, "mallory", "mallory's own");
    const Client ada(store, "ada", "ada's own");
    const std::string body = R"({"bucket": "ModelFiles", "name": "a.bin"})";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mallory.call("newFile", body).value("status").toInt(), 200);
    const QJsonObject own = mallory.call("newFile", body);
    EXPECT_EQ(own.value("status").toInt(), 507);
    EXPECT_THAT(own.value("error").toString().toStdString(),
                HasSubstr("at most 3 announced files of each user (Storage/AccountPendingFiles), and mallory has "
                          "announced 3"));
    EXPECT_EQ(ada.call("newFile", body).value("status").toInt(), 200);
    const std::string adas = ada.call("newFile", body).value("id").toString().toStdString();
    ASSERT_FALSE(adas.empty());
    const QJsonObject all = ada.call("newFile", body);
    EXPECT_EQ(all.value("status").toInt(), 507);
    EXPECT_THAT(all.value("error").toString().toStdString(),
                HasSubstr("at most 5 announced files in all (Storage/PendingFiles)"));
    // One that comes makes room.
    EXPECT_EQ(ada.send(adas, fileOf(store.dir(), "a.bin", 10)).first, 200);
    EXPECT_EQ(ada.call("newFile", body).value("status").toInt(), 200);
    EXPECT_EQ(
        store.sqlite("SELECT uploader, COUNT(*) FROM files WHERE size < 0 GROUP BY uploader ORDER BY uploader").output,
        "ada|2\nmallory|3\n");
}

// What a user writes as documents (loading-bay items, library maps, change requests, notes) is its own as its files
// are: a count and, in its storage, their bytes. At its bound, another user's writes are taken; replacing its own
// adds nothing, and removing one makes room.
TEST(StorageBounds, documentsAUserWritesAreBoundedForItAndAnotherUsersAreTaken)
{
    StoreServerRun store;
    ASSERT_EQ(store.addUser("mallory", "mallory's own", "6"), 0);
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.writeSettings("[Storage]\nAccountDocuments=3\nAccountStorage=1\n");
    store.start();
    const Client mallory(store, "mallory", "mallory's own");
    const Client ada(store, "ada", "ada's own");
    const std::string item = R"({"record": {"Room": "Hall A", "Name": "Rack 1"}, "fileId": ""})";
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject added = mallory.call("addAssetToLoadingBay", item);
        ASSERT_EQ(added.value("status").toInt(), 200) << i;
        ids.push_back(added.value("id").toString().toStdString());
    }
    const QJsonObject refused = mallory.call("addAssetToLoadingBay", item);
    EXPECT_EQ(refused.value("status").toInt(), 507);
    EXPECT_THAT(refused.value("error").toString().toStdString(),
                HasSubstr("at most 3 documents for each user (Storage/AccountDocuments), and mallory has written 3"));
    EXPECT_EQ(mallory.call("saveLibraryMap", R"({"map": {"Name": "racks"}})").value("status").toInt(), 507);
    EXPECT_EQ(mallory.call("editLoadingBayItem", R"({"id": ")" + ids[0] + R"(", "record": {"Room": "Hall B"}})")
                  .value("status")
                  .toInt(),
              200);
    EXPECT_EQ(ada.call("addAssetToLoadingBay", item).value("status").toInt(), 200);
    EXPECT_EQ(mallory.call("deleteLoadingBayItem", R"({"id": ")" + ids[1] + R"("})").value("status").toInt(), 200);
    EXPECT_EQ(mallory.call("addAssetToLoadingBay", item).value("status").toInt(), 200);
    EXPECT_EQ(store.sqlite("SELECT writer, COUNT(*) FROM documents GROUP BY writer ORDER BY writer").output,
              "ada|1\nmallory|3\n");

    // Their bytes count in the user's storage: a map of 700 KiB fits in ada's MiB, a second does not.
    const auto map = [&store](const std::string& name) {
        const std::string path = store.dir() / (name + ".json");
        Support::writeFile(path, R"({"map": {"Name": ")" + name + R"(", "Pad": ")" + std::string(700 * 1024, 'x') +
                                     R"("}})");
        return "@" + path;
    };
    EXPECT_EQ(ada.call("saveLibraryMap", map("first")).value("status").toInt(), 200);
    const QJsonObject full = ada.call("saveLibraryMap", map("second"));
    EXPECT_EQ(full.value("status").toInt(), 507);
    EXPECT_THAT(full.value("error").toString().toStdString(),
                HasSubstr("at most 1 MiB of files, versions and documents for each user (Storage/AccountStorage)"));
    EXPECT_EQ(mallory.call("saveLibraryMap", map("third")).value("status").toInt(), 507) << "mallory holds 3";
}

// The whole is the disk's: uploads leave the reserve of the data folder's disk free, whichever users send them, and
// the one that would go into it is refused, naming the reserve. Here a disk of 64 MiB, a reserve of 36 and files of
// 8 MiB from two users in turn: three are taken, then each is refused, and the disk keeps its reserve.
TEST(StorageBounds, uploadsOfAllUsersLeaveTheDisksReserveFree)
{
    StoreServerRun store;
    const Support::SmallDisk disk(store.dataFolder());
    if (!disk.isMounted())
        GTEST_SKIP() << "A disk of its own needs the right to mount one";
    ASSERT_EQ(store.addUser("mallory", "mallory's own", "6"), 0);
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.writeSettings("[Storage]\nFreeSpaceReserve=36\n");
    store.start();
    const Client users[] = {{store, "mallory", "mallory's own"}, {store, "ada", "ada's own"}};
    const std::string file = fileOf(store.dir(), "eight.bin", 8 << 20);
    std::vector<int> statuses;
    for (int i = 0; i < 6; ++i) {
        const Client& user = users[i % 2];
        const auto [status, answer] = user.send(user.announce("eight.bin"), file);
        statuses.push_back(status);
        if (status != 200) {
            EXPECT_THAT(answer, HasSubstr("The store leaves 36 MiB of its disk free (Storage/FreeSpaceReserve)"));
        }
    }
    EXPECT_THAT(statuses, testing::ElementsAre(200, 200, 200, 507, 507, 507)) << store.log();
    struct statvfs status {};
    ASSERT_EQ(statvfs(store.dataFolder().c_str(), &status), 0);
    EXPECT_GE(std::uintmax_t{status.f_bavail} * status.f_frsize, 36u << 20);
}

// A disk filled behind the store's back: as the file's own bytes are written, and as the store records the file once
// they are in. Each refusal says that the disk is full, with its figures, in the answer and in the log, keeps nothing
// of the file and leaves it to be sent again, which is taken once there is room; so too where the store keeps no
// reserve (0), which the write's own error tells, not the disk's room. The store answered a bare 500 "Cannot write the
// file" or "The store could not keep the file", and logged only the status; with no reserve, it answered the record's
// full disk with 500 all the same.
TEST(StorageBounds, aDiskFilledBehindTheStoresBackRefusesNamingItAndTheFileIsTakenOnceThereIsRoom)
{
    for (const char* reserve : {"1", "0"}) {
        SCOPED_TRACE(std::string("a reserve of ") + reserve + " MiB");
        StoreServerRun store;
        const Support::SmallDisk disk(store.dataFolder());
        if (!disk.isMounted())
            GTEST_SKIP() << "A disk of its own needs the right to mount one";
        ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
        store.writeSettings(std::string("[Storage]\nFreeSpaceReserve=") + reserve + "\n");
        store.start();
        const Client ada(store, "ada", "ada's own");
        const std::string file = fileOf(store.dir(), "four.bin", 4 << 20);
        struct Case {
            const char* name;
            int opening; ///< of the file's name: its ".partial" as it comes, then the file whole as its digest is read
            std::string answer;
        };
        const Case cases[] = {
            {"its bytes", 1, "The server's disk is full (No space left on device): "},
            {"its record", 2, "The store could not keep the file ("},
        };
        for (const Case& each : cases) {
            SCOPED_TRACE(each.name);
            const std::string id = ada.announce("four.bin");
            ASSERT_FALSE(id.empty());
            std::pair<int, std::string> refused;
            {
                const Support::FullAtOpen full(store.dataFolder(), id, Support::FullAtOpen::Action::Fill, each.opening,
                                               "blobs/ModelFiles");
                if (!full.isWatching())
                    GTEST_SKIP() << "Filling the disk at an open needs the rights of fanotify";
                refused = ada.send(id, file);
                EXPECT_TRUE(full.leftNoRoom());
            }
            EXPECT_EQ(refused.first, 507) << refused.second << store.log();
            EXPECT_THAT(refused.second, HasSubstr(each.answer));
            EXPECT_THAT(refused.second,
                        testing::ContainsRegex("disk is full.* [0-9]+ MiB (of [0-9]+ MiB free|of its)"));
            ASSERT_TRUE(Support::waitUntil([&] { return store.log().find(id + " 507 ") != std::string::npos; }));
            const std::string log = store.log();
            const std::string line = log.substr(log.find(id + " 507 "), log.find('\n', log.find(id + " 507 ")) -
                                                                            log.find(id + " 507 "));
            EXPECT_THAT(line, HasSubstr("disk is full")) << line;
            EXPECT_THAT(line, HasSubstr(each.answer)) << line;
            // Nothing of it is kept, and it is taken once there is room.
            EXPECT_EQ(store.sqlite("SELECT size FROM files WHERE id = '" + id + "'").output, "-1\n");
            EXPECT_FALSE(std::filesystem::exists(store.dataFolder() + "/blobs/ModelFiles/" + id));
            const auto [status, answer] = ada.send(id, file);
            EXPECT_EQ(status, 200) << answer;
            EXPECT_EQ(store.sqlite("SELECT size FROM files WHERE id = '" + id + "'").output,
                      std::to_string(4 << 20) + "\n");
        }
        EXPECT_EQ(store.sqlite("PRAGMA integrity_check").output, "ok\n");
    }
}

// An upload that the store has recorded is answered as taken, whatever room the disk has left after it: the disk is
// filled as the file's digest is read, leaving none to a few pages, for the record of the file and what follows it.
// Each upload is either taken and answered 200, or refused, 507, keeping nothing. The store looked up the session
// anew once the file was recorded, and that look-up, which writes its use down when a while has passed since the
// last (a second here), found the disk full: the file stored, the client was told 507 and sent it again, a second
// copy.
TEST(StorageBounds, anUploadThatTheStoreHasRecordedIsAnsweredAsTakenWhateverTheDiskLeavesAfterIt)
{
    StoreServerRun store;
    const Support::SmallDisk disk(store.dataFolder());
    if (!disk.isMounted())
        GTEST_SKIP() << "A disk of its own needs the right to mount one";
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.writeSettings("SessionIdleSeconds=8\n[Storage]\nFreeSpaceReserve=0\n");
    store.start();
    const Client ada(store, "ada", "ada's own");
    const std::string file = fileOf(store.dir(), "two.bin", 2 << 20);
    int taken = 0;
    for (int pages = 0; pages <= 6; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages left");
        const std::string id = ada.announce("two.bin");
        ASSERT_FALSE(id.empty());
        std::pair<int, std::string> answered;
        {
            const Support::FullAtOpen full(store.dataFolder(), id, Support::FullAtOpen::Action::Fill, 2,
                                           "blobs/ModelFiles", std::uintmax_t(pages) * 4096);
            if (!full.isWatching())
                GTEST_SKIP() << "Filling the disk at an open needs the rights of fanotify";
            // Two seconds of sending: the session's use is written down again once the file is in.
            answered = Client::statusOf(Support::run(ada.upload(id, file, "1M")).output);
        }
        const bool stored =
            store.sqlite("SELECT size FROM files WHERE id = '" + id + "'").output == std::to_string(2 << 20) + "\n";
        EXPECT_EQ(answered.first == 200, stored) << answered.first << ' ' << answered.second;
        EXPECT_TRUE(answered.first == 200 || answered.first == 507) << answered.second;
        EXPECT_EQ(std::filesystem::exists(store.dataFolder() + "/blobs/ModelFiles/" + id), stored);
        taken += stored ? 1 : 0;
    }
    EXPECT_GT(taken, 0) << store.log();

    // A disk full before a request comes: the session's look-up as the request is taken in fails as well, and the
    // request is refused saying why, where that look-up's failure ended the store.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // so that the session's use is written down again
    disk.leave(0, "behind-its-back");
    const QJsonObject refused = ada.call("newFile", R"({"bucket": "ModelFiles", "name": "two.bin"})");
    EXPECT_EQ(refused.value("status").toInt(), 507) << QJsonDocument(refused).toJson().toStdString();
    EXPECT_THAT(refused.value("error").toString().toStdString(), HasSubstr("disk is full"));
    std::filesystem::remove(store.dataFolder() + "/behind-its-back");
    EXPECT_FALSE(ada.announce("two.bin").empty()) << "the store has gone";
    EXPECT_EQ(store.sqlite("PRAGMA integrity_check").output, "ok\n");
}

// A disk full under the store's database, to the last byte and then with a few pages left: each upload and each delete
// of a file is taken or refused with 507 and the reason (to the last byte, both are refused); the database passes its
// integrity check, and the store lists exactly the files that it kept, each served whole. Once there is room a delete
// and an upload are taken.
TEST(StorageBounds, onAFullDiskAnUploadAndADeleteAreTakenOrRefusedSayingWhyAndEveryListedFileIsServedWhole)
{
    StoreServerRun store;
    const Support::SmallDisk disk(store.dataFolder());
    if (!disk.isMounted())
        GTEST_SKIP() << "A disk of its own needs the right to mount one";
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.writeSettings("[Storage]\nFreeSpaceReserve=0\n");
    store.start();
    const Client ada(store, "ada", "ada's own");
    std::map<std::string, std::string> kept; // id, bytes
    int made = 0;
    const auto fileToSend = [&] {
        const std::string name = "file" + std::to_string(made) + ".bin";
        std::string bytes(256 << 10, char('a' + made++ % 26));
        Support::writeFile(store.dir() / name, bytes + name);
        return std::pair(name, bytes + name);
    };
    for (int i = 0; i < 8; ++i) {
        const auto [name, bytes] = fileToSend();
        const std::string id = ada.announce(name);
        ASSERT_EQ(ada.send(id, store.dir() / name).first, 200);
        kept[id] = bytes;
    }
    const auto listed = [&] {
        std::set<std::string> ids;
        for (const QJsonValue& file : ada.call("listAllFile", R"({"bucket": "ModelFiles"})")["files"].toArray())
            ids.insert(file.toObject()["_id"].toString().toStdString());
        return ids;
    };
    const auto shown = [](const QJsonObject& answer) { return QJsonDocument(answer).toJson().toStdString(); };

    for (const int pages : {0, 1, 2, 3, 4, 6, 8}) {
        SCOPED_TRACE(std::to_string(pages) + " pages left");
        std::filesystem::remove(store.dataFolder() + "/behind-its-back");
        disk.leave(std::uintmax_t(pages) * 4096, "behind-its-back");
        // The upload: refused as it is announced, or as its bytes come.
        const auto [name, bytes] = fileToSend();
        const QJsonObject announced = ada.call("newFile", R"({"bucket": "ModelFiles", "name": ")" + name + R"("})");
        const std::string late = announced["id"].toString().toStdString();
        const auto [status, answer] = late.empty() ? std::pair(announced["status"].toInt(), shown(announced))
                                                   : ada.send(late, store.dir() / name);
        // Refused for a disk found full, or, as it is announced, for one that the file would take beyond the reserve.
        EXPECT_TRUE(status == 200 || (status == 507 && (answer.find("disk is full") != std::string::npos ||
                                                        answer.find("would take the disk beyond it") !=
                                                            std::string::npos)))
            << status << ' ' << answer;
        if (pages == 0) {
            EXPECT_EQ(status, 507);
        }
        if (status == 200)
            kept[late] = bytes;
        const std::string doomed = kept.begin()->first;
        const QJsonObject deleted = ada.call("deleteFile", R"({"bucket": "ModelFiles", "id": ")" + doomed + R"("})");
        const int deleteStatus = deleted["status"].toInt();
        EXPECT_TRUE(deleteStatus == 200 ||
                    (deleteStatus == 507 && deleted["error"].toString().contains("disk is full")))
            << shown(deleted) << store.log();
        if (pages == 0) {
            EXPECT_EQ(deleteStatus, 507);
        }
        if (deleteStatus == 200)
            kept.erase(doomed);

        EXPECT_EQ(store.sqlite("PRAGMA integrity_check").output, "ok\n");
        std::set<std::string> expected;
        for (const auto& [id, bytes] : kept)
            expected.insert(id);
        EXPECT_EQ(listed(), expected);
        for (const auto& [id, bytes] : kept) {
            const auto [served, got] = ada.download(id);
            EXPECT_EQ(served, 200) << id;
            EXPECT_TRUE(got == bytes) << id << ": " << got.size() << " bytes served of " << bytes.size();
        }
    }

    std::filesystem::remove(store.dataFolder() + "/behind-its-back");
    const std::string doomed = kept.begin()->first;
    EXPECT_EQ(ada.call("deleteFile", R"({"bucket": "ModelFiles", "id": ")" + doomed + R"("})")["status"].toInt(), 200);
    kept.erase(doomed);
    const auto [name, bytes] = fileToSend();
    const std::string id = ada.announce(name);
    EXPECT_EQ(ada.send(id, store.dir() / name).first, 200);
    EXPECT_EQ(listed().size(), kept.size() + 1);
    EXPECT_EQ(store.sqlite("PRAGMA integrity_check").output, "ok\n");
}

// While the disk stands below the store's reserve, a write that fails for another reason gives that reason, with
// 500: here the database, which another program holds locked beyond the store's wait for it, refuses the record of a
// file that is announced. The store called it a full disk, with 507, since the disk was below its reserve.
TEST(StorageBounds, belowTheReserveAnotherFailureGivesItsOwnReason)
{
    StoreServerRun store;
    const Support::SmallDisk disk(store.dataFolder());
    if (!disk.isMounted())
        GTEST_SKIP() << "A disk of its own needs the right to mount one";
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.writeSettings("[Storage]\nFreeSpaceReserve=32\n");
    store.start();
    const Client ada(store, "ada", "ada's own");
    disk.leave(16 << 20, "behind-its-back");
    Support::Process locker({"/usr/bin/python3", "-c", R"(
import sqlite3, sys, time
connection = sqlite3.connect(sys.argv[1], isolation_level=None)
connection.execute("BEGIN EXCLUSIVE")
print("LOCKED", flush=True)
time.sleep(600)
)",
                             store.dataFolder() + "/store.sqlite"});
    ASSERT_TRUE(locker.waitForOutput("LOCKED")) << locker.output();
    const QJsonObject refused = ada.call("newFile", R"({"bucket": "ModelFiles", "name": "four.bin"})");
    locker.signal(SIGKILL);
    locker.wait();
    EXPECT_EQ(refused.value("status").toInt(), 500) << store.log();
    const std::string error = refused.value("error").toString().toStdString();
    EXPECT_THAT(error, HasSubstr("database is locked"));
    EXPECT_THAT(error, testing::Not(HasSubstr("disk is full")));
    EXPECT_THAT(store.log(), HasSubstr("POST /api/8/newFile 500 database is locked"));
    // Once the database is free again, the file is announced.
    EXPECT_FALSE(ada.announce("four.bin").empty());
}

// SIGTERM during 20 uploads: the store answers each that has come whole, and refuses each still coming with 503 and
// why, keeping nothing of it, before it ends with 0; no client is cut off without an answer. After its restart the
// answers hold: each file answered 200 is there whole, and each refused is not, and is taken when it is sent again.
// The store ended at once, and uploads that it had stored were cut with "Connection reset by peer".
TEST(StorageBounds, aStopAnswersEveryUploadThatItHasTakenOrRefusesItSayingWhy)
{
    StoreServerRun store;
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.start();
    const Client ada(store, "ada", "ada's own");
    constexpr std::size_t bytes = 2 << 20;
    const std::string file = fileOf(store.dir(), "two.bin", bytes);
    std::vector<std::string> ids;
    std::vector<std::unique_ptr<Support::Process>> uploads;
    for (int i = 0; i < 20; ++i) {
        ids.push_back(ada.announce("two.bin"));
        ASSERT_FALSE(ids.back().empty());
        // Half of them at once, the others slowly enough to be coming still when the stop comes.
        uploads.push_back(std::make_unique<Support::Process>(ada.upload(ids.back(), file, i % 2 ? "128K" : "")));
    }
    const std::string blobs = store.dataFolder() + "/blobs/ModelFiles";
    const auto coming = [&] {
        int count = 0;
        if (std::filesystem::exists(blobs))
            for (const auto& entry : std::filesystem::directory_iterator(blobs))
                count += entry.path().extension() == ".partial";
        return count;
    };
    // Every upload taken: the quick ones answered, the slow ones coming.
    const auto answered = [&] {
        const std::string log = store.log();
        std::size_t count = 0;
        for (std::size_t at = log.find(" PUT /api/8/files/"); at != std::string::npos;
             at = log.find(" PUT /api/8/files/", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(Support::waitUntil([&] { return answered() >= 10 && coming() >= 10; })) << store.log();
    EXPECT_EQ(store.stop(), 0) << store.log();

    std::vector<int> statuses;
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        const auto [status, answer] = Client::statusOf(uploads[i]->wait().output);
        statuses.push_back(status);
        if (status == 503) {
            EXPECT_THAT(answer, HasSubstr("The server is stopping before the request's body has come"));
        } else {
            EXPECT_EQ(status, 200) << ids[i] << ": " << answer << "\n" << store.log();
        }
    }
    for (std::size_t i = 1; i < statuses.size(); i += 2)
        EXPECT_EQ(statuses[i], 503) << "a slow upload";

    store.start();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string size = store.sqlite("SELECT size FROM files WHERE id = '" + ids[i] + "'").output;
        EXPECT_EQ(size, statuses[i] == 200 ? std::to_string(bytes) + "\n" : "-1\n") << ids[i];
        if (statuses[i] == 503) {
            EXPECT_EQ(ada.send(ids[i], file).first, 200);
        }
    }
    EXPECT_EQ(coming(), 0);
    EXPECT_EQ(store.sqlite("PRAGMA integrity_check").output, "ok\n");
}

// SIGTERM while a request is coming, its upload's body or its headers, and a client that sends on some of it after
// the refusal has come, as curl does until it has read the refusal: the store keeps the connection, unread, until the
// client has gone, and then ends with 0, keeping nothing of the file. Its stop closed the connection at once after
// the refusal, and what the client sent on was reset: a curl whose next write came before its read said 000, with no
// answer.
TEST(StorageBounds, aStopKeepsTheConnectionOfARequestThatItRefusesUntilItsClientHasGone)
{
    struct Case {
        std::string coming;
        std::string refusal;
    };
    for (const Case& each :
         {Case{"body", "The server is stopping before the request's body has come: nothing of it is kept"},
          Case{"headers", "The server is stopping: send the request again once it runs"}}) {
        SCOPED_TRACE(each.coming);
        StoreServerRun store;
        ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
        store.start();
        const Client ada(store, "ada", "ada's own");
        const std::string id = ada.announce("two.bin");
        const std::string token =
            Support::readFile(store.dir() / "ada.auth").substr(std::string("Authorization: ").size());
        Support::Process client({Support::pythonPath(), "-c", answerOf + R"(
import socket, ssl, sys
context = ssl.create_default_context(cafile=sys.argv[1])
connection = context.wrap_socket(socket.create_connection(('127.0.0.1', int(sys.argv[2]))), server_hostname='127.0.0.1')
request = ('PUT /api/8/files/ModelFiles/%s HTTP/1.1\r\nHost: store\r\nAuthorization: %s\r\n'
           'Content-Length: %d\r\n\r\n' % (sys.argv[3], sys.argv[4].strip(), 2 << 20)).encode() + b'm' * (256 << 10)
# Its headers and a part of its body, or the first line alone.
connection.sendall(request if sys.argv[5] == 'body' else request[:request.index(b'\r\n') + 2])
print('SENT', flush=True)
head, body = answer_of(connection)
print(head.split(b'\r\n')[0].decode(), body.decode(), flush=True)
# What follows the answer while the client sends on: nothing, until the client has gone.
connection.settimeout(2)
try:
    print('CLOSED' if connection.recv(1) == b'' else 'MORE', flush=True)
except socket.timeout:
    print('OPEN', flush=True)
except OSError as error:
    print('CLOSED', error, flush=True)
connection.settimeout(None)
try:
    # A little, that the store's socket takes in whole: it sees the client go once it has.
    for piece in range(4):
        connection.send(b'm' * 512)
    print('SENT ON', flush=True)
except OSError as error:
    print('RESET', error, flush=True)
connection.close()
)",
                                 store.certificate(), std::to_string(store.port()), id, token, each.coming});
        const std::string partial = store.dataFolder() + "/blobs/ModelFiles/" + id + ".partial";
        // The request under way, and all that was sent of it read (nothing waits in either system's queue for the
        // connection): of an upload, its headers taken and its body coming.
        const auto underWay = [&] {
            if ((each.coming == "body" && !std::filesystem::exists(partial)) ||
                client.output().find("SENT\n") == std::string::npos)
                return false;
            const std::string port = std::to_string(store.port());
            const std::string queues =
                Support::run({"ss", "-tnH", "state", "established", "( sport = :" + port + " or dport = :" + port + " )"})
                    .output;
            std::istringstream lines(queues);
            int sockets = 0;
            for (std::string line; std::getline(lines, line); ++sockets)
                if (!std::regex_search(line, std::regex("^\\s*0\\s+0\\s")))
                    return false;
            return sockets == 2;
        };
        ASSERT_TRUE(Support::waitUntil([&] { return underWay() || client.hasEnded(); }));
        ASSERT_FALSE(client.hasEnded()) << client.output() << store.log();
        store.signal(SIGTERM);
        const std::string said = client.wait().output;
        EXPECT_EQ(store.wait(), 0) << store.log();
        EXPECT_THAT(said, HasSubstr("HTTP/1.1 503 Service Unavailable {\"error\":\"" + each.refusal));
        EXPECT_THAT(said, HasSubstr("\nOPEN\nSENT ON\n"));
        EXPECT_FALSE(std::filesystem::exists(partial));
        EXPECT_EQ(store.sqlite("SELECT size FROM files WHERE id = '" + id + "'").output, "-1\n");
    }
}

// An upload refused while its client sends on, over a bound as it begins (curl's 50 MB beyond the user's share) or as
// the store stops: the refusal says that the store closes the connection; what the client sends on after it, as a
// client does that had sent it before it read the refusal (close to a mebibyte, far beyond what the store's buffers
// hold of a connection that is not read), is read and dropped, and once the client has gone (its half of the
// connection closed) the store closes its own as its peer did, and ends with 0 keeping nothing of the file. Before,
// the refusal said nothing of the close, and the store read no more than its buffer's 4 KiB: what the client sent on
// waited, its close unseen behind it, until the store's wait was over (a second, or 10 s as it stopped), and was
// reset then ("EOF occurred in violation of protocol").
TEST(StorageBounds, aRefusedUploadSaysThatItsConnectionClosesAndClosesItOnceItsClientHasGone)
{
    struct Case {
        std::string refusedAt;
        std::size_t length;
        std::string refusal;
    };
    for (const Case& each : {Case{"bound", 50'000'000, "HTTP/1.1 507 Insufficient Storage"},
                             Case{"stop", 4 << 20, "HTTP/1.1 503 Service Unavailable"}}) {
        SCOPED_TRACE(each.refusedAt);
        StoreServerRun store;
        ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
        store.writeSettings("[Storage]\nAccountStorage=8\n");
        store.start();
        const Client ada(store, "ada", "ada's own");
        if (each.refusedAt == "bound") {
            // curl hears the refusal whole, and that the connection closes.
            std::vector<std::string> command =
                ada.upload(ada.announce("big.bin"), fileOf(store.dir(), "big.bin", each.length));
            command.insert(command.begin() + 1, {"-D", "-"});
            const Support::ProcessResult curl = Support::run(command);
            EXPECT_EQ(curl.exitCode, 0) << curl.output;
            EXPECT_THAT(curl.output, testing::StartsWith(each.refusal + "\r\n"));
            EXPECT_THAT(curl.output, HasSubstr("\r\nConnection: close\r\n"));
            EXPECT_THAT(curl.output, HasSubstr("(Storage/AccountStorage)"));
            EXPECT_THAT(curl.output, testing::EndsWith("\n507"));
        }
        const std::string id = ada.announce("two.bin");
        const std::string token =
            Support::readFile(store.dir() / "ada.auth").substr(std::string("Authorization: ").size());
        Support::Process client({Support::pythonPath(), "-c", answerOf + R"(
import socket, ssl, sys
plain = socket.socket()
# Of the client's own buffers little, so that what it sends on waits for the store to read it.
plain.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 64 << 10)
plain.connect(('127.0.0.1', int(sys.argv[2])))
connection = ssl.create_default_context(cafile=sys.argv[1]).wrap_socket(plain, server_hostname='127.0.0.1')
try:
    connection.sendall(('PUT /api/8/files/ModelFiles/%s HTTP/1.1\r\nHost: store\r\nAuthorization: %s\r\n'
                        'Content-Length: %s\r\n\r\n' % (sys.argv[3], sys.argv[4].strip(), sys.argv[5])).encode() +
                       b'm' * (16 << 10))
    print('SENT', flush=True)
    head, body = answer_of(connection)
    print(head.decode(), body.decode(), sep='\r\n', flush=True)
    # What it had sent before it read the answer, as curl has, far beyond what the store's buffers take of a
    # connection that it reads no more; then its close of its own half (below TLS, which stays to read the store's
    # end of the connection).
    connection.sendall(b'm' * (960 << 10))
    print('SENT ON', flush=True)
    socket.socket.shutdown(connection, socket.SHUT_WR)
    print('CLOSED' if connection.recv(1) == b'' else 'MORE', flush=True)
except OSError as error:
    print('RESET', error, flush=True)
)",
                                 store.certificate(), std::to_string(store.port()), id, token,
                                 std::to_string(each.length)});
        const std::string partial = store.dataFolder() + "/blobs/ModelFiles/" + id + ".partial";
        if (each.refusedAt == "stop") {
            // The upload under way, its body coming.
            ASSERT_TRUE(Support::waitUntil([&] {
                return (std::filesystem::exists(partial) && client.output().find("SENT\n") != std::string::npos) ||
                       client.hasEnded();
            }));
            ASSERT_FALSE(client.hasEnded()) << client.output() << store.log();
            store.signal(SIGTERM);
        }
        const Support::ProcessResult said = client.wait();
        EXPECT_EQ(said.exitCode, 0) << said.output;
        EXPECT_THAT(said.output, HasSubstr("SENT\n" + each.refusal + "\r\n"));
        EXPECT_THAT(said.output, HasSubstr("\r\nConnection: close\r\n"));
        EXPECT_THAT(said.output, testing::EndsWith("}\nSENT ON\nCLOSED\n")) << "the store's end of the connection";
        EXPECT_EQ(each.refusedAt == "stop" ? store.wait() : store.stop(), 0) << store.log();
        EXPECT_FALSE(std::filesystem::exists(partial));
        EXPECT_EQ(store.sqlite("SELECT COUNT(*) FROM files WHERE size >= 0").output, "0\n");
    }
}

// SIGTERM during a download that its client takes slowly (2 KiB a second, of 32 MiB): the store answers what it has
// taken within its bound of 30 s, then cuts what is left, and logs the download that it cuts, with what of it had
// gone, which is at least what the client had, and ends with 0. It cut the download without a word.
TEST(StorageBounds, aStopCutsADownloadThatOutlastsItsBoundAndSaysHowMuchHadGone)
{
    StoreServerRun store;
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.start();
    const Client ada(store, "ada", "ada's own");
    constexpr std::size_t bytes = 32 << 20;
    const std::string id = ada.announce("large.bin");
    ASSERT_EQ(ada.send(id, fileOf(store.dir(), "large.bin", bytes)).first, 200);
    Support::Process download({"curl", "-s", "--cacert", store.certificate(), "-H", "@" + store.dir() / "ada.auth",
                               "--limit-rate", "2K", "-o", store.dir() / "downloaded",
                               store.url() + "/api/8/files/ModelFiles/" + id});
    ASSERT_TRUE(Support::waitUntil(
        [&] { return store.log().find("GET /api/8/files/ModelFiles/" + id + " 200") != std::string::npos; }));
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(store.stop(), 0);
    // The bound is the store's own timer: a minute more is room for a busy computer, not a measure of its speed.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(30 + 60));
    // What the client has written out so far, which it reads on from its system's buffer at its own pace.
    const std::string downloaded = store.dir() / "downloaded";
    const long long received =
        std::filesystem::exists(downloaded) ? static_cast<long long>(std::filesystem::file_size(downloaded)) : 0;
    download.signal(SIGKILL);
    download.wait();
    const std::string log = store.log();
    const std::regex line("GET /api/8/files/ModelFiles/" + id +
                          " cut off as the store stopped: (\\d+) of its answer's (\\d+) bytes had been taken\n");
    std::smatch cut;
    ASSERT_TRUE(std::regex_search(log, cut, line)) << log;
    EXPECT_EQ(std::stoll(cut[2]), static_cast<long long>(bytes));
    const long long taken = std::stoll(cut[1]);
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, static_cast<long long>(bytes));
    EXPECT_LE(received, taken);
}

// A store made before files recorded their uploader opens with its rows whole: its file still downloads and counts
// for no user, while its version counts for the user that it records.
TEST(StorageBounds, anOlderStoresFilesCountForNoUserAndItsVersionsForTheirs)
{
    StoreServerRun store;
    std::filesystem::create_directories(store.dataFolder() + "/blobs/ModelFiles");
    const std::string old = "0123456789abcdef01234567";
    Support::writeFile(store.dataFolder() + "/blobs/ModelFiles/" + old, std::string(1 << 20, 'o'));
    // The schema as the store kept it before.
    const Support::ProcessResult made = store.sqlite(
        "CREATE TABLE users (name TEXT PRIMARY KEY, password_hash TEXT NOT NULL, roles TEXT NOT NULL);"
        "CREATE TABLE sessions (token_hash TEXT PRIMARY KEY, user TEXT NOT NULL, computer TEXT, application TEXT, "
        "started TEXT, last_used TEXT);"
        "CREATE TABLE settings (key TEXT PRIMARY KEY, json TEXT NOT NULL);"
        "CREATE TABLE documents (collection TEXT NOT NULL, id TEXT NOT NULL, model TEXT, json TEXT NOT NULL, "
        "PRIMARY KEY (collection, id));"
        "CREATE TABLE models (id TEXT PRIMARY KEY, name TEXT NOT NULL, comment TEXT, created TEXT, "
        "type TEXT NOT NULL DEFAULT '');"
        "CREATE TABLE versions (id TEXT PRIMARY KEY, model TEXT NOT NULL, revision INTEGER NOT NULL, user TEXT, "
        "date TEXT, comment TEXT, manifest TEXT, extra TEXT);"
        "CREATE TABLE locks (model TEXT PRIMARY KEY, user TEXT, computer TEXT, application TEXT, date TEXT);"
        "CREATE TABLE files (bucket TEXT NOT NULL, id TEXT NOT NULL, name TEXT, size INTEGER, created TEXT, "
        "PRIMARY KEY (bucket, id));"
        "CREATE TABLE removed_files (bucket TEXT NOT NULL, id TEXT NOT NULL, PRIMARY KEY (bucket, id));"
        "INSERT INTO models VALUES ('m1', 'Old hall', '', '2026-01-01T00:00:00.000Z', 'Room');"
        "INSERT INTO versions VALUES ('v1', 'm1', 1, 'ada', '2026-01-01T00:00:00.000Z', 'first', "
        "'{\"Files\":[{\"Category\":\"ModelFiles\",\"Id\":\"" +
        old +
        "\",\"Name\":\"old.zip\"}]}', '{}');"
        "INSERT INTO files VALUES ('ModelFiles', '" +
        old + "', 'old.zip', 1048576, '2026-01-01T00:00:00.000Z');");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_EQ(store.addUser("ada", "ada's own", "6"), 0);
    store.writeSettings("[Storage]\nAccountStorage=1\nAccountVersions=1\n");
    store.start();
    const Client ada(store, "ada", "ada's own");

    EXPECT_EQ(store.sqlite("SELECT bucket, id, name, size, uploader IS NULL FROM files").output,
              "ModelFiles|" + old + "|old.zip|1048576|1\n");
    const Support::ProcessResult back =
        store.curl({"-H", "@" + (store.dir() / "ada.auth"), store.url() + "/api/8/files/ModelFiles/" + old});
    EXPECT_EQ(back.output, std::string(1 << 20, 'o'));
    // Half a MiB fits ada's share of one only when the older file of that MiB is not counted as hers.
    const auto [status, answer] = ada.send(ada.announce("half.bin"), fileOf(store.dir(), "half", 1 << 19));
    EXPECT_EQ(status, 200) << answer;
    // Her older version is one of her one.
    const QJsonObject refused =
        ada.call("updateModel", R"({"model": "m1", "version": {"Comment": "second", "Manifest": {"Files": []}}})");
    EXPECT_EQ(refused.value("status").toInt(), 507);
    EXPECT_THAT(refused.value("error").toString().toStdString(),
                HasSubstr("at most 1 versions for each user (Storage/AccountVersions), and ada has 1"));
}

} // namespace
