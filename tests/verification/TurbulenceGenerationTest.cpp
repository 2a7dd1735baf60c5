// The analytic jet as a start, and the solver's generation of turbulence against the jet's own.

#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Flow/Jet.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Turbulence/KETurbulence.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

namespace {

using namespace CFDGenerator;
using namespace Support;

TEST(TurbulenceGeneration, MatchesThatOfTheAnalyticJet)
{
    constexpr Box room{{0, -0.3, -0.3}, {0.6, 0.3, 0.3}};
    constexpr Vector gravity{0, -8, 6};
    TestCase c(boxLayout(room, {12, 60, 60}), {.gravity = gravity,
                                               .turbulenceModel = "Standard_KE",
                                               .scalars = {"SGen", "ASGen", "BGen", "ABGen", "DUDY", "ADUDY", "DIST"}});
    c.project().settings().useGenericScalar = true;
    c.project().features().fieldInitialiser = {.on = true, .option = 1, .direction = {2, 0, 0}};
    dynamic_cast<Ventrix::KETurbulence&>(*c.project().GetTurbulenceModel()).setGenerationByBuoyancy(true);
    c.addWalls("Walls");
    c.write();
    Ventrix::Project project(c.store);
    project.Read();
    project.Init();

    const auto& grid = *project.GetComputationalGridPtr();
    const int cell = grid.findCell({0.33, 0.085, 0.025});
    const auto value = [&](std::string_view name) { return project.findVariable(name)->value(cell); };
    EXPECT_NEAR(value("DIST"), std::hypot(0.085, 0.025), 1e-6);
    const double growth = 2 * 0.325 * std::tan(0.2);
    EXPECT_NEAR(value("Temperature"),
                20 + 5 * std::exp(-8 * std::pow(value("DIST") / (0.2 + growth), 2)) * 0.5 / (0.5 + growth), 1e-4);
    verifyRelative("jet-velocity-gradient", value("DUDY"), value("ADUDY"), 0.01);
    verifyRelative("jet-shear-generation", value("SGen"), value("ASGen"), 0.02);
    // The analytic field is that of gravity along y. The gradient is radial, so the share of z follows from the place.
    verifyRelative("jet-buoyancy-generation", value("BGen"),
                   value("ABGen") * (1 + gravity.z * 0.025 / (gravity.y * 0.085)), 0.02);
}

TEST(TurbulenceGeneration, TheAnalyticJetStartsAModelWithoutFlowWithItsTemperatureAlone)
{
    constexpr Box room{{0, -0.3, -0.3}, {0.6, 0.3, 0.3}};
    TestCase c(boxLayout(room, {6, 6, 6}), {.flow = false, .scalars = {"DIST"}});
    c.project().features().fieldInitialiser = {.on = true, .option = 1, .direction = {1, 0, 0}};
    c.addWalls("Walls");
    c.write();
    Ventrix::Project project(c.store);
    project.Read();
    project.Init();

    const auto& grid = *project.GetComputationalGridPtr();
    const int cell = grid.findCell({0.05, 0.05, 0.05});
    const double distance = project.findVariable("DIST")->value(cell);
    EXPECT_NEAR(distance, std::hypot(0.05, 0.05), 1e-6);
    const double growth = 2 * 0.05 * std::tan(0.2);
    EXPECT_NEAR(project.findVariable("Temperature")->value(cell),
                20 + 5 * std::exp(-8 * std::pow(distance / (0.2 + growth), 2)) * 0.5 / (0.5 + growth), 1e-4);
}

// u = x y on the faces of each cell along x. Across the flow the gradient is the one at the cell's centre, x: the
// values that the component keeps lie on its faces along x, half a cell on, where it would be x + dx / 2.
TEST(TurbulenceGeneration, TheShearAcrossTheFlowIsThatAtTheCellCentres)
{
    constexpr Box room{{0, 0, 0}, {0.8, 0.8, 0.2}};
    TestCase c(boxLayout(room, {8, 8, 1}), {.heat = false, .scalars = {"DUDY", "DUDX"}});
    c.project().settings().useGenericScalar = true;
    c.addWalls("Walls");
    c.write();
    Ventrix::Project project(c.store);
    project.Read();
    project.Init();

    const auto& grid = *project.GetComputationalGridPtr();
    Ventrix::VariableCntrl& variables = project.GetVariableCntrl();
    Ventrix::VelocityComponent& u = *variables.velocity[0];
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        const CFDGeometry::Box bounds = grid.cellBounds(cell);
        const double y = 0.5 * (bounds.min[1] + bounds.max[1]);
        u.values[cell] = static_cast<float>(bounds.max[0] * y);
        u.otherValues[cell] = static_cast<float>(bounds.min[0] * y);
    }
    variables.computeCellVelocities();
    dynamic_cast<Ventrix::MultiLevelSolutionMatrix&>(*project.GetSolutionMatrix()).ComputeVelocityGradientFields();

    const int cell = grid.findCell({0.35, 0.35, 0.1});
    EXPECT_NEAR(project.findVariable("DUDY")->value(cell), 0.35, 1e-5);
    EXPECT_NEAR(project.findVariable("DUDX")->value(cell), 0.35, 1e-5);
}

// On the structured grid the generation by shear runs eight cells at a time, each taking from its axis's flags
// whether both of its sides are open; the gradients take the same rises cell by cell. Lines of 13 cells put the cells
// beside the walls in every lane of a group.
TEST(TurbulenceGeneration, OfEachCellOnTheStructuredGridFollowsItsVelocityGradients)
{
    constexpr Box room{{0, 0, 0}, {0.65, 0.3, 0.25}};
    TestCase c(boxLayout(room, {13, 6, 5}), {.heat = false, .turbulenceModel = "Standard_KE"},
               {.iterations = 5, .gridKind = Ventrix::GridKind::Structured});
    c.addWalls("Walls", std::array{Side::YLow, Side::YHigh});
    c.addFixedFlow("Inlet", inside(room, Side::XLow), {.flow = 0.01});
    c.addOpening("Outlet", inside(room, Side::XHigh));
    c.solve(TestCase::Convergence::Optional);

    Ventrix::Project project(c.store);
    project.Read();
    project.Init();
    Ventrix::SolutionMatrix& matrix = *project.GetSolutionMatrix();
    Ventrix::Turbulence& model = *project.GetTurbulenceModel();
    matrix.AddTurbulenceGenerationTerms(model);
    Ventrix::VelocityGradients gradients;
    matrix.GetCellVelocityGradients(gradients);

    const std::span<const float> generation = model.turbulenceGeneration.values,
                                 viscosity = model.turbulentViscosity.values,
                                 volumes = project.GetComputationalGridPtr()->cellVolumes();
    ASSERT_EQ(generation.size(), 13u * 6 * 5);
    int stretched = 0;
    for (std::size_t cell = 0; cell < generation.size(); ++cell) {
        float strainSquared = 0;
        for (int axis = 0; axis < 3; ++axis) {
            const int a = (axis + 1) % 3, b = (axis + 2) % 3;
            const float stretch = gradients[axis][axis][cell], shear = gradients[a][b][cell] + gradients[b][a][cell];
            strainSquared += 2 * stretch * stretch + shear * shear;
            stretched += stretch != 0;
        }
        const float expected = viscosity[cell] * volumes[cell] * strainSquared;
        EXPECT_NEAR(generation[cell], expected, 1e-5f * expected) << "cell " << cell;
    }
    EXPECT_GT(stretched, 300);
}

} // namespace
