#pragma once

#include <cstdint>
#include <string>

struct zip;

namespace FileSystem {

/// Whether an AES entry of the form that has no checksum (AE-2, which 7-Zip writes) carries the right authentication
/// code. libzip 1.7 compares the absent checksum, and so reports every such entry as damaged.
bool isAuthenticWithoutChecksum(zip* archive, std::uint64_t index, const std::string& password);

} // namespace FileSystem
