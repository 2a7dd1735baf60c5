#include "Foundation/Text/Numbers.h"

#include "Foundation/Text/Strings.h"

#include <array>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace Utilities {

namespace {

template <class T>
std::string shortestText(T value)
{
    std::array<char, 32> text;
    return {text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr};
}

} // namespace

std::string_view Detail::numberStart(std::string_view text)
{
    text = trimLeft(text);
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.remove_prefix(1);
    return text;
}

ParseStatus Detail::finishParse(std::string_view& text, std::from_chars_result result)
{
    if (result.ec != std::errc())
        return result.ec == std::errc::result_out_of_range ? ParseStatus::OutOfRange : ParseStatus::NotANumber;
    text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
    return ParseStatus::Ok;
}

ParseStatus takeNumber(std::string_view& text, double& value)
{
    const std::string_view digits = Detail::numberStart(text);
    return Detail::finishParse(text, std::from_chars(digits.data(), digits.data() + digits.size(), value));
}

ParseStatus takeNumber(std::string_view& text, float& value)
{
    double wide = 0;
    const ParseStatus status = takeNumber(text, wide);
    if (status == ParseStatus::Ok)
        value = static_cast<float>(wide);
    return status;
}

double toDouble(std::string_view text)
{
    double value = 0;
    const ParseStatus status = takeNumber(text, value);
    if (status == ParseStatus::NotANumber)
        throw std::invalid_argument("invalid stold argument");
    if (status == ParseStatus::OutOfRange)
        throw std::out_of_range("stold argument out of range");
    return value;
}

double textToDouble(std::string_view text, double defaultValue)
{
    return parseLeadingNumber<double>(text).value_or(defaultValue);
}

double textToDouble(std::u16string_view text, double defaultValue)
{
    std::string ascii;
    for (std::size_t i = 0; i < text.size() && text[i] < 0x80; ++i)
        ascii += static_cast<char>(text[i]);
    return textToDouble(ascii, defaultValue);
}

float toFloat(std::string_view text, float defaultValue)
{
    const double value = textToDouble(text, defaultValue);
    return std::isfinite(value) && std::isinf(static_cast<float>(value)) ? defaultValue : static_cast<float>(value);
}

int textToInt(std::string_view text, int defaultValue, int base)
{
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
    const std::string terminated(text);
    char* end = nullptr;
    errno = 0;
    const long value = strtol_l(terminated.c_str(), &end, base, classic);
    // A long is wider than an int here, so a number beyond an int is no range error of its own; it gives the
    // default as it would where the two are the same size, rather than a truncated value.
    return errno == 0 && end != terminated.c_str() && std::in_range<int>(value) ? static_cast<int>(value)
                                                                                : defaultValue;
}

std::string toText(double value)
{
    return shortestText(value);
}

std::string toText(float value)
{
    return shortestText(value);
}

} // namespace Utilities
