#include "SolveJob/CancelCheckers.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/FileSystem/FolderGuard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include <semaphore.h>

namespace CFDSolveJob {
namespace {

constexpr const char* stopRequested = "Stop Requested";

sem_t pendingSignals;

/// This platform has no console control events, so signals stand in for Ctrl-C and Ctrl-Break. More of them stop the
/// run than those two, where a closed console or a scheduler's stop would be left to the system's default, which ends
/// the run at once and loses what it solved.
/// The signals that stop a run as Ctrl-C does, so that it saves what it has: those of a user or a scheduler, of a
/// terminal that was closed or a connection that dropped, and of a limit of the processor time, whose hard limit
/// follows later. A pipe that closes ends no run: its writes fail, and are ignored.
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXCPU};

std::atomic<int> arrivals[std::size(stopSignals)];

void onStopSignal(int number)
{
    const int interruptedError = errno;
    for (std::size_t index = 0; index < std::size(stopSignals); ++index)
        if (stopSignals[index] == number)
            arrivals[index].fetch_add(1);
    ::sem_post(&pendingSignals);
    errno = interruptedError;
}

/// Said to the log too, which is all that is left where the terminal is gone.
QString reasonOf(int number)
{
    switch (number) {
    case SIGHUP:
        return CancelCheckerAbstract::tr("Stop Requested: the terminal was closed or its connection dropped (SIGHUP). "
                                         "The run stops and saves what it has.");
    case SIGQUIT:
        return CancelCheckerAbstract::tr("Stop Requested by a quit signal (SIGQUIT). The run stops and saves what it "
                                         "has.");
    case SIGXCPU:
        return CancelCheckerAbstract::tr("Stop Requested: the limit of the processor time (ulimit -t) is reached "
                                         "(SIGXCPU). The run stops and saves what it has before the hard limit ends it.");
    default:
        return CancelCheckerAbstract::tr(stopRequested);
    }
}

/// A signal handler may do next to nothing, so a thread passes each signal on to the checkers.
class SignalRelay {
public:
    /// Never destroyed: its thread runs until the process ends.
    static SignalRelay& instance()
    {
        static auto* const relay = new SignalRelay;
        return *relay;
    }

    void add(CancelCheckerAbstract* checker)
    {
        const std::scoped_lock lock(mutex_);
        checkers_.push_back(checker);
    }

    void remove(CancelCheckerAbstract* checker)
    {
        const std::scoped_lock lock(mutex_);
        std::erase(checkers_, checker);
    }

private:
    SignalRelay()
    {
        ::sem_init(&pendingSignals, 0, 0);
        std::thread([this] { run(); }).detach();

        struct sigaction action = {};
        action.sa_handler = onStopSignal;
        action.sa_flags = SA_RESTART; // a file that is being written must not fail for it
        for (const int number : stopSignals)
            ::sigaction(number, &action, nullptr);
    }

    [[noreturn]] void run()
    {
        for (;;) {
            if (::sem_wait(&pendingSignals) != 0)
                continue;
            const std::scoped_lock lock(mutex_);
            for (std::size_t index = 0; index < std::size(stopSignals); ++index)
                if (arrivals[index].exchange(0) > 0)
                    for (CancelCheckerAbstract* checker : checkers_)
                        emit checker->cancelRequested(reasonOf(stopSignals[index]));
        }
    }

    std::mutex mutex_;
    std::vector<CancelCheckerAbstract*> checkers_;
};

} // namespace

CancelCheckerCntrlCChecker::CancelCheckerCntrlCChecker(QObject* parent) : CancelCheckerAbstract(parent)
{
    SignalRelay::instance().add(this);
}

CancelCheckerCntrlCChecker::~CancelCheckerCntrlCChecker()
{
    SignalRelay::instance().remove(this);
}

void TimedCancelChecker::stop()
{
    // At once on the timer's own thread, and queued from any other.
    QMetaObject::invokeMethod(timer_, &QTimer::stop);
}

CancelCheckerFileChecker::CancelCheckerFileChecker(std::string path, ExistingCancelFile existing, QObject* parent)
    : TimedCancelChecker(parent), path_(std::move(path))
{
    timer_->setInterval(std::chrono::milliseconds(100));
    connect(timer_, &QTimer::timeout, this, &CancelCheckerFileChecker::checkFile);
    if (existing == ExistingCancelFile::Stale)
        FileSystem::File::remove(path_);
}

void CancelCheckerFileChecker::checkFile()
{
    if (!FileSystem::File::exists(path_))
        return;
    FileSystem::File::remove(path_);
    timer_->stop();
    emit cancelRequested(tr(stopRequested));
}

CancelCheckerFolderChecker::CancelCheckerFolderChecker(QObject* parent) : TimedCancelChecker(parent)
{
    timer_->setInterval(std::chrono::milliseconds(500));
    connect(timer_, &QTimer::timeout, this, &CancelCheckerFolderChecker::checkFolders);
}

void CancelCheckerFolderChecker::checkFolders()
{
    const std::string gone = FileSystem::FolderGuard::anyGone();
    if (gone.empty())
        return;
    timer_->stop();
    emit cancelRequested(QString::fromStdString(gone + " during the run: the run stops."));
}

CancelCheckerTimeOut::CancelCheckerTimeOut(std::chrono::milliseconds limit, QObject* parent)
    : TimedCancelChecker(parent), limit_(limit)
{
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer); // a coarse one may be 5 % late, which a scheduler would not wait for
    connect(timer_, &QTimer::timeout, this, &CancelCheckerTimeOut::timeOut);
}

void CancelCheckerTimeOut::start()
{
    rest_ = limit_;
    waitForRest();
}

/// A timer waits for at most 24 days.
void CancelCheckerTimeOut::waitForRest()
{
    const auto interval = std::min(rest_, std::chrono::milliseconds(std::numeric_limits<int>::max()));
    rest_ -= interval;
    timer_->start(interval);
}

void CancelCheckerTimeOut::timeOut()
{
    if (rest_.count() > 0)
        return waitForRest();
    emit cancelRequested(tr("Run time timed out after %1 s. Requesting cancel solve.").arg(limit_.count() / 1000));
}

} // namespace CFDSolveJob
