#include "HPCServices/SolveArchive.h"

#include "EntityModel/ChangeManager.h"
#include "EntityModel/DataDefinitions.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Zip/ZipArchive.h"
#include "HPCServices/ModelVersionImporterExporter.h"
#include "Support/TempDir.h"
#include "Ventrix/Store/ProjectStore.h"

#include <gmock/gmock.h>

using namespace HPCServices;
using namespace EntityModel;
using namespace FileSystem;
using Support::readFile;
using Support::writeFile;
using testing::ElementsAre;

namespace {

struct Model {
    explicit Model(const std::string& path)
        : root(modelDataFactory().createNewEntity(Room_Project_t)),
          control(root->addChild(modelDataFactory().createNewEntity(Solution_Control_t))),
          changes(modelDataFactory(), *root, path)
    {
    }

    EntityPtr root;
    Entity& control;
    ChangeManager changes;
};

/// Does to an archive what a solve does.
void solve(const std::string& archivePath, const std::string& folder)
{
    const ExportedNestrelZipFile archive(archivePath);
    const ExportedModelVersionFile files = archive.unpackModel(folder);
    const SettingsFile settings = SettingsFile::read(files.settingsFile);
    const ProjectData::ProjectStore store(files.modelVersionFile, settings.versionFolder, settings.modelName);
    writeFile(store.getFieldsFileName(), readFile(store.getFieldsFileName()) + ", continued");
    writeFile(store.getFileName("vtk"), "export");
    File::remove(store.getErrorFileName());

    ModelFile file = EntityLoader(modelDataFactory()).loadModel(files.modelVersionFile);
    ChangeManager changes(modelDataFactory(), *file.root, files.modelVersionFile, std::move(file.versions));
    EntityFetcher::getSolutionControl(file.root.get())->setSIValue(Number_of_Iterations_t, 77);
    changes.getCurrentVersion().setStatusFlags(3);
    changes.saveModel(files.modelVersionFile);
    archive.packModel(folder);
    Directory::remove(folder, true);
}

} // namespace

TEST(SolveArchive, CarriesAVersionAndItsStoreThereAndBack)
{
    const Support::TempDir dir;
    Model model(dir / "Hall é.xml");
    model.changes.setCurrentVersion(model.changes.startNewVersion("Aisle 2.1"));
    const ProjectData::ProjectStore store(dir / "Hall é.xml", model.changes.getCurrentVersionFolder());
    writeFile(store.getFieldsFileName(), "fields");
    writeFile(store.getErrorFileName(), "stale");

    const CurrentModelVersionImporterExporter exchange(model.changes);
    exchange.exportCurrentVersion(dir / "job.zip");
    solve(dir / "job.zip", dir / "job");
    exchange.importInCurrentVersion(dir / "job.zip");

    EXPECT_EQ(model.control.integer(Number_of_Iterations_t), 77);
    EXPECT_EQ(model.changes.getCurrentVersion().getStatusFlags(), 3);
    EXPECT_EQ(readFile(store.getFieldsFileName()), "fields, continued");
    EXPECT_THAT(DirectoryListing(store.getStoreDirectoryName()).children(), ElementsAre("Hall é.fields", "Hall é.vtk"));
    EXPECT_THAT(DirectoryListing(dir.path()).children(), ElementsAre("Hall é", "job.zip"));
}

TEST(SolveArchive, OneOfAnotherModelChangesNothing)
{
    const Support::TempDir dir;
    Model ours(dir / "ours.xml"), theirs(dir / "theirs.xml");
    writeFile(dir / "ours/Baseline/ours.fields", "ours");
    CurrentModelVersionImporterExporter(theirs.changes).exportCurrentVersion(dir / "job.zip");

    EXPECT_THROW(CurrentModelVersionImporterExporter(ours.changes).importInCurrentVersion(dir / "job.zip"),
                 std::runtime_error);
    EXPECT_EQ(readFile(dir / "ours/Baseline/ours.fields"), "ours");
}

TEST(SolveArchive, BadArchivesUnpackNothing)
{
    const std::vector<std::string> cases[] = {{"a.settings"},
                                              {"a.modelversion", "b.modelversion"},
                                              {"a.modelversion", "../outside"},
                                              {"...modelversion"},
                                              {".. .modelversion"},
                                              {".modelversion"}};
    for (const auto& names : cases) {
        const Support::TempDir dir;
        ZipArchive zip(dir / "job.zip", ZipArchive::OpenMode::Create);
        for (const std::string& name : names)
            ASSERT_TRUE(zip.addData(name, "x"));
        ASSERT_TRUE(zip.close());
        EXPECT_THROW(ExportedNestrelZipFile(dir / "job.zip").unpackModel(dir / "job"), std::runtime_error)
            << names.back();
        EXPECT_THAT(DirectoryListing(dir.path()).children(), ElementsAre("job.zip")) << names.back();
    }

    const Support::TempDir dir;
    writeFile(dir / "job.zip", "not a zip file");
    EXPECT_THROW(ExportedNestrelZipFile(dir / "job.zip").check(), std::runtime_error);
}
