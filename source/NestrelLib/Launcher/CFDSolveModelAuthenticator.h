#pragma once

#include "Foundation/FileSystem/ArgumentHandlers.h"
#include "SolveJob/ProgressBaseObject.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

namespace NestrelNS {

/// Nestrel's side of the hand-shake in HPCServices/HandShake.h. It serves one exchange.
class CFDSolveModelAuthenticator : public CFDSolveJob::ProgressBaseObject {
public:
    enum class State { Idle, Connected, Authenticated };

    static constexpr std::chrono::milliseconds defaultTimeOut = std::chrono::minutes(4);

    explicit CFDSolveModelAuthenticator(Tools::ToolProgress* progress);

    /// The job's arguments from the server that listens on `serverName`; none when the job is cancelled first or
    /// KV_ORVIX_NESTREL_SKIPAUTH is set. It runs an event loop, unless KV_ORVIX_NESTREL_AUTHSYNC asks it to block.
    /// Every failure is thrown for the exit code `ConnectionFailed`. A time-out of 0 is none.
    FileSystem::ArgumentList authenticate(const std::string& serverName, std::chrono::milliseconds timeOut);

    Tools::ToolProgress* toolProgress() const override { return progress_; }

private:
    void exchangeInEventLoop(const QDeadlineTimer& deadline);
    void exchangeBlocking(const QDeadlineTimer& deadline);
    void greet();
    void receive();
    void checkReply(const std::string& reply);
    void sendText(std::string_view text);

    Tools::ToolProgress* progress_;
    State state_ = State::Idle;
    std::string received_; ///< every byte so far: the reply is whole when they decode
    FileSystem::ArgumentList arguments_;
    QLocalSocket socket_;
};

} // namespace NestrelNS
