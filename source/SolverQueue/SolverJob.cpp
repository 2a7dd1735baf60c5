#include "SolverQueue/SolverJob.h"

#include "EntityModel/DataFactory.h"
#include "EntityModel/Entity.h"
#include "Foundation/CFDProgress/ProgressRecords.h"
#include "ServiceLayer/ServiceConnection.h"
#include "ServiceLayer/ServiceLog.h"
#include "SolverQueue/DataManager.h"
#include "SolverQueue/JobFiles.h"
#include "SolverQueue/Manager.h"
#include "SolverQueue/ServerTypes.h"
#include "SolverQueue/SolverQueue.h"

#include "HPCServices/SettingsFile.h"
#include "HPCServices/SolveArchive.h"

#include "Foundation/Zip/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SolverManager {

using EntityModel::AttributePath;
using HPCServices::JobReceiveState;
using HPCServices::JobState;

namespace {

const EntityModel::TypeRef summaryType("SolverJobSummary");
const EntityModel::TypeRef optionsType("Job Submit Options");
constexpr std::array priorityLabels{"None", "Lowest", "Low", "Normal", "High", "Highest"};

QString timeText(const QDateTime& time)
{
    return time.isValid() ? time.toString(Qt::ISODateWithMs) : QString();
}

void setText(EntityModel::Entity& entity, const char* name, const QString& value)
{
    if (EntityModel::Attribute* attribute = entity.findAttribute(AttributePath(name)))
        attribute->setValue(value.toStdString());
}

/// The text with each character that XML cannot hold (a control character other than a tab or a line end, U+FFFE,
/// U+FFFF) replaced by U+FFFD, so that the rest of it still reads.
QString storableText(QString text)
{
    for (QChar& c : text)
        if ((c < QChar(' ') && c != '\t' && c != '\n' && c != '\r') || c.unicode() == 0xfffe || c.unicode() == 0xffff)
            c = QChar::ReplacementCharacter;
    return text;
}

QString textOf(const EntityModel::Entity& entity, const char* name)
{
    const EntityModel::Attribute* attribute = entity.findAttribute(AttributePath(name));
    return attribute ? QString::fromStdString(attribute->toString()) : QString();
}

/// Whether the account is one of the queue's administrators, as a connection of it would be.
bool isAdministrator(const QObject* queue, uid_t uid)
{
    const auto* manager = queue ? qobject_cast<const Manager*>(queue->parent()) : nullptr;
    PeerIdentity identity;
    identity.source = PeerIdentity::Source::Kernel;
    identity.uid = uid;
    identity.account = Accounts::nameOf(uid);
    return manager && manager->isQueueAdmin(identity);
}

/// What the entries of an archive unpack into: their bytes, by the sizes that they give (its reader holds each entry
/// to its size), and the files and folders made for them. All of them, or those named in `only`. Nothing for an
/// archive that cannot be opened, which unpacks into nothing.
JobFiles::Weight unpackedWeight(const QString& archive, const std::vector<std::string>& only = {})
{
    FileSystem::ZipArchive zip;
    JobFiles::Weight unpacked;
    std::set<std::string_view> folders;
    if (!zip.open(archive.toStdString(), FileSystem::ZipArchive::OpenMode::Read))
        return unpacked;
    const std::vector<FileSystem::ZipArchive::FileInfo> entries = zip.listFiles();
    for (const FileSystem::ZipArchive::FileInfo& entry : entries)
        if (only.empty() || std::ranges::find(only, entry.name) != only.end()) {
            unpacked.bytes = entry.size > UINT64_MAX - unpacked.bytes ? UINT64_MAX : unpacked.bytes + entry.size;
            ++unpacked.entries;
            // The folders on its way, each made once.
            const std::string_view name = entry.name;
            for (std::size_t end = name.find('/'); end != std::string_view::npos; end = name.find('/', end + 1))
                folders.insert(name.substr(0, end));
        }
    unpacked.entries += folders.size();
    return unpacked;
}

std::uint64_t unpackedSize(const QString& archive, const std::vector<std::string>& only = {})
{
    return unpackedWeight(archive, only).bytes;
}

/// The files and folders that the queue copies for one run of another account's model (`MaxCopiedEntriesPerJob`),
/// counted over all that it copies: the model, its settings and its store, what the model names (a zoom-in's source
/// with the store beside it among them), the job's start, and what an archive unpacks into. The bytes are held to the
/// room of the disk; their number is held too, since an empty file takes no bytes: a folder of millions of them would
/// take the file system's files from every account (a store of 100,000 empty files took 100,000 of the disk's files,
/// and held another account's answer 41 s while the queue's thread copied it; the copy is now made on a thread of
/// its own). A steady solve's store holds some 20 (the heated duct's 20, its version folder with them); a transient's
/// two more each time step and two each save (the cooling failure's 40 steps, 114): 50,000 takes the store of a
/// transient of some 24,000 steps, whose copy takes some 5 s.
constexpr int mostCopiedEntries = 50000;
/// Those that the copies of one account's jobs keep together (`MaxCopiedEntriesPerAccount`): a run whose results
/// cannot be put back keeps its folder, and an archive copied to the queue what it unpacked into, until the job is
/// removed, and an account keeps up to 200 jobs. Four jobs at the bound.
constexpr int mostCopiedEntriesOfAnAccount = 4 * mostCopiedEntries;

/// What the model `path` names for its solve: an archive's, read by way of the new private folder `scan`, which goes
/// again, or a model file's, with the settings file beside it. None for an archive that Nestrel refuses, which names
/// nothing that is read.
std::optional<std::vector<JobFiles::NamedFile>> namesIn(const QString& path, const QString& scan, bool withStart)
{
    const QString settingsSuffix =
        QString::fromLatin1(HPCServices::SettingsFile::extension.data(), HPCServices::SettingsFile::extension.size());
    QString model = path;
    QString settings = QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName() + settingsSuffix;
    if (HPCServices::isNestrelZipFile(path.toStdString())) {
        FileSystem::ZipArchive zip;
        std::vector<std::string> versions;
        if (zip.open(path.toStdString(), FileSystem::ZipArchive::OpenMode::Read))
            for (const std::string& name : zip.fileNames())
                if (HPCServices::isPlainName(name) && name.ends_with(HPCServices::modelVersionExtension) &&
                    !name.ends_with(".checkpoint.modelversion"))
                    versions.push_back(name);
        if (versions.size() != 1)
            return std::nullopt;
        const std::string settingsEntry =
            versions.front().substr(0, versions.front().size() - HPCServices::modelVersionExtension.size()) +
            std::string(HPCServices::SettingsFile::extension);
        model = scan + "/" + QString::fromStdString(versions.front());
        settings = scan + "/" + QString::fromStdString(settingsEntry);
        // Nothing is unpacked without room for it: the model version may be vast and packed into a small archive.
        JobFiles::requireRoom(QFileInfo(scan).path(), unpackedSize(path, {versions.front(), settingsEntry}),
                              "what " + path + " unpacks into for the scan of its model");
        if (::mkdir(scan.toLocal8Bit().constData(), 0700) != 0 ||
            !zip.extractFileFromZip(versions.front(), model.toStdString()) ||
            (zip.findEntry(settingsEntry) && !zip.extractFileFromZip(settingsEntry, settings.toStdString()))) {
            QDir(scan).removeRecursively();
            throw std::runtime_error("Cannot read " + path.toStdString() + " for the files it names");
        }
    }
    try {
        std::vector<JobFiles::NamedFile> named =
            JobFiles::filesNamedApart(model, QFileInfo::exists(settings) ? settings : QString(), withStart);
        QDir(scan).removeRecursively();
        return named;
    } catch (...) {
        QDir(scan).removeRecursively();
        throw;
    }
}

/// The refusal of a library that the solve would load and run, for an account that is not the queue's administrator.
[[noreturn]] void refuseLibrary(const std::string& shown)
{
    throw std::runtime_error("The model names a library for its solve to load and run (" + shown +
                             "): the queue would run it under its own account, so it takes one only from the jobs of "
                             "its own account and of its administrators");
}

/// A name that is not a full path, from the folder of the model file as the solve takes it. The settings file's names
/// lead from the folder of the model version it goes with, which for an archive is the working folder `unpacked`
/// beside it, named after it; the model's own lead from the model file's folder.
QString fromModelFolder(const JobFiles::NamedFile& file, const QString& unpacked)
{
    const bool ofSettings = file.use == JobFiles::NamedFile::Use::Start || file.use == JobFiles::NamedFile::Use::GridRules;
    return JobFiles::relativeForm(ofSettings && !unpacked.isEmpty() ? unpacked + "/" + file.name : file.name);
}

/// Why no file can have the path: a name of a folder or file in it longer than the kernel takes, or the whole longer
/// than it takes. Empty when one can.
QString overlong(const QString& path)
{
    const QByteArray bytes = path.toLocal8Bit();
    for (const QByteArray& step : bytes.split('/'))
        if (step.size() > NAME_MAX)
            return QStringLiteral("a name in it is %1 bytes long, and the system takes at most %2 for a file or folder")
                .arg(step.size())
                .arg(NAME_MAX);
    if (bytes.size() >= PATH_MAX)
        return QStringLiteral("the path is %1 bytes long, and the system takes fewer than %2")
            .arg(bytes.size())
            .arg(PATH_MAX);
    return {};
}

/// The number of folders that the relative path climbs above its start ("../../a" two).
int climbs(const QString& relative)
{
    int count = 0;
    for (const QString& step : relative.split('/'))
        if (step == "..")
            ++count;
        else
            break;
    return count;
}

} // namespace

CFDProgress::ProgressDataFormat cacheFormat()
{
    const auto format = static_cast<CFDProgress::ProgressDataFormat>(Switches::progressFormat());
    return CFDProgress::ProgressRecords::isDataFormat(format) ? format : CFDProgress::ProgressDataFormat::BinaryBase64;
}

SolverJob::SolverJob(EntityModel::EntityPtr options, DataManager* dataManager, QObject* parent)
    : NestrelJob(parent), options_(std::move(options)), dataManager_(dataManager)
{
    if (!options_ || !options_->is(optionsType))
        throw std::runtime_error("Invalid Entity Type to Create Job...");
    setJobId(optionText("JobId"));
    if (isCopyToServer())
        receiveState_ = JobReceiveState::Awaiting;
}

SolverJob::~SolverJob() = default;

QString SolverJob::optionText(const char* name) const
{
    return textOf(*options_, name);
}

void SolverJob::setRemoteFileName(const QString& name)
{
    setText(*options_, "Remote File Name", name);
}

bool SolverJob::isCopyToServer() const
{
    const EntityModel::Attribute* attribute =
        options_->findAttribute(AttributePath("File Transfer Options") / AttributePath("Copy to Server"));
    return attribute && attribute->isSet() && attribute->boolVal();
}

bool SolverJob::isTesting() const
{
    const EntityModel::Attribute* attribute = options_->findAttribute(AttributePath("Testing"));
    return attribute && attribute->isSet() && attribute->boolVal();
}

void SolverJob::reportRequeue(const HPCServices::JobRunFailure& failure)
{
    auto* queue = qobject_cast<HPCServices::BasicQueue::QueueBase*>(parent());
    if (!isTesting() || !queue)
        return NestrelJob::reportRequeue(failure);
    queue->addToLog(getJobId(), "Requeueing Job : " + QString::fromUtf8(failure.what()), Log::LogLevel::Warning);
}

bool SolverJob::isManualSubmit() const
{
    const EntityModel::Attribute* attribute = options_->findAttribute(AttributePath("Manual Submit"));
    return attribute && attribute->isSet() && attribute->boolVal();
}

int SolverJob::getProjectFlags() const
{
    const EntityModel::Attribute* attribute = options_->findAttribute(AttributePath("Project Flags"));
    return attribute ? static_cast<int>(attribute->intVal()) : 0;
}

int SolverJob::getNumberOfCores() const
{
    const EntityModel::Attribute* attribute = options_->findAttribute(AttributePath("Number Of Cores"));
    return attribute ? std::max(1, static_cast<int>(attribute->intVal())) : 1;
}

QDateTime SolverJob::getHoldUntil() const
{
    const EntityModel::Attribute* active = options_->findAttribute(AttributePath("Hold Job Until Active"));
    if (!active || !active->isSet() || !active->boolVal())
        return {};
    QDateTime time = QDateTime::fromString(optionText("Job Hold Until"), Qt::ISODate);
    if (time.isValid() && time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return time;
}

int SolverJob::getPriority() const
{
    const QString label = optionText("Priority");
    for (std::size_t i = 0; i < priorityLabels.size(); ++i)
        if (label == priorityLabels[i])
            return static_cast<int>(i);
    return 0;
}

QString SolverJob::priorityLabel(int priority)
{
    return priority >= 0 && priority < static_cast<int>(priorityLabels.size()) ? priorityLabels[priority] : "None";
}

QString SolverJob::getName() const
{
    // Without a name of its own, a job is called after its model, as the clients name it: the model's folder (an
    // account's home, say) is no part of a name that the queue's status shows to every account.
    const QString name = optionText("Job Name");
    return name.isEmpty() ? QFileInfo(getOriginalFileName()).completeBaseName() : name;
}

bool SolverJob::isReadyToRun() const
{
    if (isCopyToServer() && receiveState_ != JobReceiveState::Received)
        return false;
    const QDateTime hold = getHoldUntil();
    if (hold.isValid() && hold > QDateTime::currentDateTimeUtc())
        return false;
    // A shared model that another job solves in a copy waits for it, as it waits for Nestrel's lock on the model, and
    // then solves on from its results.
    if (!solvesACopy())
        return true;
    const QString model = JobFiles::resolved(getRemoteFileName());
    const auto* queue = qobject_cast<const HPCServices::BasicQueue::QueueBase*>(parent());
    return !queue || std::ranges::none_of(queue->jobs(), [&](const HPCServices::BasicQueue::QueueJob* other) {
               const auto* job = qobject_cast<const SolverJob*>(other);
               if (!job || job == this || !HPCServices::isActive(job->getState()) || !job->solvesACopy())
                   return false;
               // Its cores may be granted and its start not made yet.
               return (job->shared_ ? job->checkedModelFile_ : JobFiles::resolved(job->getRemoteFileName())) == model;
           });
}

QString SolverJob::serverModelFile() const
{
    if (!isCopyToServer())
        return getRemoteFileName();
    if (!dataManager_)
        throw std::logic_error("No DataManager");
    return QString::fromStdString(dataManager_->getFileReceiveLocation()) + getRemoteFileName();
}

QString SolverJob::getNestrelModelFileName() const
{
    if (solvesACopy()) {
        const QFileInfo model(checkedModelFile_.isEmpty() ? getRemoteFileName() : checkedModelFile_);
        const QString folder = copyFolder_.isEmpty() ? runFolder() : copyFolder_;
        // It keeps its name: a model file's store and the files beside it are named after it, and the names that an
        // archive's model holds lead from the archive's folder, into its working folder by the archive's name.
        return folder + "/" + model.fileName();
    }
    return checkedModelFile_.isEmpty() ? serverModelFile() : checkedModelFile_;
}

bool SolverJob::solvesACopy() const
{
    if (isCopyToServer())
        return false;
    const std::optional<uid_t> owner = Accounts::uidOf(userName);
    return !owner || *owner != ::geteuid();
}

QString SolverJob::runFolder() const
{
    if (!dataManager_ || dataManager_->runFolder.empty())
        throw std::logic_error("No folder for the runs of shared models");
    return QString::fromStdString(dataManager_->runFolder) + "/" + getJobId();
}

QString SolverJob::refusalFor(uid_t requester) const
{
    if (requester == ::geteuid())
        return {}; // the queue's own account: Nestrel has no more rights than it
    const std::optional<JobFiles::Account> account = JobFiles::accountOf(requester);
    if (!account)
        return QStringLiteral("The account %1 is not known on this computer").arg(requester);
    QStringList asked;
    for (const QString& line : optionText("Solve Options").split('\n'))
        if (!line.trimmed().isEmpty())
            asked << line.trimmed();
    if (const QString option = JobFiles::optionNamingAPath(asked); !option.isEmpty())
        return "The solve option " + option +
               " names a file, folder or program, or how Nestrel runs: the queue takes it only from the jobs of its "
               "own account";
    if (!isCopyToServer()) {
        const QString model = getRemoteFileName();
        if (QString why = JobFiles::refusal(*account, model, R_OK | W_OK); !why.isEmpty())
            return why;
        // Nestrel writes its results, progress, log and store beside the model, and replaces the archive there.
        const QFileInfo real(JobFiles::resolved(model));
        if (!real.isFile())
            return model + " is not a file";
        if (QString why = JobFiles::refusal(*account, real.path(), W_OK | X_OK); !why.isEmpty())
            return why;
        const QString stem = real.path() + "/" + real.completeBaseName();
        for (const QString& beside : {stem, stem + ".nestrel.log", stem + ".cfdprogress", stem + ".exitCode"})
            if (QFileInfo(beside).isSymLink())
                return beside + " is a symbolic link: the solve writes there, and follows no link";
    }
    if (const QString from = getInitializeFromFile(); !from.isEmpty()) {
        // Nestrel is given its options a line each: a line break would make the rest of the path an option of its own.
        if (from.contains('\n') || from.contains('\r'))
            return "The start path may not hold a line break: " + from.simplified();
        const int what = QFileInfo(from).isDir() ? R_OK | X_OK : R_OK;
        if (QString why = JobFiles::refusal(*account, from, what); !why.isEmpty())
            return why;
    }
    return {};
}

void SolverJob::start(const std::vector<int>& cores)
{
    auto* queue = qobject_cast<SolverQueue*>(parent());
    // One copy is made at a time, and what the account's other jobs keep is weighed once the copy before is made: so
    // the bounds and the room hold over jobs that start at once as they do over jobs that start one after the other.
    if (queue && solvesACopy() && queue->isCopying()) {
        coresAfterTheCopy_ = cores;
        queue->startAfterTheCopy(this);
        return;
    }
    checkedModelFile_.clear();
    startCopy_.clear();
    copyFolder_.clear();
    exchangeBack_.clear();
    const std::optional<uid_t> owner = Accounts::uidOf(userName);
    if (!owner)
        throw std::runtime_error("The job's account " + userName.toStdString() + " is not known on this computer");
    if (const QString why = refusalFor(*owner); !why.isEmpty())
        throw std::runtime_error(why.toStdString());
    const auto* manager = parent() ? qobject_cast<const Manager*>(parent()->parent()) : nullptr;
    entries_.most = static_cast<std::uint64_t>(manager ? manager->bound("MaxCopiedEntriesPerJob", mostCopiedEntries)
                                                       : mostCopiedEntries);
    entries_.mostOfAccount =
        static_cast<std::uint64_t>(manager ? manager->bound("MaxCopiedEntriesPerAccount", mostCopiedEntriesOfAnAccount)
                                           : mostCopiedEntriesOfAnAccount);
    // What the account's other jobs keep of their copies meanwhile: their runs' folders, or what their archives
    // unpacked into in the store, or all that a copy being made may take.
    keptEntries_ = entries_.keptByOthers = 0;
    keptWeighed_ = true;
    if (queue)
        queue->forEachSolverJob([this, &owner](SolverJob* other) {
            if (other != this && other->userName == userName) {
                other->weighKept(*owner, entries_.mostOfAccount);
                entries_.keptByOthers += other->keptEntries_;
            }
        });
    entries_.left =
        std::min(entries_.most,
                 entries_.mostOfAccount > entries_.keptByOthers ? entries_.mostOfAccount - entries_.keptByOthers : 0);
    const std::uint64_t left = entries_.left;
    if (!isCopyToServer()) {
        checkedModelFile_ = JobFiles::resolved(getRemoteFileName());
    } else if (*owner != ::geteuid()) {
        refuseFilesBeyondTheArchive(*owner);
        // Nestrel unpacks the archive beside it, in the queue's store, as the shared copy's is weighed.
        if (const QString model = serverModelFile(); HPCServices::isNestrelZipFile(model.toStdString())) {
            const JobFiles::Weight unpacked = unpackedWeight(model);
            entries_.take("What " + model + " unpacks into", unpacked.entries);
            JobFiles::requireRoom(QFileInfo(model).path(), unpacked.bytes, "what " + model + " unpacks into",
                                  unpacked.entries);
        }
    }
    if (solvesACopy()) {
        try {
            copyForTheRun(*owner, cores);
        } catch (...) {
            shared_.reset();
            // Nothing of a copy that is not run stays.
            QDir(runFolder()).removeRecursively();
            copyFolder_.clear();
            throw;
        }
        return; // started once the copy is made
    }
    // Kept until the run's folder goes, or, in the store, until the job is removed.
    keptEntries_ = left - entries_.left;
    NestrelJob::start(cores);
}

void SolverJob::weighKept(uid_t owner, std::uint64_t most)
{
    if (keptWeighed_)
        return;
    keptWeighed_ = true;
    keptEntries_ = 0;
    if (owner == ::geteuid())
        return; // the queue's own jobs are solved where they lie, and copy nothing
    // A run whose results could not be put back keeps its folder; an archive copied to the queue what it unpacked
    // into beside it, "m/" of "m.zip".
    QString kept;
    if (!isCopyToServer())
        kept = dataManager_ && !dataManager_->runFolder.empty() ? runFolder() : QString();
    else if (const QString model = serverModelFile(); HPCServices::isNestrelZipFile(model.toStdString()))
        kept = QFileInfo(model).path() + "/" + QFileInfo(model).completeBaseName();
    if (!kept.isEmpty() && QFileInfo(kept).isDir() && !QFileInfo(kept).isSymLink())
        keptEntries_ = JobFiles::weigh(kept, most).entries;
}

/// What the copy for a run reads and what it makes, all its own: it is made on a thread of the queue's that serves no
/// request, while the job may be stopped or removed on the thread that does.
struct SolverJob::RunCopy {
    JobFiles::Account account;
    std::shared_ptr<const JobFiles::SharedFolder> shared;
    QString model;              ///< the shared model as its links led when the run started
    QString stem;               ///< its name there without its extension
    QString folder;             ///< the run's own folder
    QString startFrom;          ///< the start path that the job names, or empty
    bool administrator = false; ///< whether the account is one of the queue's administrators
    EntryBudget entries;

    QString copyFolder;    ///< where in the run's folder the copy lies, so that the names it holds find their copies
    QString startCopy;     ///< the start path as copied for the run, or empty
    QString exchangeBack;  ///< the folder of a solver exchange beside a model file, which comes back with the results
    struct stat copied {}; ///< the copy as it was made
    QString failure;       ///< why the copy could not be made; empty when it was

    /// Makes the copy, or says why not in `failure` and leaves nothing of it.
    void make() noexcept;

private:
    void copyIn();
    /// Copies in, or refuses, the files that the copy at `copy` names, as the account may read them from around the
    /// shared model; lays the copy out in the run's folder so that its names find them.
    void bringInNamedFiles(const QString& incoming, const QString& copyName);
    QString copyFile() const { return copyFolder + "/" + QFileInfo(model).fileName(); }
};

void SolverJob::copyForTheRun(uid_t owner, const std::vector<int>& cores)
{
    const std::optional<JobFiles::Account> account = JobFiles::accountOf(owner);
    if (!account)
        throw std::runtime_error("The job's account " + userName.toStdString() + " is not known on this computer");
    shared_ = std::make_shared<JobFiles::SharedFolder>(*account, checkedModelFile_);
    // Each run solves a copy of its own, and the last to end would write over what the other put back: one at a time,
    // as a model that Nestrel holds is.
    auto* queue = qobject_cast<SolverQueue*>(parent());
    if (queue)
        for (const HPCServices::BasicQueue::QueueJob* other : queue->jobs())
            if (const auto* job = qobject_cast<const SolverJob*>(other);
                job && job != this && job->shared_ && job->shared_->sameModel(*shared_))
                throw std::runtime_error("The model " + checkedModelFile_.toStdString() + " is being solved by job " +
                                         job->getJobId().toStdString() + ": a model is solved by one job at a time");
    sharedStem_ = QFileInfo(shared_->modelName()).completeBaseName();
    auto copy = std::make_shared<RunCopy>();
    copy->account = *account;
    copy->shared = shared_;
    copy->model = checkedModelFile_;
    copy->stem = sharedStem_;
    copy->folder = runFolder();
    copy->startFrom = getInitializeFromFile();
    copy->administrator = isAdministrator(parent(), owner);
    copy->entries = entries_;
    // A store of tens of thousands of files takes its copy many seconds, which the other accounts' requests do not
    // wait for. All that the copy may take counts for the account until it is made, so that what its jobs keep stays
    // bounded while they start.
    keptEntries_ = entries_.left;
    copy_ = copy;
    if (!queue) {
        copy->make();
        copyMade(copy, cores);
        return;
    }
    queue->copyAside([copy] { copy->make(); },
                     [job = QPointer<SolverJob>(this), copy, cores] {
                         if (job)
                             job->copyMade(copy, cores);
                         else
                             QDir(copy->folder).removeRecursively(); // of a job removed meanwhile
                     });
}

void SolverJob::copyMade(const std::shared_ptr<RunCopy>& copy, const std::vector<int>& cores)
{
    if (copy != copy_ || getState() != JobState::Starting) {
        // Stopped or removed while it was made: nothing of a copy that is not run stays.
        QDir(copy->folder).removeRecursively();
        return;
    }
    copy_.reset();
    if (!copy->failure.isEmpty()) {
        shared_.reset();
        copyFolder_.clear();
        fail(copy->failure);
        return;
    }
    copyFolder_ = copy->copyFolder;
    startCopy_ = copy->startCopy;
    exchangeBack_ = copy->exchangeBack;
    copied_ = copy->copied;
    // Kept until the run's folder goes.
    keptEntries_ = entries_.left - copy->entries.left;
    entries_ = copy->entries;
    try {
        NestrelJob::start(cores);
    } catch (const std::exception& failure) {
        fail(QString::fromUtf8(failure.what()));
    }
}

void SolverJob::startAfterTheCopy()
{
    if (!coresAfterTheCopy_ || getState() != JobState::Starting)
        return;
    const std::vector<int> cores = *std::exchange(coresAfterTheCopy_, std::nullopt);
    try {
        start(cores);
    } catch (const std::exception& failure) {
        fail(QString::fromUtf8(failure.what()));
    }
}

void SolverJob::RunCopy::make() noexcept
{
    try {
        // The run starts only on a copy that is whole on the disk: the file system is synced once the copy is made,
        // where each file was synced as it was copied (a store of 49,000 empty files took 14.9 s so, nearly all of it
        // syncing, and takes 4.5 s now). The folder of the runs is opened first: the sync tells of every failed
        // write-back on its file system since (Linux 5.8 on), so of every file that the copy wrote, as a sync of each
        // would.
        const QString runs = QFileInfo(folder).path();
        const int opened =
            QDir().mkpath(runs) ? ::open(runs.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        const auto closed = qScopeGuard([opened] {
            if (opened >= 0)
                ::close(opened);
        });
        copyIn();
        if (opened < 0 || ::syncfs(opened) != 0)
            throw std::runtime_error("Cannot write the copy of " + model.toStdString() + " in " + folder.toStdString() +
                                     " to the disk for its run");
        return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = "Cannot copy " + model + " into " + folder + " for its run";
    }
    QDir(folder).removeRecursively();
}

void SolverJob::RunCopy::copyIn()
{
    QDir(folder).removeRecursively(); // an earlier run's
    struct stat info {};
    // Made under the queue's private umask; checked all the same, since nothing of the run may be another's.
    if (!QDir().mkpath(folder) || ::lstat(folder.toLocal8Bit().constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || (info.st_mode & 077))
        throw std::runtime_error("Cannot make the private folder " + folder.toStdString() + " for the run");
    const bool archive = HPCServices::isNestrelZipFile(model.toStdString());
    const QString settingsSuffix =
        QString::fromLatin1(HPCServices::SettingsFile::extension.data(), HPCServices::SettingsFile::extension.size());
    // Room for the copy before any of it is made, and no more files and folders than the job may copy.
    JobFiles::Weight weighed{};
    const auto weigh = [&](const QString& name, const QString& what) {
        const JobFiles::Weight one = shared->weigh(name, entries.left);
        entries.take(what, one.entries);
        weighed.bytes += one.bytes;
        weighed.entries += one.entries;
    };
    weigh(shared->modelName(), model);
    if (!archive) {
        weigh(stem + settingsSuffix, shared->path() + "/" + stem + settingsSuffix);
        weigh(stem, "The store " + shared->path() + "/" + stem + " of the model");
    }
    JobFiles::requireRoom(folder, weighed.bytes, "the copy of " + model, weighed.entries);
    // Made aside, and moved where the names that the model holds find the files they name.
    const QString incoming = folder + "/incoming";
    const QString copyName = QFileInfo(model).fileName();
    // No more is copied than was weighed: a file that grows meanwhile cannot fill the data folder.
    JobFiles::Weight budget = weighed;
    if (::mkdir(incoming.toLocal8Bit().constData(), 0700) != 0 ||
        !shared->copyModelTo(incoming + "/" + copyName, &budget))
        throw std::runtime_error("Cannot copy " + model.toStdString() + " into " + folder.toStdString() +
                                 " for its run");
    // Nestrel unpacks an archive beside its copy, and its reader holds each entry to the size that the archive gives:
    // room for those too, or a small archive of a vast file would fill the data folder.
    if (archive) {
        const JobFiles::Weight unpacked = unpackedWeight(incoming + "/" + copyName);
        entries.take("What " + model + " unpacks into", unpacked.entries);
        JobFiles::requireRoom(folder, unpacked.bytes, "what " + model + " unpacks into", unpacked.entries);
    }
    // A model file (not an archive) has its settings file and its store, with the results it continues from, beside
    // it.
    if (!archive) {
        const QString copyStem = incoming + "/" + QFileInfo(copyName).completeBaseName();
        for (const QString& suffix : {settingsSuffix, QString()})
            if (const QString why = shared->copyIn(stem + suffix, copyStem + suffix, &budget); !why.isEmpty())
                throw std::runtime_error(why.toStdString());
    }
    bringInNamedFiles(incoming, copyName);
    if (::stat(copyFile().toLocal8Bit().constData(), &copied) != 0)
        throw std::runtime_error("Cannot copy " + model.toStdString() + " into " + folder.toStdString() +
                                 " for its run");
    // The start path too: Nestrel reads it long after the checks, and the account may swap a name on its way for a
    // link to what only the queue may read.
    if (const QString from = startFrom; !from.isEmpty()) {
        // A solution is known by the names of its folder and of the one above, which the copy keeps.
        const QFileInfo named(QDir::cleanPath(from));
        const QString above = QFileInfo(named.path()).fileName();
        const QString start = folder + "/start/" + (above.isEmpty() ? QStringLiteral("from") : above);
        const QString into = start + "/" + (named.fileName().isEmpty() ? QStringLiteral("from") : named.fileName());
        JobFiles::Weight startBudget = JobFiles::weigh(from, entries.left, &account);
        entries.take("The start " + from, startBudget.entries);
        JobFiles::requireRoom(folder, startBudget.bytes, "the start " + from, startBudget.entries);
        if (::mkdir((folder + "/start").toLocal8Bit().constData(), 0700) != 0 ||
            ::mkdir(start.toLocal8Bit().constData(), 0700) != 0)
            throw std::runtime_error("Cannot make the folder " + start.toStdString() + " for the run");
        if (const QString why = JobFiles::copyInAs(account, from, into, false, &startBudget); !why.isEmpty())
            throw std::runtime_error(why.toStdString());
        startCopy = into;
    }
}

void SolverJob::RunCopy::bringInNamedFiles(const QString& incoming, const QString& copyName)
{
    using JobFiles::NamedFile;
    const QString copy = incoming + "/" + copyName;
    const bool archive = HPCServices::isNestrelZipFile(copyName.toStdString());
    // What the copy names, read from the copy itself: that is what the run solves, whatever the shared file holds by
    // now.
    const std::optional<std::vector<NamedFile>> found = namesIn(copy, folder + "/scan", startFrom.isEmpty());
    if (!found) {
        copyFolder = folder + "/tree";
        if (::rename(incoming.toLocal8Bit().constData(), copyFolder.toLocal8Bit().constData()) != 0)
            throw std::runtime_error("Cannot lay out the copy in " + folder.toStdString());
        return;
    }
    const std::vector<NamedFile>& named = *found;

    // Each name as the solve would take it beside the shared model: from the model's folder, and an archive's from
    // the archive's, where its working folder is unpacked.
    const QString from = QFileInfo(model).path();
    const QString within = archive ? QFileInfo(copyName).completeBaseName() : QString();
    struct Planned {
        QString original;
        QString relative; ///< from the folder of the copy
        bool folder;
    };
    std::vector<Planned> plan;
    int depth = 0;
    const QStringList steps = from.split('/', Qt::SkipEmptyParts);
    for (const NamedFile& file : named) {
        const std::string shown = file.namedBy.toStdString() + ", " + file.name.toStdString();
        if (file.use == NamedFile::Use::Library && !administrator)
            refuseLibrary(shown);
        if (file.use == NamedFile::Use::Exchange && file.waitsForAnswers)
            throw std::runtime_error(
                "The model waits for answers that another program writes while the solve runs (" + shown +
                "): a shared model of another account is solved in a folder of the queue's own, which no other "
                "program reaches; an exchange of this job may only write (Wait For Answers No)");
        if (JobFiles::isFullPath(file.name)) {
            // An administrator's is read, or loaded, where it lies, as the queue's own jobs' are: one may have the
            // queue run a library of its own.
            if (administrator)
                continue;
            throw std::runtime_error(
                "The model names a file by a full path (" + shown +
                "): a shared model of another account is solved in a copy, and only what is named from the model's "
                "folder is copied in with it" +
                (file.use == NamedFile::Use::Start ? "; the job's own start path is copied in too" : ""));
        }
        const QString relative = fromModelFolder(file, within);
        // Within an archive's working folder: what the archive holds, unpacked there for the run.
        if (relative == "." || (!within.isEmpty() && (relative == within || relative.startsWith(within + "/"))))
            continue;
        if (climbs(relative) > steps.size())
            throw std::runtime_error("The model names a file above the folder / (" + shown + ")");
        const QString original = QDir::cleanPath(from + "/" + relative);
        // No file can be there, nor its copy be made: said so, where the walk to it would only find it cannot go on.
        if (const QString why = overlong(original); !why.isEmpty())
            throw std::runtime_error(("The model names a file by a name that no file can have here (" + file.namedBy +
                                      ", " + Log::quotedName(file.name) + "): " + why)
                                         .toStdString());
        if (file.use == NamedFile::Use::Exchange) {
            // The solve writes there as it runs: into the copy, which comes back through the model's folder as its
            // tables do.
            if (relative.contains('/'))
                throw std::runtime_error(
                    "The model names a folder for its exchange that is not one beside the model (" + shown +
                    "): for a shared model of another account the solve writes into a copy, and only a folder beside "
                    "the model comes back with the results");
            // Not in place of the model or what comes back beside it.
            if (relative == QFileInfo(model).fileName() || relative == stem || relative.startsWith(stem + ".") ||
                relative == stem + "CSVs")
                throw std::runtime_error("The model names for its exchange a folder of the name of its own files (" +
                                         shown + ")");
            exchangeBack = relative;
        }
        // Even a name that leads nowhere climbs no higher than the copy's folder: above it lie other runs.
        depth = std::max(depth, climbs(relative));
        // A file that is not there is reported by the solve, as it would be beside the model; but that it is not
        // there is told only to an account that may look.
        if (const QString why = AccountFiles::searchRefusal(account, original); !why.isEmpty())
            throw std::runtime_error(why.toStdString());
        if (JobFiles::resolved(original).isEmpty())
            continue;
        const bool isFolder = file.use == NamedFile::Use::Exchange || file.use == NamedFile::Use::Start ||
                              file.use == NamedFile::Use::Results;
        // Checked before its size is weighed, which a message about the room may tell; the copy checks again.
        if (const QString why = JobFiles::refusal(account, original, isFolder ? R_OK | X_OK : R_OK); !why.isEmpty())
            throw std::runtime_error(why.toStdString());
        plan.push_back({original, relative, isFolder});
    }

    // The copy lies as deep in the run's folder as its names climb above the model's, under the names of the folders
    // they climb through: so "../shapes/a.stl" leads from the copy to the copy of the file beside the model's folder.
    copyFolder = folder + "/tree" + (depth ? "/" + steps.mid(steps.size() - depth).join('/') : QString());
    if (!QDir().mkpath(QFileInfo(copyFolder).path()) ||
        ::rename(incoming.toLocal8Bit().constData(), copyFolder.toLocal8Bit().constData()) != 0)
        throw std::runtime_error("Cannot lay out the copy in " + folder.toStdString());
    JobFiles::Weight budget{};
    for (const Planned& each : plan) {
        const JobFiles::Weight one = JobFiles::weigh(each.original, entries.left, &account);
        entries.take(each.original, one.entries);
        budget.bytes += one.bytes;
        budget.entries += one.entries;
    }
    JobFiles::requireRoom(folder, budget.bytes, "the files that " + model + " names", budget.entries);
    for (const Planned& each : plan) {
        const QString into = QDir::cleanPath(copyFolder + "/" + each.relative);
        if (QFileInfo::exists(into) || QFileInfo(into).isSymLink())
            continue; // named twice, or a file of the model's own copied with it
        if (const QString why = overlong(into); !why.isEmpty())
            throw std::runtime_error(("The copy of " + each.original + " for the run cannot be made: " + why).toStdString());
        if (!QDir().mkpath(QFileInfo(into).path()))
            throw std::runtime_error("Cannot make the folder for " + into.toStdString());
        if (const QString why = JobFiles::copyInAs(account, each.original, into, !each.folder, &budget); !why.isEmpty())
            throw std::runtime_error(why.toStdString());
    }
}

void SolverJob::EntryBudget::take(const QString& what, std::uint64_t entries)
{
    if (entries <= left) {
        left -= entries;
        return;
    }
    if (mostOfAccount - std::min(mostOfAccount, keptByOthers) < most)
        throw std::runtime_error(
            QStringLiteral("%1 holds more files and folders than are left of those that the copies of one account's "
                           "jobs keep together, %2 (MaxCopiedEntriesPerAccount): its other jobs keep %3, in the "
                           "folders of their runs or in the queue's store, until they are removed; nothing of the job "
                           "is copied or solved")
                .arg(what)
                .arg(mostOfAccount)
                .arg(keptByOthers)
                .toStdString());
    const std::uint64_t taken = most - left;
    throw std::runtime_error((what + " holds more files and folders than the queue copies for one job" +
                              (taken ? QStringLiteral(" with the %1 that it copies before it").arg(taken) : QString()) +
                              ": " + QString::number(most) +
                              " in all (MaxCopiedEntriesPerJob); nothing of the job is copied or solved")
                                 .toStdString());
}

void SolverJob::refuseFilesBeyondTheArchive(uid_t owner) const
{
    using JobFiles::NamedFile;
    // An administrator's job names what it will, as the queue's own jobs do: one may have the queue run a library of
    // its own.
    if (isAdministrator(parent(), owner))
        return;
    const QString model = serverModelFile();
    const QString scan = runFolder() + "/scan";
    std::optional<std::vector<NamedFile>> named;
    QDir(runFolder()).removeRecursively();
    if (!QDir().mkpath(runFolder()))
        throw std::runtime_error("Cannot make the private folder " + runFolder().toStdString() + " for the run");
    try {
        named = namesIn(model, scan, getInitializeFromFile().isEmpty());
    } catch (...) {
        QDir(runFolder()).removeRecursively();
        throw;
    }
    QDir(runFolder()).removeRecursively();
    if (!named)
        return;
    // The run reads as the queue's account, among the files of every other job: only what the copied model holds is
    // the requester's, and from the working folder it is unpacked into.
    for (const NamedFile& file : *named) {
        const std::string shown = file.namedBy.toStdString() + ", " + file.name.toStdString();
        if (file.use == NamedFile::Use::Library)
            refuseLibrary(shown);
        if (JobFiles::isFullPath(file.name))
            throw std::runtime_error("The model names a file by a full path (" + shown +
                                     "): a model copied to the queue is solved under the queue's account, which "
                                     "reads for another account only what it copied");
        // From the folder of the job's own copy, which holds its working folder: above it lie other jobs'.
        const QString relative = fromModelFolder(file, QFileInfo(model).completeBaseName());
        if (relative == ".." || relative.startsWith("../"))
            throw std::runtime_error("The model names a file outside what was copied (" + shown +
                                     "): a model copied to the queue is solved among the files of other jobs, and "
                                     "only what it holds is its own");
    }
}

QString SolverJob::runLogFile() const
{
    if (!shared_)
        return NestrelJob::runLogFile();
    return shared_->path() + "/" + sharedStem_ + ".nestrel.log";
}

int SolverJob::createRunLog() const
{
    if (!shared_)
        return NestrelJob::createRunLog();
    return shared_->createAnew(sharedStem_ + ".nestrel.log");
}

QString SolverJob::bringBackResults()
{
    if (!shared_)
        return {};
    const std::shared_ptr<JobFiles::SharedFolder> shared = std::move(shared_);
    const QString copy = getNestrelModelFileName();
    const QString copyStem = QFileInfo(copy).path() + "/" + QFileInfo(copy).completeBaseName();
    struct stat now {};
    QString why;
    if (::stat(copy.toLocal8Bit().constData(), &now) == 0 &&
        (now.st_size != copied_.st_size || now.st_mtim.tv_sec != copied_.st_mtim.tv_sec ||
         now.st_mtim.tv_nsec != copied_.st_mtim.tv_nsec || now.st_ino != copied_.st_ino))
        why = shared->putBackModel(copy);
    // What the user goes by, above all when the run failed: made anew, through no link.
    const QString beside = shared->path() + "/" + sharedStem_;
    for (const QString& suffix : {QStringLiteral(".cfdprogress"), QStringLiteral(".exitCode")})
        if (QFileInfo::exists(copyStem + suffix) && !shared->putBack(copyStem + suffix, sharedStem_ + suffix))
            showMessage(Tools::Progress::LogLevel::Warning, "Cannot write " + beside + suffix);
    // Tables or an exchange that cannot be put back whole (a full disk, a sync that fails) stay in the run's folder,
    // the only copy of them, where the folder went with them.
    bool keep = false;
    const QString kept = "; it is kept in " + runFolder() + " until the job is removed";
    if (QFileInfo(copyStem + "CSVs").isDir() && !shared->putBackFolder(copyStem + "CSVs", sharedStem_ + "CSVs")) {
        showMessage(Tools::Progress::LogLevel::Warning, "Cannot write the tables " + beside + "CSVs" + kept);
        keep = true;
    }
    const QString exchange = QFileInfo(copy).path() + "/" + exchangeBack_;
    if (!exchangeBack_.isEmpty() && QFileInfo(exchange).isDir() && !shared->putBackFolder(exchange, exchangeBack_)) {
        showMessage(Tools::Progress::LogLevel::Warning,
                    "Cannot write the exchange folder " + shared->path() + "/" + exchangeBack_ + kept);
        keep = true;
    }
    // A model file's store, with its results, and the archive that it was packed into when that was asked for.
    if (why.isEmpty() && !HPCServices::isNestrelZipFile(copy.toStdString())) {
        if (QFileInfo(copyStem).isDir() && !QFileInfo(copyStem).isSymLink() &&
            !shared->putBackFolder(copyStem, sharedStem_))
            why = "The results could not be written into " + beside;
        if (QFileInfo(copyStem + ".zip").isFile() && !shared->putBack(copyStem + ".zip", sharedStem_ + ".zip"))
            why = "The results could not be written into " + beside + ".zip";
    }
    if (!why.isEmpty())
        return why + "; they are kept in " + runFolder() + " until the job is removed";
    if (keep)
        return {};
    QDir(runFolder()).removeRecursively();
    keptEntries_ = 0;
    return {};
}

QStringList SolverJob::solveOptions() const
{
    QStringList options;
    for (const QString& line : optionText("Solve Options").split('\n'))
        if (!line.trimmed().isEmpty())
            options << line.trimmed();
    if (!startCopy_.isEmpty())
        options << "-initFrom" << startCopy_;
    else if (const QString from = getInitializeFromFile(); !from.isEmpty())
        options << "-initFrom" << from;
    return options;
}

// A solver job lives only in this service's queue, so its server is the queue service (type 17) whatever parents it
// has; the solver server's names (type 1) stay in ServerTypes for the clients that still name that server.
QString SolverJob::getServerName() const
{
    return QString::fromStdString(serverTypeServiceName(ServerType::QueueService));
}

QString SolverJob::getServerNameVariable() const
{
    return QString::fromStdString(serverTypeNameVariable(ServerType::QueueService));
}

QString SolverJob::getJobVariable() const
{
    return QString::fromStdString(serverTypeJobVariable(ServerType::QueueService));
}

void SolverJob::setReceiveState(JobReceiveState state)
{
    if (!isCopyToServer() || state == receiveState_)
        return;
    const JobReceiveState old = receiveState_;
    receiveState_ = state;
    emit onReceiveStateChange(state, old, QDateTime::currentDateTimeUtc());
}

bool SolverJob::lock(ServiceConnection* connection)
{
    if (!lockOwner_)
        lockOwner_ = connection;
    return lockOwner_.data() == connection;
}

bool SolverJob::unlock(ServiceConnection* connection)
{
    if (lockOwner_ && lockOwner_.data() == connection)
        lockOwner_.clear();
    return !lockOwner_;
}

bool SolverJob::modifyOptions(EntityModel::EntityPtr options)
{
    if (getState() != JobState::Added || !options || !options->is(optionsType))
        return false;
    showMessage(Tools::Progress::LogLevel::Informational, "Solver Job modified");
    options_ = std::move(options);
    setText(*options_, "JobId", getJobId());
    return true;
}

void SolverJob::restoreOptions(EntityModel::EntityPtr options)
{
    if (!options)
        return;
    options_ = std::move(options);
    setText(*options_, "JobId", getJobId());
    showMessage(Tools::Progress::LogLevel::Informational, "Solver Job modification undone: it could not be saved");
}

QString SolverJob::progressCacheFile() const
{
    if (!dataManager_ || dataManager_->progressCacheFolder.empty() || getJobId().isEmpty())
        return {};
    return QString::fromStdString(dataManager_->progressCacheFolder) + "/" + getJobId() + ".cfdprogress";
}

void SolverJob::openProgressCache()
{
    if (cacheOpen_ || getJobId().isEmpty())
        return;
    cacheOpen_ = true;
    const QString path = progressCacheFile();
    if (path.isEmpty())
        return;
    // Read straight into the cache: a large one is held once, not twice. An ended job's stays in its file, and only
    // its header is read, for what may still be written after it.
    const bool ended = HPCServices::isEnded(getState());
    bool found = false;
    if (std::ifstream existing(path.toStdString(), std::ios::binary | std::ios::ate); existing) {
        const auto size = static_cast<std::size_t>(existing.tellg());
        existing.seekg(0);
        std::string header;
        std::getline(existing, header);
        try {
            encoder_ = std::make_unique<CFDProgress::ProgressRecords>(
                CFDProgress::ProgressRecords::fromHeaderLine(header + "\n"));
            found = size > 0;
        } catch (const std::exception&) {
            // not ours: begun again
        }
        if (found && !ended) {
            cache_.resize(size);
            existing.clear();
            existing.seekg(0);
            existing.read(cache_.data(), static_cast<std::streamsize>(cache_.size()));
            cache_.resize(static_cast<std::size_t>(existing.gcount()));
        }
    }
    cacheFile_ = path.toStdString();
    cacheOnDisk_ = found && ended;
    if (!found) {
        std::ofstream(cacheFile_, std::ios::binary | std::ios::trunc);
        encoder_ = std::make_unique<CFDProgress::ProgressRecords>(cacheFormat(), true);
        appendToCache(encoder_->headerLine());
    }
}

void SolverJob::appendToCache(const std::string& bytes)
{
    if (!cacheOnDisk_)
        cache_ += bytes;
    if (!cacheFile_.empty())
        std::ofstream(cacheFile_, std::ios::binary | std::ios::app) << bytes;
}

void SolverJob::keepCacheOnDisk()
{
    if (cacheFile_.empty() || cacheOnDisk_)
        return;
    // Whole in its file, which every record went to as it came: what ends no longer grows, and is read from there.
    cacheOnDisk_ = true;
    std::string().swap(cache_);
}

std::uint64_t SolverJob::progressCacheSize() const
{
    if (!cacheOnDisk_)
        return cache_.size();
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(cacheFile_, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

void SolverJob::writeProgress(const std::vector<Tools::Progress::ProgressInfo>& records)
{
    // The first error of a run, the solver's or the queue's own, is why the run failed: what it reports after it
    // follows from it ("Failed to prepare Model"). It may quote a model's files, whose control characters the job's
    // record, saved and listed as XML, cannot hold.
    for (const Tools::Progress::ProgressInfo& record : records)
        if (record.kind() == Tools::Progress::Kind::Error && lastFatalError_.isEmpty())
            if (const auto* text = record.as<Tools::Progress::ProgressData<std::string>>())
                lastFatalError_ = storableText(QString::fromStdString(text->getData()).trimmed());
    openProgressCache();
    if (!encoder_)
        return;
    std::string bytes;
    for (const Tools::Progress::ProgressInfo& record : records) {
        if (record.kind() == Tools::Progress::Kind::MemoryUsage)
            continue;
        try {
            bytes += encoder_->encode(record);
        } catch (const std::exception&) {
            // A record that its own header does not describe is left out, not the whole batch.
        }
    }
    if (!bytes.empty())
        appendToCache(bytes);
}

void SolverJob::showMessage(Tools::Progress::LogLevel level, const QString& text)
{
    std::vector<Tools::Progress::ProgressInfo> records;
    records.emplace_back(Tools::Progress::currentTime(), Tools::Progress::createLogProgress(level, text.toStdString()));
    writeProgress(records);
}

std::string SolverJob::progressCacheChunk(std::uint64_t first, std::uint64_t length) const
{
    if (cacheOnDisk_) {
        const std::uint64_t size = progressCacheSize();
        if (first >= size)
            return {};
        std::string bytes(static_cast<std::size_t>(std::min(length, size - first)), '\0');
        std::ifstream file(cacheFile_, std::ios::binary);
        file.seekg(static_cast<std::streamoff>(first));
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(file ? bytes.size() : static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
        return bytes;
    }
    if (first >= cache_.size())
        return {};
    return cache_.substr(first, length);
}

std::string_view SolverJob::progressCacheView(std::uint64_t first, std::uint64_t length) const
{
    if (cacheOnDisk_ || first >= cache_.size())
        return {};
    return std::string_view(cache_).substr(first, length);
}

void SolverJob::onStateChanged(JobState state)
{
    // A copy being made, or awaited, is for the start that the job leaves: so is the model's folder, which the copy
    // holds as long as it needs it, or the next job of the model would be refused as if this one solved it.
    if (state != JobState::Starting) {
        if (copy_)
            shared_.reset();
        copy_.reset();
        coresAfterTheCopy_.reset();
    }
    if (state == JobState::Added)
        openProgressCache();
    // A run that starts again has no error of its own yet.
    if (state == JobState::Starting && !restoring_)
        lastFatalError_.clear();
    if (HPCServices::isEnded(state) && !isProcessRunning() && !restoring_) {
        std::vector<Tools::Progress::ProgressInfo> records;
        records.emplace_back(Tools::Progress::currentTime(), std::make_unique<Tools::Progress::Finished>(true));
        writeProgress(records);
    }
    // What an ended run keeps is what is left on the disk: nothing of a run whose results went back, or of an archive
    // whose run packed them and removed what it unpacked; the folder of one that failed, with what it wrote there.
    if (HPCServices::isEnded(state)) {
        keptWeighed_ = false;
        keepCacheOnDisk();
    } else if (cacheOnDisk_ && cacheOpen_) {
        // Run again: its cache grows once more, in memory as it goes.
        cacheOpen_ = false;
        cacheOnDisk_ = false;
        encoder_.reset();
        openProgressCache();
    }
}

EntityModel::EntityPtr SolverJob::toEntity(const EntityModel::DataFactory& factory) const
{
    EntityModel::EntityPtr record = factory.createNewEntity(summaryType);
    if (!record)
        return nullptr;
    setText(*record, "Submit Time", timeText(submitTime()));
    setText(*record, "Start Time", timeText(startTime()));
    setText(*record, "End Time", timeText(endTime()));
    setText(*record, "ExitCode", QString::number(getExitCode()));
    setText(*record, "User Name", userName);
    setText(*record, "Machine Name", machineName);
    setText(*record, "Operating System", operatingSystem == 1 ? "Windows" : operatingSystem == 2 ? "Linux" : "");
    setText(*record, "State", HPCServices::toQString(getState()));
    setText(*record, "Receive State", HPCServices::toQString(receiveState_));
    setText(*record, "LastFatalErrorMessage", lastFatalError_);
    setText(*record, "IsFirstRun", firstRun ? "Yes" : "No");
    setText(*record, "JobId", getJobId());
    setText(*record, "Number Of Cores", QString::number(processCount()));
    // Clients' entities all come with the same made-up ids: in the saved list each needs its own.
    EntityModel::EntityPtr options = options_->duplicate();
    setText(*options, "JobId", getJobId());
    record->link(AttributePath("Job Link")).insert(std::move(options));
    return record;
}

SolverJob* SolverJob::fromEntity(const EntityModel::Entity& record, DataManager* dataManager, QObject* parent)
{
    const EntityModel::Attribute* link = record.findAttribute(AttributePath("Job Link"));
    const EntityModel::Entity* options = link ? record.link(AttributePath("Job Link")).getEntity() : nullptr;
    if (!options || textOf(*options, "JobId").isEmpty())
        return nullptr;
    auto* job = new SolverJob(options->copy(), dataManager, parent);
    job->setSubmitTime(QDateTime::fromString(textOf(record, "Submit Time"), Qt::ISODateWithMs));
    job->setStartTime(QDateTime::fromString(textOf(record, "Start Time"), Qt::ISODateWithMs));
    job->setEndTime(QDateTime::fromString(textOf(record, "End Time"), Qt::ISODateWithMs));
    bool ok = false;
    const int exitCode = textOf(record, "ExitCode").toInt(&ok);
    job->setExitCode(ok ? exitCode : -1);
    job->userName = textOf(record, "User Name");
    job->machineName = textOf(record, "Machine Name");
    if (job->machineName.isEmpty() && job->userName.contains('@')) {
        // Older records kept "user@machine" in the user name.
        const int at = static_cast<int>(job->userName.indexOf('@'));
        job->machineName = job->userName.mid(at + 1);
        job->userName = job->userName.left(at);
    }
    const EntityModel::Attribute* system = record.findAttribute(AttributePath("Operating System"));
    if (system && system->isSet())
        job->operatingSystem = textOf(record, "Operating System") == "Linux" ? 2 : 1;
    job->firstRun = textOf(record, "IsFirstRun") == "Yes";
    // What its copy keeps on the disk is weighed again when the account's next job starts: the count of the copies
    // is kept in memory alone.
    job->keptWeighed_ = false;
    const JobState state = HPCServices::jobStateFromString(textOf(record, "State"));
    job->restoring_ = true;
    job->changeState(state == JobState::None ? JobState::Failed : state);
    job->restoring_ = false;
    job->receiveState_ = HPCServices::jobReceiveStateFromString(textOf(record, "Receive State"));
    job->lastFatalError_ = textOf(record, "LastFatalErrorMessage");
    job->openProgressCache();
    return job;
}

} // namespace SolverManager
