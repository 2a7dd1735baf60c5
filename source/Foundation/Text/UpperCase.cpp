#include "Foundation/Text/UpperCase.h"

#include "Foundation/Text/Encoding.h"

#include <cwctype>

namespace Utilities::EncodingHelpers {

namespace {

/// The length that a lead byte announces; 0 for a byte that starts no sequence.
std::size_t announcedLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF7)
        return 4;
    return 0;
}

bool isSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}

} // namespace

std::size_t nextUtf8Character(std::string_view text, std::size_t position)
{
    if (position >= text.size())
        return position;
    const std::size_t length = announcedLength(static_cast<unsigned char>(text[position]));
    if (length == 0 || text.size() - position < length)
        return position + 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text[position + i]) & 0xC0) != 0x80)
            return position + 1;
    return position + length;
}

bool isSupportedUtf8Sequence(std::string_view sequence)
{
    if (sequence.empty())
        return false;
    const std::size_t length = announcedLength(static_cast<unsigned char>(sequence.front()));
    return length >= 1 && length <= 3 && sequence.size() >= length;
}

char16_t toUpperCase(char16_t unit)
{
    if (isSurrogate(unit))
        return unit;
    return static_cast<char16_t>(std::towupper(static_cast<std::wint_t>(unit)));
}

char32_t toUpperCase(char32_t codePoint)
{
    if (codePoint > 0x10FFFF || isSurrogate(codePoint) || codePoint >= 0x10000)
        return codePoint;
    return toUpperCase(static_cast<char16_t>(codePoint));
}

std::string toUpperCaseUtf8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t end = nextUtf8Character(text, position);
        const std::string_view sequence = text.substr(position, end - position);
        if (isSupportedUtf8Sequence(sequence) && sequence.size() == 1) {
            const char16_t upper = toUpperCase(static_cast<char16_t>(static_cast<unsigned char>(sequence.front())));
            if (upper < 0x80)
                result += static_cast<char>(upper);
            else
                appendCodePoint(result, upper);
            position = end;
            continue;
        }
        if (isSupportedUtf8Sequence(sequence)) {
            // The lead and continuation bytes are right, but an overlong form or a surrogate is no code point: such a
            // sequence is copied byte by byte, as any other that does not decode.
            std::string_view rest = sequence;
            if (const auto codePoint = takeCodePoint(rest); codePoint && rest.empty()) {
                appendCodePoint(result, toUpperCase(*codePoint));
                position = end;
                continue;
            }
        }
        result += text[position];
        ++position;
    }
    return result;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    return toUpperCase(a) == toUpperCase(b);
}

} // namespace Utilities::EncodingHelpers
