#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/DeviceResistance.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Variables/Variable.h"

using namespace Ventrix;

namespace {

constexpr float density = 1.2f, viscosity = 1.8e-5f;

class Resistances : public testing::Test {
protected:
    Resistances()
    {
        plate.openArea = 0.4f;
        plate.hydraulicDiameter = 0.005;
        plate.viscousResistance = 3;
        plate.inertialResistance = 6;
    }

    Support::TestAttributeContext context;
    FaceResistance& plate = context.add<FaceResistance>();
};

TEST_F(Resistances, EachMethodGivesItsCorrelation)
{
    struct Case {
        LossMethod method;
        float velocity;
        double viscous, inertial;
    };
    // The Reynolds number of a hole is 833.3 times the velocity.
    const Case cases[] = {
        {LossMethod::Coefficients, 1, 3, 6},
        {LossMethod::SharpEdgedPlate, 1, 0.2475, 8.757885},
        {LossMethod::ThickPlate, 1, 0.2475, 5.005411},
        {LossMethod::DimensionalCoefficients, 1, 5, 10},
        {LossMethod::Permeability, 1, 9e-5, 6},
        {LossMethod::WireScreen, 1, 0.165, 3.03},
        {LossMethod::PlateByReynoldsNumber, 0, 0.2475, 8.757885},
        {LossMethod::PlateByReynoldsNumber, 0.006f, 0.2475, 0},
        {LossMethod::PlateByReynoldsNumber, 0.024f, 0.2475, 3.058271},
        {LossMethod::PlateByReynoldsNumber, -1.2f, 0, 8.614027},
        {LossMethod::PlateByReynoldsNumber, 130, 0, 8.757885},
    };
    for (const Case& c : cases) {
        plate.calculationMethod = c.method;
        const LossCoefficients found = plate.computeResistance(density, viscosity, c.velocity);
        EXPECT_NEAR(found.viscous, c.viscous, 1e-5 * c.viscous) << int(c.method) << " at " << c.velocity;
        EXPECT_NEAR(found.inertial, c.inertial, 1e-5 * c.inertial) << int(c.method) << " at " << c.velocity;
    }

    plate.calculationMethod = LossMethod::SharpEdgedPlate;
    plate.flowAngleLow = 0.5;
    plate.coefficientScaling = 2;
    plate.addToBaseCoefficients = true;
    EXPECT_NEAR(plate.computeResistance(density, viscosity).inertial, 2 * 10.583557 + 6, 1e-4);
}

TEST_F(Resistances, AClosedFaceHasAHugeButFiniteLoss)
{
    plate.openArea = 0;
    for (LossMethod method : {LossMethod::SharpEdgedPlate, LossMethod::ThickPlate, LossMethod::WireScreen,
                              LossMethod::PlateByReynoldsNumber}) {
        plate.calculationMethod = method;
        EXPECT_FLOAT_EQ(plate.pressureDrop(1, density, viscosity, false), 1.2e10f);
    }
}

TEST_F(Resistances, TheDropIsTheSameForTheApproachAndTheNarrowedVelocity)
{
    plate.useOpenArea = true;
    EXPECT_FLOAT_EQ(plate.pressureDrop(-2, density, viscosity, false), -0.6f * (3 * 2 + 6 * 4));
    const FaceLossLaw law = plate.law(true);
    const auto drop = [&](float velocity) { return law.loss(velocity, density, viscosity).drop; };
    EXPECT_FLOAT_EQ(drop(-5), -18);
    EXPECT_NEAR(law.loss(-5, density, viscosity).slope, drop(-4.5f) - drop(-5.5f), 1e-4);
}

TEST_F(Resistances, AControllerMovesTheDamper)
{
    plate.openAreaLow = 0.2;
    plate.openAreaHigh = 1;
    plate.flowAngleHigh = 0.8;
    plate.flowDirectionLow = {0, 4, 0};
    plate.flowDirectionHigh = {16, 0, 0};
    EXPECT_EQ(plate.flowDirection(), plate.flowDirectionLow);

    context.add<Controller>().currentOutput = 0.25f;
    plate.controllerIndex = 0;
    EXPECT_FLOAT_EQ(plate.controlledOpenAreaFraction(), 0.4f);
    EXPECT_FLOAT_EQ(plate.controlledFlowAngle(), 0.2f);
    EXPECT_EQ(plate.flowDirection(), (Float3{0.8f, 0.6f, 0}));

    plate.responseCurveIndex = context.addCurve({{0, 0}, {0.5f, 1}}).index;
    plate.useOpenArea = true;
    EXPECT_EQ(Support::stateText(plate), "  FaceResistance\n  OperatingOpenArea= 0.5\n");
    EXPECT_FLOAT_EQ(plate.pressureDrop(4, density, viscosity, true), 18);
    plate.addToBaseCoefficients = true; // the faces keep the fixed open area
    EXPECT_FLOAT_EQ(plate.pressureDrop(5, density, viscosity, true), 18);
}

TEST_F(Resistances, OnlyMethodsWithHolesNeedADiameter)
{
    const auto problem = [&](LossMethod method) {
        plate.calculationMethod = method;
        std::string text;
        return plate.checkMessage(text) ? "none" : text;
    };
    plate.hydraulicDiameter = 0;
    EXPECT_EQ(problem(LossMethod::WireScreen), " (zero hydraulic diameter) ");
    EXPECT_EQ(problem(LossMethod::DimensionalCoefficients), "none");
    EXPECT_EQ(problem(LossMethod::Permeability), "none");
    plate.action = FaceResistance::Action::Deflect;
    plate.faceDirection = {0, 1, 0};
    plate.flowDirectionLow = {1, 0, 0};
    EXPECT_EQ(problem(LossMethod::Coefficients), " (inconsistent flow direction) ");
    plate.inertialResistance = -1;
    EXPECT_EQ(problem(LossMethod::Coefficients), " (negative coefficient) ");
}

TEST_F(Resistances, APorousVolumeOpposesTheFlowAlongItsDirections)
{
    using enum VolumeResistance::CoefficientType;
    VolumeResistance coil;
    // The velocity is -5 m/s along the first direction, and has no part along the second.
    coil.axes[1] = {{0.8f, 0.6f, 0}, 0, 100};
    for (const auto& [type, resistance] : {std::pair{Permeability, 10 * 0.5f + 0.6f * 2 * 5},
                                           {LossCoefficient, 0.6f * (10 + 2 * 5)},
                                           {Dimensional, 10 + 2 * 5}}) {
        coil.axes[0] = {{-0.6f, 0.8f, 0}, 10, 2, type};
        const auto [source, coefficient] = coil.momentumSource(0.5f, density, {3, -4, 7});
        EXPECT_NEAR(source[0], -3 * resistance, 1e-4);
        EXPECT_NEAR(source[1], 4 * resistance, 1e-4);
        EXPECT_EQ(source[2], 0);
        EXPECT_NEAR(coefficient[0], 0.6f * resistance, 1e-4);
    }
}

TEST_F(Resistances, ADeviceSettlesOnItsLaw)
{
    DeviceResistance leak;
    leak.viscousResistance = 2;
    leak.inertialResistance = 3;
    leak.updateOperatingPoint(-16);
    EXPECT_FLOAT_EQ(leak.currentFlow, 2);
    leak.updateOperatingPoint(5);
    EXPECT_FLOAT_EQ(leak.currentDP, -13.9f);
    for (const bool nonReturn : {false, true}) {
        leak.nonReturn = nonReturn;
        for (int i = 0; i < 200; ++i)
            leak.updateOperatingPoint(5);
        EXPECT_NEAR(leak.currentFlow, nonReturn ? 0 : -1, 1e-4);
    }
}

TEST_F(Resistances, WarmAirInADeviceMakesAStack)
{
    auto& chimney = context.add<DeviceResistance>();
    chimney.height = 2;
    Material air;
    air.expansivity = 0.003f;
    Variable temperature;
    context.variables["Temperature"] = &temperature;
    EXPECT_EQ(chimney.buoyancyPressure({25, 1.2f}, {35, 1.2f}, chimney.buoyancyOf(air)), 0);
    context.gravity.active = true;
    EXPECT_NEAR(chimney.buoyancyPressure({25, 1.2f}, {35, 1.2f}, chimney.buoyancyOf(air)), 1.2 * 9.81 * 2 * 0.003 * -10,
                1e-6);
    air.densityOption = Material::DenOption::IdealGas;
    const DeviceResistance::Side warm{30, air.densityAt(30)};
    EXPECT_NEAR(chimney.buoyancyPressure(warm, warm, chimney.buoyancyOf(air)),
                9.81 * 2 * warm.density * (1 - 303.15 / 293.15), 1e-5);
}

} // namespace
