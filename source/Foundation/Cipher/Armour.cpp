#include "Foundation/Cipher/Armour.h"

#include <algorithm>

#include <strings.h>

namespace {

constexpr std::size_t bytesPerLine = 45;

char encodeSixBits(unsigned value)
{
    value &= 0x3F;
    return value == 0 ? '`' : static_cast<char>(value + ' ');
}

unsigned decodeSixBits(char c)
{
    return (static_cast<unsigned char>(c) - ' ') & 0x3F;
}

std::size_t roundUpToEight(std::size_t size)
{
    return (size + 7) / 8 * 8;
}

/// A data line may itself begin with "END" (a length of 37, then "ND"), so only the whole word counts.
bool isFrameLine(std::string_view line)
{
    return (line.size() == 3 && strncasecmp(line.data(), "end", 3) == 0) ||
           (line.size() >= 6 && strncasecmp(line.data(), "begin ", 6) == 0);
}

/// Appends the line's bytes; false when the line holds fewer than it announces.
bool decodeLine(std::string_view line, std::string& bytes)
{
    std::size_t remaining = decodeSixBits(line.front());
    unsigned bits = 0;
    int bitCount = 0;
    for (const char c : line.substr(1)) {
        bits = bits << 6 | decodeSixBits(c);
        bitCount += 6;
        if (bitCount >= 8 && remaining > 0) {
            bitCount -= 8;
            bytes += static_cast<char>(bits >> bitCount);
            --remaining;
        }
    }
    return remaining == 0;
}

} // namespace

std::string armourBytes(std::string_view bytes)
{
    std::string text;
    for (std::size_t start = 0; start < bytes.size(); start += bytesPerLine) {
        const auto line = bytes.substr(start, bytesPerLine);
        const auto byteAt = [&](std::size_t i) -> unsigned {
            return i < line.size() ? static_cast<unsigned char>(line[i]) : ' ';
        };
        text += encodeSixBits(static_cast<unsigned>(line.size()));
        for (std::size_t i = 0; i < line.size(); i += 3) {
            const unsigned group = byteAt(i) << 16 | byteAt(i + 1) << 8 | byteAt(i + 2);
            for (const int shift : {18, 12, 6, 0})
                text += encodeSixBits(group >> shift);
        }
        text += "\r\n";
    }
    return text;
}

std::string unarmourText(std::string_view text)
{
    std::string bytes;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const auto line = text.substr(start, end - start);
        if (!line.empty() && !isFrameLine(line) && !decodeLine(line, bytes)) {
            bytes.resize(text.size());
            break;
        }
        start = end + 1;
    }
    bytes.resize(roundUpToEight(bytes.size()));
    return bytes;
}
