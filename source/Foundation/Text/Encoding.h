#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The suite's text is UTF-8. Conversions of malformed text throw std::range_error "bad conversion". A byte-order mark
/// is no mark here but the character U+FEFF, wherever it stands: these conversions carry paths, and a file name that
/// begins with one names another file without it. Wide text is UTF-16 in `char16_t`, since a `wchar_t` holds 32 bits
/// here; the conversions are written out, in place of the standard library's converter facets (deprecated, and
/// stateful where these must keep nothing from one call to the next, on any thread).
namespace Utilities::EncodingHelpers {

std::u16string utf8ToWide(std::string_view text);
std::string wideToUtf8(std::u16string_view text);
std::u32string utf8ToUtf32(std::string_view text);
std::string utf32ToUtf8(std::u32string_view text);

/// Empty when `text` is not valid UTF-7.
std::u16string utf7ToWide(std::string_view text);
std::string wideToUtf7(std::u16string_view text);

/// Takes one code point from the start of `text`; takes nothing when no valid sequence starts there.
std::optional<char32_t> takeCodePoint(std::string_view& text);
void appendCodePoint(std::string& text, char32_t codePoint);

} // namespace Utilities::EncodingHelpers
