#pragma once

#include <string>

/// What a program keeps for its account in the configuration folder (its cipher keys, the queues' keys, its settings
/// and the servers' settings that its clients read) is that account's alone, whatever the umask it was started with:
/// the folders that it makes there are 0700, and a file that another account owns or may change, or that lies in a
/// folder that another account may change, is not read. Another account that could write one there could name
/// itself the account of a server, or hand over keys that it knows.
namespace FileSystem::OwnFiles {

/// Makes the folder, and those above it that are missing, 0700 whatever the umask; those that are there stay as they
/// are. Empty, or why it could not.
std::string makeFolder(const std::string& folder);

/// Why the file may have been written by another account than this one: it, or one of the folders that hold it up
/// to the configuration folder (its own folder alone when it lies elsewhere), belongs to another account than this
/// one and root, may be changed by every account, or by a group or an access list that may hold another account (a
/// group that is this account's own and lists no other is its alone). A link on its way is followed as the read
/// follows it, and every folder beyond it on the way to the file is asked as well. The reason names what and how to
/// mend it.
/// Empty when none may; for a file that is not there, its folders alone are asked when `evenIfMissing`, else nothing.
std::string distrust(const std::string& file, bool evenIfMissing = false);

} // namespace FileSystem::OwnFiles
