#pragma once

#include "Foundation/Text/Numbers.h"
#include "Foundation/Text/Strings.h"

namespace Utilities {

/// A field whose word must be there but is not looked at.
struct AnyWord {};
inline constexpr AnyWord anyWord;

/// Takes words and numbers from one line, as `sscanf` would, but with no buffers, no locale and no allocation: use it
/// for lines that come by the million. The line must outlive the scanner.
class LineScanner {
public:
    explicit LineScanner(std::string_view line) : rest_(line) {}

    /// Each `read` returns false, and leaves its argument alone, when the field is missing or malformed.
    template <Number T>
    bool read(T& value)
    {
        return takeNumber(rest_, value) == ParseStatus::Ok;
    }

    bool read(std::string_view& word)
    {
        const std::string_view next = takeWord(rest_);
        if (!next.empty())
            word = next;
        return !next.empty();
    }

    bool read(std::string& word)
    {
        std::string_view next;
        if (!read(next))
            return false;
        word = next;
        return true;
    }

    bool read(AnyWord) { return !takeWord(rest_).empty(); }

    /// Reads the fields in order up to the first that fails, and returns how many were read.
    template <class... Fields>
    int scan(Fields&... fields)
    {
        int count = 0;
        static_cast<void>(((read(fields) && ++count) && ...));
        return count;
    }

    /// What has not been read yet, with its white space.
    std::string_view rest() const { return rest_; }
    bool atEnd() const { return trimLeft(rest_).empty(); }

private:
    std::string_view rest_;
};

/// The number of fields read from `line`. For a section header such as "Fans 3 2":
///
///     if (scanLine(line, anyWord, count, version) < 2) ...
template <class... Fields>
int scanLine(std::string_view line, Fields&... fields)
{
    return LineScanner(line).scan(fields...);
}

} // namespace Utilities
