#include "Ventrix/LinearSolvers/Equations.h"
#include "Ventrix/LinearSolvers/VectorKernels.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

using namespace Ventrix;

// The passes with which a solve begins go eight and 32 rows at a time; each row must come out as it does alone, with
// the fixed rows in whole blocks, in part of one and in the rows left over.
TEST(VectorKernels, TheFirstPassesOfASolveTakeEachRowAsItWouldAlone)
{
    for (const std::size_t count : {3, 8, 31, 32, 45, 64, 77, 100}) {
        SCOPED_TRACE(count);
        std::vector<float> ap(count), b(count), x(count), y(count);
        for (std::size_t i = 0; i < count; ++i) {
            const bool fixed = i % 29 == 5 || i + 1 == count || (i >= 64 && i < 72);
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
