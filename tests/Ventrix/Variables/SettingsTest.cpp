#include "Support/Records.h"
#include "Support/TempDir.h"
#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <cmath>

namespace Ventrix {
namespace {

using Support::errorOf;

/// The lines that every record has.
std::string oldRecord(const std::string& name, const std::string& solver = "CR")
{
    return "  " + name +
           "\n    Initial Value= 20\n    Stop Residual Sum= 0.005\n    False Time Step= 2.5\n"
           "    Outer Linear Relaxation= 0.75\n    Maximum Bound= 500\n    Minimum Bound= -50\n"
           "    Maximum Inner Iterations= 30\n    Linear Solver= " +
           solver + "\n";
}

const std::string newerLines = "    Linear Solver Residual Reduction= 0.25\n"
                               "    Use Gradient Reconstruction= No\n"
                               "    Convection Scheme= QUICK\n"
                               "    Field Precision= 0\n"
                               "    Check Convergence= No\n"
                               "    Use Initial Relaxation= Yes\n"
                               "    Number Of Initial Iterations= 7\n"
                               "    Initial False Time Step= 0.5\n"
                               "    Adjust Minimum Bound= Yes\n"
                               "    Adjustment Delta= 4\n";

void read(Variable& variable, const std::string& text)
{
    Support::readExactly(text, [&](std::istream& in) { variable.readSettings(in); });
}

std::string attributesText(const VariableCntrl& control)
{
    std::ostringstream out;
    control.writeAttributes(out);
    return out.str();
}

TEST(VariableSettings, AFullRecordIsReadAndWrittenBackAsItWas)
{
    Pressure pressure;
    read(pressure, oldRecord("Pressure") + newerLines);
    EXPECT_EQ(pressure.falseTimeStep, 2.5f);
    EXPECT_EQ(pressure.minimumBound, -50);
    EXPECT_EQ(pressure.maximumInnerIterations, 30);
    EXPECT_EQ(pressure.convectionScheme, "QUICK");
    EXPECT_EQ(pressure.numberOfInitialIterations, 7);

    std::ostringstream out;
    pressure.writeSettings(out);
    EXPECT_EQ(out.str(), oldRecord("Pressure") + newerLines);
}

TEST(VariableSettings, OlderRecordsLeaveTheDefaults)
{
    Variable tracer;
    read(tracer, oldRecord("[Concentration] Smoke", "") + "    Check Convergence= No\n    Is Concentration= Yes\n");
    EXPECT_EQ(tracer.name, "Smoke");
    EXPECT_EQ(tracer.linearSolverSetting, "CR");
    EXPECT_EQ(tracer.convectionScheme, "FOU");
    EXPECT_TRUE(tracer.useGradientReconstruction);
    EXPECT_FALSE(tracer.checkConvergence);
}

TEST(VariableSettings, OnlyTheExactYesSetsAFlagAndAnUnreadableOptionalValueIsRefused)
{
    Variable tracer;
    read(tracer, oldRecord("Smoke") + "    Use Gradient Reconstruction= yes\n    Check Convergence= YES\n");
    EXPECT_FALSE(tracer.useGradientReconstruction);
    EXPECT_FALSE(tracer.checkConvergence);

    for (const auto& [line, error] : {std::pair{"    Field Precision= double\n", "Error reading field precision!\n"},
                                      std::pair{"    Use Gradient Reconstruction=\n",
                                                "Error reading gradient reconstruction!\n"}}) {
        Variable variable;
        std::istringstream in(oldRecord("Smoke") + line);
        EXPECT_EQ(errorOf([&] { variable.readSettings(in); }), error) << line;
        EXPECT_EQ(variable.fieldPrecision, 3) << line;
    }
}

TEST(VariableSettings, OnlyThePressureTakesItsResidualReductionFromTheFile)
{
    Temperature temperature;
    read(temperature, oldRecord("Temperature") + newerLines);
    EXPECT_EQ(temperature.linearSolverResidualReduction, 0.15f);
}

TEST(VariableSettings, TheSolverNameChoosesAmongTheProjectsSolversAndItsReduction)
{
    std::vector<std::unique_ptr<LinearSolver>> solvers;
    solvers.push_back(std::make_unique<ILU0_LinearSolver>());
    solvers.push_back(std::make_unique<AMGLinearSolver>());
    const struct {
        const char* name;
        const char* setting;
        const char* chosen;
        float reduction;
    } cases[] = {
        {"Temperature", "CR", "ILU0", 0.15f}, // no CR solver in the list: the first, but the reduction all the same
        {"Pressure", "CR", "ILU0", 0.4f},     {"X Velocity", "AMG", "AMG_ILU0", 0.15f},
        {"KE", "ILU", "ILU0", 0.15f},         {"Temperature", "AMGX", "ILU0", 0.4f},
    };
    for (const auto& [name, setting, chosen, reduction] : cases) {
        Variable variable(name);
        variable.linearSolverSetting = setting;
        variable.linearSolverResidualReduction = 0.4f;
        variable.selectLinearSolver(solvers);
        EXPECT_EQ(variable.linearSolver->name(), chosen) << name << " " << setting;
        EXPECT_EQ(variable.linearSolverResidualReduction, reduction) << name << " " << setting;
    }
    solvers.insert(solvers.begin() + 1, std::make_unique<CR_ILU0_LinearSolver>());
    Variable radiant(std::string(VariableNames::radiantTemperature));
    radiant.linearSolverSetting = "CR";
    radiant.selectLinearSolver(solvers);
    EXPECT_EQ(radiant.linearSolver->name(), "CR_ILU0");
    EXPECT_EQ(errorOf([&] { radiant.selectLinearSolver({}); }), "No linear equation solvers available!\n");
}

TEST(VariableSettings, BadFilesAreRefused)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Variables\n", "Error reading number of variables!\n"},
        {"Variables 2\n" + oldRecord("KE"),
         "Inconsistency between recorded number of variables and number of variable names!\n"},
        {"Variables 1\n  KE\n    Initial Value= warm\n", "Error reading initial value!\n"},
        {"Variables 1\n  KE\n    Initial Value= 1\n", "Error reading stop residual sum value!\n"},
        {"Variables 1\n" + oldRecord("KE") + "    Adjust Minimum Bound= Yes\n",
         "Error reading adjustement delta value!\n"},
    };
    for (const auto& [text, error] : cases) {
        std::istringstream in(text);
        EXPECT_EQ(errorOf([&] { VariableCntrl().readAttributes(in); }), error) << text;
    }
}

TEST(VariableCntrl, TheHumidityAnswersForItsResultsByTheStartOfTheirNames)
{
    VariableCntrl control;
    Variable& humidity = control.addVariable("Humidity");
    EXPECT_EQ(humidity.getName(), "Moisture Content,Relative Humidity,Wet Bulb Temperature");
    const std::pair<const char*, const char*> cases[] = {
        {"Humidity", "Humidity"},
        {"Moisture Content", "Humidity"},
        {"Moisture Content (kg/kg)", "Humidity"},
        {"Relative Humidity", "Relative Humidity"},
        {"Wet Bulb Temperature [C]", "Wet Bulb Temperature"},
        {"Moisture", nullptr},
        {"Humidity ", nullptr},
        {"Relative", nullptr},
    };
    for (const auto& [asked, found] : cases) {
        const Variable* variable = control.findVariable(asked);
        EXPECT_EQ(variable ? variable->name : "none", found ? found : "none") << asked;
    }
}

TEST(VariableCntrl, TheVariablesFileGivesBackTheClassesAndTheirSettings)
{
    VariableCntrl written;
    for (const char* name : {"X Velocity", "Y Velocity", "Z Velocity", "Pressure", "Temperature", "Age"})
        written.addVariable(name).linearSolverSetting = "ILU";
    written.temperature()->linearSolverSetting = "AMG";
    written.temperature()->amgControl.relaxations = 2;
    written.temperature()->falseTimeStep = 1.0f / 3;

    const Support::TempDir dir;
    for (const bool zipped : {false, true}) {
        written.writeAttributesFile(dir / "m.variables", zipped);
        VariableCntrl control;
        control.addVariable("Left over");
        control.readAttributesFile(dir / "m.variables");

        EXPECT_EQ(attributesText(control), attributesText(written));
        EXPECT_TRUE(control.equals(written));
        EXPECT_EQ(control.velocity[1], control.getVariable(1));
        EXPECT_EQ(control.pressure()->index, 3);
        EXPECT_EQ(control.temperature()->amgControl.relaxations, 2);
        EXPECT_EQ(control.findVariable("Left over"), nullptr);
    }
}

TEST(VariableCntrl, AStoreSwitchAddsItsFileOnceAndRemovesIt)
{
    VariableCntrl control;
    const auto files = [&] {
        std::vector<std::size_t> sizes;
        for (const auto& container : control.auxiliaryContainers)
            sizes.push_back(container.variables.size());
        return sizes;
    };
    control.setStoreDensity(true);
    control.setStoreDensity(true);
    control.setStoreHeatFluxes(true);
    EXPECT_EQ(files(), (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(control.auxiliaryContainers[1].variables[0]->name, "Heat Flux Magnitude");
    control.setStoreDensity(false);
    EXPECT_EQ(files(), (std::vector<std::size_t>{4}));

    control.setStoreConductivityComponents(true);
    EXPECT_EQ(control.auxiliaryContainers[1].variables[2]->name, "K3 Conductivity");
    control.setStoreConductivityComponents(false); // with the conductivity itself not stored
    EXPECT_EQ(files(), (std::vector<std::size_t>{4}));
    EXPECT_FALSE(control.storeConductivityComponents);

    const Variable& u = control.addVariable("X Velocity");
    control.setStoreMomentumFields(false);
    EXPECT_FALSE(u.storeField);
    control.setStoreMomentumFields(true);
    EXPECT_TRUE(u.storeField);
}

TEST(VariableCntrl, HeatFluxesNeedATemperature)
{
    VariableCntrl control;
    EXPECT_EQ(errorOf([&] { control.initialiseCellHeatFluxes(3); }), "Unable to initialize cell heat fluxes!\n");
    EXPECT_EQ(errorOf([&] { control.initialiseSurfaceHeatFlux(3); }), "Unable to initialize surface heat flux!\n");
    control.addVariable("Temperature");
    control.initialiseCellHeatFluxes(3);
    control.initialiseSurfaceHeatFlux(3);
    EXPECT_EQ(control.heatFlux[2].name, "Z Heat Flux");
    EXPECT_EQ(control.heatFlux[2].fieldSize(), 3);
    EXPECT_EQ(control.surfaceHeatFlux.name, "Surface Heat Flux");
    EXPECT_EQ(control.surfaceHeatFlux.fieldSize(), 3);
}

TEST(VariableCntrl, SpecialisingAndChangingPrecisionKeepTheValues)
{
    VariableCntrl control;
    for (const char* name : {"Y Velocity", "Temperature"})
        control.registerVariable(std::make_unique<Variable>(name)).values = {1, 2};
    control.specialiseVariables();
    control.useTypedFieldsForMixedPrecision();

    ASSERT_NE(control.velocity[1], nullptr);
    EXPECT_EQ(control.velocity[1]->values, (std::vector<float>{1, 2}));
    ASSERT_TRUE(control.temperature() && control.temperature()->hasDoubleValues());
    EXPECT_EQ(control.temperature()->value(1), 2);

    control.removeVariable(control.velocity[1]);
    EXPECT_EQ(control.velocity[1], nullptr);
    EXPECT_EQ(control.temperature()->index, 0);
}

TEST(VariableCntrl, ConvergenceLooksAtSolvedAndCheckedVariablesOnly)
{
    VariableCntrl control;
    control.addVariable("Never solved");
    Variable& solved = control.addVariable("Age");
    solved.maximumInnerIterations = 1;
    solved.residualNormaliser = 10;
    solved.initialResidual = 0.05f;
    EXPECT_FALSE(control.isConverged());
    EXPECT_TRUE(control.isConverged(10));
    solved.initialResidual = NAN;
    EXPECT_FALSE(control.isConverged(10));
    solved.checkConvergence = false;
    EXPECT_TRUE(control.isConverged());
}

TEST(VariableCntrl, AnEquationTakesTheSolverThatItsSettingNamesByClass)
{
    const auto solvers = createLinearSolvers();
    // "CR" is honoured by the general class only for the two temperatures; anything unknown takes the first entry.
    const struct {
        const char* variable;
        const char* setting;
        const char* solver;
    } cases[] = {{"Velocity U", "ILU", "ILU0"},       {"Velocity U", "AMG", "AMG_ILU0"},
                 {"Velocity U", "CR", "ILU0"},        {"Velocity U", "", "ILU0"},
                 {"Radiant Temperature", "CR", "CR_ILU0"}, {"Radiant Temperature", "CR_ILU0", "ILU0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " / " + c.setting);
        Variable variable(c.variable);
        variable.linearSolverSetting = c.setting;
        variable.selectLinearSolver(solvers);
        ASSERT_NE(variable.linearSolver, nullptr);
        EXPECT_EQ(variable.linearSolver->name(), c.solver);
    }
    Temperature temperature;
    temperature.linearSolverSetting = "CR";
    temperature.selectLinearSolver(solvers);
    EXPECT_EQ(temperature.linearSolver->name(), "CR_ILU0");

    Variable alone("Velocity V");
    EXPECT_EQ(errorOf([&] { alone.selectLinearSolver({}); }), "No linear equation solvers available!\n");
}

} // namespace
} // namespace Ventrix
