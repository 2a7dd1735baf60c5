#pragma once

#include "Foundation/FileSystem/ArgumentHandlers.h"

class QLocalSocket;

// What the exchanges with a server and with a host have in common.

namespace NestrelNS {

/// Throws, for the exit code `ConnectionFailed`, unless the other end is run by this user or by the administrator. Any
/// user can listen on a name in the temporary folder, and the arguments that come choose the programs that are run.
void requireOwnUser(const QLocalSocket& socket);

/// Returns once the bytes are with the system, or cannot be sent.
void send(QLocalSocket& socket, const std::string& bytes);

/// The lines that are not empty.
FileSystem::ArgumentList splitArguments(const std::string& text);

} // namespace NestrelNS
