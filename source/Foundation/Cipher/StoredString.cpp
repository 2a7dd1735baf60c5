#include "Foundation/Cipher/StoredString.h"

#include "Foundation/Cipher/Armour.h"

#include <nettle/blowfish.h>
#include <nettle/twofish.h>

#include <algorithm>

namespace {

constexpr std::string_view twofishMarker = "Orvx";

enum class Direction { Encrypt, Decrypt };

std::uint8_t* padToBlocks(std::string& bytes, std::size_t blockSize)
{
    bytes.resize((bytes.size() + blockSize - 1) / blockSize * blockSize);
    return reinterpret_cast<std::uint8_t*>(bytes.data());
}

void reverseEachWord(std::string& bytes)
{
    for (auto word = bytes.begin(); word != bytes.end(); word += 4)
        std::reverse(word, word + 4);
}

std::string applyBlowfish(Direction direction, std::string bytes, std::string_view passphrase)
{
    blowfish_ctx context;
    blowfish_set_key(&context, passphrase.size(), reinterpret_cast<const std::uint8_t*>(passphrase.data()));
    std::uint8_t* data = padToBlocks(bytes, BLOWFISH_BLOCK_SIZE);
    reverseEachWord(bytes); // Nettle's halves are big-endian
    (direction == Direction::Encrypt ? blowfish_encrypt : blowfish_decrypt)(&context, bytes.size(), data, data);
    reverseEachWord(bytes);
    return bytes;
}

std::string applyTwofish(Direction direction, std::string bytes, const TwofishKey& key)
{
    twofish_ctx context;
    twofish256_set_key(&context, key.data());
    std::uint8_t* data = padToBlocks(bytes, TWOFISH_BLOCK_SIZE);
    (direction == Direction::Encrypt ? twofish_encrypt : twofish_decrypt)(&context, bytes.size(), data, data);
    return bytes;
}

bool isBlowfish(CipherType type)
{
    return type == CipherType::Blowfish || type == CipherType::Password;
}

bool isTwofish(CipherType type)
{
    return type == CipherType::Twofish || type == CipherType::Message;
}

} // namespace

std::string blowfishEncryptText(const std::string& text, std::string_view passphrase)
{
    return armourBytes(applyBlowfish(Direction::Encrypt, text, passphrase));
}

std::string blowfishDecryptText(const std::string& armoured, std::string_view passphrase)
{
    return applyBlowfish(Direction::Decrypt, unarmourText(armoured), passphrase).c_str();
}

std::string twofishEncryptText(const std::string& text, const TwofishKey& key)
{
    return armourBytes(applyTwofish(Direction::Encrypt, std::string(twofishMarker) + text, key));
}

std::string twofishDecryptText(const std::string& armoured, const TwofishKey& key)
{
    return applyTwofish(Direction::Decrypt, unarmourText(armoured), key).c_str();
}

std::string decryptMarkedText(const std::string& armoured, const TwofishKey& key)
{
    const std::string text = twofishDecryptText(armoured, key);
    return text.starts_with(twofishMarker) ? text.substr(twofishMarker.size()) : std::string();
}

std::string encryptStoredString(const std::string& text, CipherType type)
{
    if (isBlowfish(type))
        return blowfishEncryptText(text, CipherKeys::load().blowfishPassphrase);
    if (isTwofish(type))
        return twofishEncryptText(text, CipherKeys::load().twofishKey);
    return text;
}

std::string decryptStoredString(const std::string& armoured, CipherType type)
{
    const auto keys = CipherKeys::load();
    if (!isBlowfish(type)) {
        std::string text = decryptMarkedText(armoured, keys.twofishKey);
        if (isTwofish(type) || !text.empty())
            return text;
    }
    return blowfishDecryptText(armoured, keys.blowfishPassphrase);
}
