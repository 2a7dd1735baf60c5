#include "SolverQueue/JobFiles.h"

#include "ServiceLayer/PeerIdentity.h"
#include "ServiceLayer/PrivateData.h"

#include "EntityModel/ChangeManager.h"
#include "EntityModel/DataDefinitions.h"
#include "EntityModel/Entity.h"
#include "EntityModel/EntityLoader.h"
#include "EntityModel/NameBatch.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Machine/ProcessMemory.h"
#include "HPCServices/SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace SolverManager::JobFiles {

namespace {

using AccountFiles::grants;

/// All of `from` into `into`, from its start, and on disk unless `unsynced`. With a `budget`, no more than it holds,
/// and what is copied is taken from it: a file that holds more, as one that grows after it was weighed, is not copied
/// past it, and `over` is set.
bool copyBytes(int from, int into, std::uint64_t* budget = nullptr, bool* over = nullptr, bool unsynced = false)
{
    std::vector<char> buffer(1 << 20);
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        if (budget && static_cast<std::uint64_t>(at) + static_cast<std::uint64_t>(got) > *budget) {
            if (over)
                *over = true;
            return false;
        }
        at += got;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(into, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
    if (budget)
        *budget -= static_cast<std::uint64_t>(at);
    return unsynced || ::fsync(into) == 0;
}

/// Opens a plain file to read; -1 for anything else (a link, a pipe that would hang the read).
int openPlainFile(int folder, const char* name)
{
    const int file = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    if (file >= 0 && (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(file);
        return -1;
    }
    return file;
}

/// Removes `name` from the folder and, when it is a folder, all it holds, following no link: a link goes itself. Only
/// folders that the account may write, or that this one made, are emptied. False when anything is left.
bool removeEntry(const Account& account, int folder, const char* name, int depth = 0)
{
    if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT)
        return true;
    if (errno != EISDIR && errno != EPERM)
        return false;
    const int inner = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (inner < 0 || depth > 32 || ::fstat(inner, &info) != 0 ||
        (info.st_uid != ::geteuid() && !grants(account, inner, W_OK | X_OK))) {
        if (inner >= 0)
            ::close(inner);
        return false;
    }
    DIR* entries = ::fdopendir(inner); // owns `inner` from here
    if (!entries) {
        ::close(inner);
        return false;
    }
    bool all = true;
    while (const dirent* entry = ::readdir(entries))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            all = removeEntry(account, ::dirfd(entries), entry->d_name, depth + 1) && all;
    ::closedir(entries);
    return all && ::unlinkat(folder, name, AT_REMOVEDIR) == 0;
}

/// What the queue makes in another account's folder (a file, or a folder with `search`) may be read as a program
/// started by the queue would let it be read, and changed by this account alone. The queue's own umask keeps what it
/// makes to itself, and narrows any mode given at its making: so the mode is set after, on what was made.
bool keepReadable(int made, bool search = false)
{
    return made >= 0 && ::fchmod(made, (search ? 0755 : 0644) & ~PrivateData::startedUmask()) == 0;
}

/// A new file in the folder, readable as a program started by the queue would make it (`keepReadable`).
int makeNew(int folder, const char* name)
{
    const int made = ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made >= 0 && !keepReadable(made)) {
        ::close(made);
        ::unlinkat(folder, name, 0);
        return -1;
    }
    return made;
}

/// Copies the entry `name` of the folder into the new file or folder `into` (only this account's), what the account
/// may read of it and nothing that a link leads to, within the `budget` as `copyInAs` takes it. Empty when done, else
/// why not.
QString copyEntryAs(const Account& account, int folder, const QByteArray& name, const QByteArray& into,
                    const QString& shown, int depth = 0, bool fileOnly = false, Weight* budget = nullptr)
{
    // Each entry takes one of those weighed: a folder that holds more since is not copied past them.
    if (budget && budget->entries == 0)
        return shown + " came after the copy was weighed: no more files and folders are copied than were counted "
                       "then";
    if (budget)
        --budget->entries;
    const int entry = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (entry < 0)
        return errno == ELOOP ? shown + " is a symbolic link, which the copy for the run does not follow"
                              : shown + " cannot be opened";
    struct stat info {};
    QString why;
    if (::fstat(entry, &info) != 0) {
        why = shown + " cannot be opened";
    } else if (S_ISREG(info.st_mode)) {
        if (why = AccountFiles::deniedAt(account, entry, R_OK, shown); why.isEmpty()) {
            const int copy = ::open(into.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            bool over = false;
            const bool whole = copy >= 0 && copyBytes(entry, copy, budget ? &budget->bytes : nullptr, &over, true);
            if (over)
                why = shown + " grew after its size was weighed for the room of the copy, and is not copied past it";
            if (((copy >= 0 && ::close(copy) != 0) || !whole) && why.isEmpty())
                why = "Cannot copy " + shown + " for the run";
        }
    } else if (S_ISDIR(info.st_mode) && fileOnly) {
        why = shown + " is a folder, where a file is named";
    } else if (S_ISDIR(info.st_mode)) {
        DIR* entries = nullptr;
        why = AccountFiles::deniedAt(account, entry, R_OK | X_OK, shown);
        if (why.isEmpty() &&
            (depth > 32 || ::mkdir(into.constData(), 0700) != 0 || !(entries = ::fdopendir(::dup(entry)))))
            why = "Cannot copy the folder " + shown + " for the run";
        while (entries && why.isEmpty())
            if (const dirent* each = ::readdir(entries); !each)
                break;
            else if (const std::string_view inner(each->d_name); inner != "." && inner != "..")
                why = copyEntryAs(account, entry, QByteArray(each->d_name), into + "/" + each->d_name,
                                  shown + "/" + QString::fromLocal8Bit(each->d_name), depth + 1, false, budget);
        if (entries)
            ::closedir(entries);
    } else {
        why = shown + " is neither a file nor a folder";
    }
    ::close(entry);
    return why;
}

/// Adds the bytes and entries of the entry and all it holds, through no link, to `into`, until it has more entries
/// than `most`. With an `account`, a folder that it may not read and search is counted as itself alone, as the copy
/// takes it: the copy, made as the account reads, refuses it there, naming it.
void weighEntry(int folder, const char* name, Weight& into, std::uint64_t most, const Account* account, int depth = 0)
{
    struct stat info {};
    if (into.entries > most || ::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    ++into.entries;
    if (!S_ISDIR(info.st_mode)) {
        if (S_ISREG(info.st_mode))
            into.bytes += static_cast<std::uint64_t>(info.st_size);
        return;
    }
    const int inner = depth > 32 ? -1 : ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The queue's account may read where the requester may not: what it counts there, and whether it is more than
    // the bound, would tell the requester how many files such a folder of another account's holds.
    DIR* entries = inner >= 0 && (!account || grants(*account, inner, R_OK | X_OK)) ? ::fdopendir(inner) : nullptr;
    if (!entries) {
        if (inner >= 0)
            ::close(inner);
        return;
    }
    while (const dirent* entry = into.entries > most ? nullptr : ::readdir(entries))
        if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
            weighEntry(::dirfd(entries), entry->d_name, into, most, account, depth + 1);
    ::closedir(entries);
}

QString mebibytes(std::uint64_t bytes)
{
    return QString::number(static_cast<double>(bytes) / (1 << 20), 'f', 1) + " MiB";
}

} // namespace

Weight weigh(const QString& path, std::uint64_t mostEntries, const Account* account)
{
    Weight weighed;
    if (const QString real = resolved(path); !real.isEmpty())
        weighEntry(AT_FDCWD, real.toLocal8Bit().constData(), weighed, mostEntries, account);
    return weighed;
}

std::uint64_t sizeOf(const QString& path)
{
    return weigh(path, UINT64_MAX).bytes;
}

void requireRoom(const QString& folder, std::uint64_t bytes, const QString& what, std::uint64_t entries)
{
    // The run unpacks and writes its results beside what is copied: a tenth more, and never less than 64 MiB; and of
    // files, a tenth more and never fewer than 1,024 (a solve's store holds some 20, and two more each time step).
    const std::uint64_t margin = std::max<std::uint64_t>(bytes / 10, 64ull << 20);
    const std::uint64_t needed = bytes > UINT64_MAX - margin ? UINT64_MAX : bytes + margin;
    struct statvfs room {};
    if (::statvfs(folder.toLocal8Bit().constData(), &room) != 0)
        throw std::runtime_error("Cannot find the free space of " + folder.toStdString());
    const std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
    if (free < needed)
        throw std::runtime_error(("There is no room for " + what + " in " + folder + ": it needs " +
                                  mebibytes(needed) + " with its margin, and " + mebibytes(free) + " are free")
                                     .toStdString());
    // A file system that counts no files (f_files 0) has no bound on them.
    const std::uint64_t files = entries + std::max<std::uint64_t>(entries / 10, 1024);
    if (room.f_files > 0 && static_cast<std::uint64_t>(room.f_favail) < files)
        throw std::runtime_error(QStringLiteral("There is no room for %1 in %2: it needs %3 files and folders with "
                                                "its margin, and %4 more can be made there")
                                     .arg(what, folder)
                                     .arg(files)
                                     .arg(static_cast<std::uint64_t>(room.f_favail))
                                     .toStdString());
}

QString copyInAs(const Account& account, const QString& path, const QString& into, bool fileOnly,
                 Weight* budget)
{
    // Every folder on the way is opened from the one before, by name and through no link, and must let the account
    // search it: a name swapped for a link since the path was resolved ends the copy.
    int folder = -1;
    QByteArray name;
    if (QString why = AccountFiles::reach(account, path, folder, name); !why.isEmpty())
        return why;
    const QString why = copyEntryAs(account, folder, name, into.toLocal8Bit(), path, 0, fileOnly, budget);
    ::close(folder);
    return why;
}

SharedFolder::SharedFolder(const Account& account, const QString& model) : account_(account)
{
    const QFileInfo named(model);
    path_ = named.path();
    name_ = named.fileName();
    // The last step is not followed: a folder that became a link since its check is not this one.
    folder_ = ::open(path_.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (folder_ < 0 || ::fstat(folder_, &info) != 0)
        throw std::runtime_error("The folder " + path_.toStdString() + " of the model cannot be opened");
    if (const QString why = AccountFiles::deniedAt(account, folder_, W_OK | X_OK, path_); !why.isEmpty())
        throw std::runtime_error(why.toStdString());
    model_ = openPlainFile(folder_, name_.toLocal8Bit().constData());
    if (model_ < 0 || ::fstat(model_, &info) != 0)
        throw std::runtime_error(model.toStdString() + " is not a plain file");
    if (const QString why = AccountFiles::deniedAt(account, model_, R_OK | W_OK, model); !why.isEmpty())
        throw std::runtime_error(why.toStdString());
    device_ = info.st_dev;
    inode_ = info.st_ino;
}

SharedFolder::~SharedFolder()
{
    if (model_ >= 0)
        ::close(model_);
    if (folder_ >= 0)
        ::close(folder_);
}

bool SharedFolder::copyModelTo(const QString& into, Weight* budget) const
{
    if (budget && budget->entries == 0)
        return false;
    if (budget)
        --budget->entries;
    const int copy = ::open(into.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (copy < 0)
        return false;
    const bool whole = copyBytes(model_, copy, budget ? &budget->bytes : nullptr, nullptr, true);
    return ::close(copy) == 0 && whole;
}

QString SharedFolder::putBackModel(const QString& from) const
{
    const QString model = path_ + "/" + name_;
    const int source = ::open(from.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return "The solved model " + from + " cannot be read";
    const int into = ::openat(folder_, name_.toLocal8Bit().constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat info {};
    QString why;
    if (into < 0 || ::fstat(into, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != device_ ||
        info.st_ino != inode_ || !grants(account_, into, W_OK))
        why = model + " is no longer a plain file of " + Accounts::nameOf(account_.uid) +
              "'s to write, nor the one that was solved: the results are not put back";
    else if (::ftruncate(into, 0) != 0 || !copyBytes(source, into))
        why = "The results could not be written into " + model;
    ::close(source);
    if (into >= 0 && ::close(into) != 0 && why.isEmpty())
        why = "The results could not be written into " + model;
    return why;
}

int SharedFolder::createAnew(const QString& name) const
{
    const QByteArray entry = name.toLocal8Bit();
    if (!removeEntry(account_, folder_, entry.constData()))
        return -1;
    return makeNew(folder_, entry.constData());
}

bool SharedFolder::putBack(const QString& from, const QString& name) const
{
    const int source = ::open(from.toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0)
        return false;
    const int into = createAnew(name);
    const bool whole = into >= 0 && copyBytes(source, into);
    ::close(source);
    return into >= 0 && ::close(into) == 0 && whole;
}

Weight SharedFolder::weigh(const QString& name, std::uint64_t mostEntries) const
{
    Weight weighed;
    weighEntry(folder_, name.toLocal8Bit().constData(), weighed, mostEntries, &account_);
    return weighed;
}

QString SharedFolder::copyIn(const QString& name, const QString& into, Weight* budget) const
{
    const QByteArray entry = name.toLocal8Bit();
    struct stat info {};
    if (::fstatat(folder_, entry.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT)
        return {};
    return copyEntryAs(account_, folder_, entry, into.toLocal8Bit(), path_ + "/" + name, 0, false, budget);
}

namespace {

/// The plain files and folders of `from`, all the way down, into the folder `into`, which only this account may
/// write: links are left out. Unsynced: the caller syncs them once they are all written.
bool copyTreeInto(const QString& from, int into, int depth = 0)
{
    bool all = depth <= 32;
    const QDir::Filters kinds = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks | QDir::Hidden;
    for (const QFileInfo& file : QDir(from).entryInfoList(kinds)) {
        if (!all)
            break;
        const QByteArray name = file.fileName().toLocal8Bit();
        if (file.isDir()) {
            const int inner = ::mkdirat(into, name.constData(), 0700) == 0
                                  ? ::openat(into, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : -1;
            all = keepReadable(inner, true) && copyTreeInto(file.filePath(), inner, depth + 1);
            if (inner >= 0)
                ::close(inner);
            continue;
        }
        const int source = ::open(file.filePath().toLocal8Bit().constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const int copy = makeNew(into, name.constData());
        all = source >= 0 && copy >= 0 && copyBytes(source, copy, nullptr, nullptr, true);
        if (source >= 0)
            ::close(source);
        if (copy >= 0)
            all = ::close(copy) == 0 && all;
    }
    return all;
}

} // namespace

bool SharedFolder::putBackFolder(const QString& from, const QString& name) const
{
    const QByteArray entry = name.toLocal8Bit();
    if (!removeEntry(account_, folder_, entry.constData()) ||
        ::mkdirat(folder_, entry.constData(), 0700) != 0)
        return false;
    // The folder made just now is this account's: another can take no name in it, only move it whole.
    const int tables = ::openat(folder_, entry.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    if (!keepReadable(tables, true) || ::fstat(tables, &info) != 0 || info.st_uid != ::geteuid() ||
        (info.st_mode & 022)) {
        if (tables >= 0)
            ::close(tables);
        return false;
    }
    // Synced once whole, where each file was synced as it was written (a store of 49,000 empty files held the queue
    // 12.8 s so, nearly all of it syncing): the folder was opened before any of it was written, so the sync tells of
    // every failed write-back of its file system since (Linux 5.8 on), of each file put back among them, as a sync of
    // each would. What the run made is removed only once this has told that all is on the disk.
    const bool all = copyTreeInto(from, tables) && ::syncfs(tables) == 0;
    ::close(tables);
    return all;
}

QString optionNamingAPath(const QStringList& solveOptions)
{
    // Those of Nestrel's options that take a path or a program, those that choose its mode, and those that set how
    // many processes it runs, which the queue gives from the cores that it grants: their count, and MPI for one core
    // (each matched as Nestrel does, whatever the case, with a value joined to it or not). The threads of the grid's
    // generation stay the client's to give ("numberOfCoresForCFDGeneration"), within the cores that Nestrel is held to.
    static const std::array names{"-solver",        "-machinefile",  "-settingsfile",
                                  "-gridrulesfile", "-initfrom",     "-solverexchangedirectory",
                                  "-template",      "-outputmodel",  "-outputzip",
                                  "-debugmodel",    "-checkpointfilename", "-cfdsolve",
                                  "-model",         "-xmlmodel",     "-sig",
                                  "-getencryptionkey", "-crashtest", "-mpitest",
                                  "-machineinfotest", "-np",         "-nc",
                                  "-numproc",       "-numberofprocessors", "-numberofcores",
                                  "-singlecorempi", "-mpi",          "-alwaysventrix",
                                  "-forcempi"};
    for (const QString& option : solveOptions) {
        const QString word = option.trimmed().toLower();
        for (const char* name : names)
            if (word.startsWith(QLatin1String(name)))
                return option.trimmed();
    }
    return {};
}

namespace {

void addFileValues(const EntityModel::Entity& entity, const EntityModel::CompositeAttribute& group,
                   const QString& inVersion, std::vector<NamedFile>& named)
{
    for (const auto& member : group.attributes()) {
        if (member->getLink() || member->getDefinition().isOwning())
            continue;
        if (const EntityModel::CompositeAttribute* inner = member->getComposite()) {
            addFileValues(entity, *inner, inVersion, named);
            continue;
        }
        if (member->getKind() != EntityModel::Kind::FileName || !member->isDefined() || member->toString().empty())
            continue;
        const QString type = QString::fromStdString(member->getType().getName());
        named.push_back({NamedFile::Use::Read, QString::fromStdString(member->toString()),
                         "the " + type + " of " + QString::fromStdString(entity.getName()) + inVersion});
    }
}

/// The folder of the store beside a model file, named as the solver's store names it: "m/Room.xml" has "m/Room".
QString storeFolderOf(const std::string& model)
{
    using namespace FileSystem::Path;
    return QString::fromStdString(hasExtension(model) ? stripEndSpaces(stripExtension(model))
                                                      : stripTrailingSlash(model) + '_');
}

/// What one version of the model names, as the solve takes it.
void addNamesOf(const EntityModel::Entity& root, const QString& inVersion, std::vector<NamedFile>& named)
{
    const EntityModel::TypeRef exchange("Solver Exchange"), control("Solution Control");
    for (const EntityModel::Entity* entity : root.getSubtree()) {
        const QString who = QString::fromStdString(entity->getName()) + inVersion;
        if (!entity->is(exchange)) {
            addFileValues(*entity, *entity, inVersion, named);
            // A zoom-in reads the results of its source from the store beside the source's model file, which the
            // file attribute names by that file alone: the store goes with it, whatever the solution type, as the
            // model file does.
            const EntityModel::Attribute* source =
                entity->is(control) ? entity->findAttribute("Zoom In.Source Model") : nullptr;
            if (source && source->isDefined() && !source->toString().empty())
                named.push_back({NamedFile::Use::Results, storeFolderOf(source->toString()),
                                 "the store of the Source Model of " + who});
            continue;
        }
        // As the solve takes an exchange: the library only when it exchanges with one, the folder only with files.
        const std::string with = entity->choice("Exchange With").getName();
        if (with == "Library") {
            if (const std::string library = entity->text("Library File"); !library.empty())
                named.push_back({NamedFile::Use::Library, QString::fromStdString(library),
                                 "the Library File of the solver exchange " + who});
        } else {
            // Not loaded then, but read all the same, as every file a model names is, to tell a changed model.
            if (const std::string library = entity->text("Library File"); !library.empty())
                named.push_back({NamedFile::Use::Read, QString::fromStdString(library),
                                 "the Library File of the solver exchange " + who});
            if (with == "CSV Files")
                named.push_back({NamedFile::Use::Exchange, QString::fromStdString(entity->text("Exchange Directory")),
                                 "the Exchange Directory of the solver exchange " + who,
                                 entity->isYes("Wait For Answers")});
        }
    }
}

} // namespace

bool isFullPath(const QString& name)
{
    return FileSystem::Path::isAbsolutePath(name.toStdString());
}

QString relativeForm(const QString& name)
{
    return QDir::cleanPath(QString(name).replace('\\', '/'));
}

std::vector<NamedFile> filesNamedBy(const QString& model, const QString& settings, bool withStart)
{
    std::vector<NamedFile> named;
    // The model is read for the files that it names alone: nothing else of it is kept, its names neither.
    EntityModel::NameBatch names;
    const auto forget = qScopeGuard([&names] { names.release({}); });
    try {
        const EntityModel::NameBatch::Scope scope(names);
        const EntityModel::DataFactory& factory = EntityModel::modelDataFactory();
        EntityModel::ModelFile file = EntityModel::EntityLoader(factory).loadModel(model.toStdString());
        const bool several = file.versions.size() > 1;
        EntityModel::ChangeManager versions(factory, *file.root, model.toStdString(), std::move(file.versions));
        // The settings file chooses the version that is solved: each of them is taken as it would be.
        for (EntityModel::ModelVersion* version : versions.getOrderedFutures()) {
            versions.setCurrentVersion(*version);
            addNamesOf(*file.root, several ? " in the version " + QString::fromStdString(version->getLabel()) : QString(),
                       named);
        }
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("Cannot read the model " + model.toStdString() +
                                 " for the files it names: it needs more memory than this computer has free");
    } catch (const std::exception& error) {
        throw std::runtime_error("Cannot read the model " + model.toStdString() + " for the files it names: " +
                                 error.what());
    }
    if (!settings.isEmpty()) {
        const HPCServices::SettingsFile file = HPCServices::SettingsFile::read(settings.toStdString());
        if (withStart && !file.initFromDirectory.empty())
            named.push_back({NamedFile::Use::Start, QString::fromStdString(file.initFromDirectory),
                             "the initFromDirectory of the settings file"});
        if (!file.gridRulesFile.empty())
            named.push_back({NamedFile::Use::GridRules, QString::fromStdString(file.gridRulesFile),
                             "the gridRulesFile of the settings file"});
    }
    // Each name once, by what first names it: a model may give one surface to thousands of its objects.
    std::set<std::tuple<int, QString, bool>> seen;
    std::erase_if(named, [&](const NamedFile& file) {
        return !seen.emplace(static_cast<int>(file.use), file.name, file.waitsForAnswers).second;
    });
    return named;
}

std::vector<NamedFile> filesNamedApart(const QString& model, const QString& settings, bool withStart)
{
    const std::string cannot = "Cannot read the model " + model.toStdString() + " for the files it names";
    QProcess scan;
    scan.setProgram(QCoreApplication::applicationFilePath());
    scan.setArguments({scanCommand, model, settings, withStart ? "1" : "0"});
    scan.setProcessChannelMode(QProcess::ForwardedErrorChannel); // what the loader warns of goes to the service's log
    scan.start(QIODevice::ReadOnly);
    if (!scan.waitForFinished(-1) && scan.error() == QProcess::FailedToStart)
        throw std::runtime_error(cannot + ": " + scan.errorString().toStdString());
    if (scan.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error(cannot + ": its reading was ended by a signal (the kernel's, when memory runs out)");
    QJsonParseError error{};
    const QJsonObject told = QJsonDocument::fromJson(scan.readAllStandardOutput(), &error).object();
    if (error.error != QJsonParseError::NoError || (scan.exitCode() != 0) != told["error"].isString())
        throw std::runtime_error(cannot + ": its reading told nothing that can be read");
    if (scan.exitCode() != 0)
        throw std::runtime_error(told["error"].toString().toStdString());
    std::vector<NamedFile> named;
    for (const QJsonValue& each : told["named"].toArray()) {
        const QJsonObject file = each.toObject();
        const int use = file["use"].toInt(-1);
        if (use < static_cast<int>(NamedFile::Use::Read) || use > static_cast<int>(NamedFile::Use::Results) ||
            !file["name"].isString() || !file["namedBy"].isString())
            throw std::runtime_error(cannot + ": its reading told nothing that can be read");
        named.push_back({static_cast<NamedFile::Use>(use), file["name"].toString(), file["namedBy"].toString(),
                         file["waitsForAnswers"].toBool()});
    }
    return named;
}

int runScanCommand(int argc, char** argv)
{
    if (argc != 5 || std::string_view(argv[1]) != scanCommand) {
        std::fprintf(stderr, "Usage: %s %s MODEL SETTINGS WITHSTART\n", argv[0], scanCommand);
        return 1;
    }
    // What is found goes to standard output as it was given; anything else written there meanwhile, to standard error.
    const int told = ::dup(STDOUT_FILENO);
    if (told < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0)
        return 1;
    const QCoreApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    // No more than the computer has free: past that, the read fails here, and not the solves of others.
    if (const FileSystem::MemoryRoom room = FileSystem::memoryRoom(); room.forThisProcess > 0) {
        std::uint64_t pages = 0;
        if (std::FILE* status = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(status, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(status);
        }
        const std::uint64_t wanted = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + room.forThisProcess;
        if (rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit) == 0 && (limit.rlim_cur == RLIM_INFINITY || wanted < limit.rlim_cur)) {
            limit.rlim_cur = static_cast<rlim_t>(wanted);
            ::setrlimit(RLIMIT_AS, &limit);
        }
    }
    QJsonObject result;
    try {
        QJsonArray named;
        for (const NamedFile& file : filesNamedBy(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                                  std::string_view(argv[4]) == "1"))
            named.append(QJsonObject{{"use", static_cast<int>(file.use)},
                                     {"name", file.name},
                                     {"namedBy", file.namedBy},
                                     {"waitsForAnswers", file.waitsForAnswers}});
        result["named"] = named;
    } catch (const std::bad_alloc&) {
        result["error"] = "Cannot read the model " + QString::fromLocal8Bit(argv[2]) +
                          " for the files it names: it needs more memory than this computer has free";
    } catch (const std::exception& error) {
        result["error"] = QString::fromUtf8(error.what());
    }
    QByteArray text = QJsonDocument(result).toJson(QJsonDocument::Compact);
    // The queue holds what is told in its own memory: a model of names alone would fill it as the model itself did.
    if (text.size() > mostToldBytes) {
        result = QJsonObject{{"error", "Cannot read the model " + QString::fromLocal8Bit(argv[2]) +
                                           " for the files it names: it names more files than the queue takes from "
                                           "one model (their names come to more than " +
                                           QString::number(mostToldBytes >> 20) + " MiB)"}};
        text = QJsonDocument(result).toJson(QJsonDocument::Compact);
    }
    for (qsizetype done = 0; done < text.size();) {
        const ssize_t put = ::write(told, text.constData() + done, static_cast<std::size_t>(text.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return 1;
        done += put;
    }
    return result.contains("error") ? 1 : 0;
}

} // namespace SolverManager::JobFiles
