#include "Ventrix/Attributes/RecordValue.h"

#include "Foundation/Streams/KeywordReader.h"
#include "Foundation/Text/Strings.h"

#include <fmt/core.h>

#include <ostream>

namespace Ventrix::RecordText {
namespace {

/// Leaves the value as it was on failure.
template <class T>
void extract(std::istream& line, T& value)
{
    T extracted{};
    if (line >> extracted)
        value = std::move(extracted);
}

/// Unlike insertion, this depends neither on the stream's precision nor on its locale.
template <class Number>
void writeNumber(std::ostream& out, Number value)
{
    out << fmt::format("{}", value);
}

} // namespace

void readValue(std::istream& line, int& value)
{
    extract(line, value);
}

void readValue(std::istream& line, long& value)
{
    extract(line, value);
}

void readValue(std::istream& line, unsigned long& value)
{
    // Extraction would wrap a negative count round to a huge one.
    if ((line >> std::ws).peek() == '-')
        line.setstate(std::ios::failbit);
    extract(line, value);
}

void readValue(std::istream& line, float& value)
{
    if (line)
        CustomStreams::readFloat(line, "number", value);
}

void readValue(std::istream& line, double& value)
{
    if (line)
        CustomStreams::readDoubleToken(line, "number", value);
}

void readValue(std::istream& line, bool& value)
{
    if (int number = 0; line >> number)
        value = number == 1;
}

void readValue(std::istream& line, std::string& value)
{
    extract(line, value);
}

void readValue(std::istream& line, const WordFlag& flag)
{
    if (std::string word; line >> word)
        flag.value = word == flag.whenTrue;
}

void readValue(std::istream& line, const NumberFlag& flag)
{
    int number = 0;
    if (line >> number && flag.onlyZeroOrOne && number != 0 && number != 1)
        line.setstate(std::ios::failbit);
    if (line)
        flag.value = number != 0;
}

void readValue(std::istream& line, const RestOfLine& text)
{
    if (!line)
        return;
    std::string rest;
    std::getline(line, rest);
    line.clear(std::ios::eofbit); // an empty text is no failure
    text.value = Utilities::trim(rest);
}

void writeValue(std::ostream& out, int value)
{
    writeNumber(out, value);
}

void writeValue(std::ostream& out, long value)
{
    writeNumber(out, value);
}

void writeValue(std::ostream& out, unsigned long value)
{
    writeNumber(out, value);
}

void writeValue(std::ostream& out, float value)
{
    writeNumber(out, value);
}

void writeValue(std::ostream& out, double value)
{
    writeNumber(out, value);
}

void writeValue(std::ostream& out, bool value)
{
    out << (value ? '1' : '0');
}

void writeValue(std::ostream& out, const std::string& value)
{
    out << CustomStreams::stripCarriageReturns(value);
}

void writeValue(std::ostream& out, const WordFlag& flag)
{
    out << (flag.value ? flag.whenTrue : flag.whenFalse);
}

void writeValue(std::ostream& out, const NumberFlag& flag)
{
    writeValue(out, flag.value);
}

void writeValue(std::ostream& out, const RestOfLine& text)
{
    writeValue(out, text.value);
}

void writeBlank(std::ostream& out)
{
    out << ' ';
}

} // namespace Ventrix::RecordText
