#include "SolveJob/JobEnvironment.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/CurrentReleaseUpdater.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/ExternalDataManager.h"
#include "EntityModel/UpdateManager.h"
#include "Foundation/FileSystem/File.h"
#include "SolveJob/CFDInitializationEditOperation.h"
#include "SolveJob/CheckersTask.h"
#include "SolveJob/SimulationResultsDataHandler.h"

#include <cstdlib>

namespace CFDSolveJob {

using namespace EntityModel;

namespace {

std::unique_ptr<DataFactory> sharedFactory;
std::string gridRules;

std::string installedGridRules()
{
    return (RuntimeEnvironment::inDevStudio() ? RuntimeEnvironment::devRoot() + "/source/Grid"
                                              : RuntimeEnvironment::installPath()) +
           "/config/GridRules/GridRules.csv";
}

} // namespace

std::string installedHelpFolder()
{
    const std::string tree = RuntimeEnvironment::devRoot();
    return (tree.empty() ? RuntimeEnvironment::installPath() : tree) + "/help/";
}

void loadDataDefinitions(const std::vector<std::string>& files)
{
    for (const std::string& file : files)
        if (!FileSystem::File::exists(file))
            throw std::runtime_error("CFDGenerator::CFDJobReadWrite: data definition file not found: " + file);

    if (DataFactory* factory = EntityEditor::getDataFactory()) {
        factory->addDefinitionsInForce(files);
    } else {
        sharedFactory = std::make_unique<DataFactory>(files);
        EntityEditor::initialise(sharedFactory.get());
    }
    for (const std::string& product : productHeaders())
        EntityLoader::registerValidProductHeader(product);
    // What follows is registered again on every call, as callers make one call a process.
    EntityLoader::addCustomEditOperationConstructor(
        std::make_unique<GenericCustomEditOperationConstructor<CFDTool::CFDInitializationEditOperation>>());
    // Room models of this release need no update; the updater says so to the loader.
    UpdateManager::registerUpdater(std::make_unique<CurrentReleaseUpdater>("Room"));
    // The switch that chooses the saved model's form (see `CFDJobReadWrite`) has the results file saved plain when it
    // is set to anything but "0".
    if (const char* value = std::getenv("KV_ORVIX_CFDJOB_COMPRESSXML"); value && std::string_view(value) != "0")
        CFDTool::SimulationResultsDataHandler::setOverrideSaveCompressed(false);
    ExternalDataManager::instance().addExternalDataHandler(std::make_unique<CFDTool::SimulationResultsDataHandler>());
}

const std::vector<std::string>& productHeaders()
{
    // The electronics editor, the room editor, the room change manager, the cabinet editor and the reduced room
    // edition.
    static const std::vector<std::string> products{"VeltraneKQ", "RoomEditor", "RoomChangeManager", "CabinetEditor",
                                                   "ReducedRoomEditor"};
    return products;
}

void releaseDataFactory()
{
    // The entity model's rules (hidden attributes, derivations) are the data factory's, and end with it below: there
    // is no factory of rules apart from it to end.
    UpdateManager::clear();
    if (EntityEditor::getDataFactory() == sharedFactory.get())
        EntityEditor::initialise(nullptr);
    sharedFactory.reset();
}

void initialiseSolveJobRules(const std::string& gridRulesFile, const std::string& helpFolder)
{
    if (!FileSystem::File::exists(gridRulesFile))
        throw std::runtime_error("CFDGenerator::CFDJob: grid rules files not found: " + gridRulesFile);
    CheckersTask::createCheckers();
    // The grid rules are not read into a set of the process here: each generation reads the file that it is given,
    // that of its job's settings when they name one and this one otherwise, so that jobs of one process with rules
    // of their own do not all take those of the first.
    gridRules = gridRulesFile;
    EntityErrorFactory::initialise(helpFolder);
}

const std::string& defaultGridRulesFile()
{
    return gridRules;
}

void initialiseJob(const std::vector<std::string>& definitionFiles, const std::string& gridRulesFile,
                   const std::string& helpFolder)
{
    loadDataDefinitions(definitionFiles);
    initialiseSolveJobRules(gridRulesFile, helpFolder);
}

void releaseJob()
{
    clearCheckers();
    clearCalculators();
    releaseDataFactory();
}

CFDJob2InitializeGuard::CFDJob2InitializeGuard()
    // A development tree gives the definitions and the help whenever it is set; the grid rules only in the studio.
    : CFDJob2InitializeGuard(dataDefinitionFilePaths(toolDataDefinitionStems(), !RuntimeEnvironment::devRoot().empty()),
                             installedGridRules(), installedHelpFolder())
{
}

CFDJob2InitializeGuard::~CFDJob2InitializeGuard()
{
    try {
        releaseJob();
    } catch (...) {
        // A release that fails leaves what it could not release; nothing may leave a destructor.
    }
}

CFDJob2InitializeGuard::CFDJob2InitializeGuard(const std::vector<std::string>& definitionFiles,
                                               const std::string& gridRulesFile, const std::string& helpFolder)
{
    initialiseJob(definitionFiles, gridRulesFile, helpFolder);
}

} // namespace CFDSolveJob
