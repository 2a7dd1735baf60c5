// The balances of radiating surfaces alone. The references were found apart from the solvers, by bisection: on the
// temperature of the wall's middle, each surface found by bisection for a given middle; the slopes are central
// differences of that.

#include "RadiationCases.h"
#include "Ventrix/Radiation/SurfaceTemperatures.h"
#include "Ventrix/Variables/EnvironmentBoundary.h"

namespace {

using namespace Support;
using namespace Ventrix;

/// A grey surface that sees black surroundings, tied to air.
SurfaceBalance surface(double emissivity, double surroundings, double conductance, double air, double heat = 0)
{
    SurfaceBalance balance{emissivity > 0 ? RadiantExchange::with(surroundings, emissivity) : RadiantExchange{}};
    balance.tie(conductance, air);
    balance.supply += heat;
    return balance;
}

/// The core from its heat capacity, previous temperature and imposed heat.
SurfaceBalance core(double capacity, double previous, double heat)
{
    SurfaceBalance core;
    core.tie(capacity, previous);
    core.supply += heat;
    return core;
}

TEST(ThinWall, BalancesBothSurfacesAndTheMiddle)
{
    struct Case {
        const char* name;
        SurfaceBalance core;
        std::array<ThinWallSide, 2> sides;
        double middle;
        std::array<double, 2> surfaces, slopes;
    };
    const SurfaceBalance warm = surface(0.9, 350, 5, 300), cool = surface(0.5, 260, 3, 280);
    const Case cases[] = {
        {"steady", core(0, 0, 50), {{{warm, 100}, {cool, 100}}}, 313.77573242986,
         {315.59192730970926, 311.45953755001085}, {3.538951437747073, 2.427508848825255}},
        {"stores-heat", core(1000, 310, 0), {{{warm, 20}, {surface(0, 0, 8, 280), 40}}}, 309.9567706731385,
         {317.7808945544466, 304.9639755609488}, {4.197721996206383, 6.622835366670188}},
        {"one-side-on-the-middle", core(0, 0, -20), {{{warm, infiniteConductance}, {cool, 50}}}, 311.62629858545245,
         {311.62629858545245, 307.4979539007668}, {3.5092915962309235, 2.416824538727269}},
        {"perfect-contact", core(200, 300, 100), {{{warm, infiniteConductance}, {cool, infiniteConductance}}},
         301.3495784439093, {301.3495784439093, 301.3495784439093}, {4.8846277422853746, 2.9584659870920405}},
    };
    for (const auto& [name, middle, sides, reference, surfaces, slopes] : cases) {
        // From far off both ways: the first start lies below the answer, the second above.
        for (const double start : {250.0, 400.0}) {
            const ThinWallTemperatures result = thinWallTemperatures(0.001, middle, sides, {start, start});
            const std::string figure = std::string("thin-wall-") + name + "/" + std::to_string(int(start));
            // The last step is below 0.001 of the temperature, which leaves far less than that.
            verify(figure, result.core, reference, 1e-3);
            for (int k = 0; k < 2; ++k) {
                EXPECT_NEAR(result.surfaces[k], surfaces[k], 1e-3) << figure << " side " << k;
                EXPECT_NEAR(result.slopes[k], slopes[k], 1e-4) << figure << " side " << k;
            }
        }
    }
}

TEST(ThinWall, FailsWhereNoTemperatureIsPossible)
{
    const SurfaceBalance warm = surface(0.9, 350, 5, 300);
    const std::array<ThinWallSide, 2> loose{{{surface(0, 0, 0, 0), 10}, {surface(0, 0, 0, 0), 10}}};
    for (const auto& [middle, sides] : {
             // Below 0 K.
             std::pair(core(0, 0, -1e6), std::array<ThinWallSide, 2>{{{warm, 100}, {warm, 100}}}),
             {core(0, 0, -1e6), {{{warm, infiniteConductance}, {warm, infiniteConductance}}}},
             // Nothing holds the wall, so that any temperature balances it.
             {core(0, 0, 0), loose},
         })
        EXPECT_THAT([&] { thinWallTemperatures(0.001, middle, sides, {300, 300}); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq(invalidSurfaceTemperature)));
}

TEST(Wall, BalancesItsSurfacesThroughTheContact)
{
    const SurfaceBalance inner = surface(0.9, 330, 4, 295, 20), outer = surface(0.9, 250, 15, 270);
    for (const double start : {250.0, 400.0}) {
        const auto [contact, perfect] = std::pair(radiationWallTemperature(inner, 10, outer, start),
                                                  radiationWallTemperature(inner, infiniteConductance, outer, start));
        verify("wall/" + std::to_string(int(start)), contact.inner, 298.13051410093783, 1e-3);
        verify("wall-perfect-contact/" + std::to_string(int(start)), perfect.inner, 283.8088101266088, 1e-3);
    }
    EXPECT_THAT([&] { radiationWallTemperature(inner, 10, surface(0.9, 250, 15, 270, -1e6), 300); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq(invalidSurfaceTemperature)));
}

} // namespace

namespace {

/// 20 W on a square centimetre, in still air beside a cell of 2 cm, starting from the air: the first step lands far
/// above the answer and each later one comes back down by less than a quarter of the way.
TEST(Surface, ASmallHotComponentSettlesFromTheTemperatureOfTheAir)
{
    constexpr double air = 293.15, film = 2.6, heat = 2e5, sigma = 5.6704e-08;
    const auto loss = [&](double t) { return sigma * (t * t * t * t - air * air * air * air) + film * (t - air) - heat; };
    double low = air, high = 3000;
    while (high - low > 1e-9)
        (loss((low + high) / 2) > 0 ? high : low) = (low + high) / 2;
    verify("small-hot-component", radiationSurfaceTemperature(surface(1, air, film, air, heat), air), low,
           0.01);
}

} // namespace
