#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntityLoader.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Support/Environment.h"
#include "Support/Process.h"

#include <QFile>
#include <QJsonDocument>
#include <gmock/gmock.h>

#include "EntityModel/EntitySaver.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using namespace ModelServer;
using ModelStoreTesting::StoreServerRun;

namespace {

const std::string password = "a long enough secret";

std::string data(const std::string& name)
{
    return Support::sourcePath("tests/Stowhaven/ChangeRequests/data/" + name);
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/// A store with an editor, and the hand-written room uploaded as its first version.
class MaintenanceTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.addUser("ada", password, "3,6"), 0);
        store.start();
        client = std::make_unique<ModelStoreRoomRestClient>(QString::fromStdString(store.url()),
                                                            std::set<ModelStoreUserRole>{}, true);
        QString error;
        ASSERT_TRUE(client->logIn("ada", QString::fromStdString(password), error)) << error.toStdString();
        std::filesystem::copy_file(data("room.xml"), scratch / "Hall.xml");
        ModelDatabaseImporter importer(client.get());
        ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(scratch / "Hall.xml")))
            << importer.loadError().toStdString();
        ASSERT_TRUE(importer.addNewModel({.comment = "First"}, error, true)) << error.toStdString();
        modelId = QString::fromStdString(
            EntityModel::getStringValue(importer.getLoadedModel(), "Model Store Record.Model Id"));
        ASSERT_FALSE(modelId.isEmpty());
        // The store's copy is what maintenance starts from, as a scheduled run would.
        EntityModel::EntitySaver(EntityModel::modelDataFactory())
            .saveEntity(*importer.getLoadedModel(), scratch / "Hall.xml");
    }

    /// Posts the files as pending change requests through the store's own interface, by a second process.
    void post(const std::vector<std::string>& files)
    {
        std::ofstream(scratch / "password") << password << "\n";
        std::string command = "/usr/bin/python3 " + Support::sourcePath("tests/Stowhaven/Maintenance/post_changes.py") +
                              " " + store.url() + " " + store.certificate() + " ada " + modelId.toStdString();
        for (const std::string& file : files)
            command += " " + file;
        command += " < " + (scratch / "password");
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    /// One maintenance run on the model as stored locally; what it reports.
    bool maintain(Utilities::ToolLog& log, QString& versionId, QString& error)
    {
        ModelDatabaseImporter importer(client.get());
        EXPECT_TRUE(importer.prepareNewModel(QString::fromStdString(scratch / "Hall.xml")));
        QVector<QString> merged;
        const bool done = importer.performModelMaintenance(modelId, versionId, false, error, log, {}, merged);
        if (done && importer.getLoadedModel())
            EntityModel::EntitySaver(EntityModel::modelDataFactory())
                .saveEntity(*importer.getLoadedModel(), scratch / "Hall.xml");
        mergedIds += merged;
        return done;
    }

    /// The model file of the store's latest version, fetched by curl and unpacked by unzip.
    std::string fetchLatest(const std::string& name)
    {
        QJsonObject latest;
        QString error;
        EXPECT_TRUE(client->getLatestRoomVersion(modelId, false, latest, error)) << error.toStdString();
        revision = latest.value("Revision Number").toInt();
        const QString fileId = ModelFiles::getModelFileId(latest);
        const std::string archive = scratch / (name + ".zip");
        const Support::ProcessResult fetched =
            store.curl({"-f", "-o", archive, "-H", "Authorization: Bearer " + client->token().toStdString(),
                        store.url() + "/api/8/files/ModelFiles/" + fileId.toStdString()});
        EXPECT_EQ(fetched.exitCode, 0) << fetched.output;
        EXPECT_EQ(Support::run({"unzip", "-t", archive}).exitCode, 0);
        const std::string folder = scratch / name;
        Support::run({"unzip", "-o", "-d", folder, archive});
        const Support::ProcessResult listing = Support::run({"sh", "-c", "ls " + folder + "/*.xml"});
        return listing.output.substr(0, listing.output.find('\n'));
    }

    std::string xpath(const std::string& file, const std::string& expression)
    {
        const Support::ProcessResult result = Support::run({"xmllint", "--xpath", "string(" + expression + ")", file});
        return result.output.ends_with('\n') ? result.output.substr(0, result.output.size() - 1) : result.output;
    }

    StoreServerRun store;
    Support::TempDir scratch;
    Support::ScopedVariable library{"KV_ORVIX_LIBRARY_FOLDER", data("library")};
    std::unique_ptr<ModelStoreRoomRestClient> client;
    QString modelId;
    QVector<QString> mergedIds;
    int revision = 0;
};

/// The parts of a log that name this run's machine, time and new IDs.
std::string withoutRunFacts(const std::string& text)
{
    std::string result = std::regex_replace(text, std::regex("[A-Za-z_]+-[0-9a-f]{16}"), "<new id>");
    result = std::regex_replace(result, std::regex("(Timestamp|Hostname): [^\n]*"), "$1: <this run>");
    return result;
}

} // namespace

TEST_F(MaintenanceTest, MergesPostedRequestsIntoANewVersionOnceOnly)
{
    fetchLatest("first");
    const int first = revision;
    post({data("changes.json")});

    Utilities::ToolLog log;
    QString versionId, error;
    ASSERT_TRUE(maintain(log, versionId, error)) << error.toStdString();
    EXPECT_FALSE(versionId.isEmpty());
    const std::string merged = fetchLatest("merged");
    EXPECT_EQ(revision, first + 1);
    // The version's comment: the merge's own line, one line for the request's (empty) description, then the log on
    // lines of its own.
    QJsonObject latest;
    ASSERT_TRUE(client->getLatestRoomVersion(modelId, false, latest, error));
    EXPECT_THAT(latest.value("Comment").toString().toStdString(),
                testing::StartsWith("Merged Pending Changes.\n\nHeader\nTimestamp: "));

    // The store's copy holds the changes, and the loading bay the four items sent to it.
    EXPECT_EQ(xpath(merged, "//Cabinet[@id='NEW-CAB-1']/Placement/Floor_Tile"), "C07");
    EXPECT_EQ(xpath(merged, "//IT_Equipment[@id='NEW-EQ-1']/Power/Name_Plate_Power"), "1234567.8 W");
    EXPECT_EQ(xpath(merged, "//Power_Strip[@id='ps-1']/Power/PowerSupplyLink"), "rpp-1");
    EXPECT_EQ(xpath(merged, "count(//*[@id='cab-5' or @id='acu-2' or @id='eq-6' or @id='ps-4'])"), "0");
    // The store's copy records the version that it came from; the model here the one that it became.
    EXPECT_EQ(xpath(merged, "//Model_Store_Record/Revision_Number"), std::to_string(first));
    EXPECT_EQ(xpath(scratch / "Hall.xml", "//Model_Store_Record/Revision_Number"), std::to_string(first + 1));
    QJsonArray bay;
    ASSERT_TRUE(client->listLoadingBayAssets("Hall", bay, error));
    EXPECT_EQ(bay.size(), 4);

    // The merge log is the golden one, and the stored version keeps its JSON.
    const std::string text = withoutRunFacts(log.formatMergeLogText().toStdString());
    if (std::getenv("UPDATE_GOLDEN"))
        std::ofstream(data("maintenance-log.txt")) << text;
    EXPECT_EQ(text, readText(data("maintenance-log.txt")));
    std::ofstream(scratch / "merge-log.json") << xpath(merged, "/Room_Project/Last_Merge_Log");
    const Support::ProcessResult python =
        Support::run({"/usr/bin/python3", "-c",
                      "import json, sys; log = json.load(open(sys.argv[1])); "
                      "print(sorted(h['key'] for h in log['headers']), "
                      "[s['count'] for s in log['summary'] if s['text'] == 'Change Requests'])",
                      scratch / "merge-log.json"});
    EXPECT_EQ(python.output, "['Hostname', 'Model Revision Number', 'Username'] [1]\n");
    EXPECT_EQ(mergedIds.size(), 1);

    // The request carries the delta of the merge, which holds what it added.
    QJsonArray requests;
    ASSERT_TRUE(client->listChangeRequests(modelId, false, requests, error)) << error.toStdString();
    ASSERT_EQ(requests.size(), 1);
    const std::string deltaId = requests[0].toObject().value("ModelDeltaFileID").toString().toStdString();
    ASSERT_FALSE(deltaId.empty());
    const Support::ProcessResult delta =
        store.curl({"-f", "-o", scratch / "merge.delta", "-H", "Authorization: Bearer " + client->token().toStdString(),
                    store.url() + "/api/8/files/ModelDeltaFiles/" + deltaId});
    ASSERT_EQ(delta.exitCode, 0) << delta.output;
    EXPECT_EQ(xpath(scratch / "merge.delta", "count(//*[@id='NEW-CAB-1'])"), "1");

    // The request is merged: a second run finds nothing to do and uploads nothing.
    Utilities::ToolLog second;
    QString secondVersion;
    ASSERT_TRUE(maintain(second, secondVersion, error)) << error.toStdString();
    fetchLatest("again");
    EXPECT_EQ(revision, first + 1);
    EXPECT_TRUE(second.summary.isEmpty());
}

namespace {

std::string writeRequest(const Support::TempDir& folder, const std::string& name, const std::string& changes)
{
    std::ofstream(folder / name) << R"({"CR": {"Description": ")" << name << R"("}, "changes": [)" << changes << "]}";
    return folder / name;
}

} // namespace

TEST_F(MaintenanceTest, CabinetsOfTheRoomAndTheBayStayConstantOverMovesAndAFailedUpload)
{
    QString error, versionId;
    const auto bayItems = [&] {
        QJsonArray bay;
        EXPECT_TRUE(client->listLoadingBayAssets("", bay, error)) << error.toStdString();
        return bay;
    };
    const auto total = [&](const std::string& name) {
        const std::string room = fetchLatest(name);
        return std::stoi(xpath(room, "count(//Cabinet)")) + static_cast<int>(bayItems().size());
    };
    const int before = total("before");
    EXPECT_EQ(bayItems().size(), 0);

    post({writeRequest(scratch, "to-bay.json",
                       R"({"name": "Move Cabinet to Loading Bay", "cabinet": {"entityID": "cab-5"}})")});
    Utilities::ToolLog first;
    ASSERT_TRUE(maintain(first, versionId, error)) << error.toStdString();
    EXPECT_EQ(total("parked"), before);
    ASSERT_EQ(bayItems().size(), 1);
    const QJsonObject parked = bayItems()[0].toObject();
    EXPECT_EQ(parked.value("EntityID").toString(), "cab-5");

    // Back from the bay, first while another user holds the room: that upload fails and changes nothing.
    post({writeRequest(
        scratch, "from-bay.json",
        R"({"name": "Install New Cabinet", "floorID": "floor", "tile": "A02", "cabinet": {"EntityType": "Cabinet", "IsLoadingBayItem": true, "FileId": ")" +
            parked.value("File Id").toString().toStdString() + R"(", "LoadingBayID": ")" +
            parked.value("_id").toString().toStdString() + R"("}},
                          {"name": "Move Cabinet to Loading Bay", "cabinet": {"entityID": "cab-6"}})")});
    ASSERT_EQ(store.addUser("bob", password, "3,6"), 0);
    ModelStoreRoomRestClient bob(QString::fromStdString(store.url()), {}, true);
    ASSERT_TRUE(bob.logIn("bob", QString::fromStdString(password), error));
    bool locked = false;
    ASSERT_TRUE(bob.lockModel(modelId, error, false, locked) && locked);
    Utilities::ToolLog refused;
    EXPECT_FALSE(maintain(refused, versionId, error));
    EXPECT_EQ(total("refused"), before);
    EXPECT_EQ(bayItems().size(), 1) << "cab-6 left the bay again, and cab-5 is still there";
    EXPECT_EQ(store.sqlite("SELECT count(*) FROM files WHERE bucket = 'LoadingBayFiles'").output, "1\n")
        << "and so did its file";

    bool unlocked = false;
    ASSERT_TRUE(bob.unlockModel(modelId, error, unlocked));
    Utilities::ToolLog returned;
    ASSERT_TRUE(maintain(returned, versionId, error)) << error.toStdString();
    const std::string room = fetchLatest("returned");
    EXPECT_EQ(xpath(room, "//Cabinet[@id='cab-5']/Placement/Floor_Tile"), "A02");
    EXPECT_EQ(xpath(room, "count(//Cabinet[@id='cab-6'])"), "0");
    EXPECT_EQ(total("returned"), before);
    ASSERT_EQ(bayItems().size(), 1);
    EXPECT_EQ(bayItems()[0].toObject().value("EntityID").toString(), "cab-6");
}

TEST_F(MaintenanceTest, AStoreStoppedMidMergeLosesNothingAndTheNextRunMakesItWhole)
{
    QString error, versionId;
    const auto total = [&](const std::string& name) {
        QJsonArray bay;
        EXPECT_TRUE(client->listLoadingBayAssets("", bay, error)) << error.toStdString();
        return std::stoi(xpath(fetchLatest(name), "count(//Cabinet)")) + static_cast<int>(bay.size());
    };
    const int before = total("before");
    std::string moves;
    for (const char* cabinet : {"cab-1", "cab-2", "cab-3", "cab-4", "cab-5", "cab-6"})
        moves += std::string(moves.empty() ? "" : ",") +
                 R"({"name": "Move Cabinet to Loading Bay", "cabinet": {"entityID": ")" + cabinet + R"("}})";
    post({writeRequest(scratch, "six-to-bay.json", moves)});

    // The store dies as soon as it has taken the first cabinet into its bay, before the merged version is stored.
    std::atomic<bool> killed = false;
    std::thread watcher([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            if (store.log().find("/api/8/addAssetToLoadingBay 200") != std::string::npos) {
                store.kill();
                killed = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    Utilities::ToolLog interrupted;
    EXPECT_FALSE(maintain(interrupted, versionId, error));
    watcher.join();
    ASSERT_TRUE(killed);

    store.start();
    client->setUrl(QUrl(QString::fromStdString(store.url())));
    ASSERT_TRUE(client->logIn("ada", QString::fromStdString(password), error)) << error.toStdString();
    Utilities::ToolLog recovery;
    ASSERT_TRUE(maintain(recovery, versionId, error)) << error.toStdString();
    EXPECT_EQ(total("recovered"), before);
    EXPECT_EQ(xpath(fetchLatest("final"), "count(//Cabinet)"), "0") << recovery.formatMergeLogText().toStdString();
}

namespace {

/// Python's http.server before the real store: it passes every request on, but answers the listing of change
/// requests with a failure.
constexpr const char* refusingProxy = R"(
import http.server, ssl, sys, urllib.request, urllib.error
store = sys.argv[1]
context = ssl.create_default_context(cafile=sys.argv[2])
context.check_hostname = False
class Proxy(http.server.BaseHTTPRequestHandler):
    def forward(self, body):
        if self.path.endswith('/listChangeRequests'):
            return self.answer(500, b'{"error": "The change requests cannot be read"}', 'application/json')
        headers = {k: v for k, v in self.headers.items() if k.lower() in ('content-type', 'authorization')}
        request = urllib.request.Request(store + self.path, data=body, headers=headers, method=self.command)
        try:
            with urllib.request.urlopen(request, context=context) as reply:
                self.answer(reply.status, reply.read(), reply.headers.get('Content-Type', ''))
        except urllib.error.HTTPError as refused:
            self.answer(refused.code, refused.read(), refused.headers.get('Content-Type', ''))
    def answer(self, status, body, kind):
        self.send_response(status)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        self.forward(self.rfile.read(int(self.headers.get('Content-Length', 0))))
    def do_PUT(self):
        self.do_POST()
    def do_GET(self):
        self.forward(None)
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Proxy)
sys.stdout.write('Listening on %d\n' % server.server_address[1])
sys.stdout.flush()
server.serve_forever()
)";

} // namespace

TEST_F(MaintenanceTest, AListingThatFailedStaysAFailureAfterAGoodUpload)
{
    Support::Process proxy({Support::pythonPath(), "-c", refusingProxy, store.url(), store.certificate()});
    std::smatch port;
    std::string output;
    ASSERT_TRUE(Support::waitUntil([&] {
        output = proxy.output();
        return proxy.hasEnded() || std::regex_search(output, port, std::regex("Listening on (\\d+)\n"));
    }));
    ASSERT_FALSE(port.empty()) << output;
    ModelStoreRoomRestClient viaProxy(QString::fromStdString("http://127.0.0.1:" + port[1].str()), {}, true);
    QString error;
    ASSERT_TRUE(viaProxy.logIn("ada", QString::fromStdString(password), error)) << error.toStdString();

    // A strip with free sockets, so that the run changes the room by plugging in the server's cords.
    ModelDatabaseImporter importer(&viaProxy);
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(scratch / "Hall.xml")));
    EntityModel::Entity* strip = importer.getLoadedModel()->findEntity("ps-1");
    ASSERT_NE(strip, nullptr);
    strip->setValue(EntityModel::TypeRef("Number of Sockets"), "8");
    Utilities::ToolLog log;
    QString versionId;
    QVector<QString> merged;
    EXPECT_FALSE(
        importer.performModelMaintenance(modelId, versionId, false, error, log, {.autoConnectIT = true}, merged));
    EXPECT_THAT(error.toStdString(), testing::HasSubstr("The change requests cannot be read"));
    EXPECT_THAT(log.formatMergeLogText().toStdString(), testing::HasSubstr("Uploaded as a new version."));
    fetchLatest("after");
    EXPECT_EQ(revision, 2) << "the connected cords were stored all the same";
}

TEST_F(MaintenanceTest, OneUndoTakesBackTheWholeRunAndAStoredRunLeavesNoHistory)
{
    post({data("changes.json")});
    const auto load = [&] {
        ModelDatabaseImporter importer(client.get());
        EXPECT_TRUE(importer.prepareNewModel(QString::fromStdString(scratch / "Hall.xml")));
        return importer.getLoadedModel()->copy();
    };
    const EntityModel::EntityPtr before = load();
    before->findEntity("ps-1")->setValue(EntityModel::TypeRef("Number of Sockets"), "8");

    // Merged and connected but not stored: the run is one step, and its undo gives back the room as it was.
    ModelDatabaseImporter importer(client.get());
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(scratch / "Hall.xml")));
    EntityModel::Entity& room = *importer.getLoadedModel();
    room.findEntity("ps-1")->setValue(EntityModel::TypeRef("Number of Sockets"), "8");
    room.undoStack().clearStacks();
    Utilities::ToolLog log;
    QString versionId, error;
    QVector<QString> merged;
    ASSERT_TRUE(importer.performModelMaintenance(modelId, versionId, false, error, log,
                                                 {.autoConnectIT = true, .uploadChangedModel = false}, merged))
        << error.toStdString();
    EXPECT_THAT(log.formatMergeLogText().toStdString(), testing::HasSubstr("Auto connected"));
    EXPECT_NE(room.findEntity("NEW-CAB-1"), nullptr);
    EXPECT_EQ(room.undoStack().getUndoStackSize(), 1u);
    ASSERT_TRUE(room.undoStack().undo());
    EXPECT_TRUE(room.isEqual(*before));

    // Stored as a new version: the room starts again without recorded changes.
    ModelDatabaseImporter stored(client.get());
    ASSERT_TRUE(stored.prepareNewModel(QString::fromStdString(scratch / "Hall.xml")));
    merged.clear();
    ASSERT_TRUE(stored.performModelMaintenance(modelId, versionId, false, error, log, {}, merged))
        << error.toStdString();
    EXPECT_EQ(merged.size(), 1);
    EXPECT_EQ(stored.getLoadedModel()->undoStack().getUndoStackSize(), 0u);
    EXPECT_FALSE(stored.getLoadedModel()->undoStack().undo());
}

TEST_F(MaintenanceTest, ALibraryPackageWhoseItemFileFailsGivesTheStandardConfigurationNamedLikeIt)
{
    QString error, fileId;
    const QString item = client->addLibraryItem({{"Library_Path", "Cabinets/Acme/Std"}}, {}, error);
    ASSERT_FALSE(item.isEmpty()) << error.toStdString();
    // The item file does not read; of its two standard configurations the one named like it comes first in the
    // package, so that taking the last one found would give the other.
    const std::string package = scratch / "Std.item";
    const Support::ProcessResult zipped = Support::run(
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
         "    z.writestr('Std.xml', '<Cabinet id=')\n"
         "    z.writestr('Std/Standard Configurations/Std.xml', '<Cabinet id=\"lib-own\" Name=\"Own\"/>')\n"
         "    z.writestr('Std/Standard Configurations/Zed.xml', '<Cabinet id=\"lib-zed\" Name=\"Zed\"/>')\n",
         package});
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    ASSERT_TRUE(client->uploadFile(QString::fromStdString(package), item + ".item", "LibraryItemFiles", fileId, error))
        << error.toStdString();
    post({writeRequest(
        scratch, "standard.json",
        R"({"name": "Install New Cabinet", "floorID": "floor", "tile": "B03", "cabinet": {"EntityType": "Cabinet", "EntityID": "NEW-STD", "Library_Path": "Cabinets/Acme/Std"}})")});

    Utilities::ToolLog log;
    QString versionId;
    ASSERT_TRUE(maintain(log, versionId, error)) << error.toStdString();
    const std::string room = fetchLatest("standard");
    EXPECT_EQ(xpath(room, "//Cabinet[@id='NEW-STD']/Identification/Name"), "Own");
    const std::string text = log.formatMergeLogText().toStdString();
    EXPECT_THAT(text, testing::HasSubstr("Loaded library item from model store: Cabinets/Acme/Std"));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("Failed to load library item from model store")));
}

TEST_F(MaintenanceTest, ALibraryPackageWithoutAStandardConfigurationIsAFailureAndTheCabinetComesFromTheDefault)
{
    QString error, fileId;
    const QString item = client->addLibraryItem({{"Library_Path", "Cabinets/Acme/Bare"}}, {}, error);
    ASSERT_FALSE(item.isEmpty()) << error.toStdString();
    // The item file does not read, and the package holds no standard configuration to take its place.
    const std::string package = scratch / "Bare.item";
    const Support::ProcessResult zipped =
        Support::run({"/usr/bin/python3", "-c",
                      "import sys, zipfile\n"
                      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                      "    z.writestr('Bare.xml', '<Cabinet id=')\n",
                      package});
    ASSERT_EQ(zipped.exitCode, 0) << zipped.output;
    ASSERT_TRUE(client->uploadFile(QString::fromStdString(package), item + ".item", "LibraryItemFiles", fileId, error))
        << error.toStdString();
    post({writeRequest(
        scratch, "bare.json",
        R"({"name": "Install New Cabinet", "floorID": "floor", "tile": "B04", "cabinet": {"EntityType": "Cabinet", "EntityID": "NEW-BARE", "Library_Path": "Cabinets/Acme/Bare"}})")});

    Utilities::ToolLog log;
    QString versionId;
    ASSERT_TRUE(maintain(log, versionId, error)) << error.toStdString();
    const std::string room = fetchLatest("bare");
    EXPECT_EQ(xpath(room, "count(//Cabinet[@id='NEW-BARE'])"), "1");
    const std::string text = log.formatMergeLogText().toStdString();
    // The merge log's words as the logs that the store keeps have always had them.
    EXPECT_THAT(text, testing::HasSubstr("Failed to load library item from model store: Failed for find standard "
                                         "configuration for cabinet."));
    EXPECT_THAT(text, testing::HasSubstr(" from Default: 1"));
}
