#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string_view>

// Counts and indices from a file are checked before they size or index anything. `what` names the item as it does for
// the keyword readers; failures throw std::runtime_error "Error reading <what>\n<reason>\n".

namespace CustomStreams {

/// For the other items of a record: throws std::runtime_error with `error` unless the item was read and is valid.
inline void require(bool valid, const char* error)
{
    if (!valid)
        throw std::runtime_error(error);
}

/// Whether at least `count` items of `bytesEach` bytes can still follow. True for a stream that cannot tell.
bool canHold(std::istream& stream, std::uint64_t count, std::size_t bytesEach = 1);

/// A count of items that follow in `stream`, each of at least `bytesEach` bytes.
std::size_t checkedCount(std::istream& stream, std::int64_t count, std::string_view what, std::size_t bytesEach = 1);

/// A count from 0 to `limit`.
std::size_t checkedCount(std::int64_t count, std::size_t limit, std::string_view what);

/// An index from 0 to `size` - 1.
std::size_t checkedIndex(std::int64_t index, std::size_t size, std::string_view what);

} // namespace CustomStreams
