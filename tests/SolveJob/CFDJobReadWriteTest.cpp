#include "SolveJob/CFDJobReadWrite.h"

#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityFetcher.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/ExternalDataManager.h"
#include "EntityModel/UpdateManager.h"
#include "Foundation/FileSystem/Retry.h"
#include "SolveJob/CFDInitializationEditOperation.h"
#include "SolveJob/JobEnvironment.h"
#include "SolveJob/SimulationResultsDataHandler.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <thread>

using namespace CFDSolveJob;
using namespace EntityModel;
using Support::readFile;
using testing::EndsWith;
using testing::StartsWith;
using testing::ThrowsMessage;

namespace {

Attribute& iterations(const CFDJobReadWrite& job)
{
    return (*EntityFetcher::getSolutionControl(job.modelRoot()))[Number_of_Iterations_t];
}

class CFDJobReadWriteTest : public testing::Test {
protected:
    CFDJobReadWriteTest() { loadDataDefinitions(dataDefinitionFilePaths(toolDataDefinitionStems())); }
    ~CFDJobReadWriteTest() override { releaseDataFactory(); }

    /// It opens on "Baseline", and has a version "Second".
    void writeModel(const std::string& file, const SaveOptions& options = {}) const
    {
        const DataFactory& factory = *EntityEditor::getDataFactory();
        const EntityPtr root = factory.createNewEntity(Room_Project_t);
        root->addChild(factory.createNewEntity(Solution_Control_t)).setSIValue(Number_of_Iterations_t, 10);
        ChangeManager changes(factory, *root, file);
        changes.startNewVersion("Second");
        changes.saveModel(file, options);
    }

    const Support::TempDir dir;
    const std::string path = dir / "Hall.xml";
};

} // namespace

TEST_F(CFDJobReadWriteTest, SavesTheChosenVersionButNotTheChoice)
{
    writeModel(path);
    {
        CFDJobReadWrite job(path, "Second");
        job.loadModel();
        EXPECT_EQ(EntityEditor::getRootEntity(), job.modelRoot());
        iterations(job).setSIValue(20);
        Support::writeFile(job.projectStore().getFieldsFileName(), "fields");
        job.saveModelAs(dir / "Copy.xml");
        EXPECT_EQ(iterations(job).intVal(), 20);
    }
    EXPECT_EQ(EntityEditor::getRootEntity(), nullptr);

    CFDJobReadWrite copy(dir / "Copy.xml");
    copy.loadModel();
    EXPECT_EQ(copy.currentVersion()->getLabel(), "Baseline");
    EXPECT_EQ(iterations(copy).intVal(), 10);
    copy.changeManager()->setCurrentVersion("Second");
    EXPECT_EQ(iterations(copy).intVal(), 20);
    EXPECT_EQ(readFile(copy.projectStore().getFieldsFileName()), "fields");

    EXPECT_THROW(CFDJobReadWrite(path, "Third").loadModel(), std::runtime_error);
}

TEST_F(CFDJobReadWriteTest, AFileKeepsItsFormUnlessASwitchSaysOtherwise)
{
    const struct {
        bool zipped;
        const char *variable, *value;
        bool savedZipped;
    } cases[] = {{false, "KV_ORVIX_CFDJOB_COMPRESSXML", "1", false},
                 {true, "KV_ORVIX_CFDJOB_COMPRESSXML", "00", true},
                 {true, "KV_ORVIX_CFDJOB_COMPRESSXML", "0", false},
                 {false, "KV_ORVIX_CFDJOB_ARCHIVEXML", "", true},
                 {true, "KV_ORVIX_CFDJOB_ARCHIVEXML", "0", false}};
    for (const auto& [zipped, variable, value, savedZipped] : cases) {
        writeModel(path, {.zipped = zipped});
        const Support::ScopedVariable setting(variable, value);
        CFDJobReadWrite job(path);
        job.loadModel();
        job.saveModel();
        EXPECT_EQ(readFile(path).starts_with("PK"), savedZipped) << variable << '=' << value;
    }
}

TEST(JobEnvironment, TheModelSwitchSetToAnythingButZeroHasTheResultsFileSavedPlain)
{
    using CFDTool::SimulationResultsDataHandler;
    const struct {
        const char* value; ///< null: unset
        std::optional<bool> override;
    } cases[] = {{nullptr, std::nullopt}, {"0", std::nullopt}, {"1", false}, {"00", false}, {"", false}};
    for (const auto& [value, override] : cases) {
        SimulationResultsDataHandler::clearOverrideSaveCompressed();
        const Support::ScopedVariable setting("KV_ORVIX_CFDJOB_COMPRESSXML",
                                              value ? std::optional<std::string>(value) : std::nullopt);
        loadDataDefinitions(dataDefinitionFilePaths(toolDataDefinitionStems()));
        EXPECT_EQ(SimulationResultsDataHandler::overrideSaveCompressed(), override) << (value ? value : "unset");
        EXPECT_EQ(SimulationResultsDataHandler::savesCompressed(), override.value_or(true));
        releaseDataFactory();
    }
    SimulationResultsDataHandler::clearOverrideSaveCompressed();
}

TEST_F(CFDJobReadWriteTest, AnEncryptedModelStaysEncrypted)
{
    writeModel(path, {.password = "secret"});
    const Support::ScopedVariable plain("KV_ORVIX_CFDJOB_COMPRESSXML", "0");
    CFDJobReadWrite job(path);
    job.loadModel({.decryptionKey = "secret"});
    job.saveModel();
    EXPECT_THROW(job.loadModel(), std::runtime_error);
    EXPECT_NO_THROW(job.loadModel({.decryptionKey = "secret"}));
}

TEST_F(CFDJobReadWriteTest, WaitsForAFileThatIsSlowToAppear)
{
    const double scale = FileSystem::setRetryDelayScale(0);
    CFDJobReadWrite job(path);
    EXPECT_THAT([&] { job.loadModel(); },
                ThrowsMessage<std::runtime_error>(
                    AllOf(StartsWith("Solver could not see the model file."), EndsWith("assistance." + path))));

    FileSystem::setRetryDelayScale(scale);
    writeModel(dir / "late");
    const std::jthread share([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::filesystem::rename(dir / "late", path);
    });
    EXPECT_NO_THROW(job.loadModel());
}

// A model in a folder that cannot be written is loaded all the same; a save says which folder stops it and leaves the
// file as it was.
TEST_F(CFDJobReadWriteTest, LoadsAModelInAReadOnlyFolderAndRefusesToSaveIt)
{
    const std::filesystem::path share = dir / "share";
    std::filesystem::create_directory(share);
    const std::string model = share / "Hall.xml";
    writeModel(model);
    const std::string before = readFile(model);
    std::filesystem::permissions(share, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    CFDJobReadWrite job(model);
    EXPECT_NO_THROW(job.loadModel());
    iterations(job).setSIValue(20);
    EXPECT_THAT([&] { job.saveModel(); },
                ThrowsMessage<std::runtime_error>("Solver could not write to the folder where this model is saved: " +
                                                  share.string() + " is read-only, and the model was not saved."));
    std::filesystem::permissions(share, std::filesystem::perms::owner_all);
    EXPECT_EQ(readFile(model), before);
}

/// A missing file is named before anything is loaded; a factory that another part of the program installed is not
/// replaced, and stays after the release.
TEST(JobEnvironment, AMissingFileIsNamedFirstAndAFactoryOfAnotherPartIsKept)
{
    const std::vector<std::string> definitions = dataDefinitionFilePaths(toolDataDefinitionStems());
    const std::string missing = definitions.front() + ".missing";
    EXPECT_THAT([&] { loadDataDefinitions({definitions.front(), missing}); },
                ThrowsMessage<std::runtime_error>(
                    testing::StrEq("CFDGenerator::CFDJobReadWrite: data definition file not found: " + missing)));
    EXPECT_EQ(EntityEditor::getDataFactory(), nullptr);

    DataFactory installed(std::vector(definitions.begin(), definitions.end() - 1));
    EntityEditor::initialise(&installed);
    loadDataDefinitions({definitions.back()});
    EXPECT_EQ(EntityEditor::getDataFactory(), &installed);
    EXPECT_THAT([] { initialiseSolveJobRules("/nonexistent/GridRules.csv", ""); },
                ThrowsMessage<std::runtime_error>(
                    testing::StrEq("CFDGenerator::CFDJob: grid rules files not found: /nonexistent/GridRules.csv")));
    releaseDataFactory();
    EXPECT_EQ(EntityEditor::getDataFactory(), &installed);
    EntityEditor::initialise(nullptr);
}

TEST(JobEnvironment, RegistersTheProductHeadersAndTheRoomUpdaterAndReleasesTheUpdaters)
{
    UpdateManager::clear();
    const std::size_t constructors = EntityLoader::customEditOperationConstructorCount();
    const std::size_t handlers = ExternalDataManager::instance().handlerCount();
    loadDataDefinitions(dataDefinitionFilePaths(toolDataDefinitionStems()));
    EXPECT_EQ(EntityLoader::customEditOperationConstructorCount(), constructors + 1);
    const auto operation = EntityLoader::createCustomEditOperation(CFDTool::CFDInitializationEditOperation::xmlTag);
    EXPECT_TRUE(dynamic_cast<CFDTool::CFDInitializationEditOperation*>(operation.get()));
    EXPECT_EQ(EntityLoader::createCustomEditOperation("CFD_Initialization"), nullptr);
    EXPECT_EQ(ExternalDataManager::instance().handlerCount(), std::max<std::size_t>(handlers, 1)) << "once a name";
    EXPECT_TRUE(dynamic_cast<const CFDTool::SimulationResultsDataHandler*>(
        ExternalDataManager::instance().findHandler(CFDTool::SimulationResultsDataHandler::name)));
    const std::vector<std::string> registered = EntityLoader::validProductHeaders();
    std::vector<std::string> ours;
    for (const std::string& product : registered)
        if (std::ranges::find(productHeaders(), product) != productHeaders().end())
            ours.push_back(product);
    EXPECT_EQ(ours, productHeaders()) << "each once, in their order";
    EXPECT_EQ(productHeaders().size(), 5u);
    EXPECT_EQ(UpdateManager::updaterCount(), 1u);
    EXPECT_EQ(UpdateManager::cloneUpdaterFor("Room", 0), nullptr) << "a room of this release needs no update";
    releaseDataFactory();
    EXPECT_EQ(UpdateManager::updaterCount(), 0u);
    EXPECT_EQ(EntityEditor::getDataFactory(), nullptr);
}
