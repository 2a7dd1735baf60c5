#include "NestrelLib/Models/NestrelModel.h"

#include "EntityModel/EntityEditor.h"
#include "Foundation/FileSystem/AsideFile.h"
#include "Foundation/FileSystem/Directory.h"
#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/Retry.h"
#include "Foundation/FileSystem/SavedTogether.h"
#include "Foundation/Progress/ToolProgress.h"
#include "Foundation/Zip/ZipArchive.h"
#include "HPCServices/SolveArchive.h"
#include "NestrelLib/NestrelErrorException.h"
#include "NestrelLib/Waits.h"
#include "Ventrix/Store/ProjectStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace NestrelNS {

using namespace FileSystem;
using CFDSolveJob::CFDJobReadWrite;

namespace {

constexpr std::chrono::seconds lockWait{30};

/// Writes the replacement's bytes into the archive's own file, which keeps its owner, group and rights; the
/// replacement goes only once the whole of it is there. The archive's name is not followed if it is a link now.
bool overwriteArchive(const std::string& archive, const std::string& replacement)
{
    const int from = ::open(replacement.c_str(), O_RDONLY | O_CLOEXEC);
    const int into = ::open(archive.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    bool whole = from >= 0 && into >= 0 && ::ftruncate(into, 0) == 0;
    std::vector<char> buffer(1 << 20);
    while (whole) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        for (ssize_t done = 0; whole && done < got;) {
            const ssize_t put = ::write(into, buffer.data() + done, static_cast<std::size_t>(got - done));
            whole = put > 0;
            done += std::max<ssize_t>(put, 0);
        }
    }
    whole = whole && ::fsync(into) == 0;
    if (from >= 0)
        ::close(from);
    if (into >= 0)
        whole = ::close(into) == 0 && whole;
    return whole && File::remove(replacement);
}

/// In one step, so that there is a whole archive at that path whenever the process is killed. An archive of another
/// account (a queue that runs as its own account solves its users' archives) is written over in place instead, so
/// that it stays its owner's: a new file would be this account's.
bool replaceArchive(const std::string& archive, const std::string& replacement)
{
    struct stat owner {};
    if (::lstat(archive.c_str(), &owner) == 0 && S_ISREG(owner.st_mode) && owner.st_uid != ::geteuid())
        return overwriteArchive(archive, replacement);
    std::error_code error;
    const std::filesystem::file_status old = std::filesystem::status(archive, error);
    if (!error)
        std::filesystem::permissions(replacement, old.permissions(), error);

    constexpr int attempts = 10;
    if (!retry(attempts, scaledWait(std::chrono::milliseconds(200)),
               [&] { return File::replace(replacement, archive); }))
        return false;
    File::syncFolderOf(archive);
    return true;
}

/// What a pack into `target` that was killed leaves: the zip library's own file, "<target>.XXXXXX", and ours.
void removeZipLeftoversOf(const std::string& target)
{
    AsideFile::removeLeftoversOf(target);
    const std::string prefix = Path::getLastToken(target) + '.';
    const auto isLibraryTag = [](std::string_view tag) {
        return tag.size() == 6 &&
               tag.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") ==
                   std::string_view::npos;
    };
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Path::stripLastToken(target), error)) {
        const std::string name = entry.path().filename();
        if (name.starts_with(prefix) && isLibraryTag(std::string_view(name).substr(prefix.size())) &&
            entry.is_regular_file(error) && !entry.is_symlink(error))
            File::remove(entry.path());
    }
}

} // namespace

void NestrelModel::applySettings(const NestrelSettings& settings)
{
    inputFile_ = modelFile_ = toNativePath(settings.modelFile);
    outputArchive_ = toNativePath(settings.outputModel);
    if (!outputArchive_.empty() && Path::getExtension(outputArchive_) != ".zip")
        outputArchive_ += ".zip";
    static_cast<CFDSolveJob::SolveSettings&>(jobSettings_) = settings.solveSettings;
    zipOutputMode_ = settings.zipOutputMode;
    modifications_ = settings.solutionControlModifications;
}

bool NestrelModel::prepare()
{
    try {
        if (inputFile_.empty())
            throw std::runtime_error("Missing model file on command line.");
        workingFolder_.emplace(inputFile_);
        if (packsResults() && workingFolder().contains(resultArchive()))
            throw std::runtime_error("The output archive must lie outside the working folder " +
                                     workingFolder().path());
        prepareModelFile();
        return true;
    } catch (const std::runtime_error& error) {
        sendError(error.what());
        return false;
    }
}

void NestrelModel::lockModelFile()
{
    refuseReadOnly();
    const auto hold = [&](HPCServices::ModelFileLock& lock, const std::string& failure) {
        if (lock.tryLock())
            return;
        if (lock.mayFreeItself()) {
            // Said before the wait, which may be long and is otherwise silent: for how long, and for whom.
            const std::chrono::milliseconds wait = scaledWait(lockWait);
            sendMessage(fmt::format("{}: the run waits up to {:g} s for that process to give it back, and fails if it "
                                    "does not.",
                                    lock.holding(), std::chrono::duration<double>(wait).count()));
            const auto start = std::chrono::steady_clock::now();
            if (lock.tryLock(wait)) {
                const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
                sendMessage(fmt::format("The lock was given back after {:.1f} s: the run goes on.", waited.count()));
                return;
            }
        }
        if (onHeldByAnother_)
            onHeldByAnother_();
        // The error that ends the run names the holder and what to do as they are now, not only the line of the
        // first try, which may lie far above it.
        throw std::runtime_error(failure + ". " + lock.obstacle());
    };
    // One blank after "file", where the text had two by a slip: nothing reads it but a person, since the exit code 102
    // tells a caller that the model was not prepared.
    hold(lock_.emplace(modelPath()), "Failed to lock Model file " + modelPath());
    // "Hall.xml" and "Hall.zip" would solve in one folder, and write the same tables beside it.
    const std::string& folder = workingFolder().path();
    hold(folderLock_.emplace(folder, "Working folder"), "Failed to lock the working folder " + folder +
                                                            ", which every model named " + Path::getLastToken(folder) +
                                                            " in its folder solves in");
    folder_.emplace(Path::stripLastToken(modelPath()));
    refuseFolderOfAnother();
    refuseArchiveOfAnother();
    removeLeftovers();
    if (onceHeld_)
        onceHeld_();
}

std::string NestrelModel::folderChange() const
{
    return folder_ ? folder_->whatBecameOf() : std::string();
}

void NestrelModel::requireFolder() const
{
    const std::string change = folderChange();
    if (change.empty())
        return;
    // The locks went with the folder, and no one there would remove them: a lock whose process is gone frees itself
    // only for a run on this computer.
    const auto ours = [](const std::string& firstLine) { return firstLine == std::to_string(::getpid()); };
    for (const std::string& path : {modelPath(), workingFolder().path()})
        folder_->removeEntry(Path::getLastToken(path) + '~', ours);
    const std::string place = folder_->whereNow();
    throw NestrelErrorException(ExitCode::Exception,
                                change + " during the run. The run stopped, wrote nothing more at " + folder_->path() +
                                    ", and gave back its locks" +
                                    (place.empty() ? "." : "; what it wrote before is in " + place + '.'));
}

void NestrelModel::refuseReadOnly() const
{
    const auto refuse = [&](const std::string& what, const std::string& path, const std::string& why) {
        throw std::runtime_error(what + " " + path + " is read-only, and the run " + why +
                                 ". Nothing was changed; make it writable, or give the run a copy.");
    };
    const std::string folder = Path::stripLastToken(modelPath());
    if (!Directory::canWrite(folder))
        refuse("The folder", folder, "would solve and write its results in it");
    if (writesModelFile() && !File::canWrite(modelPath()))
        refuse("The model file", modelPath(), "would save its results into it");
    if (!packsResults())
        return;
    const std::string archive = resultArchive();
    if (File::exists(archive) && !File::canWrite(archive))
        refuse("The results archive", archive, "would replace it with its own");
    const std::string archiveFolder = Path::stripLastToken(archive);
    if (Directory::exists(archiveFolder) && !Directory::canWrite(archiveFolder))
        refuse("The folder", archiveFolder, "would write its results archive in it");
}

bool NestrelModel::holdsEarlierResults(const std::string& archive) const
{
    ZipArchive zip;
    if (!zip.open(archive, ZipArchive::OpenMode::Read))
        return false;
    const std::vector<std::string> names = zip.fileNames();
    return std::ranges::none_of(names, [](const std::string& name) {
        return name.ends_with(HPCServices::modelVersionExtension) && name.find('/') == std::string::npos;
    });
}

void NestrelModel::refuseArchiveOfAnother() const
{
    // An archive that was asked for, or the one that the run was given, is the run's to write.
    if (!packsResults() || !outputArchive_.empty() || HPCServices::isNestrelZipFile(inputFile_))
        return;
    const std::string archive = resultArchive();
    if (File::exists(archive) && !holdsEarlierResults(archive))
        throw std::runtime_error("The run would pack its results into " + archive +
                                 ", which holds no results of this model: it may be a model of its own, and is not "
                                 "replaced. Move it away, or give -outputZip to put the results elsewhere.");
}

/// "Hall.xml" solved in place keeps its store in "Hall/", where a run of "Hall.zip" unpacks, and which it removes.
void NestrelModel::refuseFolderOfAnother() const
{
    const FolderContent content = workingFolder().content();
    if (content == FolderContent::Nothing || content == ownFolderContent())
        return;
    // A folder whose model is gone is no one's, and one of this model's solved in another mode is its own.
    const std::string other = workingFolder().modelOf(content);
    if (other.empty() || Path::compare(other, modelPath()))
        return;
    const char* const how = content == FolderContent::ArchiveRun    ? ", unpacked with its results"
                            : content == FolderContent::XmlModelRun ? ", as a run of -xmlModel left it"
                                                                    : ", solved in place with -model";
    throw std::runtime_error("The folder " + workingFolder().path() + " holds the solve of " + other + how +
                             ", which this run of " + modelPath() +
                             " would remove or write over. Nothing was changed; give the two models names of their "
                             "own, or move one of them, so that each solves in a folder of its own.");
}

void NestrelModel::removeLeftovers() const
{
    using FileSystem::AsideFile;
    AsideFile::removeLeftoversOf(modelPath());
    AsideFile::removeLeftoversOf(cfdProgressFileName(modelPath()));
    AsideFile::removeLeftoversOf(exitCodeFileName(modelPath()));
    if (packsResults() && outputArchive_.empty()) {
        AsideFile::removeLeftoversOf(resultArchive());
        removeZipLeftoversOf(resultArchive() + ".temp");
    }
    // A run killed while it wrote the record of its unpack.
    AsideFile::removeLeftoversOf(workingFolder().unpackedRecord());
    // The files that a save killed after its record put aside take their places first: they are no left-overs.
    FileSystem::SavedTogether::finishAllIn(workingFolder().path(),
                                           '.' + std::string(ProjectData::ProjectStore::lastSaveSuffix));
    AsideFile::removeLeftoversIn(workingFolder().path());
}

std::unique_ptr<CFDJobReadWrite> NestrelModel::load()
{
    // Before the read: a change while it reads is a change too.
    if (writesModelFile())
        readState_.emplace(modelFile_);
    auto job = std::make_unique<CFDJobReadWrite>(modelFile_, versionLabel_, versionFolder_);
    job->setToolProgress(progress_);
    job->setModelName(modelName_);
    return read(*job) ? std::move(job) : nullptr;
}

std::string NestrelModel::modelFileChange() const
{
    return readState_ ? readState_->change() : std::string();
}

void NestrelModel::saveBeforeEarlierResultsGo(CFDSolveJob::CFDJobReadWrite& job)
{
    // An archive, or the copy of an XML model, keeps the solution that it was packed with until the run packs its own.
    if (!writesModelFile() || !modelFileChange().empty())
        return;
    try {
        job.saveModel();
    } catch (const std::exception&) {
        // With the reason of memory that ran out too.
        throw std::runtime_error("Failed to save Model : " + Failure::of(std::current_exception()).message);
    }
    readState_.emplace(modelFile_);
}

std::string NestrelModel::besideModelFile() const
{
    return HPCServices::besideModelFile(modelFile_);
}

bool NestrelModel::read(CFDJobReadWrite& job)
{
    if (!readModelFile(job, {}))
        return false;
    if (EntityModel::Entity* control = EntityModel::EntityFetcher::getSolutionControl(job.modelRoot()))
        applySolutionControlModifications(*control);
    return true;
}

bool NestrelModel::readModelFile(CFDJobReadWrite& job, const CFDSolveJob::ModelLoadOptions& options) const
{
    try {
        job.loadModel(options);
        // What is read may be a copy in the working folder, which has none of the files that the model names.
        job.modelRoot()->setModelFolder(Path::stripLastToken(inputFile_));
        return true;
    } catch (...) {
        sendError("Failed to load Model File. " + Failure::of(std::current_exception()).message);
        return false;
    }
}

void NestrelModel::applySolutionControlModifications(EntityModel::Entity& solutionControl) const
{
    for (const SolutionControlModification& change : modifications_)
        EntityModel::EntityEditor::setValue(solutionControl, change.path, change.value);
}

/// In the default mode an archive named by "-outputZip" is packed also where the mode would not pack by default (a
/// model file solved in place): the user who names an archive for the results asks for it, and is otherwise left
/// without it and without a word.
bool NestrelModel::packsResults() const
{
    if (zipOutputMode_ != ZipOutputMode::Default)
        return zipOutputMode_ == ZipOutputMode::Always;
    return zipsByDefault() || !outputArchive_.empty();
}

std::string NestrelModel::resultArchive() const
{
    if (!outputArchive_.empty())
        return outputArchive_;
    return HPCServices::isNestrelZipFile(inputFile_) ? inputFile_ : workingFolder().path() + ".zip";
}

void NestrelModel::packResults()
{
    // Nothing is written at the path of a folder that is gone, and the solve has said so.
    if (!packsResults() || !folderChange().empty())
        return;
    if (progress_)
        progress_->reportScaledProgressStep(0);
    // An archive that another program, which heeded no lock, wrote during the run keeps what it wrote, as a model file
    // does: the run's results go beside it.
    const std::string change =
        unpackedArchive_ && resultArchive() == unpackedArchive_->path() ? unpackedArchive_->change() : std::string();
    const std::string archive = change.empty() ? resultArchive() : HPCServices::besideModelFile(resultArchive());
    // Until the archive holds them, a later run takes the results of a solve from the working folder, however this run
    // ends (`keepSolveForNextRun`); after a run whose solver did not end, it unpacks the archive afresh.
    if (unpackedArchive_ && !unpackedArchive_->change().empty())
        File::remove(workingFolder().unpackedRecord());
    try {
        pack(archive);
    } catch (...) {
        sendError("Packing Failed : " + Failure::of(std::current_exception()).message);
        throw NestrelErrorException(ExitCode::ResultsNotPacked, "Failed to zip results");
    }

    File::remove(workingFolder().unpackedRecord());
    sendStatus("Cleaning Up working directory");
    if (!workingFolder().remove())
        throw NestrelErrorException(ExitCode::CleanUpFailed,
                                    "Cleaning Up working directory Failed : Failed to Remove All Files");
    if (!change.empty())
        throw NestrelErrorException(ExitCode::Exception, "The archive " + resultArchive() + " was " + change +
                                                             " by another program during the run, and is left as it "
                                                             "is: this run did not pack into it. Its results are "
                                                             "packed beside it, in " +
                                                             archive + '.');
}

void NestrelModel::keepSolveForNextRun() const
{
    // An archive that another program wrote meanwhile is unpacked afresh by the next run, which takes nothing of this.
    if (packsResults() && unpackedArchive_ && unpackedArchive_->change().empty() && !workingFolder().recordPacking())
        File::remove(workingFolder().unpackedRecord());
}

void NestrelModel::pack(const std::string& destination) const
{
    // A link to the archive stays one.
    const std::string archive = std::filesystem::weakly_canonical(destination);
    // Also for a new archive, so that what the zip library leaves of a pack that was killed has a name of the run's
    // alone, which the next run removes.
    const std::string target = archive + ".temp";
    HPCServices::ExportedNestrelZipFile(target).packModel(workingFolder().path());
    // No copy over the archive when the rename fails: a copy that is cut short leaves neither archive whole. The new
    // results stay in the ".temp" archive, which the message names, and the working folder stays for them too.
    if (!replaceArchive(archive, target))
        throw std::runtime_error("Failed to copy zip file over original one. New results are in " + target);
}

} // namespace NestrelNS
