#pragma once

#include <algorithm>
#include <span>
#include <vector>

// Linear-time operations on ascending lists of cell or face numbers.
namespace Ventrix {

inline bool rangesOverlap(std::span<const int> a, std::span<const int> b)
{
    return !a.empty() && !b.empty() && a.front() <= b.back() && b.front() <= a.back();
}

/// Tells whether numbers are in a list, when they are asked for in ascending order from `first` on.
class AscendingLookUp {
public:
    AscendingLookUp(std::span<const int> list, int first)
        : next_(std::ranges::lower_bound(list, first)), end_(list.end())
    {
    }

    bool contains(int number)
    {
        while (next_ != end_ && *next_ < number)
            ++next_;
        return next_ != end_ && *next_ == number;
    }

private:
    std::span<const int>::iterator next_, end_;
};

/// The part of `list` that lies within the range of `other`, which is not empty.
inline std::span<const int> within(std::span<const int> list, std::span<const int> other)
{
    return {std::ranges::lower_bound(list, other.front()), std::ranges::upper_bound(list, other.back())};
}

inline bool haveCommonItem(std::span<const int> a, std::span<const int> b)
{
    if (!rangesOverlap(a, b))
        return false;
    AscendingLookUp lookUp(b, a.front());
    return std::ranges::any_of(within(a, b), [&](int number) { return lookUp.contains(number); });
}

inline std::vector<int> sortedCopy(std::vector<int> list)
{
    if (!std::ranges::is_sorted(list))
        std::ranges::sort(list);
    return list;
}

/// The numbers in any of the regions' lists, each once.
template <class RegionClass>
std::vector<int> sortedUnion(const std::vector<RegionClass*>& regions, std::vector<int> RegionClass::*list)
{
    std::vector<int> all;
    for (const RegionClass* region : regions)
        all.insert(all.end(), (region->*list).begin(), (region->*list).end());
    all = sortedCopy(std::move(all));
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

} // namespace Ventrix
