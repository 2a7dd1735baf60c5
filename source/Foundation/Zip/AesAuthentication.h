#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct zip;

namespace FileSystem {

/// Whether an AES entry of the form that has no checksum (AE-2, which 7-Zip writes) carries the right authentication
/// code. libzip 1.7 compares the absent checksum, and so reports every such entry as damaged.
bool isAuthenticWithoutChecksum(zip* archive, std::uint64_t index, const std::string& password);

/// The data of an AES entry, decrypted and inflated here rather than by the library, which takes a password only up to
/// its first zero byte: for a password that holds one. Nothing for a wrong password or damaged data.
std::optional<std::string> readAesEntry(zip* archive, std::uint64_t index, const std::string& password);

} // namespace FileSystem
