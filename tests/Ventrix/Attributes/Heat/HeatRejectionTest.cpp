#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Heat/A2AHXHeat.h"
#include "Ventrix/Attributes/Heat/ChillerHeat.h"
#include "Ventrix/Attributes/Heat/CoolingTowerHeat.h"

#include <cmath>

using namespace Ventrix;
using namespace Support;

namespace {

/// J per kg of dry air, by the handbook.
double enthalpyOf(double temperature, double moisture)
{
    return 1006 * temperature + moisture / (1 - moisture) * (2501000 + 1805 * temperature);
}

class Chiller : public testing::Test {
protected:
    Chiller()
    {
        chiller.nominalCoolingCapacity = 200000;
        chiller.cop = 4;
        chiller.maxInputPower = 40000;
        chiller.coolantReturnTemperature = 20;
        chiller.coolantFlowRate = 0.01;
        chiller.coolantDensity = 1000;
        chiller.coolantSpecificHeat = 4000;
        chiller.freeCoolingEffectiveness = 0.5;
    }

    TestAttributeContext context;
    ChillerHeat& chiller = context.add<ChillerHeat>();
    const AirStream air{24000, 10, 1.2f, 1000};
};

TEST_F(Chiller, GivesTheAirTheCoolantsHeatAndTheCompressorsPower)
{
    const double airGain = 24000 * (chiller.outletTemperature(air) - 10);
    const double coolantLoss = 40000 * (20 - chiller.resultValue(0));
    verifyRelative("chiller-energy", airGain, coolantLoss + chiller.compressorPower, 1e-5);
    EXPECT_NEAR(chiller.freeCoolingPower, 120000, 1);
    EXPECT_NEAR(coolantLoss, 280000, 1) << "the compressor is the limit";

    // The curves are read at the 15 °C that leaves the free-cooling coil.
    chiller.maxPowerOption = ChillerHeat::Option::Curve;
    chiller.maxCoolingCurve = context.addCurve({{10, 200000}, {20, 100000}}).index;
    chiller.copTemperatureCurve = context.addCurve({{10, 6}, {20, 4}}).index;
    chiller.outletTemperature(air);
    EXPECT_NEAR(chiller.compressorPower, 30000, 1);
}

TEST_F(Chiller, PassesItsStreamsThroughWhenOneStandsStill)
{
    EXPECT_EQ(chiller.outletTemperature({0, 10}), 10);
    EXPECT_EQ(chiller.coolantSupplyTemperature, 20);
    chiller.coolantFlowRate = 0;
    EXPECT_EQ(chiller.outletTemperature(air), 10);
    EXPECT_EQ(chiller.coolantSupplyTemperature, 20);
}

TEST_F(Chiller, SimplifiedDissipatesIntoSprayedAir)
{
    chiller.simplified = true;
    chiller.heatDissipation = 240000;
    chiller.humidityCurve = context.addCurve({{0, 30}}).index;
    EXPECT_FLOAT_EQ(chiller.outletTemperature({24000, 30, 1.2f, 1000}), 40);
    const double dry = chiller.moistureOut;
    EXPECT_NEAR(dry, 0.0077, 1e-4);

    chiller.evaporationEfficiency = 0.5f;
    chiller.adiabaticMaxWaterFlow = 1;
    chiller.adiabaticWaterTemperature = 30;
    const float exhaust = chiller.outletTemperature({24000, 30, 1.2f, 1000});
    EXPECT_NEAR(exhaust, 40 - 0.5 * (30 - 18), 0.2) << "half of the way to the wet bulb";
    EXPECT_NEAR(24 * (chiller.moistureOut - dry) * 2.45e6, 24000 * (40 - exhaust), 1);
}

CoolingTowerHeat ratedTower()
{
    CoolingTowerHeat tower;
    tower.hotWaterTemperature = tower.referenceHotWaterTemperature = 35;
    tower.referenceColdWaterTemperature = 29;
    tower.referenceWetBulbTemperature = 24;
    tower.referenceAirFlow = 10;
    tower.referenceDensity = 1.19;
    tower.waterFlow = tower.referenceWaterFlow = 0.0119;
    return tower;
}

constexpr float ratedTowerAir = 11.9f * 1006;

TEST(CoolingTower, MeetsItsRatingAndConservesEnergy)
{
    CoolingTowerHeat tower = ratedTower();
    tower.outletTemperature({ratedTowerAir, 24});
    verify("tower-cold-water-at-rating", tower.resultValue(0), 29, 0.05);

    const double inlet = tower.inletMoistureContent(30);
    const float exhaust = tower.outletTemperature({ratedTowerAir, 30});
    EXPECT_NEAR(tower.wetBulbTemperatureIn, 24, 0.01);
    const double airGain = enthalpyOf(exhaust, inlet + tower.evaporatedMass / 11.9) - enthalpyOf(30, inlet);
    verifyRelative("tower-energy", airGain, 4186 * (35 - tower.coldWaterTemperature), 1e-3);
}

TEST(CoolingTower, StaysBetweenTheWetBulbAndTheHotWater)
{
    CoolingTowerHeat tower = ratedTower();
    double previous = 35;
    for (const float airRatio : {1e-4f, 0.1f, 0.5f, 1.0f, 4.0f, 1e4f}) {
        EXPECT_TRUE(std::isfinite(tower.outletTemperature({airRatio * ratedTowerAir, 30})));
        EXPECT_LT(tower.coldWaterTemperature, previous) << airRatio;
        EXPECT_GT(tower.coldWaterTemperature, 23.99) << airRatio;
        previous = tower.coldWaterTemperature;
    }

    using T = CoolingTowerHeat;
    for (const auto& [setting, value] : {std::pair{&T::hotWaterTemperature, 23.0},
                                         {&T::waterFlow, 0},
                                         {&T::referenceColdWaterTemperature, 36},
                                         {&T::referenceAirFlow, 0}}) {
        CoolingTowerHeat idle = ratedTower();
        idle.*setting = value;
        EXPECT_EQ(idle.outletTemperature({ratedTowerAir, 30}), 30);
        EXPECT_EQ(idle.coldWaterTemperature, idle.hotWaterTemperature);
    }
}

TEST(AirToAirExchanger, SpraysAtConstantEnthalpyUntilTheAirIsSaturated)
{
    const AirStream outside{2400, 30, 1.2f, 1000};
    A2AHXHeat secondary;
    secondary.humidityIn = 30;
    secondary.outletTemperature(outside);
    EXPECT_EQ(secondary.beginExchange(), 30);
    EXPECT_EQ(secondary.afterExchange(36), 36);
    const double inlet = enthalpyOf(30, secondary.workingMoisture);

    secondary.fixedWaterFlow = false;
    secondary.evaporativeEfficiency = 50;
    const float halfway = secondary.beginExchange();
    EXPECT_NEAR(halfway, 24, 0.3);
    EXPECT_NEAR(enthalpyOf(halfway, secondary.workingMoisture), inlet, 2);
    EXPECT_EQ(secondary.remainingWater, 0);

    secondary.fixedWaterFlow = true;
    secondary.totalWater = 0.5f;
    EXPECT_NEAR(secondary.beginExchange(), 18, 0.3);
    const float left = secondary.remainingWater;
    const float outlet = secondary.afterExchange(28);
    EXPECT_LT(secondary.remainingWater, left);
    EXPECT_EQ(secondary.outletTemperature(outside), outlet);

    // The state holds the water that was used, which must not become the supply.
    A2AHXHeat restarted;
    restarted.totalWater = 0.5f;
    readExactly(stateText(secondary), [&](std::istream& in) { restarted.readState(in, 59); });
    EXPECT_EQ(restarted.totalWater, 0.5f);
    EXPECT_EQ(restarted.outletTemperature(outside), outlet);
}

} // namespace
