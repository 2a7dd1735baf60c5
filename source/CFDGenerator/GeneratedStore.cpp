#include "CFDGenerator/GeneratedStore.h"

#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Project/Project.h"

namespace CFDGenerator {

using namespace FileSystem;
using ProjectData::ProjectStore;

namespace {

constexpr std::string_view recordSuffix = "generated";
constexpr std::string_view recordHeading = "Generated_1";

bool removeEntry(const std::string& path)
{
    return Directory::exists(path) ? Directory::remove(path, true) : !File::exists(path) || File::remove(path);
}

} // namespace

std::optional<GenerationRecord> GenerationRecord::read(const ProjectStore& store)
{
    Kvifstream file(store.getFileName(recordSuffix));
    GenerationRecord record;
    std::string heading;
    file >> heading >> record.model >> record.grid >> record.structure >> record.attributes >> record.transient >>
        record.firstOwnStep;
    return file && heading == recordHeading ? std::optional(record) : std::nullopt;
}

void GenerationRecord::write(const ProjectStore& store) const
{
    OutputFile file(store.getFileName(recordSuffix));
    file << recordHeading << ' ' << model << ' ' << grid << ' ' << structure << ' ' << attributes << ' ' << transient
         << ' ' << firstOwnStep << '\n';
    file.commit();
}

bool holdsSolution(const ProjectStore& store)
{
    return File::exists(store.getFileName("convergence")) && Ventrix::Project(store).HasCompleteCore(-1);
}

bool hasDiverged(const ProjectStore& store)
{
    return Ventrix::Project::GetRunTimeErrorMessage(store).find("Divergent") != std::string::npos;
}

StagingStore::StagingStore(const ProjectStore& target)
    : target_(target), staging_(target.subStore("Generating")),
      targetExisted_(Directory::exists(target.getStoreDirectoryName()))
{
    const std::string& directory = staging_.getStoreDirectoryName();
    if (!removeEntry(directory) || !Directory::create(directory))
        throw std::runtime_error("Cannot create the solution directory " + directory);
}

StagingStore::~StagingStore()
{
    removeEntry(staging_.getStoreDirectoryName());
    if (!targetExisted_)
        Directory::remove(target_.getStoreDirectoryName()); // only when it is empty
}

void StagingStore::commit(const std::function<bool()>& resetTarget) const
{
    // The record goes first and comes back last: a store that is left half replaced claims nothing.
    const std::string record = target_.getFileName(recordSuffix), stagedRecord = staging_.getFileName(recordSuffix);
    const auto move = [](const std::string& from, const std::string& to) {
        const bool moved =
            Directory::exists(from) ? removeEntry(to) && Directory::moveDirectory(from, to) : File::replace(from, to);
        if (!moved)
            throw std::runtime_error("Cannot write " + to);
    };
    removeEntry(record);
    if (!resetTarget() || !removeEntry(target_.geometryStore().getStoreDirectoryName()))
        throw std::runtime_error("Cannot remove the earlier solution in " + target_.getStoreDirectoryName());
    const std::string& directory = staging_.getStoreDirectoryName();
    for (const std::string& name : DirectoryListing(directory).children())
        if (!name.ends_with(recordSuffix))
            move(directory + '/' + name, target_.getStoreDirectoryName() + '/' + name);
    if (File::exists(stagedRecord))
        move(stagedRecord, record);
    // The staged files are on the disk already; this makes their moves last too.
    File::syncFolderOf(record);
}

} // namespace CFDGenerator
