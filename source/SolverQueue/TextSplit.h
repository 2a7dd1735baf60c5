#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace SolverManager {

inline constexpr std::uint64_t noCutLimit = std::numeric_limits<std::uint64_t>::max();

/// Cuts `text` at the occurrences of any of the delimiters: the leftmost first and, of those that begin there, the
/// longest; after `maximumCuts` cuts the rest stays whole in the last piece. Empty delimiters are ignored. There is
/// always one piece more than cuts. Each delimiter is searched again only when a cut passes its pending match.
std::vector<std::string> splitByDelimiters(std::string_view text, const std::vector<std::string>& delimiters,
                                           std::uint64_t maximumCuts = noCutLimit);
std::vector<std::string> splitByDelimiter(std::string_view text, std::string_view delimiter,
                                          std::uint64_t maximumCuts = noCutLimit);

} // namespace SolverManager
