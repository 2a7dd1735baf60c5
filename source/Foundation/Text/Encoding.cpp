#include "Foundation/Text/Encoding.h"

#include <iconv.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace Utilities::EncodingHelpers {

namespace {

constexpr char32_t highSurrogate = 0xD800;
constexpr char32_t lowSurrogate = 0xDC00;
constexpr char32_t surrogateEnd = 0xE000;
constexpr char32_t firstSupplementary = 0x10000;
constexpr char32_t lastCodePoint = 0x10FFFF;
constexpr const char* nativeUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

[[noreturn]] void badConversion()
{
    throw std::range_error("bad conversion");
}

bool isValid(char32_t c)
{
    return c < highSurrogate || (c >= surrogateEnd && c <= lastCodePoint);
}

/// Converts between UTF-7 and UTF-16.
std::optional<std::string> convert(const char* from, const char* to, std::string_view input)
{
    const iconv_t converter = iconv_open(to, from);
    if (reinterpret_cast<std::intptr_t>(converter) == -1)
        return std::nullopt;

    std::string output(3 * input.size() + 8, '\0'); // a lone character takes at most five bytes of UTF-7
    char* in = const_cast<char*>(input.data());
    char* out = output.data();
    std::size_t inLeft = input.size();
    std::size_t outLeft = output.size();
    constexpr auto failed = static_cast<std::size_t>(-1);
    const bool ok = iconv(converter, &in, &inLeft, &out, &outLeft) != failed &&
                    iconv(converter, nullptr, nullptr, &out, &outLeft) != failed;
    iconv_close(converter);
    output.resize(output.size() - outLeft);
    return ok ? std::optional(output) : std::nullopt;
}

} // namespace

std::optional<char32_t> takeCodePoint(std::string_view& text)
{
    if (text.empty())
        return std::nullopt;
    const auto lead = static_cast<unsigned char>(text.front());
    const auto length = static_cast<std::size_t>(std::countl_one(lead));
    if (length == 0) {
        text.remove_prefix(1);
        return lead;
    }
    if (length == 1 || length > 4 || length > text.size())
        return std::nullopt;

    char32_t c = lead & (0x7Fu >> length);
    for (const unsigned char next : text.substr(1, length - 1)) {
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        c = c << 6 | (next & 0x3Fu);
    }
    constexpr char32_t smallestOfLength[] = {0, 0, 0x80, 0x800, firstSupplementary};
    if (c < smallestOfLength[length] || !isValid(c))
        return std::nullopt;
    text.remove_prefix(length);
    return c;
}

void appendCodePoint(std::string& text, char32_t c)
{
    if (!isValid(c))
        badConversion();
    const int following = c < 0x80 ? 0 : c < 0x800 ? 1 : c < firstSupplementary ? 2 : 3;
    constexpr char32_t leadMark[] = {0, 0xC0, 0xE0, 0xF0};
    text += static_cast<char>(leadMark[following] | c >> 6 * following);
    for (int i = following - 1; i >= 0; --i)
        text += static_cast<char>(0x80 | (c >> 6 * i & 0x3F));
}

std::u32string utf8ToUtf32(std::string_view text)
{
    std::u32string result;
    while (const auto c = takeCodePoint(text))
        result += *c;
    if (!text.empty())
        badConversion();
    return result;
}

std::string utf32ToUtf8(std::u32string_view text)
{
    std::string result;
    for (const char32_t c : text)
        appendCodePoint(result, c);
    return result;
}

std::u16string utf8ToWide(std::string_view text)
{
    std::u16string result;
    for (const char32_t c : utf8ToUtf32(text)) {
        if (c < firstSupplementary) {
            result += static_cast<char16_t>(c);
        } else {
            result += static_cast<char16_t>(highSurrogate + ((c - firstSupplementary) >> 10));
            result += static_cast<char16_t>(lowSurrogate + (c & 0x3FF));
        }
    }
    return result;
}

std::string wideToUtf8(std::u16string_view text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const char32_t next = i + 1 < text.size() ? text[i + 1] : 0;
        if (c >= highSurrogate && c < lowSurrogate && next >= lowSurrogate && next < surrogateEnd) {
            c = firstSupplementary + ((c - highSurrogate) << 10) + (next - lowSurrogate);
            ++i;
        }
        appendCodePoint(result, c);
    }
    return result;
}

std::u16string utf7ToWide(std::string_view text)
{
    const std::string bytes = convert("UTF-7", nativeUtf16, text).value_or("");
    std::u16string result(bytes.size() / sizeof(char16_t), u'\0');
    std::memcpy(result.data(), bytes.data(), bytes.size());
    return result;
}

std::string wideToUtf7(std::u16string_view text)
{
    const auto result =
        convert(nativeUtf16, "UTF-7", {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)});
    if (!result)
        badConversion();
    return *result;
}

} // namespace Utilities::EncodingHelpers
