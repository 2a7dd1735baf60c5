#include "Foundation/Machine/Restart.h"

#include <gmock/gmock.h>

TEST(Restart, SetsEveryTunableInOneStartAndTheProgramsThatItStartsNeedNone)
{
    const std::string malloc =
        "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=16777216:glibc.malloc.mmap_threshold=33554432";
    const std::string hidden = "glibc.cpu.hwcaps=-FMA,-FMA4";
    const std::string users = "glibc.cpu.x86_rep_movsb_threshold=4096";
    const struct {
        std::string tunables;
        bool withoutFusedMultiplyAdd;
        std::optional<std::string> expected;
    } cases[] = {
        {"", false, malloc},
        {"", true, malloc + ':' + hidden},
        {users, false, malloc + ':' + users},
        {users, true, malloc + ':' + users + ':' + hidden},
        // The user's allocator settings are theirs alone; the mathematics' setting still goes at the end.
        {"glibc.malloc.arena_max=1", false, std::nullopt},
        {"glibc.malloc.arena_max=1", true, "glibc.malloc.arena_max=1:" + hidden},
        {hidden, false, malloc + ':' + hidden},
        {hidden, true, malloc + ':' + hidden},
        {malloc + ':' + hidden, true, std::nullopt},
    };
    for (const auto& [tunables, withoutFusedMultiplyAdd, expected] : cases) {
        const std::optional<std::string> start = tunablesForStart(tunables, withoutFusedMultiplyAdd);
        EXPECT_EQ(start, expected) << tunables << ' ' << withoutFusedMultiplyAdd;
        // A program started with the variable so set, or by one that was, starts no further.
        if (start) {
            EXPECT_EQ(tunablesForStart(*start, withoutFusedMultiplyAdd), std::nullopt) << *start;
        }
    }
}
