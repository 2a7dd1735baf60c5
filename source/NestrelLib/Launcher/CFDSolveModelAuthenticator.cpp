#include "NestrelLib/Launcher/CFDSolveModelAuthenticator.h"

#include "Foundation/FileSystem/Environment.h"
#include "HPCServices/HandShake.h"
#include "NestrelLib/CommandLine/NestrelArgumentParser.h"
#include "NestrelLib/Launcher/LauncherSocket.h"
#include "NestrelLib/NestrelErrorException.h"

#include <QCoreApplication>
#include <QTimer>

#include <fmt/format.h>

namespace NestrelNS {

namespace HandShake = HPCServices::HandShake;
using Tools::Progress::DebugLevel;

namespace {

constexpr const char* timedOut = "Server Timed Out";

std::string describe(QLocalSocket::LocalSocketState state)
{
    switch (state) {
    case QLocalSocket::UnconnectedState: return "Solver Socket State : Unconnected";
    case QLocalSocket::ConnectingState: return "Solver Socket State : Connecting";
    case QLocalSocket::ConnectedState: return "Solver Socket State : Connected";
    case QLocalSocket::ClosingState: return "Solver Socket State : Closing";
    }
    return "Server Socket State : Unknown";
}

} // namespace

CFDSolveModelAuthenticator::CFDSolveModelAuthenticator(Tools::ToolProgress* progress) : progress_(progress)
{
    // Errors of the socket are only noted: the time-out decides.
    QObject::connect(&socket_, &QLocalSocket::errorOccurred, [this](QLocalSocket::LocalSocketError error) {
        sendDebug(fmt::format("Solver Socket Error : {} ({})", socket_.errorString().toStdString(), int{error}),
                  DebugLevel::L1);
    });
    QObject::connect(&socket_, &QLocalSocket::stateChanged,
                     [this](QLocalSocket::LocalSocketState state) { sendDebug(describe(state), DebugLevel::L1); });
    QObject::connect(&socket_, &QLocalSocket::disconnected,
                     [this] { sendDebug("Disconnected From Server.", DebugLevel::L1); });
}

FileSystem::ArgumentList CFDSolveModelAuthenticator::authenticate(const std::string& serverName,
                                                                  std::chrono::milliseconds timeOut)
{
    if (FileSystem::hasEnvironmentVariable("KV_ORVIX_NESTREL_SKIPAUTH"))
        return {};
    try {
        const QDeadlineTimer deadline = timeOut.count() > 0 ? QDeadlineTimer(timeOut) : QDeadlineTimer::Forever;
        socket_.connectToServer(QString::fromStdString(serverName));
        if (FileSystem::hasEnvironmentVariable("KV_ORVIX_NESTREL_AUTHSYNC"))
            exchangeBlocking(deadline);
        else
            exchangeInEventLoop(deadline);
    } catch (...) {
        throw NestrelErrorException(ExitCode::ConnectionFailed, Failure::of(std::current_exception()).message);
    }
    return arguments_;
}

void CFDSolveModelAuthenticator::exchangeInEventLoop(const QDeadlineTimer& deadline)
{
    QTimer wakeUp; // to look at the deadline while nothing else happens
    wakeUp.start(std::chrono::milliseconds(100));
    // A request to cancel ends the wait, where only the time-out would: a job that is no longer wanted would hold its
    // model for minutes after a server that is gone.
    while (!isCancelled()) {
        if (state_ == State::Idle && socket_.state() == QLocalSocket::ConnectedState)
            greet();
        receive();
        if (state_ == State::Authenticated)
            return;
        if (deadline.hasExpired())
            throw std::runtime_error(timedOut);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void CFDSolveModelAuthenticator::exchangeBlocking(const QDeadlineTimer& deadline)
{
    const auto timeLeft = [&] { return static_cast<int>(deadline.remainingTime()); };
    if (!socket_.waitForConnected(timeLeft()))
        throw std::runtime_error(timedOut);
    greet();
    while (state_ != State::Authenticated) {
        if (deadline.hasExpired() || (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(timeLeft())))
            throw std::runtime_error(timedOut);
        receive();
    }
}

void CFDSolveModelAuthenticator::greet()
{
    sendDebug("Connected To Server.", DebugLevel::L1);
    if (!socket_.isOpen())
        throw std::runtime_error("Socket not open");
    requireOwnUser(socket_);
    sendDebug("Send hand shake To Server.", DebugLevel::L1);
    sendText(HandShake::greeting);
    state_ = State::Connected;
}

void CFDSolveModelAuthenticator::receive()
{
    if (state_ != State::Connected || socket_.bytesAvailable() == 0)
        return;
    received_ += socket_.readAll().toStdString();
    if (const std::string reply = HandShake::decodeServerText(received_); !reply.empty())
        checkReply(reply);
}

void CFDSolveModelAuthenticator::checkReply(const std::string& reply)
{
    const FileSystem::ArgumentList lines = splitArguments(reply);
    // What is logged is the reply as it decodes, with the model's password masked, where the bytes as they came would
    // be cipher text that tells the reader nothing, and the reply itself would show the password.
    sendDebug("Received From Server :\n" + loggableArguments(lines), DebugLevel::L3);
    const auto server = lines.empty() ? std::nullopt : HandShake::recogniseServer(lines.front());
    if (!server)
        return;
    sendMessage("Connected To Server : " + HandShake::serverName(*server));

    if (socket_.isOpen() && socket_.error() != QLocalSocket::UnknownSocketError)
        throw std::runtime_error("Socket Connection issues");
    if (socket_.isWritable() && socket_.state() == QLocalSocket::ConnectedState)
        sendText(HandShake::acknowledgement);
    arguments_.assign(lines.begin() + 1, lines.end());
    state_ = State::Authenticated;
}

void CFDSolveModelAuthenticator::sendText(std::string_view text)
{
    const std::string wire = HandShake::encodeServerText(text);
    sendDebug("Send To Server:\n" + wire, DebugLevel::L3);
    send(socket_, wire + '\n');
}

} // namespace NestrelNS
