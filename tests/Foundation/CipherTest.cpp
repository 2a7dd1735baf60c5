#include "Foundation/Cipher/Armour.h"
#include "Foundation/Cipher/StoredString.h"
#include "Support/Environment.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::string fromHex(const std::string& digits)
{
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

TEST(Cipher, PublishedVectors)
{
    // Blowfish: key FEDCBA9876543210 turns 01234567 89ABCDEF into 0ACEAB0F C6A0A28D; our halves are little-endian.
    EXPECT_EQ(unarmourText(blowfishEncryptText(fromHex("67452301EFCDAB89"), fromHex("FEDCBA9876543210"))),
              fromHex("0FABCE0A8DA2A0C6"));

    // Twofish, 256-bit key, a zero block. Twelve characters fill the marker's block, so ours is the second.
    TwofishKey key;
    std::ranges::copy(fromHex("0123456789ABCDEFFEDCBA987654321000112233445566778899AABBCCDDEEFF"), key.begin());
    EXPECT_EQ(unarmourText(twofishEncryptText("twelve chars" + std::string(16, '\0'), key)).substr(16),
              fromHex("37527BE0052334B89F0CFCCAE87CFA20"));
}

TEST(Cipher, Armour)
{
    EXPECT_EQ(armourBytes("Cat"), "#0V%T\r\n");
    const std::string lines = armourBytes(std::string(48, '\0'));
    EXPECT_EQ(lines, "M" + std::string(60, '`') + "\r\n#" + std::string(4, '`') + "\r\n") << "45 bytes a line";
    EXPECT_EQ(unarmourText(lines), std::string(48, '\0'));
    EXPECT_STREQ(unarmourText("begin 644 cat.txt\n#0V%T\n`\nEnd\n").c_str(), "Cat");
    EXPECT_STREQ(unarmourText("#0V%T\r\n#0V\r\n#0V%T\r\n").c_str(), "CatC");

    const std::string beginsWithEnd = "\xBA\x41" + std::string(35, 'x');
    ASSERT_TRUE(armourBytes(beginsWithEnd).starts_with("END"));
    EXPECT_EQ(unarmourText(armourBytes(beginsWithEnd)).c_str(), beginsWithEnd);
}

TEST(Cipher, StoredStringsComeBackWithTheUsersKeysOnly)
{
    const Support::TempDir folder;
    const Support::ScopedVariable keyFile("KV_ORVIX_KEY_FILE", folder / "new/keys");
    for (std::size_t length = 1; length <= 100; ++length) {
        const std::string text(length, static_cast<char>('a' + length % 26));
        for (const auto type : {CipherType::Blowfish, CipherType::Twofish, CipherType::Message, CipherType::Password}) {
            const auto stored = encryptStoredString(text, type);
            EXPECT_NE(stored, text);
            EXPECT_EQ(decryptStoredString(stored, type), text);
            EXPECT_EQ(decryptStoredString(stored, CipherType::Automatic), text);
        }
    }
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(folder / "new/keys").permissions(), perms::owner_read | perms::owner_write);

    const auto message = encryptStoredString("secret", CipherType::Message);
    const Support::ScopedVariable otherUser("KV_ORVIX_KEY_FILE", folder / "other");
    EXPECT_EQ(decryptStoredString(message, CipherType::Message), "");
    Support::writeFile(folder / "other", "cut");
    EXPECT_THROW(encryptStoredString("secret", CipherType::Password), std::runtime_error);
}

TEST(Cipher, EmptyTextsZeroBytesAndTypesWithoutAForm)
{
    const Support::TempDir folder;
    const Support::ScopedVariable keyFile("KV_ORVIX_KEY_FILE", folder / "keys");
    for (const int type : {0, 1, 2, 3, 4, 5, -1})
        EXPECT_EQ(decryptStoredString("", static_cast<CipherType>(type)), "") << type;
    for (const int type : {5, -1, 0})
        EXPECT_EQ(encryptStoredString("plain", static_cast<CipherType>(type)), "plain") << type;
    EXPECT_EQ(decryptStoredString(encryptStoredString("plain", CipherType::Message), static_cast<CipherType>(5)),
              "plain");

    EXPECT_EQ(encryptStoredString("", CipherType::Password), "");
    const std::string emptyMessage = encryptStoredString("", CipherType::Message);
    EXPECT_EQ(emptyMessage.front(), '0') << "one block of 16 bytes";
    EXPECT_EQ(decryptStoredString(emptyMessage, CipherType::Message), "");
    EXPECT_EQ(unarmourText(encryptStoredString("eight ch", CipherType::Password)).size(), 8u);

    // Four and twelve characters fill the marker's block up to a multiple of eight.
    for (const std::string text : {"four", "twelve chars"})
        EXPECT_EQ(decryptStoredString(encryptStoredString(text, CipherType::Message), CipherType::Message), text);
    EXPECT_EQ(decryptStoredString(encryptStoredString(std::string("cut\0off", 7), CipherType::Password),
                                  CipherType::Password),
              "cut");
    // A value of the Twofish form read as the Blowfish form gives noise, not an error.
    EXPECT_NO_THROW(decryptStoredString(encryptStoredString("secret", CipherType::Message), CipherType::Password));
}
