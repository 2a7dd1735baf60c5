#include "HPCServices/SolveArchive.h"

#include "EntityModel/EntityLoader.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Text/Strings.h"
#include "Foundation/Zip/ZipArchive.h"
#include "HPCServices/SettingsFile.h"

#include <stdexcept>

namespace HPCServices {

using namespace FileSystem;

namespace {

void requireReadable(const std::string& path)
{
    if (!File::canRead(path) || File::isDirectory(path))
        throw std::runtime_error("Cannot read " + path);
}

void openToRead(ZipArchive& archive, const std::string& path)
{
    if (!archive.open(path, ZipArchive::OpenMode::Read))
        throw std::runtime_error("Cannot open " + path + ": " + archive.error());
}

std::string modelVersionEntry(const ZipArchive& archive, const std::string& path)
{
    const std::vector<std::string> entries = archive.fileNames();
    std::vector<std::string> names = entries;
    std::erase_if(names, [](const std::string& name) {
        return !isPlainName(name) || !name.ends_with(modelVersionExtension) ||
               name.ends_with(".checkpoint.modelversion");
    });
    if (names.empty()) {
        // A version as the model store hands it out: its model file at the top, beside what was downloaded with it.
        names = entries;
        std::erase_if(
            names, [](const std::string& name) { return !isPlainName(name) || !EntityModel::isModelFileName(name); });
        if (names.size() > 1)
            throw std::runtime_error(path + " holds no model version, and several model files: " + names[0] + ", " +
                                     names[1] + (names.size() > 2 ? ", ..." : "") + ".");
        if (names.empty())
            throw std::runtime_error(path + " holds no model version, nor a model file (.room, .cabinet, .equipment or "
                                            ".xml) at its top.");
    }
    if (names.size() != 1)
        throw std::runtime_error(path + " holds several model versions.");
    // The store is the folder of that name, and is cleared for a new solve.
    if (!isPlainName(Utilities::trim(Path::stripExtension(names.front()))) || !Path::hasExtension(names.front()))
        throw std::runtime_error(path + " holds a model version without a usable name.");
    return names.front();
}

} // namespace

bool isNestrelZipFile(std::string_view path)
{
    return Utilities::toLower(path).ends_with(".zip");
}

ExportedModelVersionFile ExportedModelVersionFile::find(const std::string& modelFile, const std::string& settingsFile)
{
    requireReadable(modelFile);
    if (!settingsFile.empty()) {
        requireReadable(settingsFile);
        return {modelFile, settingsFile};
    }
    const std::string beside = Path::stripExtension(modelFile) + std::string(SettingsFile::extension);
    return {modelFile, File::exists(beside) ? beside : ""};
}

void ExportedNestrelZipFile::check() const
{
    ZipArchive archive;
    openToRead(archive, path_);
    modelVersionEntry(archive, path_);
}

ExportedModelVersionFile ExportedNestrelZipFile::unpackModel(const std::string& folder) const
{
    ZipArchive archive;
    openToRead(archive, path_);
    const std::string model = modelVersionEntry(archive, path_);
    if (!archive.extractFromZip(folder))
        throw std::runtime_error("Cannot unpack " + path_ + ": " + archive.error());
    return ExportedModelVersionFile::find(Path::join(folder, model), settingsFile_);
}

ExportedModelVersionFile ExportedNestrelZipFile::unpackedModel(const std::string& folder) const
{
    ZipArchive archive;
    openToRead(archive, path_);
    return ExportedModelVersionFile::find(Path::join(folder, modelVersionEntry(archive, path_)), settingsFile_);
}

void ExportedNestrelZipFile::packModel(const std::string& folder) const
{
    if (!Directory::exists(folder))
        throw std::runtime_error("There is no folder " + folder + " to pack.");
    ZipArchive archive;
    if (!archive.open(path_, ZipArchive::OpenMode::Create) || !archive.addToZipAs(folder, "") || !archive.close()) {
        const std::string reason = archive.error();
        archive.discard();
        throw std::runtime_error("Cannot write " + path_ + ": " + reason);
    }
}

} // namespace HPCServices
