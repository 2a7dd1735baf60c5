#pragma once

#include "Ventrix/Attributes/Record.h"

#include <iosfwd>
#include <string>
#include <string_view>

namespace Ventrix {

/// One pass over the project file, reading or writing it: a block lists its lines once, and that list is both its
/// reader and its writer. Unlike the records of attributes, nearly every line is optional and is compared letter by
/// letter. One that is absent leaves its value alone, and the next reader sees the line that stood in its place.
/// The functions return whether their line was there, which it always is for a writer.
class SettingsText {
public:
    explicit SettingsText(std::istream& in) : record_(in, Record::newestVersion) {}
    explicit SettingsText(std::ostream& out) : record_(out) {}

    bool reading() const { return record_.reading(); }
    /// For lines in the style of the attributes.
    const Record& record() const { return record_; }
    /// Hands the stream to an object with a reader and a writer of its own.
    template <class Read, class Write>
    void delegate(Read read, Write write) const
    {
        if (reading())
            read(record_.in());
        else
            write(record_.out());
    }

    // ---- A heading after two blanks, with its value on the next line

    bool heading(std::string_view text) const;
    /// The text after a heading, without its leading blanks.
    bool text(std::string_view heading, std::string& value) const;
    /// Only "Yes" is true.
    bool yesNo(std::string_view heading, bool& value) const;
    /// Only "Off" is false.
    bool onOff(std::string_view heading, bool& value) const;
    template <class T>
    bool number(std::string_view headingText, std::string_view error, T& value) const
    {
        return heading(headingText) && record_.scanned("", error, value);
    }
    /// The value line alone: four blanks and one of two words. `unlessOpposite` reads any other text as true.
    void choice(WordFlag flag, bool unlessOpposite = false) const;

    // ---- Lines of four blanks, a key and values. A `prefix` is the part of the key that a line is known by, where
    // that is not all of it.

    /// Whether the next line starts with four blanks and `prefix`. It stays unread.
    bool comesNext(std::string_view prefix) const;
    /// Drops such a line, which older versions wrote.
    void skipObsolete(std::string_view prefix) const;
    /// "key= Yes" is true, and any other line that starts with the prefix is false.
    bool flag(std::string_view key, bool& value, std::string_view prefix = {}) const;
    /// The same for a line that is known by holding the key anywhere.
    bool flagAnywhereInLine(std::string_view key, bool& value) const;
    /// The same for a line that is taken whatever it holds.
    void requiredFlag(std::string_view key, bool& value) const;
    /// A line that must be there. The words of the key, which ends in "=" or ":", are counted and not compared.
    template <class... Values>
    void value(std::string_view key, std::string_view error, Values&&... values) const
    {
        record_.scanned(key, error, values...);
    }
    template <class T>
    bool optionalValue(std::string_view key, std::string_view error, T&& value, std::string_view prefix = {}) const
    {
        return comesNext(prefix.empty() ? key.substr(0, key.size() - 1) : prefix) && record_.scanned(key, error, value);
    }
    /// The line "Linear Solver= name"; one without a name gives `fallback`.
    void linearSolverName(std::string& name, std::string_view prefix, std::string_view fallback) const;

private:
    Record record_;
};

} // namespace Ventrix
