#include "Foundation/Streams/KeywordReader.h"

#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Text/LineScanner.h"

#include <fmt/core.h>

namespace CustomStreams {

namespace {

std::string nextWord(std::istream& words)
{
    std::string word;
    words >> word;
    return word;
}

void appendWord(std::string& text, std::string_view word)
{
    if (!text.empty() && !word.empty())
        text += ' ';
    text += word;
}

/// Reads a line of one word and its value; `parse` gets the text after the word and says whether it was valid.
template <class Parse>
void readNamed(std::istream& stream, std::string_view what, std::string_view name, Parse parse)
{
    const std::string line = readLine(stream);
    std::string_view rest = line;
    const std::string_view word = Utilities::takeWord(rest);
    if (!parse(rest) || (!name.empty() && word != name))
        throw std::runtime_error(fmt::format("Error reading {}\nEncountered {} instead of {}\n", what, word, name));
}

} // namespace

void throwReadError(std::string_view what)
{
    throw std::runtime_error(fmt::format("Error reading {}\n", what));
}

bool matchPhrase(std::istream& words, std::string_view phrase, std::string_view what, bool allowFailure)
{
    std::string found;
    Utilities::LineScanner expectedWords(phrase);
    for (std::string_view expected; expectedWords.read(expected);) {
        const std::string word = nextWord(words);
        appendWord(found, word);
        if (word == expected)
            continue;
        if (allowFailure)
            return false;
        throw StreamUtilities::ParsingError(
            fmt::format("Error reading {}\nUnable to match phrase: expected {} but found {}\n", what, phrase, found));
    }
    return true;
}

bool extractLine(std::istream& stream, std::string_view phrase, std::string_view what, bool allowFailure)
{
    const StreamMark mark(stream);
    if (!matchPhrase(stream, phrase, what, allowFailure)) {
        mark.rewind();
        return false;
    }
    if (!stream.eof())
        readLine(stream);
    return true;
}

std::string formatIndentedKey(std::string_view key)
{
    // A name from a fixed-size field of a stored record ends at its first null.
    key = key.substr(0, key.find('\0'));
    return key.find_first_not_of(' ') == key.npos ? std::string() : fmt::format("    {}=", key);
}

void readInt(std::istream& words, std::string_view what, int& value)
{
    if (!(words >> value))
        throwReadError(what);
}

void readFloat(std::istream& words, std::string_view what, float& value)
{
    double wide = 0;
    readDoubleToken(words, what, wide);
    value = static_cast<float>(wide);
}

void readDoubleToken(std::istream& words, std::string_view what, double& value)
{
    value = Utilities::toDouble(nextWord(words));
    if (words.fail())
        throwReadError(what);
}

void readStringToken(std::istream& words, std::string_view what, std::string& value)
{
    std::string text;
    while (words.good() && words.peek() != '\n' && !words.eof())
        appendWord(text, nextWord(words));
    value = std::move(text);
    if (words.fail())
        throwReadError(what);
}

std::optional<std::istringstream> readRecord(std::istream& stream, std::string_view phrase, std::string_view what,
                                             bool allowFailure)
{
    std::optional<StreamMark> mark;
    if (allowFailure)
        mark.emplace(stream);

    std::optional<std::istringstream> words(std::in_place, readLine(stream));
    words->imbue(std::locale::classic());
    if (!matchPhrase(*words, phrase, what, allowFailure)) {
        mark->rewind();
        words.reset();
    }
    return words;
}

bool readKeyedInt(std::istream& stream, std::string_view phrase, std::string_view what, bool allowFailure, int& value)
{
    return ReadValues(stream, phrase, what, allowFailure, value);
}

void readKeyedFloat(std::istream& stream, std::string_view phrase, std::string_view what, float& value)
{
    readKeyed(stream, phrase, what, value);
}

bool readOptionalKeyedFloat(std::istream& stream, std::string_view phrase, std::string_view what, bool allowFailure,
                            float& value)
{
    return ReadValues(stream, phrase, what, allowFailure, value);
}

bool readKeyedString(std::istream& stream, std::string_view phrase, std::string_view what, bool allowFailure,
                     std::string& value)
{
    return ReadValues(stream, phrase, what, allowFailure, value);
}

void readKeyedVec3(std::istream& stream, std::string_view phrase, std::string_view what, float& x, float& y, float& z)
{
    readKeyed(stream, phrase, what, x, y, z);
}

std::size_t readKeyedCount(std::istream& stream, std::string_view phrase, std::string_view what)
{
    std::int64_t count = 0;
    readKeyed(stream, phrase, what, count);
    return checkedCount(stream, count, what);
}

void readNamedInt(std::istream& stream, int& value, std::string_view what, std::string_view name)
{
    readNamed(stream, what, name, [&](std::string_view text) { return Utilities::scanLine(text, value) == 1; });
}

void readNamedFloat(std::istream& stream, float& value, std::string_view what, std::string_view name)
{
    double wide = 0;
    readNamedDouble(stream, wide, what, name);
    value = static_cast<float>(wide);
}

void readNamedDouble(std::istream& stream, double& value, std::string_view what, std::string_view name)
{
    readNamed(stream, what, name, [&](std::string_view text) {
        value = Utilities::toDouble(text);
        return true;
    });
}

void readNamedBool(std::istream& stream, bool& value, std::string_view what, std::string_view name)
{
    std::optional<int> number;
    readNamed(stream, what, name, [&](std::string_view text) {
        number = Utilities::parseLeadingNumber<int>(text);
        return number.has_value();
    });
    // A number other than 0 or 1 is named as such: "Encountered Type= instead of Type=" would blame the right key.
    if (*number != 0 && *number != 1)
        throw std::runtime_error(fmt::format("Error reading {}\nInvalid value: {}\n", what, *number));
    value = *number == 1;
}

void readNamedFloats(std::istream& stream, std::vector<float>& values, std::string_view what, std::string_view name)
{
    readNamed(stream, what, name, [&](std::string_view text) {
        for (float value = 0; Utilities::takeNumber(text, value) == Utilities::ParseStatus::Ok;) {
            values.push_back(value);
            if (text.starts_with(','))
                text.remove_prefix(1);
        }
        return true;
    });
}

} // namespace CustomStreams
