#include "Foundation/Streams/Lines.h"

#include <algorithm>

namespace CustomStreams {

bool getlineWithoutCR(std::istream& stream, std::string& line)
{
    if (!std::getline(stream, line)) {
        line.clear();
        return false;
    }
    std::erase(line, '\r');
    return true;
}

std::string readLine(std::istream& stream)
{
    std::string line;
    getlineWithoutCR(stream, line);
    return line;
}

std::string peekLine(std::istream& stream)
{
    const StreamMark mark(stream);
    std::string line = readLine(stream);
    mark.rewind();
    return line;
}

std::string stripCarriageReturns(std::string_view text)
{
    std::string result(text);
    std::erase(result, '\r');
    std::ranges::replace(result, '\n', ' ');
    return result;
}

// The buffer is asked directly: tellg() fails a stream that has merely reached its end.
StreamMark::StreamMark(std::istream& stream)
    : stream_(stream),
      position_(stream.fail() ? std::streampos(-1) : stream.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in)),
      state_(stream.rdstate())
{
}

void StreamMark::rewind() const
{
    if (position_ == std::streampos(-1) || stream_.bad() ||
        stream_.rdbuf()->pubseekpos(position_, std::ios::in) != position_)
        stream_.setstate(std::ios::failbit);
    else
        stream_.clear(state_);
}

} // namespace CustomStreams
