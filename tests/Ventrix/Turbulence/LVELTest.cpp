// The algebraic model on three cells at growing distances from a wall, one in the viscous sublayer: what it adds to
// each kind of equation, and which of its fields it shows with which equation.

#include "Support/BoxGrid.h"
#include "Support/TestModel.h"
#include "Ventrix/Turbulence/LVELTurbulence.h"

#include <gmock/gmock.h>

#include <array>
#include <string>
#include <vector>

namespace Ventrix {
namespace {

class WallModel : public Support::TestModel {
public:
    using TestModel::TestModel;

    std::span<const float> GetWallDistances() const override { return distances; }

    std::vector<float> distances = {1e-4f, 0.05f, 0.3f}; // m
};

constexpr int cells = 3;
constexpr float speed = 1;           // m/s
constexpr float specificHeat = 1000; // J/(kg K), of the model's air

class LVEL : public testing::Test {
protected:
    LVEL()
    {
        model.addFlowVariables();
        for (const char* shown : {"Re", "YPlus", "TurbVisc", "TurbCond"})
            model.addVariable(shown, -1);
        model.init();
        model.variables.velocityMagnitude.values.assign(cells, speed);
        lvel.attach(model);
        lvel.beforeWallFunctions(true);
        table.build();
    }

    /// The diffusion coefficients of the variable's equation, laminar or with the model.
    std::vector<float> coefficientsOf(Variable& variable, bool turbulent)
    {
        model.matrix.turbulence = turbulent ? &lvel : nullptr;
        model.matrix.BeginEquation(variable);
        model.matrix.SetDiffusionCoefficients();
        return {model.matrix.cellWork.begin(), model.matrix.cellWork.begin() + cells};
    }

    double reynoldsOf(int cell, float viscosity) const
    {
        return model.variables.density.value(cell) * speed * model.distances[cell] / viscosity;
    }

    /// The shown fields; -1 where nothing was written.
    std::vector<float> shown(const char* name) const
    {
        const std::span<const float> values = model.findVariable(name)->floatValues();
        return {values.begin(), values.begin() + cells};
    }

    WallModel model{Support::boxGrid({cells, 1, 1})};
    LVELTurbulence lvel;
    WallLawTable table;
};

TEST_F(LVEL, AMomentumEquationTakesTheViscosityRatioOfTheLawAndShowsItsFields)
{
    Variable& u = *model.findVariable("X Velocity");
    const std::vector<float> laminar = coefficientsOf(u, false), turbulent = coefficientsOf(u, true);
    for (int cell = 0; cell < cells; ++cell) {
        const double re = reynoldsOf(cell, laminar[cell]);
        const double ratio = table.viscosityRatio(re);
        EXPECT_FLOAT_EQ(turbulent[cell], laminar[cell] * (1 + ratio)) << cell;
        EXPECT_FLOAT_EQ(shown("Re")[cell], re) << cell;
        EXPECT_FLOAT_EQ(shown("YPlus")[cell], table.yPlus(re)) << cell;
        EXPECT_FLOAT_EQ(shown("TurbVisc")[cell], ratio * laminar[cell]) << cell;
    }
    EXPECT_EQ(turbulent[0], laminar[0]); // in the viscous sublayer
    EXPECT_GT(turbulent[2], 10 * laminar[2]);
    EXPECT_THAT(shown("TurbCond"), testing::Each(-1));
}

TEST_F(LVEL, HeatTakesTheTurbulentViscosityOverItsPrandtlNumberAndAScalarItsOwnCoefficientOverItsSchmidtNumber)
{
    Variable& temperature = model.addVariable("Temperature", 20);
    Variable& tracer = model.addVariable("Tracer");
    model.init();
    model.variables.velocityMagnitude.values.assign(cells, speed);
    const std::vector<float> still = coefficientsOf(temperature, false), mixed = coefficientsOf(temperature, true);
    const float viscosity = model.variables.laminarViscosity.value(0); // of the air at its temperature
    ASSERT_NEAR(viscosity, 1.84e-5, 1e-6);
    for (int cell = 0; cell < cells; ++cell) {
        const double turbulentViscosity = table.viscosityRatio(reynoldsOf(cell, viscosity)) * viscosity;
        EXPECT_FLOAT_EQ(mixed[cell], still[cell] + turbulentViscosity / 0.85) << cell;
        EXPECT_FLOAT_EQ(shown("TurbCond")[cell], specificHeat * turbulentViscosity / 0.85) << cell;
    }
    for (const char* momentumOnly : {"Re", "YPlus", "TurbVisc"})
        EXPECT_THAT(shown(momentumOnly), testing::Each(-1)) << momentumOnly;

    const std::vector<float> alone = coefficientsOf(tracer, false), carried = coefficientsOf(tracer, true);
    for (int cell = 0; cell < cells; ++cell)
        EXPECT_FLOAT_EQ(carried[cell], alone[cell] * (1 + table.viscosityRatio(reynoldsOf(cell, alone[cell])) / 0.5))
            << cell;
}

} // namespace
} // namespace Ventrix
