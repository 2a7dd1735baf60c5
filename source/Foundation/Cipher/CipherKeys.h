#pragma once

#include <array>
#include <cstdint>
#include <string>

using TwofishKey = std::array<std::uint8_t, 32>;

/// The keys that the programs of the suite share. They are never shown or logged.
///
/// The file that holds them is, first, the one that KV_ORVIX_KEY_FILE names; else the suite's file, when the
/// administrator has made it, so that the programs of every user and the servers that run as users of their own read
/// each other's values; else the user's own file in "Orvix/keys" of the configuration folder, as on a computer of one
/// user. The first and the last are made with random keys, readable by their user alone, when there is none.
struct CipherKeys {
    /// Reads the keys. Throws when the file can neither be read nor made, is damaged, or is a suite file that others
    /// than its owner and group may read, or that others than its owner may change.
    static CipherKeys load();
    /// The file whose keys `load` reads.
    static std::string filePath();
    /// Where the suite's file is: KV_ORVIX_SUITE_KEY_FILE, or the place that the build gives (/etc/Orvix/keys).
    static std::string suiteFilePath();
    /// Makes the suite's file with random keys, owned by this user and readable by the members of the group `readers`
    /// too.
    /// Throws when the group is unknown, when the file exists (what its keys enciphered would be lost), or when it
    /// cannot be made.
    static void makeSuiteFile(const std::string& readers);

    std::string blowfishPassphrase;
    TwofishKey twofishKey{};
};
