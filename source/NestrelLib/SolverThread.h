#pragma once

#include <functional>

namespace NestrelNS {

/// Runs the work on a thread named "Solver thread" while the calling thread runs the application's event loop, and
/// returns once that thread has ended: its thread-local objects, and Qt's data for it, are gone by then. The work has
/// an event dispatcher for its timers, sockets and processes, and must not throw. Throws when the thread cannot be
/// started.
void runOnSolverThread(const std::function<void()>& work);

} // namespace NestrelNS
