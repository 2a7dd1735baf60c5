#include "ServiceLayer/AccountFiles.h"

#include "ServiceLayer/PeerIdentity.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace AccountFiles {

namespace {

/// Search rights on every folder that leads to `path` (not on `path` itself), without the account's name.
QString folderRefusal(const Account& account, const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    for (qsizetype at = clean.indexOf('/', 1); at >= 0; at = clean.indexOf('/', at + 1)) {
        const QString folder = clean.left(at);
        struct stat info {};
        if (::stat(folder.toLocal8Bit().constData(), &info) != 0)
            return "cannot reach " + folder;
        if (!grants(account, info, X_OK))
            return "may not open the folder " + folder;
    }
    struct stat root {};
    if (::stat("/", &root) != 0 || !grants(account, root, X_OK))
        return "may not open the folder /";
    return {};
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

bool grants(const Account& account, const struct stat& info, int what)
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
    const QString who = Accounts::nameOf(account.uid);
    if (!QDir::isAbsolutePath(path))
        return path + " is not a full path";
    QString named = path;
    QString real = resolved(path);
    // A path that leads nowhere: whether it is there is told by the nearest folder above it that is, which the
    // account must reach and search to see that the name is not in it.
    if (real.isEmpty()) {
        QString above = QDir::cleanPath(path);
        QString nearest;
        do {
            above = QFileInfo(above).path();
            nearest = resolved(above);
        } while (nearest.isEmpty() && above != "/");
        struct stat info {};
        if (nearest.isEmpty() || ::stat(nearest.toLocal8Bit().constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            !grants(account, info, X_OK))
            return who + " may not open the folder " + (nearest.isEmpty() ? QStringLiteral("/") : above);
        named = above + "/.";
        real = nearest + "/.";
    }
    // The folders of the name as given, and those of what its links lead to: the kernel walks both.
    for (const QString& walked : {named, real})
        if (const QString why = folderRefusal(account, walked); !why.isEmpty())
            return who + " " + why;
    return {};
}

QString refusal(const Account& account, const QString& path, int what)
{
    if (QString why = searchRefusal(account, path); !why.isEmpty())
        return why;
    const QString real = resolved(path);
    struct stat info {};
    if (real.isEmpty() || ::stat(real.toLocal8Bit().constData(), &info) != 0)
        return path + " cannot be found";
    if (!grants(account, info, what)) {
        QStringList rights;
        if (what & R_OK)
            rights << "read";
        if (what & W_OK)
            rights << "write";
        if (what & X_OK)
            rights << (S_ISDIR(info.st_mode) ? "open" : "run");
        return Accounts::nameOf(account.uid) + " may not " + rights.join(" and ") + " " + path;
    }
    return {};
}

QString reach(const Account& account, const QString& path, int& folder, QByteArray& name)
{
    folder = -1;
    if (QString why = searchRefusal(account, path); !why.isEmpty())
        return why;
    const QString real = resolved(path);
    const QStringList steps = real.split('/', Qt::SkipEmptyParts);
    if (steps.isEmpty())
        return path + " cannot be found";
    int at = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QString reached;
    for (qsizetype step = 0;; ++step) {
        struct stat info {};
        if (at < 0 || ::fstat(at, &info) != 0 || !grants(account, info, X_OK)) {
            if (at >= 0)
                ::close(at);
            return Accounts::nameOf(account.uid) + " may not open the folder " + (reached.isEmpty() ? "/" : reached);
        }
        if (step + 1 == steps.size())
            break;
        reached += "/" + steps[step];
        const int next =
            ::openat(at, steps[step].toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        at = next;
    }
    folder = at;
    name = steps.last().toLocal8Bit();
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
    else if (!grants(account, info, R_OK))
        why = Accounts::nameOf(account.uid) + " may not read " + path;
    else if (info.st_size > largest)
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
