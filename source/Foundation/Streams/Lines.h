#pragma once

#include <istream>
#include <string>
#include <string_view>

namespace CustomStreams {

/// Reads one line and drops every carriage return from it. False, with `line` empty, when the stream has failed; a
/// last line without a line feed is read like any other.
bool getlineWithoutCR(std::istream& stream, std::string& line);

/// The next line, or an empty one at the end of the input.
std::string readLine(std::istream& stream);

/// The next line without taking it; empty at the end of the input.
std::string peekLine(std::istream& stream);

/// `text` fit for one line: carriage returns dropped, line feeds turned into blanks.
std::string stripCarriageReturns(std::string_view text);

/// Remembers where an input stream stands, so that a reader can try an optional record and give it back.
class StreamMark {
public:
    explicit StreamMark(std::istream& stream);

    /// Restores the position and the state, also after the end of the input was hit.
    void rewind() const;

private:
    std::istream& stream_;
    std::streampos position_;
    std::ios::iostate state_;
};

} // namespace CustomStreams
