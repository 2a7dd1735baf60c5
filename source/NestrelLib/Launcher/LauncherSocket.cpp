#include "NestrelLib/Launcher/LauncherSocket.h"

#include "Foundation/Text/Strings.h"
#include "NestrelLib/NestrelErrorException.h"

#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace NestrelNS {

void requireOwnUser(const QLocalSocket& socket)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    const bool known =
        getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    if (!known || (peer.uid != geteuid() && peer.uid != 0))
        throw NestrelErrorException(ExitCode::ConnectionFailed, "The socket belongs to another user.");
}

void send(QLocalSocket& socket, const std::string& bytes)
{
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket.flush();
}

FileSystem::ArgumentList splitArguments(const std::string& text)
{
    FileSystem::ArgumentList lines = FileSystem::split(text, std::vector<std::string>{"\r\n", "\n"});
    std::erase(lines, "");
    return lines;
}

} // namespace NestrelNS
