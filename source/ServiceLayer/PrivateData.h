#pragma once

#include <QString>

#include <sys/types.h>

/// A server's data belongs to its account alone: the password hashes, tokens, models and logs that it keeps are no
/// business of the other accounts of the computer. Files are made 0600 and folders 0700 whatever the umask the server
/// was started with; an access-control list that an administrator put on a folder or file to share it with a group is
/// kept (docs/architecture.md, "A server's data").
namespace PrivateData {

/// From now on this process makes its files and folders for its account alone. The umask that it was started with is
/// kept for the programs that it starts (`startedUmask`).
void keepNewFilesPrivate();
/// The umask before `keepNewFilesPrivate`, or the one now when it was not called.
mode_t startedUmask();

/// Makes the folder, with those above it that are missing, and takes the other accounts' rights from it and from
/// everything below it: files and folders keep their owner's bits, and nothing else of them changes. Links are not
/// followed, and what carries an access-control list is left as it is. False when the folder cannot be made.
bool makePrivate(const QString& folder);

/// Takes the other accounts' rights from one file as `makePrivate` does from what lies in a folder: its owner's bits
/// stay, and a link, or a file that carries an access-control list, is left as it is. False when its rights were to
/// change and could not (it is another account's).
bool keepToOwner(const QString& file);

} // namespace PrivateData
