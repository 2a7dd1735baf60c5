#include "SolverQueue/TextSplit.h"

#include <functional>
#include <map>

namespace SolverManager {

std::vector<std::string> splitByDelimiters(std::string_view text, const std::vector<std::string>& delimiters,
                                           std::uint64_t maximumCuts)
{
    // Position of a pending match -> its delimiters by length, longest first.
    using AtPosition = std::map<std::size_t, std::string_view, std::greater<>>;
    std::map<std::size_t, AtPosition> pending;
    const auto enter = [&](std::string_view delimiter, std::size_t from) {
        const std::size_t at = text.find(delimiter, from);
        if (at != std::string_view::npos)
            pending[at][delimiter.size()] = delimiter;
    };
    for (const std::string& delimiter : delimiters)
        if (!delimiter.empty())
            enter(delimiter, 0);

    std::vector<std::string> pieces;
    std::size_t start = 0;
    std::uint64_t cuts = 0;
    while (!pending.empty() && cuts < maximumCuts) {
        const auto first = pending.begin();
        const std::size_t at = first->first;
        const std::size_t length = first->second.begin()->first;
        pieces.emplace_back(text.substr(start, at - start));
        ++cuts;
        start = at + length;
        // Matches that began before the new start overlap the cut: search each of them again after it.
        while (!pending.empty() && pending.begin()->first < start) {
            const AtPosition passed = std::move(pending.begin()->second);
            pending.erase(pending.begin());
            for (const auto& [size, delimiter] : passed)
                enter(delimiter, start);
        }
    }
    if (start <= text.size())
        pieces.emplace_back(text.substr(start));
    return pieces;
}

std::vector<std::string> splitByDelimiter(std::string_view text, std::string_view delimiter,
                                          std::uint64_t maximumCuts)
{
    return splitByDelimiters(text, {std::string(delimiter)}, maximumCuts);
}

} // namespace SolverManager
