#include "Ventrix/LinearSolvers/Equations.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

using namespace Ventrix;

// The passes with which a solve begins go eight and 32 rows at a time; each row must come out as it does alone, with
// the fixed rows in whole blocks, in part of one and in the rows left over. Each block of 32 is asked as a whole
// whether it holds a fixed row: those of the first two hold one only past their first eight rows. The last row is
// fixed where the count is odd and free where it is even.
TEST(VectorKernels, TheFirstPassesOfASolveTakeEachRowAsItWouldAlone)
{
    for (const std::size_t count : {3, 8, 31, 32, 45, 64, 77, 100}) {
        SCOPED_TRACE(count);
        std::vector<float> ap(count), b(count), x(count), y(count);
        for (std::size_t i = 0; i < count; ++i) {
            const bool fixed =
                i == 13 || i == 59 || (i >= 64 && i < 72) || i == 90 || (count % 2 == 1 && i + 1 == count);
            ap[i] = fixed ? 3 * fixedCoefficient : 6.5f + static_cast<float>(i % 3);
            b[i] = (i % 2 ? -1.0f : 1.0f) * (0.3f + static_cast<float>(i % 7));
            x[i] = i % 4 == 0 ? 0.0f : 0.125f * static_cast<float>(i % 5) - 0.25f;
            y[i] = 0.7f * static_cast<float>(i % 9) - 2.0f;
        }
        const AllCells cells{count};

        std::vector<float> settledX = x, settledB = b;
        solveFixedRows(cells, ap.data(), settledX.data(), settledB.data());
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const bool fixed = isFixedCoefficient(ap[i]);
            EXPECT_EQ(settledX[i], fixed ? b[i] / ap[i] : x[i]) << i;
            EXPECT_EQ(settledB[i], fixed ? 0.0f : b[i]) << i;
            bits |= std::bit_cast<std::uint32_t>(y[i]);
        }
        EXPECT_EQ(orOfBits(cells, y.data()), bits);
        // A single entry that is not 0, wherever it lies, is seen: it is what tells a solve that x is not all 0.
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<float> one(count);
            one[i] = -1e-41f;
            EXPECT_EQ(orOfBits(cells, one.data()), std::bit_cast<std::uint32_t>(one[i])) << i;
        }

        std::vector<float> fromY(count), fromConstant(count), inPlace = y;
        const double normY = freeRowsDifference(cells, ap.data(), b.data(), y.data(), fromY.data());
        const double normConstant = freeRowsDifference(cells, ap.data(), b.data(), 0.5f, fromConstant.data());
        EXPECT_EQ(freeRowsDifference(cells, ap.data(), b.data(), inPlace.data(), inPlace.data()), normY);
        for (std::size_t i = 0; i < count; ++i) {
            const bool fixed = isFixedCoefficient(ap[i]);
            EXPECT_EQ(fromY[i], fixed ? 0.0f : b[i] - y[i]) << i;
            EXPECT_EQ(fromConstant[i], fixed ? 0.0f : b[i] - 0.5f) << i;
        }
        EXPECT_EQ(inPlace, fromY);
        EXPECT_EQ(normY, l1Norm(cells, fromY.data()));
        EXPECT_EQ(normConstant, l1Norm(cells, fromConstant.data()));
        EXPECT_GT(normY, 0);
    }
}

// The dot products widen the low and the high half of eight entries apart. With small whole numbers every product and
// every sum is exact, so that each must be the exact value whatever the order of the sums.
TEST(VectorKernels, TheDotProductsTakeEveryEntryOnce)
{
    for (const std::size_t count : {5, 8, 21, 64}) {
        SCOPED_TRACE(count);
        std::vector<float> x(count), y(count), z(count);
        double xz = 0, yz = 0;
        for (std::size_t i = 0; i < count; ++i) {
            x[i] = static_cast<float>(i % 7) - 3;
            y[i] = static_cast<float>(i % 11) + 1;
            z[i] = static_cast<float>(i + 1);
            xz += double{x[i]} * z[i];
            yz += double{y[i]} * z[i];
        }
        const AllCells cells{count};
        EXPECT_EQ(dotProduct(cells, x.data(), z.data()), xz);
        double first = 0, second = 0;
        dotProducts(cells, x.data(), y.data(), z.data(), first, second);
        EXPECT_EQ(first, xz);
        EXPECT_EQ(second, yz);
    }
}
