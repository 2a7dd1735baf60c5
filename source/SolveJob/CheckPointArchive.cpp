#include "SolveJob/CheckPointArchive.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Zip/ZipArchive.h"
#include "Ventrix/Project/Project.h"

namespace CFDSolveJob {

using namespace FileSystem;

namespace {

std::optional<ZipArchive::FileInfo> findModel(const ZipArchive& archive, const std::string& path)
{
    const std::string base = Path::stripExtension(Path::getLastToken(path));
    for (const char* ending : {".checkpoint.delta", ".checkpoint.modelversion"})
        if (auto entry = archive.findEntry(base + ending))
            return entry;
    for (const char* extension : {".delta", ".modelversion"})
        for (const ZipArchive::FileInfo& entry : archive.listFiles())
            if (entry.name.ends_with(extension) && entry.name.find('/') == std::string::npos)
                return entry;
    return std::nullopt;
}

} // namespace

CheckPointArchive::CheckPointArchive(const std::string& path, ProjectData::CheckPointStore checkPoints)
    : checkPoints_(std::move(checkPoints)),
      folder_(toNativePath(checkPoints_.getStore().getStoreDirectoryName()) + ".restoring"),
      unpacked_(checkPoints_.getStore().inDirectory(folder_.getPath() + "/new"))
{
    if (!File::exists(path))
        throw std::runtime_error("Checkpoint file does not exist. Continuing from regular data.");
    ZipArchive archive(path, ZipArchive::OpenMode::Read);
    // A checkpoint that was asked for and cannot be read fails the run: going on without it would solve from data
    // that the user did not choose, and report that as the restart that was asked for.
    if (!archive)
        throw std::runtime_error("Failed to open checkpoint " + path + ": " + archive.error());
    const auto model = findModel(archive, path);
    if (!model)
        throw std::runtime_error("Checkpoint file missing model delta");

    Directory::remove(folder_.getPath(), true);
    if (!unpacked_.create() || !archive.extractFileFromZip(*model, modelFile()))
        throw std::runtime_error("Failed to extract model delta");
    if (!archive.extractFromZipAs(Path::stripExtension(model->name), unpacked_.getStoreDirectoryName()))
        throw std::runtime_error("Failed to extract checkpoint " + path + ": " + archive.error());
    if (!Ventrix::Project(unpacked_).HasCompleteCore(-1))
        throw std::runtime_error("The checkpoint " + path + " holds no solution of " + unpacked_.getName());
}

bool CheckPointArchive::staysInStore(const std::string& name) const
{
    const std::string path = toNativePath(checkPoints_.getStore().getStoreDirectoryName() + '/' + name);
    return name == "GridRules.csv" || name == "textures" || name == "SessionHistory" || name == "CheckPoints" ||
           checkPoints_.owns(path) || (toNativePath(checkPoints_.getDirectoryName()) + '/').starts_with(path + '/');
}

/// Entry by entry, so that what stays is never out of its place: a restoration that is killed can be repeated.
void CheckPointArchive::replaceStore()
{
    const std::string store = checkPoints_.getStore().getStoreDirectoryName() + '/';
    const std::string fresh = unpacked_.getStoreDirectoryName() + '/', old = folder_.getPath() + "/old/";
    std::vector<std::pair<std::string, std::string>> moves;
    for (const std::string& name : DirectoryListing(store).children())
        if (!staysInStore(name))
            moves.emplace_back(store + name, old + name);
    for (const std::string& name : DirectoryListing(fresh).children())
        if (!staysInStore(name) || !File::exists(store + name))
            moves.emplace_back(fresh + name, store + name);

    std::size_t done = 0;
    if (Directory::create(store) && Directory::create(old))
        while (done < moves.size() && File::rename(moves[done].first, moves[done].second))
            ++done;
    if (done == moves.size())
        return;
    while (done-- > 0)
        if (!File::rename(moves[done].second, moves[done].first))
            folder_.setDeleteOnDestruction(false);
    throw std::runtime_error("Failed to remove original store");
}

} // namespace CFDSolveJob
