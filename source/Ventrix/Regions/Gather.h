#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace Ventrix {

/// Entry i of the result is `values[sources[i]]`.
template <class T>
std::vector<T> gathered(const std::vector<T>& values, std::span<const int> sources)
{
    std::vector<T> result;
    result.reserve(sources.size());
    for (const int source : sources)
        result.push_back(values[source]);
    return result;
}

/// Lets per-item arrays follow a rearrangement of `itemCount` items. An array of another length is not in use, or was
/// sized for an earlier item list, and is left empty.
template <class... T>
void followItems(std::size_t itemCount, std::span<const int> sources, std::vector<T>&... arrays)
{
    ((arrays = arrays.size() == itemCount ? gathered(arrays, sources) : std::vector<T>()), ...);
}

/// Empties containers and frees their memory.
template <class... Container>
void release(Container&... containers)
{
    ((containers = Container()), ...);
}

} // namespace Ventrix
