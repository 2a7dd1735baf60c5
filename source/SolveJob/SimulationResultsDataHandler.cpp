#include "SolveJob/SimulationResultsDataHandler.h"

#include "EntityModel/Attribute.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/Xml.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Zip/OutputFile.h"
#include "Foundation/Zip/ZipArchive.h"

#include <stdexcept>

namespace CFDTool {

namespace {

std::optional<bool>& saveCompressed()
{
    static std::optional<bool> compressed;
    return compressed;
}

using namespace EntityModel;

/// The defined values below a result group, by their path below it.
void collectResults(const Attribute& attribute, const std::string& path,
                    std::vector<std::pair<std::string, std::string>>& results)
{
    if (const CompositeAttribute* group = attribute.getComposite()) {
        for (const auto& member : group->attributes())
            collectResults(*member, (path.empty() ? "" : path + '.') + member->getType().getName(), results);
    } else if (attribute.isDefined()) {
        results.emplace_back(path, attribute.toString());
    }
}

std::string resultsDocument(const Entity& root, bool& anyResult)
{
    XmlWriter xml;
    xml.open("Simulation_Results");
    for (const Entity* entity : root.getSubtree()) {
        const Attribute* group = entity->findMember(Simulation_Results_t);
        if (!group)
            continue;
        std::vector<std::pair<std::string, std::string>> results;
        collectResults(*group, {}, results);
        if (results.empty())
            continue;
        anyResult = true;
        xml.open("Entity", xmlAttribute("ID", entity->getID()) + xmlAttribute("Type", entity->getType().getName()) +
                               xmlAttribute("Name", entity->getName()));
        for (const auto& [path, text] : results)
            xml.leaf("Result", isXmlText(text) ? text : std::string("?"), xmlAttribute("Name", path));
        xml.close();
    }
    xml.close();
    return xml.take();
}

} // namespace

void SimulationResultsDataHandler::saveExternalData(const Entity& root, const std::string& stem) const
{
    const std::string path = stem + extension;
    bool anyResult = false;
    std::string document = resultsDocument(root, anyResult);
    if (!anyResult) {
        if (!FileSystem::File::remove(path))
            throw std::runtime_error("The results file " + path + " of an earlier solution could not be removed");
        return;
    }
    // Either form takes the old file's place only when it is whole, so a save that is cut leaves the old one, and at
    // most a hidden part-file that the store's copies pass over.
    const auto fail = [&](const std::string& reason) {
        // The old file holds the results of an earlier save, which would mislead beside the model saved now.
        const bool removed = FileSystem::File::remove(path);
        throw std::runtime_error("The results file " + path + " could not be written" + reason +
                                 (removed ? "; it is removed" : "; it holds the results of an earlier save"));
    };
    if (savesCompressed()) {
        FileSystem::ZipArchive zip(path, FileSystem::ZipArchive::OpenMode::Create);
        if (!zip || !zip.addData(entryName, std::move(document)) || !zip.close())
            fail(" (" + zip.error() + ")");
    } else {
        FileSystem::OutputFile file(path);
        file << document;
        if (!file.tryCommit())
            fail({});
    }
}

void SimulationResultsDataHandler::setOverrideSaveCompressed(bool compressed)
{
    saveCompressed() = compressed;
}

std::optional<bool> SimulationResultsDataHandler::overrideSaveCompressed()
{
    return saveCompressed();
}

void SimulationResultsDataHandler::clearOverrideSaveCompressed()
{
    saveCompressed().reset();
}

} // namespace CFDTool
