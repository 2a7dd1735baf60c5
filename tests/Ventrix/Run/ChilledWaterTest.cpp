#include "Ventrix/Attributes/Heat/ChilledWater.h"

#include "Support/SolvedCase.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"

namespace {

using namespace CFDGenerator;
using namespace Support;
using Ventrix::ChilledWater;
using Ventrix::HeatExchanger;

TEST(ChilledWaterRun, AdvancesOnceATimeStepAndSuppliesItsCoils)
{
    const Box block{{0, 0, 0}, {1, 1, 1}};
    TestCase c(boxLayout(block, {2, 1, 1}), {.flow = false}, {.iterations = 3});
    c.addObstruction("Block", block, {.material = SolidMaterial{}, .heat = 100});
    c.setTransient(50, 10);
    auto& chiller = c.addAttribute<Ventrix::CurveControl>("Chiller");
    chiller.curve = {{0, 41860}};
    auto& system = c.addAttribute<ChilledWater>("Plant");
    system.chillerCurve = chiller.index;
    system.systemMass = 100;
    system.systemTemperature = 15;
    system.hxIndices = {c.addAttribute<HeatExchanger>("Coil").index};

    const Results results = c.solve();
    EXPECT_NEAR(results.project().find<ChilledWater>(0)->systemTemperature, 10, 1e-4);
    EXPECT_NEAR(results.project().find<HeatExchanger>(0)->coolantInletTemperature, 10, 1e-4);
}

} // namespace
