#include "Ventrix/Parallel/MpiSelfTest.h"
#include "Ventrix/Parallel/ParallelCntrl.h"

#include <gmock/gmock.h>

#include <sstream>

using namespace Ventrix;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(Mpi, ReducesMixedValuesInOneGo)
{
    const int rank = Mpi::rank();
    int count = rank + 1, lowest = 5 - rank;
    float hottest = rank == 1 ? -2 : -7;
    double flow = 0.5 * rank;
    Mpi::Reduction().sum(count, flow).max(hottest).min(lowest).run();
    EXPECT_THAT(std::tuple(count, flow, hottest, lowest), testing::FieldsAre(6, 1.5, -2, 3));
    Mpi::sumAll(count, hottest);
    EXPECT_THAT(std::tuple(count, hottest), testing::FieldsAre(18, -6));
    EXPECT_THAT(Mpi::maxWithRank(rank > 0), testing::FieldsAre(1, 1));
    EXPECT_TRUE(Mpi::any(rank == 2));
    EXPECT_FALSE(Mpi::all(rank < 2));
}

TEST(Mpi, GathersAndBroadcastsUnequalLengths)
{
    const int rank = Mpi::rank();
    std::vector<double> values = std::vector<std::vector<double>>{{1, 2}, {}, {3}}[rank];
    Mpi::allGather(values);
    EXPECT_THAT(values, ElementsAre(1, 2, 3));

    std::string text(rank, 'a' + rank);
    EXPECT_THAT(Mpi::allGatherStrings(text), ElementsAre("", "b", "cc"));
    Mpi::broadcast(text, 1);
    EXPECT_EQ(text, "b");
}

TEST(Mpi, SelfTestCountsEveryRankAndOnlyTheRootReports)
{
    std::ostringstream report;
    EXPECT_TRUE(Mpi::selfTest(report));
    if (Mpi::isRoot())
        EXPECT_THAT(report.str(),
                    testing::AllOf(testing::StartsWith("MPI Test Ranks : 3\nMPI Test Sum : 6, expected 6\n"),
                                   HasSubstr("\tMPI DLL Library : ")));
    else
        EXPECT_EQ(report.str(), "");
}

TEST(ParallelCntrl, DeliversGlobalCellNumbersExactly)
{
    // Once with every rank a neighbour of both others, once with rank 2 on its own.
    for (const int linkedRanks : {3, 2}) {
        const int rank = Mpi::rank();
        // Rank r owns the global cells 100 r and 100 r + 1, at local 3 and 0; the halo lies between and behind them.
        ParallelCntrl control;
        std::vector<int> expected{100 * rank + 1, -1, -1, 100 * rank, -1, -1};
        for (int other = 0; other < linkedRanks && rank < linkedRanks; ++other)
            if (other != rank) {
                const int halo = control.buffers.empty() ? 1 : 4;
                control.buffers.push_back({rank, other, {3, 0}, {halo + 1, halo}, {0}, {halo}});
                expected[halo + 1] = 100 * other;
                expected[halo] = 100 * other + 1;
            }

        const auto check = [&]<class T>(T) {
            std::vector<T> field(expected.begin(), expected.end());
            control.fillRecvCells(field, -1);
            control.exchangeCellField(field);
            EXPECT_THAT(field, testing::ElementsAreArray(expected));
        };
        check(0.0f);
        check(0.0);
        check(0);

        // In two halves the values sent are those of the first, and the halo keeps its own until the second, while
        // the other ranks may already have moved on to a sum.
        const auto halves = [&]<class T>(T) {
            std::vector<T> field(expected.begin(), expected.end());
            control.fillRecvCells(field, -1);
            const std::vector<T> before = field;
            control.beginCellExchange(std::span(field));
            for (const int cell : {0, 3})
                field[cell] += 1000;
            EXPECT_EQ(Mpi::sum(1), Mpi::size());
            std::vector<T> halfway = before;
            for (const int cell : {0, 3})
                halfway[cell] += 1000;
            EXPECT_EQ(field, halfway);
            control.endCellExchange(std::span(field));
            for (const int cell : {0, 3})
                field[cell] -= 1000;
            EXPECT_THAT(field, testing::ElementsAreArray(expected));
        };
        halves(0.0f);
        halves(0.0);

        std::vector<float> faces(expected.begin(), expected.end());
        control.fillRecvFaces(faces, -1);
        control.exchangeFaceField(faces);
        EXPECT_THAT(faces, testing::ElementsAreArray(expected));
    }
}
