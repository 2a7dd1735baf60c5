#include "Ventrix/Turbulence/LogLaw.h"
#include "Ventrix/Turbulence/LowReKETurbulence.h"
#include "Ventrix/Turbulence/WallLawTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace Ventrix {
namespace {

TEST(LogLaw, FiveStepsFindTheFrictionFromTheSublayerToAWideDuct)
{
    const LogLaw law;
    for (const float yPlus : {12.0f, 100.0f, 1e4f}) {
        const float uPlus = std::log(law.constant * yPlus + 1.01f) / law.kappa, reynolds = uPlus * yPlus;
        float root = std::sqrt(std::min(1 / std::sqrt(reynolds), 0.003f));
        law.solve({&reynolds, 1}, {&root, 1});
        EXPECT_NEAR(root * uPlus, 1, 1e-5) << "y+ " << yPlus;
    }
}

TEST(LogLaw, SolvesEveryFaceOfALongListAsItWouldAlone)
{
    // More faces than one block holds, and a part block at the end: each must come out as if solved by itself.
    const LogLaw law;
    std::vector<float> reynolds(600), roots(600);
    for (std::size_t i = 0; i < reynolds.size(); ++i) {
        reynolds[i] = std::pow(10.0f, 0.5f + 0.01f * static_cast<float>(i));
        roots[i] = std::sqrt(std::min(1 / std::sqrt(reynolds[i]), 0.003f));
    }
    std::vector<float> alone = roots;
    for (std::size_t i = 0; i < reynolds.size(); ++i)
        law.solve({&reynolds[i], 1}, {&alone[i], 1});
    law.solve(reynolds, roots);
    for (std::size_t i = 0; i < roots.size(); ++i)
        ASSERT_EQ(roots[i], alone[i]) << "face " << i;
    law.solve({}, {});
}

TEST(LogLaw, RoughnessActsWithoutJumpsFromSmoothToFullyRough)
{
    EXPECT_EQ(roughnessDivisor(1, 0.5f), 1);
    EXPECT_NEAR(roughnessDivisor(2.26f, 0.5f), 1, 1e-3);
    EXPECT_NEAR(roughnessDivisor(20, 0.5f), 6.434, 0.01);
    EXPECT_NEAR(roughnessDivisor(89.99f, 0.5f), 46, 0.01);
    EXPECT_EQ(roughnessDivisor(200, 0.5f), 101);
}

TEST(WallLawTable, BothLawsRunFromTheSublayerToTheLogarithm)
{
    WallLawTable table;
    for (const auto law : {WallLawTable::Law::TwoLayer, WallLawTable::Law::Spalding}) {
        table.law = law;
        table.build();
        EXPECT_EQ(table.viscosityRatio(0), 0);
        EXPECT_NEAR(table.yPlus(4), 2, 0.03);
        EXPECT_NEAR(table.interpolatedYPlus(1e-4), 0.01, 1e-6);
        EXPECT_NEAR(table.viscosityRatio(4), 0, 0.01);
        // In the buffer layer the laws part: at Re = 100 the sublayer of the two-layer law still holds, y+ = u+ = 10,
        // where Spalding's series (to its fourth-order term) gives the first point beyond, u+ = 9.0736 and y+ = 11.036.
        EXPECT_NEAR(table.yPlus(100), law == WallLawTable::Law::TwoLayer ? 10 : 11.036, 1e-3);

        constexpr double yPlus = 600;
        const double reynolds = yPlus * std::log(9 * yPlus) / 0.431;
        EXPECT_NEAR(table.yPlus(reynolds), yPlus, 0.02 * yPlus);
        EXPECT_NEAR(table.viscosityRatio(reynolds), 0.431 * yPlus, 0.03 * 0.431 * yPlus);
        for (const int guess : {0, 500, 1000})
            EXPECT_EQ(table.find(reynolds, guess), table.find(reynolds));
        EXPECT_EQ(table.yPlus(1e12), table.yPlusAt(1000));
    }
}

TEST(LowReynoldsDamping, IsFiniteAtTheWallAndVanishesFarFromIt)
{
    for (const int type : {0, 1, 2}) {
        const Damping atWall = lowReynoldsDamping(type, 0, 0), far = lowReynoldsDamping(type, 1e6f, 1e4f);
        EXPECT_EQ(atWall.fMu, 0);
        EXPECT_TRUE(std::isfinite(atWall.f1) && std::isfinite(atWall.f2));
        for (const float factor : {far.fMu, far.f1, far.f2})
            EXPECT_NEAR(factor, 1, 1e-3);
    }
}

} // namespace
} // namespace Ventrix
