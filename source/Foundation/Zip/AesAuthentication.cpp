#include "Foundation/Zip/AesAuthentication.h"

#include <nettle/hmac.h>
#include <nettle/memops.h>
#include <nettle/memxor.h>
#include <nettle/nettle-meta.h>
#include <nettle/pbkdf2.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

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

namespace {

// Inflates raw deflate data into exactly `size` bytes; nothing when the data end early, hold more, or are damaged.
std::optional<std::string> inflated(const std::string& data, std::uint64_t size)
{
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    const std::unique_ptr<z_stream, decltype(&inflateEnd)> ending(&stream, inflateEnd);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data());
    stream.avail_out = static_cast<uInt>(bytes.size());
    if (inflate(&stream, Z_FINISH) != Z_STREAM_END || stream.total_out != size)
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<std::string> readAesEntry(zip* archive, std::uint64_t index, const std::string& password)
{
    constexpr std::size_t verifierSize = 2;
    constexpr std::size_t codeSize = 10;
    constexpr unsigned keyIterations = 1000;
    // Beyond this the entry is refused rather than held in memory: the solver's data files are far smaller.
    constexpr std::uint64_t largestEntry = std::uint64_t{1} << 32;

    zip_stat_t status;
    if (zip_stat_index(archive, index, 0, &status) != 0 ||
        (~status.valid & (ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC)))
        return std::nullopt;
    const nettle_cipher* cipher = status.encryption_method == ZIP_EM_AES_128   ? &nettle_aes128
                                  : status.encryption_method == ZIP_EM_AES_192 ? &nettle_aes192
                                  : status.encryption_method == ZIP_EM_AES_256 ? &nettle_aes256
                                                                               : nullptr;
    if (!cipher || status.size >= largestEntry || status.comp_size >= largestEntry ||
        (status.comp_method != ZIP_CM_STORE && status.comp_method != ZIP_CM_DEFLATE))
        return std::nullopt;
    const std::size_t keySize = cipher->key_size;
    const std::size_t saltSize = keySize / 2;
    const std::size_t framing = saltSize + verifierSize + codeSize;
    if (status.comp_size < framing)
        return std::nullopt;

    std::string stored;
    {
        const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, index, ZIP_FL_ENCRYPTED),
                                                                      zip_fclose);
        if (!file)
            return std::nullopt;
        // Grown as the data arrive, not to the size that the directory claims, which a damaged archive overstates.
        std::array<char, 65536> chunk;
        while (stored.size() < status.comp_size) {
            const zip_int64_t count = zip_fread(
                file.get(), chunk.data(), std::min<std::uint64_t>(chunk.size(), status.comp_size - stored.size()));
            if (count <= 0)
                return std::nullopt;
            stored.append(chunk.data(), static_cast<std::size_t>(count));
        }
    }
    const auto* salt = reinterpret_cast<const std::uint8_t*>(stored.data());
    const std::size_t cipherSize = stored.size() - framing;

    // The cipher's key, the authentication's key, then the password verifier.
    std::vector<std::uint8_t> keys(2 * keySize + verifierSize);
    pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), keyIterations, saltSize,
                     salt, keys.size(), keys.data());
    if (!memeql_sec(keys.data() + 2 * keySize, salt + saltSize, verifierSize))
        return std::nullopt;
    auto* text = reinterpret_cast<std::uint8_t*>(stored.data()) + saltSize + verifierSize;

    hmac_sha1_ctx hmac;
    hmac_sha1_set_key(&hmac, keySize, keys.data() + keySize);
    hmac_sha1_update(&hmac, cipherSize, text);
    std::array<std::uint8_t, codeSize> code;
    hmac_sha1_digest(&hmac, code.size(), code.data());
    if (!memeql_sec(code.data(), text + cipherSize, codeSize))
        return std::nullopt;

    // Counter mode, the counter little-endian from 1.
    std::vector<std::uint8_t> context(cipher->context_size);
    cipher->set_encrypt_key(context.data(), keys.data());
    std::array<std::uint8_t, 16> counter{};
    std::array<std::uint8_t, 16> stream;
    for (std::size_t at = 0; at < cipherSize; at += stream.size()) {
        for (std::uint8_t& byte : counter)
            if (++byte != 0)
                break;
        cipher->encrypt(context.data(), stream.size(), stream.data(), counter.data());
        memxor(text + at, stream.data(), std::min(stream.size(), cipherSize - at));
    }

    std::string data(reinterpret_cast<const char*>(text), cipherSize);
    std::optional<std::string> bytes =
        status.comp_method == ZIP_CM_STORE
            ? (data.size() == status.size ? std::optional(std::move(data)) : std::nullopt)
            : inflated(data, status.size);
    // The second form of the entry carries no checksum: the authentication code stands for it.
    if (bytes && status.crc != 0 &&
        crc32(0, reinterpret_cast<const Bytef*>(bytes->data()), static_cast<uInt>(bytes->size())) != status.crc)
        return std::nullopt;
    return bytes;
}

} // namespace FileSystem
