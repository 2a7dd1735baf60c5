// The parallel service that the solver lends to an exchange library, on three ranks.
#include "Ventrix/Exchange/ParallelCommImpl.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <string>

namespace {

// Each rank brings its number plus one to the sums, 1 + 2 + 3 = 6 in every type; the last rank is the root of every
// broadcast, whose values each rank takes, its text cut to the root's or grown to it. Every call answers success.
TEST(ParallelComm, SumsAndSharesEveryKindOfValueFromAnyRoot)
{
    SolverInterface::ParallelCommImpl parallel;
    const int rank = parallel.getRank(), size = parallel.getSize();
    ASSERT_EQ(size, 3);
    EXPECT_TRUE(parallel.isParallelAvailable());
    const int root = size - 1;
    const bool isRoot = rank == root;

    double wide = rank + 1;
    float narrow = static_cast<float>(rank + 1);
    int whole = rank + 1;
    EXPECT_EQ(parallel.allReduceSum(wide), 0);
    EXPECT_EQ(parallel.allReduceSum(narrow), 0);
    EXPECT_EQ(parallel.allReduceSum(whole), 0);
    EXPECT_EQ(wide, 6);
    EXPECT_EQ(narrow, 6);
    EXPECT_EQ(whole, 6);
    EXPECT_EQ(parallel.barrier(), 0);

    std::uint64_t large = (std::uint64_t{1} << 40) + static_cast<std::uint64_t>(rank);
    float fraction = 0.25f * static_cast<float>(rank);
    int number = -7 * rank;
    bool flag = isRoot;
    EXPECT_EQ(parallel.broadcast(root, large), 0);
    EXPECT_EQ(parallel.broadcast(root, fraction), 0);
    EXPECT_EQ(parallel.broadcast(root, number), 0);
    EXPECT_TRUE(parallel.broadcast(root, flag));
    EXPECT_EQ(large, (std::uint64_t{1} << 40) + 2);
    EXPECT_EQ(fraction, 0.5f);
    EXPECT_EQ(number, -14);
    EXPECT_TRUE(flag);
    bool cleared = !isRoot;
    EXPECT_FALSE(parallel.broadcast(root, cleared));
    EXPECT_FALSE(cleared);

    std::string shorter = isRoot ? "ab" : "longer than the root's", longer = isRoot ? "the root's own" : "x",
                empty = isRoot ? "" : "left over";
    for (std::string* text : {&shorter, &longer, &empty})
        parallel.broadcast(root, *text);
    EXPECT_EQ(shorter, "ab");
    EXPECT_EQ(longer, "the root's own");
    EXPECT_EQ(empty, "");
    // From the first rank as well.
    std::string first = rank == 0 ? "first" : "";
    parallel.broadcast(0, first);
    EXPECT_EQ(first, "first");
}

} // namespace
