// The analytic jet as a start, and the solver's generation of turbulence against the jet's own.

#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Flow/Jet.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Turbulence/KETurbulence.h"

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

} // namespace
