#pragma once

#include <QString>

#include <optional>
#include <set>
#include <span>

namespace ModelStoreServer {

/// What an operation needs of the caller's roles.
enum class Right {
    Open,      ///< no session: the login calls
    Session,   ///< any user with a session
    Read,      ///< role 3, 6 or 8: lists and downloads
    Edit,      ///< role 6 or 8: uploads and changes
    Administer ///< role 8
};

/// What an operation does while a user other than the caller holds the lock of the model that it names.
enum class LockRule {
    Ignored,   ///< names no model, or only reads it
    Refused,   ///< refused with the holder's text ("Model locked by ...")
    NotTaken,  ///< lockModel: answers "acquired": false, unless role 8 breaks the lock
    HolderOnly, ///< the unlock calls: the holder, or role 8
    HolderAlone ///< the bytes of an announced file: its holder only, whatever the roles of another (403)
};

/// Which room's lock a request meets: the room that it names, or the room of the version that it names.
enum class Target {
    None,   ///< no room
    Model,  ///< "model"
    Version, ///< the room of "version"
    File     ///< the file that it sends, held by the user who announced it until its bytes are in
};

/// One row of the store's access table: an operation, the roles that may run it, the room whose lock it meets and its
/// rule while a user other than the caller holds that lock.
struct Access {
    const char* operation;
    Right right;
    LockRule lock;
    Target target = Target::None;
    const char* refusal = nullptr; ///< the text of a refusal for want of a role, when not "<operation> needs role 8"
};

/// Every request that the store serves: its operations, the PUT and GET of files ("PUT file", "GET file") and the
/// diagnostics' "GET /getdatabaseconfig". The server runs nothing that this table does not list, it takes every
/// refusal from it, and docs/architecture.md prints it.
std::span<const Access> accessTable();
/// The row of an operation; none when the store has no such operation.
std::optional<Access> accessOf(const QString& operation);
/// Whether a user of these roles has the right.
bool grants(const std::set<int>& roles, Right right);
/// The roles that give a right, as the table prints them ("3, 6, 8"), "none" for a call without a session.
QString rolesText(Right right);
/// Why a user without the right is refused: "deleteFile needs role 6 or 8".
QString refusalText(const Access& access);
/// How a lock rule reads in the printed table.
QString lockText(LockRule rule);
/// How a target reads in the printed table.
QString targetText(Target target);
/// The table as docs/architecture.md prints it, one Markdown row an operation.
QString accessTableMarkdown();

} // namespace ModelStoreServer
