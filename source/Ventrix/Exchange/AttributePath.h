#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Ventrix {

/// The parts of a dotted path. Empty parts are kept, but for one after the last dot.
std::vector<std::string> splitAttributePath(std::string_view path);

/// The parts of all the paths, as one list.
std::vector<std::string> collectPathSegments(std::span<const std::string> paths);

} // namespace Ventrix
