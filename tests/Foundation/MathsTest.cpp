#include "Foundation/Maths/BoxCorners.h"
#include "Foundation/Maths/NearlyEqual.h"
#include "Foundation/Maths/Psychrometry.h"
#include "Support/Verify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Psychrometry;

namespace {

constexpr double atmosphere = 101325;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

double densityAt(double temperature)
{
    return atmosphere / (287.055 * (temperature + 273.15));
}

} // namespace

TEST(Psychrometry, SaturationPressureMatchesTheSteamTables)
{
    Support::verifyRelative("saturation_pressure_0.01C", saturationVapourPressure(0.01), 611.66, 5e-4);
    Support::verifyRelative("saturation_pressure_20C", saturationVapourPressure(20), 2339.2, 5e-4);
    Support::verifyRelative("saturation_pressure_50C", saturationVapourPressure(50), 12352, 5e-4);
    Support::verifyRelative("saturation_pressure_100C", saturationVapourPressure(100), 101418, 5e-4);
    EXPECT_NEAR(saturationVapourPressure(122.474), 214761, 1);
    EXPECT_NEAR(saturationVapourPressure(122.475), 214767, 1);
    EXPECT_NEAR(saturationVapourPressure(150), 482093, 1);
}

TEST(Psychrometry, RoomAirMatchesTheChart)
{
    const double humidity = specificHumidity(0.5 * saturationVapourPressure(25), atmosphere);
    const double density = densityAt(25);
    Support::verify("dew_point_25C_50pc", dewPointTemperature(humidity, 25, density), 13.9, 0.05);
    Support::verify("wet_bulb_25C_50pc", wetBulbTemperature(humidity, 25, density), 17.9, 0.05);
    // The chart's humidity ratios: 9.88 g/kg, and 12.85 g/kg when saturated at the wet bulb.
    EXPECT_NEAR(adiabaticSaturationUptake(humidity, 25, density), 0.01285 / 1.01285 - 0.00988 / 1.00988, 2e-5);
}

TEST(Psychrometry, HumidifyingKeepsTheEnthalpy)
{
    const auto enthalpy = [](double t, double q) { return 1006 * t + q / (1 - q) * (2501000 + 1805 * t); };
    for (const double percent : {10.0, 60.0, 100.0}) {
        const double t = humidifiedAirTemperature(0.006, 35, densityAt(35), percent);
        const double reached = specificHumidity(percent / 100 * saturationVapourPressure(t), atmosphere);
        EXPECT_NEAR(enthalpy(t, reached), enthalpy(35, 0.006), 3) << percent;
    }
}

TEST(Psychrometry, WildInputIsLimited)
{
    EXPECT_EQ(wetBulbTemperature(-1, 150, 1), wetBulbTemperature(0, 100, 1));
    EXPECT_EQ(dewPointTemperature(notANumber, 20, 1.2), dewPointTemperature(1e-7, 20, 1.2));
    EXPECT_NEAR(wetBulbTemperature(0, 20, densityAt(20)), 5.8, 0.1);
    // No temperature below 50 K reaches the first formula, which has no value at or below absolute zero.
    for (const double temperature : {-273.15, -300.0})
        EXPECT_EQ(saturationVapourPressure(temperature), saturationVapourPressure(50 - 273.15)) << temperature;
}

TEST(NearlyEqual, ComparesByRatioExceptAgainstZero)
{
    const struct {
        double a, b;
        bool equal;
    } cases[] = {{1, 1 + 5e-7, true},        {1, 1 + 2e-6, false},   {1e30, 1.0000005e30, true}, {0, 1e-7, true},
                 {-2e-6, 0, false},          {1e-9, -1e-9, false},   {1e-300, 1e-305, true},     {1e300, 1e-200, false},
                 {HUGE_VAL, HUGE_VAL, true}, {notANumber, 1, false}, {0, notANumber, false},     {0, 1e-6, false}};
    for (const auto& c : cases)
        EXPECT_EQ(Utilities::nearlyEqual(c.a, c.b, 1e-6), c.equal) << c.a << ' ' << c.b;

    // Without a tolerance, as attributes compare their values: only equal values, or two too small for a ratio.
    const struct {
        float a, b;
        bool equal;
    } exact[] = {{1e-39f, 5e-40f, true}, {0, 1e-39f, false}, {2, 2, true}, {1, std::nextafter(1.0f, 2.0f), false}};
    for (const auto& c : exact)
        EXPECT_EQ(Utilities::nearlyEqual(c.a, c.b, 0.0f), c.equal) << c.a << ' ' << c.b;
}

TEST(BoxCorners, ProjectsOntoTheFaceOfTheDominantAxis)
{
    using Point = std::array<double, 3>;
    const auto corners = Utilities::boxCornerPoints(Point{0, 0, 0}, Point{1, 2, 3});
    EXPECT_EQ(corners[5], (Point{1, 0, 3}));
    // Each coordinate is one of the two given, not the low one moved by the box's size.
    const auto across = Utilities::boxCornerPoints(Point{-0.3, -0.3, 0}, Point{0.1, 0.1, 1});
    EXPECT_EQ(across[1], (Point{0.1, -0.3, 0}));
    EXPECT_EQ(across[6], (Point{-0.3, 0.1, 1}));

    const struct {
        Point start, direction;
        std::optional<Point> hit;
    } cases[] = {{{0.5, 1, 1}, {-2, 1, 0}, Point{0, 1.25, 1}},
                 {{0, 1.5, 1}, {1, 1, 0}, Point{0.5, 2, 1}}, // a tie goes to the later axis
                 {{0.5, 1, 1}, {1, 1, 0}, {}},
                 {{2, 1, 1}, {1, 0, 0}, {}},
                 {{-1, 1, 1}, {-1, 0, 0}, {}}, // beyond the low face, going away
                 {{0.5, 1, 1}, {0, 0, 0}, {}}};
    for (const auto& c : cases) {
        Point hit{};
        EXPECT_EQ(Utilities::projectOntoBoxFace(corners, c.start, c.direction, hit), c.hit.has_value());
        EXPECT_EQ(hit, c.hit.value_or(c.start));
    }
}
