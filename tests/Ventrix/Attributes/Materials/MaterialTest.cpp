#include "Support/TestAttributeContext.h"
#include "Ventrix/Attributes/Materials/CompositeMaterial.h"
#include "Ventrix/Attributes/Materials/ElectricalAttribute.h"

#include <gtest/gtest.h>

using namespace Ventrix;

namespace {

class Materials : public testing::Test {
protected:
    Material& solid(float density, float conductivity, float specificHeat)
    {
        auto& material = context.add<Material>();
        material.densityValue = density;
        material.setThermalConductivityValue(conductivity);
        material.specificHeat.baseValue = specificHeat;
        return material;
    }

    Support::TestAttributeContext context;
};

TEST_F(Materials, AnIdealGasHasTheDensityOfTheStandardAtmosphere)
{
    Material air;
    air.molecularWeight = 28.9644f;
    EXPECT_EQ(air.densityAt(15), 1.161f);
    air.densityOption = Material::DenOption::IdealGas;
    EXPECT_NEAR(air.densityAt(15), 1.2250, 1e-4);
    EXPECT_EQ(air.cellDensity(0), 1.161f); // no temperature is known
    const float slope = (air.densityAt(26) - air.densityAt(28)) / 2;
    EXPECT_NEAR(air.expansivityAt(27), slope / air.densityAt(27), 1e-6);
}

TEST_F(Materials, SpeciesDisplaceTheCarrierButNotBelowNothing)
{
    Material& air = solid(1.2f, 0, 0);
    const auto species = [](std::array<float, 2> fractionByCell, float density) {
        return [=](int cell, float, Material::DenOption, float) {
            return Material::SpeciesShare{fractionByCell[cell], density};
        };
    };
    air.speciesContributors = {species({0.3f, 0.8f}, 1.5f), species({0, 0.5f}, 2)};
    EXPECT_FLOAT_EQ(air.cellDensityAt(0, 20), 0.7f * 1.2f + 0.45f);
    EXPECT_FLOAT_EQ(air.cellDensityAt(1, 20), 0.8f * 1.5f + 0.5f * 2);
    EXPECT_FLOAT_EQ(air.mixtureDensityFor(std::array{0.0f, 0.5f}, 20), 1.6f);
    EXPECT_EQ(air.mixtureDensityFor(std::array{0.5f}, 20), 1.2f);
}

TEST_F(Materials, ACurveTakesItsControllingQuantityOnlyWhenAskedTo)
{
    CurveControl& curve = context.addCurve({{0, 1}, {100, 2}}, LookupType::RegionValues);
    curve.controlVariable.entries = {{.regionIndex = 0, .weight = 1, .variableName = "Temperature"}};
    Material& material = solid(1, 2, 1000);
    material.thermalConductivity().setCurveIndex(curve.index);
    material.specificHeat.curveIndex = 7; // names nothing

    context.regionValues[{0, "Temperature"}] = 10;
    material.updateCurveInputs();
    context.regionValues[{0, "Temperature"}] = 40; // a loop over cells must not measure again
    EXPECT_FLOAT_EQ(material.thermalConductivityAt(40), 3);
    EXPECT_FLOAT_EQ(material.conductivityOverSpecificHeatAt(40), 0.003f);
    EXPECT_EQ(material.thermalConductivity().component(0, 1, 40), 0);
    material.updateCurveInputs();
    EXPECT_FLOAT_EQ(material.thermalConductivity().component(1, 1, 40), 3.6f);
}

// A property is its value times its curve, and only where its index names a curve of the project's; the curve it makes
// itself is made once, and after that only its points change.
TEST_F(Materials, APropertyTakesItsCurveOnlyWhereItsIndexNamesOne)
{
    SpecificHeat heat;
    heat.baseValue = 1000;
    heat.setCurvePoints({{0, 1}, {100, 3}}, context.lists);
    EXPECT_EQ(heat.valueAt(50), 1000); // no project yet
    heat.context = &context;
    EXPECT_FLOAT_EQ(heat.valueAt(50), 2000);
    heat.setCurvePoints({{0, 2}, {100, 2}}, context.lists);
    EXPECT_FLOAT_EQ(heat.valueAt(50), 2000);
    EXPECT_FLOAT_EQ(heat.valueAt(0), 2000);
    EXPECT_EQ(context.lists.count(RegionAttributeType::CurveControl), 1);
    ASSERT_NE(heat.curvePoints(), nullptr);
    EXPECT_EQ(heat.curvePoints()->size(), 2u);

    heat.curveIndex = 5; // past the end of the list
    EXPECT_TRUE(heat.hasCurve());
    EXPECT_EQ(heat.curvePoints(), nullptr);
    heat.setCurvePoints({{0, 4}}, context.lists);
    EXPECT_EQ(context.lists.count(RegionAttributeType::CurveControl), 1);
    heat.curveIndex = -1;
    EXPECT_FALSE(heat.hasCurve());
    for (const int index : {5, -1})
        for (const float t : {-20.0f, 50.0f, 300.0f}) {
            heat.curveIndex = index;
            EXPECT_EQ(heat.valueAt(t), 1000) << index << " at " << t;
        }

    SpecificHeat other;
    other.baseValue = 1005;
    EXPECT_TRUE(heat.nearlyEquals(other, 0.01f)); // 0.004975 of the larger
    EXPECT_FALSE(heat.nearlyEquals(other, 0.004f));
    EXPECT_TRUE(heat.differs(other));
    other.baseValue = 1000;
    EXPECT_TRUE(heat.equals(other));
    other.curveIndex = 3;
    EXPECT_FALSE(heat.nearlyEquals(other, 1));
    EXPECT_FALSE(heat.equals(other));
}

// A curve that measures a region is measured when the material is asked to, not at each cell's temperature.
TEST_F(Materials, APropertysCurveKeepsTheQuantityItLastMeasured)
{
    CurveControl& curve = context.addCurve({{0, 1}, {100, 2}}, LookupType::RegionValues);
    curve.controlVariable.entries = {{.regionIndex = 0, .weight = 1, .variableName = "Temperature"}};
    SpecificHeat heat;
    heat.baseValue = 1000;
    heat.context = &context;
    heat.curveIndex = curve.index;
    context.regionValues[{0, "Temperature"}] = 10;
    heat.updateCurveInput();
    context.regionValues[{0, "Temperature"}] = 40;
    EXPECT_FLOAT_EQ(heat.valueAt(40), 1500); // the curve at 10 + 40
    heat.updateCurveInput();
    EXPECT_FLOAT_EQ(heat.valueAt(40), 1800);
}

TEST_F(Materials, AMixHasTheWeightedSpecificHeatAtEveryTemperature)
{
    Material& a = solid(1, 1, 400);
    Material& b = solid(1, 1, 1500);
    Material& constant = solid(1, 1, 900);
    a.specificHeat.setCurvePoints({{0, 1}, {50, 1.1f}, {100, 1.5f}}, context.lists);
    b.specificHeat.setCurvePoints({{20, 0.8f}, {50, 1}, {150, 2}}, context.lists);
    Material& mix = solid(1, 1, 1);

    for (const auto& [first, second] : {std::pair{&a, &b}, {&a, &constant}, {&constant, &b}}) {
        mix.mixSpecificHeats(*first, *second, 0.25, context.lists);
        for (float t : {-10.0f, 10.0f, 35.0f, 50.0f, 120.0f, 200.0f})
            EXPECT_NEAR(mix.specificHeatAt(t), 0.25 * first->specificHeatAt(t) + 0.75 * second->specificHeatAt(t), 1e-3);
    }
    EXPECT_EQ(context.lists.count(RegionAttributeType::CurveControl), 3);
}

TEST_F(Materials, SolarAbsorptanceIsWhatWasSet)
{
    Material glass;
    glass.solarReflectance = 0.1f;
    glass.setSolarAbsorptance(0.5f, 0.01f);
    EXPECT_FLOAT_EQ(glass.solarAbsorptance(0.01f), 0.9f); // still opaque
    glass.transparentToSolarRadiation = true;
    EXPECT_NEAR(glass.solarAttenuation, 81.09, 0.01);
    EXPECT_FLOAT_EQ(glass.solarAbsorptance(0.01f), 0.5f);
    glass.setSolarAbsorptance(0.95f, 0.01f);
    EXPECT_EQ(glass.solarTransmittance(0.01f), 0);
    glass.setSolarAbsorptance(0.5f, 0);
    EXPECT_EQ(glass.solarAttenuation, 0);
}

TEST_F(Materials, AConductivityScalesByItsCurveOnlyOnTheDiagonalAndReportsItsLargestValue)
{
    IsotropicThermalConductivity k(2);
    k.setContext(&context);
    k.setCurveIndex(context.addCurve({{0, 1}, {80, 1.5f}}).index);
    EXPECT_FLOAT_EQ(k.valueAt(80), 3);
    EXPECT_FLOAT_EQ(k.component(1, 1, 80), 3);
    EXPECT_EQ(k.component(0, 1, 80), 0);
    EXPECT_EQ(k.axisValue(2), 2); // the value without its curve
    k.setComponent(0, 1, 5);
    EXPECT_EQ(k.value(), 0);

    AnisotropicThermalConductivity tensor;
    tensor.components = {{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}};
    EXPECT_EQ(tensor.value(), 1);
    tensor.orthotropicComponents = {4, 5, 6};
    EXPECT_EQ(tensor.value(), 6);
    EXPECT_EQ(tensor.valueAt(500), 6);
    EXPECT_EQ(tensor.axisValue(1), 5);
}

TEST_F(Materials, ALayeredSolidConductsAlongItsNormalWithTheFirstValue)
{
    AnisotropicThermalConductivity k;
    k.components = {{{1, 0, 0}, {0, 2, 0}, {0, 0, 3}}};
    EXPECT_FALSE(k.isAnisotropic());
    EXPECT_FLOAT_EQ(k.conductivityAlong(20, {0.6, 0.8, 0}), 1.64f);

    k.useMaterialNormalField = true;
    EXPECT_TRUE(k.isAnisotropic());
    EXPECT_FLOAT_EQ(k.componentForNormal(0, 0, 20, {0, 0, 1}), 2);
    for (const Float3& n : {Float3{0, 0, 1}, {0.6f, 0.8f, 0}, {2.f / 7, -3.f / 7, 6.f / 7}}) {
        float trace = 0;
        for (int i = 0; i < 3; ++i) {
            float image = 0;
            for (int j = 0; j < 3; ++j)
                image += k.componentForNormal(i, j, 20, n) * n[j];
            EXPECT_NEAR(image, n[i], 1e-6); // K n = 1 n
            trace += k.componentForNormal(i, i, 20, n);
        }
        EXPECT_FLOAT_EQ(trace, 6);
    }
}

TEST_F(Materials, ACompositeMixesByMassOrByVolume)
{
    Material& copper = solid(8900, 400, 385);
    solid(1900, 0.2f, 1200);
    const std::vector<std::vector<float>> fractions = {{1, 0.25f, 1}, {0, 0.75f}};
    auto& board = context.add<CompositeMaterial>();
    board.componentNumbers = {0, 9, 1, 0};
    context.lists.resolveReferences();
    EXPECT_EQ(board.mixedSpecificHeat(1, 20), 0); // no fractions yet
    board.fractionTable = &fractions;

    EXPECT_FLOAT_EQ(board.mixedConductivity(CompositeMaterial::scalarValue, 1), 100.15f);
    EXPECT_FLOAT_EQ(board.mixedSpecificHeat(1, 20), 996.25f);
    EXPECT_EQ(board.mixedConductivity(0, 2), 0);
    board.conductivityAverageType = CompositeMaterial::Average::ByVolume;
    EXPECT_NEAR(board.volumeFractions(1).at(0), 0.0664, 1e-4);
    EXPECT_NEAR(board.mixedConductivity(2, 1), 26.76, 0.01);
    copper.densityValue = 0;
    EXPECT_EQ(board.mixedConductivity(2, 1), 0);
}

TEST_F(Materials, AnElectricalScheduleIsReadOneStepBackUntilTheSolveBegins)
{
    context.startTransient(4, 1);
    context.transient.SetStep(3);
    auto& terminal = context.add<ElectricalAttribute>();
    terminal.value = 99;
    terminal.transientCurve = context.addCurve({{0, -6}, {4, 2}}, LookupType::Time).index;

    EXPECT_EQ(terminal.currentValue(), 0);
    context.phase = SolvePhase::NotStarted;
    EXPECT_EQ(terminal.currentValue(), -2);
    EXPECT_EQ(context.transient.GetStep(), 3);
    EXPECT_EQ(terminal.curveSpan(), 6);
    terminal.dataType = ElectricalAttribute::DataType::Potential;
    EXPECT_EQ(terminal.curveSpan(), 8);
}

} // namespace
