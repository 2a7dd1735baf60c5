#include "ServiceLayer/AccountFiles.h"

#include "ServiceLayer/PeerIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace AccountFiles {

namespace {

/// The links that one walk follows at most, as the kernel's own walk does.
constexpr int mostLinks = 40;

/// A descriptor that closes itself.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int opened) : fd(opened) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

/// The kernel's answer to `what` on the open `descriptor` for the calling thread as it is (AT_EACCESS: not as its real
/// user, which the plain access call would take): 0, or the error; nothing when the kernel cannot be asked so.
std::optional<int> askKernel(int descriptor, int what)
{
    if (::syscall(SYS_faccessat2, descriptor, "", what, AT_EACCESS | AT_EMPTY_PATH) == 0)
        return 0;
    if (errno == ENOSYS || errno == EINVAL)
        return std::nullopt;
    return errno;
}

/// A thread of this process that the kernel takes for one account at a time, so that it answers what that account may
/// do to a file. Its file system user and group and its groups are set by the system calls themselves, which hold for
/// the calling thread alone (the C library's setgroups would give the groups to every thread of the process).
class Deputy {
public:
    /// It lives as long as the process.
    static Deputy& instance()
    {
        static Deputy* deputy = new Deputy;
        return *deputy;
    }

    /// The kernel's answer for the account to `what` on the open `descriptor`: 0, or the error. Nothing when this
    /// process may not take another identity, or the kernel cannot be asked so.
    std::optional<int> access(const Account& account, int descriptor, int what)
    {
        const std::lock_guard one(callers_);
        std::unique_lock lock(state_);
        account_ = &account;
        descriptor_ = descriptor;
        what_ = what;
        pending_ = true;
        wake_.notify_one();
        done_.wait(lock, [this] { return !pending_; });
        return answer_;
    }

private:
    Deputy()
    {
        std::thread([this] { serve(); }).detach();
    }

    void serve()
    {
        std::unique_lock lock(state_);
        for (;;) {
            wake_.wait(lock, [this] { return pending_; });
            answer_ = take(*account_) ? askKernel(descriptor_, what_) : std::nullopt;
            pending_ = false;
            done_.notify_all();
        }
    }

    static bool take(const Account& account)
    {
        if (::syscall(SYS_setgroups, account.groups.size(), account.groups.data()) != 0)
            return false;
        ::syscall(SYS_setfsgid, account.gid);
        if (static_cast<gid_t>(::syscall(SYS_setfsgid, static_cast<gid_t>(-1))) != account.gid)
            return false;
        ::syscall(SYS_setfsuid, account.uid);
        return static_cast<uid_t>(::syscall(SYS_setfsuid, static_cast<uid_t>(-1))) == account.uid;
    }

    std::mutex callers_;
    std::mutex state_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool pending_ = false;
    const Account* account_ = nullptr;
    int descriptor_ = -1;
    int what_ = 0;
    std::optional<int> answer_;
};

/// Whether the file or folder holds an access list beside its bits; one that cannot be told counts as one.
bool hasAccessList(int descriptor)
{
    const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
    if (::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0)
        return true;
    return errno != ENODATA && errno != ENOTSUP;
}

/// The bits of `info` for the account, by the class the kernel takes: owner, else group, else other.
bool bitsGrant(const Account& account, const struct stat& info, int what)
{
    if (account.uid == 0) // root needs an execute bit for a file to run, and nothing else
        return !(what & X_OK) || S_ISDIR(info.st_mode) || (info.st_mode & 0111);
    int shift = 0;
    if (info.st_uid == account.uid)
        shift = 6;
    else if (info.st_gid == account.gid || std::ranges::find(account.groups, info.st_gid) != account.groups.end())
        shift = 3;
    const int bits = static_cast<int>((info.st_mode >> shift) & 07);
    return (bits & what) == what;
}

/// Where a path leads for an account, walked as the kernel walks it.
struct Walk {
    enum class End {
        Found,   ///< `folder` holds `name`, which is no link
        Missing, ///< the walk found no `name` in `folder`, which the account may search: it may know so
        Refused  ///< `why`
    };
    End end = End::Refused;
    Descriptor folder;
    QByteArray name;
    QString why;
};

QByteArrayList stepsOf(const QByteArray& path)
{
    QByteArrayList steps;
    for (const QByteArray& step : path.split('/'))
        if (!step.isEmpty())
            steps << step;
    return steps;
}

/// Walks `path` from the folder / for the account: every folder is opened from the one before, by name and through
/// no link, and is looked into only where the account may search it; a link is read and the walk goes on where it
/// leads, the last step's too.
Walk walk(const Account& account, const QString& path)
{
    Walk walked;
    const QString who = Accounts::nameOf(account.uid);
    if (!QDir::isAbsolutePath(path)) {
        walked.why = path + " is not a full path";
        return walked;
    }
    QByteArrayList rest = stepsOf(path.toLocal8Bit());
    Descriptor at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QByteArrayList where; // the folders from / to `at`, as the walk reached them
    const auto shown = [&where] { return "/" + QString::fromLocal8Bit(where.join('/')); };
    if (rest.isEmpty())
        rest << ".";
    for (int links = 0; !rest.isEmpty();) {
        if (at.fd < 0) {
            walked.why = "cannot reach " + shown();
            return walked;
        }
        if (const QString why = deniedAt(account, at.fd, X_OK, shown()); !why.isEmpty()) {
            walked.why = why;
            return walked;
        }
        const QByteArray step = rest.takeFirst();
        const bool last = rest.isEmpty();
        if (step == "." && !last)
            continue;
        if (step == "..") {
            at = Descriptor(::openat(at.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!where.isEmpty())
                where.removeLast();
            if (last)
                rest << ".";
            continue;
        }
        struct stat info {};
        if (::fstatat(at.fd, step.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                walked.why = "cannot reach " + shown() + (where.isEmpty() ? "" : "/") + QString::fromLocal8Bit(step);
                return walked;
            }
            walked.end = Walk::End::Missing;
            walked.folder = std::move(at);
            walked.name = step;
            return walked;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > mostLinks) {
                walked.why = path + " leads through more than " + QString::number(mostLinks) + " links";
                return walked;
            }
            std::vector<char> target(static_cast<std::size_t>(std::max<off_t>(info.st_size, 255)) + 1);
            const ssize_t length = ::readlinkat(at.fd, step.constData(), target.data(), target.size());
            if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
                walked.why = "cannot reach " + shown() + "/" + QString::fromLocal8Bit(step);
                return walked;
            }
            const QByteArray leads(target.data(), static_cast<qsizetype>(length));
            QByteArrayList then = stepsOf(leads);
            if (then.isEmpty())
                then << ".";
            rest = then + rest;
            if (leads.startsWith('/')) {
                at = Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                where.clear();
            }
            continue;
        }
        if (last) {
            walked.end = Walk::End::Found;
            walked.folder = std::move(at);
            walked.name = step;
            return walked;
        }
        if (!S_ISDIR(info.st_mode)) {
            walked.end = Walk::End::Missing; // the kernel's "not a folder": the account may look
            walked.folder = std::move(at);
            walked.name = step;
            return walked;
        }
        at = Descriptor(::openat(at.fd, step.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        where << step;
    }
    return walked;
}

} // namespace

std::optional<Account> accountOf(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    Account account{uid, found->pw_gid, {}};
    int count = 64;
    account.groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(found->pw_name, found->pw_gid, account.groups.data(), &count) < 0) {
        account.groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(found->pw_name, found->pw_gid, account.groups.data(), &count);
    }
    account.groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return account;
}

QString deniedAt(const Account& account, int descriptor, int what, const QString& shown)
{
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return shown + " cannot be opened";
    if (what == 0)
        return {};
    // This account's own rights are asked as this thread is.
    const std::optional<int> answer =
        account.uid == ::geteuid() ? askKernel(descriptor, what) : Deputy::instance().access(account, descriptor, what);
    const QString who = Accounts::nameOf(account.uid);
    if (!answer && account.uid != 0 && hasAccessList(descriptor)) {
        const QString server = QCoreApplication::applicationName();
        return shown + " holds an access list, which only the kernel weighs, and " +
               (server.isEmpty() ? QStringLiteral("this server") : server) + " runs without the rights to ask it as " +
               who + " (CAP_SETUID and CAP_SETGID): it is not used for another account";
    }
    if (answer ? *answer == 0 : bitsGrant(account, info, what))
        return {};
    if (answer && *answer != EACCES && *answer != EPERM && *answer != EROFS)
        return shown + " cannot be weighed for " + who + ": " + QString::fromLocal8Bit(std::strerror(*answer));
    QStringList rights;
    if (what & R_OK)
        rights << "read";
    if (what & W_OK)
        rights << "write";
    if (what & X_OK)
        rights << (S_ISDIR(info.st_mode) ? "open" : "run");
    return who + " may not " + rights.join(" and ") + (S_ISDIR(info.st_mode) ? " the folder " : " ") + shown;
}

QString resolved(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    char* real = ::realpath(path.toLocal8Bit().constData(), nullptr);
    if (!real)
        return {};
    const QString result = QString::fromLocal8Bit(real);
    std::free(real);
    return result;
}

QString searchRefusal(const Account& account, const QString& path)
{
    Walk walked = walk(account, path);
    return walked.end == Walk::End::Refused ? walked.why : QString();
}

QString refusal(const Account& account, const QString& path, int what)
{
    Walk walked = walk(account, path);
    if (walked.end == Walk::End::Refused)
        return walked.why;
    if (walked.end == Walk::End::Missing)
        return path + " cannot be found";
    const Descriptor found(::openat(walked.folder.fd, walked.name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (found.fd < 0 || ::fstat(found.fd, &info) != 0)
        return path + " cannot be found";
    if (S_ISLNK(info.st_mode))
        return path + " became a symbolic link while it was opened";
    return deniedAt(account, found.fd, what, path);
}

QString reach(const Account& account, const QString& path, int& folder, QByteArray& name)
{
    folder = -1;
    Walk walked = walk(account, path);
    if (walked.end == Walk::End::Refused)
        return walked.why;
    if (walked.end == Walk::End::Missing || walked.name == ".")
        return path + " cannot be found";
    folder = walked.folder.release();
    name = walked.name;
    return {};
}

QString readAs(const Account& account, const QString& path, QByteArray& bytes, qint64 largest)
{
    bytes.clear();
    int folder = -1;
    QByteArray name;
    if (QString why = reach(account, path, folder, name); !why.isEmpty())
        return why;
    const int file = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(folder);
    if (file < 0)
        return errno == ELOOP ? path + " became a symbolic link while it was opened" : path + " cannot be opened";
    struct stat info {};
    QString why;
    if (::fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
        why = path + " is not a plain file";
    else if (why = deniedAt(account, file, R_OK, path); why.isEmpty() && info.st_size > largest)
        why = path + " holds more than " + QString::number(largest >> 20) + " MiB";
    for (char buffer[1 << 16]; why.isEmpty();) {
        const ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            why = path + " cannot be read";
        else if (got == 0)
            break;
        else if (bytes.size() + got > largest)
            why = path + " holds more than " + QString::number(largest >> 20) + " MiB";
        else
            bytes.append(buffer, got);
    }
    ::close(file);
    if (!why.isEmpty())
        bytes.clear();
    return why;
}

} // namespace AccountFiles
