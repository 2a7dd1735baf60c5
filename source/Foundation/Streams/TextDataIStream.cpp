#include "Foundation/Streams/DataIStream.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace Utilities {

namespace {

/// How much of a word the number at its front took.
enum class Front { None, Part, Whole };

/// Parses the number at the front of `word` into `value`, which is left alone when there is none. A number followed
/// by other characters is stored all the same, and the read then fails at them, since they are not the separator.
template <class T, class... Base>
Front parseFront(std::string_view word, T& value, Base... base)
{
    const char* end = word.data() + word.size();
    const auto result = std::from_chars(word.data(), end, value, base...);
    return result.ec != std::errc() ? Front::None : result.ptr == end ? Front::Whole : Front::Part;
}

template <class Wide, class T>
bool parseClamped(std::string_view word, T& value, int base = 10)
{
    Wide wide = 0;
    const Front front = parseFront(word, wide, base);
    if (front != Front::None)
        value = static_cast<T>(std::clamp<Wide>(wide, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    return front == Front::Whole;
}

/// A number starts exactly where the word does: no white space is skipped, so "\t5" is no number, and a plus sign is
/// taken as the stream's number facet takes it. The narrow integers are clamped to their range, as the facet clamps
/// them. A wider value out of range fails: the facet would store the nearest limit and read on, but no writer of a
/// value of that type writes one beyond it, so the word is damage, and its limit would pass for a value that the file
/// holds. An empty item fails for the same reason, rather than leaving the value as it was. An unsigned value takes no
/// sign, the narrow ones too: the facet would read "-1" as the largest unsigned value, which no writer of these files
/// writes, so such a word is damage and fails. A floating word that is a number only in part, "1e+" say, fails as
/// every damaged number does, with the source failed at the word's end and the number at its front stored, rather
/// than leaving the source unfailed at the word's start, where a reader that went on would take the damage for the
/// next item.
template <class T>
bool parseValue(std::string_view word, T& value)
{
    std::string_view digits = word;
    if (digits.starts_with('+') && !digits.starts_with("+-"))
        digits.remove_prefix(1);
    if constexpr (std::is_same_v<T, bool>) {
        value = word == "1";
        return value || word == "0";
    } else if constexpr (std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>) {
        return parseClamped<std::uint32_t>(digits, value, 16);
    } else if constexpr (std::is_same_v<T, short> || std::is_same_v<T, signed char>) {
        return parseClamped<std::int32_t>(digits, value);
    } else if constexpr (std::is_same_v<T, unsigned char>) {
        return parseClamped<std::uint32_t>(digits, value);
    } else if constexpr (std::is_integral_v<T>) {
        return parseFront(digits, value) == Front::Whole;
    } else {
        std::conditional_t<std::is_same_v<T, float>, float, double> real = 0;
        const Front front = parseFront(digits, real);
        if (front == Front::None)
            return false;
        value = real;
        // Of the special values, only negative infinity has a sign.
        return front == Front::Whole &&
               (std::isfinite(real) || !(word.starts_with('+') || (word.starts_with('-') && std::isnan(real))));
    }
}

} // namespace

std::string TextDataIStream::takeWord()
{
    const auto endsWord = [this](int c) {
        return c == EOF || c == Detail::itemSeparator || (layout_ == TextLayout::Lines && (c == '\r' || c == '\n'));
    };
    std::string word;
    for (char c = 0; !endsWord(peek()) && take({&c, 1});)
        word += c;
    return word;
}

/// The end of the data ends every value alike. A reader of the stream's state would leave the end state set after a
/// hexadecimal value or a special token such as "nan" that is last in the data, and so refuse the value that a decimal
/// one in its place gives; the value read is the one written, so it stands.
bool TextDataIStream::readSeparator()
{
    if (peek() == EOF || takeIf(Detail::itemSeparator))
        return good();
    if (!require(layout_ == TextLayout::Lines && (peek() == '\r' || peek() == '\n')))
        return false;
    takeIf('\r');
    takeIf('\n');
    while (takeIf(Detail::itemSeparator)) {
    }
    return good();
}

bool TextDataIStream::readToken(std::string& token)
{
    token.clear();
    if (takeIf('"'))
        readQuoted(token);
    else
        token = takeWord();
    return readSeparator();
}

template <class T>
bool TextDataIStream::readNumber(T& value)
{
    if (parseValue(takeWord(), value))
        return readSeparator();
    return peek() == EOF ? failAtEnd() : require(false);
}

bool TextDataIStream::readElements(const Elements& elements)
{
    const auto readAll = [this]<class T>(std::span<T> values) {
        if constexpr (std::is_same_v<T, char>)
            return take(values) && readSeparator();
        else
            return std::ranges::all_of(values, [this](T& value) { return this->readNumber(value); }) && good();
    };
    return std::visit(readAll, elements);
}

} // namespace Utilities
