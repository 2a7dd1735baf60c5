#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntityLoader.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Support/Environment.h"

#include <QFile>
#include <QJsonDocument>
#include <gmock/gmock.h>

#include "EntityModel/EntitySaver.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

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
        if (importer.getLoadedModel())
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

    // The request is merged: a second run finds nothing to do and uploads nothing.
    Utilities::ToolLog second;
    QString secondVersion;
    ASSERT_TRUE(maintain(second, secondVersion, error)) << error.toStdString();
    fetchLatest("again");
    EXPECT_EQ(revision, first + 1);
    EXPECT_TRUE(second.summary.isEmpty());
}
