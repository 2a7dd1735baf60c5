#include "SolveJob/Launch/SignalIsolatedProcess.h"

#include "Foundation/FileSystem/Environment.h"

#include <csignal>
#include <cstdlib>

#include <sys/prctl.h>
#include <unistd.h>

namespace CFDSolveJob {

SignalIsolatedProcess::SignalIsolatedProcess()
    : ownGroup_(!FileSystem::hasEnvironmentVariable("KV_ORVIX_DISABLE_CANCEL_ON_SIGNAL")), parent_(getpid())
{
}

void SignalIsolatedProcess::stop()
{
    constexpr int graceMilliseconds = 4000;
    if (state() == NotRunning)
        return;
    terminate();
    if (waitForFinished(graceMilliseconds))
        return;
    kill();
    waitForFinished(graceMilliseconds);
}

// Between fork and exec: system calls only.
void SignalIsolatedProcess::setupChildProcess()
{
    if (ownGroup_)
        setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::signal(SIGTERM, SIG_DFL);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent_) // it has died before that took effect
        _exit(EXIT_FAILURE);
}

} // namespace CFDSolveJob
