#include "Ventrix/Exchange/AttributePath.h"

namespace Ventrix {

std::vector<std::string> splitAttributePath(std::string_view path)
{
    std::vector<std::string> parts;
    while (!path.empty()) {
        const std::size_t dot = path.find('.');
        parts.emplace_back(path.substr(0, dot));
        path.remove_prefix(dot == path.npos ? path.size() : dot + 1);
    }
    return parts;
}

std::vector<std::string> collectPathSegments(std::span<const std::string> paths)
{
    std::vector<std::string> segments;
    for (const std::string& path : paths)
        for (std::string& part : splitAttributePath(path))
            segments.push_back(std::move(part));
    return segments;
}

} // namespace Ventrix
