// Boundaries and sources on a row of cells, where the discrete answer is exact.

#include "Foundation/Profiling/SolverProfiler.h"
#include "Support/BoxGrid.h"
#include "Support/Records.h"
#include "Support/TempDir.h"
#include "Support/TestModelContext.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Flow/Spray.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/CompactColdPlateHeat.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Monitors/TerminationFactor.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Regions/BoundaryFields.h"
#include "Ventrix/Regions/Objects/FlowPaths.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Turbulence/ConstantViscosityTurbulence.h"
#include "Ventrix/Variables/Pressure.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace Ventrix {
namespace {

constexpr int cellCount = 8;
constexpr int lastCell = cellCount - 1;
constexpr double area = 2;         // m², of a row 1 m long
constexpr double conductivity = 3; // W/(m K)
constexpr double density = 1.25;
constexpr double specificHeat = 1005;
constexpr double sigma = 5.6704e-8;

double centreOf(int cell)
{
    return (cell + 0.5) / cellCount;
}

/// The parameter chooses the equation store: the matrix's arrays, or the mixed-precision solver.
class Row : public Support::TestModelContext, public testing::TestWithParam<bool> {
public:
    MultiLevelGrid row = Support::boxGrid({cellCount, 1, 1}, {1, area, 1});
    MultiLevelSolutionMatrix rowMatrix{*this, row};
    Material& fluid = add<Material>();
    TerminationFactor termination;

    Row()
    {
        grid = &row;
        matrix = &rowMatrix;
        projectSettings.useMixedPrecisionSolver = GetParam();
        projectSettings.solverPrecision = 1;
        fluid.densityValue = density;
        fluid.setThermalConductivityValue(conductivity);
    }

    void solveFor(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            Variable& variable = variables.addVariable(name);
            variable.maximumInnerIterations = 20;
            variable.linearSolverSetting = "CR";
            if (variable.isVelocityComponent())
                variable.falseTimeStep = 0.1f;
        }
    }

    /// The face on one side of a cell, seen from that cell.
    FaceRegion& faceOf(int cell, int side)
    {
        FaceRegion& region = regions.topRegion().add<FaceRegion>("Face");
        for (int face = 0; face < row.faceCount(); ++face)
            if (row.faceDirection(face) == 0 && row.faceCell(face, 1 - side) == cell)
                region.AddFace(face, cell);
        return region;
    }

    VolumeRegion& volumeOf(std::vector<int> cells)
    {
        return regions.topRegion().add<VolumeRegion>("Volume", std::move(cells));
    }

    template <class T>
    T& attach(Region& region)
    {
        T& attribute = add<T>();
        region.attach(attribute);
        return attribute;
    }

    Environment& environment(std::initializer_list<std::pair<const char*, float>> values)
    {
        Environment& made = add<Environment>();
        made.material = &fluid;
        made.resetEntries();
        for (const auto& [name, value] : values)
            made.entryFor(name)->initialValue = value;
        return made;
    }

    Environment& expose(Region& region, std::initializer_list<std::pair<const char*, float>> values)
    {
        Environment& made = environment(values);
        region.attach(made);
        return made;
    }

    Heat& heat(Region& region, float value, HeatDataType type = HeatDataType::HeatLoad)
    {
        Heat& made = attach<Heat>(region);
        made.value = value;
        made.dataType = type;
        return made;
    }

    void setUp()
    {
        regions.numberRegions();
        regions.setGrid(row);
        regions.rebuildRegionLists();
        if (GetParam())
            variables.useTypedFieldsForMixedPrecision();
        variables.resize(cellCount);
        rowMatrix.cellDensity = &variables.density;
        rowMatrix.Init(cellCount);
        rowMatrix.SetFaceAndCellProperties();
        regions.updateRegionSizes();
        buffer.init(regions, row, specificHeat);
        rowMatrix.SetCellDensities();
        variables.setSolutionMatrix(matrix);
        for (Variable* variable : variables.variables)
            variable->selectLinearSolver(rowMatrix.GetLinearSolvers());
        for (Region* region : regions.allRegions)
            variables.addRegionSources(*region, false);
        if (variables.pressure()) {
            rowMatrix.InitFaceWorkFields();
            variables.pressure()->updateBoundaryFlows();
        }
    }

    void solve()
    {
        setUp();
        for (int iteration = 0; iteration < 200; ++iteration) {
            rowMatrix.SetPhysicalProperties(false);
            for (Variable* variable : variables.variables)
                variable->solve();
        }
    }

    double valueOf(const char* name, int cell) const { return findVariable(name)->value(cell); }

    const ProjectData::ProjectStore& GetStore() const override { return store_; }
    SolutionRegionCntrl& GetSolutionRegionCntrl() override { return solutionRegions_; }
    ParallelCntrl& GetParallelCntrl() override { return parallel_; }
    SolverProfiler& GetProfiler() override { return profiler_; }
    const TerminationFactor& GetTerminationFactor() const override { return termination; }
    std::vector<BoundaryFields>& GetBoundaryFields() override { return boundaryFields_; }
    void UpdateReferenceTemperature() override {}

private:
    Support::TempDir dir_;
    ProjectData::ProjectStore store_{dir_.path()};
    SolutionRegionCntrl solutionRegions_;
    ParallelCntrl parallel_;
    SolverProfiler profiler_;
    std::vector<BoundaryFields> boundaryFields_;
};

/// Conduction towards a far end at 0 °C; the near wall starts out exposed to 40 °C.
class Slab : public Row {
public:
    Slab()
    {
        solveFor({"Temperature"});
        outside = &expose(wall, {{"Temperature", 40}});
        expose(farEnd, {{"Temperature", 0}});
    }

    FaceRegion& wall = faceOf(0, lowSide);
    FaceRegion& farEnd = faceOf(lastCell, highSide);
    Environment* outside;

    void addFilm(float coefficient)
    {
        outside->externalHeatTransfer.on = true;
        outside->externalHeatTransfer.coefficient = coefficient;
    }

    void makeSolid()
    {
        Material& solid = attach<Material>(volumeOf({0, 1, 2, 3, 4, 5, 6, 7}));
        solid.materialType = Material::Type::Solid;
        solid.setThermalConductivityValue(conductivity);
        solid.surfaceEmissivity = 0.5f;
    }

    /// W/m², as the last cell shows it.
    double flux() const { return valueOf("Temperature", lastCell) * conductivity / (1 - centreOf(lastCell)); }

    double solvedFlux()
    {
        solve();
        return flux();
    }
};

TEST_P(Slab, FilmAndResistanceActInSeriesAndTheHeatFlowIsRecorded)
{
    addFilm(5);
    attach<ThermalResistance>(wall).value = 0.25f;
    wall.AllocateFaceValues();
    const double expected = 40 / (1 / 5.0 + 0.25 + 1 / conductivity);
    EXPECT_NEAR(solvedFlux(), expected, 1e-3);
    EXPECT_NEAR(wall.faceValues[0], -expected * area, 1e-2);
}

TEST_P(Slab, AFluxIsPerArea)
{
    outside->entries[0].option = EnvironmentEntry::Option::Flux;
    EXPECT_NEAR(solvedFlux(), 40, 1e-3);
}

TEST_P(Slab, ATotalFluxAlsoEntersASolid)
{
    makeSolid();
    outside->entries[0].option = EnvironmentEntry::Option::TotalFlux;
    EXPECT_NEAR(solvedFlux(), 40 / area, 1e-3);
}

TEST_P(Slab, AFacesOwnEnvironmentTakesThePlaceOfTheRegions)
{
    addFilm(5);
    Environment& own = environment({{"Temperature", 10}});
    own.externalHeatTransfer.coefficient = 2;
    wall.faceEnvironments = {&own};
    EXPECT_NEAR(solvedFlux(), 10 / (1 / 2.0 + 1 / conductivity), 1e-3);
}

TEST_P(Slab, ASunlitWallSharesItsGainWithTheAirOutsideAndTheSky)
{
    addFilm(5);
    wall.faceSolarDataA = {300 * area};
    variables.temperature()->sunlight = {.direction = {1, 0, 0}, .skyRadiation = true, .skyTemperature = -10};
    const double surface = solvedFlux() / conductivity;
    const double toSky = sigma * (std::pow(surface + 273.15, 4) - std::pow(263.15, 4));
    EXPECT_NEAR(flux() + 5 * (surface - 40) + toSky, 300, 0.05);
}

TEST_P(Slab, ASolidWallExchangesLongWaveRadiation)
{
    makeSolid();
    addFilm(0);
    outside->externalHeatTransfer.heatRadiation = true;
    outside->externalHeatTransfer.radiantTemperature = 100;
    solve();
    const double gain = 0.5 * sigma * (std::pow(373.15, 4) - std::pow(valueOf("Temperature", 0) + 273.15, 4));
    EXPECT_NEAR(flux(), gain, 1e-2);
    EXPECT_NEAR(wall.radiationAbsorbed, gain * area, 0.05);
}

TEST_P(Slab, AFaceAtAFixedTemperatureSeparatesItsTwoSides)
{
    heat(faceOf(3, highSide), 100, HeatDataType::FixedTemperature);
    EXPECT_NEAR(solvedFlux(), 100 * conductivity / 0.5, 1e-2);
    EXPECT_NEAR(valueOf("Temperature", 0), 40 + 60 * centreOf(0) / 0.5, 1e-3);
}

TEST_P(Slab, AThinPlateReleasesItsHeatAtItsFace)
{
    FaceRegion& plate = faceOf(1, highSide); // at a quarter of the length, so a quarter of its heat takes the long way
    heat(plate, 800);
    attach<GeometricalModellingLevel>(plate);
    EXPECT_NEAR(solvedFlux(), 40 * conductivity + 0.25 * 800 / area, 1e-2);
}

// As a heat load: all of it in the face's own cell, which lies at centreOf(1) on the way from the wall to the far end.
TEST_P(Slab, AFaceThatIsNoThinPlateGivesItsCellAControlledHeatAsAHeatLoad)
{
    heat(faceOf(1, highSide), 800, HeatDataType::ControlledHeat);
    EXPECT_NEAR(solvedFlux(), 40 * conductivity + 800 / area * centreOf(1), 1e-2);
}

TEST_P(Slab, APowerMapPlacesTheHeatAndAFixedVolumeHoldsItsCells)
{
    heat(volumeOf({0}), 70, HeatDataType::FixedTemperature);
    heat(volumeOf({3, 4, 5}), 700).powerMaps = {{{4, 1.0f}}};
    const double length = 1 - centreOf(0);
    EXPECT_NEAR(solvedFlux(), (70 * conductivity + 700 / area * (centreOf(4) - centreOf(0))) / length, 1e-2);
}

// A controlled heat is in watts as a plain load is: a porous volume spreads the whole of it over its volume.
TEST_P(Slab, APorousVolumeReleasesTheWholeOfAControlledHeat)
{
    auto& coil = regions.topRegion().add<CompositeRegion>("Coil");
    Region& core = coil.AddMember(regions.topRegion().RemoveMember(volumeOf({3, 4, 5})));
    attach<VolumeResistance>(core);
    heat(coil, 700, HeatDataType::ControlledHeat);
    EXPECT_NEAR(solvedFlux(), 40 * conductivity + 700 / area * centreOf(4), 1e-2);
}

// Each solve of the equation, in the matrix's own system or in its arrays, records the inner iterations it took and
// adds them to the variable's total.
TEST_P(Slab, EachSolveRecordsItsInnerIterationsAndAddsThemToTheTotal)
{
    solve();
    Temperature& temperature = *variables.temperature();
    temperature.totalInnerIterations = 5;
    temperature.lastInnerIterations = -1;
    temperature.setAllValues(0);
    temperature.solve();
    const int first = temperature.lastInnerIterations;
    EXPECT_GT(first, 0);
    EXPECT_LE(first, temperature.maximumInnerIterations);
    EXPECT_EQ(temperature.totalInnerIterations, 5 + first);
    temperature.setAllValues(0);
    temperature.solve();
    EXPECT_GT(temperature.lastInnerIterations, 0);
    EXPECT_EQ(temperature.totalInnerIterations, 5 + first + temperature.lastInnerIterations);
}

TEST_P(Slab, EachResidualScaleSeesAConvergedField)
{
    solve();
    Temperature& temperature = *variables.temperature();
    temperature.referenceTemperature = 20;
    const double flow = 40 * conductivity * area / specificHeat; // through every face, in the equation's units

    termination.useCellFlux = true;
    temperature.solve();
    EXPECT_NEAR(temperature.residualNormaliser, cellCount * flow, 1e-3);

    // Temperatures 37.5, 32.5 ... 2.5 depart from 20 by 4 times that in all; a wall cell has three conductances.
    termination = {};
    termination.useReferenceValues = true;
    for (const bool scaleSolids : {false, true}) {
        termination.useSolidCellCorrection = scaleSolids;
        temperature.solve();
        EXPECT_NEAR(temperature.residualNormaliser, (2 * 4 + 2 * 0.875) * flow / 5, 1e-3);
        EXPECT_TRUE(temperature.isConverged());
    }
}

/// Keeps what it is asked, and leaves the correction at 0.
class AskedSolver final : public LinearSolver {
public:
    AskedSolver() : LinearSolver("Asked") {}
    std::vector<SolveControls> asked;

private:
    SolveResult run(const LinearEquation&, const SolveControls& controls) override
    {
        asked.push_back(controls);
        return {.initialResidual = 1, .finalResidual = 1, .iterations = 0};
    }
};

TEST_P(Slab, TheLinearSolverIsToldTheResidualAtWhichTheVariableCountsAsConverged)
{
    if (GetParam())
        GTEST_SKIP() << "the mixed-precision solver solves the equation in its own arrays";
    setUp();
    Temperature& temperature = *variables.temperature();
    temperature.stopResidualSum = 0.004f;
    AskedSolver solver;
    temperature.linearSolver = &solver;
    rowMatrix.SetPhysicalProperties(false);
    temperature.solve();

    ASSERT_EQ(solver.asked.size(), 1);
    ASSERT_TRUE(temperature.isNormalised());
    EXPECT_NE(temperature.residualNormaliser, 1);
    const SolveControls& asked = solver.asked[0];
    EXPECT_EQ(asked.absoluteTolerance, 0.004f * temperature.residualNormaliser);
    EXPECT_EQ(asked.maxIterations, 20);
    EXPECT_EQ(asked.relativeReduction, temperature.linearSolverResidualReduction);
    EXPECT_EQ(asked.divergenceLimit, temperature.divergenceLimit);
}

TEST_P(Slab, AConstantTurbulentViscosityConductsThroughItsPrandtlNumber)
{
    ConstantViscosityTurbulence model;
    model.attach(*this);
    rowMatrix.turbulence = &model;
    outside->entries[0].option = EnvironmentEntry::Option::Flux;
    solve();
    const double effective = conductivity + 0.01 * specificHeat / 0.85;
    EXPECT_NEAR(valueOf("Temperature", 0), 40 * (1 - centreOf(0)) / effective, 1e-3);
}

/// Air enters the first cell at 1.5 m/s and leaves the last through an opening at 5 Pa.
class Duct : public Row {
public:
    static constexpr double speed = 1.5;
    static constexpr double massFlow = density * speed * area;

    Duct()
    {
        fluid.setThermalConductivityValue(0.025f);
        solveFor({"X Velocity", "Y Velocity", "Z Velocity", "Pressure", "Temperature", "Smoke", "KE", "EP"});
        supply = &blow(inlet, speed, 100);
        attach<FixPressure>(outlet);
        expose(outlet, {{"Pressure", 5}, {"Temperature", -30}, {"Smoke", 999}});
    }

    FaceRegion& inlet = faceOf(0, lowSide);
    FaceRegion& outlet = faceOf(lastCell, highSide);
    Environment* supply;

    Environment& blow(FaceRegion& region, float faceSpeed, float smoke)
    {
        FixFlow& flow = attach<FixFlow>(region);
        flow.flowValue = flow.flow = faceSpeed * area;
        return expose(region, {{"X Velocity", faceSpeed}, {"Temperature", 15}, {"Smoke", smoke}});
    }
};

TEST_P(Duct, TheAirCarriesTheHeatAwayAndAResistedOpeningSetsThePressure)
{
    heat(volumeOf({2, 3}), 5000);
    attach<FaceResistance>(outlet).inertialResistance = 4;
    solve();
    EXPECT_NEAR(outlet.faceFlows[0], -massFlow, 1e-4);
    EXPECT_NEAR(valueOf("Pressure", lastCell), 5 + 4 * density * speed * speed / 2, 1e-3);
    EXPECT_NEAR(valueOf("Temperature", lastCell), 15 + 5000 / (massFlow * specificHeat), 1e-3);

    Temperature& temperature = *variables.temperature();
    temperature.referenceTemperature = 20;
    temperature.adjustMinimumBound();
    EXPECT_EQ(temperature.minimumBound, 5); // below the supply; the opening does not count
}

TEST_P(Duct, InletsMixByTheirFlowsAndAFilterTakesItsShare)
{
    blow(faceOf(0, lowSide), 0.5f, 20);
    FaceRegion& mat = faceOf(4, highSide);
    auto& filter = attach<FixConcentration>(mat);
    filter.option = FixConcentration::Option::Filter;
    filter.concentrationType = FixConcentration::Type::Concentration;
    filter.concentrationName = "Smoke";
    filter.filterEfficiency = 0.6f;
    variables.concentrations = {findVariable("Smoke")};
    solve();
    EXPECT_NEAR(valueOf("Smoke", 2), 80, 1e-2);
    EXPECT_NEAR(valueOf("Smoke", lastCell), 0.4 * 80, 1e-2);
}

TEST_P(Duct, ASprayAddsItsMassItsHeatAndItsThrust)
{
    Spray& spray = attach<Spray>(volumeOf({3, 4}));
    spray.massFlow = 0.001f;
    spray.speed = 4000;
    spray.direction = {1, 0, 0};
    spray.temperature = 65;
    // A float near 5 Pa resolves a free opening's flow only to about the spray's.
    outlet.attribute<Environment>()->entryFor("Pressure")->initialValue = 0;
    solve();
    EXPECT_NEAR(outlet.faceFlows[0], -massFlow - 0.001, 1e-4);
    EXPECT_NEAR(valueOf("Temperature", lastCell), 15 + 50 * 4.186 / (massFlow * specificHeat + 4.186), 1e-3);
    EXPECT_NEAR(valueOf("Pressure", 6) - valueOf("Pressure", 1), 4 / area, 1e-2);
}

// A fixed flow without an environment, a fan in the air stream, fixes the speed of its faces from its flow; one with an
// environment keeps the value that its environment gave.
TEST_P(Duct, AFanInTheAirStreamFixesTheSpeedOfItsFlow)
{
    FaceRegion& face = faceOf(4, highSide);
    FixFlow& fan = attach<FixFlow>(face);
    fan.flowValue = fan.flow = 3;
    fan.massFlow = 5;
    setUp();
    inlet.attribute<FixFlow>()->flow = 10;
    VelocityComponent& u = *variables.velocity[0];
    const auto valueAt = [&](const Region& region) {
        const auto source = std::ranges::find(u.boundarySources, &region, &BndrySource::region);
        return source == u.boundarySources.end() ? std::nullopt : std::optional(source->value);
    };
    u.updateBoundarySources();
    EXPECT_EQ(valueAt(face), 3 / area);
    fan.useMassFlow = true; // of the air around it, which has no environment of its own
    u.updateBoundarySources();
    EXPECT_FLOAT_EQ(*valueAt(face), 5 / density / area);
    EXPECT_EQ(valueAt(inlet), speed);
}

TEST_P(Duct, AnInletTakesItsTurbulenceFromItsSpeed)
{
    inlet.turbulenceInlet = true;
    supply->inletTurbulence = {true, InletTurbulence::Specification::IntensityAndLengthScale, 0.1f, 0, 0.07f};
    solve();
    const double k = 1.5 * std::pow(0.1 * speed, 2);
    EXPECT_NEAR(valueOf("KE", lastCell), k, 1e-6);
    EXPECT_NEAR(valueOf("EP", lastCell), std::pow(0.09, 0.75) * std::pow(k, 1.5) / (0.07 * std::sqrt(area)), 1e-5);
}

TEST_P(Duct, FrozenFlowKeepsItsFieldsAndScalarsStayWithinTheirBounds)
{
    projectSettings.freezeFlow = true;
    findVariable("Smoke")->maximumBound = 60;
    solve();
    EXPECT_EQ(valueOf("X Velocity", 3), 0);
    EXPECT_EQ(valueOf("Pressure", 3), 0);
    EXPECT_EQ(valueOf("Smoke", 0), 60);
}

TEST_P(Duct, EquipmentSuppliesItsOwnTemperatureAndAnIdleHeatGetsNoSource)
{
    auto& server = regions.topRegion().add<CompositeRegion>("Server");
    heat(server, 0, HeatDataType::SubRegionHeat);
    Region& exhaust = server.add<CompositeRegion>("Supply").AddMember(regions.topRegion().RemoveMember(inlet));
    Region& board = server.AddMember(regions.topRegion().RemoveMember(volumeOf({1})));
    heat(board, 50);
    Region& idle = volumeOf({2});
    heat(idle, 0);
    setUp();

    const auto sourcesAt = [&](const char* name, const Region& region) {
        return std::ranges::count(findVariable(name)->boundarySources, &region, &BndrySource::region);
    };
    EXPECT_EQ(sourcesAt("Pressure", exhaust), 1);
    EXPECT_EQ(sourcesAt("Temperature", exhaust), 0);
    EXPECT_EQ(sourcesAt("Temperature", board), 0);
    EXPECT_EQ(sourcesAt("Temperature", idle), 0);
    EXPECT_EQ(sourcesAt("Temperature", server), 1);
}

TEST_P(Duct, APathWithNeitherSupplyNorReturnOpeningsIsRefused)
{
    auto& unit = regions.topRegion().add<CompositeRegion>("Unit");
    heat(unit, 500);
    unit.add<CompositeRegion>("Supply");
    unit.add<CompositeRegion>("Return");
    setUp();
    ASSERT_TRUE(unit.IsSupplyReturnPath());
    EXPECT_EQ(Support::errorOf([&] { findVariable("Temperature")->solve(); }),
              "Error: Flow path has zero number of supply or return regions!\n");
}

// A cold plate whose coolant flows through a region of its own takes the coolant's flow, temperature and properties
// from what enters that region, and gives it the heat that the plate takes off.
TEST_P(Duct, AColdPlateTakesItsCoolantFromItsRegionAndGivesItTheHeat)
{
    auto& loop = regions.topRegion().add<CompositeRegion>("Coolant");
    Heat& coolantHeat = heat(loop, 0, HeatDataType::SubRegionHeat);
    FaceRegion &out = faceOf(4, lowSide), &in = faceOf(3, highSide);
    loop.add<CompositeRegion>("Supply").AddMember(regions.topRegion().RemoveMember(out));
    loop.add<CompositeRegion>("Return").AddMember(regions.topRegion().RemoveMember(in));
    constexpr float flow = 0.5f; // m³/s
    attach<FixFlow>(out).flowValue = flow;
    attach<FixFlow>(in).flowValue = -flow;
    for (FaceRegion* opening : {&out, &in}) {
        opening->attribute<FixFlow>()->flow = opening->attribute<FixFlow>()->flowValue;
        expose(*opening, {{"Temperature", 0}, {"Smoke", 0}});
    }
    Material& copper = add<Material>();
    copper.materialType = Material::Type::Solid;
    VolumeRegion& board = volumeOf({6});
    board.attach(copper);
    auto& plate = attach<CompactColdPlateHeat>(board);
    plate.coefficient = 200; // W/K
    auto& surface = add<CurveControl>(Curve{{-1000, 45}, {1000, 45}}); // °C, whatever its input
    surface.controlVariable.underRelaxation = 1;
    plate.effectiveTemperatureCurve = surface.index;
    auto& coupling = add<RegionCoupling>();
    plate.coldPlateRegionIndex = coupling.index;
    setUp();
    coupling.coupledRegions = {loop.index};
    ASSERT_EQ(plate.coolantRegion(), &loop);
    Variable& temperature = *findVariable("Temperature");
    for (int cell = 0; cell < cellCount; ++cell)
        temperature.setValue(cell, cell < 4 ? 25 : 40);
    out.faceFlows = {density * flow};
    in.faceFlows = {-density * flow};

    rowMatrix.currentVariable = &temperature;
    rowMatrix.UpdateColdPlateHeatSources();
    EXPECT_NEAR(plate.coolantFlowRate, flow, 1e-5);
    EXPECT_NEAR(plate.coolantInletTemperature, 25, 1e-4);
    EXPECT_NEAR(plate.coolantDensity, density, 1e-5);
    EXPECT_NEAR(plate.coolantSpecificHeat, specificHeat, 1e-2);
    EXPECT_NEAR(plate.value, (25 - 45) * 200, 1e-2);
    EXPECT_NEAR(plate.coolantOutletTemperature, 25 + 4000 / (flow * density * specificHeat), 1e-3);
    EXPECT_EQ(coolantHeat.dataType, HeatDataType::HeatLoad);
    EXPECT_FLOAT_EQ(coolantHeat.value, -plate.value);
}

// The supply starts at the mean return temperature raised by the heat over the supply's heat capacity flow.
TEST_P(Duct, AFlowPathTakesItsStartAndItsOperatingPointFromTheField)
{
    auto& unit = regions.topRegion().add<CompositeRegion>("Unit");
    heat(unit, 6000);
    FaceRegion &out = faceOf(4, lowSide), &in = faceOf(3, highSide);
    unit.add<CompositeRegion>("Supply").AddMember(regions.topRegion().RemoveMember(out));
    unit.add<CompositeRegion>("Return").AddMember(regions.topRegion().RemoveMember(in));
    constexpr float flow = 0.5f; // m³/s
    attach<FixFlow>(out).flowValue = attach<FixFlow>(in).flowValue = flow;
    in.attribute<FixFlow>()->flowValue = -flow;
    for (FaceRegion* opening : {&out, &in}) {
        opening->attribute<FixFlow>()->flow = opening->attribute<FixFlow>()->flowValue;
        expose(*opening, {{"Temperature", 0}, {"Smoke", 0}});
    }
    setUp();
    Variable& temperature = *findVariable("Temperature");
    for (int cell = 0; cell < cellCount; ++cell)
        temperature.setValue(cell, cell < 4 ? 25 : 40);

    initialisePathValues(unit, temperature, {});
    EXPECT_FLOAT_EQ(in.attribute<Environment>()->valueOf("Temperature").value(), 25);
    EXPECT_NEAR(out.attribute<Environment>()->valueOf("Temperature").value(),
                25 + 6000 / (specificHeat * density * flow), 1e-3);

    // The operating point: the air that enters the object, and the air that it gives out, as the field has them.
    out.faceFlows = {density * flow};
    in.faceFlows = {-density * flow};
    CompositeRegion* const objects[] = {&unit};
    initialiseHeatOperatingPoints(objects, temperature, false);
    const Heat& load = *unit.attribute<Heat>();
    EXPECT_TRUE(load.temperaturesSet);
    EXPECT_FLOAT_EQ(load.inTemperature, 25);
    EXPECT_FLOAT_EQ(load.outTemperature, 40);
    temperature.setValue(4, 60);
    initialiseHeatOperatingPoints(objects, temperature, false);
    EXPECT_FLOAT_EQ(load.outTemperature, 40) << "set once";

    // A supply with a heat of its own takes its point from the air that reaches it and the air that it gives out.
    unit.attribute<Heat>()->dataType = HeatDataType::SubRegionHeat;
    const Heat& own = heat(out, 100);
    initialiseHeatOperatingPoints(objects, temperature, false);
    EXPECT_FLOAT_EQ(own.inTemperature, 25);
    EXPECT_FLOAT_EQ(own.outTemperature, 60);
}

TEST_P(Duct, AFixedPowerGivesItsSuppliesTheAirThatEntersRaisedByTheRiseOfItsHeat)
{
    auto& unit = regions.topRegion().add<CompositeRegion>("Unit");
    Heat& load = heat(unit, 6000);
    FaceRegion &out = faceOf(4, lowSide), &in = faceOf(3, highSide);
    unit.add<CompositeRegion>("Supply").AddMember(regions.topRegion().RemoveMember(out));
    unit.add<CompositeRegion>("Return").AddMember(regions.topRegion().RemoveMember(in));
    attach<FixFlow>(out).flowValue = 0.5f;
    attach<FixFlow>(in).flowValue = -0.5f;
    for (FaceRegion* opening : {&out, &in})
        expose(*opening, {{"Temperature", 0}});
    setUp();
    Variable& temperature = *findVariable("Temperature");
    for (int cell = 0; cell < cellCount; ++cell)
        temperature.setValue(cell, cell < 4 ? 25 : 40);
    out.faceFlows = {density * 0.5f};
    in.faceFlows = {-density * 0.5f};

    // A thermal mass holds back part of the power: the air gains what the heat's own temperatures say, not Q / C.
    load.inTemperature = 24;
    load.outTemperature = 30;
    CompositeRegion* const objects[] = {&unit};
    setSupplyTemperatures(objects, temperature);
    const auto supplied = [&] { return out.attribute<Environment>()->valueOf("Temperature").value(); };
    EXPECT_FLOAT_EQ(supplied(), 25 + 6);

    in.faceFlows = {density * 0.5f}; // nothing enters
    temperature.setValue(3, 90);
    setSupplyTemperatures(objects, temperature);
    EXPECT_FLOAT_EQ(supplied(), 31) << "left as it was";
}

INSTANTIATE_TEST_SUITE_P(BothStores, Slab, testing::Bool());
INSTANTIATE_TEST_SUITE_P(BothStores, Duct, testing::Bool());

} // namespace
} // namespace Ventrix
