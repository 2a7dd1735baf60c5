#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace FileSystem {

/// What a file held when a program read it, so that the program can tell later whether another one has written it
/// since. The bytes decide: a touch, or a copy of the same bytes over the file, is no edit. While the file's identity,
/// size and times are those it had, it is not read again.
class FileSnapshot {
public:
    /// Of the file at `path` as it is now; of no file when there is none, or when it cannot be read.
    explicit FileSnapshot(std::string path);

    const std::string& path() const { return path_; }
    bool hadFile() const { return identity_.has_value(); }
    /// Empty while the file holds what it held, and when there was none; otherwise what became of it, for a message
    /// ("was changed"): "removed", "replaced" (another file took its name) or "changed".
    std::string change() const;

    /// One line, from which `fromText` makes the snapshot again in another process.
    std::string text() const;
    /// Nothing for a line that is no snapshot.
    static std::optional<FileSnapshot> fromText(std::string path, const std::string& text);

private:
    using Digest = std::array<std::uint8_t, 32>; ///< SHA-256

    struct Identity {
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t modifiedSeconds = 0, modifiedNanoseconds = 0, changedSeconds = 0, changedNanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };

    FileSnapshot() = default;
    static std::optional<Identity> identityOf(const std::string& path);
    static std::optional<Digest> digestOf(const std::string& path);

    std::string path_;
    std::optional<Identity> identity_;
    Digest digest_{};
};

} // namespace FileSystem
