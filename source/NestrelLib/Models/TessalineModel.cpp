#include "NestrelLib/Models/TessalineModel.h"

#include "EntityModel/ApplicationData.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityMap.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/SuiteSettings.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/ZipArchive.h"
#include "NestrelLib/Launcher/HostSocket.h"

#include <iostream>

namespace NestrelNS {

using namespace EntityModel;
using namespace FileSystem;

namespace {

constexpr ProjectFlags application = ProjectFlags::Equipment;

std::string suiteTemplate(const std::string& name)
{
    const std::string relative =
        "Templates/TemplateProjects/" + ApplicationType::getApplicationTypeString(application) + '/' + name + ".xml";
    const std::string developmentRoot = RuntimeEnvironment::devRoot();
    return developmentRoot.empty() ? configPath(relative) : Path::join(developmentRoot, relative);
}

EntityLink* findLink(const Entity& root, TypeRef name)
{
    const Attribute* attribute = root.findAttribute(name);
    return attribute ? attribute->getLink() : nullptr;
}

} // namespace

TessalineModel::TessalineModel(Tools::ToolProgress* progress) : NestrelModel(progress)
{
    applicationType_ = application;
}

ArgumentList TessalineModel::receiveArguments(const std::string& scrambledSocketName)
{
    parentWatch_.start();
    return receiveHostArguments(scrambledSocketName, *this);
}

void TessalineModel::applySettings(const NestrelSettings& settings)
{
    NestrelModel::applySettings(settings);
    template_ = settings.templateName;
    password_ = settings.encryptedPassword;
    debugModelFile_ = settings.debugModelFile;
}

void TessalineModel::prepareModelFile()
{
    if (!File::exists(modelPath()))
        throw std::runtime_error("XML file does not exist.");
    // A second run would solve in the same working folder, and pack over the same archive.
    lockModelFile();

    // The model is changed and saved over, so it must never be the original.
    const std::string& folder = workingFolder().path();
    modelFile_ = Path::join(folder, Path::getLastToken(folder) + ApplicationType::getFileExtension(application));
    if (!File::copyFile(modelPath(), modelFile_))
        throw std::runtime_error("Failed to copy the XML file to " + modelFile_);
    versionLabel_ = versionFolder_ = ModelVersion::firstLabel;
}

bool TessalineModel::holdsEarlierResults(const std::string& archive) const
{
    // What this mode packs: the working folder with the model's copy in it.
    const std::string copy =
        Path::getLastToken(workingFolder().path()) + ApplicationType::getFileExtension(application);
    ZipArchive zip;
    return zip.open(archive, ZipArchive::OpenMode::Read) && zip.findEntry(copy).has_value() &&
           NestrelModel::holdsEarlierResults(archive);
}

std::string templateProjectFile(const std::string& name)
{
    if (File::exists(name) && !File::isDirectory(name))
        return name;
    const std::string suite = suiteTemplate(name.empty() ? "Equipment Model" : name);
    return File::exists(suite) ? suite : std::string();
}

EntityPtr TessalineModel::loadTemplate() const
{
    std::string path = templateProjectFile(template_);
    if (path.empty() && !template_.empty()) {
        sendError("Specified Template: " + template_ + ", was not found.");
        return nullptr;
    }
    if (path.empty())
        path = suiteTemplate("Equipment Model"); // whose load then says that it is missing
    try {
        return EntityLoader(modelDataFactory()).loadModel(path).root;
    } catch (const std::exception& error) {
        sendError("Failed to load Template: " + path + '\n' + error.what());
        return nullptr;
    }
}

bool TessalineModel::read(CFDSolveJob::CFDJobReadWrite& job)
{
    const EntityPtr templateRoot = loadTemplate();
    if (!templateRoot)
        return false;
    EntityMap map;
    map.initialiseSingletonTypes({Quorvane_Solver_Project_t, Test_Chamber_t, Solution_Control_t});
    map.addToMap(*templateRoot);
    // The host wrote this file for this solver: one of older data definitions is refused rather than updated.
    if (!readModelFile(job, {.allowModelUpdate = false, .map = &map, .decryptionKey = password_}))
        return false;

    job.setArchiveOverride(true);
    completeModel(*job.modelRoot());
    job.saveModel();
    dumpModel(*job.modelRoot());
    return true;
}

void TessalineModel::completeModel(Entity& root) const
{
    if (const EntityLink* link = findLink(root, SolutionControlLink_t)) {
        Entity* control = link->getEntity();
        applySolutionControlModifications(
            control ? *control : EntityEditor::createEntity(Solution_Control_t, root, SolutionControlLink_t));
    }

    // With a test chamber, the chassis that counts is the one inside it.
    const EntityLink* chamber = findLink(root, TestChamberLink_t);
    const EntityLink* chassis = findLink(root, ChassisLink_t);
    if (chamber && chamber->getEntity() && chassis && chassis->getEntity())
        EntityEditor::deleteEntity(*chassis->getEntity());
}

void TessalineModel::dumpModel(const Entity& root) const
{
    Kvofstream file(debugModelFile_);
    dumpAttributeTree(root, file.isGood() ? file : std::cout);
}

void dumpAttributeTree(const Entity& entity, std::ostream& out, int depth)
{
    const std::string indent(4 * depth, ' ');
    out << indent << entity.getType().getName() << " : " << entity.toString() << '\n';
    const Attribute* heat = entity.is(Solid_Obstruction_t) ? entity.findAttribute(Heat_Dissipated_t) : nullptr;
    if (heat && heat->isSet())
        out << indent << "  " << heat->getType().getName() << " = " << heat->toString() << '\n';
    for (const Entity* child : entity.getChildren())
        dumpAttributeTree(*child, out, depth + 1);
}

} // namespace NestrelNS
