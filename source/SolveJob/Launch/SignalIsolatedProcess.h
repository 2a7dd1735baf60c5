#pragma once

#include <QProcess>

#include <sys/types.h>

namespace CFDSolveJob {

/// A child that Ctrl-C does not reach, so that it is stopped in good order through its cancel file, unless
/// KV_ORVIX_DISABLE_CANCEL_ON_SIGNAL is set. It is told to end when the thread that started it ends, however that does.
class SignalIsolatedProcess final : public QProcess {
public:
    SignalIsolatedProcess();
    /// Stops a child that still runs.
    ~SignalIsolatedProcess() override { stop(); }

    /// Asks first, because a launcher that is killed outright leaves its ranks behind.
    void stop();

private:
    void setupChildProcess() override;

    const bool ownGroup_;
    const pid_t parent_;
};

} // namespace CFDSolveJob
