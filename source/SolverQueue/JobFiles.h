#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <sys/types.h>

namespace SolverManager::JobFiles {

/// An account of this computer as the kernel weighs it when it opens a file: its user, its primary group and the
/// groups it is a member of.
struct Account {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups;
};

/// The account of `uid` from the password and group files; none when it has no password entry.
std::optional<Account> accountOf(uid_t uid);

/// Whether the account may do `what` (`R_OK`, `W_OK`, `X_OK` together) to the file or folder: it may search every
/// folder on the way, that of the path as named and that of the path its links lead to, and has the rights on what
/// the path leads to, by its owner, group and other bits. Empty when it may; else why not.
QString refusal(const Account& account, const QString& path, int what);

/// The path with its links resolved, as the queue sees it now; empty when it leads nowhere.
QString resolved(const QString& path);

/// The first of the solve options that names a file, folder or program, or that sets how Nestrel is run: the queue
/// runs Nestrel under its own account, so those are taken only from that account's own jobs. Empty when none does.
QString optionNamingAPath(const QStringList& solveOptions);

} // namespace SolverManager::JobFiles
