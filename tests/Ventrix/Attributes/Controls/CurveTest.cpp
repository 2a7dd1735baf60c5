#include "Ventrix/Attributes/Controls/Curve.h"

#include "Support/Records.h"

#include <random>

using namespace Ventrix;
using namespace Support;

namespace {

constexpr CurveEnds extrapolated{.extrapolateLow = true, .extrapolateHigh = true};
constexpr CurveEnds wrapped{.wrap = true};
const Curve ramp{{0, 10}, {10, 20}};
const Curve step{{0, 0}, {1, 0}, {1, 1}, {2, 1}};

} // namespace

TEST(Curve, Evaluates)
{
    const struct {
        Curve curve;
        CurveEnds ends;
        float x, y;
    } cases[] = {
        {{}, {}, 1, 0},
        {ramp, {}, 2.5f, 12.5f},
        {ramp, {}, -1, 10},
        {ramp, {}, 12, 20},
        {ramp, extrapolated, -1, 9},
        {ramp, extrapolated, 12, 22},
        {ramp, wrapped, 12, 12},
        {ramp, wrapped, -3, 17},
        {ramp, wrapped, 30, 20},
        {ramp, wrapped, -20, 10},
        {step, {}, 1, 1},
        {step, {}, 0.999f, 0},
        {{{3, 7}}, wrapped, 9, 7},
        {{{3, 7}}, extrapolated, 9, 7},
        {ramp, wrapped, 0x1p100f, 16}, // 2^100 ends in the digit 6, and absorbs any period that is subtracted from it
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(c.curve.evaluate(c.x, c.ends), c.y) << "at " << c.x;
}

TEST(Curve, AverageMatchesTheMidpointRule)
{
    const Curve curves[] = {{{1, 2}, {2, 5}, {2, -1}, {4, 3}, {7, 0}}, {{0, 1}, {0, 4}, {3, 2}, {3, 0}}, {{3, 7}}};
    std::mt19937 random(1);
    std::uniform_real_distribution<float> position(-15, 25);
    for (const Curve& curve : curves) {
        for (const CurveEnds ends : {CurveEnds{}, extrapolated, wrapped}) {
            for (int trial = 0; trial < 20; ++trial) {
                const float a = trial < 4 ? float(trial) : position(random); // also exactly on points and steps
                const float b = position(random);
                constexpr int n = 20000;
                double sum = 0;
                for (int i = 0; i < n; ++i)
                    sum += curve.evaluate(a + (b - a) * (i + 0.5f) / n, ends);
                EXPECT_NEAR(curve.average(a, b, ends), sum / n, 5e-3) << a << " to " << b;
            }
        }
    }
    EXPECT_EQ(ramp.average(2, 2), 12);
}

TEST(Curve, InverseAndSlope)
{
    const Curve peak{{0, 1}, {2, 5}, {4, 0}};
    EXPECT_FLOAT_EQ(peak.inverse(2), 0.5f);
    EXPECT_EQ(peak.inverse(6), 2);
    EXPECT_EQ(peak.inverse(-1), 4);
    EXPECT_EQ((Curve{{1, 5}, {2, 1}}.inverse(3)), 0);
    for (const auto& [x, slope] : {std::pair{-1.0f, 2.0f}, {1.0f, 2.0f}, {2.0f, -2.5f}, {9.0f, -2.5f}})
        EXPECT_EQ(peak.slope(x), slope);
    EXPECT_EQ(step.slope(1), 0);
}

TEST(Curve, SumKeepsThePointsAndStepsOfBoth)
{
    Curve sum = step;
    sum.add({{0.5f, 2}, {1, 4}, {3, 0}}, 0.5f);
    EXPECT_EQ(sum, (Curve{{0, 1}, {0.5f, 1}, {1, 2}, {1, 3}, {2, 2}, {3, 1}}));
}

TEST(Curve, RefusesBadPoints)
{
    const std::pair<const char*, const char*> cases[] = {
        {"2\n1 0\n0 0\n", "Ventrix: Invalid ordering in Curve object"},
        {"3\n1 0\nnan 0\n0 0\n", "Ventrix: Invalid ordering in Curve object"},
        {"1000000001\n", "Error reading Curve number of values"},
        {"-1\n", "Error reading Curve number of values"},
        {"2\n1 0\n", "invalid stold argument"},
    };
    for (const auto& [text, error] : cases) {
        std::istringstream in(text);
        EXPECT_EQ(errorOf([&] { Curve().read(in); }), error);
    }
    EXPECT_THROW((void)ramp.scaled(-1, 1), std::runtime_error);
}
