// What only the structured matrix does. The cases that both grids must get right are in tests/verification.

#include "CFDGeometry/Surfaces/ClosedSurface.h"
#include "Foundation/Profiling/ProfileManager.h"
#include "Geometry/Shape.h"
#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Flow/Spray.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/LinearSolvers/LinearSolver.h"
#include "Ventrix/Matrix/CFDDivergenceError.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Matrix/Structured/GridBoundaryFaces.h"
#include "Ventrix/Matrix/Structured/StructuredSolutionMatrix.h"
#include "Ventrix/Monitors/Aisle.h"
#include "Ventrix/Parallel/MemoryTraffic.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Regions/HybridCellRegion.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Turbulence/KETurbulence.h"
#include "Ventrix/Variables/VelocityComponent.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numeric>

namespace {

using namespace CFDGenerator;
using namespace Support;
using namespace Ventrix;
using testing::HasSubstr;

constexpr Fluid air;
const Numerics structured{.terminationFactor = 0.01, .gridKind = GridKind::Structured};

/// A case in this process, ready for its first iteration.
struct Loaded {
    explicit Loaded(TestCase& c) : project(c.store)
    {
        c.write();
        project.Read();
        project.Init();
    }

    StructuredSolutionMatrix& matrix() { return dynamic_cast<StructuredSolutionMatrix&>(*project.GetSolutionMatrix()); }
    const ComputationalGrid& grid() const { return *project.GetComputationalGridPtr(); }
    Variable& operator[](std::string_view name) { return *project.findVariable(name); }

    Project project;
};

/// The correction that the assembled equation asks for.
std::vector<float> solveEquation(SolutionMatrix& matrix)
{
    const Variable& variable = *matrix.currentVariable;
    variable.linearSolver->solve(
        {matrix.GetMatrixData(), matrix.correctionField(), matrix.sourceField(), matrix.apField()},
        {.maxIterations = 20, .relativeReduction = 1e-6f, .divergenceLimit = variable.divergenceLimit});
    return matrix.GetWorkspace().correctionField;
}

TEST(StructuredMatrix, HasTheScalarCoefficientsOfTheMultiLevelMatrixOnTheSameNodes)
{
    // A stretch of a fluid of four times air's heat capacity, whose cells weigh the temperature's convection by their
    // own, and the deferred correction of a higher-order scheme on both grids.
    constexpr Box box{{0, 0, 0}, {1, 0.6, 0.5}};
    for (const char* scheme : {"FOU", "SOU"}) {
        const auto describe = [&](TestCase& c) {
            c.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.01, .temperature = 15});
            c.addOpening("Outlet", inside(box, Side::XHigh));
            c.addWall("Floor", inside(box, Side::YLow), {.temperature = 30});
            c.addObstruction("Block", {{0.2, 0, 0.1}, {0.5, 0.3, 0.3}},
                             {.material = SolidMaterial{.conductivity = 3}, .heat = 5, .contactResistance = 0.02});
            c.addObstruction("Hollow", {{0.6, 0.4, 0}, {0.8, 0.6, 0.2}});
            c.addPartition("Plate", outside({{0, 0, 0}, {0.7, 0.3, 0.5}}, Side::XHigh), {.thermalResistance = 0.1});
            for (const std::string_view name : {"X Velocity", "Y Velocity", "Z Velocity", "Temperature", "Smoke"})
                c.setInitialField(name,
                                  [=](const Point& p) { return 0.01 * std::sin(name[0] + 7 * p.x + 9 * p.y * p.z); });
            c.setTransient(10, 2);
            auto& heavy =
                c.attach<Material>(c.addVolume("Heavy", c.cutter().cellsIn({{0.1, 0.3, 0.2}, {0.6, 0.6, 0.5}})));
            heavy.materialType = Material::Type::Fluid;
            heavy.densityValue = static_cast<float>(air.density);
            heavy.specificHeat.baseValue = static_cast<float>(4 * air.specificHeat);
            heavy.setThermalConductivityValue(static_cast<float>(air.conductivity));
        };
        const GridLayout layout = boxLayout(box, {7, 6, 5}, {1.1, 0.9, 1.2});
        TestCase first(layout, {.scalars = {"Smoke"}}, {.convectionScheme = scheme, .mixedPrecisionSolver = false});
        Numerics rows = structured;
        rows.convectionScheme = scheme;
        TestCase second(layout, {.scalars = {"Smoke"}}, rows);
        describe(first);
        describe(second);
        Loaded levels(first), lines(second);

        for (const std::string name : {"Temperature", "Smoke"}) {
            levels[name].assemble();
            lines[name].assemble();
            SolutionMatrix &expected = *levels.project.GetSolutionMatrix(), &actual = lines.matrix();
            double worst = 0;
            for (int cell = 0; cell < levels.grid().cellCount(); ++cell) {
                const int twin = lines.grid().findCell(levels.grid().cellCentre(cell), {.includeDummy = true});
                const double diagonal = expected.GetCentralCoefficients()[cell];
                const auto compare = [&](double a, double b, double scale) {
                    worst = std::max(worst, std::abs(a - b) / scale);
                };
                compare(actual.GetCentralCoefficients()[twin], diagonal, diagonal);
                compare(actual.sourceField()[twin], expected.sourceField()[cell], 30 * diagonal); // up to 30 K drive it
                for (int axis = 0; axis < 3; ++axis)
                    for (const int side : {lowSide, highSide}) {
                        std::vector<int> faces;
                        levels.grid().addCellFace(cell, axis, side, faces);
                        compare(actual.GetNeighbourCoefficient(twin, axis, side, -1),
                                faces.empty() ? 0 : expected.GetNeighbourCoefficient(cell, axis, side, faces[0]),
                                diagonal);
                    }
            }
            verify("structured-coefficients-" + name + "-" + scheme, worst, 0, 1e-6);
        }
    }
}

TEST(StructuredMatrix, AnEquationKeepsNothingOfTheOneAssembledBefore)
{
    // Each equation writes some face coefficients and leaves others: the temperature's cross the block, the
    // pressure's and the velocities' only open faces, each component's pairs of its own rows.
    constexpr Box box{{0, 0, 0}, {1, 0.6, 0.5}};
    const auto describe = [&](TestCase& c) {
        c.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.01, .temperature = 15});
        c.addOpening("Outlet", inside(box, Side::XHigh));
        c.addObstruction("Block", {{0.2, 0, 0.1}, {0.5, 0.3, 0.3}},
                         {.material = SolidMaterial{.conductivity = 3}, .heat = 5});
        for (const std::string_view name : {"X Velocity", "Y Velocity", "Z Velocity", "Temperature", "Smoke"})
            c.setInitialField(name, [=](const Point& p) { return 0.01 * std::sin(name[0] + 7 * p.x + 9 * p.y * p.z); });
    };
    struct Equation {
        std::array<std::array<std::vector<float>, 2>, 3> coefficients;
        std::vector<float> diagonal, source;
        bool operator==(const Equation&) const = default;
    };
    const auto assembled = [](Loaded& model, const std::string& name) {
        model[name].assemble();
        StructuredSolutionMatrix& matrix = model.matrix();
        const std::span<const float> diagonal = matrix.GetCentralCoefficients(), source = matrix.sourceField();
        return Equation{
            matrix.GetMatrixData().coefficients, {diagonal.begin(), diagonal.end()}, {source.begin(), source.end()}};
    };
    const GridLayout layout = boxLayout(box, {7, 6, 5}, {1.1, 0.9, 1.2});
    TestCase inTurn(layout, {.scalars = {"Smoke"}}, structured);
    describe(inTurn);
    Loaded one(inTurn);
    for (const std::string name : {"Temperature", "X Velocity", "Pressure", "Y Velocity", "Smoke", "Z Velocity"}) {
        TestCase alone(layout, {.scalars = {"Smoke"}}, structured);
        describe(alone);
        Loaded fresh(alone);
        EXPECT_TRUE(assembled(one, name) == assembled(fresh, name)) << name;
    }
}

TEST(StructuredMatrix, NamesTheFirstUnphysicalCellAndDumpsCellsOnRequest)
{
    constexpr Box box{{0, 0, 0}, {10, 4, 3}};
    TestCase c(boxLayout(box, {10, 4, 3}), {.flow = false}, structured);
    c.addWall("Wall", inside(box, Side::XLow), {.temperature = 30});
    Loaded model(c);
    Variable& temperature = model["Temperature"];
    temperature.assemble();

    const std::string debug = c.store.getFileName("debug");
    model.matrix().DumpCellMatrixCoefficients(0, 1, -1);
    model.matrix().DumpCellMatrixCoefficients(-1, -1, -1);
    model.matrix().DumpCellMatrixCoefficients(0, 2, 40);
    EXPECT_THAT(readFile(debug), testing::StartsWith("\nDate "));
    EXPECT_THAT(readFile(debug), HasSubstr("Iteration= 2\nProperty:  Flow Cell\n"));
    EXPECT_THAT(readFile(debug), HasSubstr("consistency check: \n  Direction=  0 C O F  Cr= 0  Su= 0  Ap= "));

    temperature.setValue(79, NAN);
    temperature.initialResidual = NAN;
    EXPECT_THROW(model.matrix().CheckDivergence(), CFDDivergenceError);
    const std::string log = readFile(c.store.getLogFileName());
    EXPECT_THAT(log, HasSubstr("unphysical values is 79\n"
                               "  Direction=  0\n    Cell index is 9\n    Cell centre coordinate is 9.5\n"
                               "  Direction=  1\n    Cell index is 3\n    Cell centre coordinate is 3.5\n"
                               "  Direction=  2\n    Cell index is 1\n    Cell centre coordinate is 1.5\n"));
    EXPECT_THAT(log, HasSubstr("Temperature field value is not a number.\n"));
}

TEST(StructuredMatrix, EachOptionOfTheMomentumEquationsKeepsPoiseuillesFlow)
{
    constexpr double height = 0.01, speed = 0.03;
    constexpr Box channel{{0, 0, 0}, {0.06, height, 0.01}};
    enum Option { ExplicitStep, ConvectionByHalves, WholeDiagonal, InflowThroughCentres, FanInTheStream };
    for (const Option option :
         {ExplicitStep, ConvectionByHalves, WholeDiagonal, InflowThroughCentres, FanInTheStream}) {
        TestCase c(boxLayout(channel, {24, 24, 1}), {.heat = false}, structured);
        ProjectSettings& settings = c.project().settings();
        settings.useFaceVelocitySolver = option == ExplicitStep;
        settings.useMixedPrecisionSolver = option == WholeDiagonal; // it has no effect on this grid
        settings.useCellMomentumConvection = option == ConvectionByHalves;
        settings.pressureCoefficientType = option == WholeDiagonal || option == ExplicitStep;
        if (option == WholeDiagonal) // which overrates the pressure correction that implicit momentum needs
            c.variable("Pressure").outerLinearRelaxation = 0.2f;
        c.addWalls("Walls", std::array{Side::YLow, Side::YHigh});
        c.addOpening("Outlet", inside(channel, Side::XHigh));
        if (option == FanInTheStream) {
            c.addOpening("Inlet", inside(channel, Side::XLow));
            auto& fan = c.addAttribute<FixFlow>("Fan");
            fan.flowValue = fan.flow = speed * height * 0.01;
            c.addFaces("Fan", c.cutter().facesOn(outside({channel.min, {0.005, height, 0.01}}, Side::XHigh)))
                .attach(fan);
        } else {
            c.addFixedFlow("Inlet", inside(channel, Side::XLow), {.flow = speed * height * 0.01})
                .attribute<FixFlow>()
                ->momentumConvectionModification = option == InflowThroughCentres;
        }
        const Results results = c.solve();
        const int upstream = results.cellAt({0.036, 0.0051, 0.005}),
                  downstream = results.cellAt({0.051, 0.0051, 0.005});
        verifyRelative("structured-channel-option-" + std::to_string(option),
                       (results.pressure(upstream) - results.pressure(downstream)) / 0.015,
                       12 * air.viscosity * speed / (height * height), 0.01);
    }
}

// The explicit step of a velocity: each row moves by its relaxed correction su / ap, a fixed row not at all and
// without a residual; the residual is the sum of the others' |su|. The lower bound is taken first, so an upper bound
// below it wins, where the other grid's step does the reverse.
TEST(StructuredMatrix, AnExplicitStepMovesEachRowByItsCorrectionWithinTheBoundsTheUpperLast)
{
    TestCase c(boxLayout({{0, 0, 0}, {4, 1, 1}}, {4, 1, 1}), {.heat = false}, structured);
    Loaded model(c);
    StructuredSolutionMatrix& matrix = model.matrix();
    Variable& component = model["X Velocity"];
    matrix.currentVariable = &component;
    component.outerLinearRelaxation = 0.5f;
    component.minimumBound = -10;
    component.maximumBound = 10;
    const auto step = [&] {
        std::ranges::fill(component.values, 1.0f);
        const std::span<float> ap = matrix.GetCentralCoefficients(), su = matrix.sourceField();
        for (int row = 0; row < 4; ++row) {
            ap[row] = row == 1 ? fixedCoefficient : 2.0f;
            su[row] = row == 1 ? 7.0f : -4.0f * static_cast<float>(row);
        }
        matrix.UpdateVelocityExplicitly();
        return std::vector<float>(component.values.begin(), component.values.end());
    };
    EXPECT_THAT(step(), testing::Pointwise(testing::FloatEq(), std::vector<float>{1, 1, 1 - 0.5f * 4, 1 - 0.5f * 6}));
    EXPECT_FLOAT_EQ(component.initialResidual, 0 + 8 + 12);
    EXPECT_EQ(component.finalResidual, 0);
    EXPECT_EQ(matrix.sourceField()[1], 0) << "the fixed row's source";

    component.minimumBound = 0.25f;
    component.maximumBound = -1;
    EXPECT_THAT(step(), testing::Each(-1.0f));
}

TEST(StructuredMatrix, HoldsTheStagnantCellsOnlyWhenTheyAreAllowed)
{
    for (const bool allowed : {false, true}) {
        TestCase c(boxLayout({{0, 0, 0}, {4, 1, 1}}, {4, 1, 1}), {}, structured);
        c.project().settings().allowStagnantCells = allowed;
        Loaded model(c);
        model.matrix().stagnantCells = {1};
        for (const std::string name : {"X Velocity", "Pressure", "Temperature"}) {
            model[name].assemble();
            EXPECT_EQ(isFixedCoefficient(model.matrix().apField()[1]), allowed && name != "Temperature") << name;
        }
    }
}

TEST(StructuredMatrix, TheFixingOfRowsCountsItsFlagsAndTheRowsThatItFixesOnTheEquationBeingAssembled)
{
    // A row of four cells: one byte holds a side's flags of open faces, and a fixed row writes sp and su. Along x the
    // last cell's high face is closed; across it every face is. The stagnant cell's row is written, and a velocity
    // also reads its index and its flag of the low side to fix the row below, which it writes.
    struct Case {
        std::string variable;
        bool stagnant;
        std::int64_t bytes;
    };
    const std::vector<Case> cases{
        {"X Velocity", false, 1 + 8}, {"Y Velocity", false, 1 + 4 * 8},         {"Pressure", false, 2},
        {"Temperature", false, 1},    {"X Velocity", true, 12 + 5 + 8 + 1 + 8}, {"Pressure", true, 12 + 2},
        {"Temperature", true, 1},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.variable + (each.stagnant ? ", a stagnant cell" : ""));
        TestCase c(boxLayout({{0, 0, 0}, {4, 1, 1}}, {4, 1, 1}), {}, structured);
        c.project().settings().allowStagnantCells = each.stagnant;
        Loaded model(c);
        model.matrix().stagnantCells = {1};
        Variable& variable = model[each.variable];
        variable.assemble();
        const MemoryTraffic::EquationScope scope(variable.index);
        const std::span<const MemoryTraffic::Counts> start = MemoryTraffic::totals();
        const std::vector<MemoryTraffic::Counts> before(start.begin(), start.end());
        model.matrix().FixReferenceValues();
        const std::span<const MemoryTraffic::Counts> after = MemoryTraffic::totals();
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t row = 0; row < after.size(); ++row)
            for (int pass = 0; pass < MemoryTraffic::passCount; ++pass) {
                const bool counted =
                    row == static_cast<std::size_t>(variable.index + 1) && pass == int(MemoryTraffic::Pass::assembly);
                EXPECT_EQ(after[row][pass] - before[row][pass], counted ? each.bytes : 0)
                    << row << ' ' << MemoryTraffic::passNames[pass];
            }
    }
}

TEST(StructuredMatrix, AColumnOfAirAcceleratesByNewtonsLaw)
{
    constexpr Box duct{{0, 0, 0}, {2, 0.1, 0.1}};
    TestCase c(boxLayout(duct, {20, 1, 1}), {.heat = false}, {.iterations = 20, .gridKind = GridKind::Structured});
    c.addOpening("Inlet", inside(duct, Side::XLow), {.pressure = 1});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    c.setTransient(0.05, 0.01);
    const Results results = c.solve();
    // The openings hold the pressures of the first and the last cell.
    verifyRelative("structured-acceleration", results.velocity(0, 10), 0.05 / (air.density * 1.9), 0.01);
}

// A fan within the air stream fixes the velocity of its faces along the component: the face at x = 2 is cell 2's low
// face, whose row is that of cell 1. A closed face takes nothing.
TEST(StructuredMatrix, AFixedFlowInTheAirFixesTheRowsOfItsOpenFacesAlongTheComponent)
{
    constexpr Box row{{0, 0, 0}, {4, 1, 1}};
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "open");
        TestCase c(boxLayout(row, {4, 1, 1}), {.heat = false}, structured);
        auto& fan = c.addAttribute<FixFlow>("Fan");
        fan.flowValue = fan.flow = 0.5;
        c.addFaces("Fan", c.cutter().facesOn(outside({row.min, {2, 1, 1}}, Side::XHigh))).attach(fan);
        Loaded model(c);
        StructuredSolutionMatrix& matrix = model.matrix();
        const auto& faces = model.project.GetRegionCntrl().faceRegions;
        const auto found = std::ranges::find(faces, std::string("Fan"), &FaceRegion::name);
        ASSERT_NE(found, faces.end());
        const FaceRegion& region = **found;
        ASSERT_EQ(region.cells, std::vector{2});
        if (closed)
            matrix.GetStructuredGrid().setFaceOpen(region.faces[0], false);
        Variable& component = model["X Velocity"];
        std::ranges::fill(component.values, 0.0f);
        matrix.BeginEquation(component);
        const std::vector<float> ap(matrix.apField().begin(), matrix.apField().end()),
            su(matrix.sourceField().begin(), matrix.sourceField().end());
        matrix.AddFixFlowMomentumSources(0.25f, region, *region.attribute<FixFlow>());
        for (int cell = 0; cell < 4; ++cell) {
            const bool fixed = cell == 1 && !closed;
            EXPECT_EQ(matrix.apField()[cell] - ap[cell], fixed ? fixedCoefficient : 0) << cell;
            EXPECT_EQ(matrix.sourceField()[cell] - su[cell], fixed ? 0.25f * fixedCoefficient : 0) << cell;
        }
    }
}

// Air that comes in through a face along the component reaches the row across the cell from it, narrowed by that row's
// open fraction, towards the inlet's own velocity: an inlet on cell 0's low face gives its inflow to the row of cell
// 0's high face, and to none where that face is closed, as an inlet on cell 3's high face gives its own to the row of
// cell 3's low face.
TEST(StructuredMatrix, AnInflowAlongTheComponentEntersTheRowAcrossItsCellAndNoneWhereThatFaceIsClosed)
{
    constexpr Box row{{0, 0, 0}, {4, 1, 1}};
    for (const Side side : {Side::XLow, Side::XHigh})
        for (const bool closed : {false, true}) {
            SCOPED_TRACE(std::string(side == Side::XLow ? "low" : "high") + (closed ? " closed" : " open"));
            TestCase c(boxLayout(row, {4, 1, 1}), {.heat = false}, structured);
            const FaceRegion& described = c.addFixedFlow("Inlet", inside(row, side), {.flow = 0.5});
            c.addOpening("Outlet", inside(row, side == Side::XLow ? Side::XHigh : Side::XLow));
            Loaded model(c);
            StructuredSolutionMatrix& matrix = model.matrix();
            StructuredGrid& grid = matrix.GetStructuredGrid();
            const auto& faces = model.project.GetRegionCntrl().faceRegions;
            FaceRegion& inlet = **std::ranges::find(faces, described.name, &FaceRegion::name);
            ASSERT_EQ(inlet.cells, std::vector{side == Side::XLow ? 0 : 3});
            const int target = side == Side::XLow ? 0 : 2; // the row of the face between cells 0 and 1, or 2 and 3
            grid.openAreaFractions[0][target] = 0.5f;
            if (closed)
                grid.setFaceOpen(grid.faceBetweenCells(target, target + 1), false);
            inlet.faceFlows = {0.8f};
            Variable& component = model["X Velocity"];
            std::ranges::fill(component.values, 0.0f);
            matrix.BeginEquation(component);
            const std::vector<float> ap(matrix.apField().begin(), matrix.apField().end()),
                su(matrix.sourceField().begin(), matrix.sourceField().end());
            matrix.AddFixFlowMomentumSources(0.3f, inlet, *inlet.attribute<FixFlow>());
            for (int position = 0; position < 4; ++position) {
                const float added = position == target && !closed ? 0.8f * 0.5f : 0.0f;
                EXPECT_FLOAT_EQ(matrix.apField()[position] - ap[position], added) << position;
                // The inlet's own velocity, 0.5 m³/s over 1 m², into the row, in place of the one passed.
                EXPECT_FLOAT_EQ(matrix.sourceField()[position] - su[position],
                                (side == Side::XLow ? 0.5f : -0.5f) * added)
                    << position;
            }
        }
}

// A floor rubs on the rows of its cells along the component, each of them taking from each of its two cells
// μ × 0.5 × A / (0.5 × w): the cell's side of 1 m × 1 m and half its height of 0.5 m. The row on the domain's edge and
// the cells above take nothing.
TEST(StructuredMatrix, AWallRubsOnTheRowsOfEachOfItsCellsByHalfTheViscousDragOverTheHalfCell)
{
    constexpr Box duct{{0, 0, 0}, {4, 1, 1}};
    constexpr double viscosity = 0.01;
    TestCase c(boxLayout(duct, {4, 2, 1}), {.heat = false, .fluid = {.viscosity = viscosity}}, structured);
    const std::string floor = c.addWall("Floor", inside(duct, Side::YLow)).name;
    Loaded model(c);
    StructuredSolutionMatrix& matrix = model.matrix();
    const auto& faces = model.project.GetRegionCntrl().faceRegions;
    const FaceRegion& wall = **std::ranges::find(faces, floor, &FaceRegion::name);
    ASSERT_EQ(wall.size(), 4);
    Variable& component = model["X Velocity"];
    std::ranges::fill(component.values, 0.2f);
    matrix.BeginEquation(component);
    matrix.SetDiffusionCoefficients();
    const std::vector<float> ap(matrix.apField().begin(), matrix.apField().end()),
        su(matrix.sourceField().begin(), matrix.sourceField().end());
    matrix.AddWallShearSources(wall);

    const double fromEachCell = viscosity * 0.5 * (1 * 1) / (0.5 * 0.5);
    for (int position = 0; position < 8; ++position) {
        const double expected = position < 3 ? 2 * fromEachCell : 0;
        EXPECT_NEAR(matrix.apField()[position] - ap[position], expected, 1e-6) << position;
        EXPECT_NEAR(matrix.sourceField()[position] - su[position], -0.2 * expected, 1e-6) << position;
    }
}

// Four cells of 1 m along x. A pressure correction moves each face by its area and open fraction over the central
// coefficient of its row, that of the assembled equation or, where the project asks for it, the matrix's own; a fixed
// row does not move.
TEST(StructuredMatrix, APressureCorrectionMovesEachFaceByItsOpenAreaOverItsRowsCentralCoefficient)
{
    for (const int coefficientType : {0, 1}) {
        SCOPED_TRACE(coefficientType);
        TestCase c(boxLayout({{0, 0, 0}, {4, 1, 1}}, {4, 1, 1}), {.heat = false}, structured);
        c.project().settings().pressureCoefficientType = coefficientType;
        Loaded model(c);
        StructuredSolutionMatrix& matrix = model.matrix();
        Variable& component = model["X Velocity"];
        matrix.GetStructuredGrid().openAreaFractions[0][2] = 0.5;
        matrix.BeginEquation(component);
        const std::array<float, 4> assembled{2, 1e10, 4, 1}, own{8, 1, 16, 1};
        std::ranges::copy(assembled, matrix.apField().begin());
        std::ranges::copy(own, matrix.GetCentralCoefficients().begin());
        matrix.UpdateDvelDp();

        std::ranges::fill(component.values, 0.0f);
        matrix.BeginEquation(model["Pressure"]);
        std::ranges::copy(std::array{3.0f, 2.0f, 1.0f, 0.0f}, matrix.correctionField().begin());
        matrix.CorrectFaceVelocities();
        const std::array<float, 4>& divisor = coefficientType == 0 ? assembled : own;
        EXPECT_NEAR(component.values[0], 1 / divisor[0], 1e-6);
        EXPECT_EQ(component.values[1], 0) << "a fixed row";
        EXPECT_NEAR(component.values[2], 0.5 / divisor[2], 1e-6);
    }
}

// A velocity's row holds the air of half of each of its two cells. Its time derivative is narrowed with its face, as
// the air that the face lets through is; its false time step is not, as it only steadies the row.
TEST(StructuredMatrix, TheTimeTermOfAVelocityNarrowsWithItsFaceAndItsFalseTimeStepDoesNot)
{
    constexpr double timeStep = 2, falseTimeStep = 4, narrowed = 0.5;
    TestCase c(boxLayout({{0, 0, 0}, {4, 1, 1}}, {4, 1, 1}), {.heat = false}, structured);
    c.setTransient(10, timeStep);
    Loaded model(c);
    StructuredSolutionMatrix& matrix = model.matrix();
    Variable& component = model["X Velocity"];
    component.falseTimeStep = falseTimeStep;
    std::ranges::fill(component.values, 1.0f);
    component.storePreviousValues();
    std::ranges::fill(component.values, 3.0f);
    matrix.GetStructuredGrid().openAreaFractions[0][1] = narrowed;

    const double mass = air.density * 1; // of the row: half of each of two cells of 1 m³
    matrix.BeginEquation(component);
    matrix.AddTransientTerm();
    EXPECT_NEAR(matrix.apField()[0], mass / timeStep, 1e-6);
    EXPECT_NEAR(matrix.apField()[1], narrowed * mass / timeStep, 1e-6);
    EXPECT_NEAR(matrix.sourceField()[1], narrowed * mass / timeStep * (1 - 3), 1e-5);
    EXPECT_EQ(matrix.apField()[3], 0) << "the row of the domain's edge";

    matrix.BeginEquation(component);
    matrix.AddFalseTimeStepTerm();
    EXPECT_NEAR(matrix.apField()[1], mass / falseTimeStep, 1e-6);
    EXPECT_EQ(matrix.sourceField()[1], 0);
    EXPECT_EQ(matrix.apField()[3], 0) << "the row of the domain's edge";
}

// Cells of 1 m³ along x; the second and the third are porous, 10 kg/(m³ s) along x, and the air moves at 1 m/s. Half
// of each cell's volume goes to the row of each of its two faces: the row between them takes both halves, the rows
// before and behind them one each. Without cut cells a row narrowed by a grille takes the drag of the whole.
TEST(StructuredMatrix, APorousVolumeResistsOnTheRowsOfBothFacesOfEachOfItsCells)
{
    TestCase c(boxLayout({{0, 0, 0}, {5, 1, 1}}, {5, 1, 1}), {.heat = false}, structured);
    c.addPorousBlock("Filter", {{1, 0, 0}, {3, 1, 1}}, {.lossPerLength = 1});
    Loaded model(c);
    StructuredSolutionMatrix& matrix = model.matrix();
    ASSERT_EQ(model.project.GetRegionCntrl().resistanceVolumeRegions.size(), 1u);
    auto& porous = *model.project.GetRegionCntrl().resistanceVolumeRegions[0]->attribute<VolumeResistance>();
    for (VolumeResistance::Axis& axis : porous.axes) {
        axis.coefficientType = VolumeResistance::CoefficientType::Dimensional;
        axis.viscous = 10;
        axis.inertial = 0;
    }
    Variable& component = model["X Velocity"];
    std::ranges::fill(component.values, 1.0f);
    model.project.GetVariableCntrl().updateCellVelocities();
    matrix.GetStructuredGrid().openAreaFractions[0][1] = 0.5f;
    matrix.UpdateVolumeResistanceCoefficients();

    matrix.BeginEquation(component);
    matrix.AddVolumeResistanceMomentumSources();
    const double coefficients[] = {5, 10, 5, 0, 0};
    for (int row = 0; row < 5; ++row) {
        EXPECT_NEAR(matrix.apField()[row], coefficients[row], 1e-5) << row;
        EXPECT_NEAR(matrix.sourceField()[row], -coefficients[row], 1e-5) << row;
    }
}

TEST(StructuredMatrix, ConvectionByHalvesTurnsTheAirAtAGrille)
{
    constexpr Box box{{0, 0, 0}, {0.8, 6, 0.1}};
    TestCase c(boxLayout(box, {8, 60, 1}), {.heat = false}, structured);
    c.project().settings().useCellMomentumConvection = true;
    c.project().settings().allowMomentumDiffusionAcrossResistance = false;
    c.addFixedFlow("Inlet", inside(box, Side::XHigh), {.flow = 0.6});
    c.addOpening("Outlet", inside(box, Side::XLow));
    auto& grille = *c.addGrille("Grille", outside({{0.4, 0, 0}, box.max}, Side::XLow), {.lossCoefficient = 2})
                        .attribute<FaceResistance>();
    grille.action = FaceResistance::Action::Deflect;
    grille.faceDirection = {-1, 0, 0};
    grille.flowDirectionLow = {-1, 0.5, 0};
    const Results results = c.solve();
    EXPECT_NEAR(results.velocity(1, results.cellAt({0.45, 3.05, 0.05})), 0, 0.005);
    EXPECT_NEAR(results.velocity(1, results.cellAt({0.25, 3.05, 0.05})), 0.5, 0.005);
}

TEST(StructuredMatrix, AGrilleUncouplesTheMomentumOfItsLowCellsAlongEachComponent)
{
    // A grille across x = 0.5 above y = 0.25. The top cells' high y faces lie on the edge of the domain, and are
    // closed. Only a grille that turns the air, or narrows it to less than 95 %, takes the shear off, unless the model
    // allows it; it takes it off the momentum place below its lowest cells too, which lies on that cell's low face.
    struct Case {
        const char* name;
        FaceResistance::Action action;
        bool useOpenArea;
        float openArea;
        bool allowed;
        bool uncouples;
    };
    using enum FaceResistance::Action;
    for (const Case& test :
         {Case{"turning", Deflect, false, 1, false, true}, Case{"narrowing", None, true, 0.949f, false, true},
          Case{"nearly open", None, true, 0.95f, false, false}, Case{"plain", None, false, 0.5f, false, false},
          Case{"turning where allowed", Deflect, false, 1, true, false}}) {
        SCOPED_TRACE(test.name);
        constexpr Box box{{0, 0, 0}, {1, 1, 0.25}};
        TestCase c(boxLayout(box, {4, 4, 1}), {.heat = false}, structured);
        c.project().settings().allowMomentumDiffusionAcrossResistance = test.allowed;
        c.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.01});
        c.addOpening("Outlet", inside(box, Side::XHigh));
        auto& grille =
            *c.addGrille("Grille", outside({{0, 0.25, 0}, {0.5, 1, 0.25}}, Side::XHigh), {.lossCoefficient = 2})
                 .attribute<FaceResistance>();
        grille.action = test.action;
        grille.useOpenArea = test.useOpenArea;
        grille.openArea = test.openArea;
        Loaded loaded(c);
        loaded["Y Velocity"].assemble();

        const auto& grid = dynamic_cast<const StructuredGrid&>(loaded.grid());
        const std::span<const float> across = loaded.matrix().GetAxisConductances(0);
        const int top = grid.findCell({0.375, 0.875, 0.125}), beside = grid.findCell({0.125, 0.875, 0.125});
        ASSERT_FALSE(grid.isOpenSide(top, 1, highSide));
        ASSERT_GT(across[beside], 0);
        for (const double y : {0.125, 0.375, 0.625, 0.875})
            if (test.uncouples)
                EXPECT_EQ(across[grid.findCell({0.375, y, 0.125})], 0) << y;
            else
                EXPECT_GT(across[grid.findCell({0.375, y, 0.125})], 0) << y;
    }
}

TEST(StructuredMatrix, SmoothedHybridCellsUncoupleTheMomentumBelowAFaceOfMuchAnotherOpenArea)
{
    // A hybrid cell at x index 2 whose two x faces are open by different shares: while one is at most twice the
    // other, the momentum rows below and at the cell keep their shear.
    struct Case {
        float ownFraction, belowFraction;
        bool uncouples;
    };
    for (const auto& [ownFraction, belowFraction, uncouples] :
         {Case{1, 0.5f, false}, Case{1, 0.49f, true}, Case{0.5f, 1, false}, Case{0.49f, 1, true}}) {
        SCOPED_TRACE(testing::Message() << ownFraction << " over " << belowFraction);
        constexpr Box box{{0, 0, 0}, {1, 1, 0.25}};
        TestCase c(boxLayout(box, {4, 4, 1}), {.heat = false}, structured);
        c.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.01});
        c.addOpening("Outlet", inside(box, Side::XHigh));
        HybridCellSettings& settings = c.project().features().hybridCells;
        settings.enabled = settings.useHybridCellRegions = settings.smoothWallDistance = true;
        Loaded loaded(c);
        StructuredSolutionMatrix& matrix = loaded.matrix();
        StructuredGrid& grid = matrix.GetStructuredGrid();
        const int hybrid = grid.findCell({0.625, 0.125, 0.125}), below = grid.findCell({0.375, 0.125, 0.125});
        loaded.project.GetHybridCellCntrl()->hybridCells.push_back({.cell = hybrid});
        grid.openAreaFractions[0][hybrid] = ownFraction;
        grid.openAreaFractions[0][below] = belowFraction;
        loaded["X Velocity"].assemble();
        const std::span<const float> along = matrix.GetAxisConductances(0);
        EXPECT_EQ(along[below] == 0, uncouples);
        EXPECT_GT(along[grid.findCell({0.375, 0.375, 0.125})], 0);
    }
}

// Across its rows a velocity's shear passes the mean of the two faces that a pair of rows shares; the rows of the last
// layer along the velocity have one face, which counts alone: it is not averaged with the next line of cells.
TEST(StructuredMatrix, AVelocityShearsAcrossTheMeanOfTwoFacesAndItsLastLayerAcrossItsOwn)
{
    constexpr Box box{{0, 0, 0}, {1.4, 1, 0.25}}; // cells 0.2, 0.4 and 0.8 m long, 0.5 m high
    TestCase c(boxLayout(box, {3, 2, 1}, {2, 1, 1}), {.heat = false}, structured);
    Loaded loaded(c);
    loaded["X Velocity"].assemble();
    const ComputationalGrid& grid = loaded.grid();
    const std::span<const float> across = loaded.matrix().GetAxisConductances(1), viscosity = loaded.matrix().cellWork;
    const auto face = [&](int cell) { // the face above the cell: its area over the distance of the two centres
        return grid.cellFaceArea(1, cell) * viscosity[cell] / grid.cellWidth(1, cell);
    };
    EXPECT_FLOAT_EQ(across[0], 0.5f * (face(0) + face(1)));
    EXPECT_FLOAT_EQ(across[1], 0.5f * (face(1) + face(2)));
    EXPECT_FLOAT_EQ(across[2], face(2));
    for (const int top : {3, 4, 5})
        EXPECT_EQ(across[top], 0);
}

// Four cells of 0.2, 0.4, 0.8 and 1.6 m along x, 0.25 m² across, the first face open by half. Along its own axis a
// velocity's two rows meet at the centre of the cell between them, E Γ(H) / d(H), whatever the face's opening, and the
// row on the domain's edge is no row of a pair; a scalar's face, and the temperature's, put their two half cells in
// series over the open area. The last layer has no face, and the single layer across the duct none either.
TEST(StructuredMatrix, EachVariableConductsAlongAnAxisByItsOwnFormOfTheHalfCells)
{
    constexpr Box box{{0, 0, 0}, {3, 1, 0.25}};
    TestCase c(boxLayout(box, {4, 1, 1}, {2, 1, 1}), {.scalars = {"Tracer"}}, structured);
    Loaded loaded(c);
    StructuredSolutionMatrix& matrix = loaded.matrix();
    StructuredGrid& grid = matrix.GetStructuredGrid();
    ASSERT_NEAR(grid.cellWidth(0, 1), 0.4, 1e-6);
    grid.openAreaFractions[0][0] = 0.5f;
    const std::vector<float>& gamma = matrix.cellWork;
    for (const char* name : {"X Velocity", "Tracer", "Temperature"}) {
        SCOPED_TRACE(name);
        matrix.BeginEquation(loaded[name]);
        matrix.ResetFaceConductances();
        matrix.SetDiffusionCoefficients();
        matrix.SetAllDiffusionConductances();
        const std::span<const float> along = matrix.GetAxisConductances(0);
        if (loaded[name].isVelocityComponent()) {
            EXPECT_FLOAT_EQ(along[0], 0.25f * gamma[1] / 0.4f);
            EXPECT_FLOAT_EQ(along[1], 0.25f * gamma[2] / 0.8f);
            EXPECT_EQ(along[2], 0);
        } else {
            EXPECT_FLOAT_EQ(along[0], 2 * 0.25f * 0.5f / (0.2f / gamma[0] + 0.4f / gamma[1]));
            EXPECT_FLOAT_EQ(along[1], 2 * 0.25f / (0.4f / gamma[1] + 0.8f / gamma[2]));
            EXPECT_FLOAT_EQ(along[2], 2 * 0.25f / (0.8f / gamma[2] + 1.6f / gamma[3]));
        }
        EXPECT_EQ(along[3], 0);
        matrix.SetDiffusionConductances(1);
        EXPECT_THAT(matrix.GetAxisConductances(1), testing::Each(0.0f));
    }
}

TEST(StructuredMatrix, WithAllCellsTakenAsCutTheMomentumFluxIsTheOpenFractionWeightedMeanEverywhere)
{
    // Across a grille that leaves half open, the flux between two faces of the component is the weighted mean only
    // where cells count as cut: with all of them, the upwind face's fraction no longer sets it.
    const auto assembled = [](bool allCut) {
        constexpr Box box{{0, 0, 0}, {1, 1, 0.25}};
        TestCase c(boxLayout(box, {4, 4, 1}), {.heat = false}, structured);
        c.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.01});
        c.addOpening("Outlet", inside(box, Side::XHigh));
        c.addGrille("Grille", outside({box.min, {0.5, 1, 0.25}}, Side::XHigh), {.lossCoefficient = 2, .openArea = 0.5})
            .attribute<FaceResistance>()
            ->useOpenArea = true;
        c.setInitialField("X Velocity", [](const Point& p) { return 0.1 + p.x; });
        HybridCellSettings& settings = c.project().features().hybridCells;
        settings.enabled = settings.useHybridCellRegions = true;
        Loaded loaded(c);
        loaded.project.GetHybridCellCntrl()->allCellsHybrid = allCut;
        loaded["X Velocity"].assemble();
        const std::span<const float> diagonal = loaded.matrix().GetCentralCoefficients();
        return std::vector<float>(diagonal.begin(), diagonal.end());
    };
    const std::vector<float> weighted = assembled(true), upwind = assembled(false);
    ASSERT_EQ(weighted.size(), upwind.size());
    EXPECT_NE(weighted, upwind);
    // Away from the grille every fraction is 1, and both give the same.
    for (const int cell : {0, 4, 8, 12})
        EXPECT_FLOAT_EQ(weighted[cell], upwind[cell]) << cell;
}

// Four cells of 1 m³ along x, in a fluid of 1 kg/m³ and 0.1 Pa s, the rows at x = 1, 2 and 3 moving at 1, 2 and
// 3 m/s, the second open by half; the fourth row lies on the domain's edge. The air crosses the centre of the second
// cell at 1.5 m/s through the half-open face ahead of it, 0.75 kg/s, and that of the third at 2.5 m/s, 2.5 kg/s: each
// enters its downwind row's diagonal and pulls it towards the upwind row. The shear couples each pair of rows by
// A μ / d = 0.1 kg/s and passes on the drop of the air that the open areas let through: 1 - 0.5 x 2 = 0 between the
// first two, 0.5 x 2 - 3 = -2 m/s between the second and the third.
// So too where the grid holds a cut cell, the last, which no pair of rows crosses: the pairs are then walked one by
// one, and a pair whose cell is whole takes the air through the face ahead of it, as the runs of pairs do.
TEST(StructuredMatrix, AVelocitysRowTakesTheInflowOfItsUpwindRowAndTheShearOfTheAirThatItsFacesLetThrough)
{
    for (const bool withCutCell : {false, true}) {
        SCOPED_TRACE(withCutCell ? "a cut cell elsewhere" : "no cut cell");
        TestCase c(boxLayout({{0, 0, 0}, {4, 1, 1}}, {4, 1, 1}),
                   {.heat = false, .fluid = {.density = 1, .viscosity = 0.1}}, structured);
        Loaded model(c);
        StructuredSolutionMatrix& matrix = model.matrix();
        Variable& component = model["X Velocity"];
        component.convectionScheme = "FOU";
        std::ranges::copy(std::array{1.0f, 2.0f, 3.0f, 0.0f}, component.values.begin());
        StructuredGrid& grid = matrix.GetStructuredGrid();
        grid.openAreaFractions[0][1] = 0.5f;
        if (withCutCell)
            grid.hybridCells().set(3);
        matrix.BeginEquation(component);
        matrix.SetDiffusionCoefficients();
        matrix.SetAllDiffusionConductances();
        matrix.AssembleFaceMomentumEquations();

        const float ap[] = {0, 0.75f, 2.5f, 0}, su[] = {0, -0.75f + 0.2f, -2.5f - 0.2f, 0};
        const float low[] = {0, 0.1f, 0.1f, 0}, high[] = {0.1f, 0.1f, 0, 0};
        for (int row = 0; row < 4; ++row) {
            EXPECT_NEAR(matrix.apField()[row], ap[row], 1e-6) << row;
            EXPECT_NEAR(matrix.sourceField()[row], su[row], 1e-6) << row;
            EXPECT_NEAR(matrix.GetNeighbourCoefficient(row, 0, lowSide, -1), low[row], 1e-7) << row;
            EXPECT_NEAR(matrix.GetNeighbourCoefficient(row, 0, highSide, -1), high[row], 1e-7) << row;
        }
    }
}

TEST(StructuredMatrix, HybridCellsOnWithoutAnyRecordLeaveTheMomentumEquationAsWithoutThem)
{
    // The model's own regions stand for the cut cells, and none is listed: the shear, the own-axis conductances and
    // the porous drag take the narrowed faces as a model without hybrid cells does. A column of faces is narrowed
    // by half, through the porous block and beside it.
    const auto assembled = [](bool hybridOn) {
        constexpr Box box{{0, 0, 0}, {1, 1, 0.25}};
        TestCase c(boxLayout(box, {4, 4, 1}), {.heat = false}, structured);
        c.addFixedFlow("Inlet", inside(box, Side::XLow), {.flow = 0.01});
        c.addOpening("Outlet", inside(box, Side::XHigh));
        c.addPorousBlock("Filter", {{0.25, 0.5, 0}, {0.75, 1, 0.25}}, {.lossPerLength = 10});
        c.setInitialField("X Velocity", [](const Point& p) { return 0.1 + p.x + 0.3 * p.y * p.y; });
        HybridCellSettings& settings = c.project().features().hybridCells;
        settings.enabled = settings.useHybridCellRegions = hybridOn;
        Loaded loaded(c);
        StructuredSolutionMatrix& matrix = loaded.matrix();
        EXPECT_FALSE(matrix.UsesHybridCells());
        EXPECT_EQ(loaded.project.GetHybridCellCntrl() != nullptr, hybridOn);
        StructuredGrid& grid = matrix.GetStructuredGrid();
        for (int y = 0; y < 4; ++y)
            grid.openAreaFractions[0][1 + 4 * y] = 0.5f;
        loaded["X Velocity"].assemble();
        std::vector<float> terms;
        for (int cell = 0; cell < grid.cellCount(); ++cell) {
            terms.push_back(matrix.GetCentralCoefficients()[cell]);
            terms.push_back(matrix.sourceField()[cell]);
            for (int axis = 0; axis < 2; ++axis)
                for (const int side : {lowSide, highSide})
                    terms.push_back(matrix.GetNeighbourCoefficient(cell, axis, side, -1));
        }
        return terms;
    };
    const std::vector<float> without = assembled(false), with = assembled(true);
    ASSERT_EQ(with.size(), without.size());
    for (std::size_t i = 0; i < with.size(); ++i)
        EXPECT_FLOAT_EQ(with[i], without[i]) << "cell " << i / 6 << ", term " << i % 6;
}

TEST(StructuredMatrix, AComponentConvectedOutsideItsMomentumEquationsIsCoupledToItsUpwindNeighbour)
{
    // A component that a scalar's assembly convects takes its inflows into the face coefficients towards the rows that
    // they come from, unless the cells convect its momentum, which puts them all on the diagonal.
    constexpr Box box{{0, 0, 0}, {1, 0.5, 0.1}};
    for (const bool byCells : {false, true}) {
        TestCase c(boxLayout(box, {5, 4, 1}), {.heat = false}, structured);
        c.project().settings().useCellMomentumConvection = byCells;
        c.setInitialField("X Velocity", [](const Point& p) { return 0.1 + 0.2 * p.x; });
        c.setInitialField("Y Velocity", [](const Point& p) { return 0.3 - p.x; }); // turns within pairs of rows
        Loaded model(c);
        StructuredSolutionMatrix& matrix = model.matrix();
        const StructuredGrid& grid = matrix.GetStructuredGrid();
        const std::vector<float> u(model["X Velocity"].values.begin(), model["X Velocity"].values.end());
        const std::vector<float> v(model["Y Velocity"].values.begin(), model["Y Velocity"].values.end());
        model["X Velocity"].assembleWithoutDiffusion();

        const double dx = 0.2, dy = 0.125, dz = 0.1, density = air.density;
        int inflows = 0, reversed = 0;
        const auto expectCoupling = [&](int low, int axis, double flux) {
            const int high = low + grid.cellStride(axis);
            const double intoHigh = byCells ? 0 : std::max(flux, 0.0), intoLow = byCells ? 0 : std::max(-flux, 0.0);
            EXPECT_NEAR(matrix.GetNeighbourCoefficient(high, axis, lowSide, -1), intoHigh, 1e-6) << low << " " << axis;
            EXPECT_NEAR(matrix.GetNeighbourCoefficient(low, axis, highSide, -1), intoLow, 1e-6) << low << " " << axis;
            ++inflows;
            reversed += flux < 0;
        };
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const int row = x + 5 * y;
                if (x < 3) // the mean of the two face velocities through the centre of the cell between them
                    expectCoupling(row, 0, 0.5 * (u[row] + u[row + 1]) * dy * dz * density);
                if (y < 3) // the two halves of the side between two rows
                    expectCoupling(row, 1, 0.5 * (v[row] + v[row + 1]) * dx * dz * density);
            }
        EXPECT_EQ(inflows, 24);
        EXPECT_GT(reversed, 0);
    }
}

TEST(StructuredMatrix, FourRanksFindTheHigherOrderSolutionOfOne)
{
    constexpr Box room{{0, 0, 0}, {1, 1, 0.1}};
    const auto solve = [&](int ranks) {
        TestCase c(boxLayout(room, {16, 16, 1}), {.fluid = {.viscosity = 0.01, .conductivity = 10}},
                   {.terminationFactor = 0.001, .convectionScheme = "QUICK", .gridKind = GridKind::Structured});
        c.ranks = ranks;
        c.addWalls("Walls", std::array{Side::YLow, Side::YHigh});
        c.addFixedFlow("Inlet", inside({room.min, {1, 0.25, 0.1}}, Side::XLow), {.flow = 0.025});
        c.addOpening("Outlet", inside({{0, 0.75, 0}, room.max}, Side::XHigh));
        c.addHeatSource("Heater", {{0.25, 0, 0}, {0.5, 0.25, 0.1}}, 300);
        c.addPorousBlock("Filter", {{0.5, 0.5, 0}, {0.75, 0.75, 0.1}}, {.lossPerLength = 10});
        c.addGrille("Grille", outside({room.min, {1, 0.5, 0.1}}, Side::YHigh), {.openArea = 0.5, .straightens = true});
        return c.solve();
    };
    const Results one = solve(1), four = solve(4);
    double velocity = 0, temperature = 0;
    for (int cell = 0; cell < one.grid().cellCount(); ++cell) {
        for (const int axis : {0, 1})
            velocity = std::max(velocity, std::abs(one.velocity(axis, cell) - four.velocity(axis, cell)));
        temperature = std::max(temperature, std::abs(one.temperature(cell) - four.temperature(cell)));
    }
    verify("structured-ranks-velocity", velocity, 0, 1e-4);       // of 1 m/s
    verify("structured-ranks-temperature", temperature, 0, 1e-3); // of 10 K
}

// Three cells of 1/3 m along a duct of 1 m², holding x² with diffusivities 1, 2 and 4: each face couples its cells by
// the mean diffusivity over the distance of their centres, 4.5 and 9, and the sources hold the fluxes of the field.
TEST(StructuredMatrix, APlainDiffusionCouplesEachFaceByTheMeanDiffusivity)
{
    TestCase c(boxLayout({{0, 0, 0}, {1, 1, 1}}, {3, 1, 1}), {.flow = false, .heat = false, .scalars = {"Tracer"}},
               structured);
    c.setInitialField("Tracer", [](const Point& p) { return p.x * p.x; }); // 1/36, 9/36, 25/36
    Loaded model(c);
    StructuredSolutionMatrix& matrix = model.matrix();
    matrix.BeginEquation(model["Tracer"]);
    matrix.AssembleDiffusionEquation(std::vector<float>{1, 2, 4});
    EXPECT_NEAR(matrix.GetNeighbourCoefficient(0, 0, highSide, -1), 4.5, 1e-5);
    EXPECT_NEAR(matrix.GetNeighbourCoefficient(1, 0, lowSide, -1), 4.5, 1e-5);
    EXPECT_NEAR(matrix.GetNeighbourCoefficient(1, 0, highSide, -1), 9, 1e-5);
    EXPECT_NEAR(matrix.GetNeighbourCoefficient(2, 0, lowSide, -1), 9, 1e-5);
    const double sources[] = {4.5 * 8 / 36, -4.5 * 8 / 36 + 9.0 * 16 / 36, -9.0 * 16 / 36};
    for (int cell = 0; cell < 3; ++cell)
        EXPECT_NEAR(matrix.CurrentEquation().suValue(cell), sources[cell], 1e-5) << "in cell " << cell;
}

TEST(StructuredMatrix, PotentialFlowSharesItselfOutByOpenArea)
{
    constexpr Box duct{{0, 0, 0}, {1, 0.2, 0.1}};
    TestCase c(boxLayout(duct, {4, 1, 1}, {1.5, 1, 1}), {.heat = false, .scalars = {"Potential"}}, structured);
    Loaded model(c);
    StructuredSolutionMatrix& matrix = model.matrix();
    matrix.GetStructuredGrid().openAreaFractions[0][1] = 0.25;
    Variable& potential = model["Potential"];
    matrix.BeginEquation(potential);
    matrix.AssemblePotentialFlowEquation();
    matrix.CurrentEquation().addSu(0, 0.02 * air.density);
    matrix.CurrentEquation().fixRow(3);
    matrix.AssembleCentralCoefficients();
    potential.values = solveEquation(matrix);
    matrix.ComputePotentialFlowFaceVelocities();
    EXPECT_THAT(model["X Velocity"].values, testing::Pointwise(testing::FloatNear(1e-4), {1, 4, 1, 0}));
}

TEST(StructuredMatrix, BoundaryFieldsFeedAModelAndMakeUpItsImbalance)
{
    constexpr Box duct{{0, 0, 0}, {1, 0.2, 0.2}};
    TestCase c(boxLayout(duct, {10, 2, 2}), {}, structured);
    c.project().settings().solutionType = SolutionType::ZoomIn;
    c.addHeatSource("Heater", {{0.2, 0, 0}, {0.4, 0.2, 0.2}}, 100);
    c.addFixedFlow("Extract", inside({{0.7, 0, 0}, {0.8, 0.2, 0.2}}, Side::YLow), {.flow = -0.01});
    std::vector<const FaceRegion*> ends;
    for (const int side : {lowSide, highSide}) {
        ends.push_back(
            &c.addFaces("End", c.cutter().facesOn(inside(duct, side == lowSide ? Side::XLow : Side::XHigh))));
        BoundaryFields boundary{.direction = 0, .side = side, .distance = 1e3, .cells = ends.back()->cells};
        boundary.fields.assign(5, std::vector(4, 0.0f));
        boundary.fields[c.variable("X Velocity").index].assign(4, side == lowSide ? 2 : 1);
        boundary.fields[c.variable("Temperature").index].assign(4, 10);
        c.project().GetBoundaryFields().push_back(boundary);
    }
    for (const int ranks : {1, 3}) {
        c.ranks = ranks;
        const Results results = c.solve();
        constexpr double flow = 0.04 + 0.01; // the 0.08 m³/s on offer are more than can leave
        EXPECT_NEAR(results.monitor(*ends[0], Monitor::VolumeInflow), flow, 1e-5);
        EXPECT_NEAR(results.monitor(*ends[0], Monitor::MeanInflowTemperature), 10, 1e-5);
        EXPECT_NEAR(results.monitor(*ends[1], Monitor::VolumeOutflow), 0.04, 1e-5);
        verifyRelative("boundary-field-rise/" + std::to_string(ranks),
                       results.monitor(*ends[1], Monitor::MeanOutflowTemperature) - 10,
                       100 / (flow * air.density * air.specificHeat), 0.005);
    }

    {
        Loaded loaded(c);
        StructuredSolutionMatrix& matrix = loaded.matrix();
        const std::vector<BoundaryFields>& boundaries = loaded.project.GetBoundaryFields();
        matrix.UpdateBoundaryFieldFluxes();
        for (const int check : {1, 2}) {
            EXPECT_EQ(matrix.ComputeMassImbalance(), 0) << "check " << check;
            EXPECT_NEAR(std::accumulate(boundaries[0].cellFlows.begin(), boundaries[0].cellFlows.end(), 0.0),
                        0.05 * air.density, 1e-6)
                << "check " << check << " has scaled the boundary's flow again";
        }
    }

    c.project().GetBoundaryFields()[0].cells[0] = 40;
    EXPECT_THAT([&] { Loaded{c}; }, testing::ThrowsMessage<std::runtime_error>(HasSubstr("does not fit the grid")));
}

// A fixed flow on the side that a boundary field feeds keeps the results of its own faces: the boundary's flows are
// not the fan's.
TEST(StructuredMatrix, AFanOnTheSideOfABoundaryFieldKeepsItsOwnFlow)
{
    constexpr Box duct{{0, 0, 0}, {1, 0.2, 0.2}};
    TestCase c(boxLayout(duct, {10, 2, 2}), {}, structured);
    c.project().settings().solutionType = SolutionType::ZoomIn;
    const auto& end = c.addFaces("End", c.cutter().facesOn(inside(duct, Side::XLow)));
    BoundaryFields boundary{.direction = 0, .side = lowSide, .distance = 1e3, .cells = end.cells};
    boundary.fields.assign(5, std::vector(4, 0.0f));
    boundary.fields[c.variable("X Velocity").index].assign(4, 0.5f);
    boundary.fields[c.variable("Temperature").index].assign(4, 10);
    c.project().GetBoundaryFields().push_back(boundary);
    const auto& fan = c.addFixedFlow("Fan", inside({{0, 0, 0}, {0, 0.1, 0.2}}, Side::XLow), {.flow = 0.005});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    const Results results = c.solve(TestCase::Convergence::Optional);
    EXPECT_NEAR(results.monitor(fan, Monitor::VolumeInflow), 0.005, 1e-5);
    EXPECT_GT(results.monitor(end, Monitor::VolumeInflow), 0.005);
}

TEST(StructuredMatrix, ASprayPushesTheAirThroughAGrilleThatAControllerNarrows)
{
    constexpr Box duct{{0, 0, 0}, {2, 0.1, 0.1}};
    TestCase c(boxLayout(duct, {20, 1, 1}), {.heat = false}, structured);
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = 0.01});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    auto& spray = c.attach<Spray>(c.addHeatSource("Spray", {{0.4, 0, 0}, {0.7, 0.1, 0.1}}, 0));
    spray.massFlow = 1e-6f; // too little to add to the flow
    spray.speed = 5e4;
    spray.direction = {1, 0, 0};

    c.addGrille("Grille", outside({duct.min, {1.5, 0.1, 0.1}}, Side::XHigh), {.lossCoefficient = 1});
    Loaded model(c);
    auto& controller = model.project.attributes().emplace<Controller>();
    controller.manualUpdate = true;
    controller.currentOutput = 0.5;
    FaceResistance& grille = *model.project.attributes().all<FaceResistance>().front();
    grille.useOpenArea = true;
    grille.controllerIndex = controller.index;
    grille.openAreaLow = 0.2;
    grille.openAreaHigh = 0.6;
    model.matrix().SetAdjustableFaceOpenAreas();
    model.project.Solve();

    verifyRelative("structured-spray-thrust", model["Pressure"].value(9) - model["Pressure"].value(2), 0.05 / 0.01,
                   0.01);
    EXPECT_NEAR(model["X Velocity"].value(14), 1 / 0.4, 0.005);

    std::vector<float> values(20, 3), terms(20);
    for (const int cell : {10, 11})
        model.matrix().ApplyBoundaryValueCorrection(model.grid().faceBetweenCells(10, 11), cell, 5, values, terms);
    EXPECT_NEAR(terms[11], 0.01 * air.density * (5 - 3), 1e-4);
    EXPECT_EQ(terms[10], -terms[11]);
}

TEST(StructuredMatrix, BuoyancyIsAboutTheMeanOfEachClosedSpaceAndSparesTheCellsAtOpenings)
{
    // Two columns of four cells, parted by a plate. The right one is open to the side, or closed.
    constexpr Box box{{0, 0, 0}, {2, 4, 1}};
    const auto forces = [&](bool open) {
        TestCase c(boxLayout(box, {2, 4, 1}), {.gravity = Vector{0, -10, 0}}, structured);
        c.project().GetGravity().boundaryModification = true;
        c.project().GetSolutionRegionCntrl().useMultipleReferenceTemperatures = true;
        c.addPartition("Plate", outside({box.min, {1, 4, 1}}, Side::XHigh));
        c.addHeatSource("Heater", box, 1);
        if (open)
            c.addOpening("Window", inside({{0, 3, 0}, box.max}, Side::XHigh));
        c.setInitialField("Temperature", [](const Point& p) { return (p.x < 1 ? 30 : 50) + p.y; });
        Loaded model(c);
        model.matrix().BeginEquation(model["Y Velocity"]);
        model.matrix().AddFaceBuoyancyForces();
        std::vector<float> kelvins;
        for (const float force : model.matrix().sourceField())
            kelvins.push_back(force / (10 * air.density * air.expansivity));
        return kelvins;
    };
    EXPECT_THAT(forces(false), testing::Pointwise(testing::FloatNear(1e-3), {-1, -1, 0, 0, 1, 1, 0, 0}));
    EXPECT_THAT(forces(true), testing::Pointwise(testing::FloatNear(1e-3), {-1, 31, 0, 32, 1, 0, 0, 0}));
}

/// Where every cell holds one fluid the weights of the air are added in runs of faces; where two fluids share the
/// domain, face by face. Two spaces parted by a plate, one of them filled through its opening with a second fluid that
/// is the first in all but name, must move alike either way, bit for bit.
TEST(StructuredMatrix, BuoyancyOfOneFluidInRunsOfFacesMatchesTheWalkFaceByFace)
{
    // Widths that are no powers of two, so that a change in the order of the products rounds otherwise.
    constexpr Box box{{0, 0, 0}, {2.1, 3.3, 0.7}};
    constexpr double plate = 1.05, top = 2.97;
    const auto solve = [&](bool twoFluids) {
        TestCase c(boxLayout(box, {6, 10, 1}), {.gravity = Vector{0, -9.81, 0}},
                   {.iterations = 8, .terminationFactor = 1e-9, .gridKind = GridKind::Structured});
        c.addPartition("Plate", outside({box.min, {plate, box.max.y, box.max.z}}, Side::XHigh));
        c.addHeatSource("Left heater", {box.min, {plate, 0.66, box.max.z}}, 40);
        c.addHeatSource("Right heater", {{plate, 0, 0}, {box.max.x, 0.66, box.max.z}}, 60);
        c.addOpening("Left window", inside({{0, top, 0}, {plate, box.max.y, box.max.z}}, Side::XLow));
        FaceRegion& window = c.addOpening("Right window", inside({{plate, top, 0}, box.max}, Side::XHigh));
        c.setInitialField("Temperature", [](const Point& p) { return 20 + 2 * p.y - p.x; });
        if (twoFluids) {
            Material& same = c.addAttribute<Material>("Same air");
            same.densityValue = static_cast<float>(air.density);
            same.viscosity.baseValue = static_cast<float>(air.viscosity);
            same.specificHeat.baseValue = static_cast<float>(air.specificHeat);
            same.setThermalConductivityValue(static_cast<float>(air.conductivity));
            same.expansivity = static_cast<float>(air.expansivity);
            window.attribute<Environment>()->material = &same;
        }
        return c.solve(TestCase::Convergence::Optional);
    };
    const Results one = solve(false), two = solve(true);
    // The right space is held as the second fluid, so the buoyancy is added face by face.
    const int right = two.cellAt({1.5, 2.5, 0.35}), left = two.cellAt({0.5, 2.5, 0.35});
    ASSERT_NE(two.project().GetSolutionMatrix()->GetCellMaterial(right),
              two.project().GetSolutionMatrix()->GetCellMaterial(left));
    ASSERT_EQ(one.project().GetSolutionMatrix()->GetCellMaterial(right),
              one.project().GetSolutionMatrix()->GetCellMaterial(left));
    int moving = 0;
    for (int cell = 0; cell < one.grid().cellCount(); ++cell) {
        ASSERT_EQ(one.temperature(cell), two.temperature(cell)) << cell;
        ASSERT_EQ(one.pressure(cell), two.pressure(cell)) << cell;
        for (int axis = 0; axis < 3; ++axis)
            ASSERT_EQ(one.velocity(axis, cell), two.velocity(axis, cell)) << cell << " " << axis;
        moving += std::abs(one.velocity(1, cell)) > 1e-4;
    }
    EXPECT_GT(moving, 8); // the air has risen
}

// A shear flow u = a y through air layered by T = b y: the structured matrix shows the generation and the gradient of
// temperature in the fields that the model asks for, as the multi-level matrix does.
TEST(StructuredMatrix, ShowsTheTurbulenceThatShearAndLayeringGenerate)
{
    constexpr float a = 2, b = 3, viscosity = 0.5f;
    TestCase c(boxLayout({{0, 0, 0}, {1, 1, 1}}, {4, 4, 4}),
               {.gravity = Vector{0, -9.81, 0}, .turbulenceModel = "Standard_KE", .scalars = {"SGen", "BGen", "DTDY"}},
               structured);
    dynamic_cast<KETurbulence&>(*c.project().GetTurbulenceModel()).setGenerationByBuoyancy(true);
    Loaded model(c);
    const ComputationalGrid& grid = model.grid();
    for (int cell = 0; cell < grid.cellCount(); ++cell) {
        model["X Velocity"].setValue(cell, a * static_cast<float>(grid.cellCentre(cell).y));
        model["Temperature"].setValue(cell, b * static_cast<float>(grid.cellCentre(cell).y));
    }
    model.project.GetVariableCntrl().updateCellVelocities();
    Turbulence& turbulence = *model.project.GetTurbulenceModel();
    turbulence.turbulentViscosity.values.assign(grid.cellCount(), viscosity);
    model.matrix().AddTurbulenceGenerationTerms(turbulence);

    const int cell = grid.findCell({0.4, 0.4, 0.4});
    const double y = grid.cellCentre(cell).y;
    EXPECT_NEAR(model["SGen"].value(cell), viscosity * a * a, 1e-4);
    EXPECT_NEAR(model["DTDY"].value(cell), b, 1e-4);
    EXPECT_NEAR(model["BGen"].value(cell),
                -9.81 / turbulence.turbulentPrandtlNumber() * b * viscosity / (b * y + 273.15), 1e-6);
}

TEST(StructuredMatrix, ShowsTheShearStressOfAChannelOverTheReferencePressure)
{
    constexpr double height = 0.01, speed = 0.03;
    constexpr Box channel{{0, 0, 0}, {0.06, height, 0.01}};
    TestCase c(boxLayout(channel, {24, 24, 1}), {.heat = false}, structured);
    c.project().settings().referenceVelocity = speed;
    c.project().GetVariableCntrl().addVariable("XShearStress").resize(24 * 24);
    c.addWalls("Walls", std::array{Side::YLow, Side::YHigh});
    c.addFixedFlow("Inlet", inside(channel, Side::XLow), {.flow = speed * height * 0.01});
    c.addOpening("Outlet", inside(channel, Side::XHigh));
    const Results results = c.solve();
    verifyRelative("structured-shear-stress", results.value("XShearStress", results.cellAt({0.046, 1e-4, 0.005})),
                   6 * air.viscosity * speed / height / (0.5 * air.density * speed * speed), 0.01);
}

TEST(StructuredMatrix, AnObjectGetsARegionOnEachSideOfTheDomainThatItTouches)
{
    StructuredGrid grid({{{0, 1}, {0, 1, 2, 3}, {0, 1, 2, 3}}});
    CompositeRegion object;
    createBoundaryFaceRegions(grid, object, std::array{0, 8});
    createBoundaryFaceRegions(grid, object, std::array{4, 5});
    std::vector<std::tuple<int, int, std::vector<int>>> sides;
    for (const auto& region : object.gridBoundaryFaces) {
        sides.emplace_back(region->direction, region->side, region->cells);
        EXPECT_EQ(grid.faceSign(region->faces[0], region->cells[0]), region->side);
    }
    EXPECT_EQ(sides, (decltype(sides){{0, 1, {4, 5}}, {0, -1, {4, 5}}, {1, -1, {5}}}));
}

/// The domain ends at the cells that are taken out of it: a cell beside one lies on the domain's edge on that side.
TEST(StructuredMatrix, ACellBesideACellTakenOutOfTheDomainLiesOnItsEdgeOnThatSide)
{
    // Cells 0 and 2 of a row of five are hollow: cell 1 lies between them, cell 3 after the second.
    constexpr Box row{{0, 0, 0}, {5, 1, 1}};
    TestCase c(boxLayout(row, {5, 1, 1}), {.flow = false}, structured);
    c.addObstruction("Edge", {{0, 0, 0}, {1, 1, 1}});
    c.addObstruction("Middle", {{2, 0, 0}, {3, 1, 1}});
    Loaded model(c);
    const auto& grid = dynamic_cast<const StructuredGrid&>(model.grid());
    ASSERT_TRUE(grid.isDummyCell(0) && grid.isDummyCell(2));
    ASSERT_FALSE(grid.isDummyCell(1) || grid.isDummyCell(3) || grid.isDummyCell(4));
    std::vector<std::array<bool, 2>> alongX;
    for (int cell = 0; cell < 5; ++cell)
        alongX.push_back(
            {grid.isBoundaryFaceOfCellSide(cell, 0, lowSide), grid.isBoundaryFaceOfCellSide(cell, 0, highSide)});
    // The hollow cells themselves keep only what the grid's edge gives them.
    EXPECT_EQ(alongX, (std::vector<std::array<bool, 2>>{
                          {true, false}, {true, true}, {false, false}, {true, false}, {false, true}}));
}

TEST(StructuredMatrix, AFlowWithAPatternStillDeliversItsAir)
{
    constexpr Box duct{{0, 0, 0}, {1, 0.2, 0.2}};
    TestCase c(boxLayout(duct, {10, 2, 2}), {.heat = false}, structured);
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = 0.04}).attribute<FixFlow>()->flowPattern.emplace();
    const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
    EXPECT_NEAR(c.solve().monitor(outlet, Monitor::VolumeOutflow), 0.04, 1e-5);
}

// A slanted body, below z = 0.22 + 0.5 x, stands at the inlet of a duct of 10 by 10 cells. Of the inlet's cells two lie
// in the body, and the body cuts the next so that 80 % of its inlet face is open: by open area 2 / 9.8 is blocked.
TEST(StructuredMatrix, JudgesTheBlockageOfAnInletOnHybridCellsByItsOpenArea)
{
    constexpr double thickness = 0.1;
    constexpr Box duct{{0, 0, 0}, {1, thickness, 1}};
    TestCase c(boxLayout(duct, {10, 1, 10}), {.heat = false}, structured);
    std::vector<CFDGeometry::Triangle> triangles =
        Geometry::Shape::prism({{-1, -1}, {2, -1}, {2, 1.22}, {-1, -0.28}}, thickness).getTriangles();
    const CFDGeometry::ClosedSurface body(triangles);
    std::vector<int> cells = c.cutter().cellsIn(body.bounds());
    std::erase_if(cells, [&](int cell) { return !body.contains(c.grid().cellCentre(cell)); });
    c.addHybridCells(c.addObstruction("Body", cells, {}), body.triangles());
    HybridCellSettings& settings = c.project().features().hybridCells;
    settings.excludeFlowBoundaries = false;
    settings.adjustFlowBoundaries = true;
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = 0.01});
    c.addOpening("Outlet", inside(duct, Side::XHigh));

    const Loaded loaded(c);
    const auto& errors = loaded.project.GetProjectErrors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message, "Partially Blocked Warning");
    EXPECT_THAT(errors[0].details, testing::EndsWith("Inlet is 20.4% blocked")) << "by face area it is 20 %";
}

TEST(StructuredMatrix, AWallOverAnInletOnHybridCellsBlocksNothingThatTheCutsLeaveOpen)
{
    // The duct above, with a wall over the top two of the inlet's faces, on the inlet's side, as a store made
    // elsewhere may hold it (the generator gives such faces to the inlet alone). Where the inlet follows the cuts,
    // only the cells in the body block it; otherwise the faces under the wall are blocked too.
    struct Case {
        bool followsCuts;
        bool ownRegions; // the model's own regions stand for the cut cells, which the matrix does not solve
        const char* blocked;
    };
    for (const auto [followsCuts, ownRegions, blocked] :
         {Case{true, false, "Inlet is 20.4% blocked"}, Case{false, false, "Inlet is 40% blocked"},
          Case{true, true, "Inlet is 40% blocked"}}) {
        constexpr double thickness = 0.1;
        constexpr Box duct{{0, 0, 0}, {1, thickness, 1}};
        TestCase c(boxLayout(duct, {10, 1, 10}), {.heat = false}, structured);
        std::vector<CFDGeometry::Triangle> triangles =
            Geometry::Shape::prism({{-1, -1}, {2, -1}, {2, 1.22}, {-1, -0.28}}, thickness).getTriangles();
        const CFDGeometry::ClosedSurface body(triangles);
        std::vector<int> cells = c.cutter().cellsIn(body.bounds());
        std::erase_if(cells, [&](int cell) { return !body.contains(c.grid().cellCentre(cell)); });
        c.addHybridCells(c.addObstruction("Body", cells, {}), body.triangles());
        HybridCellSettings& settings = c.project().features().hybridCells;
        settings.excludeFlowBoundaries = false;
        settings.adjustFlowBoundaries = followsCuts;
        settings.useHybridCellRegions = ownRegions;
        c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = 0.01});
        c.addWall("Plate", inside({{0, 0, 0.8}, duct.max}, Side::XLow));
        c.addOpening("Outlet", inside(duct, Side::XHigh));
        c.write();

        Project project(c.store);
        project.Read();
        const FaceRegion* inlet = nullptr;
        FaceRegion* plate = nullptr;
        for (FaceRegion* region : project.GetRegionCntrl().faceRegions) {
            if (region->name == "Inlet")
                inlet = region;
            if (region->name == "Plate")
                plate = region;
        }
        ASSERT_TRUE(inlet && plate);
        ASSERT_EQ(plate->size(), 0);
        for (int i = 0; i < inlet->size(); ++i)
            if (project.GetComputationalGridPtr()->cellCentre(inlet->cells[i]).z > 0.8)
                plate->AddFace(inlet->faces[i], inlet->cells[i]);
        ASSERT_EQ(plate->size(), 2);
        project.Init();

        const auto& errors = project.GetProjectErrors();
        ASSERT_EQ(errors.size(), 1u) << followsCuts << ownRegions;
        EXPECT_EQ(errors[0].message, "Partially Blocked Warning");
        EXPECT_THAT(errors[0].details, testing::EndsWith(blocked)) << followsCuts << ownRegions;
    }
}

/// A room of one cell's depth in which a triangular body cuts the cells along its sides, solved as cut cells.
void addCutRoom(TestCase& c)
{
    constexpr Box room{{0, 0, 0}, {1, 0.1, 1}};
    std::vector<CFDGeometry::Triangle> triangles =
        Geometry::Shape::prism({{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.55}}, 0.1).getTriangles();
    const CFDGeometry::ClosedSurface body(triangles);
    std::vector<int> cells = c.cutter().cellsIn(body.bounds());
    std::erase_if(cells, [&](int cell) { return !body.contains(c.grid().cellCentre(cell)); });
    c.addHybridCells(c.addObstruction("Body", cells, {}), body.triangles());
    c.addFixedFlow("Inlet", inside(room, Side::XLow), {.flow = 0.01});
    c.addOpening("Outlet", inside(room, Side::XHigh));
}

/// The first wall of a cut air cell whose low x side is open, with the position of its record among the wall's.
std::pair<const HybridCellRegion*, std::size_t> firstCutAirCellOpenBelow(const Project& project)
{
    const StructuredGrid& grid = dynamic_cast<const StructuredGrid&>(*project.GetComputationalGridPtr());
    const HybridCellCntrl& control = *project.GetHybridCellCntrl();
    for (const auto& wall : control.ownCellRegions)
        for (std::size_t i = 0; i < wall->cells.size(); ++i)
            if (const int cell = wall->cells[i]; grid.isFlowCell(cell) && grid.isHybridCell(cell) &&
                                                 control.hybridCells[wall->items[i]].effectiveWallDistance > 0 &&
                                                 grid.isOpenSide(cell, 0, lowSide))
                return {wall.get(), i};
    ADD_FAILURE() << "no cut air cell with an open low x side";
    return {nullptr, 0};
}

TEST(StructuredMatrix, TheRowsOfACutCellThatKeepNoOpenAreaTakeNeitherWallFrictionNorPorousDrag)
{
    // The central coefficient of the row at the low x face of a cut cell, with and without the friction of the cell's
    // wall or the drag of a porous block around it: a face closed to nothing (a controller may do that and leave it
    // flagged open) takes neither.
    enum class Term { none, friction, drag };
    const auto rowWith = [](Term term, float fraction) {
        TestCase c(boxLayout({{0, 0, 0}, {1, 0.1, 1}}, {10, 1, 10}), {.heat = false}, structured);
        addCutRoom(c);
        if (term == Term::drag)
            c.addPorousBlock("Filter", {{0, 0, 0.2}, {1, 0.1, 0.6}}, {.lossPerLength = 1e6});
        c.setInitialField("X Velocity", [](const Point&) { return 0.1; });
        Loaded loaded(c);
        StructuredSolutionMatrix& matrix = loaded.matrix();
        EXPECT_TRUE(matrix.UsesHybridCells());
        StructuredGrid& grid = matrix.GetStructuredGrid();
        HybridCellCntrl& control = *loaded.project.GetHybridCellCntrl();
        const auto [wall, i] = firstCutAirCellOpenBelow(loaded.project);
        if (!wall)
            return 0.0f;
        const int cell = wall->cells[i], row = grid.facePosition(cell, 0, lowSide);
        // Only this wall rubs on the row, and only where asked to.
        for (const auto& other : control.ownCellRegions)
            for (std::size_t j = 0; j < other->cells.size(); ++j)
                if ((other->cells[j] == cell || other->cells[j] == row) &&
                    !(term == Term::friction && other.get() == wall && j == i))
                    control.hybridCells[other->items[j]].effectiveWallDistance = 0;
        grid.openAreaFractions[0][row] = fraction;
        loaded["X Velocity"].assemble();
        return matrix.GetCentralCoefficients()[row];
    };
    for (const Term term : {Term::friction, Term::drag}) {
        SCOPED_TRACE(term == Term::friction ? "friction" : "drag");
        EXPECT_GT(rowWith(term, 0.5f), rowWith(Term::none, 0.5f));
        EXPECT_FLOAT_EQ(rowWith(term, 1e-6f), rowWith(Term::none, 1e-6f));
        EXPECT_FLOAT_EQ(rowWith(term, 0), rowWith(Term::none, 0));
    }
}

// A cut air cell's wall of 0.01 m², facing the air along (-0.6, 0, 0.8), lets 0.002 kg/s in. The air comes in at
// -0.5 m/s along x: towards the low side, through the row at the cell's low face, which takes the mass that the wall
// lets through along x, 0.5 x 0.6 x 0.01 m² x the density, as a positive coefficient. An opening's estimate is the
// mean of that and the row's own velocity, 0, narrowed by the open fraction of that row, 0.5, and not by that of the
// cell's high face. Along z the air comes in from the side, and half of 0.8 x 0.002 kg/s goes to each open row.
TEST(StructuredMatrix, AnInflowThroughACutCellsWallEntersTheRowAheadOfItWithAPositiveCoefficient)
{
    constexpr float velocity = -0.5f, area = 0.01f, flow = 0.002f;
    for (const bool opening : {false, true}) {
        SCOPED_TRACE(opening ? "opening" : "fixed flow");
        TestCase c(boxLayout({{0, 0, 0}, {1, 0.1, 1}}, {10, 1, 10}), {.heat = false}, structured);
        addCutRoom(c);
        Loaded loaded(c);
        StructuredSolutionMatrix& matrix = loaded.matrix();
        StructuredGrid& grid = matrix.GetStructuredGrid();
        HybridCellCntrl& control = *loaded.project.GetHybridCellCntrl();
        const auto [wall, i] = firstCutAirCellOpenBelow(loaded.project);
        ASSERT_NE(wall, nullptr);
        HybridCellRegion inlet;
        inlet.items = {wall->items[i]};
        inlet.setControl(control);
        inlet.itemFlows = {flow};
        FixPressure pressure;
        if (opening)
            inlet.attach(pressure);
        HybridCell& record = control.hybridCells[wall->items[i]];
        record.wallNormal = {-0.6, 0, 0.8};
        record.wallArea = area;
        const int cell = inlet.cells[0], ahead = grid.facePosition(cell, 0, lowSide);
        ASSERT_TRUE(grid.isFlowCell(cell));
        grid.openAreaFractions[0][ahead] = 0.5f;
        grid.openAreaFractions[0][cell] = 1;
        Variable& component = loaded["X Velocity"];
        std::ranges::fill(component.values, 0.0f);

        matrix.BeginEquation(component);
        matrix.AddHybridInflowMomentumSources(velocity, inlet);
        const float speed = opening ? 0.5f * velocity * 0.5f : velocity;
        const float along = speed * -0.6f * area * static_cast<float>(air.density), sideways = 0.5f * 0.8f * flow;
        ASSERT_GT(along, 0);
        EXPECT_NEAR(matrix.apField()[ahead], along + sideways, 1e-7);
        EXPECT_NEAR(matrix.sourceField()[ahead], (along + sideways) * velocity, 1e-7);
        const float behind = grid.isOpenSide(cell, 0, highSide) ? sideways : 0;
        EXPECT_NEAR(matrix.apField()[cell], behind, 1e-7);
    }
}

// The wall of a cut air cell rubs on the rows of both its faces along the component by half the viscous drag over its
// area, 0.5 μ s / d, pulling the air at 0.2 m/s towards rest, unless a row keeps no more than 1e-6 of its face open.
TEST(StructuredMatrix, ACutCellsWallRubsOnTheRowsOfItsOpenFacesByHalfItsViscousDrag)
{
    TestCase c(boxLayout({{0, 0, 0}, {1, 0.1, 1}}, {10, 1, 10}), {.heat = false}, structured);
    addCutRoom(c);
    Loaded loaded(c);
    StructuredSolutionMatrix& matrix = loaded.matrix();
    StructuredGrid& grid = matrix.GetStructuredGrid();
    const auto [wall, i] = firstCutAirCellOpenBelow(loaded.project);
    ASSERT_NE(wall, nullptr);
    HybridCellRegion alone;
    alone.items = {wall->items[i]};
    alone.setControl(*loaded.project.GetHybridCellCntrl());
    const HybridCell& record = alone.GetHybridCell(0);
    const int cell = alone.cells[0], below = grid.facePosition(cell, 0, lowSide);
    ASSERT_TRUE(grid.isOpenSide(cell, 0, highSide));
    Variable& component = loaded["X Velocity"];
    std::ranges::fill(component.values, 0.2f);
    for (const float highFraction : {1.0f, 1e-6f}) {
        SCOPED_TRACE(highFraction);
        grid.openAreaFractions[0][cell] = highFraction;
        matrix.BeginEquation(component);
        matrix.SetDiffusionCoefficients();
        matrix.AddHybridWallMomentumSources(alone);
        const double drag = 0.5 * matrix.cellWork[cell] * record.wallArea / record.effectiveWallDistance;
        ASSERT_GT(drag, 0);
        EXPECT_NEAR(matrix.apField()[below], drag, 1e-6 * drag);
        EXPECT_NEAR(matrix.sourceField()[below], -0.2 * drag, 1e-6 * drag);
        EXPECT_NEAR(matrix.apField()[cell], highFraction == 1 ? drag : 0, 1e-6 * drag);
    }
}

// A supply of 0.2 m³/s through the floor of the second and third cells of a duct of cells of 1 m³, its momentum let in
// through the cells' centres: along the duct, across the supply's flow, it reaches only the row between the two cells
// of the supply, which takes from each half its friction on the supply's face, A μ / (h = 0.5 m), and half its inflow
// of 0.1 m³/s. The rows towards the cells beside the supply take nothing.
TEST(StructuredMatrix, TheMomentumOfASupplyAlongItsFaceReachesOnlyTheRowsBetweenItsOwnCells)
{
    constexpr Box duct{{0, 0, 0}, {4, 1, 1}};
    TestCase c(boxLayout(duct, {4, 1, 1}), {.heat = false}, structured);
    c.addFixedFlow("Inlet", inside({{1, 0, 0}, {3, 1, 1}}, Side::YLow), {.flow = 0.2});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    Loaded model(c);
    StructuredSolutionMatrix& matrix = model.matrix();
    FaceRegion* inlet = nullptr;
    for (FaceRegion* region : model.project.GetRegionCntrl().faceRegions)
        if (region->name == "Inlet")
            inlet = region;
    ASSERT_NE(inlet, nullptr);
    ASSERT_EQ(inlet->size(), 2);
    FixFlow& supply = *inlet->attribute<FixFlow>();
    supply.momentumConvectionModification = true;
    ASSERT_EQ(inlet->faceFlows.size(), 2u);
    Variable& component = model["X Velocity"];
    std::ranges::fill(component.values, 0.0f);

    matrix.BeginEquation(component);
    matrix.SetDiffusionCoefficients();
    matrix.AddFixFlowMomentumSources(0.3f, *inlet, supply);
    double coupling = 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(inlet->faceFlows[i], 0.1 * air.density, 1e-4) << i;
        coupling += 0.5 * (1 * matrix.cellWork[inlet->cells[i]] / 0.5 + inlet->faceFlows[i]);
    }
    const double ap[] = {0, coupling, 0, 0};
    for (int row = 0; row < 4; ++row) {
        EXPECT_NEAR(matrix.apField()[row], ap[row], 1e-6) << row;
        EXPECT_NEAR(matrix.sourceField()[row], 0.3 * ap[row], 1e-6) << row;
    }
}

// Where cut cells are solved, each half cell's drag goes to its face's row by that face's open fraction: the row below
// a cut air cell, open by half, takes half the drag of 10 kg/(m³ s) over the halves of the two cells that it joins, and
// nothing once it keeps no more than 1e-6 of its face.
TEST(StructuredMatrix, APorousVolumeOverCutCellsResistsOnEachRowByItsOpenFraction)
{
    TestCase c(boxLayout({{0, 0, 0}, {1, 0.1, 1}}, {10, 1, 10}), {.heat = false}, structured);
    addCutRoom(c);
    c.addPorousBlock("Filter", {{0, 0, 0}, {1, 0.1, 1}}, {.lossPerLength = 1});
    Loaded loaded(c);
    StructuredSolutionMatrix& matrix = loaded.matrix();
    ASSERT_TRUE(matrix.UsesHybridCells());
    StructuredGrid& grid = matrix.GetStructuredGrid();
    ASSERT_EQ(loaded.project.GetRegionCntrl().resistanceVolumeRegions.size(), 1u);
    for (VolumeResistance::Axis& axis :
         loaded.project.GetRegionCntrl().resistanceVolumeRegions[0]->attribute<VolumeResistance>()->axes) {
        axis.coefficientType = VolumeResistance::CoefficientType::Dimensional;
        axis.viscous = 10;
        axis.inertial = 0;
    }
    const auto [wall, i] = firstCutAirCellOpenBelow(loaded.project);
    ASSERT_NE(wall, nullptr);
    const int cell = wall->cells[i], row = grid.facePosition(cell, 0, lowSide);
    Variable& component = loaded["X Velocity"];
    for (const float fraction : {0.5f, 1e-6f}) {
        SCOPED_TRACE(fraction);
        grid.openAreaFractions[0][row] = fraction;
        matrix.UpdateVolumeResistanceCoefficients();
        matrix.BeginEquation(component);
        matrix.AddVolumeResistanceMomentumSources();
        const double drag = fraction > 1e-6f ? fraction * 10 * 0.5 * (grid.cellVolume(cell) + grid.cellVolume(row)) : 0;
        EXPECT_NEAR(matrix.apField()[row], drag, 1e-9);
    }
}

TEST(StructuredMatrix, ACutCellsFaceLeftWithoutOpenAreaHoldsItsRowAndPassesNoShear)
{
    // Along the component's axis the face is one of a pair's rows; across it, the side face that two rows share.
    for (const float fraction : {0.0f, 1e-6f, 0.5f}) {
        SCOPED_TRACE(fraction);
        TestCase c(boxLayout({{0, 0, 0}, {1, 0.1, 1}}, {10, 1, 10}), {.heat = false}, structured);
        addCutRoom(c);
        c.setInitialField("X Velocity", [](const Point& p) { return 0.1 + p.x + p.z; });
        Loaded loaded(c);
        StructuredSolutionMatrix& matrix = loaded.matrix();
        StructuredGrid& grid = matrix.GetStructuredGrid();
        const auto [wall, i] = firstCutAirCellOpenBelow(loaded.project);
        ASSERT_NE(wall, nullptr);
        const int cell = wall->cells[i], row = grid.facePosition(cell, 0, lowSide);
        const int side = grid.findCell({0.05, 0.05, 0.85}); // air far from the body, open above and beside
        ASSERT_TRUE(grid.isOpenSide(side, 2, highSide) && grid.isOpenSide(side, 0, highSide));
        grid.openAreaFractions[0][row] = fraction;
        grid.openAreaFractions[2][side + 1] = fraction;
        loaded["X Velocity"].assemble();
        const bool bare = !(fraction > 1e-6f);
        EXPECT_EQ(matrix.GetCentralCoefficients()[row] >= 1e10f, bare);
        const std::span<const float> along = matrix.GetAxisConductances(0), across = matrix.GetAxisConductances(2);
        EXPECT_EQ(along[row - 1] == 0, bare);
        EXPECT_EQ(along[row] == 0, bare);
        EXPECT_EQ(across[side] == 0, bare);
        EXPECT_EQ(across[side + 1] == 0, bare);
        EXPECT_GT(across[side + 2], 0);
        // The cell's velocity is that of its other face alone.
        ASSERT_TRUE(grid.isOpenSide(cell, 0, highSide));
        const std::span<const float> u = loaded.project.GetVariableCntrl().velocity[0]->values;
        std::vector<float> means(grid.cellCount());
        matrix.AverageFaceValuesToCells(0, u, {}, means);
        ASSERT_NE(u[row], u[cell]);
        EXPECT_FLOAT_EQ(means[cell], bare ? u[cell] : 0.5f * (u[row] + u[cell]));
    }
}

TEST(StructuredMatrix, ASolidExchangesItsSurfaceHeatWithTheAirOnEverySideButTheDomainsEdge)
{
    // Two conducting blocks of one cell side by side along x in the corner of a box of 3 x 3 x 3 cells, 0.1 m wide
    // along x and y and 0.2 m along z: the sides on the domain's edge and those between the blocks count for nothing.
    constexpr Box box{{0, 0, 0}, {0.3, 0.3, 0.6}};
    TestCase c(boxLayout(box, {3, 3, 3}), {.flow = false}, structured);
    c.addObstruction("First", {{0, 0, 0}, {0.1, 0.1, 0.2}}, {SolidMaterial{2}});
    c.addObstruction("Second", {{0.1, 0, 0}, {0.2, 0.1, 0.2}}, {SolidMaterial{2}});
    Loaded loaded(c);
    const StructuredSolutionMatrix& matrix = loaded.matrix();
    const ComputationalGrid& grid = loaded.grid();
    const int first = grid.findCell({0.05, 0.05, 0.1}), second = grid.findCell({0.15, 0.05, 0.1});
    ASSERT_TRUE(grid.isSolidCell(first) && grid.isSolidCell(second));
    constexpr float h = 5, acrossX = 0.02f, acrossY = 0.02f, acrossZ = 0.01f;
    EXPECT_FLOAT_EQ(matrix.SumSurfaceExchange(first, h, 30, 20).coefficient, h * (acrossY + acrossZ));
    EXPECT_FLOAT_EQ(matrix.SumSurfaceExchange(first, h, 30, 20).source, h * (acrossY + acrossZ) * -10);
    EXPECT_FLOAT_EQ(matrix.SumSurfaceExchange(second, h, 30, 20).coefficient, h * (acrossX + acrossY + acrossZ));
}

TEST(StructuredMatrix, TheSurfaceBetweenTwoSolidsLiesWhereTheirSeriesResistancesPutIt)
{
    // Two cells of 0.5 m: 0.25 / 2 + 0.25 / 0.5 = 0.625 m²K/W between their centres, at 100 and 20 °C.
    constexpr Box box{{0, 0, 0}, {1, 1, 1}};
    TestCase c(boxLayout(box, {2, 1, 1}), {.flow = false}, structured);
    c.addObstruction("Stone", {{0, 0, 0}, {0.5, 1, 1}}, {SolidMaterial{2}});
    c.addObstruction("Plaster", {{0.5, 0, 0}, {1, 1, 1}}, {SolidMaterial{0.5}});
    Loaded loaded(c);
    StructuredSolutionMatrix& matrix = loaded.matrix();
    const ComputationalGrid& grid = loaded.grid();
    Variable& temperature = loaded["Temperature"];
    const int stone = grid.findCell({0.25, 0.5, 0.5}), plaster = grid.findCell({0.75, 0.5, 0.5});
    temperature.setValue(stone, 100);
    temperature.setValue(plaster, 20);
    matrix.BeginEquation(temperature);
    matrix.SetDiffusionCoefficients();
    matrix.SetAllDiffusionConductances();
    std::vector<int> faces;
    grid.cellFaces(stone, faces);
    const auto between =
        std::ranges::find_if(faces, [&](int f) { return grid.neighbourAcrossFace(f, stone) == plaster; });
    ASSERT_NE(between, faces.end());
    const InterfaceFace where{.face = *between, .solidCell = stone, .fluidCell = plaster, .area = 1};
    const float specificHeat = matrix.ReferenceSpecificHeat();
    ASSERT_GT(specificHeat, 0);

    EXPECT_NEAR(matrix.GetInterfaceTemperature(where, temperature), 100 - 80 * 0.125 / 0.625, 1e-3);
    // Outside a further 0.2 m²K/W on the stone.
    EXPECT_NEAR(matrix.GetInterfaceTemperatureWithResistance(0.2f * specificHeat, where, temperature),
                100 - 80 * 0.325 / 0.625, 1e-3);
    EXPECT_NEAR(matrix.GetFaceConductiveFlux(*between, stone, plaster, temperature.floatValues()), 80 / 0.625, 1e-3);
}

/// The labels of a profiled section and of all those inside it, each after the labels of those that hold it.
void collectSections(const Profiling::ProfileSection& section, const std::string& path, std::vector<std::string>& out)
{
    const std::string own = path + section.label;
    out.push_back(own);
    for (const auto& child : section.children)
        collectSections(*child, own + "/", out);
}

TEST(StructuredMatrix, TimesItsSetUpStepsInNamedSections)
{
    constexpr Box room{{0, 0, 0}, {1, 0.1, 1}};
    TestCase c(boxLayout(room, {10, 1, 10}), {.heat = false}, structured);
    std::vector<CFDGeometry::Triangle> triangles =
        Geometry::Shape::prism({{0.3, 0.3}, {0.7, 0.3}, {0.7, 0.55}}, 0.1).getTriangles();
    const CFDGeometry::ClosedSurface body(triangles);
    std::vector<int> cells = c.cutter().cellsIn(body.bounds());
    std::erase_if(cells, [&](int cell) { return !body.contains(c.grid().cellCentre(cell)); });
    c.addHybridCells(c.addObstruction("Body", cells, {}), body.triangles());
    c.project().features().hybridCells.useHybridCellRegions = true; // the matrix derives the open areas
    c.addFixedFlow("Inlet", inside(room, Side::XLow), {.flow = 0.01});
    c.addOpening("Outlet", inside(room, Side::XHigh));

    auto& profiler = Profiling::ProfileManager::instance();
    profiler.setEnabled(true);
    {
        const Loaded loaded(c);
    }
    profiler.setEnabled(false);
    ASSERT_NE(profiler.root(), nullptr);
    std::vector<std::string> sections;
    collectSections(*profiler.root(), "", sections);
    for (const char* steps : {"Init/InitStructuredSolutionMatrix", "Init/SetPhysicalProperties",
                              "Init/SetFaceAndCellProperties/SetHybridOpenAreaFractions",
                              "Init/SetAdjustableFaceOpenAreas", "Init/AdjustBoundaries"})
        EXPECT_TRUE(std::ranges::any_of(sections, [&](const std::string& path) { return path.ends_with(steps); }))
            << steps << " in " << testing::PrintToString(sections);
}

/// A cold stream, and three times as much of a warm one, mix in a duct and pass a grille.
struct MixingDuct : testing::Test {
    static constexpr Box duct{{0, 0, 0}, {2, 0.2, 0.1}};
    static constexpr double flow = 0.04, loss = 20;

    TestCase c{boxLayout(duct, {20, 1, 1}), {.scalars = {"Tracer"}}, structured};
    const FaceRegion& cold = c.addFixedFlow("Cold", inside(duct, Side::XLow), {0.25 * flow, 0});
    const FaceRegion& warm = c.addFixedFlow("Warm", inside({{0.3, 0, 0}, {0.4, 1, 1}}, Side::YLow), {0.75 * flow, 60});
    const FaceRegion& grille =
        c.addGrille("Grille", outside({duct.min, {1.5, 0.2, 0.1}}, Side::XHigh), {.lossCoefficient = loss});
    const FaceRegion& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
};

TEST_F(MixingDuct, LosesTheExergyOfItsMixingAndOfItsThrottling)
{
    Loaded model(c);
    model.project.Solve();
    std::vector<float> lost(20);
    model.matrix().UpdateExergyFlowBalance({20, 101325}, lost);
    // No cell gains exergy: each receives the air's exergy of the cell that it comes from. Of 50 W, a milliwatt of
    // rounding.
    for (int cell = 0; cell < 20; ++cell)
        EXPECT_GT(lost[cell], -1e-3) << cell;

    const double massFlow = flow * air.density, deadState = 293.15;
    const double entropy = air.specificHeat * (0.25 * std::log(318.15 / 273.15) + 0.75 * std::log(318.15 / 333.15));
    verifyRelative("exergy-of-mixing", std::accumulate(lost.begin(), lost.begin() + 10, 0.0),
                   massFlow * deadState * entropy, 0.03);
    const double drop = loss * air.density * 2 * 2 / 2;
    verifyRelative("exergy-of-throttling", std::accumulate(lost.begin() + 10, lost.end(), 0.0),
                   massFlow * model.project.firstMaterial()->gasConstant() * deadState * std::log1p(drop / 101325),
                   0.03);
}

TEST_F(MixingDuct, TracesTheAirOfAnAisle)
{
    Loaded model(c);
    model.project.Solve();
    StructuredSolutionMatrix& matrix = model.matrix();
    Variable& tracer = model["Tracer"];
    const auto trace = [&](const auto& addSources) {
        tracer.initialise();
        tracer.assembleWithoutDiffusion();
        addSources();
        matrix.AssembleCentralCoefficients();
        return solveEquation(matrix);
    };

    for (const auto& [supply, share] : {std::pair{cold.index, 0.25}, {warm.index, 0.75}, {grille.index, 1}}) {
        Aisle aisle{.coldAisle = true, .racks = {{.regions = {outlet.index}}, {}}, .coolerRegions = {supply}};
        matrix.ComputeAisleRowIndices(trace([&] { matrix.SetAisleSupplySources(aisle); }), aisle);
        EXPECT_NEAR(aisle.racks[0].captureIndex, share, 1e-3);
        EXPECT_EQ(aisle.racks[1].captureIndex, -1);
    }
    Aisle hot{.racks = {{.regions = {warm.index}}}, .coolerRegions = {outlet.index}};
    matrix.ComputeAisleRowMean(trace([&] { matrix.AddAisleRowFluxSources(hot.racks[0]); }), hot, hot.racks[0]);
    EXPECT_NEAR(hot.racks[0].captureIndex, 1, 1e-3);
}

TEST(StructuredMatrix, StartsFromAnotherStructuredSolutionByPosition)
{
    const auto linear = [](const Point& p) { return 1 + 2 * p.x - p.y; };
    TestCase coarse(boxLayout({{0, 0, 0}, {1, 1, 1}}, {5, 5, 1}), {}, structured);
    TestCase fine(boxLayout({{0, 0, 0}, {2, 1, 1}}, {16, 8, 1}), {}, structured);
    TestCase other(boxLayout({{0, 0, 0}, {1, 1, 1}}, {2, 2, 1}));
    coarse.setInitialField("Temperature", linear);
    coarse.setInitialField("X Velocity", linear);
    Loaded source(coarse), target(fine), unsuited(other);

    const int cell = target.grid().findCell({0.55, 0.45, 0.5});
    for (const std::string name : {"X Velocity", "Temperature"}) {
        target.matrix().currentVariable = &target[name];
        target.matrix().InitFromOtherSolution(source[name]);
    }
    EXPECT_NEAR(target["Temperature"].value(cell), linear(target.grid().cellCentre(cell)), 1e-5);
    EXPECT_NEAR(target["X Velocity"].value(cell), linear(target.grid().cellFaceCentre(cell, 0, highSide)), 1e-5);
    EXPECT_EQ(target["Temperature"].value(15), 20) << "outside the source";
    EXPECT_THROW(target.matrix().InitFromOtherSolution(unsuited["Temperature"]), WrongGridError);
}

} // namespace

namespace {

// On the same multi-level grid the values are copied whole; the velocity stays, as the face velocities hold it; a
// structured solution is refused, recorded as a model error and kept as the run's last error.
TEST(MultiLevelMatrix, StartsFromAMultiLevelSolutionOnlyAndLeavesItsVelocity)
{
    const auto linear = [](const Point& p) { return 1 + 2 * p.x - p.y; };
    TestCase first(boxLayout({{0, 0, 0}, {1, 1, 1}}, {4, 4, 1})), second(boxLayout({{0, 0, 0}, {1, 1, 1}}, {4, 4, 1}));
    TestCase other(boxLayout({{0, 0, 0}, {1, 1, 1}}, {2, 2, 1}), {}, structured);
    first.setInitialField("Temperature", linear);
    first.setInitialField("X Velocity", linear);
    Loaded source(first), target(second), unsuited(other);
    auto& matrix = dynamic_cast<MultiLevelSolutionMatrix&>(*target.project.GetSolutionMatrix());
    for (const std::string name : {"X Velocity", "Temperature"}) {
        matrix.currentVariable = &target[name];
        matrix.InitFromOtherSolution(source[name]);
    }
    for (int cell = 0; cell < target.grid().cellCount(); ++cell) {
        EXPECT_EQ(target["Temperature"].value(cell), source["Temperature"].value(cell)) << cell;
        EXPECT_EQ(target["X Velocity"].value(cell), second.variable("X Velocity").initialValue) << cell;
    }

    const std::size_t errors = target.project.GetProjectErrors().size();
    const std::string message = "An unstructured solution cannot be initialized from a structured solution";
    try {
        matrix.InitFromOtherSolution(unsuited["Temperature"]);
        ADD_FAILURE() << "no error";
    } catch (const WrongGridError& error) {
        EXPECT_EQ(error.what(), message);
    }
    ASSERT_EQ(target.project.GetProjectErrors().size(), errors + 1);
    const ProjectError& recorded = target.project.GetProjectErrors().back();
    EXPECT_EQ(recorded.kind, 2);
    EXPECT_EQ(recorded.message, message);
    EXPECT_EQ(recorded.severity, ProjectError::Severity::Error);
    EXPECT_EQ(target.project.GetRunTimeErrorMessage(), message);
}

// From a coarser multi-level solution each cell takes the value of the coarse cell around its centre: a field linear
// over the coarse cells of 0.5 m arrives as steps of 0.5 m, at the values of the coarse centres.
TEST(MultiLevelMatrix, StartsFromACoarserSolutionWithTheValueAroundEachCentre)
{
    const auto linear = [](const Point& p) { return 1 + 2 * p.x - p.y; };
    const auto coarseCentre = [](double x) { return x < 0.5 ? 0.25 : 0.75; };
    TestCase coarse(boxLayout({{0, 0, 0}, {1, 1, 1}}, {2, 2, 1})), fine(boxLayout({{0, 0, 0}, {1, 1, 1}}, {4, 4, 1}));
    coarse.setInitialField("Temperature", linear);
    Loaded source(coarse), target(fine);
    auto& matrix = dynamic_cast<MultiLevelSolutionMatrix&>(*target.project.GetSolutionMatrix());
    matrix.currentVariable = &target["Temperature"];
    matrix.InitFromOtherSolution(source["Temperature"]);
    for (int cell = 0; cell < target.grid().cellCount(); ++cell) {
        const Point centre = target.grid().cellCentre(cell);
        EXPECT_NEAR(target["Temperature"].value(cell), linear({coarseCentre(centre.x), coarseCentre(centre.y), 0}),
                    1e-5)
            << cell;
    }
}

} // namespace
