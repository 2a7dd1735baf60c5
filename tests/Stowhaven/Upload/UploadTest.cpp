#include "EntityModel/ChangeManager.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/EntitySaver.h"
#include "Foundation/Profiling/ProfileManager.h"
#include "Geometry/RoomConstructor/RoomGeometryBuilder.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/EditorContext.h"
#include "Stowhaven/JSONShapeGenerator.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Stowhaven/Upload/SlotSpaceHandler.h"
#include "Support/Environment.h"
#include "Support/SilentProgress.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <map>
#include <regex>

using namespace ModelServer;
using ModelStoreTesting::StoreServerRun;
using testing::HasSubstr;

namespace {

const std::string password = "a long enough secret";

/// A store with an editor, and a room file with results in the folder of its version.
class UploadTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(store.addUser("ada", password, "3,6"), 0);
        store.start();
        client = std::make_unique<ModelStoreRoomRestClient>(QString::fromStdString(store.url()),
                                                            std::set<ModelStoreUserRole>{}, true);
        QString error;
        ASSERT_TRUE(client->logIn("ada", QString::fromStdString(password), error)) << error.toStdString();
    }

    std::string writeRoom(const std::string& items)
    {
        const std::string path = scratch / "Hall.xml";
        std::ofstream(path)
            << R"(<Room_Project><Solution_Control/><Room Name="Hall" Width="12" Height="3" Depth="12" Design_Max_Capacity="40">)"
            << items << "</Room></Room_Project>";
        return path;
    }

    std::string sha256(const std::string& path) { return Support::run({"sha256sum", path}).output.substr(0, 64); }

    /// The file of that category of the latest version, by curl.
    std::string fetch(const QJsonObject& version, const QString& category, const std::string& target)
    {
        QString fileId;
        for (const QJsonValue& file : version.value("Manifest").toObject().value("Files").toArray())
            if (file.toObject().value("Category").toString() == category)
                fileId = file.toObject().value("Id").toString();
        const Support::ProcessResult fetched =
            store.curl({"-f", "-o", target, "-H", "Authorization: Bearer " + client->token().toStdString(),
                        store.url() + "/api/8/files/" + category.toStdString() + "/" + fileId.toStdString()});
        EXPECT_EQ(fetched.exitCode, 0) << category.toStdString() << fetched.output;
        return target;
    }

    int count(const std::string& text, const std::string& part)
    {
        int found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

    StoreServerRun store;
    Support::TempDir scratch;
    std::unique_ptr<ModelStoreRoomRestClient> client;
};

/// Keeps the stage messages and counts the steps that the store client's transfers report (a transfer counts to 100).
class TransferProgress : public Support::SilentProgress {
public:
    QStringList messages;
    int transfers = 0;

private:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& records) override
    {
        for (const Tools::Progress::ProgressInfo& record : records)
            if (const auto* message = record.as<Tools::Progress::Message>())
                messages << QString::fromStdString(message->getData());
            else if (const auto* total = record.as<Tools::Progress::TotalProgressSteps>();
                     total && total->getData() == 100)
                ++transfers;
    }
};

} // namespace

TEST_F(UploadTest, StoresAVersionWithItsResultsChecksAndAssets)
{
    // Two cabinets that overlap, two servers that show one texture, and 2997 grilles: 3001 assets, one more than a
    // batch takes.
    std::string items = R"(<Cabinet Name="A1" X_Location="1" Z_Location="1"/><Cabinet Name="A2" X_Location="1.3"
                              Z_Location="1"/>)";
    for (const char* name : {"Loose 1", "Loose 2"})
        items += std::string("<IT_Equipment Name=\"") + name +
                 "\" X_Location=\"5\" Front_Texture=\"Hall/textures/door.png\"/>";
    for (int i = 0; i < 2997; ++i)
        items += "<Floor_Grille Width=\"0.1\" Depth=\"0.1\" X_Location=\"" + std::to_string(0.19 * (i % 50)) +
                 "\" Z_Location=\"" + std::to_string(2.5 + 0.15 * (i / 50)) + "\"/>";
    const std::string room = writeRoom(items);
    Support::writeFile(scratch / "Hall/Baseline/solution.dat", "results of the solve");
    Support::writeFile(scratch / "Hall/Baseline/Baseline.simulationresults", "the results without the model");
    Support::writeFile(scratch / "Hall/textures/floor.png", "texture");
    Support::writeFile(scratch / "Hall/textures/.hidden", "not uploaded");
    Support::writeFile(scratch / "Hall/textures/door.png", "the cabinets' door");

    RoomConstructor::RoomGeometryBuilder builder;
    RoomModelExtractor::JSONShapeGenerator generator;
    generator.setGeometryBuilder(&builder, nullptr);
    TransferProgress progress;
    ModelDatabaseImporter importer(client.get());
    importer.setGeometryGenerator(&generator);
    importer.setProgress(&progress);
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(room))) << importer.loadError().toStdString();
    EXPECT_TRUE(importer.hasResults());
    QString by, on, latest, local;
    EXPECT_FALSE(importer.getModelDetails(by, on, latest, local)) << "a model that the store does not know yet";
    QString error;
    ASSERT_TRUE(importer.addNewModel({.comment = "First",
                                      .resultsOption = ModelDatabaseImporter::ResultsOption::UncompressedResults,
                                      .generateErrors = true},
                                     error, true))
        << error.toStdString();
    // Each file of the package reports its transfer on the importer's display, and only while the upload runs.
    EXPECT_GE(progress.transfers, 3) << "the archive, the results and the room's geometry at least";
    EXPECT_TRUE(progress.messages.contains("Generate model geometry file."))
        << progress.messages.join(", ").toStdString();
    EXPECT_EQ(client->progress(), nullptr);
    const QString modelId =
        QString::fromStdString(EntityModel::getStringValue(importer.getLoadedModel(), "Model Store Record.Model Id"));
    QJsonObject first;
    ASSERT_TRUE(client->getLatestRoomVersion(modelId, false, first, error));

    // The archive is whole, and the one that was exported here, as the cache keeps it. Read from XML, it is named as
    // the archive of a room.
    const std::string archive = fetch(first, "ModelFiles", scratch / "fetched.room");
    EXPECT_EQ(Support::run({"unzip", "-t", archive}).exitCode, 0);
    const std::string cached = ModelCache().getModelDBCacheFolderName(modelId) + "/Hall.room";
    EXPECT_EQ(sha256(archive), sha256(cached));
    const std::string results = fetch(first, "ResultFiles", scratch / "results.zip");
    const Support::ProcessResult listing = Support::run({"unzip", "-l", results});
    EXPECT_THAT(listing.output, HasSubstr("Hall/Baseline/solution.dat"));
    EXPECT_EQ(Support::run({"unzip", "-t", results}).exitCode, 0);
    // The version's results file goes on its own, not in the results archive.
    EXPECT_THAT(listing.output, Not(HasSubstr(".simulationresults")));
    EXPECT_EQ(Support::readFile(fetch(first, "SimulationResults", scratch / "fetched.simulationresults")),
              "the results without the model");
    QStringList names;
    for (const QJsonValue& file : first.value("Manifest").toObject().value("Files").toArray())
        names << file.toObject().value("Name").toString();
    EXPECT_TRUE(names.contains("Hall.room")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("Hall/textures/floor.png")) << names.join(", ").toStdString();
    EXPECT_FALSE(names.contains("Hall/textures/.hidden"));
    EXPECT_TRUE(names.contains("Hall/Baseline/Baseline.simulationresults")) << names.join(", ").toStdString();

    // The overlap's rows, and the summaries.
    QStringList groups;
    for (const QJsonValue& row : first.value("Model Errors").toArray())
        groups << row.toObject().value("Error Group").toString() + ":" + row.toObject().value("Entity Name").toString();
    EXPECT_TRUE(groups.contains("Collisions:A1") || groups.contains("Collisions:A2"))
        << groups.join(", ").toStdString();
    EXPECT_EQ(first.value("Summary").toObject().value("Number_of_Cabinets").toInt(), 2);
    EXPECT_EQ(first.value("Summary").toObject().value("Free_Slots").toInt(), 84);
    EXPECT_DOUBLE_EQ(first.value("Summary90").toObject().value("Design_Max_Capacity").toDouble(), 40000) << "in W";

    // All assets, in two requests.
    QJsonArray assets;
    ASSERT_TRUE(client->listAssets(modelId, first.value("_id").toString(), assets, error));
    EXPECT_EQ(assets.size(), 3001);
    EXPECT_EQ(count(store.log(), "/api/8/addAssets 200"), 2);
    // The texture that both cabinets name is stored once.
    EXPECT_EQ(store.sqlite("SELECT count(*) FROM files WHERE bucket = 'TextureFiles' AND name = 'door.png'").output,
              "1\n");
    // The servers' records name it by its id in the store.
    const std::string door =
        store.sqlite("SELECT id FROM files WHERE bucket = 'TextureFiles' AND name = 'door.png'").output;
    QStringList named;
    for (const QJsonValue& asset : assets)
        if (asset.toObject().value("EntityType").toString() == "IT Equipment")
            named << asset.toObject().value("Front_Texture_File").toString();
    const QString doorId = QString::fromStdString(door).trimmed();
    EXPECT_EQ(named, (QStringList{doorId, doorId}));

    // A second upload is the next revision of the same model. Without a geometry generator it carries no summaries.
    importer.setGeometryGenerator(nullptr);
    ASSERT_TRUE(importer.addNewModel({.comment = "Second"}, error, true)) << error.toStdString();
    QJsonObject second;
    ASSERT_TRUE(client->getLatestRoomVersion(modelId, false, second, error));
    for (const char* key : {"Summary", "Summary30", "Summary60", "Summary90"})
        EXPECT_FALSE(second.contains(key)) << key;
    EXPECT_EQ(second.value("Revision Number").toInt(), first.value("Revision Number").toInt() + 1);
    EXPECT_EQ(EntityModel::getStringValue(importer.getLoadedModel(), "Model Store Record.Revision Number"),
              std::to_string(second.value("Revision Number").toInt()));

    // The upload dialog's facts: the store's latest version beside the one that the model records.
    ASSERT_TRUE(importer.getModelDetails(by, on, latest, local));
    EXPECT_EQ(latest.toStdString(), std::to_string(second.value("Revision Number").toInt()));
    EXPECT_EQ(local, latest);
    EXPECT_EQ(by, client->userName());
    EXPECT_FALSE(by.isEmpty());
    const QDateTime stored = QDateTime::fromString(second.value("Date").toString(), Qt::ISODate);
    ASSERT_TRUE(stored.isValid()) << second.value("Date").toString().toStdString();
    EXPECT_EQ(on, stored.toString("dd:MM:yyyy"));
}

TEST_F(UploadTest, AnUploadIsTimedInItsSections)
{
    const std::string room =
        writeRoom(R"(<IT_Equipment Name="Server" X_Location="5" Front_Texture="Hall/textures/door.png"/>)");
    Support::writeFile(scratch / "Hall/textures/door.png", "the server's door");
    Support::writeFile(scratch / "Hall/Baseline/solution.dat", "results of the solve");
    RoomConstructor::RoomGeometryBuilder builder;
    RoomModelExtractor::JSONShapeGenerator generator;
    generator.setGeometryBuilder(&builder, nullptr);
    ModelDatabaseImporter importer(client.get());
    importer.setGeometryGenerator(&generator);
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(room))) << importer.loadError().toStdString();

    // The tree of the suite's libraries, in which the whole upload is a section of its own. The tree lives as long as
    // the process, and may hold the sections of an upload before this one: only this one's are read.
    Profiling::ProfileManager& profile = EditorContext::profile();
    profile.setEnabled(true);
    QString error;
    bool uploaded = false;
    Profiling::ProfileSection* whole = profile.startSection("UploadTest.cpp", "test", __LINE__, "Upload", false);
    ASSERT_NE(whole, nullptr);
    uploaded = importer.addNewModel(
        {.comment = "Timed", .resultsOption = ModelDatabaseImporter::ResultsOption::CompressedResults}, error, true);
    profile.endSection(whole);
    profile.setEnabled(false);
    ASSERT_TRUE(uploaded) << error.toStdString();

    // Each section once, by its path in the tree, and in the file of the step that it times.
    std::map<std::string, int> sections;
    const std::function<void(const Profiling::ProfileSection&, const std::string&)> collect =
        [&](const Profiling::ProfileSection& section, const std::string& above) {
            const std::string at = above + "/" + section.label;
            sections[at + " " + section.file] += section.count;
            for (const auto& child : section.children)
                collect(*child, at);
        };
    collect(*whole, "");
    const std::string importer_ = " ModelDatabaseImporter.cpp", assets = " ImporterAssets.cpp";
    EXPECT_EQ(sections,
              (std::map<std::string, int>{{"/Upload UploadTest.cpp", 1},
                                          {"/Upload/ExportModelVersion" + importer_, 1},
                                          {"/Upload/ZipModelVersionFiles" + importer_, 1},
                                          {"/Upload/ZipModelResultFiles" + importer_, 1},
                                          {"/Upload/GenerateGeometry" + importer_, 1},
                                          {"/Upload/UploadTextures" + importer_, 1},
                                          {"/Upload/UploadModel" + importer_, 1},
                                          {"/Upload/UploadAssets" + importer_, 1},
                                          {"/Upload/UploadAssets/ListAssetTextures" + assets, 1},
                                          {"/Upload/UploadAssets/CollectAssetDataAndUploadTextures" + assets, 1},
                                          {"/Upload/UploadAssets/UploadAssets" + assets, 1}}));
}

TEST_F(UploadTest, EachSummaryCountsThePlansDueWithinItsHorizon)
{
    // A cabinet in the room, two planned in, due in 10 and in 45 days (the later one with a 1 kW server), and one
    // planned out in 75 days.
    const auto due = [](int days) { return QDate::currentDate().addDays(days).toString(Qt::ISODate).toStdString(); };
    const std::string room = writeRoom(
        R"(<Cabinet Name="Live" X_Location="1" Z_Location="1" Installation_Status="Existing"/>)"
        R"(<Cabinet Name="Soon" X_Location="2" Z_Location="1" Installation_Status="Planned Install" Installation_Date=")" +
        due(10) +
        R"("/><Cabinet Name="Later" X_Location="3" Z_Location="1" Installation_Status="Planned Install")"
        R"( Installation_Date=")" +
        due(45) +
        R"("><Slot Slot_Number="5"><IT_Equipment Name="Web" Height="4 U" Name_Plate_Power="1 kW"/></Slot></Cabinet>)"
        R"(<Cabinet Name="Leaving" X_Location="4" Z_Location="1" Installation_Status="Planned Decommission")"
        R"( Decommission_Date=")" +
        due(75) + R"("/>)");
    RoomConstructor::RoomGeometryBuilder builder;
    RoomModelExtractor::JSONShapeGenerator generator;
    generator.setGeometryBuilder(&builder, nullptr);
    ModelDatabaseImporter importer(client.get());
    importer.setGeometryGenerator(&generator);
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(room))) << importer.loadError().toStdString();
    QString error;
    ASSERT_TRUE(importer.addNewModel({.comment = "Planned"}, error, true)) << error.toStdString();
    const QString modelId =
        QString::fromStdString(EntityModel::getStringValue(importer.getLoadedModel(), "Model Store Record.Model Id"));
    QJsonObject stored;
    ASSERT_TRUE(client->getLatestRoomVersion(modelId, false, stored, error)) << error.toStdString();

    struct Horizon {
        const char* key;
        int cabinets, equipment;
        double namePlate;
    };
    for (const Horizon& horizon : {Horizon{"Summary", 2, 0, 0}, Horizon{"Summary30", 3, 0, 0},
                                   Horizon{"Summary60", 4, 1, 1000}, Horizon{"Summary90", 3, 1, 1000}}) {
        const QJsonObject summary = stored.value(horizon.key).toObject();
        EXPECT_EQ(summary.value("Number_of_Cabinets").toInt(), horizon.cabinets) << horizon.key;
        EXPECT_EQ(summary.value("Number_of_IT_Equipment").toInt(), horizon.equipment) << horizon.key;
        EXPECT_DOUBLE_EQ(summary.value("Name_Plate_Power").toDouble(), horizon.namePlate) << horizon.key << " in W";
        EXPECT_DOUBLE_EQ(summary.value("Design_Max_Capacity").toDouble(), 40000) << horizon.key;
    }
}

TEST_F(UploadTest, AVersionManagedFileGoesUpAsARoomOfItsFirstVersion)
{
    // A file of two versions, left with the second current: its rack is renamed there.
    const std::string room = writeRoom(R"(<Cabinet Name="Baseline rack" X_Location="1" Z_Location="1"/>)");
    const EntityModel::DataFactory& factory = EntityModel::modelDataFactory();
    EntityModel::ModelFile file = EntityModel::EntityLoader(factory).loadModel(room);
    EntityModel::ChangeManager versions(factory, *file.root, room, std::move(file.versions));
    versions.setCurrentVersion(versions.startNewVersion("Contained aisle"));
    for (EntityModel::Entity* entity : file.root->getSubtree())
        if (entity->getName() == "Baseline rack")
            EntityModel::EntityEditor::setValue(*entity, "Name", "Aisle rack");
    const std::string managed = scratch / "Hall.manager";
    versions.saveModel(managed);

    ModelDatabaseImporter importer(client.get());
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(managed))) << importer.loadError().toStdString();
    EXPECT_EQ(importer.getChangeManager()->getCurrentVersion().getLabel(), "Baseline");
    QString error;
    ASSERT_TRUE(importer.addNewModel({.comment = "First"}, error, true)) << error.toStdString();
    const QString modelId =
        QString::fromStdString(EntityModel::getStringValue(importer.getLoadedModel(), "Model Store Record.Model Id"));
    QJsonObject stored;
    ASSERT_TRUE(client->getLatestRoomVersion(modelId, false, stored, error)) << error.toStdString();

    // Stored as the room of the file's base name, with the first version's model and its label in the comment.
    EXPECT_EQ(stored.value("Comment").toString().toStdString(), "First Baseline");
    QStringList names;
    for (const QJsonValue& entry : stored.value("Manifest").toObject().value("Files").toArray())
        names << entry.toObject().value("Name").toString();
    EXPECT_TRUE(names.contains("Hall.room")) << names.join(", ").toStdString();
    const std::string model =
        Support::run({"unzip", "-p", fetch(stored, "ModelFiles", scratch / "fetched.room")}).output;
    EXPECT_THAT(model, HasSubstr("Baseline rack"));
    EXPECT_THAT(model, Not(HasSubstr("Aisle rack")));
}

TEST_F(UploadTest, AFailedUploadLeavesNoCacheAndTheLastImporterRemovesTheSlotHandler)
{
    const std::string room = writeRoom(R"(<Cabinet Name="A1" X_Location="1" Z_Location="1"/>)");
    {
        ModelDatabaseImporter importer(client.get());
        {
            ModelDatabaseImporter nested(client.get());
            EXPECT_TRUE(SlotSpaceHandler::installed());
        }
        EXPECT_TRUE(SlotSpaceHandler::installed()) << "the handler of an importer that still works";
        ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(room)));
        store.stop();
        QString error;
        EXPECT_FALSE(importer.addNewModel({.comment = "Lost"}, error, true));
        EXPECT_FALSE(error.isEmpty());
    }
    EXPECT_FALSE(SlotSpaceHandler::installed());
    // Nothing of it is in the cache: no manifest of files that the store never took.
    QDirIterator manifests(QString::fromStdString(ModelCache().getFolderName(true)), {"manifest.json"}, QDir::Files,
                           QDirIterator::Subdirectories);
    EXPECT_FALSE(manifests.hasNext()) << manifests.next().toStdString();
}

TEST_F(UploadTest, AModelFileThatCannotBeReadIsRefusedWithItsReason)
{
    Support::writeFile(scratch / "broken.xml", "<Room_Project><Nonsense/></Room_Project>");
    ModelDatabaseImporter importer(client.get());
    EXPECT_FALSE(importer.prepareNewModel(QString::fromStdString(scratch / "broken.xml")));
    EXPECT_THAT(importer.loadError().toStdString(), HasSubstr("Nonsense"));
    QString error;
    EXPECT_FALSE(importer.addNewModel({}, error, true));
}

TEST_F(UploadTest, TheEditorKeepsNoModelOfAnImporterThatIsGone)
{
    const std::string room = writeRoom(R"(<Cabinet Name="A1"/>)");
    {
        ModelDatabaseImporter importer(client.get());
        ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(room)));
        EXPECT_EQ(EntityModel::EntityEditor::getRootEntity(), importer.getLoadedModel());
    }
    EXPECT_EQ(EntityModel::EntityEditor::getRootEntity(), nullptr);
}

TEST_F(UploadTest, TheSchedulersStatusReachesTheStore)
{
    ModelDatabaseImporter importer(client.get());
    QString error;
    ASSERT_TRUE(importer.updateSchedulerStatus({{"Tasks", 3}, {"State", "Running"}}, error)) << error.toStdString();
    EXPECT_EQ(store.sqlite("SELECT json FROM settings WHERE key = 'schedulerStatus'").output,
              "{\"State\":\"Running\",\"Tasks\":3}\n");
    store.stop();
    EXPECT_FALSE(importer.updateSchedulerStatus({{"Tasks", 0}}, error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(UploadTest, TheCacheKeepsTheNamedFilesAndACachedCopyFollowsItsNewVersion)
{
    const std::string room =
        writeRoom(R"(<IT_Equipment Name="Server" X_Location="5" Front_Texture="Hall/textures/door.png"/>)");
    Support::writeFile(scratch / "Hall/textures/door.png", "the server's door");
    const std::string door = sha256(scratch / "Hall/textures/door.png");
    const auto versionFolder = [](const QString& model, const QString& version) {
        return ModelCache().getModelVersionFolderName(model, version, false);
    };

    // A new model: the file that it names is copied beside its folder in the version; the user's files stay.
    QString error;
    QString modelId, first;
    {
        ModelDatabaseImporter importer(client.get());
        ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(room)));
        ASSERT_TRUE(importer.addNewModel({.comment = "First"}, error, true)) << error.toStdString();
        modelId = QString::fromStdString(
            EntityModel::getStringValue(importer.getLoadedModel(), "Model Store Record.Model Id"));
        first = client->getLatestVersion(modelId, false, error);
        EXPECT_EQ(sha256(versionFolder(modelId, first) + "/Hall/Hall/door.png"), door);
        EXPECT_TRUE(QFile::exists(QString::fromStdString(room)));
        EXPECT_TRUE(QFile::exists(QString::fromStdString(scratch / "Hall/textures/door.png")));
        // The copy that a download of that version gives, in the version's folder of the cache.
        const std::string cached = versionFolder(modelId, first) + "/Hall.xml";
        QFile::remove(QString::fromStdString(cached));
        EntityModel::EntitySaver(EntityModel::modelDataFactory()).saveEntity(*importer.getLoadedModel(), cached);
        Support::writeFile(versionFolder(modelId, first) + "/Hall/textures/door.png", "the server's door");
    }

    // A new version of it from the cached copy: the copy moves with its folder into the new version's folder.
    ModelDatabaseImporter importer(client.get());
    ASSERT_TRUE(importer.prepareNewModel(QString::fromStdString(versionFolder(modelId, first) + "/Hall.xml")));
    ASSERT_TRUE(importer.addNewModel({.comment = "Second"}, error, true)) << error.toStdString();
    const QString second = client->getLatestVersion(modelId, false, error);
    ASSERT_NE(second, first);
    const std::string moved = versionFolder(modelId, second) + "/Hall";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(versionFolder(modelId, first) + "/Hall.xml")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(versionFolder(modelId, first) + "/Hall/textures/door.png")));
    EXPECT_EQ(
        Support::run({"xmllint", "--xpath", "string(//IT_Equipment/Identification/Name)", moved + "/Hall.xml"}).output,
        "Server\n");
    EXPECT_EQ(sha256(moved + "/Hall/textures/door.png"), door);
    EXPECT_EQ(sha256(moved + "/Hall/door.png"), door);
    // The model is read from there now, its editor saves it there, and its next version goes from there.
    EXPECT_EQ(importer.getChangeManager()->getCurrentModelFilePath(), moved + "/Hall.xml");
    EXPECT_EQ(importer.getLoadedModel()->resolvePath("Hall/textures/door.png"), moved + "/Hall/textures/door.png");
    ASSERT_TRUE(importer.addNewModel({.comment = "Third"}, error, true)) << error.toStdString();
    const QString third = client->getLatestVersion(modelId, false, error);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(versionFolder(modelId, third) + "/Hall/Hall.xml")));
    EXPECT_EQ(sha256(versionFolder(modelId, third) + "/Hall/Hall/textures/door.png"), door);
}
