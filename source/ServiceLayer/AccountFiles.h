#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

/// Files and folders as another account of this computer may use them. A server runs with rights of its own, which
/// its callers may lack: a path that a request names is opened as its requester could open it, and what the server
/// answers about it says no more than the requester's rights show.
namespace AccountFiles {

/// An account of this computer as the kernel weighs it when it opens a file: its user, its primary group and the
/// groups it is a member of.
struct Account {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups;
};

/// The account of `uid` from the password and group files; none when it has no password entry.
std::optional<Account> accountOf(uid_t uid);

/// Whether the bits of `info` give the account `what` (`R_OK`, `W_OK`, `X_OK` together), by the class the kernel
/// takes: owner, else group, else other.
bool grants(const Account& account, const struct stat& info, int what);

/// The path with its links resolved, as this process sees it now; empty when it leads nowhere.
QString resolved(const QString& path);

/// Why the account cannot tell what is at `path`, without its name: it must search every folder on the way, that of
/// the path as named and that of the path its links lead to; for a path that leads nowhere, those that lead to the
/// nearest folder above it that is there, and that folder itself. Empty when it can: then whether the path is there,
/// and what it is, are the account's to know.
QString searchRefusal(const Account& account, const QString& path);

/// Whether the account may do `what` to the file or folder: it may search every folder on the way (as
/// `searchRefusal`) and has the rights on what the path leads to. Empty when it may; else why not, and a path that
/// is not there is told so only to an account that may look.
QString refusal(const Account& account, const QString& path, int what);

/// The folder that holds what `path` leads to now, opened as the account may reach it, and the name in it: every
/// folder on the way is opened from the one before, by name and through no link, and must let the account search
/// it, so a name swapped for a link since the path was resolved ends the walk. The caller closes `folder`. Empty
/// when reached, else why not (nothing is then open).
QString reach(const Account& account, const QString& path, int& folder, QByteArray& name);

/// The bytes of the plain file that `path` leads to now, as the account may read it (`reach`, and the file itself
/// opened through no link): no more than `largest`. Empty when read, else why not, which quotes nothing of the file.
QString readAs(const Account& account, const QString& path, QByteArray& bytes, qint64 largest);

} // namespace AccountFiles
