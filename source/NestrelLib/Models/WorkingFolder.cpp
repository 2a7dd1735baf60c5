#include "NestrelLib/Models/WorkingFolder.h"

#include "EntityModel/EntityFetcher.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Text/Strings.h"
#include "Foundation/Zip/OutputFile.h"
#include "HPCServices/SettingsFile.h"
#include "HPCServices/SolveArchive.h"
#include "Ventrix/Store/ProjectStore.h"

#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NestrelNS {

using namespace FileSystem;

namespace {

bool isFile(const std::string& path)
{
    return File::exists(path) && !File::isDirectory(path);
}

// The last word of the record, each of the same length, so that one takes the other's place in the file.
constexpr std::string_view solving = "solving", packing = "packing";
static_assert(solving.size() == packing.size());

} // namespace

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

FolderContent WorkingFolder::content() const
{
    std::error_code error;
    std::filesystem::directory_iterator entries(path_, error);
    if (error || entries == std::filesystem::directory_iterator())
        return FolderContent::Nothing;
    for (const auto& entry : entries)
        if (entry.path().extension() == HPCServices::modelVersionExtension && entry.is_regular_file(error))
            return FolderContent::ArchiveRun;
    const std::string copy = EntityModel::ApplicationType::getFileExtension(EntityModel::ProjectFlags::Equipment);
    if (File::exists(Path::join(path_, Path::getLastToken(path_) + copy)))
        return FolderContent::XmlModelRun;
    return FolderContent::ModelInPlace;
}

std::string WorkingFolder::modelOf(FolderContent content) const
{
    if (content == FolderContent::Nothing)
        return {};
    if (content == FolderContent::ArchiveRun)
        return isFile(path_ + ".zip") ? path_ + ".zip" : std::string();
    using EntityModel::ProjectFlags;
    for (const std::string& extension :
         {std::string(".xml"), EntityModel::ApplicationType::getFileExtension(ProjectFlags::Room),
          EntityModel::ApplicationType::getFileExtension(ProjectFlags::Cabinet),
          EntityModel::ApplicationType::getFileExtension(ProjectFlags::Equipment),
          std::string(HPCServices::modelVersionExtension)})
        if (isFile(path_ + extension))
            return path_ + extension;
    return {};
}

void WorkingFolder::recordUnpacked(const FileSystem::FileSnapshot& archive) const
{
    OutputFile record(unpackedRecord());
    record << archive.text() << ' ' << solving << '\n';
    record.commit();
}

bool WorkingFolder::recordPacking() const
{
    const int file = ::open(unpackedRecord().c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0)
        return false;
    struct stat status {};
    const auto end = ::fstat(file, &status) == 0 ? status.st_size : 0;
    const auto at = end - static_cast<off_t>(packing.size() + 1);
    const bool written =
        at > 0 && ::pwrite(file, packing.data(), packing.size(), at) == std::ssize(packing) && ::fsync(file) == 0;
    return ::close(file) == 0 && written;
}

bool WorkingFolder::holdsUnpackedResultsOf(const std::string& archive) const
{
    const std::string text = readWholeFile(unpackedRecord()).value_or("");
    const std::string_view line = Utilities::trim(text);
    // A run killed after the solver's final save, which its record in the store tells, and before it said "packing",
    // has left its results as whole as one killed after.
    const bool solverEnded =
        line.ends_with(packing) ||
        (line.ends_with(solving) &&
         FileSystem::SavedTogether::holdsFinalIn(path_, '.' + std::string(ProjectData::ProjectStore::lastSaveSuffix)));
    if (!solverEnded || line.size() <= packing.size())
        return false;
    const std::optional<FileSnapshot> unpacked =
        FileSnapshot::fromText(archive, std::string(Utilities::trim(line.substr(0, line.size() - packing.size()))));
    if (!unpacked || !unpacked->hadFile() || !unpacked->change().empty())
        return false;
    // The model that the unpack left at the folder's top: a model version, or the model file of a version as the store
    // hands one out, which holds its settings itself.
    try {
        HPCServices::ExportedNestrelZipFile(archive).unpackedModel(path_);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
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
