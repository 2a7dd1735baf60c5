#include "EntityModel/DataDefinitions.h"
#include "ModelStore/ModelStoreRoomRestClient.h"
#include "ModelStore/StoreServerRun.h"
#include "Stowhaven/ModelCache.h"
#include "Stowhaven/Room/LibraryManager.h"
#include "Stowhaven/Updater/ModelDatabaseUpdater.h"
#include "Stowhaven/Upload/ModelDatabaseImporter.h"
#include "Support/Environment.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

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

    std::string buckets(const QStringList& ids)
    {
        return store
            .sqlite("SELECT bucket FROM files WHERE id IN ('" + ids.join("','").toStdString() + "') ORDER BY bucket")
            .output;
    }

    StoreServerRun store;
    Support::TempDir scratch;
    std::unique_ptr<ModelStoreRoomRestClient> client;
};

} // namespace

TEST_F(UpdaterTest, TheFirstMigrationsMoveFilesOutOfTheSharedBucket)
{
    // A store of the old layout: a version's files in "fs", named by fields of the version.
    Support::writeFile(scratch / "old.room", "an old model");
    Support::writeFile(scratch / "old.png", "an old image");
    QString modelFile, image, error;
    ASSERT_TRUE(client->uploadFile(QString::fromStdString(scratch / "old.room"), "old.room", "fs", modelFile, error));
    ASSERT_TRUE(client->uploadFile(QString::fromStdString(scratch / "old.png"), "old.png", "fs", image, error));
    ModelFiles none;
    ASSERT_FALSE(
        client->addModel({{"Name", "Old hall"}}, {{"File Id", modelFile}, {"Image Id", image}}, {}, none, error)
            .isEmpty())
        << error.toStdString();
    EXPECT_EQ(buckets({modelFile, image}), "fs\nfs\n");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ModelDatabaseUpdater updater(client.get());
    updater.updateSchema(0, error);
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string failures = testing::internal::GetCapturedStderr();
    EXPECT_EQ(buckets({modelFile, image}), "ModelFiles\nModelImageFiles\n");
    EXPECT_THAT(output, HasSubstr("> Move Model Version files to named GridFS Buckets\n"));
    EXPECT_THAT(output, HasSubstr(">   Moving: Model Versions File Id to ModelFiles\n"));
    EXPECT_THAT(output, HasSubstr(">     Moved: Model Versions Image Id to ModelImageFiles\n"));
    EXPECT_THAT(output, HasSubstr("Assets Texture_File,Front_And_Rear_Texture_File,Front_Texture_File"));
    EXPECT_THAT(failures, testing::Not(HasSubstr("Failed to Move")));

    // From version 8 on there is nothing to do.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(updater.updateSchema(8, error));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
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
