#include "Ventrix/Attributes/Flow/Environment.h"

#include "Support/TestAttributeContext.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <gtest/gtest.h>

using namespace Ventrix;
using namespace Support;

namespace {

struct Species : Variable {
    Species(std::string_view speciesName, const Material* material) : Variable(speciesName), gas(material) {}
    bool isConcentration() const override { return true; }
    const Material* fluidMaterial() const override { return gas; }
    const Material* gas;
};

class OutsideAir : public testing::Test {
protected:
    OutsideAir() { context.variableCntrl = &variables; }

    Variable& add(std::unique_ptr<Variable> variable)
    {
        Variable& added = variables.registerVariable(std::move(variable));
        context.variables[added.name] = &added;
        return added;
    }

    TestAttributeContext context;
    VariableCntrl variables;
    Material& air = context.add<Material>();
    Variable& temperature = add(std::make_unique<Variable>("Temperature"));
};

TEST_F(OutsideAir, AResultTakesThePlaceOfThePrescribedValue)
{
    const auto outside = Environment::create("Outside", context);
    EnvironmentEntry& entry = *outside->entryFor("Temperature");
    EXPECT_FALSE(outside->valueOf("Temperature"));
    EXPECT_TRUE(outside->hasVariableCondition(temperature));
    entry.option = EnvironmentEntry::Option::Flux;
    EXPECT_FALSE(outside->hasVariableCondition(temperature)); // no flux is no condition

    entry.initialValue = 10;
    entry.transientCurve = context.addCurve({{0, 3}}).index;
    EXPECT_EQ(outside->valueOf("Temperature"), 30);
    EXPECT_EQ(outside->variableValue(temperature), 10);
    EXPECT_EQ(outside->variableConditionWeight(temperature), 1);

    EXPECT_TRUE(outside->setValue("Temperature", 22));
    EXPECT_FALSE(outside->setValue("Humidity", 22));
    EXPECT_EQ(outside->valueOf("Temperature"), 22);
    EXPECT_EQ(outside->initialValueOf("Temperature", false), 10);
}

TEST_F(OutsideAir, EachSpeciesHasItsOwnDensity)
{
    air.densityOption = Material::DenOption::IdealGas;
    Material helium, argon;
    helium.densityValue = 0.17f;
    argon.densityValue = 1.66f;
    add(std::make_unique<Species>("Helium", &helium));
    add(std::make_unique<Species>("Smoke", nullptr));
    add(std::make_unique<Species>("Argon", &argon));
    const auto outside = Environment::create("Outside", context);
    outside->setValue("Helium", 0.1f);
    outside->setValue("Smoke", 1);
    outside->setValue("Argon", 0.2f);
    EXPECT_EQ(outside->ambientDensity(), air.constantDensity()); // no temperature, and the species are not linked

    outside->setValue("Temperature", 0);
    air.speciesContributors.resize(2);
    EXPECT_FLOAT_EQ(outside->ambientDensity(), 0.1f * 0.17f + 0.2f * 1.66f + 0.7f * air.densityAt(0));
}

TEST_F(OutsideAir, AFixedConcentrationFollowsItsSource)
{
    auto& fix = context.add<FixConcentration>();
    context.add<Controller>().currentOutput = 0.25f;
    auto& coupling = context.add<RegionCoupling>();
    coupling.coupledRegions = {0, 1, 9};
    coupling.weights = {0.25f, 0.75f, 1};
    context.regionValues = {{{0, "Smoke"}, 4}, {{1, "Smoke"}, 8}};
    fix.value = 3;
    fix.controllerIndex = fix.couplingIndex = 0;
    using enum FixConcentration::Option;
    for (const auto& [option, expected] : {std::pair{AddedValue, 3}, {Coupled, 7}, {Controlled, 25}, {Filter, 0}}) {
        fix.option = option;
        EXPECT_EQ(fix.fixedValue(Variable("Smoke")), expected);
    }
    fix.option = Evaporation;
    fix.nominalWaterSupplyRate = 8;
    EXPECT_EQ(fix.waterSupplyRate(), 2);
    fix.controllerResponseCurve = context.addCurve({{0, 0.5f}}).index;
    EXPECT_EQ(fix.waterSupplyRate(), 4);
    fix.controllerResponseCurve += 1; // names no curve
    EXPECT_EQ(fix.waterSupplyRate(), 8);
}

TEST_F(OutsideAir, AWetSurfaceEvaporatesTowardsTheWetBulbState)
{
    auto& pad = context.add<FixConcentration>();
    pad.option = FixConcentration::Option::Evaporation;
    pad.concentrationType = FixConcentration::Type::Humidity;
    pad.massTransferCoefficient = 2;
    context.lists.resolveReferences();
    EXPECT_EQ(pad.moistureValue(0, 1), 0); // humidity is not solved

    // From the psychrometric chart: air at 30 °C with 10.5 g/kg has a wet bulb of 20 °C, where it holds 14.5 g/kg. The
    // law takes the pressure from the density at the wet bulb, which raises that by 303/293.
    add(std::make_unique<Variable>("Humidity")).values = {0.0105f, 0.03f};
    temperature.values = {30, 30};
    variables.density.values = {1.164f, 1.164f};
    context.lists.resolveReferences();
    const float still = pad.moistureValue(0, 32);
    EXPECT_NEAR(still, 2 * (0.0145 * 303 / 293 - 0.0105), 3e-4);
    pad.referenceFlowSpeed = 1;
    EXPECT_FLOAT_EQ(pad.moistureValue(0, 32), 16 * still);
    EXPECT_EQ(pad.evaporationRate(0.04, 30, 1.164, 1), 0); // saturated
}

} // namespace
