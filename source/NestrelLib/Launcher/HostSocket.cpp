#include "NestrelLib/Launcher/HostSocket.h"

#include "HPCServices/Scrambling.h"
#include "NestrelLib/CommandLine/NestrelArgumentParser.h"
#include "NestrelLib/Launcher/LauncherSocket.h"
#include "NestrelLib/NestrelErrorException.h"
#include "NestrelLib/Waits.h"
#include "SolveJob/ProgressBaseObject.h"

#include <QCoreApplication>
#include <QLocalSocket>

namespace NestrelNS {

using namespace HPCServices::Scrambling;
using Tools::Progress::DebugLevel;

namespace {

constexpr std::chrono::seconds connectWait{30};
constexpr std::chrono::seconds silenceWait{5};

int waitTime(std::chrono::seconds wait)
{
    return static_cast<int>(scaledWait(wait).count());
}

/// Finds the host's texts in the chunks that a socket delivers, which may hold several of them or a part of one.
class TextAssembler {
public:
    std::string add(std::string chunk)
    {
        std::erase(chunk, '\0');
        // What was kept is of no use when a new text begins.
        pending_ = firstText(chunk) ? chunk : pending_ + chunk;
        std::string lines;
        while (const std::optional<std::string> text = firstText(pending_)) {
            lines += *text + '\n';
            pending_.erase(0, scrambledSize(text->size()));
        }
        return lines;
    }

private:
    static std::optional<std::string> firstText(std::string_view bytes)
    {
        const std::optional<std::string> text = unscrambleText(bytes.substr(0, bytes.size() / 2 * 2));
        return text && scrambledSize(text->size()) <= bytes.size() ? text : std::nullopt;
    }

    std::string pending_;
};

} // namespace

FileSystem::ArgumentList receiveHostArguments(const std::string& scrambledSocketName,
                                              const CFDSolveJob::ProgressBaseObject& job)
{
    const auto note = [&](const std::string& text) { job.sendDebug(text, DebugLevel::L1); };

    note("Decrypt socket name.");
    const std::optional<std::string> name = unscrambleText(scrambledSocketName);
    if (!name)
        throw NestrelErrorException(ExitCode::BadSocketName, "Failed to decrypt socket name.");

    note("Connect to socket: " + *name);
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(*name));
    if (!socket.waitForConnected(waitTime(connectWait)))
        throw NestrelErrorException(ExitCode::ConnectionFailed,
                                    "Failed to establish a connection on the decrypted socket.");
    requireOwnUser(socket);

    note("Send hand shake.");
    send(socket, scrambleText(hostGreeting));

    TextAssembler assembler;
    std::string lines;
    bool anythingArrived = false;
    do {
        note("Wait for arguments.");
        QCoreApplication::processEvents(); // a request to cancel is one
        if (job.isCancelled())
            return {};
        while (socket.bytesAvailable() > 0 || socket.waitForReadyRead(waitTime(silenceWait))) {
            anythingArrived = true;
            note("Decrypt arguments.");
            lines += assembler.add(socket.readAll().toStdString());
        }
    } while (!anythingArrived && socket.state() == QLocalSocket::ConnectedState);

    if (!anythingArrived) {
        if (socket.error() != QLocalSocket::UnknownSocketError)
            job.sendError("Invalid socket: " + socket.errorString().toStdString());
        throw NestrelErrorException(ExitCode::NoArguments, "Failed to get any arguments through socket.");
    }
    // Only now: a password may arrive apart from its flag.
    FileSystem::ArgumentList arguments = splitArguments(lines);
    note("Parse arguments: " + loggableArguments(arguments));
    return arguments;
}

} // namespace NestrelNS
