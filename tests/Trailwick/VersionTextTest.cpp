#include "Support/TempDir.h"

#include "Trailwick/VersionText.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(VersionText, IdsAreSplitByTheirLengthAndTheYearReleasesByFourTwoTwo)
{
    struct Case {
        const char* id;
        const char* text;
    };
    for (const Case& c : std::vector<Case>{{"170100", "17.1.0"},
                                           {"1110", "11.1.0"},
                                           {"20230101", "2023.1.1"},
                                           {"20241203", "2024.12.3"},
                                           {"17", "1.7.0"},
                                           {"17011", "17.1.1"},
                                           {"1701123", "17.1.123"},
                                           {"17x100", "17.0.0"},
                                           {"950", "950"},
                                           {"17.1.0.1", "17.1.0.1"},
                                           {"", ""}})
        EXPECT_EQ(Trailwick::versionIdToText(c.id), c.text) << c.id;
    EXPECT_FALSE(Trailwick::parseVersionId("123456789"));
    EXPECT_EQ(Trailwick::versionIdOf(17, 1, 0), "170100");
    EXPECT_EQ(Trailwick::versionIdOf(11, 1, 0), "1110");
    EXPECT_EQ(Trailwick::versionIdOf(2023, 1, 1), "20230101");
    EXPECT_EQ(Trailwick::versionIdToText(Trailwick::versionIdOf(2023, 1, 1)), "2023.1.1");
}

TEST(VersionText, AProductVersionFileGivesTheQuotedNumbers)
{
    Support::TempDir dir;
    Support::writeFile(dir / "good.json", "{\n  MajorVersion = '2023',\n  MinorVersion = '1',\n  SPVersion = '1',\n"
                                          "  BuildNumber = '42x'\n}\n");
    Support::writeFile(dir / "double.json", "{ \"MajorVersion\": \"17\" }\n");
    const std::optional<Trailwick::ReleaseNumbers> good = Trailwick::parseVersionFile(dir / "good.json");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->major, 2023);
    EXPECT_EQ(good->minor, 1);
    EXPECT_EQ(good->servicePack, 1);
    EXPECT_EQ(good->build, 42);
    EXPECT_FALSE(Trailwick::parseVersionFile(dir / "double.json"));
    EXPECT_FALSE(Trailwick::parseVersionFile(dir / "missing.json"));
}

TEST(VersionText, ALibraryCarriesItsVersionInItsRealName)
{
    Support::TempDir dir;
    Support::writeFile(dir / "libthing.so.1.2.3", "");
    std::filesystem::create_symlink("libthing.so.1.2.3", dir / "libthing.so");
    Support::writeFile(dir / "notes.txt", "");
    EXPECT_EQ(Trailwick::getFileVersionString(std::filesystem::canonical(dir / "libthing.so")), "1.2.3.0");
    EXPECT_EQ(Trailwick::getFileVersionString(dir / "notes.txt"), "");
}

} // namespace
