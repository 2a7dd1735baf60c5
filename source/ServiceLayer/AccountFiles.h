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

/// Why the account may not do `what` (`R_OK`, `W_OK`, `X_OK` together) to the open file or folder `descriptor`, which
/// the answer names `shown`: empty when it may. The kernel answers, as it would the account's own programs: it is asked
/// on a thread of this process that it takes for the account meanwhile (its user, primary group and groups), which
/// this process can do as root or with the rights to take another identity (CAP_SETUID and CAP_SETGID). This account's
/// own checks need neither. A process without them cannot ask for another account: there the bits are read, as the
/// kernel reads them for a file or folder without an access list, and one with an access list, which only the kernel
/// weighs, is refused.
QString deniedAt(const Account& account, int descriptor, int what, const QString& shown);
inline bool grants(const Account& account, int descriptor, int what)
{
    return deniedAt(account, descriptor, what, {}).isEmpty();
}

/// The path with its links resolved, as this process sees it now; empty when it leads nowhere.
QString resolved(const QString& path);

/// Why the account cannot tell what is at `path`, without its name: the path is walked as the kernel walks it for the
/// account, from the folder / on, every link followed where it leads, and every folder that the walk looks into must
/// let the account search it (`deniedAt`), that of a name that is not there as well. Empty when it can: then whether
/// the path is there, and what it is, are the account's to know.
QString searchRefusal(const Account& account, const QString& path);

/// Whether the account may do `what` to the file or folder: it may search every folder on the way (as
/// `searchRefusal`) and has the rights on what the path leads to. Empty when it may; else why not, and a path that
/// is not there is told so only to an account that may look.
QString refusal(const Account& account, const QString& path, int what);

/// The folder that holds what `path` leads to now, opened as the account may reach it, and the name in it: the walk
/// of `searchRefusal`, where every folder is opened from the one before, by name and through no link, and a link is
/// read and followed by the walk itself, so a name swapped for a link on the way leads where the account may look. The
/// caller closes `folder`. Empty when reached, else why not (nothing is then open).
QString reach(const Account& account, const QString& path, int& folder, QByteArray& name);

/// The bytes of the plain file that `path` leads to now, as the account may read it (`reach`, and the file itself
/// opened through no link): no more than `largest`. Empty when read, else why not, which quotes nothing of the file.
QString readAs(const Account& account, const QString& path, QByteArray& bytes, qint64 largest);

} // namespace AccountFiles
