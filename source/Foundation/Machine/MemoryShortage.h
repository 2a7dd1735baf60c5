#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace FileSystem {

/// The size of the last request for memory that `new` could not meet, in bytes; 0 while none failed.
std::size_t lastFailedRequest();
/// How many requests `new` could not meet so far.
std::uint64_t failedRequests();

/// "48 MiB", "640 KiB", "1.5 GiB": in the unit that fits.
std::string bytesText(double bytes);
/// For a run that memory ran out under: how much was asked for, and how much the process's limit, or else the
/// computer, allows.
std::string memoryShortageText();

} // namespace FileSystem
