#include "Support/TestModel.h"

#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Heat/CompactColdPlateHeat.h"
#include "Ventrix/Attributes/Heat/CompactThermalModel.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"

#include <gtest/gtest.h>

using namespace Ventrix;
using namespace Support;

namespace {

/// Three cubes of 1 m in a row. The fluid conducts 1 W/(m K), and the solid so well that it has one temperature.
class CompactModel : public testing::TestWithParam<EquationStore> {
protected:
    CompactModel()
    {
        useStore(model, GetParam());
        model.fluid.setThermalConductivityValue(1);
        solid.materialType = Material::Type::Solid;
        solid.setThermalConductivityValue(1000);
    }

    VolumeRegion& addCell(int cell, Material& material, HeatDataType type, float value)
    {
        auto& heat = model.add<Heat>();
        heat.dataType = type;
        heat.value = value;
        return addCell(cell, material, heat);
    }

    VolumeRegion& addCell(int cell, Material& material, Heat& heat)
    {
        auto& region = object.add<VolumeRegion>("Cell", std::vector{cell});
        region.attach(material);
        region.attach(heat);
        return region;
    }

    void addResistance(double x, int side, float value)
    {
        auto& resistance = model.add<ThermalResistance>();
        resistance.value = value;
        model.addFaces(0, x, side, {&resistance, &model.add<Blockage>()}, {}, &object);
    }

    TestModel model{boxGrid({3, 1, 1}, {3, 1, 1})};
    Variable& temperature = model.addVariable("Temperature");
    Material& solid = model.add<Material>();
    CompositeRegion& object = model.regions.topRegion().add<CompositeRegion>("Component");
};

INSTANTIATE_TEST_SUITE_P(Stores, CompactModel, testing::Values(EquationStore::Arrays, EquationStore::DoubleSolver));

TEST_P(CompactModel, AHeatSinkPassesTheHeatOfItsBaseToItsFinsAlsoBelowFreezing)
{
    addCell(0, solid, HeatDataType::HeatLoad, 10);
    addCell(1, model.fluid, HeatDataType::HeatLoad, 0);
    addCell(2, model.fluid, HeatDataType::FixedTemperature, -40);
    addResistance(1, lowSide, 1e6);
    auto& sink = model.add<CompactHeatSink>();
    sink.heatExchangeCoefficient = 2;
    sink.solidRegionIndex = 0;
    sink.porousRegionIndex = 1;
    object.attach(sink);
    model.init();
    model.iterate(400);

    EXPECT_NEAR(sink.dissipatedHeat, 10, 0.01);
    EXPECT_NEAR(temperature.value(1), -30, 0.01);
    EXPECT_NEAR(sink.baseTemperature, -25, 0.01);
}

TEST_P(CompactModel, ATwoResistorComponentReportsTheTemperaturesOutsideItsResistances)
{
    // With the half cells of fluid, the case has 2 K/W to 20 °C and the board 4 K/W to 40 °C.
    addCell(1, solid, HeatDataType::HeatLoad, 25);
    addResistance(1, highSide, 1.5f);
    addResistance(2, lowSide, 3.5f);
    addCell(0, model.fluid, HeatDataType::FixedTemperature, 20);
    addCell(2, model.fluid, HeatDataType::FixedTemperature, 40);
    auto& component = model.add<TwoResistor>();
    component.junctionRegionIndex = 0;
    component.caseRegionIndex = 1;
    component.boardRegionIndex = 2;
    object.attach(component);
    model.init();
    model.iterate(20);

    EXPECT_NEAR(component.junctionTemperature, 60, 0.02);
    EXPECT_NEAR(component.caseTemperature, 30, 0.02);
    EXPECT_NEAR(component.boardTemperature, 42.5, 0.02);
}

TEST_P(CompactModel, AColdPlateCarriesOffTheHeatOfItsSolid)
{
    auto& plate = model.add<CompactColdPlateHeat>();
    plate.coolantFlowRate = 1e-5f;
    plate.coolantInletTemperature = 15;
    plate.coolantDensity = 1000;
    plate.coolantSpecificHeat = 4000;
    plate.coefficientCurve = model.addCurve({{0, 0}, {2e-5f, 10}}).index;
    const VolumeRegion& plateCells = addCell(0, solid, plate);
    addCell(1, solid, HeatDataType::HeatLoad, 100);
    CurveControl& probe = model.addCurve({{-1000, -1000}, {1000, 1000}}, LookupType::RegionValues);
    plate.effectiveTemperatureCurve = probe.index;
    model.init();
    probe.controlVariable.entries = {{.regionIndex = plateCells.index, .weight = 1, .variableName = "Temperature"}};
    model.iterate(50);

    EXPECT_NEAR(plate.value, -100, 0.05);
    EXPECT_NEAR(temperature.value(0), 35, 0.01);
    EXPECT_NEAR(plate.coolantOutletTemperature, 17.5, 0.01);
}

} // namespace
