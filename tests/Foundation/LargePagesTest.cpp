#include "Foundation/Machine/LargePages.h"

#include <gmock/gmock.h>

TEST(LargePages, AddTheAllocatorsTunablesOnceAndKeepAnyOfTheUsers)
{
    const std::string malloc =
        "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216:glibc.malloc.mmap_threshold=33554432";
    const struct {
        std::string tunables;
        std::optional<std::string> expected;
    } cases[] = {
        {"", malloc},
        // The restart without fused multiply-add looks for its setting at the end.
        {"glibc.cpu.hwcaps=-FMA,-FMA4", malloc + ":glibc.cpu.hwcaps=-FMA,-FMA4"},
        {malloc, std::nullopt},
        {malloc + ":glibc.cpu.hwcaps=-FMA,-FMA4", std::nullopt},
        {"glibc.malloc.arena_max=1", std::nullopt},
    };
    for (const auto& [tunables, expected] : cases)
        EXPECT_EQ(tunablesForLargePages(tunables), expected) << tunables;
}
