#pragma once

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/Text/Numbers.h"

#include <chrono>

namespace NestrelNS {

/// A time for which Nestrel waits on another program. KV_ORVIX_NESTREL_WAIT_SCALE multiplies them all, so that a test
/// of a time-out need not take minutes.
inline std::chrono::milliseconds scaledWait(std::chrono::milliseconds wait)
{
    const double scale = Utilities::textToDouble(FileSystem::getEnvironmentVariable("KV_ORVIX_NESTREL_WAIT_SCALE"), 1);
    constexpr double largestScale = 1000;
    return scale > 0 && scale <= largestScale ? std::chrono::ceil<std::chrono::milliseconds>(wait * scale) : wait;
}

} // namespace NestrelNS
