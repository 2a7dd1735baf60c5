#include "Foundation/BitSet.h"

#include <gmock/gmock.h>

#include <utility>

namespace {

using Runs = std::vector<std::pair<std::size_t, std::size_t>>;

Runs runsOfNeither(const BitSet& a, const BitSet& b)
{
    Runs runs;
    a.forEachRunOfNeither(b, [&](std::size_t first, std::size_t end) { runs.emplace_back(first, end); });
    return runs;
}

/// The same runs, one flag at a time.
Runs expectedRuns(const BitSet& a, const BitSet& b)
{
    Runs runs;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!a[i] && !b[i]) {
            if (runs.empty() || runs.back().second != i)
                runs.emplace_back(i, i + 1);
            else
                ++runs.back().second;
        }
    return runs;
}

} // namespace

TEST(BitSet, RunsOfNeitherAreTheLongestAndInOrder)
{
    struct Case {
        const char* name;
        std::size_t size;
        std::vector<std::size_t> inA, inB;
    };
    std::vector<std::size_t> everyFourth, otherEvens;
    for (std::size_t i = 0; i < 140; i += 2)
        (i % 4 == 0 ? everyFourth : otherEvens).push_back(i);
    const std::vector<Case> cases{
        {"empty", 0, {}, {}},
        {"all clear, whole words", 128, {}, {}},
        {"all clear, part of a word", 70, {}, {}},
        {"runs across words", 200, {5, 63}, {64, 130}},
        {"run ends on a word's last flag", 128, {64}, {}},
        {"run starts on a word's first flag", 130, {63}, {0}},
        {"last flag set", 65, {64}, {}},
        {"every other flag set", 140, everyFourth, otherEvens},
    };
    for (const Case& c : cases) {
        BitSet a(c.size), b(c.size);
        for (const std::size_t i : c.inA)
            a.set(i);
        for (const std::size_t i : c.inB)
            b.set(i);
        EXPECT_EQ(runsOfNeither(a, b), expectedRuns(a, b)) << c.name;
    }
    EXPECT_TRUE(runsOfNeither(BitSet(70, true), BitSet(70)).empty());
    BitSet a(100), b(100);
    a.set(10);
    b.set(50);
    EXPECT_EQ(runsOfNeither(a, b), (Runs{{0, 10}, {11, 50}, {51, 100}}));
}
