#include "Stowhaven/StoreClientFixture.h"

#include "Stowhaven/ModelVersionDownloader.h"
#include "Support/RecordedProgress.h"

using namespace ModelServer;
using namespace StowhavenTesting;
using testing::Contains;
using testing::IsSupersetOf;
using testing::Not;

namespace {

using VersionDownloaderTest = StoreClientTest;

/// The entry names of a zip as Python's zipfile reads them, one a line.
std::vector<std::string> entries(const std::string& zip)
{
    const Support::ProcessResult listed =
        Support::run({Support::pythonPath(), "-c",
                      "import zipfile,sys; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))", zip});
    std::vector<std::string> names;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            names.push_back(line);
    return names;
}

TEST_F(VersionDownloaderTest, zipsAVersionWithItsDiagnosticsAndLeavesNothingWhenTheStoreIsGone)
{
    auto alice = rest("alice", alicePassword);
    const QString model = addModel(*alice, makeZip("room.zip", {{"room/room.room", "<room/>"}}));
    QString error;
    const QString version = alice->getLatestVersion(model, false, error);
    ASSERT_FALSE(version.isEmpty());

    QString firstDelta, secondDelta, itemFile;
    Support::writeFile(scratch / "one.delta", "first change");
    Support::writeFile(scratch / "two.delta", "second change");
    ASSERT_TRUE(alice->uploadFile(QString::fromStdString(scratch / "one.delta"), "one.delta", "ModelDeltaFiles",
                                  firstDelta, error));
    ASSERT_TRUE(alice->uploadFile(QString::fromStdString(scratch / "two.delta"), "two.delta", "ModelDeltaFiles",
                                  secondDelta, error));
    const QJsonArray changes{QJsonObject{{"cabinet", QJsonObject{{"Library_Path", "Racks/R1"}}},
                                         {"equipment", QJsonObject{{"Library_Path", "Racks/R1"}}},
                                         {"powerStrip", "not an object"}}};
    for (const auto& [number, delta, forVersion] :
         {std::tuple{"1", firstDelta, version}, std::tuple{"2", secondDelta, version},
          std::tuple{"3", QString(), QString("another")}}) {
        const QString request = alice->addChangeRequest(
            model, {{"ChangeNumber", number}, {"Model Version Id", forVersion}, {"changes", changes}}, error);
        ASSERT_FALSE(request.isEmpty()) << error.toStdString();
        if (!delta.isEmpty()) {
            ASSERT_TRUE(alice->addedDeltaToChangeRequest(model, request, delta, error));
        }
    }
    const QString item = alice->addLibraryItem({{"Library_Path", "Racks/R1"}}, {}, error);
    Support::writeFile(scratch / "item", "library item");
    ASSERT_TRUE(alice->uploadFile(QString::fromStdString(scratch / "item"), item + ".item", "LibraryItemFiles",
                                  itemFile, error));
    ASSERT_TRUE(alice->addAssets(model, version, {QJsonObject{{"Unique_ID", "rack-1"}}}, error));

    const std::string zip = scratch / "version.zip";
    Support::RecordedProgress progress;
    {
        ModelVersionDownloader downloader(alice.get(), QString::fromStdString(zip));
        downloader.setProgress(&progress);
        ASSERT_TRUE(downloader.downloadModelVersion(model, version, true, true)) << downloader.error().toStdString();
    }
    EXPECT_EQ(progress.lines, "steps 7\n+1\n+1\n+1\n+1\n+1\n+1\n+1\n");
    const Support::ProcessResult tested = Support::run({"unzip", "-t", zip});
    EXPECT_EQ(tested.exitCode, 0) << tested.output;
    const std::vector<std::string> names = entries(zip);
    EXPECT_THAT(
        names, IsSupersetOf({"room.zip", "Diagnostics/1.json", "Diagnostics/2.json", "Diagnostics/ModelDelta.delta",
                             "Diagnostics/ModelDelta_2.delta", "Diagnostics/Racks/R1.json", "Diagnostics/Racks/R1.item",
                             "Diagnostics/ModelVersion.json", "Diagnostics/Assets.json"}));
    EXPECT_THAT(names, Not(Contains("Diagnostics/3.json")));
    const Support::ProcessResult deltas = Support::run(
        {Support::pythonPath(), "-c",
         "import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
         "print(z.read('Diagnostics/ModelDelta.delta').decode(), z.read('Diagnostics/ModelDelta_2.delta').decode(), "
         "z.read('Diagnostics/Racks/R1.item').decode(), sep='|')",
         zip});
    EXPECT_EQ(deltas.output, "first change|second change|library item\n");

    const std::string plain = scratch / "plain.zip";
    ASSERT_TRUE(ModelVersionDownloader(alice.get(), QString::fromStdString(plain))
                    .downloadModelVersion(model, version, false, false));
    EXPECT_THAT(entries(plain), testing::ElementsAre("room.zip"));

    // A version with results: they go in as the archive that the store holds, and only when asked for.
    ModelFiles package;
    package.addDBResource(makeZip("room.zip", {{"room/room.room", "<room/>"}}), "room.zip", ModelFiles::modelCategory);
    package.addDBResource(makeZip("results.zip", {{"fields.vtm", "results"}}), "results.zip",
                          ModelFiles::resultCategory);
    const QString solved = alice->addModel({{"Name", "Solved Hall"}}, {}, {{"Comment", "solved"}}, package, error);
    ASSERT_FALSE(solved.isEmpty()) << error.toStdString();
    const QString solvedVersion = alice->getLatestVersion(solved, false, error);
    for (const bool withResults : {true, false}) {
        const std::string path = scratch / (withResults ? "with.zip" : "without.zip");
        ASSERT_TRUE(ModelVersionDownloader(alice.get(), QString::fromStdString(path))
                        .downloadModelVersion(solved, solvedVersion, withResults, false));
        const std::vector<std::string> expected =
            withResults ? std::vector<std::string>{"room.zip", "results.zip"} : std::vector<std::string>{"room.zip"};
        EXPECT_EQ(entries(path), expected);
    }

    EXPECT_EQ(store.stop(), 0);
    const std::string lost = scratch / "lost.zip";
    ModelVersionDownloader downloader(alice.get(), QString::fromStdString(lost));
    EXPECT_FALSE(downloader.downloadModelVersion(model, version, true, true));
    EXPECT_FALSE(downloader.error().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(lost));
}

} // namespace
