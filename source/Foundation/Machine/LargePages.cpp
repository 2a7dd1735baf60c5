#include "Foundation/Machine/LargePages.h"

std::optional<std::string> tunablesForLargePages(const std::string& tunables)
{
    // Requests up to 32 MB (the most that the allocator allows) come from its heap, which grows by 16 MB more than it
    // needs and keeps as much when it shrinks, and the heap is marked for 2 MB pages. More to spare (64 MB) is no
    // faster and raises the multi-level grid's peak.
    constexpr const char* setting =
        "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216:glibc.malloc.mmap_threshold=33554432";
    if (tunables.find("glibc.malloc.") != std::string::npos)
        return std::nullopt;
    // In front, so that a setting that others look for at the end stays there.
    return tunables.empty() ? std::string(setting) : std::string(setting) + ':' + tunables;
}
