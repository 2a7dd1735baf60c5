#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// Upper-casing of UTF-8 text one code point at a time, by the C library's `towupper` in the current locale: the
/// basis of the suite's comparisons without regard to case. Nothing here throws, whatever the bytes.
namespace Utilities::EncodingHelpers {

/// The end of the UTF-8 sequence that starts at `position`: one byte on for a byte that starts none, or for a
/// sequence that is cut short or has a byte that does not continue it.
std::size_t nextUtf8Character(std::string_view text, std::size_t position);
/// A sequence of one to three bytes whose lead byte announces no more than it holds. Four-byte ones are passed over.
bool isSupportedUtf8Sequence(std::string_view sequence);

/// A surrogate is returned unchanged.
char16_t toUpperCase(char16_t unit);
/// Only a scalar value of the basic plane changes.
char32_t toUpperCase(char32_t codePoint);

/// Bytes that start no valid sequence, overlong forms, surrogates and code points above 0xFFFF are copied unchanged.
std::string toUpperCaseUtf8(std::string_view text);
inline std::string toUpperCase(std::string_view text)
{
    return toUpperCaseUtf8(text);
}
bool equalsIgnoreCase(std::string_view a, std::string_view b);

} // namespace Utilities::EncodingHelpers
