// Settings that take other paths through the initialisation, the loop and the results, and must not change the answer.

#include "HeatedDuct.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/SolveRun.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"

using namespace Ventrix;

namespace {

struct Option {
    const char* name;
    void (*set)(Project&);

    friend void PrintTo(const Option& option, std::ostream* out) { *out << option.name; }
};

struct Options : HeatedDuct, testing::WithParamInterface<Option> {};

void chooseSolvers(Project& project, const char* pressure, const char* temperature)
{
    project.findVariable("Pressure")->linearSolverSetting = pressure;
    project.findVariable("Temperature")->linearSolverSetting = temperature;
}

const Option options[] = {
    {"TextFiles", [](Project& p) { p.settings().binaryOutput = false; }},
    {"DoublePrecision", [](Project& p) { p.settings().solverPrecision = 1; }},
    {"SSMethod", [](Project& p) { p.settings().useSSMethod = true; }},
    {"AgglomeratedLevels", [](Project& p) { p.settings().agglomerationType = 1; }},
    {"DirectSolvers", [](Project& p) { chooseSolvers(p, "CHOL_D", "SLU_D"); }},
    {"GpuSolvers", [](Project& p) { chooseSolvers(p, "AMGX", "BICGSTAB_ON_GPU"); }},
    {"ErrorFields", [](Project& p) { p.GetVariableCntrl().setErrorFields(true); }},
    {"NoMomentumFields", [](Project& p) { p.GetVariableCntrl().setStoreMomentumFields(false); }},
    {"FieldInitialiser", [](Project& p) { p.features().fieldInitialiser.on = true; }},
    {"ReferenceValues", [](Project& p) { p.GetTerminationFactor().useReferenceValues = true; }},
    {"ReferencePerRegion", [](Project& p) { p.GetSolutionRegionCntrl().useMultipleReferenceTemperatures = true; }},
    {"AutosaveEveryIteration", [](Project& p) { p.GetIterationCntrl().autosaveInterval = 0; }},
    {"StoredProperties",
     [](Project& p) {
         VariableCntrl& variables = p.GetVariableCntrl();
         variables.setStoreDensity(true);
         variables.setStoreLaminarViscosity(true);
         variables.setStoreSpecificHeat(true);
         variables.setStoreConductivity(true);
     }},
};

} // namespace

TEST_P(Options, LeaveTheHeatBalanceAndTheSpeedAsTheyAre)
{
    model.GetTerminationFactor().factor = 0.1f;
    GetParam().set(model);
    builder.write();
    ASSERT_TRUE(solve(store, "", "", nullptr, false));
    ASSERT_FALSE(has("error"));

    const auto solved = results();
    EXPECT_TRUE(solved->IsSolutionConverged());
    const double rise = solved->findRegion(outlet.index)->monitor.values[Monitor::MeanOutflowTemperature] - 18;
    EXPECT_NEAR(rise, 100 / (0.02 * 1.19 * 1005), 0.02);

    const VariableCntrl& variables = solved->GetVariableCntrl();
    EXPECT_THAT(variables.velocityMagnitude.values,
                testing::AllOf(testing::SizeIs(192), testing::Each(testing::FloatNear(0.125f, 0.04f))));
    if (variables.storeSpecificHeat) {
        EXPECT_EQ(variables.specificHeat.values, std::vector<float>(192, 1005));
    }
}

INSTANTIATE_TEST_SUITE_P(, Options, testing::ValuesIn(options), testing::PrintToStringParamName());
