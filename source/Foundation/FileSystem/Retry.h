#pragma once

#include <chrono>
#include <functional>

namespace FileSystem {

/// Calls `attempt` up to `attempts` times, `delay` apart, until it returns true. It gives up at once when `errno` then
/// tells of something that waiting cannot mend: a missing folder or a refused permission.
bool retry(int attempts, std::chrono::milliseconds delay, const std::function<bool()>& attempt);

/// Scales every delay of `retry`, so that a test need not wait. Returns the previous scale.
double setRetryDelayScale(double scale);

} // namespace FileSystem
