#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>

// Text to numbers and back. Nothing here looks at the locale: Qt sets it, and the runners solve in their own process.

namespace Utilities {

template <class T>
concept Number = std::floating_point<T> ||(std::integral<T> && !std::same_as<T, bool>);

enum class ParseStatus { Ok, NotANumber, OutOfRange };

namespace Detail {
/// `text` without its leading white space and without a plus sign that starts a number.
std::string_view numberStart(std::string_view text);
ParseStatus finishParse(std::string_view& text, std::from_chars_result result);
} // namespace Detail

/// Takes the longest number at the start of `text`, after any white space, and moves `text` past it. On failure
/// neither argument changes.
ParseStatus takeNumber(std::string_view& text, double& value);
/// Floats are read as doubles and narrowed, so that one too small for a float is zero rather than an error.
ParseStatus takeNumber(std::string_view& text, float& value);

template <std::integral T>
ParseStatus takeNumber(std::string_view& text, T& value, int base = 10)
{
    const std::string_view digits = Detail::numberStart(text);
    return Detail::finishParse(text, std::from_chars(digits.data(), digits.data() + digits.size(), value, base));
}

/// The number that `text` starts with: "12abc" gives 12.
template <Number T>
std::optional<T> parseLeadingNumber(std::string_view text)
{
    T value{};
    return takeNumber(text, value) == ParseStatus::Ok ? std::optional(value) : std::nullopt;
}

/// The number that `text` is, white space around it apart: "12abc" gives nothing.
template <Number T>
std::optional<T> parseNumber(std::string_view text)
{
    T value{};
    const bool ok = takeNumber(text, value) == ParseStatus::Ok && text.find_first_not_of(" \t\n\v\f\r") == text.npos;
    return ok ? std::optional(value) : std::nullopt;
}

/// The number that `text` starts with. Throws std::invalid_argument "invalid stold argument" or std::out_of_range
/// "stold argument out of range".
double toDouble(std::string_view text);

/// The number that `text` starts with, or `defaultValue` when there is none or it is out of range. The bytes after the
/// number are not looked at, so malformed UTF-8 after it is no error: "3.5" and a stray byte give 3.5 rather than a
/// "bad conversion" thrown at a caller that only asked for a number with a fallback. Only decimal numbers (and "inf",
/// "nan") are read, as in every file of the suite: a hexadecimal one such as "0x1p3" gives its leading 0.
double textToDouble(std::string_view text, double defaultValue);
double textToDouble(std::u16string_view text, double defaultValue);
/// As `textToDouble`, within the range of a float.
float toFloat(std::string_view text, float defaultValue);
/// As `textToDouble`. Base 16 allows a leading "0x", and base 0 takes the base from the text as C does.
int textToInt(std::string_view text, int defaultValue, int base = 10);

/// The shortest text that reads back as exactly `value`.
std::string toText(double value);
std::string toText(float value);

} // namespace Utilities
