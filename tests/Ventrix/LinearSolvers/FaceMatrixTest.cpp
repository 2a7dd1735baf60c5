#include "CFDGeometry/MGraph.h"
#include "Ventrix/LinearSolvers/MultiLevelMatrixData.h"
#include "Ventrix/LinearSolvers/SolveScope.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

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

/// Four cells. Faces that lack a cell, or join a cell to itself, stand first, between the others and last.
struct FourCells {
    CFDGeometry::MGraph graph{.faceLowCell = {-1, 0, 1, 1, 2, 3, -1}, .faceHighCell = {0, 1, 1, 2, -1, 2, 3}};
    FaceMatrix<float> matrix;
    const std::vector<float> sp{0.5f, 0.5f, 0.5f, 0.5f};
    const std::vector<float> x{1, 2, 3, 4};

    FourCells()
    {
        matrix.attachGraph(&graph);
        matrix.setCellCountAndAllocate(4);
        fill({10, 1, 20, 2, 30, 3, 40}, {50, 4, 60, 5, 70, 6, 80});
    }

    void fill(std::vector<float> aLow, std::vector<float> aHigh)
    {
        matrix.aLow = std::move(aLow);
        matrix.aHigh = std::move(aHigh);
        matrix.assembleCentralCoefficients(sp);
    }

    std::vector<float> product() const
    {
        std::vector<float> y(x.size());
        matrix.multiply(y, x);
        return y;
    }
};

} // namespace

TEST(FaceMatrix, SumsAndMultipliesOverTheFacesThatJoinTwoCells)
{
    FourCells cells;
    EXPECT_EQ(cells.matrix.ap, (std::vector<float>{1.5f, 6.5f, 11.5f, 3.5f}));
    EXPECT_EQ(cells.product(), (std::vector<float>{-0.5f, 3, 0.5f, 5}));
}

// Faces added to the graph count once the matrix is allocated or attached again, and before either: a walk then tests
// each face.
TEST(FaceMatrix, TakesUpFacesAddedToItsGraph)
{
    const struct {
        const char* how;
        bool attachAgain, allocate;
    } cases[] = {{"allocated", false, true}, {"attached again", true, true}, {"neither", false, false}};
    for (const auto& [how, attachAgain, allocate] : cases) {
        FourCells cells;
        cells.graph.faceLowCell.push_back(0);
        cells.graph.faceHighCell.push_back(3);
        if (attachAgain)
            cells.matrix.attachGraph(&cells.graph);
        if (allocate)
            cells.matrix.allocate();
        cells.fill({10, 1, 20, 2, 30, 3, 40, 7}, {50, 4, 60, 5, 70, 6, 80, 8});
        EXPECT_EQ(cells.matrix.ap, (std::vector<float>{8.5f, 6.5f, 11.5f, 11.5f})) << how;
        EXPECT_EQ(cells.product(), (std::vector<float>{-21.5f, 3, 0.5f, 29})) << how;
    }
}

// The factorised kernels leave out the rows that the last factorisation found fixed, and only those.
TEST(FaceMatrix, FactorisedKernelsFollowTheFixedRowsOfTheLastFactorisation)
{
    FourCells cells;
    const std::vector<float> b{1, 1, 1, 1};
    const auto expect = [&](std::vector<float> product, const char* what) {
        std::vector<float> y(4), r(4), z(4), residual(4);
        cells.matrix.multiplyFactorized(y, cells.x);
        EXPECT_EQ(y, product) << what;
        double norm = 0;
        for (std::size_t cell = 0; cell < residual.size(); ++cell) {
            residual[cell] = isFixedCoefficient(cells.matrix.ap[cell]) ? 0 : b[cell] - product[cell];
            norm += std::abs(residual[cell]);
        }
        EXPECT_EQ(cells.matrix.residualFactorized(r, b, cells.x), norm) << what;
        EXPECT_EQ(r, residual) << what;
        r.assign(4, -1);
        EXPECT_EQ(cells.matrix.residualAndForwardFactorized(r, z, b, cells.x), norm) << what;
        EXPECT_EQ(r, residual) << what;
    };
    cells.matrix.factorize();
    expect({-0.5f, 3, 0.5f, 5}, "no fixed row");

    cells.matrix.ap[2] = fixedCoefficient;
    cells.matrix.factorize();
    expect({-0.5f, 3, 0, 5}, "row 2 fixed");

    cells.matrix.ap[2] = 11.5f;
    cells.matrix.factorize();
    expect({-0.5f, 3, 0.5f, 5}, "fixed no more");
}

// Attached again, to another graph or to its own rewritten, with as many faces: the sums and the product follow the
// faces that join two cells now, not those of before. Of the faces that did, two now join a cell to itself.
TEST(FaceMatrix, WalksTheFacesOfTheGraphNowAttached)
{
    const CFDGeometry::MGraph first = graphOf(4, {0, -1, 1, 2, 2, 3, 0}, {1, 0, 2, 2, 3, -1, 3});
    const CFDGeometry::MGraph second = graphOf(4, {0, 1, 2, 2, 0, 3, 1}, {1, 2, 2, 3, 2, -1, 1});
    const std::vector<float> sp{0.5f, 0.25f, 0.125f, 0};
    for (const bool rewritten : {false, true}) {
        CFDGeometry::MGraph graph = first;
        FaceMatrix<float> matrix;
        matrix.attachGraph(&graph);
        matrix.setCellCountAndAllocate(4);
        matrix.aLow = {1, 100, 2, 100, 4, 100, 8};
        matrix.aHigh = {16, 100, 32, 100, 64, 100, 128};
        matrix.assembleCentralCoefficients(sp);
        EXPECT_THAT(matrix.ap, ElementsAre(9.5f, 18.25f, 36.125f, 192)) << rewritten;

        if (rewritten)
            graph = second;
        matrix.attachGraph(rewritten ? &graph : &second);
        matrix.setCellCountAndAllocate(4);
        matrix.aLow = {1, 2, 100, 4, 8, 100, 100};
        matrix.aHigh = {16, 32, 100, 64, 128, 100, 100};
        matrix.assembleCentralCoefficients(sp);
        EXPECT_THAT(matrix.ap, ElementsAre(9.5f, 18.25f, 164.125f, 64)) << rewritten;
        std::vector<float> y(4);
        matrix.multiply(y, std::vector<float>{1, 2, 3, 4});
        EXPECT_THAT(y, ElementsAre(-16.5f, 14.5f, 284.375f, 64)) << rewritten;
    }
}

namespace {

/// A block of 5 x 4 x 4 cells, numbered along x first, with its x faces, then its y faces, then its z faces, each
/// from its low to its high cell, and a face without a high cell before each cell's x faces. Those with another cell on
/// every side are the high cell of one face and the low cell of the next, three times over. `flipped` turns one inner
/// face, `backwards` lists the y faces of each row from its high end, and a face that joins a cell to itself comes
/// last.
CFDGeometry::MGraph blockGraph(bool flipped, bool backwards = false)
{
    constexpr int nx = 5, ny = 4, nz = 4;
    std::vector<int> low, high;
    const auto add = [&](int a, int b) {
        low.push_back(a);
        high.push_back(b);
    };
    const auto cellAt = [](int x, int y, int z) { return x + nx * (y + ny * z); };
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y < ny; ++y) {
            add(cellAt(0, y, z), -1);
            for (int x = 0; x + 1 < nx; ++x)
                add(cellAt(x, y, z), cellAt(x + 1, y, z));
        }
    for (int z = 0; z < nz; ++z)
        for (int y = 0; y + 1 < ny; ++y)
            for (int i = 0; i < nx; ++i) {
                const int x = backwards ? nx - 1 - i : i;
                add(cellAt(x, y, z), cellAt(x, y + 1, z));
            }
    for (int z = 0; z + 1 < nz; ++z)
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x)
                add(cellAt(x, y, z), cellAt(x, y, z + 1));
    add(7, 7);
    if (flipped) {
        const auto face = std::ranges::find(low, cellAt(2, 1, 1)).base() - low.data() + 1; // its high x face
        std::swap(low[face], high[face]);
    }
    return graphOf(nx * ny * nz, low, high);
}

/// sp and the face coefficients of each cell added in the order of the faces, from values that lose digits in any other.
template <class T>
void expectSumsInTheOrderOfTheFaces()
{
    for (const auto& [flipped, backwards] : {std::pair{false, false}, {true, false}, {false, true}}) {
        const CFDGeometry::MGraph graph = blockGraph(flipped, backwards);
        const int cells = graph.numberOfCells(), faces = graph.numberOfFaces();
        FaceMatrix<T> matrix;
        matrix.attachGraph(&graph);
        matrix.setCellCountAndAllocate(cells);
        std::uint32_t seed = 12345;
        const auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            const T mantissa = T(1) + T(seed >> 8) / T(1 << 24);
            return (seed & 1 ? -mantissa : mantissa) * std::pow(T(10), T(static_cast<int>(seed >> 4 & 15) - 7));
        };
        std::vector<T> sp(cells);
        for (int pass = 0; pass < 3; ++pass) {
            for (int face = 0; face < faces; ++face) {
                matrix.aLow[face] = next();
                matrix.aHigh[face] = next();
            }
            for (T& value : sp)
                value = next();
            std::vector<T> expected(cells, T(0)), reversed(cells, T(0));
            for (int face = 0; face < faces; ++face)
                if (const int low = graph.faceLowCell[face], high = graph.faceHighCell[face];
                    low >= 0 && high >= 0 && low != high) {
                    expected[low] += matrix.aLow[face];
                    expected[high] += matrix.aHigh[face];
                }
            for (int face = faces - 1; face >= 0; --face)
                if (const int low = graph.faceLowCell[face], high = graph.faceHighCell[face];
                    low >= 0 && high >= 0 && low != high) {
                    reversed[low] += matrix.aLow[face];
                    reversed[high] += matrix.aHigh[face];
                }
            for (int cell = 0; cell < cells; ++cell) {
                expected[cell] += sp[cell];
                reversed[cell] += sp[cell];
            }
            ASSERT_NE(expected, reversed) << "the values do not tell the orders apart";
            matrix.assembleCentralCoefficients(sp);
            EXPECT_EQ(matrix.ap, expected) << "flipped " << flipped << ", backwards " << backwards << ", pass " << pass;
        }
    }
}

} // namespace

// From the second sum on, each cell's own faces are summed, in the order of a walk over all the faces.
TEST(FaceMatrix, SumsTheCentralCoefficientsInTheOrderOfTheFaces)
{
    expectSumsInTheOrderOfTheFaces<float>();
    expectSumsInTheOrderOfTheFaces<double>();
}

// Attached again to a graph with as many faces, turned the other way, the sums follow it.
TEST(FaceMatrix, SumsOverTheFacesOfAGraphAttachedAgain)
{
    CFDGeometry::MGraph graph = blockGraph(false);
    FaceMatrix<float> matrix;
    matrix.attachGraph(&graph);
    matrix.setCellCountAndAllocate(graph.numberOfCells());
    std::ranges::fill(matrix.aLow, 1.0f);
    std::ranges::fill(matrix.aHigh, 100.0f);
    const std::vector<float> sp(graph.numberOfCells(), 0.0f);
    for (int pass = 0; pass < 2; ++pass)
        matrix.assembleCentralCoefficients(sp);
    const int corner = 0, opposite = graph.numberOfCells() - 1;
    EXPECT_EQ(matrix.ap[corner], 3);
    EXPECT_EQ(matrix.ap[opposite], 300);
    std::swap(graph.faceLowCell, graph.faceHighCell);
    graph.buildCellFaceLists(graph.numberOfCells());
    matrix.attachGraph(&graph);
    for (int pass = 0; pass < 2; ++pass) {
        matrix.assembleCentralCoefficients(sp);
        EXPECT_EQ(matrix.ap[corner], 300) << pass;
        EXPECT_EQ(matrix.ap[opposite], 3) << pass;
    }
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

// Row 3 has two entries in each triangle and no neighbour next to it, and each of its products is -0: of x = -0, or of
// a coefficient of -0. Their sum is -0 then, and the factorised kernels add nothing else to it, so the zeros of A x and
// of b - A x keep their signs. The faces join the cells in either orientation.
TEST(FaceMatrix, FactorisedKernelsSumARowOfNegativeZerosToNegativeZero)
{
    const std::vector<std::array<int, 2>> joined{{0, 3}, {1, 3}, {3, 5}, {3, 6}};
    const auto coefficient = [](int row, int column) {
        return row == 3 && (column == 1 || column == 6) ? -0.0f : 1.0f;
    };
    for (const bool lowCellsFirst : {true, false}) {
        std::vector<int> low, high;
        for (const auto [first, second] : joined) {
            const bool flipped = !lowCellsFirst && second != 5;
            low.push_back(flipped ? second : first);
            high.push_back(flipped ? first : second);
        }
        const CFDGeometry::MGraph graph = graphOf(7, low, high);
        FaceMatrix<float> matrix;
        matrix.attachGraph(&graph);
        matrix.setCellCountAndAllocate(7);
        for (std::size_t face = 0; face < low.size(); ++face) {
            matrix.aLow[face] = coefficient(low[face], high[face]);
            matrix.aHigh[face] = coefficient(high[face], low[face]);
        }
        matrix.ap.assign(7, 4.0f);
        matrix.factorize();

        const std::vector<float> x{-0.0f, 1, -0.0f, -0.0f, -0.0f, -0.0f, 1};
        std::vector<float> b(7, 1.0f), y(7), r(7), z(7);
        b[3] = -0.0f;
        matrix.multiplyFactorized(y, x);
        EXPECT_EQ(y[3], 0.0f) << lowCellsFirst;
        EXPECT_FALSE(std::signbit(y[3])) << lowCellsFirst; // 4 (-0) - (-0)
        matrix.residualFactorized(r, b, x);
        EXPECT_EQ(r[3], 0.0f) << lowCellsFirst;
        EXPECT_TRUE(std::signbit(r[3])) << lowCellsFirst; // -0 - (+0)
        r.assign(7, 1.0f);
        matrix.residualAndForwardFactorized(r, z, b, x);
        EXPECT_TRUE(std::signbit(r[3])) << lowCellsFirst;
    }
}

// The cells are sized before the graph is looked at, and the face coefficients are left as they were when it fails.
TEST(FaceMatrix, RefusesAMissingGraphAndOneOfAnotherNumberOfCells)
{
    const auto messageOf = [](FaceMatrix<float>& matrix, int cells) {
        try {
            matrix.setCellCountAndAllocate(cells);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    FaceMatrix<float> alone;
    EXPECT_EQ(messageOf(alone, 3), "Please attach connectivity!");
    EXPECT_THAT(alone.ap, ElementsAre(0, 0, 0));
    EXPECT_TRUE(alone.aLow.empty() && alone.aHigh.empty());

    const CFDGeometry::MGraph pair = graphOf(2, {0}, {1});
    FaceMatrix<float> other;
    other.attachGraph(&pair);
    EXPECT_EQ(messageOf(other, 3), "Inconsistent multi level matrix data!");
    EXPECT_THAT(other.ap, ElementsAre(0, 0, 0));
    EXPECT_TRUE(other.aLow.empty() && other.aHigh.empty());
    EXPECT_EQ(messageOf(other, 2), "no error");
    EXPECT_THAT(other.aLow, ElementsAre(0));
}

// Of each face its two cells with their coefficients; a matrix without faces has only the heading.
TEST(FaceMatrix, WritesItsDumpAndSummary)
{
    const CFDGeometry::MGraph pair = graphOf(2, {0}, {1});
    FaceMatrix<float> matrix;
    matrix.attachGraph(&pair);
    matrix.setCellCountAndAllocate(2);
    matrix.aLow = {1.5f};
    matrix.aHigh = {2};
    std::ostringstream dump, summary;
    matrix.writeMatrixDump(dump);
    matrix.writeMatrixSummary(summary);
    EXPECT_EQ(dump.str(), "Matrix Data: \nnFaces= 1\nlCell= 0 lCoeff= 1.5\nhCell= 1 hCoeff= 2\n");
    EXPECT_EQ(summary.str(), "      Number Of Cells= 2\n      Number Of Faces= 1\n");

    const CFDGeometry::MGraph single = graphOf(1, {}, {});
    FaceMatrix<float> one;
    one.attachGraph(&single);
    one.setCellCountAndAllocate(1);
    std::ostringstream empty;
    one.writeMatrixDump(empty);
    EXPECT_EQ(empty.str(), "Matrix Data: \nnFaces= 0\n");
}

// Fixed rows (ap of 1e10 or more) give 0 in the product whatever x is; the diagonal solve divides every row and clears
// b at the fixed ones only, and the fixed-row solve touches the fixed rows alone.
TEST(FaceMatrix, FixedRowsInTheProductAndTheDiagonalSolves)
{
    const CFDGeometry::MGraph pair = graphOf(2, {0}, {1});
    FaceMatrix<float> matrix;
    matrix.attachGraph(&pair);
    matrix.setCellCountAndAllocate(2);
    matrix.ap = {2, 1e10f};
    matrix.aLow = {1};
    matrix.aHigh = {1};
    std::vector<float> y(2), x{3, 5};
    matrix.multiply(y, x);
    EXPECT_THAT(y, ElementsAre(2 * 3 - 5, 0));

    std::vector<float> b{4, 2e10f}, solved(2, -1);
    matrix.solveDiagonal(solved, b);
    EXPECT_THAT(solved, ElementsAre(2, 2));
    EXPECT_THAT(b, ElementsAre(4, 0));

    b = {4, 2e10f};
    solved = {-1, -1};
    matrix.solveFixedCells(solved, b);
    EXPECT_THAT(solved, ElementsAre(-1, 2));
    EXPECT_THAT(b, ElementsAre(4, 0));
}

// Each fine cell takes the mean of its neighbours' coarse values weighted by its own coefficients, a neighbour of its
// own aggregate with that aggregate's value; a cell whose weights sum to nothing keeps its own coarse value, and a cell
// of no aggregate 0.
TEST(FaceMatrix, InterpolatesTheCoarseValuesOfTheNeighboursByTheirWeights)
{
    const CFDGeometry::MGraph chain = graphOf(4, {0, 1, 2}, {1, 2, 3});
    FaceMatrix<float> matrix;
    matrix.attachGraph(&chain);
    matrix.setCellCountAndAllocate(4);
    matrix.aLow = {1, 1, 0};
    matrix.aHigh = {3, 1, 0};
    const std::vector<int> coarseIndex{0, 0, 1, -1};
    const std::vector<float> coarse{10, 20};
    std::vector<float> fine(4, -1);
    matrix.interpolate(fine, coarseIndex, coarse);
    // Cell 1: 3 x 10 from cell 0 of its own aggregate and 1 x 20 from cell 2; cell 2: only cell 1 weighs, by 1.
    EXPECT_THAT(fine, ElementsAre(10, 12.5f, 10, 0));

    matrix.aHigh = {3, 0, 0};
    matrix.interpolate(fine, coarseIndex, coarse);
    EXPECT_EQ(fine[2], 20);
}
