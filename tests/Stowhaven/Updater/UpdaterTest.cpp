#include "EntityModel/DataDefinitions.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Updater/ModelDatabaseUpdater.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Support/Environment.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

using namespace ModelServer;
using ModelStoreTesting::StoreServerRun;
using testing::HasSubstr;

namespace {

const std::string password = "a long enough secret";

class UpdaterTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.addUser("root", password, "3,6,8"), 0);
        store.start();
        client = std::make_unique<ModelStoreRoomRestClient>(QString::fromStdString(store.url()),
                                                            std::set<ModelStoreUserRole>{}, true);
        QString error;
        ASSERT_TRUE(client->logIn("root", QString::fromStdString(password), error)) << error.toStdString();
    }

    QString upload(const std::string& name)
    {
        const std::string path = scratch / (name + ".xml");
        std::ofstream(path) << R"(<Room_Project><Room Width="6" Height="3" Depth="6"/></Room_Project>)";
        ModelDatabaseImporter importer(client.get());
        EXPECT_TRUE(importer.prepareNewModel(QString::fromStdString(path)));
        QString error;
        EXPECT_TRUE(importer.addNewModel({.comment = "First"}, error, true)) << error.toStdString();
        return QString::fromStdString(
            EntityModel::getStringValue(importer.getLoadedModel(), "Model Store Record.Model Id"));
    }

    StoreServerRun store;
    Support::TempDir scratch;
    std::unique_ptr<ModelStoreRoomRestClient> client;
};

} // namespace

TEST_F(UpdaterTest, AStoreOfSchemaZeroIsMigratedThroughEveryStep)
{
    // A store made older by hand: its files in the shared bucket "fs", and its records as the old schema kept them.
    QString error;
    const auto send = [&](const std::string& name, const std::string& content) {
        Support::writeFile(scratch / name, content);
        QString id;
        EXPECT_TRUE(
            client->uploadFile(QString::fromStdString(scratch / name), QString::fromStdString(name), "fs", id, error))
            << error.toStdString();
        return id.toStdString();
    };
    const std::string modelFile = send("old.room", "an old model"), image = send("old.png", "an old image"),
                      results = send("old_results.zip", "old results"), geometry = send("roomGeometry.json", "{}"),
                      texture = send("brick.png", "a brick texture"), bayFile = send("bay.xml", "<IT_Equipment/>"),
                      libraryTexture = send("front.png", "a front texture");
    ModelFiles none;
    const std::string model = client
                                  ->addModel({{"Name", "Old hall"}},
                                             {{"File Id", QString::fromStdString(modelFile)},
                                              {"Image Id", QString::fromStdString(image)},
                                              {"Results File Id", QString::fromStdString(results)}},
                                             {}, none, error)
                                  .toStdString();
    ASSERT_FALSE(model.empty()) << error.toStdString();
    const std::string version = store.sqlite("SELECT id FROM versions").output.substr(0, 24);
    const auto sql = [&](const std::string& statement) {
        const Support::ProcessResult done = store.sqlite(statement);
        ASSERT_EQ(done.exitCode, 0) << statement << "\n" << done.output;
    };
    // An old store has no version of its data: a new one is made at this software's.
    sql("DELETE FROM settings WHERE key = 'databaseVersion'");
    sql("UPDATE versions SET manifest = '{\"Files\":[{\"Category\":\"fs\",\"Name\":\"old.room\",\"Id\":\"" + modelFile +
        "\",\"Description\":\"\"}]}'");
    const auto document = [&](const std::string& collection, const std::string& id, const std::string& owner,
                              const std::string& json) {
        sql("INSERT INTO documents (collection, id, model, json) VALUES ('" + collection + "', '" + id + "', '" +
            owner + "', '" + json + "')");
    };
    document("roomSummaries", "s1", model,
             R"({"Version Id":")" + version + R"(","Summary":{"Number_of_Cabinets":2},"Summary30":{"Free_Slots":9}})");
    // A second summary of the same version that disagrees with the first is left as it is.
    document("roomSummaries", "s2", model, R"({"Version Id":")" + version + R"(","Summary":{"Number_of_Cabinets":3}})");
    document("roomGeometry", "g1", model, R"({"Version Id":")" + version + R"(","File Id":")" + geometry + R"("})");
    document("assetRecords", "a1", model,
             R"({"Version Id":")" + version +
                 R"(","Entity ID":"cab-1","Unique ID":"U1","Asset Number":"7","Asset_Number":"8","Texture_File":")" +
                 texture + R"("})");
    document("loadingBay", "lb1", "",
             R"({"_id":"lb1","File Id":")" + bayFile +
                 R"(","Room":"Old hall","Entity Type":"IT_Equipment","Unique ID":"LB-1","IT Equipments":[]})");
    document("libraryItems", "li1", "",
             R"({"_id":"li1","Library Path":"Cabinets/Acme/Old","FrontTextureFile":")" + libraryTexture + R"("})");
    document(
        "changeRequests", "cr1", model,
        R"({"_id":"cr1","ChangeNumber":"1","CR":{"TrackingID":"T1"},"Gateway Data":{"External ID 1":"G-7","External ID 2":42},"changes":[]})");
    // What the gateway kept beside the ids, and an id that the header holds with another value, are not lost.
    document(
        "changeRequests", "cr2", model,
        R"({"_id":"cr2","ChangeNumber":"2","CR":{"ExternalID1":"H-1"},"Gateway Data":{"External ID 1":"G-8","External ID 2":"G-9","Source":"SNMP"},"changes":[]})");
    document("cabinetOwnership", "o1", model, R"({"Cabinet":"cab-1","Access":"ReadOnly"})");
    document("cabinetOwnership", "o2", model, R"({"Cabinet":"cab-2","Access":"ReadWrite"})");
    sql(R"(INSERT INTO settings (key, json) VALUES ('options', '{"Installation Status Types":[{"Name":"Planned","Behaviour":"Planned"},{"Name":"Live","Behaviour":"Installed","Description":"In use"}],"Display Properties":[{"EntityType":"Cabinet","Rule":"%Row%"}],"Custom Properties":[{"EntityType":"Cabinet","Name":"Owner"}]}'))");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ModelDatabaseUpdater updater(client.get());
    EXPECT_TRUE(updater.updateSchema(0, error)) << error.toStdString();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Each line begins with the time of day alone.
    EXPECT_THAT(output, testing::MatchesRegex("([0-9]{2}:[0-9]{2}:[0-9]{2}> [^\n]*\n)+"));
    EXPECT_THAT(output, HasSubstr("> Move Model Version files to named GridFS Buckets\n"));
    EXPECT_THAT(output, HasSubstr(">   Moving: Model Versions File Id to ModelFiles\n"));
    EXPECT_THAT(output, HasSubstr(">     Moved: Model Versions Image Id to ModelImageFiles\n"));
    EXPECT_THAT(output, HasSubstr("Assets Texture_File,Front_And_Rear_Texture_File,Front_Texture_File"));
    EXPECT_THAT(output, HasSubstr(">     Decouple Model and Results Files\n"));
    EXPECT_THAT(output, HasSubstr(">     Decoupled Model and Results Files\n"));
    EXPECT_THAT(output, HasSubstr(">     Installtion Status Description Added\n"));

    // Judged in the store's own file.
    const auto query = [&](const std::string& statement) { return store.sqlite(statement).output; };
    EXPECT_EQ(query("SELECT bucket || ' ' || name FROM files ORDER BY name"),
              "LoadingBayFiles bay.xml\nTextureFiles brick.png\nTextureFiles front.png\nModelImageFiles old.png\n"
              "ModelFiles old.room\nResultFiles old_results.zip\nRoomGeometryFiles roomGeometry.json\n");
    EXPECT_EQ(query("SELECT json_extract(f.value, '$.Category') || ' ' || json_extract(f.value, '$.Name') FROM "
                    "versions, json_each(versions.manifest, '$.Files') f"),
              "ModelFiles old.room\nRoomGeometryFiles roomGeometry.json\nResultFiles old_results.zip\n");
    EXPECT_EQ(query("SELECT json_extract(extra, '$.Summary.Number_of_Cabinets'), json_extract(extra, "
                    "'$.Summary30.Free_Slots'), json_type(extra, '$.\"Results File Id\"') FROM versions"),
              "2|9|\n");
    EXPECT_EQ(query("SELECT id FROM documents WHERE collection IN ('roomSummaries', 'roomGeometry', "
                    "'assetRecords', 'cabinetOwnership')"),
              "s2\n");
    // A field that has its present name beside its old one, with another value, keeps both.
    EXPECT_EQ(
        query("SELECT json_extract(json, '$.assets[0].EntityID'), json_extract(json, '$.assets[0].Unique_ID'), "
              "json_type(json, '$.assets[0].\"Entity ID\"'), json_extract(json, '$.assets[0].\"Asset Number\"'), "
              "json_extract(json, '$.assets[0].Asset_Number') FROM documents WHERE collection = 'assets' AND id = '" +
              version + "'"),
        "cab-1|U1||7|8\n");
    EXPECT_EQ(query("SELECT json_extract(json, '$.EntityType'), json_extract(json, '$.Unique_ID'), json_type(json, "
                    "'$.ITEquipments') FROM documents WHERE collection = 'loadingBay'"),
              "IT_Equipment|LB-1|array\n");
    EXPECT_EQ(query("SELECT json_extract(json, '$.Library_Path') FROM documents WHERE collection = 'libraryItems'"),
              "Cabinets/Acme/Old\n");
    EXPECT_EQ(query("SELECT json_extract(json, '$.CR.ExternalID1'), json_extract(json, '$.CR.ExternalID2'), "
                    "json_type(json, '$.CR.ExternalID2'), json_extract(json, '$.\"Gateway Data\"') FROM documents "
                    "WHERE collection = 'changeRequests' ORDER BY id"),
              "G-7|42|text|\nH-1|G-9|text|{\"External ID 1\":\"G-8\",\"Source\":\"SNMP\"}\n");
    EXPECT_EQ(query("SELECT key || ' ' || json FROM settings ORDER BY key"),
              "customProperties [{\"EntityType\":\"Cabinet\",\"Name\":\"Owner\"}]\n"
              "displayNameRules [{\"EntityType\":\"Cabinet\",\"Rule\":\"%Row%\"}]\n"
              "options {\"Installation Status Types\":[{\"Behaviour\":\"Planned\",\"Description\":\"Planned "
              "(Planned)\",\"Name\":\"Planned\"},{\"Behaviour\":\"Installed\",\"Description\":\"In "
              "use\",\"Name\":\"Live\"}]}\n"
              "permissions:" +
                  model + " {\"ReadOnly\":[\"cab-1\"],\"ReadWrite\":[\"cab-2\"]}\n");

    // The files come from their new buckets, and the client reads the records in their present form.
    const auto fetch = [&](const std::string& bucket, const std::string& id) {
        return store
            .curl({"-f", "-H", "Authorization: Bearer " + client->token().toStdString(),
                   store.url() + "/api/8/files/" + bucket + "/" + id})
            .output;
    };
    EXPECT_EQ(fetch("ModelFiles", modelFile), "an old model");
    EXPECT_EQ(fetch("ResultFiles", results), "old results");
    EXPECT_EQ(fetch("LoadingBayFiles", bayFile), "<IT_Equipment/>");
    EXPECT_EQ(fetch("fs", modelFile), "");
    QStringList readOnly, readWrite;
    bool restricted = false;
    ASSERT_TRUE(client->getCabinetPermissions(QString::fromStdString(model), readOnly, readWrite, restricted, error));
    EXPECT_TRUE(restricted);
    EXPECT_EQ(readOnly, QStringList{"cab-1"});
    QJsonArray assets;
    ASSERT_TRUE(client->listAssets(QString::fromStdString(model), QString::fromStdString(version), assets, error));
    EXPECT_EQ(assets.size(), 1);

    // A second run finds nothing left to do, and changes nothing.
    const std::string before = query("SELECT json FROM documents ORDER BY collection, id") +
                               query("SELECT manifest || extra FROM versions") + query("SELECT * FROM settings");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(updater.updateSchema(0, error));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(query("SELECT json FROM documents ORDER BY collection, id") +
                  query("SELECT manifest || extra FROM versions") + query("SELECT * FROM settings"),
              before);

    // From version 8 on there is nothing to do.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(updater.updateSchema(8, error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(UpdaterTest, AFileMoveThatCannotFinishLeavesEveryFileWhereItsRowSays)
{
    QString error;
    std::vector<std::string> ids;
    std::map<std::string, std::string> contents;
    for (const std::string name : {"first.room", "second.room"}) {
        Support::writeFile(scratch / name, "the model " + name);
        QString id;
        ASSERT_TRUE(
            client->uploadFile(QString::fromStdString(scratch / name), QString::fromStdString(name), "fs", id, error))
            << error.toStdString();
        ModelFiles none;
        ASSERT_FALSE(
            client->addModel({{"Name", QString::fromStdString(name)}}, {{"File Id", id}}, {}, none, error).isEmpty())
            << error.toStdString();
        ids.push_back(id.toStdString());
        contents[id.toStdString()] = "the model " + name;
    }
    std::ranges::sort(ids);
    // The later file is the one that cannot move, so the earlier one has moved by then.
    const std::string blocked = store.dataFolder() + "/blobs/ModelFiles/" + ids[1];
    const auto buckets = [&] { return store.sqlite("SELECT bucket FROM files ORDER BY id").output; };
    const auto fetch = [&](const std::string& bucket, const std::string& id) {
        return store
            .curl({"-f", "-H", "Authorization: Bearer " + client->token().toStdString(),
                   store.url() + "/api/8/files/" + bucket + "/" + id})
            .output;
    };
    ModelDatabaseUpdater updater(client.get());
    const auto move = [&] {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool moved = updater.moveFiles("Model Versions", "ModelFiles", {"File Id"}, error);
        testing::internal::GetCapturedStdout();
        return std::pair{moved, testing::internal::GetCapturedStderr()};
    };
    struct Case {
        const char* what;
        std::function<void()> block, unblock;
        const char* refusal;
    };
    const Case cases[] = {
        {"something lies where the file would go", [&] { std::filesystem::create_directories(blocked); },
         [&] { std::filesystem::remove(blocked); }, "Cannot move file"},
        {"the bucket has a file of that id",
         [&] {
             store.sqlite("INSERT INTO files (bucket, id, name, size, created) VALUES ('ModelFiles', '" + ids[1] +
                          "', 'other', 5, '')");
         },
         [&] { store.sqlite("DELETE FROM files WHERE bucket = 'ModelFiles'"); }, "has a file"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.what);
        each.block();
        error.clear();
        const auto [moved, failures] = move();
        EXPECT_FALSE(moved);
        EXPECT_THAT(failures, HasSubstr("Error: Failed to Move Model Versions File Id to ModelFiles"));
        EXPECT_THAT(error.toStdString(), HasSubstr(each.refusal));
        each.unblock();
        EXPECT_EQ(buckets(), "fs\nfs\n");
        for (const std::string& id : ids)
            EXPECT_EQ(fetch("fs", id), contents[id]);
    }
    EXPECT_TRUE(move().first) << error.toStdString();
    EXPECT_EQ(buckets(), "ModelFiles\nModelFiles\n");
    for (const std::string& id : ids)
        EXPECT_EQ(fetch("ModelFiles", id), contents[id]);
}

TEST_F(UpdaterTest, TheLoadingBayIsSavedAgainItemByItemAndAFileWithoutAnItemFails)
{
    QString error;
    const auto send = [&](const std::string& name, const std::string& content) {
        Support::writeFile(scratch / name, content);
        QString id;
        EXPECT_TRUE(client->uploadFile(QString::fromStdString(scratch / name), QString::fromStdString(name),
                                       "LoadingBayFiles", id, error))
            << error.toStdString();
        return id.toStdString();
    };
    // Entries as an older version left them: the first one's file gives its equipment no id of its own.
    const std::string server = send("server.xml", R"(<IT_Equipment Manufacturer="Acme" Model="S1"/>)"),
                      empty = send("empty.xml", "<Entities/>");
    const auto entry = [&](const std::string& id, const std::string& members) {
        const Support::ProcessResult done =
            store.sqlite("INSERT INTO documents (collection, id, model, json) VALUES ('loadingBay', '" + id +
                         "', '', '{\"_id\":\"" + id + "\"," + members + "}')");
        ASSERT_EQ(done.exitCode, 0) << done.output;
    };
    entry("lb1", R"("File Id":")" + server + R"(","Unique_ID":"LB-1","Model":"S1","EntityID":"old-1")");
    entry("lb2", R"("File Id":")" + empty + R"(","Unique_ID":"LB-2")");
    entry("lb3", R"("Unique_ID":"LB-3")");

    ModelDatabaseUpdater updater(client.get());
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(updater.updateLoadingBay());
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "    Error: Failed to update loading bay item the item's file holds no entity\n");
        // The entry shows the bay's name of its item; the first run finds the one that the old record gave.
        EXPECT_THAT(output, testing::ContainsRegex(run == 0 ? ">     Updated Loading Bay Item: LB-1 - S1\n$"
                                                            : ">     Updated Loading Bay Item: [^\n]+\n$"));
        EXPECT_EQ(std::ranges::count(output, '\n'), 1);
        EXPECT_THAT(output, testing::Not(HasSubstr("LB-2")));
        EXPECT_THAT(output, testing::Not(HasSubstr("LB-3")));
        // Each entry stays one entry, the first in the present format with a file of its own, the others as they were.
        EXPECT_EQ(store.sqlite("SELECT count(*) FROM documents WHERE collection = 'loadingBay'").output, "3\n");
        EXPECT_EQ(store
                      .sqlite("SELECT id || ' ' || json_extract(json, '$.EntityType') || ' ' || "
                              "(json_extract(json, '$.\"File Id\"') != '" +
                              server + "') FROM documents WHERE collection = 'loadingBay' AND id = 'lb1'")
                      .output,
                  "lb1 IT Equipment 1\n");
        EXPECT_EQ(
            store
                .sqlite("SELECT id || ' ' || ifnull(json_extract(json, '$.\"File Id\"'), '') FROM documents WHERE "
                        "collection = 'loadingBay' AND id != 'lb1' ORDER BY id")
                .output,
            "lb2 " + empty + "\nlb3 \n");
    }
}

TEST_F(UpdaterTest, AStepThatTheStoreRefusesFailsTheRunAndTheOthersStillRun)
{
    // Only role 8 may migrate: every step is refused, and each is still tried.
    ASSERT_EQ(store.addUser("clerk", password, "3,6"), 0);
    ModelStoreRoomRestClient clerk(QString::fromStdString(store.url()), {}, true);
    QString error;
    ASSERT_TRUE(clerk.logIn("clerk", QString::fromStdString(password), error)) << error.toStdString();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ModelDatabaseUpdater(&clerk).updateSchema(5, error));
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "    Failed to Decouple Model and Results Files\n    Failed to Merge Asset Data\n"
              "    Failed to Update Schema (Field Names)\n    Failed to Add Display Properties\n"
              "    Failed to Update Gateway Data Format\n    Failed to Update Cabinet Ownership\n"
              "    Failed to Add Installtion Status Description\n");
    EXPECT_THAT(output, testing::Not(HasSubstr("Move Room Summary")));
    EXPECT_THAT(output, HasSubstr("> Add Installation Status Description\n"));
    EXPECT_THAT(error.toStdString(), HasSubstr("Migrations need role 8"));
}

TEST_F(UpdaterTest, ReversioningGivesEachRoomANewRevisionOfThePresentDataVersion)
{
    const Support::ScopedVariable data("XDG_DATA_HOME", scratch / "data");
    const QString hall = upload("Hall"), annex = upload("Annex");
    testing::internal::CaptureStdout();
    ModelDatabaseUpdater updater(client.get());
    QString error;
    EXPECT_TRUE(updater.generateUpdatedModelVersions(error)) << error.toStdString();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_THAT(output, HasSubstr("> Update: Hall\n"));
    EXPECT_THAT(output, HasSubstr(">     Upload new version\n"));
    const QString comment = QString("Model updated to 2023.1 (%1)").arg(EntityModel::modelDataFactory().getVersion());
    for (const QString& model : {hall, annex}) {
        QJsonObject latest;
        ASSERT_TRUE(client->getLatestRoomVersion(model, false, latest, error));
        EXPECT_EQ(latest.value("Revision Number").toInt(), 2);
        EXPECT_EQ(latest.value("Comment").toString(), comment);
        EXPECT_TRUE(latest.value("Comment").toString().startsWith("Model updated to 2023.1 ("));
        QStringList categories;
        for (const QJsonValue& file : latest.value("Manifest").toObject().value("Files").toArray())
            if (file.toObject().value("Name").toString() == "roomGeometry.json")
                categories << file.toObject().value("Category").toString();
        EXPECT_EQ(categories, QStringList{"RoomGeometryFiles"}) << "the new version has the room's geometry";
        bool lockedElsewhere = false;
        QJsonObject info;
        EXPECT_TRUE(client->isModelLocked(model, info, error, lockedElsewhere));
        EXPECT_FALSE(lockedElsewhere);
    }
    // The fetch before each new version goes through the one model cache that downloads and uploads share.
    EXPECT_TRUE(std::filesystem::exists(ModelCache().getModelDBCacheFolderName(hall) + "/manifest.json"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "data/Orvix/ModelCache")) << "a second cache beside the first";
}

// Another user's lock, which the store lets the updater's administrator release, is broken, logged with the text of
// the refusal, and the room gets its new version all the same.
TEST_F(UpdaterTest, ReversioningBreaksALockThatTheStoreReleases)
{
    const Support::ScopedVariable data("XDG_DATA_HOME", scratch / "data");
    const QString hall = upload("Hall");
    ASSERT_EQ(store.addUser("bob", password, "3,6"), 0);
    ModelStoreRoomRestClient bob(QString::fromStdString(store.url()), {}, true);
    QString error;
    ASSERT_TRUE(bob.logIn("bob", QString::fromStdString(password), error)) << error.toStdString();
    bool acquired = false;
    ASSERT_TRUE(bob.lockModel(hall, error, false, acquired)) << error.toStdString();
    ASSERT_TRUE(acquired);

    testing::internal::CaptureStdout();
    ModelDatabaseUpdater updater(client.get());
    const bool updated = updater.generateUpdatedModelVersions(error);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(updated) << error.toStdString() << output;
    EXPECT_THAT(output, HasSubstr("> Break Lock: "));
    QJsonObject latest;
    ASSERT_TRUE(client->getLatestRoomVersion(hall, false, latest, error));
    EXPECT_EQ(latest.value("Revision Number").toInt(), 2);
}

TEST_F(UpdaterTest, ALibraryUploadDeletesOnlyAfterAWholeRun)
{
    Support::writeFile(scratch / "library/Cabinets/Acme/X9.xml", R"(<Cabinet Manufacturer="Acme" Model="X9"/>)");
    Support::writeFile(scratch / "library/Equipment/Acme/S1.xml", R"(<IT_Equipment Manufacturer="Acme" Model="S1"/>)");
    QString error;
    const QString removed = client->addLibraryItem({{"Library_Path", "Cabinets/Acme/Removed"}}, {}, error);
    ASSERT_FALSE(removed.isEmpty()) << error.toStdString();
    const auto stored = [&] {
        QJsonArray index;
        EXPECT_TRUE(client->getLibraryIndex("", index, error));
        QStringList paths;
        for (const QJsonValue& item : index)
            paths << item.toObject().value("Library_Path").toString();
        paths.sort();
        return paths.join(" ").toStdString();
    };
    const LibraryManager::LibraryManager library(scratch / "library");
    ModelDatabaseUpdater updater(client.get());
    const auto save = [&](const bool* cancel) {
        testing::internal::CaptureStdout();
        const bool saved = updater.saveLibraryToStore(library, "", cancel);
        testing::internal::GetCapturedStdout();
        return saved;
    };
    const bool cancelled = true;
    EXPECT_FALSE(save(&cancelled));
    EXPECT_EQ(stored(), "Cabinets/Acme/Removed");

    // An item whose file went away after the library was read fails the run, which then deletes nothing.
    ASSERT_EQ(library.records().size(), 2u);
    std::filesystem::rename(scratch / "library/Equipment/Acme/S1.xml", scratch / "S1.xml");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save(nullptr));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Failed to Upload Library: "));
    EXPECT_THAT(stored(), HasSubstr("Cabinets/Acme/Removed"));

    std::filesystem::rename(scratch / "S1.xml", scratch / "library/Equipment/Acme/S1.xml");
    EXPECT_TRUE(save(nullptr));
    EXPECT_EQ(stored(), "Cabinets/Acme/X9 Equipment/Acme/S1");
    QJsonObject item;
    ASSERT_TRUE(client->getLibraryItem("Cabinets/Acme/X9", item, error));
    QString fileId;
    EXPECT_TRUE(client->hasFile(item.value("_id").toString() + ".item", "LibraryItemFiles", fileId, error));
    EXPECT_FALSE(fileId.isEmpty());
    // The catalogue's record, and what the item describes as its details.
    EXPECT_EQ(item.value("Type").toString(), "Cabinet");
    EXPECT_EQ(item.value("Library_File_Path").toString().toStdString(), scratch / "library/Cabinets/Acme/X9.xml");
    EXPECT_EQ(item.value("Details").toObject().value("EntityType").toString(), "Cabinet");
    EXPECT_EQ(item.value("Details").toObject().value("Library_Path").toString(), "Cabinets/Acme/X9");

    // A type that has no items in the store is sent nowhere.
    const EntityModel::EntityPtr pdu = EntityModel::modelDataFactory().createNewEntity(EntityModel::TypeRef("PDU"));
    QString pduId;
    const std::string before = store.log();
    EXPECT_TRUE(ModelDatabaseImporter(client.get()).addLibraryItem(pdu.get(), pdu.get(), "", "PDUs/P1", pduId, error));
    EXPECT_TRUE(pduId.isEmpty());
    EXPECT_EQ(store.log(), before);
}
