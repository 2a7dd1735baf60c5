#include "EntityModel/Preferences.h"
#include "EntityModel/Types.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Stowhaven/ModelCache.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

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

} // namespace
