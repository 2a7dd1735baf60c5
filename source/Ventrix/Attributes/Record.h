#pragma once

#include "Ventrix/Attributes/RecordValue.h"

#include <initializer_list>
#include <limits>
#include <map>
#include <utility>

namespace Ventrix {

/// One pass over a text record, either reading or writing it. A class lists its lines once, in file order, and that
/// one list is both its reader and its writer:
///
///     void Fan::describeSettings(Record r)
///     {
///         r.name(name, "Error reading fan name!\n");
///         r.named("Option=", "Fan option", option);                         // numbers, enums, bools, arrays
///         r.since(4).named("Reversible=", "Fan sense", yesNo(reversible));  // absent from older versions
///         r.between(2, 3).named("Colour=", "Fan colour", 0);                // a temporary: read and dropped
///         if (option == Option::Curve) {
///             std::size_t count = curves.size();
///             r.named("NumCurves=", "Fan number of curves", count);
///             r.items(curves, count, [&](Curve& curve) { curve.describe(r); });
///         }
///     }
///
/// The writer always writes the newest version, and must not change the object. A Record is a small handle: pass it
/// by value. `since`, `between`, `indented` and the like return an altered copy; one that is outside its versions
/// does nothing. Every line function returns whether the line was there.
class Record {
public:
    static constexpr int newestVersion = std::numeric_limits<int>::max();

    explicit Record(std::istream& in, int version) : in_(&in), version_(version) {}
    explicit Record(std::ostream& out) : out_(&out) {}

    bool reading() const { return in_ != nullptr; }
    bool writing() const { return out_ != nullptr; }
    /// False outside the versions chosen by `since`, `before` and `between`.
    bool present() const { return reading() || writing(); }
    int version() const { return version_; }
    /// The streams themselves, for the rare line that no function below describes.
    std::istream& in() const { return *in_; }
    std::ostream& out() const { return *out_; }
    /// The next line, without carriage returns; empty at the end of the text.
    std::string readWholeLine() const;

    [[nodiscard]] Record since(int firstVersion) const { return when(version_ >= firstVersion); }
    [[nodiscard]] Record before(int version) const { return when(version_ < version); }
    [[nodiscard]] Record between(int first, int last) const { return when(version_ >= first && version_ <= last); }
    [[nodiscard]] Record when(bool condition) const;
    /// For a nested block that has a version of its own. A writer stays at the newest.
    [[nodiscard]] Record withVersion(int version) const;
    /// Lines start with four blanks unless changed here. Readers ignore the indent.
    [[nodiscard]] Record indented(int blanks) const;
    /// What is written between the values of a line (one blank), and after the last (nothing).
    [[nodiscard]] Record separatedBy(std::string_view separator) const;
    [[nodiscard]] Record withTrailingBlank() const;

    /// Two blanks and a name; a line shorter than that throws `error`.
    bool name(std::string& name, std::string_view error) const;
    /// A line that is written at the current indent and skipped by the reader.
    bool heading(std::string_view text) const;
    /// The same after two blanks: the class word of a record, or the name line of a state record.
    bool title(std::string_view text) const { return indented(2).heading(text); }

    /// A one-word key, which the reader does not compare, and values.
    /// Failure: "Error reading <item>\nEncountered <word> instead of \n".
    template <class... Values>
    bool named(std::string_view key, std::string_view item, Values&&... values) const
    {
        return line(Style::Named, key, item, {RecordText::ValueRef(&values)...});
    }

    /// The same, but the word must be the key. Failure: "Error reading <item>\nEncountered <word> instead of <key>\n".
    template <class... Values>
    bool namedExactly(std::string_view key, std::string_view item, Values&&... values) const
    {
        return line(Style::NamedExactly, key, item, {RecordText::ValueRef(&values)...});
    }

    /// A key of any number of words (or none), which must match, and values.
    /// Failure: the keyword reader's ParsingError, or "Error reading <item>\n" for a value.
    template <class... Values>
    bool keyed(std::string_view key, std::string_view item, Values&&... values) const
    {
        return line(Style::Keyed, key, item, {RecordText::ValueRef(&values)...});
    }

    /// The same, but a line with another key is left for the next reader.
    template <class... Values>
    bool optionalKeyed(std::string_view key, std::string_view item, Values&&... values) const
    {
        return line(Style::OptionalKeyed, key, item, {RecordText::ValueRef(&values)...});
    }

    /// As many words as the key has (or none), not compared, and values: a scan such as "%s %s %d".
    /// Any failure throws `error` as it stands.
    template <class... Values>
    bool scanned(std::string_view key, std::string_view error, Values&&... values) const
    {
        return line(Style::Scanned, key, error, {RecordText::ValueRef(&values)...});
    }

    /// The same, but a line that does not start with the key is left for the next reader.
    template <class... Values>
    bool optionalScanned(std::string_view key, std::string_view error, Values&&... values) const
    {
        return line(Style::OptionalScanned, key, error, {RecordText::ValueRef(&values)...});
    }

    /// The same as `scanned`, but a line that cannot be parsed is only reported by the result.
    template <class... Values>
    bool lenient(std::string_view key, Values&&... values) const
    {
        return line(Style::Lenient, key, {}, {RecordText::ValueRef(&values)...});
    }

    /// The `count` elements of a list, each described by `describe(element)`. The reader replaces the list and grows
    /// it as it goes, so a wild count ends in a line's error and not in a huge allocation.
    template <class List, class Describe>
    void items(List& list, std::size_t count, Describe describe) const
    {
        if (writing()) {
            for (auto& element : list)
                describe(element);
        } else if (reading()) {
            list.clear();
            for (std::size_t i = 0; i < count; ++i)
                describe(list.emplace_back());
        }
    }

    /// The same for a map, with `describe(key, value)`.
    template <class Key, class Value, class Describe>
    void items(std::map<Key, Value>& map, std::size_t count, Describe describe) const
    {
        if (writing()) {
            for (auto& [key, value] : map) {
                Key copy = key;
                describe(copy, value);
            }
        } else if (reading()) {
            map.clear();
            for (std::size_t i = 0; i < count; ++i) {
                Key key{};
                Value value{};
                describe(key, value);
                map.insert_or_assign(map.end(), key, std::move(value));
            }
        }
    }

    /// While reading, throws `error` unless what was just read is valid.
    void require(bool valid, std::string_view error) const;

private:
    enum class Style { Named, NamedExactly, Keyed, OptionalKeyed, Scanned, OptionalScanned, Lenient };
    using ValueList = std::initializer_list<RecordText::ValueRef>;

    bool line(Style style, std::string_view key, std::string_view what, ValueList values) const;
    bool readLine(Style style, std::string_view key, std::string_view what, ValueList values) const;
    void writeLine(std::string_view key, ValueList values) const;

    std::istream* in_ = nullptr;
    std::ostream* out_ = nullptr;
    int version_ = newestVersion;
    int indent_ = 4;
    std::string_view separator_ = " ";
    bool trailingBlank_ = false;
};

/// Moves to the start of the first line that begins with `prefix`; false when there is none.
bool seekToLine(std::istream& in, std::string_view prefix);

/// Writes any object that has a `describe(Record)`.
template <class T>
void writeRecord(const T& object, std::ostream& out)
{
    const_cast<T&>(object).describe(Record(out)); // a writing pass changes nothing
}

/// Reads any object that has a `describe(Record)`.
template <class T>
void readRecord(T& object, std::istream& in, int version = Record::newestVersion)
{
    object.describe(Record(in, version));
}

} // namespace Ventrix
