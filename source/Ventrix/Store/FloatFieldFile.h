#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

// A file of one float for each cell or face: the count as a 32-bit integer, then the values, as text lines or raw
// binary as the project's binary output says.

namespace Ventrix {

/// The texts of the two faults of such a file.
struct FloatFieldErrors {
    const char* badCount;
    const char* badValue;
};

/// None when the count is 0 or less, or is not `expected` when that is given. Throws `std::runtime_error` when the
/// count or a value cannot be read.
std::optional<std::vector<float>> readFloatField(std::istream& file, bool binary, const FloatFieldErrors& errors,
                                                 std::optional<std::size_t> expected = {});

/// Writes aside and renames. Throws `std::runtime_error` with `openError` when the file cannot be made.
void writeFloatField(const std::string& path, std::span<const float> values, bool binary, const char* openError);

} // namespace Ventrix
