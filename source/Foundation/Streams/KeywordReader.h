#pragma once

#include "Foundation/Streams/Lines.h"

#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The solver's settings are keyword records, one a line: a phrase such as "Max Number Of Iterations=", then values.
// Indentation, and whatever follows the last value asked for, are ignored. `what` names the item in messages, which
// all begin "Error reading <what>\n". A malformed real number throws as `Utilities::toDouble` does.

namespace StreamUtilities {

/// A record did not begin with the phrase that was expected.
class ParsingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace StreamUtilities

namespace CustomStreams {

/// Throws std::runtime_error "Error reading <what>\n".
[[noreturn]] void throwReadError(std::string_view what);

/// Takes one word for each word of `phrase`. A mismatch throws ParsingError, or with `allowFailure` returns false and
/// leaves the words taken. An empty phrase matches anything.
bool matchPhrase(std::istream& words, std::string_view phrase, std::string_view what, bool allowFailure = false);

/// Takes a line that has no values. An allowed mismatch leaves the stream where it was.
bool extractLine(std::istream& stream, std::string_view phrase, std::string_view what, bool allowFailure = false);

/// Four blanks, `key` up to its first null, and "="; empty for a blank key. The settings key of a named entry; the
/// attribute records of the solver name their own keys, so no step of a solve asks for it.
std::string formatIndentedKey(std::string_view key);

// Single values, from wherever the stream stands.

void readInt(std::istream& words, std::string_view what, int& value);
void readFloat(std::istream& words, std::string_view what, float& value);
void readDoubleToken(std::istream& words, std::string_view what, double& value);
/// The rest of the line, its words joined by single blanks. White space at the end of the line is an error, so write
/// an empty text as "Name=" and not as "Name= ".
void readStringToken(std::istream& words, std::string_view what, std::string& value);

/// One value by its type: those above, an enumeration as its code, or anything else that has an extraction operator.
template <class T>
void readValue(std::istream& words, std::string_view what, T& value)
{
    if constexpr (std::is_same_v<T, float>) {
        readFloat(words, what, value);
    } else if constexpr (std::is_same_v<T, double>) {
        readDoubleToken(words, what, value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        readStringToken(words, what, value);
    } else if constexpr (std::is_enum_v<T> && !requires { words >> value; }) {
        int code = 0;
        readInt(words, what, code);
        value = static_cast<T>(code);
    } else {
        // Extraction would wrap a negative count round to a huge one.
        if (std::is_unsigned_v<T> && (words >> std::ws).peek() == '-')
            throwReadError(what);
        if (!(words >> value))
            throwReadError(what);
    }
}

/// Takes the next line and returns what follows its phrase. An allowed mismatch leaves the stream where it was.
std::optional<std::istringstream> readRecord(std::istream& stream, std::string_view phrase, std::string_view what,
                                             bool allowFailure);

/// Reads one record into `values`. False only for an allowed mismatch, which leaves the line for the next reader.
template <class... Values>
bool ReadValues(std::istream& stream, std::string_view phrase, std::string_view what, bool allowFailure,
                Values&... values)
{
    auto words = readRecord(stream, phrase, what, allowFailure);
    if (!words)
        return false;
    (readValue(*words, what, values), ...);
    return true;
}

/// `ReadValues` for a record that must be there.
template <class... Values>
void readKeyed(std::istream& stream, std::string_view phrase, std::string_view what, Values&... values)
{
    ReadValues(stream, phrase, what, false, values...);
}

/// `ReadValues` for a record that may be missing.
template <class... Values>
bool readOptionalKeyed(std::istream& stream, std::string_view phrase, std::string_view what, Values&... values)
{
    return ReadValues(stream, phrase, what, true, values...);
}

bool readKeyedInt(std::istream& stream, std::string_view phrase, std::string_view what, bool allowFailure, int& value);
void readKeyedFloat(std::istream& stream, std::string_view phrase, std::string_view what, float& value);
bool readOptionalKeyedFloat(std::istream& stream, std::string_view phrase, std::string_view what, bool allowFailure,
                            float& value);
bool readKeyedString(std::istream& stream, std::string_view phrase, std::string_view what, bool allowFailure,
                     std::string& value);
void readKeyedVec3(std::istream& stream, std::string_view phrase, std::string_view what, float& x, float& y, float& z);

/// The number of items that follow, checked against what is left of the stream.
std::size_t readKeyedCount(std::istream& stream, std::string_view phrase, std::string_view what);

// The older records: one word, then the value. An empty `name` accepts any word. Failures throw std::runtime_error
// "Error reading <what>\nEncountered <word> instead of <name>\n".

void readNamedInt(std::istream& stream, int& value, std::string_view what, std::string_view name = {});
void readNamedFloat(std::istream& stream, float& value, std::string_view what, std::string_view name = {});
void readNamedDouble(std::istream& stream, double& value, std::string_view what, std::string_view name = {});
void readNamedBool(std::istream& stream, bool& value, std::string_view what, std::string_view name = {});
/// Appends the numbers of the line, separated by commas or blanks, up to the first thing that is not one.
void readNamedFloats(std::istream& stream, std::vector<float>& values, std::string_view what,
                     std::string_view name = {});

} // namespace CustomStreams
