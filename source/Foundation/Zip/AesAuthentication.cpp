#include "Foundation/Zip/AesAuthentication.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/pbkdf2.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <memory>

namespace FileSystem {

// The stored entry is: salt, password verifier, cipher text, and the start of the cipher text's HMAC-SHA1.
bool isAuthenticWithoutChecksum(zip* archive, std::uint64_t index, const std::string& password)
{
    constexpr std::size_t verifierSize = 2;
    constexpr std::size_t codeSize = 10;
    constexpr std::size_t largestKey = 32;
    constexpr unsigned keyIterations = 1000;

    zip_stat_t status;
    if (zip_stat_index(archive, index, 0, &status) != 0 || status.crc != 0 ||
        status.encryption_method < ZIP_EM_AES_128 || status.encryption_method > ZIP_EM_AES_256)
        return false;
    const std::size_t keySize = 16 + 8 * static_cast<std::size_t>(status.encryption_method - ZIP_EM_AES_128);
    const std::size_t saltSize = keySize / 2;
    const std::size_t framing = saltSize + verifierSize + codeSize;

    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, index, ZIP_FL_ENCRYPTED),
                                                                  zip_fclose);
    std::array<std::uint8_t, 65536> chunk;
    const auto read = [&](std::size_t size) {
        return zip_fread(file.get(), chunk.data(), size) == static_cast<zip_int64_t>(size);
    };
    if (!file || status.comp_size < framing || !read(saltSize + verifierSize))
        return false;

    std::array<std::uint8_t, 2 * largestKey> keys; // the cipher's, then the authentication's
    pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), keyIterations, saltSize,
                     chunk.data(), 2 * keySize, keys.data());
    hmac_sha1_ctx hmac;
    hmac_sha1_set_key(&hmac, keySize, keys.data() + keySize);
    for (std::size_t left = status.comp_size - framing; left > 0;) {
        const std::size_t size = std::min(left, chunk.size());
        if (!read(size))
            return false;
        hmac_sha1_update(&hmac, size, chunk.data());
        left -= size;
    }

    std::array<std::uint8_t, codeSize> code;
    hmac_sha1_digest(&hmac, code.size(), code.data());
    return read(codeSize) && memeql_sec(code.data(), chunk.data(), codeSize);
}

} // namespace FileSystem
