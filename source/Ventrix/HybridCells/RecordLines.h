#pragma once

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"

// The items of the files of hybrid cells. Each throws its `error` for one that is malformed or missing.
namespace Ventrix::RecordLines {

inline constexpr auto word = Utilities::anyWord;

using CustomStreams::require;

template <class... Fields>
void scan(std::istream& in, const char* error, Fields&&... fields)
{
    require(Utilities::scanLine(CustomStreams::readLine(in), std::forward<Fields>(fields)...) == sizeof...(fields),
            error);
}

inline int checked(std::istream& in, int count, const char* error)
{
    require(count >= 0 && CustomStreams::canHold(in, count), error);
    return count;
}

/// The count that ends a line, after those fields.
template <class... Fields>
int scanCount(std::istream& in, const char* error, Fields&&... fields)
{
    int count = 0;
    scan(in, error, std::forward<Fields>(fields)..., count);
    return checked(in, count, error);
}

/// One on each line.
inline std::vector<int> scanNumbers(std::istream& in, int count, const char* error)
{
    std::vector<int> numbers(count);
    for (int& number : numbers)
        scan(in, error, number);
    return numbers;
}

template <class T>
T binary(std::istream& in, const char* error)
{
    T value{};
    require(CustomStreams::readBinary(in, value), error);
    return value;
}

/// With their count before them.
inline std::vector<int> binaryNumbers(std::istream& in, const char* error)
{
    std::vector<int> numbers(checked(in, binary<int>(in, error), error));
    require(CustomStreams::readBinaryArray(in, numbers), error);
    return numbers;
}

inline void writeBinaryNumbers(std::ostream& out, const std::vector<int>& numbers)
{
    CustomStreams::writeBinary(out, static_cast<int>(numbers.size()));
    CustomStreams::writeBinaryArray(out, numbers);
}

} // namespace Ventrix::RecordLines
