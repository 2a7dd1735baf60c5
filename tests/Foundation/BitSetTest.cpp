#include "Foundation/BitSet.h"

#include <gmock/gmock.h>

#include <tuple>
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

TEST(BitSet, RunsOfOneValueCoverTheRangeInOrder)
{
    using ValueRuns = std::vector<std::tuple<std::size_t, std::size_t, bool>>;
    const auto runsOf = [](const BitSet& flags, std::size_t from, std::size_t to) {
        ValueRuns runs;
        flags.forEachRun(from, to,
                         [&](std::size_t first, std::size_t end, bool value) { runs.emplace_back(first, end, value); });
        return runs;
    };
    // The same runs, one flag at a time.
    const auto expected = [](const BitSet& flags, std::size_t from, std::size_t to) {
        ValueRuns runs;
        for (std::size_t i = from; i < to; ++i)
            if (runs.empty() || std::get<2>(runs.back()) != flags[i])
                runs.emplace_back(i, i + 1, flags[i]);
            else
                ++std::get<1>(runs.back());
        return runs;
    };
    struct Case {
        const char* name;
        std::size_t size, from, to;
        std::vector<std::size_t> set;
        bool allSet = false;
    };
    std::vector<std::size_t> everyThird;
    for (std::size_t i = 0; i < 200; i += 3)
        everyThird.push_back(i);
    const std::vector<Case> cases{
        {"empty range", 100, 40, 40, {3}},
        {"all clear, up to the size", 130, 0, 130, {}},
        {"all set, up to the size in part of a word", 130, 0, 130, {}, true},
        {"all set, range ends inside a word", 200, 3, 150, {}, true},
        {"a run across words, starting mid-word", 300, 10, 300, {70, 71, 72, 200}},
        {"runs end on a word's edge", 256, 0, 256, {63, 64, 127, 128, 191}},
        {"range inside one run", 300, 65, 120, {0, 1, 2, 250}},
        {"range ends on a word's edge inside a run", 300, 5, 128, {}, true},
        {"last flag set", 65, 0, 65, {64}},
        {"every third flag", 200, 1, 199, everyThird},
    };
    for (const Case& c : cases) {
        BitSet flags(c.size, c.allSet);
        for (const std::size_t i : c.set)
            flags.set(i);
        EXPECT_EQ(runsOf(flags, c.from, c.to), expected(flags, c.from, c.to)) << c.name;
    }
    BitSet flags(100);
    flags.set(10);
    flags.set(11);
    EXPECT_EQ(runsOf(flags, 5, 50), (ValueRuns{{5, 10, false}, {10, 12, true}, {12, 50, false}}));
}

TEST(BitSet, KeepsTheFlagsWhereTheOtherIsSetAhead)
{
    // A pseudo-random pattern in both, compared flag by flag with the rule, for shifts within, across and beyond words.
    for (const std::size_t size : {1, 63, 64, 65, 200}) {
        BitSet pattern(size), other(size);
        for (std::size_t i = 0; i < size; ++i) {
            pattern.set(i, (i * 7 + 3) % 5 != 0);
            other.set(i, (i * 11 + 1) % 3 != 0);
        }
        for (const std::size_t shift : {0, 1, 5, 63, 64, 65, 130, 199, 200, 300}) {
            BitSet kept = pattern;
            kept.keepWhereSetAhead(other, shift);
            for (std::size_t i = 0; i < size; ++i)
                ASSERT_EQ(kept[i], pattern[i] && i + shift < size && other[i + shift])
                    << "size " << size << ", shift " << shift << ", flag " << i;
        }
    }
}

TEST(BitSet, ClearFlagsAreVisitedInOrderBelowTheBound)
{
    struct Case {
        const char* name;
        std::size_t size, to;
        std::vector<std::size_t> set;
    };
    std::vector<std::size_t> allButTwo;
    for (std::size_t i = 0; i < 130; ++i)
        if (i != 3 && i != 127)
            allButTwo.push_back(i);
    const std::vector<Case> cases{
        {"empty", 0, 0, {}},
        {"all clear, part of a word", 70, 70, {}},
        {"all clear, whole words", 128, 128, {}},
        {"bound inside a word", 130, 100, {1, 64}},
        {"bound on a word's end", 130, 64, {0, 63}},
        {"bound past the size", 65, 1000, {64}},
        {"single clear flags", 130, 130, allButTwo},
    };
    for (const Case& c : cases) {
        BitSet flags(c.size);
        for (const std::size_t i : c.set)
            flags.set(i);
        std::vector<std::size_t> visited, expected;
        flags.forEachClear(c.to, [&](std::size_t index) { visited.push_back(index); });
        for (std::size_t i = 0; i < std::min(c.size, c.to); ++i)
            if (!flags[i])
                expected.push_back(i);
        EXPECT_EQ(visited, expected) << c.name;
    }
}
