#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace Ventrix {

/// A flag that is stored as one of two words. Only `whenTrue` reads as true.
struct WordFlag {
    bool& value;
    std::string_view whenTrue;
    std::string_view whenFalse;
};

inline WordFlag yesNo(bool& value)
{
    return {value, "Yes", "No"};
}
inline WordFlag onOff(bool& value)
{
    return {value, "On", "Off"};
}

/// A flag that is stored as 1 or 0 and, unlike a plain `bool`, is not "true only for 1".
struct NumberFlag {
    bool& value;
    bool onlyZeroOrOne;
};

/// Any other number than 0 or 1 is an error.
inline NumberFlag zeroOrOne(bool& value)
{
    return {value, true};
}
/// Any other number than 0 is true.
inline NumberFlag nonZero(bool& value)
{
    return {value, false};
}

/// Text with blanks in it: all that is left of the line, without the blanks at its ends.
struct RestOfLine {
    std::string& value;
};

inline RestOfLine restOfLine(std::string& value)
{
    return {value};
}

/// How each type of value stands in a line of a `Record`. A failed read leaves the stream failed; only a word that is
/// no floating-point number throws. Overload `readValue` and `writeValue` beside a type of your own to add it.
namespace RecordText {

void readValue(std::istream& line, int& value);
void readValue(std::istream& line, long& value);
void readValue(std::istream& line, unsigned long& value); ///< a count: a negative number fails
void readValue(std::istream& line, float& value);
void readValue(std::istream& line, double& value);
void readValue(std::istream& line, bool& value);        ///< an integer; true only for 1
void readValue(std::istream& line, std::string& value); ///< one word
void readValue(std::istream& line, const WordFlag& flag);
void readValue(std::istream& line, const NumberFlag& flag);
void readValue(std::istream& line, const RestOfLine& text);

void writeValue(std::ostream& out, int value);
void writeValue(std::ostream& out, long value);
void writeValue(std::ostream& out, unsigned long value);
void writeValue(std::ostream& out, float value); ///< the shortest text that reads back as the same number
void writeValue(std::ostream& out, double value);
void writeValue(std::ostream& out, bool value);
void writeValue(std::ostream& out, const std::string& value);
void writeValue(std::ostream& out, const WordFlag& flag);
void writeValue(std::ostream& out, const NumberFlag& flag);
void writeValue(std::ostream& out, const RestOfLine& text);
void writeBlank(std::ostream& out);

template <class Enum>
requires std::is_enum_v<Enum>
void readValue(std::istream& line, Enum& value)
{
    int code = static_cast<int>(value);
    readValue(line, code);
    value = static_cast<Enum>(code);
}

template <class Enum>
requires std::is_enum_v<Enum>
void writeValue(std::ostream& out, Enum value)
{
    writeValue(out, static_cast<int>(value));
}

template <class T, std::size_t N>
void readValue(std::istream& line, std::array<T, N>& values)
{
    for (T& value : values)
        readValue(line, value);
}

template <class T, std::size_t N>
void writeValue(std::ostream& out, const std::array<T, N>& values)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0)
            writeBlank(out);
        writeValue(out, values[i]);
    }
}

/// A reference to one value of a line, with its type erased so that the code for a line is compiled once.
class ValueRef {
public:
    template <class T>
    explicit ValueRef(T* value)
        : value_(value), read_([](std::istream& line, void* p) { readValue(line, *static_cast<T*>(p)); }),
          write_([](std::ostream& out, const void* p) { writeValue(out, *static_cast<const T*>(p)); })
    {
    }

    void read(std::istream& line) const { read_(line, value_); }
    void write(std::ostream& out) const { write_(out, value_); }

private:
    void* value_;
    void (*read_)(std::istream&, void*);
    void (*write_)(std::ostream&, const void*);
};

} // namespace RecordText
} // namespace Ventrix
