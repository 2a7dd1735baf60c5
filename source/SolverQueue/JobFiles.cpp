#include "SolverQueue/JobFiles.h"

#include "ServiceLayer/PeerIdentity.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdlib>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SolverManager::JobFiles {

namespace {

/// The bits of `mode` that give the account `what`, by the class the kernel takes: owner, else group, else other.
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

/// Search rights on every folder that leads to `path` (not on `path` itself).
QString searchRefusal(const Account& account, const QString& path)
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

QString refusal(const Account& account, const QString& path, int what)
{
    if (!QDir::isAbsolutePath(path))
        return path + " is not a full path";
    const QString real = resolved(path);
    if (real.isEmpty())
        return path + " cannot be found";
    // The folders of the name as given, and those of what its links lead to: the kernel walks both.
    for (const QString& walked : {path, real})
        if (QString why = searchRefusal(account, walked); !why.isEmpty())
            return Accounts::nameOf(account.uid) + " " + why;
    struct stat info {};
    if (::stat(real.toLocal8Bit().constData(), &info) != 0)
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

QString optionNamingAPath(const QStringList& solveOptions)
{
    // Those of Nestrel's options that take a path or a program, and those that choose its mode (each matched as
    // Nestrel does, whatever the case, with a value joined to it or not).
    static const std::array names{"-solver",        "-machinefile",  "-settingsfile",
                                  "-gridrulesfile", "-initfrom",     "-solverexchangedirectory",
                                  "-template",      "-outputmodel",  "-outputzip",
                                  "-debugmodel",    "-checkpointfilename", "-cfdsolve",
                                  "-model",         "-xmlmodel",     "-sig",
                                  "-getencryptionkey"};
    for (const QString& option : solveOptions) {
        const QString word = option.trimmed().toLower();
        for (const char* name : names)
            if (word.startsWith(QLatin1String(name)))
                return option.trimmed();
    }
    return {};
}

} // namespace SolverManager::JobFiles
