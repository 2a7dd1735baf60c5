#include "Ventrix/Regions/RunLengthCode.h"

#include <cstdint>
#include <limits>

namespace Ventrix {

std::vector<int> encodeRuns(std::span<const int> numbers)
{
    std::vector<int> code;
    for (std::size_t first = 0; first < numbers.size();) {
        std::size_t last = first;
        while (last + 1 < numbers.size() && numbers[last + 1] - 1 == numbers[last])
            ++last;
        code.push_back(numbers[first]);
        if (last > first)
            code.push_back(-numbers[last]);
        first = last + 1;
    }
    return code;
}

std::optional<std::vector<int>> decodeRuns(std::span<const int> code, std::size_t count)
{
    // The length is checked first, so that a damaged run allocates nothing.
    std::int64_t length = 0;
    int start = 0;
    for (const int value : code) {
        if (value == std::numeric_limits<int>::min())
            return std::nullopt;
        if (value >= 0)
            start = value;
        length += value >= 0 ? 1 : -value > start ? -value - start : 0;
    }
    if (length != static_cast<std::int64_t>(count))
        return std::nullopt;

    std::vector<int> numbers;
    numbers.reserve(count);
    start = 0;
    for (const int value : code) {
        if (value >= 0)
            numbers.push_back(start = value);
        else
            for (int number = start; number < -value;)
                numbers.push_back(++number);
    }
    return numbers;
}

} // namespace Ventrix
