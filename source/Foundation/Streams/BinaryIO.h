#pragma once

#include "Foundation/Streams/CheckedCount.h"

#include <bit>
#include <istream>
#include <ostream>
#include <ranges>
#include <type_traits>

// Values and arrays as they lie in memory, each in one call. Readers return false when the input is too short.

namespace CustomStreams {

static_assert(std::endian::native == std::endian::little, "The solver's binary files are little-endian");

template <class T>
concept PlainData = std::is_trivially_copyable_v<T> && !std::is_pointer_v<T> && !std::ranges::view<T>;

template <class R>
concept PlainArray = std::ranges::contiguous_range<R> && PlainData<std::ranges::range_value_t<R>>;

template <PlainData T>
void writeBinary(std::ostream& stream, const T& value)
{
    stream.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <PlainData T>
[[nodiscard]] bool readBinary(std::istream& stream, T& value)
{
    return !stream.read(reinterpret_cast<char*>(&value), sizeof(T)).fail();
}

/// Writes the elements of a vector, span or string, without their count.
template <PlainArray R>
void writeBinaryArray(std::ostream& stream, const R& values)
{
    stream.write(reinterpret_cast<const char*>(std::ranges::data(values)),
                 static_cast<std::streamsize>(std::ranges::size(values) * sizeof(std::ranges::range_value_t<R>)));
}

/// Fills all the elements of a vector, span or string.
template <PlainArray R>
[[nodiscard]] bool readBinaryArray(std::istream& stream, R&& values)
{
    stream.read(reinterpret_cast<char*>(std::ranges::data(values)),
                static_cast<std::streamsize>(std::ranges::size(values) * sizeof(std::ranges::range_value_t<R>)));
    return !stream.fail();
}

/// Sizes a vector or string to a `count` that came from the file, if the file can hold that many, and fills it.
template <PlainArray R>
[[nodiscard]] bool readBinaryArray(std::istream& stream, R& values, std::int64_t count)
{
    if (count < 0 || !canHold(stream, static_cast<std::uint64_t>(count), sizeof(std::ranges::range_value_t<R>))) {
        stream.setstate(std::ios::failbit);
        return false;
    }
    values.resize(static_cast<std::size_t>(count));
    return readBinaryArray(stream, values);
}

} // namespace CustomStreams
