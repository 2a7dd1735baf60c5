#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace Ventrix {

/// Shortens a list of cell or face numbers: a run a, a + 1, ..., b becomes a, -b.
std::vector<int> encodeRuns(std::span<const int> numbers);

/// The list again; none unless it has exactly `count` numbers. A run starts after the last number that stood alone.
std::optional<std::vector<int>> decodeRuns(std::span<const int> code, std::size_t count);

} // namespace Ventrix
