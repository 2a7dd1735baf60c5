#include "CFDGeometry/MGraph.h"
#include "Ventrix/LinearSolvers/MultiLevelMatrixData.h"
#include "Ventrix/LinearSolvers/SolveScope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

using namespace Ventrix;
using testing::ElementsAre;

namespace {

CFDGeometry::MGraph graphOf(int cells, std::vector<int> low, std::vector<int> high)
{
    CFDGeometry::MGraph graph;
    graph.faceLowCell = std::move(low);
    graph.faceHighCell = std::move(high);
    graph.buildCellFaceLists(cells);
    return graph;
}

/// The residual of two cells joined by a face, with b = (-0, 1), from x; denormals flushed if asked.
template <class T>
std::vector<T> residualOfPair(std::vector<T> x, bool flushed)
{
    const CFDGeometry::MGraph graph = graphOf(2, {0}, {1});
    FaceMatrix<T> matrix;
    matrix.attachGraph(&graph);
    matrix.setCellCountAndAllocate(2);
    matrix.ap = {2, 2};
    matrix.aLow = {1};
    matrix.aHigh = {1};
    const std::vector<T> b{-T(0), 1};
    std::vector<T> r(2, T(7));
    std::optional<FlushDenormals> flush;
    if (flushed)
        flush.emplace();
    matrix.residual(r, b, x);
    return r;
}

template <class T>
void expectResidualOfDenormalStart()
{
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
    const auto bitsOf = [](const std::vector<T>& values) {
        std::vector<Bits> bits;
        for (const T value : values)
            bits.push_back(std::bit_cast<Bits>(value));
        return bits;
    };
    const T tiny = std::numeric_limits<T>::denorm_min();
    // Flushed, a start of denormals is a start of zeros, to the sign of each zero in r.
    EXPECT_EQ(bitsOf(residualOfPair<T>({-tiny, 0}, true)), bitsOf(residualOfPair<T>({0, 0}, true)));
    EXPECT_TRUE(std::signbit(residualOfPair<T>({-tiny, 0}, true)[0]));
    // Not flushed, it is not: b - A x to the last bit.
    EXPECT_EQ(residualOfPair<T>({-tiny, 0}, false), (std::vector<T>{2 * tiny, 1 - tiny}));
}

} // namespace

// Faces to the outside and from a cell to itself stand between the faces that count, and take no part.
TEST(FaceMatrix, SumsTheDiagonalOverTheFacesThatJoinTwoCellsOfTheGraphNowAttached)
{
    const CFDGeometry::MGraph first = graphOf(4, {0, -1, 1, 2, 2, 3, 0}, {1, 0, 2, 2, 3, -1, 3});
    FaceMatrix<float> matrix;
    matrix.attachGraph(&first);
    matrix.setCellCountAndAllocate(4);
    matrix.aLow = {1, 100, 2, 100, 4, 100, 8};
    matrix.aHigh = {16, 100, 32, 100, 64, 100, 128};
    const std::vector<float> sp{0.5f, 0.25f, 0.125f, 0};
    matrix.assembleCentralCoefficients(sp);
    EXPECT_THAT(matrix.ap, ElementsAre(9.5f, 18.25f, 36.125f, 192));

    // Another graph with as many faces: the sums follow it, not the faces found in the first.
    const CFDGeometry::MGraph second = graphOf(4, {0, 1, 2, -1, 0, 1, 3}, {1, 2, 3, 2, 2, 1, -1});
    matrix.attachGraph(&second);
    matrix.setCellCountAndAllocate(4);
    matrix.aLow = {1, 2, 4, 100, 8, 100, 100};
    matrix.aHigh = {16, 32, 64, 100, 128, 100, 100};
    matrix.assembleCentralCoefficients(sp);
    EXPECT_THAT(matrix.ap, ElementsAre(9.5f, 18.25f, 164.125f, 64));
}

// Four cells in a row, two aggregates, one coarse face. An excluded cell takes its faces out of the coarse
// coefficients and anchors its neighbours' rows instead, in either orientation of the coarse face.
TEST(FaceMatrix, SumsCoarseCoefficientsOverTheFacesBetweenAggregatesLeavingOutExcludedCells)
{
    const CFDGeometry::MGraph fineGraph = graphOf(4, {0, 1, 2}, {1, 2, 3});
    const CFDGeometry::MGraph coarseGraph = graphOf(2, {0}, {1});
    const std::vector<std::uint8_t> isHalo(4, 0);
    const struct {
        std::vector<int> coarseIndex;
        std::vector<std::uint8_t> excluded;
        float coarseLow, coarseHigh;
        std::vector<float> coarseSp;
    } cases[] = {
        {{0, 0, 1, 1}, {}, 2, 20, {0, 0}},
        {{1, 1, 0, 0}, {}, 20, 2, {0, 0}},
        {{0, 0, 1, 1}, {0, 1, 0, 0}, 0, 0, {1, 20}},
        {{1, 1, 0, 0}, {0, 1, 0, 0}, 0, 0, {20, 1}},
        {{0, 0, 1, 1}, {0, 0, 0, 1}, 2, 20, {0, 3}},
    };
    for (const auto& test : cases) {
        FaceMatrix<float> fine;
        fine.attachGraph(&fineGraph);
        fine.setCellCountAndAllocate(4);
        fine.aLow = {1, 2, 3};
        fine.aHigh = {10, 20, 30};
        FaceMatrix<float> coarse;
        coarse.attachGraph(&coarseGraph);
        coarse.setCellCountAndAllocate(2);
        std::vector<float> coarseSp(2, 0);
        // Twice, so that the second takes the links found by the first.
        for (int pass = 0; pass < 2; ++pass) {
            std::ranges::fill(coarseSp, 0);
            fine.agglomerate(coarse, {test.coarseIndex, isHalo, test.excluded, false, coarseSp});
            EXPECT_THAT(coarse.aLow, ElementsAre(test.coarseLow));
            EXPECT_THAT(coarse.aHigh, ElementsAre(test.coarseHigh));
            EXPECT_EQ(coarseSp, test.coarseSp);
        }
    }
}

// Most solves start from zero, and a start vector that the flushed arithmetic reads as zero is one.
TEST(FaceMatrix, TakesAStartOfDenormalsAsZeroWhereTheyAreFlushed)
{
    expectResidualOfDenormalStart<float>();
    expectResidualOfDenormalStart<double>();
}
