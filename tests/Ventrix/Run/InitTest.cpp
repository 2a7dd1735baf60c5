#include "HeatedDuct.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/AMGLinearSolver.h"
#include "Ventrix/LinearSolvers/AmgLevelData.h"
#include "Ventrix/LinearSolvers/Gpu/GpuDevice.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/ProjectErrorFile.h"
#include "Ventrix/Project/SolveRun.h"
#include "Ventrix/Radiation/HeatRadiation.h"
#include "Ventrix/Radiation/Radiation.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/RegionSolvers/FlowRegionSolvers.h"
#include "Ventrix/Turbulence/InletValues.h"
#include "Support/JobObserver.h"
#include "Support/Records.h"

#include <filesystem>
#include <set>

using namespace Ventrix;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;

namespace {

struct Init : HeatedDuct {
    std::unique_ptr<Project> initialised()
    {
        builder.write();
        auto project = std::make_unique<Project>(store);
        project->Read();
        project->Init();
        return project;
    }

    std::string failureOfRun()
    {
        builder.write();
        EXPECT_FALSE(solve(store, "", "", nullptr, false));
        EXPECT_FALSE(has("convergence"));
        return Project::GetRunTimeErrorMessage(store);
    }

    /// Marks the stored run as one that goes on, as the solve job does before it lets the solver go on.
    void letTheRunGoOn()
    {
        Project stored(store);
        stored.ReadProject();
        stored.SetRestartStatus(false);
        stored.WriteProject(store.getProjectFileName());
    }

    static auto says(const std::string& message) { return Field(&ProjectError::message, HasSubstr(message)); }
};

} // namespace

TEST_F(Init, ListsAllModellingErrorsBeforeItStops)
{
    builder.addAttribute<Controller>("Blind");
    auto& warm = builder.addAttribute<Sensor>("Warm");
    warm.variableName = "Temperature";
    auto& push = builder.addAttribute<Sensor>("Push");
    push.variableName = "Pressure";
    builder.addAttribute<Controller>("Mixed").controlSensors.members = {{warm.index}, {push.index}};
    builder.addAttribute<FixFlow>("Loose").option = FixFlowOption::Controller;
    builder.addAttribute<HeatExchanger>("Coil").coolantFlowOption = HeatExchanger::FlowOption::Controlled;
    outlet.attribute<Environment>()->entryFor("Temperature")->option = EnvironmentEntry::Option::Flux;
    auto& coupling = builder.addAttribute<RegionCoupling>("To itself");
    coupling.coupledRegions = {inlet.index};
    coupling.weights = {1};
    inlet.attribute<FixFlow>()->option = FixFlowOption::Coupling;

    EXPECT_EQ(failureOfRun(), "There were modelling errors. Please fix these before solving.. See " +
                                  store.getLogFileName() + " for details.");
    EXPECT_THAT(textOf("log"), HasSubstr(":\nController has no sensors \n"));
    EXPECT_THAT(results()->GetProjectErrors(),
                ElementsAre(says("no sensors"), says("Incompatible sensor types attached to Controller"),
                            says("no attached Controller"), says("heat exchanger has no controller"),
                            AllOf(says("heat load setting"), Field(&ProjectError::number, outlet.index)),
                            says("higher region number"), Field(&ProjectError::kind, ProjectError::runTimeFailure)));
}

TEST_F(Init, RefusesTwoFluidsInOneAirSpace)
{
    auto& other = builder.addFixedFlow("Other", inside({{0, 0, 0}, {0.1, 0.4, 0.1}}, Side::YLow), {.flow = 0.001});
    other.attribute<Environment>()->material = &builder.addAttribute<Material>("Argon");

    EXPECT_THAT(failureOfRun(), HasSubstr("objects with inconsistent supply and field materials"));
    EXPECT_THAT(textOf("log"), HasSubstr("Supply fluid is not the same as field fluid :"));
}

TEST_F(Init, RefusesAnAttributeThatItsObjectCannotTakeWhenAskedToCheck)
{
    FaceRegion& grille = builder.addGrille("Grille", inside({{0.6, 0, 0}, {0.8, 0.4, 0.4}}, Side::XHigh), {});
    auto& resistance = *grille.attribute<FaceResistance>();
    resistance.calculationMethod = LossMethod::Coefficients;
    resistance.inertialResistance = -1;
    initialised(); // unchecked, the model is taken as it stands

    model.settings().checkBoundaryAttributes = true;
    EXPECT_EQ(failureOfRun(),
              "There are 1 objects with inconsistent attributes. See " + store.getLogFileName() + " for details.");
    EXPECT_EQ(textOf("log"), "\nList of objects with inconsistent attributes: \n" + resistance.name +
                                 " (negative coefficient) " + grille.pathName() + "\n");
    EXPECT_THAT(results()->GetProjectErrors(),
                testing::Contains(AllOf(Field(&ProjectError::number, grille.index),
                                        Field(&ProjectError::details, grille.pathName()),
                                        says(resistance.name + " (negative coefficient) "))));
}

TEST_F(Init, RefusesFixedFlowsThatCannotBalance)
{
    builder.addPartition("Plug", inside({{0.8, 0, 0}, {1.2, 0.4, 0.4}}, Side::XLow));
    EXPECT_THAT(failureOfRun(), HasSubstr("There were mass imbalance errors."));
}

// Only the modelling checks stop the run. What the boundaries' trimming has found before them, here a warning that a
// sixteenth of the inlet is blocked, is kept and is no modelling error.
TEST_F(Init, RecordsOfTheBoundariesTrimmingDoNotStopTheRun)
{
    builder.addObstruction("Block", {{0, 0, 0}, {0.1, 0.1, 0.1}});
    const auto project = initialised();
    EXPECT_THAT(project->GetProjectErrors(),
                ElementsAre(AllOf(says("Partially Blocked Warning"), Field(&ProjectError::number, inlet.index))));
    EXPECT_EQ(project->initState(), Project::InitState::Initialised);
}

// The multigrid solver is always in the project's list, and builds its levels only when an equation takes it: as many
// as the equation that takes it allows, or the most that those which take it allow.
TEST_F(Init, BuildsMultigridLevelsOnlyForTheEquationsThatTakeThem)
{
    model.settings().useMixedPrecisionSolver = false; // with it, the matrix's own system holds the levels
    const struct {
        const char* pressure;
        const char* temperature;
        int temperatureLevels;
        int levels;
    } cases[] = {{"CR", "ILU", 2, 0}, {"AMG", "ILU", 1, 2}, {"AMG", "AMG", 1, 2}, {"ILU", "AMG", 1, 1}};
    for (const auto& [pressure, temperature, temperatureLevels, levels] : cases) {
        builder.variable("Pressure").linearSolverSetting = pressure;
        builder.variable("Pressure").amgControl.maxLevels = 2;
        builder.variable("Temperature").linearSolverSetting = temperature;
        builder.variable("Temperature").amgControl.maxLevels = temperatureLevels;
        const auto project = initialised();
        const auto* multigrid = findLinearSolver<AMGLinearSolver>(project->GetSolutionMatrix()->GetLinearSolvers());
        ASSERT_NE(multigrid, nullptr);
        EXPECT_EQ(multigrid->levelData().size(), levels) << pressure << " " << temperature;
    }

    // A second initialisation finds the list made, and adds none.
    const auto project = initialised();
    project->Init();
    std::vector<std::string> names;
    for (const auto& solver : project->GetSolutionMatrix()->GetLinearSolvers())
        names.push_back(solver->name());
    EXPECT_THAT(names, ElementsAre("ILU0", "CR_ILU0", "CR_ILU0_MR", "AMG_ILU0"));
}

// The flow regions' own solvers take the pressure's equation from the mixed-precision solver's system, so without that
// system the pressure is solved over the whole field by its linear solver, and no region solvers are set up.
TEST_F(Init, SetsUpRegionSolversForThePressureOnlyInTheMixedPrecisionSystem)
{
    model.GetSolutionRegionCntrl().useRegionSolvers = true;
    for (const bool mixedPrecision : {false, true}) {
        model.settings().useMixedPrecisionSolver = mixedPrecision;
        const auto project = initialised();
        EXPECT_EQ(project->GetRegionSolvers() != nullptr, mixedPrecision) << mixedPrecision;
    }
}

TEST_F(Init, TerminationByMissingMonitorsIsOnlyAWarning)
{
    model.GetTerminationFactor().strategy = TerminationStrategy::MonitorsOnly;
    const auto project = initialised();
    EXPECT_THAT(project->GetProjectErrors(), ElementsAre(says("reverting to Residuals Only")));
    EXPECT_TRUE(project->IsGood());
}

TEST_F(Init, AutomaticReferenceTemperatureIsThatOfTheColdestOpening)
{
    builder.addOpening("Cold", inside({{0.8, 0, 0}, {1, 0.4, 0.4}}, Side::YLow), {.temperature = 19});
    builder.addOpening("Warm", inside({{0.8, 0, 0}, {1, 0.4, 0.4}}, Side::YHigh), {.temperature = 30});
    model.GetGravity().hasAutoReferenceTemperature = true;
    EXPECT_EQ(initialised()->referenceTemperature(), 19); // the inlet's 18 °C is no opening
}

// In a transient run an opening whose temperature follows a schedule carries the automatic reference with it, and
// the coldest opening is found again as the run goes on.
TEST_F(Init, ATransientAutomaticReferenceFollowsTheScheduleOfItsOpening)
{
    builder.setTransient(3, 1, 1);
    FaceRegion& cold = builder.addOpening("Cold", inside({{0.8, 0, 0}, {1, 0.4, 0.4}}, Side::YLow), {.temperature = 19});
    builder.addOpening("Warm", inside({{0.8, 0, 0}, {1, 0.4, 0.4}}, Side::YHigh), {.temperature = 30});
    auto& ramp = builder.addAttribute<CurveControl>("Ramp");
    ramp.controlVariable.lookupType = LookupType::Time;
    ramp.controlVariable.underRelaxation = 1;
    ramp.curve.append(1, 1);
    ramp.curve.append(2, 0.5f);
    ramp.curve.append(3, 2);
    cold.attribute<Environment>()->entryFor("Temperature")->transientCurve = ramp.index;
    model.GetGravity().hasAutoReferenceTemperature = true;
    const auto project = initialised();
    TransientCntrl& clock = project->GetTransientCntrl();
    std::vector<std::pair<double, double>> references{{clock.GetTime(), project->referenceTemperature()}};
    for (int step = 2; step <= 3; ++step) {
        clock.Advance();
        project->UpdateReferenceTemperature();
        references.emplace_back(clock.GetTime(), project->referenceTemperature());
    }
    // At 3 s the cold opening is at 38 °C, and the outlet, at the ambient 20 °C, the coldest.
    EXPECT_THAT(references, ElementsAre(std::pair(1.0, 19.0), std::pair(2.0, 9.5), std::pair(3.0, 20.0)));

    // A temperature that the run gives the opening takes the place of its schedule, as it does at its boundary.
    for (FaceRegion* opening : project->GetRegionCntrl().fixedFlowFaceRegions)
        if (opening->name == "Cold")
            opening->attribute<Environment>()->setValue("Temperature", 12);
    project->UpdateReferenceTemperature();
    EXPECT_EQ(project->referenceTemperature(), 12);
}

// Without a pressure opening the automatic reference has nothing to go by, and the model's own stands.
TEST(AutomaticReferenceTemperature, IsTheModelsOwnWithoutPressureOpenings)
{
    using namespace CFDGenerator;
    constexpr Box duct{{0, 0, 0}, {1.2, 0.4, 0.4}};
    const Support::TempDir dir;
    const ProjectData::ProjectStore store{dir / "Duct"};
    CaseBuilder builder(store, boxLayout(duct, {12, 4, 4}));
    builder.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = 0.02, .temperature = 18});
    builder.addFixedFlow("Outlet", inside(duct, Side::XHigh), {.flow = -0.02, .temperature = 15});
    Gravity& gravity = builder.project().GetGravity();
    gravity.hasAutoReferenceTemperature = true;
    gravity.referenceTemperature = 25;
    builder.write();
    Project project(store);
    project.Read();
    project.Init();
    EXPECT_EQ(project.referenceTemperature(), 25);
}

TEST_F(Init, InletTurbulenceFollowsTheSpeedOfEachEnvironment)
{
    Environment& supply = *inlet.attribute<Environment>();
    Environment& still = *outlet.attribute<Environment>();
    for (Environment* environment : {&supply, &still})
        environment->entries.insert(environment->entries.end(), {{"KE"}, {"EP"}});
    supply.setValue("X Velocity", 3);
    supply.setValue("Z Velocity", -4);
    inlet.totalArea = 0.16f;
    Region* const regions[] = {&inlet, &outlet};

    using enum InletTurbulence::Specification;
    const struct {
        InletTurbulence::Specification specification;
        double k, epsilon;
    } cases[] = {{IntensityAndViscosity, 0.375, 1.19 * 0.1 * 0.375 * 0.375 / 0.02},
                 {IntensityAndLengthScale, 0.375, 0.1643 * std::pow(0.375, 1.5) / (0.4 * 0.5)},
                 {Default, 0.025, 0.1643 * std::pow(0.025, 1.5) / (0.4 * 0.1)}};
    for (const auto& [specification, k, epsilon] : cases) {
        setInletTurbulenceValues(regions, {true, specification, 0.1f, 0.02f, 0.5f}, 0.1);
        EXPECT_NEAR(supply.valueOf("KE").value(), k, 1e-4 * k);
        EXPECT_NEAR(supply.valueOf("EP").value(), epsilon, 1e-3 * epsilon);
    }
    EXPECT_TRUE(still.inletTurbulence.on);
    EXPECT_FALSE(still.valueOf("KE"));

    // A length scale needs the face's area; the inlet viscosity does not.
    still.setValue("X Velocity", 1);
    outlet.totalArea = 0;
    for (const auto specification : {IntensityAndLengthScale, Default}) {
        setInletTurbulenceValues(regions, {true, specification, 0.1f, 0.02f, 0.5f}, 0.1);
        EXPECT_FALSE(still.valueOf("KE")) << int(specification);
    }
    setInletTurbulenceValues(regions, {true, IntensityAndViscosity, 0.1f, 0.02f, 0.5f}, 0.1);
    EXPECT_NEAR(still.valueOf("KE").value(), 0.015, 1e-6);
}

/// A heated duct of 192 cells whose temperature goes through the emulator, with multigrid.
void writeEmulatedDuct(const ProjectData::ProjectStore& store, int parts, GridKind kind = GridKind::MultiLevel)
{
    using namespace CFDGenerator;
    constexpr Box box{{0, 0, 0}, {1.2, 0.4, 0.4}};
    CaseBuilder builder(store, boxLayout(box, {12, 4, 4}), {.scalars = {"Partition", "CellNumber"}},
                        {.gridKind = kind});
    builder.project().settings().useGenericScalar = true;
    builder.project().settings().useMixedPrecisionSolver = false;
    builder.project().features().emulator = {.on = true, .numberOfPartitions = parts};
    builder.addHeatSource("Heater", {{0.2, 0, 0}, {0.4, 0.2, 0.2}}, 100);
    builder.project().findVariable("Temperature")->linearSolverSetting = "AMG";
    builder.write();
}

/// With generic scalars on, the emulator shows the part of each cell and the number that it gives the cell.
TEST(OutputFields, ShowTheEmulatedPartsAndCellNumbers)
{
    for (const int parts : {1, 3}) {
        const Support::TempDir dir;
        const ProjectData::ProjectStore store{dir / "Duct"};
        writeEmulatedDuct(store, parts);
        Project project(store);
        project.Read();
        project.Init();

        EXPECT_EQ(std::filesystem::exists(store.getPrtGraphFileName()), parts > 1) << parts;
        const std::vector<float>& shown = project.findVariable("Partition")->values;
        const std::vector<float>& numbers = project.findVariable("CellNumber")->values;
        const int cells = project.GetComputationalGridPtr()->cellCount();
        ASSERT_EQ(std::ssize(shown), cells);
        std::vector<float> sorted(numbers);
        std::ranges::sort(sorted);
        for (int cell = 0; cell < cells; ++cell)
            ASSERT_EQ(sorted[cell], cell) << parts; // a renumbering of the cells
        std::set<float> used(shown.begin(), shown.end());
        if (parts == 1) {
            EXPECT_THAT(used, ElementsAre(0.0f));
            EXPECT_TRUE(std::ranges::equal(numbers, sorted)); // no parts: the cells keep their numbers
            continue;
        }
        EXPECT_THAT(used, ElementsAre(0.0f, 1.0f, 2.0f));
        // The parts in order of their first cell.
        std::set<float> seen;
        for (const float part : shown) {
            if (seen.insert(part).second) {
                ASSERT_EQ(part, static_cast<float>(seen.size() - 1));
            }
        }
    }
}

/// An emulation that cannot be had stops the run, and says why, rather than letting the solve go on without it.
TEST(ParallelSolverEmulator, RefusesToRunWithoutItsParts)
{
    const struct {
        int parts;
        GridKind kind;
        const char* message;
    } cases[] = {{200, GridKind::MultiLevel, "Failed to find decomposition graph!\n"}, // not one cell to a part
                 {3, GridKind::Structured, "The parallel solver emulator needs a multi-level grid!\n"}};
    for (const auto& [parts, kind, message] : cases) {
        const Support::TempDir dir;
        const ProjectData::ProjectStore store{dir / "Duct"};
        writeEmulatedDuct(store, parts, kind);
        Project project(store);
        project.Read();
        EXPECT_THAT([&] { project.Init(); }, testing::Throws<std::runtime_error>(
                                                 testing::Property(&std::runtime_error::what, HasSubstr(message))))
            << parts;
    }
}

TEST(OutputFields, ShowWhereTheFacesOfEachKindOfGridAreClosedOrNarrowed)
{
    using namespace CFDGenerator;
    constexpr Box box{{0, 0, 0}, {0.5, 0.3, 0.3}};
    for (const GridKind kind : {GridKind::MultiLevel, GridKind::Structured}) {
        const Support::TempDir dir;
        const ProjectData::ProjectStore store{dir / "Duct"};
        CaseBuilder builder(store, boxLayout(box, {5, 3, 3}), {.scalars = {"FaceBlockage", "OpenAreaX"}},
                            {.gridKind = kind});
        builder.project().settings().useGenericScalar = true;
        auto& mesh = builder.addGrille("Mesh", inside({box.min, {0.2, 0.3, 0.3}}, Side::XHigh), {.openArea = 0.4});
        mesh.attribute<FaceResistance>()->useOpenArea = true;
        builder.write();
        Project project(store);
        project.Read();
        project.Init();

        const auto at = [&](std::string_view name, const Point& point) {
            return project.findVariable(name)->value(project.GetComputationalGridPtr()->findCell(point));
        };
        if (kind == GridKind::MultiLevel) {
            EXPECT_EQ(at("FaceBlockage", {0.25, 0.05, 0.15}), 1);
            EXPECT_EQ(at("FaceBlockage", {0.25, 0.15, 0.15}), 0);
        } else {
            EXPECT_FLOAT_EQ(at("OpenAreaX", {0.15, 0.15, 0.15}), 0.4f);
            EXPECT_EQ(at("OpenAreaX", {0.25, 0.15, 0.15}), 1);
        }
    }
}

TEST_F(Init, MergesTheErrorsAndLogsOfTheRanksThatLeftAny)
{
    builder.write();
    const ProjectError first{.number = 4, .message = "Two\nlines", .severity = ProjectError::Severity::Warning};
    const ProjectError second{.kind = 3, .message = "Failed", .details = "Room->Fan"};
    Support::writeFile(store.domainStore(0).getLogFileName(), "zero");
    Support::writeFile(store.domainStore(1).getFileName("projectError"), "Text\n9999999999 0");
    Support::writeFile(store.domainStore(2).getLogFileName(), "two");
    ProjectErrorFile{Utilities::DataStreamKind::Text, {first}}.write(store.domainStore(0).getFileName("projectError"));
    ProjectErrorFile{Utilities::DataStreamKind::Binary, {second}}.write(
        store.domainStore(2).getFileName("projectError"));

    model.MergeDistributedProjectErrors(3);
    model.MergeDistributedLogs(3);
    model.ReadProjectErrors();
    EXPECT_THAT(model.GetProjectErrors(), ElementsAre(first, second));
    EXPECT_EQ(model.GetNumberOfCriticalErrors(), 1);
    EXPECT_EQ(textOf("log"), "Log From Partition : 0\nzero\nLog From Partition : 2\ntwo\n");
}

// A run that goes on from stored fields finds a coil's heat and air temperatures in them, division by division,
// before its first iteration: the heat that the solve ended with, and about the mean temperature of each division.
TEST_F(Init, ACoilTakesItsHeatFromTheFieldsThatARunGoesOnFrom)
{
    constexpr double rows[] = {0.7, 0.9};
    CompositeRegion& object = builder.addComposite("Coil", [&] {
        for (const double x : rows)
            builder.addVolume("Row", builder.cutter().cellsIn({{x, 0, 0}, {x + 0.2, 0.4, 0.4}}));
    });
    auto& coil = builder.attach<HeatExchanger>(object);
    coil.heatExchangeCoefficient = 2;
    coil.referenceAirSpeed = 0.1f;
    coil.coolantInletTemperature = coil.referenceCoolantTemperature = 8;
    coil.coolantFlowRate = coil.referenceCoolantFlowRate = 0.05f;
    coil.coolantHeatCapacity = 4186;
    builder.write();
    ASSERT_TRUE(solve(store, "", "", nullptr, false));
    const auto solved = results();
    const float coolingPower = solved->find<HeatExchanger>(coil.index)->coolingPower;
    ASSERT_LT(coolingPower, -1);
    std::vector<double> meanTemperatures;
    const ComputationalGrid& grid = *solved->GetComputationalGridPtr();
    for (const double x : rows) {
        double sum = 0;
        int count = 0;
        for (int cell = 0; cell < grid.cellCount(); ++cell)
            if (const double at = grid.cellCentre(cell).x; at > x && at < x + 0.2) {
                sum += solved->GetVariableCntrl().temperature()->value(cell);
                ++count;
            }
        meanTemperatures.push_back(sum / count);
    }
    ASSERT_GT(meanTemperatures[0] - meanTemperatures[1], 0.5);

    letTheRunGoOn();
    Project goingOn(store);
    goingOn.Read();
    goingOn.Init();
    const HeatExchanger& started = *goingOn.find<HeatExchanger>(coil.index);
    ASSERT_EQ(started.divisionHeat.size(), 2u);
    EXPECT_NEAR(started.divisionHeat[0] + started.divisionHeat[1], coolingPower, 0.01 * -coolingPower);
    EXPECT_LT(started.divisionHeat[0], started.divisionHeat[1]); // the warmer air gives more
    for (int division = 0; division < 2; ++division)
        EXPECT_NEAR(started.divisionAirTemperatures[division], meanTemperatures[division], 0.1) << division;
}

// A CUDA device older than 3.5 is refused before the GPU solvers start, and the run says what the device has: through
// the progress receiver when there is one, else on the console. This computer has no device, so the capability is
// given here as the device would report it.
TEST(GpuComputeCapability, IsAtLeastThreeFive)
{
    const Support::TempDir dir;
    const ProjectData::ProjectStore store{dir / "Duct"};
    Project project(store);
    for (const ComputeCapability enough : {ComputeCapability{3, 5}, {3, 7}, {4, 0}, {8, 6}})
        EXPECT_NO_THROW(project.RequireComputeCapability(enough)) << enough.text();

    for (const ComputeCapability old : {ComputeCapability{3, 4}, {2, 9}, {1, 0}}) {
        const std::string refusal = "The minimum required compute capability is 3.5 ; The current GPU has compute "
                                    "capability " + old.text() + " Please change linear solver!";
        testing::internal::CaptureStdout();
        EXPECT_EQ(Support::errorOf([&] { project.RequireComputeCapability(old); }), refusal);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Compute Capability : " + old.text() + "\n");
    }

    Support::JobObserver observer;
    project.attachProgressInterface(&observer);
    testing::internal::CaptureStdout();
    EXPECT_THROW(project.RequireComputeCapability({3, 4}), std::runtime_error);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(observer.texts, "Compute Capability : 3.4\n");
}

// A run that goes on from stored fields reads no radiation fluxes of the surfaces back: its first exchange works them
// out from those fields before any equation is solved, and finds those that the stored run ended with.
TEST_F(Init, ARunThatGoesOnWorksOutTheRadiationOfItsSurfacesFromTheStoredFields)
{
    model.features().heatRadiation = {.simplified = false, .requestedSamples = 2000};
    model.GetVariableCntrl().setStoreHeatFluxes(true);
    builder.write();
    ASSERT_TRUE(solve(store, "", "", nullptr, false));
    const auto stored = results();
    letTheRunGoOn();
    Project goingOn(store);
    goingOn.Read();
    goingOn.Init();

    const auto& walls = goingOn.GetRegionCntrl().blockedFaceRegions;
    const auto& storedWalls = stored->GetRegionCntrl().blockedFaceRegions;
    ASSERT_EQ(walls.size(), storedWalls.size());
    double largest = 0;
    for (const FaceRegion* wall : storedWalls)
        for (const float flux : wall->faceRadiationValues)
            largest = std::max(largest, std::abs(double(flux)));
    ASSERT_GT(largest, 0.01);
    for (std::size_t i = 0; i < walls.size(); ++i) {
        ASSERT_EQ(walls[i]->faceRadiationValues.size(), storedWalls[i]->faceRadiationValues.size()) << walls[i]->name;
        for (std::size_t face = 0; face < walls[i]->faceRadiationValues.size(); ++face)
            EXPECT_NEAR(walls[i]->faceRadiationValues[face], storedWalls[i]->faceRadiationValues[face], 0.01 * largest)
                << walls[i]->name << " " << face;
    }
}

// Full radiation reads the walls' own temperatures in its first exchange, also where thermal data are neither monitored
// nor stored: a new run and one that goes on both start them from the cells before them, not from 0 °C.
TEST_F(Init, FullRadiationStartsTheWallsFromTheFieldsWithoutThermalMonitoring)
{
    model.features().heatRadiation = {.simplified = false, .requestedSamples = 2000};
    model.settings().monitorThermalData = false;
    builder.write();
    const auto expectWallsWithin = [](Project& project, double lowest, double highest) {
        lowest -= 0.01, highest += 0.01; // K, of rounding to the 32-bit floats of the fields
        ASSERT_FALSE(project.settings().monitorThermalData);
        std::vector<float> walls;
        for (const FaceRegion* wall : project.GetRegionCntrl().blockedFaceRegions)
            walls.insert(walls.end(), wall->faceTemperatures.begin(), wall->faceTemperatures.end());
        ASSERT_FALSE(walls.empty());
        EXPECT_GE(std::ranges::min(walls), lowest);
        EXPECT_LE(std::ranges::max(walls), highest);
        const RadiationSurfaces& surfaces = project.GetRadiation().heat.surfaces();
        ASSERT_FALSE(surfaces.empty());
        for (const RadiationSurface& surface : surfaces) {
            const double celsius = std::pow(surface.meanTemperature4, 0.25) - 273.15;
            EXPECT_GE(celsius, lowest);
            EXPECT_LE(celsius, highest);
        }
    };
    {
        Project fresh(store);
        fresh.Read();
        fresh.Init();
        expectWallsWithin(fresh, 18, 20); // between the inflow and the initial field
    }

    ASSERT_TRUE(solve(store, "", "", nullptr, false));
    letTheRunGoOn();
    Project goingOn(store);
    goingOn.Read();
    const std::vector<double> stored = temperaturesOf(goingOn);
    ASSERT_GT(std::ranges::max(stored) - std::ranges::min(stored), 5);
    goingOn.Init();
    expectWallsWithin(goingOn, std::ranges::min(stored), std::ranges::max(stored));
}

// ReInit initialises a project again; one whose memory is cleared stays closed to Init, and ReInit then finds it
// without its grid.
TEST_F(Init, AClearedProjectStaysClosedAndReInitStartsAgain)
{
    const auto project = initialised();
    project->ReInit();
    EXPECT_EQ(project->initState(), Project::InitState::Initialised);
    project->ClearMemory();
    EXPECT_EQ(project->GetComputationalGridPtr(), nullptr);
    project->Init();
    EXPECT_EQ(project->initState(), Project::InitState::Closed);
    EXPECT_EQ(Support::errorOf([&] { project->ReInit(); }),
              "Computational data are not set! Please check the project settings!");
    EXPECT_EQ(project->initState(), Project::InitState::Uninitialised);
}
