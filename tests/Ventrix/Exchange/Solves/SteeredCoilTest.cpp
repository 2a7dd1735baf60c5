// What no model file makes, in a case that is built by hand.

#include "Support/SolvedCase.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Exchange/Model/ValueAttribute.h"
#include "Ventrix/Exchange/SolverExchangeCntrl.h"

namespace {

using namespace CFDGenerator;
using namespace Support;
using namespace SolverExchange;

TEST(SteeredCoil, AHeatExchangerTakesItsCoolantFromTheExchange)
{
    constexpr Fluid air;
    constexpr Box duct{{0, 0, 0}, {2, 0.4, 0.1}};
    constexpr double airFlow = 0.04, airIn = 30;
    constexpr float coolantFlow = 5e-5f, coolantIn = 8, density = 1000, specificHeat = 4186;

    TestCase c(boxLayout(duct, {20, 1, 1}));
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {airFlow, airIn});
    auto& coil = c.attach<Ventrix::HeatExchanger>(c.addComposite("Coil", [&] {
        c.addVolume("Row", c.cutter().cellsIn({{0.6, 0, 0}, {1, 0.4, 0.1}}));
    }));
    coil.heatExchangeCoefficient = coil.referenceAirSpeed = 1;
    coil.coolantInletTemperature = coil.referenceCoolantTemperature = airIn; // as it is, it does nothing
    coil.coolantFlowRate = coil.referenceCoolantFlowRate = 0.1f;
    coil.coolantDensity = density;
    coil.coolantHeatCapacity = specificHeat;

    Ventrix::SolverExchangeCntrl& exchange = c.project().GetSolverExchange();
    Model::Entity& shown = exchange.entities.add(std::make_unique<Model::Entity>());
    for (const auto& [name, value] :
         {std::pair("Fixed Coolant Flow Rate", coolantFlow), std::pair("Coolant Temperature", coolantIn),
          std::pair("Coolant Temperature Out", 0.0f)})
        shown.add<Model::ValueAttribute<float>>(name).valueHolder->product().assign(value);
    SolverInterface::SolverHeatExchanger view;
    view.regAttrType = coil.typeCode;
    view.regAttrNumber = coil.index;
    view.reference = {shown.entityId};
    exchange.solverDataCollection.push_back(SolverInterface::Views::make(view));
    Linkers::LinkerUserDefinedDLL linker; // without a handler the values stay as they are stored
    linker.libraries[thisOperatingSystem] = exchangeLibraryFileName(thisOperatingSystem);
    exchange.linkers.linkers.push_back(Linkers::Family::make(linker));
    exchange.active = true;

    const Results results = c.solve();
    Model::AttributeReference out{shown.entityId, {"Coolant Temperature Out"}};
    out.resolve(results.project().GetSolverExchange().entities);
    ASSERT_TRUE(out.resolved);
    const double rise = out.resolved->getFloat(Model::ValueIndex::Final, false) - coolantIn;
    const double fall = airIn - results.temperature(results.cellAt({1.85, 0.2, 0.05}));
    const double fromAir = airFlow * air.density * air.specificHeat * fall;
    EXPECT_GT(fall, 3);
    EXPECT_NEAR(coolantFlow * density * specificHeat * rise, fromAir, 0.01 * fromAir);
}

} // namespace
