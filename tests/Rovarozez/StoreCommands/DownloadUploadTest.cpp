#include "StoreFixture.h"

TEST_F(StoreCommands, EditsADownloadedRoomAndStoresItAsTheNextRevision)
{
    const std::string download = command("Download Room Model", storeOptions(", 'lockModel': true"));
    const std::string noIgnore =
        command("Download Room Model", "'modelName': 'Hall A', 'modelStoreServerName': "
                                       "'127.0.0.1', 'modelStorePortNumber': " +
                                           std::to_string(store.port()) + ", 'username': 'ada', 'password': '" +
                                           adaPassword + "', 'lockModel': true");
    EXPECT_THAT(run(1, {noIgnore}), HasSubstr("Error: SSL handshake failed"));
    EXPECT_FALSE(locked());

    write("in.csv", "Name,Black Box Cabinet Power\nA1,9 kW\nB1,4 kW\n");
    const int before = revision();
    const std::string output =
        run(0, {download, command("Import Properties", "'csvFilename': 'in.csv', 'entityType': 'Cabinet'"),
                command("Upload Room Model", storeOptions(", 'unlockModel': true, 'comment': 'New powers'"))});
    EXPECT_THAT(output, HasSubstr("Lock and load the model."));
    EXPECT_THAT(output, HasSubstr("Unlock the model."));
    // The upload names the model file that it sends, not the download's folder.
    EXPECT_THAT(output, HasSubstr("Upload Room Model Hall A from Hall A.room to https://127.0.0.1:" +
                                  std::to_string(store.port()) + "\n"));
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(latestVersion().value("Comment").toString().toStdString(), "New powers");
    const std::string stored = fetchLatest("latest");
    EXPECT_EQ(power(stored, "A1"), "9 kW");
    EXPECT_EQ(power(stored, "B1"), "4 kW");
    EXPECT_FALSE(locked());
}

namespace {

/// Serves the file `path` over HTTP once it exists: a command that fetches it waits until then.
const char* const heldServer = R"(
import http.server, os, sys, time
class Held(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        while not os.path.exists(sys.argv[1]):
            time.sleep(0.05)
        body = open(sys.argv[1], 'rb').read()
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = http.server.HTTPServer(('127.0.0.1', 0), Held)
print('port', server.server_port, flush=True)
server.serve_forever()
)";

} // namespace

TEST_F(StoreCommands, AnotherUserIsRefusedTheRoomWhileARunHoldsIt)
{
    // The first run holds the lock while it waits for its table.
    Support::Process table({"/usr/bin/python3", "-c", heldServer, seed / "in.csv"});
    ASSERT_TRUE(table.waitForOutput("\n")) << table.output();
    const std::string port = table.output().substr(5, table.output().find('\n') - 5);
    writeCommands(
        {command("Download Room Model", storeOptions(", 'lockModel': true")),
         command("Import Properties", "'csvFilename': 'http://127.0.0.1:" + port + "/in.csv', 'entityType': 'Cabinet'"),
         command("Upload Room Model", storeOptions(", 'unlockModel': true"))},
        "first.json");
    Support::Process first(commandLine({"salle é/first.json"}));
    ASSERT_TRUE(first.waitForOutput("Start Import Properties")) << first.output();
    const int before = revision();

    const std::string bob = storeOptions(", 'modelFolder': 'bob'", "bob", bobPassword);
    writeCommands({command("Download Room Model", bob + ", 'lockModel': true")}, "second.json");
    EXPECT_THAT(expectExit(1, {"salle é/second.json"}), HasSubstr("Error: Failed to lock the room. "));
    writeCommands({command("Upload Room Model", bob)}, "third.json");
    EXPECT_THAT(expectExit(1, {"salle é/third.json"}),
                HasSubstr("Error: Cannot upload a model that was not locked on download."));
    EXPECT_EQ(revision(), before);
    EXPECT_TRUE(locked());

    writeFile(seed / "in.csv", "Name,Black Box Cabinet Power\nA1,7 kW\n");
    const Support::ProcessResult done = first.wait();
    EXPECT_EQ(done.exitCode, 0) << done.output;
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(power(fetchLatest("latest"), "A1"), "7 kW");
    EXPECT_FALSE(locked());
    EXPECT_EQ(latestVersion().value("Comment").toString().toStdString(), "Upload from Rovarozez"); // none was given
}

TEST_F(StoreCommands, ARunThatFailsAfterTheDownloadGivesBackTheRoom)
{
    const int before = revision();
    const std::string output =
        run(1, {command("Download Room Model", storeOptions(", 'lockModel': true")),
                command("Import Properties", "'csvFilename': 'missing.csv', 'entityType': 'Cabinet'"),
                command("Upload Room Model", storeOptions(", 'unlockModel': true"))});
    EXPECT_THAT(output, HasSubstr("End Download Room Model: Completed"));
    EXPECT_THAT(output, Not(HasSubstr("Start Upload Room Model")));
    EXPECT_EQ(revision(), before);
    EXPECT_FALSE(locked());
}
