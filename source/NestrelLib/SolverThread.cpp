#include "NestrelLib/SolverThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <thread>

#include <pthread.h>

namespace NestrelNS {

void runOnSolverThread(const std::function<void()>& work)
{
    // A joined thread, not a QThread: Qt 5 starts those detached, and QThread::wait() returns before the thread has
    // destroyed its thread-local objects and Qt's data for it, which it then did while the program tore itself down.
    std::thread thread;
    std::exception_ptr notStarted; // under a tight limit of memory there may be no room for the thread's stack
    QTimer start;                  // the thread starts only once the event loop runs
    start.setSingleShot(true);
    start.setTimerType(Qt::PreciseTimer);
    QObject::connect(&start, &QTimer::timeout, [&] {
        try {
            thread = std::thread([&] {
                pthread_setname_np(pthread_self(), "Solver thread");
                {
                    const QEventLoop givesTheThreadAnEventDispatcher;
                }
                work();
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            });
        } catch (...) {
            notStarted = std::current_exception();
            QCoreApplication::quit();
        }
    });
    start.start(1);
    QCoreApplication::exec();
    if (thread.joinable())
        thread.join();
    if (notStarted)
        std::rethrow_exception(notStarted);
}

} // namespace NestrelNS
