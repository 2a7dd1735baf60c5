#include "Ventrix/Attributes/Record.h"

#include "Foundation/Streams/KeywordReader.h"
#include "Foundation/Text/Strings.h"

#include <fmt/core.h>

#include <ostream>

namespace Ventrix {
namespace {

using ValueList = std::initializer_list<RecordText::ValueRef>;

std::istringstream nextLine(std::istream& in)
{
    std::istringstream words(CustomStreams::readLine(in));
    words.imbue(std::locale::classic());
    return words;
}

bool readValues(std::istream& words, ValueList values)
{
    for (const auto& value : values)
        value.read(words);
    return !words.fail();
}

/// Like `readValues`, but a malformed real number does not throw either.
bool scanValues(std::istream& words, ValueList values)
{
    try {
        return readValues(words, values);
    } catch (const std::invalid_argument&) {
        return false;
    } catch (const std::out_of_range&) {
        return false;
    }
}

/// Takes the next line, skips as many words as the key has, and scans the values.
bool scanLine(std::istream& in, std::string_view key, ValueList values)
{
    std::istringstream words = nextLine(in);
    for (std::string word; !Utilities::takeWord(key).empty();)
        words >> word;
    return scanValues(words, values);
}

void readNamedLine(std::istream& in, std::string_view expected, std::string_view item, ValueList values)
{
    std::istringstream words = nextLine(in);
    std::string word;
    words >> word;
    if (!readValues(words, values) || (!expected.empty() && word != expected))
        throw std::runtime_error(fmt::format("Error reading {}\nEncountered {} instead of {}\n", item, word, expected));
}

} // namespace

Record Record::when(bool condition) const
{
    Record copy = *this;
    if (!condition) {
        copy.in_ = nullptr;
        copy.out_ = nullptr;
    }
    return copy;
}

Record Record::withVersion(int version) const
{
    Record copy = *this;
    if (!writing())
        copy.version_ = version;
    return copy;
}

Record Record::indented(int blanks) const
{
    Record copy = *this;
    copy.indent_ = blanks;
    return copy;
}

Record Record::separatedBy(std::string_view separator) const
{
    Record copy = *this;
    copy.separator_ = separator;
    return copy;
}

Record Record::withTrailingBlank() const
{
    Record copy = *this;
    copy.trailingBlank_ = true;
    return copy;
}

std::string Record::readWholeLine() const
{
    return CustomStreams::readLine(*in_);
}

bool Record::name(std::string& name, std::string_view error) const
{
    if (!reading())
        return title(name);
    const std::string line = readWholeLine();
    require(line.size() >= 2, error);
    name = line.substr(2);
    return true;
}

bool Record::heading(std::string_view text) const
{
    if (reading())
        readWholeLine();
    else if (writing())
        *out_ << std::string(indent_, ' ') << CustomStreams::stripCarriageReturns(text) << '\n';
    return present();
}

void Record::require(bool valid, std::string_view error) const
{
    if (reading() && !valid)
        throw std::runtime_error(std::string(error));
}

bool Record::line(Style style, std::string_view key, std::string_view what, ValueList values) const
{
    if (reading())
        return readLine(style, key, what, values);
    if (writing())
        writeLine(key, values);
    return writing();
}

bool Record::readLine(Style style, std::string_view key, std::string_view what, ValueList values) const
{
    switch (style) {
    case Style::Named: readNamedLine(*in_, {}, what, values); return true;
    case Style::NamedExactly: readNamedLine(*in_, key, what, values); return true;
    case Style::Scanned: require(scanLine(*in_, key, values), what); return true;
    case Style::Lenient: return scanLine(*in_, key, values);
    case Style::Keyed:
    case Style::OptionalKeyed:
    case Style::OptionalScanned: break;
    }
    auto words = CustomStreams::readRecord(*in_, key, what, style != Style::Keyed);
    if (!words)
        return false;
    if (style == Style::OptionalScanned)
        require(scanValues(*words, values), what);
    else if (!readValues(*words, values))
        CustomStreams::throwReadError(what);
    return true;
}

void Record::writeLine(std::string_view key, ValueList values) const
{
    *out_ << std::string(indent_, ' ') << key;
    std::string_view gap = key.empty() ? "" : " ";
    for (const auto& value : values) {
        value.write(*out_ << gap);
        gap = separator_;
    }
    *out_ << (trailingBlank_ ? " \n" : "\n");
}

bool seekToLine(std::istream& in, std::string_view prefix)
{
    for (std::string line;;) {
        const CustomStreams::StreamMark lineStart(in);
        if (!CustomStreams::getlineWithoutCR(in, line))
            return false;
        if (line.starts_with(prefix)) {
            lineStart.rewind();
            return true;
        }
    }
}

} // namespace Ventrix
