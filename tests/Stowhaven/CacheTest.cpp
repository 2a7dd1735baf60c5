#include "EntityModel/DataDefinitions.h"
#include "EntityModel/DataFactory.h"
#include "EntityModel/Preferences.h"
#include "EntityModel/Types.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Stowhaven/ModelCache.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <QDateTime>
#include <QFile>

#include <gmock/gmock.h>

#include <filesystem>

using namespace EntityModel;

namespace {

TEST(ModelCacheRoot, followsTheDownloadFolderPreferenceUntilItsFolderIsGone)
{
    Support::TempDir dir;
    const Support::ScopedVariable data("XDG_DATA_HOME", dir / "data");
    Preferences& preferences = UserPreference::instance();
    preferences.initialize({FileSystem::configPath("UserPreferences.xml")}, dir / "prefs.xml");
    Attribute* folder = preferences.getPreference(Model_Server_t / Download_Folder_t);
    ASSERT_NE(folder, nullptr);

    const ModelServer::ModelCache cache;
    std::filesystem::create_directories(dir / "chosen");
    folder->setValue(dir / "chosen");
    EXPECT_EQ(cache.getFolderName(false), dir / "chosen");
    EXPECT_EQ(cache.getModelFolderName("m1", true), dir / "chosen/m1");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "chosen/m1"));

    std::filesystem::remove_all(dir / "chosen");
    EXPECT_EQ(cache.getFolderName(false), dir / "data/Orvix/ModelStore") << "a deleted folder gives way to the default";
    EXPECT_TRUE(std::filesystem::is_directory(dir / "data/Orvix/ModelStore"));
    EXPECT_EQ(folder->toString(), dir / "data/Orvix/ModelStore") << "and the preference is rewritten";
    EXPECT_FALSE(std::filesystem::exists(dir / "chosen")) << "a chosen folder is never made again";

    const ModelServer::ModelCache explicitRoot(dir / "nowhere");
    EXPECT_EQ(explicitRoot.getFolderName(true), dir / "nowhere");
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere")) << "an explicit root is neither tested nor made";
    EXPECT_EQ(explicitRoot.getModelDBCacheFolderName("m"), dir / "nowhere/m/DBCache");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "nowhere/m/DBCache"));
    EXPECT_TRUE(explicitRoot.isFileInModelCache(dir / "nowhere/m/x"));
    EXPECT_FALSE(explicitRoot.isFileInModelCache(dir / "nowhere-else/x"));
    preferences.terminate();
}

/// A local save stamps the model and its save log; a store copy is older than the later of the last save and the
/// file's own time.
TEST(ModelCacheStamps, aLocalSaveIsStampedOnTheModelAndOutdatesTheStoresCopy)
{
    Support::TempDir dir;
    const ModelServer::ModelCache cache(dir / "cache");
    const EntityPtr model = modelDataFactory().createNewEntity(Room_Project_t);
    const auto record = [&](TypeRef member) { return getStringValue(model.get(), Model_Store_Record_t / member); };
    const auto put = [&](TypeRef member, const QDateTime& when, const char* format) {
        model->findAttribute(Model_Store_Record_t / member)->setValue(when.toString(format).toStdString());
    };
    cache.recordLocalSave(model.get(), true);
    EXPECT_EQ(record(Last_Saved_Date_t), "") << "a model without a store id is not stamped";

    model->findAttribute(Model_Store_Record_t / Model_Id_t)->setValue("A");
    cache.getModelFolderName("A", true);
    cache.recordLocalSave(model.get(), true);
    EXPECT_EQ(record(Last_Saved_Date_t), QDate::currentDate().toString("dd:MM:yyyy").toStdString());
    EXPECT_THAT(record(Last_Saved_Time_t), testing::MatchesRegex("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"));
    bool solving = false;
    EXPECT_TRUE(cache.isLocalNewerVersionInCache("A", solving));
    EXPECT_TRUE(solving);

    const QDateTime now = QDateTime::currentDateTime();
    const std::string file = dir / "hall.room";
    Support::writeFile(file, "x");
    const auto touch = [&](const QDateTime& when) {
        QFile handle(QString::fromStdString(file));
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(handle.setFileTime(when, QFileDevice::FileModificationTime));
    };
    struct Case {
        int downloaded, uploaded, saved, modified; // days before now
        bool moreRecent;
    };
    for (const Case& c : {Case{3, 5, 1, 9, true}, Case{5, 3, 2, 9, true}, Case{3, 5, 4, 9, false},
                          Case{3, 5, 9, 1, true}, Case{2, 5, 9, 3, false}, Case{5, 2, 9, 3, false}}) {
        put(Download_Date_t, now.addDays(-c.downloaded), "dd:MM:yyyy");
        put(Download_Time_t, now, "hh:mm:ss");
        put(Upload_Date_t, now.addDays(-c.uploaded), "dd:MM:yyyy");
        put(Upload_Time_t, now, "hh:mm:ss");
        put(Last_Saved_Date_t, now.addDays(-c.saved), "dd:MM:yyyy");
        put(Last_Saved_Time_t, now, "hh:mm:ss");
        touch(now.addDays(-c.modified));
        EXPECT_EQ(cache.isLocalSaveMoreRecent(model.get(), QString::fromStdString(file)), c.moreRecent)
            << c.downloaded << " " << c.uploaded << " " << c.saved << " " << c.modified;
    }
    EXPECT_FALSE(cache.isLocalSaveMoreRecent(model.get(), QString::fromStdString(dir / "absent.room")));
}

} // namespace
