#include "StoreFixture.h"

#include "Support/Accounts.h"
#include "Support/Ports.h"

#include <sys/stat.h>

#include <filesystem>
#include <set>

namespace {

std::set<std::string> filesBelow(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(entry.path().lexically_relative(folder).string());
    return names;
}

} // namespace

TEST_F(StoreCommands, AFailedStoreCommandSaysWhyChangesNothingAndShowsNoCredential)
{
    // Bob holds the room in the case that needs it.
    ModelServer::ModelStoreRoomRestClient bob(QString::fromStdString(store.url()), {}, true);
    QString error;
    ASSERT_TRUE(bob.logIn("bob", QString::fromStdString(bobPassword), error)) << error.toStdString();
    const std::string held = "held by bob";

    const std::string secret = "token-that-must-not-show";
    const std::string port = std::to_string(store.port());
    // A store that ran on a port and stopped.
    std::string stoppedPort;
    {
        ModelStoreTesting::StoreServerRun other;
        other.start();
        stoppedPort = std::to_string(other.port());
        ASSERT_EQ(other.stop(), 0);
    }
    std::string stopped = storeOptions();
    stopped.replace(stopped.find(port), port.size(), stoppedPort);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"'modelStoreServerName': '127.0.0.1', 'modelStorePortNumber': " + port +
             ", 'modelStoreIgnoreSSLErrors': true, 'username': 'ada', 'password': '" + adaPassword + "'",
         "Error: Need to specify a model to download."},
        {storeOptions({}, "ada", "not the password"), "Error: Login failed: wrong user name or password"},
        {storeOptions(", 'modelName': 'Hall Z'"), "Error: Failed to find id for model."},
        {stopped, "Error: Connection refused"},
        // The holder is named as the Model Store page names it, and who may free the room.
        {storeOptions(", 'token': '" + secret + "'") + held, "Error: Failed to lock the room. It is locked by bob on "},
        {storeOptions(", 'modelFolder': '..'"), "Error: The model folder must be a folder of its own"},
        {storeOptions(", 'modelFolder': 'https://127.0.0.1:" + port + "/x'"),
         "Error: The model folder must be a local folder"},
        {storeOptions(", 'modelFolder': 'blocker/sub'"), "Error: Failed to create model folder "},
    };
    write("blocker", "a file where the model folder's parent would be");
    const int before = revision();
    for (auto [options, expected] : cases) {
        const bool lockedByBob = options.ends_with(held);
        if (lockedByBob) {
            options.resize(options.size() - held.size());
            bool acquired = false;
            ASSERT_TRUE(bob.lockModel(QString::fromStdString(modelId), error, false, acquired) && acquired);
        }
        for (const bool jsonLog : {false, true}) {
            SCOPED_TRACE(options + (jsonLog ? " with the JSON log" : ""));
            writeCommands({command("Download Room Model", options + ", 'lockModel': true")});
            std::set<std::string> beside = filesBelow(path(""));
            Texts arguments = {"-recordPerformance", seed / "performance.csv"};
            if (jsonLog)
                arguments.push_back("-jsonlog");
            arguments.push_back("salle é/run.json");
            const std::string output = expectExit(1, arguments);
            EXPECT_THAT(output, HasSubstr(expected));
            if (lockedByBob) {
                EXPECT_THAT(output, HasSubstr("That user, or an administrator with Unlock Model on Helmstead's Model "
                                              "Store page, can unlock it."));
            }
            std::set<std::string> after = filesBelow(path(""));
            for (std::set<std::string>* files : {&beside, &after})
                for (const char* log : {"run.log", "run.log.json"})
                    files->erase(log);
            EXPECT_EQ(after, beside);
            for (const std::string& text :
                 {output, read(jsonLog ? "run.log.json" : "run.log"), readFile(seed / "performance.csv")}) {
                EXPECT_THAT(text, Not(HasSubstr(adaPassword)));
                EXPECT_THAT(text, Not(HasSubstr("not the password")));
                EXPECT_THAT(text, Not(HasSubstr(secret)));
            }
            EXPECT_EQ(revision(), before);
            EXPECT_EQ(locked(), lockedByBob);
        }
        if (lockedByBob) {
            bool unlocked = false;
            ASSERT_TRUE(bob.unlockModel(QString::fromStdString(modelId), error, unlocked) && unlocked);
        }
    }
}

TEST_F(StoreCommands, AFileThatTheStoreLostIsNamedWithItsRoomAndTheStoresReason)
{
    // The store lists the version, but its model file is gone from the store's folder.
    const QJsonObject version = latestVersion();
    const std::string fileId = ModelServer::ModelFiles::getModelFileId(version).toStdString();
    ASSERT_TRUE(std::filesystem::remove(store.dataFolder() + "/blobs/ModelFiles/" + fileId));
    std::string fileName;
    for (const QJsonValue& file : version.value("Manifest").toObject().value("Files").toArray())
        if (file.toObject().value("Category").toString() == "ModelFiles")
            fileName = file.toObject().value("Name").toString().toStdString();
    ASSERT_FALSE(fileName.empty()) << QJsonDocument(version).toJson().toStdString();

    writeCommands({command("Download Room Model", storeOptions())});
    const std::string output = expectExit(1, {"salle é/run.json"});
    EXPECT_THAT(output, HasSubstr("Error: Cannot download the room \"Hall A\". The file \"" + fileName +
                                  "\" of version 1 cannot be downloaded from the store: No such file"));
    EXPECT_FALSE(std::filesystem::exists(path("Hall A")));
}

// While the store is down, another account listens on its port with a certificate of its own, which the command's
// "modelStoreIgnoreSSLErrors" lets through: Rovarozez sends it no login and says who holds the port.
TEST_F(StoreCommands, SendsNoLoginToAListenerOfAnotherAccountOnTheStoresPort)
{
    const Support::TestAccount other{"vxqother"};
    if (!other.why.empty())
        GTEST_SKIP() << other.why;
    Support::TempDir held;
    ASSERT_EQ(::chmod(held.path().c_str(), 0755), 0);
    ASSERT_EQ(Support::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                            "-days", "1", "-keyout", held / "key.pem", "-out", held / "certificate.pem"})
                  .exitCode,
              0);
    ASSERT_EQ(Support::run({"chown", other.name, held / "key.pem"}).exitCode, 0);
    const std::string heldPort = std::to_string(Support::reservedPort());
    Support::Process holder(other.as({"/usr/bin/python3", Support::sourcePath("tests/ServiceLayer/held_port.py"),
                                      "127.0.0.1", heldPort, held / "certificate.pem", held / "key.pem"}));
    ASSERT_TRUE(holder.waitForOutput("listening")) << holder.output();
    std::string options = storeOptions();
    const std::string port = std::to_string(store.port());
    options.replace(options.find(port), port.size(), heldPort);
    writeCommands({command("Download Room Model", options)});
    const std::string output = expectExit(1, {"salle é/run.json"});
    EXPECT_THAT(output, HasSubstr("The port 127.0.0.1:" + heldPort + " is held by the account " + other.name));
    ASSERT_TRUE(Support::waitUntil([&] { return holder.output().find("connection 1 ") != std::string::npos; }))
        << holder.output();
    EXPECT_THAT(holder.output(), Not(testing::ContainsRegex("bytes=[1-9]"))) << holder.output();
}
