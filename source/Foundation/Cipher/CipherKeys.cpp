#include "Foundation/Cipher/CipherKeys.h"

#include "Foundation/FileSystem/Environment.h"
#include "Foundation/FileSystem/OwnFiles.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The file holds the passphrase and then the Twofish key, with nothing between them.
constexpr std::size_t passphraseLength = 51;
constexpr std::size_t fileSize = passphraseLength + std::tuple_size_v<TwofishKey>;

[[noreturn]] void failOn(const std::string& path, const std::string& reason)
{
    throw std::runtime_error("Cannot use the key file " + path + ": " + reason +
                             ". KV_ORVIX_KEY_FILE names another place for it.");
}

/// A suite file: read and written by its owner, read by its group.
constexpr mode_t suiteFileMode = 0640;
/// A folder made for the suite's file: open to read for all, to change for its owner alone.
constexpr std::filesystem::perms suiteFolderMode = std::filesystem::perms(0755);

[[noreturn]] void failOnSuiteFile(const std::string& path, const std::string& reason)
{
    throw std::runtime_error("Cannot use the suite's key file " + path + ": " + reason + ".");
}

std::string modeText(mode_t mode)
{
    return fmt::format("{:04o}", mode & 07777);
}

std::string groupName(gid_t id)
{
    group entry{};
    group* found = nullptr;
    std::vector<char> storage(16384);
    getgrgid_r(id, &entry, storage.data(), storage.size(), &found);
    return found ? std::string(found->gr_name) : std::to_string(id);
}

/// Written aside and linked into place, readable by its user alone or, given a group, by that group too. Of several
/// programs that make the same file at once one wins, and all read its keys; true when the file is in place. A file for
/// a group is never taken from another program: its maker must know that its keys are new.
bool createKeyFile(const std::string& path, std::optional<gid_t> group, std::string& error)
{
    std::string keys(fileSize, '\0');
    if (getentropy(keys.data(), keys.size()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::for_each_n(keys.begin(), passphraseLength, [](char& c) { c = static_cast<char>('0' + (c & 0x3F)); });

    std::error_code reportedBelow;
    std::filesystem::create_directories(std::filesystem::absolute(path).parent_path(), reportedBelow);
    std::string aside = path + ".XXXXXX";
    const int file = mkstemp(aside.data()); // for its user only
    if (file < 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool shared =
        !group || (fchown(file, static_cast<uid_t>(-1), *group) == 0 && fchmod(file, suiteFileMode) == 0);
    const bool written = shared && write(file, keys.data(), keys.size()) == std::ssize(keys) && fsync(file) == 0;
    const bool closed = close(file) == 0;
    const bool placed = closed && written && link(aside.c_str(), path.c_str()) == 0;
    const int failure = errno;
    unlink(aside.c_str());
    if (!placed)
        error = std::strerror(failure);
    return placed || (closed && written && failure == EEXIST && !group);
}

CipherKeys readKeys(int file, const std::string& path, void (*fail)(const std::string&, const std::string&))
{
    char bytes[fileSize + 1];
    std::size_t count = 0;
    while (count < sizeof bytes) {
        const ssize_t got = read(file, bytes + count, sizeof bytes - count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        count += static_cast<std::size_t>(got);
    }
    close(file);
    if (count != fileSize)
        fail(path, "it is damaged");

    CipherKeys keys{.blowfishPassphrase = std::string(bytes, passphraseLength)};
    std::memcpy(keys.twofishKey.data(), bytes + passphraseLength, keys.twofishKey.size());
    std::fill(std::begin(bytes), std::end(bytes), '\0');
    return keys;
}

/// The user's own file, or the one that KV_ORVIX_KEY_FILE names: made when there is none.
CipherKeys loadOwnFile(const std::string& path)
{
    // The user's keys are the user's alone: made in folders of the user's own, and never taken from a file that
    // another account wrote, who would know them and so read every secret that they encipher.
    if (access(path.c_str(), F_OK) != 0) {
        if (const std::string why =
                FileSystem::OwnFiles::makeFolder(std::filesystem::absolute(path).parent_path().string());
            !why.empty())
            failOn(path, why);
        if (const std::string why = FileSystem::OwnFiles::distrust(path, true); !why.empty())
            failOn(path, why);
        std::string error;
        if (!createKeyFile(path, std::nullopt, error))
            failOn(path, error);
    }
    if (const std::string why = FileSystem::OwnFiles::distrust(path); !why.empty())
        failOn(path, why);
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        failOn(path, std::strerror(errno));
    // The file opened may have replaced the one looked at.
    struct stat opened {};
    if (fstat(file, &opened) != 0 || (opened.st_uid != geteuid() && opened.st_uid != 0) || (opened.st_mode & S_IWOTH)) {
        close(file);
        failOn(path, "it was replaced while it was read, by a file that another account may change");
    }
    return readKeys(file, path, failOn);
}

/// Why a suite file of this status is not to be trusted; empty when it may be. Only its owner, root or this user, may
/// change it, and only its owner and its group read it.
std::string distrust(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return "it is not a regular file";
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return "it belongs to user " + std::to_string(status.st_uid) + ", who may change it; its owner must be root";
    if ((status.st_mode & (S_IWGRP | S_IROTH | S_IWOTH)) != 0)
        return "it has mode " + modeText(status.st_mode) +
               ", so others than its owner may change it or others than its group may read it (chmod 0640)";
    return {};
}

/// The folder of a suite file must keep others from putting another file in its place.
std::string distrustFolder(const std::string& path)
{
    const std::string folder = std::filesystem::absolute(path).parent_path();
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0)
        return {}; // then the file cannot be opened either, and that says why
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return "its folder " + folder + " belongs to user " + std::to_string(status.st_uid) + ", who may replace it";
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0)
        return "its folder " + folder + " has mode " + modeText(status.st_mode) + ", so others may replace it";
    return {};
}

CipherKeys loadSuiteFile(const std::string& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) == 0) {
        if (const std::string why = distrust(status); !why.empty())
            failOnSuiteFile(path, why);
    }
    if (const std::string why = distrustFolder(path); !why.empty())
        failOnSuiteFile(path, why);

    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file < 0) {
        const int error = errno;
        if (error == EACCES && S_ISREG(status.st_mode))
            failOnSuiteFile(path, "only its owner and the members of its group " + groupName(status.st_gid) +
                                      " may read it, and the administrator adds users to that group");
        failOnSuiteFile(path, std::strerror(error));
    }
    // The file opened may have replaced the one looked at.
    const std::string why = fstat(file, &status) == 0 ? distrust(status) : std::strerror(errno);
    if (!why.empty()) {
        close(file);
        failOnSuiteFile(path, why);
    }
    return readKeys(file, path, failOnSuiteFile);
}

/// Whether the suite's file is there. One that cannot even be looked at counts as there, so that its error shows.
bool suiteFileIsThere(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::string ownFilePath()
{
    return FileSystem::getConfigurationFolder() + "/Orvix/keys";
}

} // namespace

std::string CipherKeys::suiteFilePath()
{
    return FileSystem::getEnvironmentVariable("KV_ORVIX_SUITE_KEY_FILE", SUITE_KEY_FILE); // the build's setting
}

std::string CipherKeys::filePath()
{
    if (const auto named = FileSystem::getOptionalEnvironmentVariable("KV_ORVIX_KEY_FILE"))
        return *named;
    const std::string suite = suiteFilePath();
    return suiteFileIsThere(suite) ? suite : ownFilePath();
}

CipherKeys CipherKeys::load()
{
    if (const auto named = FileSystem::getOptionalEnvironmentVariable("KV_ORVIX_KEY_FILE"))
        return loadOwnFile(*named);
    const std::string suite = suiteFilePath();
    return suiteFileIsThere(suite) ? loadSuiteFile(suite) : loadOwnFile(ownFilePath());
}

void CipherKeys::makeSuiteFile(const std::string& readers)
{
    const std::string path = suiteFilePath();
    const group* entry = getgrnam(readers.c_str());
    if (!entry)
        failOnSuiteFile(path, "there is no group " + readers);
    const gid_t readersID = entry->gr_gid;
    // A refusal of the system's folders tells a user who is not root who makes the file.
    const auto refused = [](const std::string& reason, int code) {
        return (code == EACCES || code == EPERM) && geteuid() != 0
                   ? reason + "; the administrator makes it, as root (sudo GatewayServer make-suite-keys GROUP)"
                   : reason;
    };
    if (struct stat status {}; stat(path.c_str(), &status) == 0)
        failOnSuiteFile(path, "it exists already, and its keys stay, since what they enciphered could not be read "
                              "with others; remove it first to make new keys");
    else if (const int code = errno; code != ENOENT && code != ENOTDIR)
        failOnSuiteFile(path, refused(std::strerror(code), code)); // a folder on the way that this user may not see

    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (auto step = folder; step != step.root_path() && !std::filesystem::exists(step, error);
         step = step.parent_path())
        missing.push_back(step);
    std::filesystem::create_directories(folder, error);
    for (const auto& made : missing)
        if (!error)
            std::filesystem::permissions(made, suiteFolderMode, error);
    if (error)
        failOnSuiteFile(path, refused(error.message(), error.value()));
    if (const std::string why = distrustFolder(path); !why.empty())
        failOnSuiteFile(path, why);

    std::string reason;
    if (!createKeyFile(path, readersID, reason))
        failOnSuiteFile(path, refused(reason, access(folder.c_str(), W_OK) == 0 ? 0 : errno));
}
