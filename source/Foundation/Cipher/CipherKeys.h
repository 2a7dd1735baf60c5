#pragma once

#include <array>
#include <cstdint>
#include <string>

using TwofishKey = std::array<std::uint8_t, 32>;

/// The keys that all of one user's programs share. They are never shown or logged.
struct CipherKeys {
    /// Reads the key file, first making it with random keys, readable by its user alone, when there is none.
    /// Throws when it can neither be read nor made, or is damaged.
    static CipherKeys load();
    /// KV_ORVIX_KEY_FILE, or "Orvix/keys" in the user's configuration folder.
    static std::string filePath();

    std::string blowfishPassphrase;
    TwofishKey twofishKey{};
};
