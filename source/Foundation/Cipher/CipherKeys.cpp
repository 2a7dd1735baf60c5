#include "Foundation/Cipher/CipherKeys.h"

#include "Foundation/FileSystem/Environment.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

// The file holds the passphrase and then the Twofish key, with nothing between them.
constexpr std::size_t passphraseLength = 51;
constexpr std::size_t fileSize = passphraseLength + std::tuple_size_v<TwofishKey>;

[[noreturn]] void failOn(const std::string& path, const std::string& reason)
{
    throw std::runtime_error("Cannot use the key file " + path + ": " + reason +
                             ". KV_ORVIX_KEY_FILE names another place for it.");
}

/// Written aside and linked into place: of several programs that start at once one wins, and all read its keys.
void createKeyFile(const std::string& path)
{
    std::string keys(fileSize, '\0');
    if (getentropy(keys.data(), keys.size()) != 0)
        failOn(path, std::strerror(errno));
    std::for_each_n(keys.begin(), passphraseLength, [](char& c) { c = static_cast<char>('0' + (c & 0x3F)); });

    std::error_code reportedBelow;
    std::filesystem::create_directories(std::filesystem::absolute(path).parent_path(), reportedBelow);
    std::string aside = path + ".XXXXXX";
    const int file = mkstemp(aside.data()); // for its user only
    if (file < 0)
        failOn(path, std::strerror(errno));
    const bool written = write(file, keys.data(), keys.size()) == std::ssize(keys) && fsync(file) == 0;
    const bool placed = close(file) == 0 && written && (link(aside.c_str(), path.c_str()) == 0 || errno == EEXIST);
    const int error = errno;
    unlink(aside.c_str());
    if (!placed)
        failOn(path, std::strerror(error));
}

} // namespace

std::string CipherKeys::filePath()
{
    return FileSystem::getEnvironmentVariable("KV_ORVIX_KEY_FILE",
                                              FileSystem::getConfigurationFolder() + "/Orvix/keys");
}

CipherKeys CipherKeys::load()
{
    const std::string path = filePath();
    if (access(path.c_str(), F_OK) != 0)
        createKeyFile(path);

    std::ifstream file(path, std::ios::binary);
    if (!file)
        failOn(path, std::strerror(errno));
    char bytes[fileSize + 1];
    if (file.read(bytes, sizeof bytes).gcount() != fileSize)
        failOn(path, "it is damaged");

    CipherKeys keys{.blowfishPassphrase = std::string(bytes, passphraseLength)};
    std::memcpy(keys.twofishKey.data(), bytes + passphraseLength, keys.twofishKey.size());
    return keys;
}
