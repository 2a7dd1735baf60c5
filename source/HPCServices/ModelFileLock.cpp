#include "HPCServices/ModelFileLock.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/FolderGuard.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/FileSystem/WriteFailure.h"

#include <QLockFile>
#include <QSysInfo>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace HPCServices {

namespace {

/// Why the system refuses a file in the folder of the lock, which QLockFile does not say: found by writing one there.
std::string refusalIn(const std::string& lockFile)
{
    std::string probe = lockFile + ".XXXXXX";
    const int file = ::mkstemp(probe.data());
    if (file < 0)
        return FileSystem::writeFailureReason(errno);
    constexpr std::string_view text = "what a lock file holds: a process, a program and a computer\n";
    const bool written = ::write(file, text.data(), text.size()) == std::ssize(text) && ::fsync(file) == 0;
    const int error = written ? 0 : errno;
    ::close(file);
    ::unlink(probe.c_str());
    return FileSystem::writeFailureReason(error);
}

/// A lock file is made empty and written at once by the process that holds it, which keeps it locked against others
/// from its first moment: a run killed between the two leaves an empty file that nothing holds, which would keep every
/// later run off the model for good. Such a file, once it is old enough that no living process can still be writing
/// it, is removed; a file with any content (a text editor's backup of the model) is never touched. Returns whether the
/// file was removed.
bool removeAbandonedEmptyLock(const std::string& lockFile)
{
    constexpr std::chrono::milliseconds settle{1000};
    const int file = ::open(lockFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    bool removed = false;
    for (;;) {
        struct stat held {};
        if (::fstat(file, &held) != 0 || !S_ISREG(held.st_mode) || held.st_size != 0)
            break;
        // Held by a living process: no abandoned file.
        if (::flock(file, LOCK_EX | LOCK_NB) != 0)
            break;
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const auto age = std::chrono::seconds(now.tv_sec - held.st_mtim.tv_sec) +
                         std::chrono::nanoseconds(now.tv_nsec - held.st_mtim.tv_nsec);
        if (age < settle) {
            ::flock(file, LOCK_UN);
            std::this_thread::sleep_for(settle - std::chrono::duration_cast<std::chrono::milliseconds>(age));
            continue;
        }
        // Still the file that was examined, not one that another run made meanwhile.
        struct stat named {};
        if (::lstat(lockFile.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            removed = ::unlink(lockFile.c_str()) == 0;
        break;
    }
    ::close(file);
    return removed;
}

} // namespace

struct ModelFileLock::Holder {
    explicit Holder(const QString& path) : file(path) {}
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder()
    {
        if (folder >= 0)
            ::close(folder);
    }

    /// False when the file is no lock of ours.
    bool read(qint64& process, QString& host, QString& program) const
    {
        return file.getLockInfo(&process, &host, &program);
    }

    QLockFile file;
    int folder = -1; ///< the lock's, from the moment that it is held
};

ModelFileLock::ModelFileLock(const std::string& modelPath, std::string subject)
    : model_(modelPath), subject_(std::move(subject)),
      holder_(std::make_unique<Holder>(QString::fromStdString(modelPath) + '~'))
{
    holder_->file.setStaleLockTime(0);
}

ModelFileLock::~ModelFileLock()
{
    // The lock file is removed by its path: one whose folder was moved meanwhile, which went with it, is removed where
    // it went, so that no lock of a process that is gone holds the model there.
    struct stat held {}, now {};
    if (!holder_->file.isLocked() || holder_->folder < 0 || ::fstat(holder_->folder, &held) != 0)
        return;
    const std::string folder = FileSystem::Path::stripLastToken(model_);
    if (::stat(folder.empty() ? "." : folder.c_str(), &now) == 0 && now.st_dev == held.st_dev && now.st_ino == held.st_ino)
        return;
    const auto ours = [](const std::string& firstLine) { return firstLine == std::to_string(::getpid()); };
    FileSystem::removeEntryOf(holder_->folder, FileSystem::Path::getLastToken(model_) + '~', ours);
}

bool ModelFileLock::tryLock(std::chrono::milliseconds wait)
{
    if (!holder_->file.tryLock(static_cast<int>(wait.count()))) {
        if (holder_->file.error() != QLockFile::LockFailedError || !removeAbandonedEmptyLock(model_ + '~') ||
            !holder_->file.tryLock(0))
            return false;
    }
    if (holder_->folder < 0) {
        const std::string folder = FileSystem::Path::stripLastToken(model_);
        holder_->folder = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return true;
}

bool ModelFileLock::isLocked() const
{
    return holder_->file.isLocked();
}

bool ModelFileLock::mayFreeItself() const
{
    // A run on another computer that shares the folder removes its lock as it ends, as one of this computer does: the
    // wait serves both. Only this computer can tell that the holder is gone, so only its locks are ever taken over.
    qint64 process = -1;
    QString host;
    QString program;
    return holder_->read(process, host, program);
}

bool ModelFileLock::heldOnAnotherComputer() const
{
    qint64 process = -1;
    QString host;
    QString program;
    return holder_->read(process, host, program) && !host.isEmpty() && host != QSysInfo::machineHostName();
}

std::string ModelFileLock::holding() const
{
    qint64 process = -1;
    QString host;
    QString program;
    if (!holder_->read(process, host, program))
        return {};
    return QString("%1 %2 is locked by %3 [%4] on %5")
        .arg(QString::fromStdString(subject_).trimmed(), QString::fromStdString(model_), program, QString::number(process),
             host)
        .toStdString();
}

std::string ModelFileLock::obstacle() const
{
    if (std::string text = holding(); !text.empty()) {
        if (heldOnAnotherComputer())
            text += ". If that run has ended, remove " + model_ + "~.";
        else
            // An editor holds a model for as long as it shows it; a run, until it ends.
            text += ". Close the model there first, or let that run end, then try again.";
        return text;
    }
    // Text editors give their backups that name.
    if (holder_->file.error() == QLockFile::LockFailedError)
        return model_ + "~ has the name of the model's lock file, but is no lock. Move it away.";
    const std::string reason = refusalIn(model_ + '~');
    return "The lock file " + model_ + "~ cannot be written." + (reason.empty() ? "" : ' ' + reason);
}

std::string besideModelFile(const std::string& modelFile)
{
    using namespace FileSystem;
    const std::string stem = Path::stripExtension(modelFile) + ".solved";
    const std::string extension = Path::getExtension(modelFile);
    for (int number = 1;; ++number) {
        const std::string name = stem + (number > 1 ? '-' + std::to_string(number) : std::string());
        if (!File::exists(name + extension) && !File::isLink(name + extension) && !File::exists(name) &&
            !File::isLink(name))
            return name + extension;
    }
}

} // namespace HPCServices
