#include "Foundation/FileSystem/FileSnapshot.h"

#include <fmt/core.h>
#include <nettle/sha2.h>

#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileSystem {

FileSnapshot::FileSnapshot(std::string path) : path_(std::move(path))
{
    // The identity first: a write while the bytes are read then shows as a change of it. A folder has no bytes.
    identity_ = identityOf(path_);
    const std::optional<Digest> digest = identity_ ? digestOf(path_) : std::nullopt;
    if (!digest)
        identity_.reset();
    else
        digest_ = *digest;
}

std::optional<FileSnapshot::Identity> FileSnapshot::identityOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return Identity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                    static_cast<std::uint64_t>(status.st_size), status.st_mtim.tv_sec, status.st_mtim.tv_nsec,
                    status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
}

std::optional<FileSnapshot::Digest> FileSnapshot::digestOf(const std::string& path)
{
    // Not blocked by a pipe in the file's place, and nothing but a plain file has bytes to compare.
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0)
        return std::nullopt;
    if (struct stat status {}; ::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return std::nullopt;
    }
    sha256_ctx context;
    sha256_init(&context);
    std::vector<std::uint8_t> buffer(1 << 20);
    ssize_t got = 0;
    while ((got = ::read(file, buffer.data(), buffer.size())) > 0)
        sha256_update(&context, static_cast<std::size_t>(got), buffer.data());
    ::close(file);
    if (got < 0)
        return std::nullopt;
    Digest digest;
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

std::string FileSnapshot::change() const
{
    if (!identity_)
        return {};
    const std::optional<Identity> now = identityOf(path_);
    if (!now)
        return "removed";
    if (*now == *identity_)
        return {};
    if (const std::optional<Digest> digest = digestOf(path_); digest && *digest == digest_)
        return {};
    return now->device == identity_->device && now->inode == identity_->inode ? "changed" : "replaced";
}

std::string FileSnapshot::text() const
{
    if (!identity_)
        return "none";
    const Identity& id = *identity_;
    std::string hex;
    for (const std::uint8_t byte : digest_)
        hex += fmt::format("{:02x}", byte);
    return fmt::format("{} {} {} {} {} {} {} {}", id.device, id.inode, id.size, id.modifiedSeconds,
                       id.modifiedNanoseconds, id.changedSeconds, id.changedNanoseconds, hex);
}

std::optional<FileSnapshot> FileSnapshot::fromText(std::string path, const std::string& text)
{
    FileSnapshot snapshot;
    snapshot.path_ = std::move(path);
    if (text == "none")
        return snapshot;
    std::istringstream words(text);
    Identity id;
    std::string hex;
    words >> id.device >> id.inode >> id.size >> id.modifiedSeconds >> id.modifiedNanoseconds >> id.changedSeconds >>
        id.changedNanoseconds >> hex;
    if (!words || hex.size() != 2 * snapshot.digest_.size() || hex.find_first_not_of("0123456789abcdef") != hex.npos)
        return std::nullopt;
    for (std::size_t i = 0; i < snapshot.digest_.size(); ++i)
        snapshot.digest_[i] = static_cast<std::uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    snapshot.identity_ = id;
    return snapshot;
}

} // namespace FileSystem
