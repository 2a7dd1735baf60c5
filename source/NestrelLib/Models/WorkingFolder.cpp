#include "NestrelLib/Models/WorkingFolder.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "HPCServices/SettingsFile.h"

#include <filesystem>
#include <stdexcept>

namespace NestrelNS {

using namespace FileSystem;

WorkingFolder::WorkingFolder(const std::string& modelPath) : path_(Path::stripExtension(modelPath))
{
    if (!isPossibleFor(modelPath))
        throw std::runtime_error("A model file needs a name and an extension: " + modelPath);
}

bool WorkingFolder::isPossibleFor(const std::string& modelPath)
{
    const std::string name = Path::getLastToken(modelPath);
    return Path::hasExtension(name) && HPCServices::isPlainName(Path::stripExtension(name));
}

bool WorkingFolder::contains(const std::string& file) const
{
    const auto resolved = [](const std::string& path) {
        std::error_code error;
        const std::string result = std::filesystem::weakly_canonical(toNativePath(path), error);
        return error ? toNativePath(path) : result;
    };
    return resolved(file).starts_with(resolved(path_) + '/');
}

bool WorkingFolder::remove() const
{
    const std::string folder = File::rename(path_, pathWhileRemoved()) ? pathWhileRemoved() : path_;
    return Directory::remove(folder, true);
}

std::string cfdProgressFileName(const std::string& modelPath)
{
    return Path::stripExtension(modelPath) + ".cfdprogress";
}

std::string exitCodeFileName(const std::string& modelPath)
{
    return Path::stripExtension(modelPath) + ".exitCode";
}

std::string cancelFileName(const std::string& modelPath)
{
    return Path::stripExtension(modelPath) + ".cancel";
}

std::string csvProgressFolder(const std::string& modelPath)
{
    return Path::stripExtension(modelPath) + "CSVs";
}

} // namespace NestrelNS
