#include "SolveJob/ZoomInProject.h"

#include "EntityModel/ChangeManager.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/EntityEditor.h"
#include "EntityModel/EntityLoader.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"

#include <fmt/format.h>

#include <filesystem>

namespace CFDSolveJob {

using namespace EntityModel;

ZoomInProject::ZoomInProject(const Entity& control, std::string modelFolder)
    : control_(control), modelFolder_(std::move(modelFolder))
{
}

std::string ZoomInProject::getSourceFile() const
{
    const std::string named = control_.text("Zoom In.Source Model");
    if (named.empty())
        throw std::runtime_error("A zoom-in needs the solved model that it is cut out of, and its Solution Control "
                                 "names none: give its Zoom In Source Model.");
    // A back slash ends a folder's name as a slash does, as in every file name that a model holds.
    const std::filesystem::path path(FileSystem::Path::makeForwardSlashes(named));
    return (path.is_absolute() || modelFolder_.empty() ? path : std::filesystem::path(modelFolder_) / path)
        .lexically_normal();
}

std::string ZoomInProject::getSourceVersion() const
{
    return control_.text("Zoom In.Source Version");
}

CFDGenerator::ZoomInSource ZoomInProject::source() const
{
    const std::string file = getSourceFile(), label = getSourceVersion();
    const std::string name = label.empty() ? file : fmt::format("{}, version \"{}\"", file, label);
    if (!FileSystem::File::exists(file))
        throw std::runtime_error(fmt::format("The zoom-in's source {} does not exist.", file));
    // A pipe or a device would be read until it ends, and a pipe that no one writes to never does.
    if (std::error_code error; !std::filesystem::is_regular_file(file, error))
        throw std::runtime_error(fmt::format("The zoom-in's source {} is no model file: it is not a plain file.", file));
    const DataFactory* editors = EntityEditor::getDataFactory();
    const DataFactory& factory = editors ? *editors : modelDataFactory();
    ModelFile loaded;
    try {
        loaded = EntityLoader(factory).loadModel(file);
    } catch (const std::exception& error) {
        throw std::runtime_error(fmt::format("The zoom-in's source {} cannot be read: {}", file, error.what()));
    }
    const ChangeManager versions(factory, *loaded.root, file, std::move(loaded.versions));
    const ModelVersion* version = label.empty() ? &versions.getCurrentVersion() : versions.findVersion(label);
    if (!version)
        throw std::runtime_error(fmt::format("The zoom-in's source {} has no version \"{}\".", file, label));
    return {.name = name,
            .store = ProjectData::ProjectStore(file, version->getFolder()),
            .offset = {control_.number("Zoom In.X Offset"), control_.number("Zoom In.Y Offset"),
                       control_.number("Zoom In.Z Offset")}};
}

} // namespace CFDSolveJob
