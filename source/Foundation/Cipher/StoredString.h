#pragma once

#include "Foundation/Cipher/CipherKeys.h"

#include <string_view>

/// The form of an enciphered text. The values are exchanged between programs; each form has two.
enum class CipherType : std::int32_t {
    Automatic = 0, ///< and every unlisted value: enciphers nothing, and deciphers by trying both forms
    Blowfish = 1,
    Twofish = 2,
    Message = 3, ///< the Twofish form
    Password = 4 ///< the Blowfish form
};

// Texts come back cut at their first zero byte. The keys are `CipherKeys::load()`, whose failure passes through.

/// The text, enciphered and printable.
std::string encryptStoredString(const std::string& text, CipherType type);
/// A wrong key gives the empty text in the Twofish form, and noise in the Blowfish form.
std::string decryptStoredString(const std::string& armoured, CipherType type);

/// Both halves of a block are little-endian.
std::string blowfishEncryptText(const std::string& text, std::string_view passphrase);
std::string blowfishDecryptText(const std::string& armoured, std::string_view passphrase);

/// Puts the marker in front of the text; `twofishDecryptText` leaves it there.
std::string twofishEncryptText(const std::string& text, const TwofishKey& key);
std::string twofishDecryptText(const std::string& armoured, const TwofishKey& key);
/// What follows the marker; empty when the deciphered text does not begin with it.
std::string decryptMarkedText(const std::string& armoured, const TwofishKey& key);
