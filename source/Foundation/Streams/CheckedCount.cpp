#include "Foundation/Streams/CheckedCount.h"

#include <fmt/core.h>

#include <istream>
#include <stdexcept>
#include <utility>

namespace CustomStreams {

namespace {

[[noreturn]] void refuse(std::string_view what, std::string_view reason)
{
    throw std::runtime_error(fmt::format("Error reading {}\n{}\n", what, reason));
}

} // namespace

bool canHold(std::istream& stream, std::uint64_t count, std::size_t bytesEach)
{
    if (count == 0 || bytesEach == 0)
        return true;
    if (stream.fail())
        return false;
    const auto fitsIn = [&](std::streamoff bytes) {
        return bytes > 0 && count <= static_cast<std::uint64_t>(bytes) / bytesEach;
    };

    // Seeking empties a file's buffer, so look at the buffer first.
    std::streambuf& buffer = *stream.rdbuf();
    if (fitsIn(buffer.in_avail()))
        return true;
    const std::streampos here = buffer.pubseekoff(0, std::ios::cur, std::ios::in);
    if (here == std::streampos(-1))
        return true;
    const std::streampos end = buffer.pubseekoff(0, std::ios::end, std::ios::in);
    buffer.pubseekpos(here, std::ios::in);
    return fitsIn(end - here);
}

std::size_t checkedCount(std::istream& stream, std::int64_t count, std::string_view what, std::size_t bytesEach)
{
    if (count < 0)
        refuse(what, fmt::format("The count {} is negative", count));
    if (!canHold(stream, static_cast<std::uint64_t>(count), bytesEach))
        refuse(what, fmt::format("The count {} is more than the rest of the file can hold", count));
    return static_cast<std::size_t>(count);
}

std::size_t checkedCount(std::int64_t count, std::size_t limit, std::string_view what)
{
    if (count < 0 || std::cmp_greater(count, limit))
        refuse(what, fmt::format("The count {} is not between 0 and {}", count, limit));
    return static_cast<std::size_t>(count);
}

std::size_t checkedIndex(std::int64_t index, std::size_t size, std::string_view what)
{
    if (index < 0 || std::cmp_greater_equal(index, size))
        refuse(what, fmt::format("There is no index {} among {} items", index, size));
    return static_cast<std::size_t>(index);
}

} // namespace CustomStreams
