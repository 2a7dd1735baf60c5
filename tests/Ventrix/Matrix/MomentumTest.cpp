#include "Support/Records.h"
#include "Support/TestModel.h"

#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Flow/Friction.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/FaceEquationInfo.h"
#include "Ventrix/Matrix/MultiLevel/FaceMomentum.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <sstream>
#include <utility>
#include <vector>

using namespace Ventrix;
using namespace Support;

namespace {

MultiLevelGrid refinedCube()
{
    return patchGrid(boxNodes({6, 6, 6}, {1, 1, 1}, {1.1, 1, 0.9}), {{0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}});
}

void beginMomentum(TestModel& model, int axis)
{
    model.matrix.BeginEquation(*model.variables.velocity[axis]);
    model.matrix.ClearFaceWorkFields();
}

/// The net flow of momentum into the control volume of each face of the axis, N.
std::vector<float> momentumTransport(TestModel& model, int axis)
{
    beginMomentum(model, axis);
    model.matrix.SetDiffusionCoefficients();
    model.matrix.SetAllDiffusionConductances();
    model.matrix.AssembleFaceMomentumEquations();
    return {model.matrix.GetFaceSu().begin(), model.matrix.GetFaceSu().end()};
}

double controlVolume(const MultiLevelGrid& grid, int face)
{
    const auto [low, high] = grid.faceCells(face);
    const int axis = grid.faceDirection(face);
    return 0.5 * grid.faceArea(face) * (grid.cellWidth(axis, low) + grid.cellWidth(axis, high));
}

TEST(Momentum, ALinearPressurePushesEveryControlVolumeAlikeOnARefinedGrid)
{
    TestModel model(refinedCube());
    model.addFlowVariables();
    model.init();
    const Vector gradient{3, -2, 5};
    model.setField(*model.variables.pressure(), [&](Point p) { return dot(gradient, p); });
    for (int axis = 0; axis < 3; ++axis) {
        beginMomentum(model, axis);
        model.matrix.AddFacePressureForces();
        for (const int face : model.grid.openFacesByDirection(axis))
            ASSERT_NEAR(model.matrix.GetFaceSu()[face] / controlVolume(model.grid, face), -gradient[axis], 1e-4);
    }
}

// Three cells of 1/3 m along x, in a box of 1 m³: each of the two inner faces has a control volume of 1/3 m³ and so
// 0.4 kg of air, 0.8 kg/s over a false time step of 0.5 s. The pressure rises by 1 Pa from cell to cell, and the air
// moves at 0.5 m/s.
TEST(ResidualScale, OfAVelocityComponentSumsItsFreeFacesWithoutTheirInertia)
{
    TestModel model(boxGrid({3, 1, 1}));
    model.addFlowVariables();
    model.init();
    VelocityComponent& component = *model.variables.velocity[0];
    component.falseTimeStep = 0.5f;
    model.setField(*model.variables.pressure(), [](Point p) { return 3 * p.x; });
    model.setVelocity([](Point) { return Vector{0.5, 0, 0}; });

    // Without the false time step's own term each face counts |(0 - 0.8) 0.5| + |-1|.
    beginMomentum(model, 0);
    model.matrix.AddFacePressureForces();
    EXPECT_NEAR(model.matrix.ResidualNorm(), 2 * (0.4 + 1), 1e-5);
    // With it, the inertia that it added is taken out again, and only the forces count.
    model.matrix.BeginEquation(component);
    model.matrix.ClearFaceWorkFieldsAndAddFalseTimeStepTerm();
    model.matrix.AddFacePressureForces();
    EXPECT_NEAR(model.matrix.ResidualNorm(), 2 * 1, 1e-5);
    // A face narrowed to a quarter takes the whole 0.8 kg/s of an open face's inertia from the false time step, but
    // only its quarter of it, 0.2 kg/s, is taken out again: |(0.8 - 0.2) 0.5| + |-0.25| beside the open face's 1.
    const int narrowed = model.grid.faceBetweenCells(0, 1);
    model.grid.openAreaFractions()[narrowed] = 0.25f;
    model.matrix.BeginEquation(component);
    model.matrix.ClearFaceWorkFieldsAndAddFalseTimeStepTerm();
    model.matrix.AddFacePressureForces();
    ASSERT_NEAR(model.matrix.GetFaceSu()[narrowed], -0.25, 1e-6) << "the narrowed face's pressure force, N";
    EXPECT_NEAR(model.matrix.ResidualNorm(), 0.3 + 0.25 + 1, 1e-5);
    model.grid.openAreaFractions()[narrowed] = 1;
    // An axis without open faces has nothing to sum.
    model.matrix.BeginEquation(*model.variables.velocity[1]);
    model.matrix.ClearFaceWorkFieldsAndAddFalseTimeStepTerm();
    EXPECT_EQ(model.matrix.ResidualNorm(), 0);
}

// Three cells of 1/3 m along x, in a box of 1 m³: each inner face's control volume holds 0.4 kg of air. A false time
// step of 0.5 s gives every face 0.8 kg/s, a narrowed one too; a time step of 2 s gives an open face 0.2 kg/s and one
// open by half 0.1 kg/s, which pull the air back from 1.5 m/s towards the 0.5 m/s of the step before.
TEST(Momentum, TheTimeTermOfAFaceNarrowsWithItsOpenAreaAndItsFalseTimeStepDoesNot)
{
    TestModel model(boxGrid({3, 1, 1}));
    model.addFlowVariables();
    model.init();
    VelocityComponent& component = *model.variables.velocity[0];
    component.falseTimeStep = 0.5f;
    const int narrowed = model.grid.faceBetweenCells(0, 1), open = model.grid.faceBetweenCells(1, 2);
    model.grid.openAreaFractions()[narrowed] = 0.5f;
    model.setVelocity([](Point) { return Vector{0.5, 0, 0}; });
    model.matrix.SaveFaceVelocityField();
    model.setVelocity([](Point) { return Vector{1.5, 0, 0}; });
    const auto expectTerms = [&](const char* run, double openAp, double openSu, double narrowedAp, double narrowedSu) {
        beginMomentum(model, 0);
        model.matrix.AddFalseTimeStepTerm();
        model.matrix.AddTransientTerm();
        EXPECT_NEAR(model.matrix.GetFaceAp()[open], openAp, 1e-6) << run;
        EXPECT_NEAR(model.matrix.GetFaceSu()[open], openSu, 1e-6) << run;
        EXPECT_NEAR(model.matrix.GetFaceAp()[narrowed], narrowedAp, 1e-6) << run;
        EXPECT_NEAR(model.matrix.GetFaceSu()[narrowed], narrowedSu, 1e-6) << run;
    };
    expectTerms("steady", 0.8, 0, 0.8, 0);
    model.startTransient(20, 2);
    expectTerms("transient", 0.8 + 0.2, 0.2 * (0.5 - 1.5), 0.8 + 0.1, 0.1 * (0.5 - 1.5));
}

// Four cells of 0.25 m along a duct of 1 m²; cells 1 and 2 are porous, 10 + 4 |u| kg/(m³ s) along x, and the air
// moves at 2 m/s: 18 kg/(m³ s) and -36 N/m³. Half of each cell's 0.25 m³ goes to its face on either side: the face
// between them takes both halves, the face before them one half by its open quarter, and the face behind them, closed
// by a plate, nothing.
TEST(Momentum, APorousVolumeResistsOnEachOpenFaceByHalfOfEachCell)
{
    TestModel model(boxGrid({4, 1, 1}));
    model.addFlowVariables();
    auto& porous = model.add<VolumeResistance>();
    for (VolumeResistance::Axis& axis : porous.axes) {
        axis.coefficientType = VolumeResistance::CoefficientType::Dimensional;
        axis.viscous = 10;
        axis.inertial = 4;
    }
    model.addVolume({{0.25, 0, 0}, {0.75, 1, 1}}, {&porous});
    model.addFaces(0, 0.75, lowSide, {&model.add<Blockage>()});
    model.init();
    const int before = model.grid.faceBetweenCells(0, 1), between = model.grid.faceBetweenCells(1, 2),
              behind = model.grid.faceBetweenCells(2, 3);
    ASSERT_FALSE(model.grid.isFaceOpen(behind));
    model.grid.openAreaFractions()[before] = 0.25f;
    model.setVelocity([](Point) { return Vector{2, 0, 0}; });
    model.variables.updateCellVelocities();
    std::ranges::fill(model.variables.cellVelocity[0].values, 2.0f); // in the cell beside the plate as well
    model.matrix.UpdateVolumeResistanceCoefficients();

    beginMomentum(model, 0);
    model.matrix.AddVolumeResistanceMomentumSources();
    const auto ap = model.matrix.GetFaceAp(), su = model.matrix.GetFaceSu();
    EXPECT_NEAR(ap[before], 18 * 0.125 * 0.25, 1e-5);
    EXPECT_NEAR(su[before], -36 * 0.125 * 0.25, 1e-5);
    EXPECT_NEAR(ap[between], 18 * 0.25, 1e-5);
    EXPECT_NEAR(su[between], -36 * 0.25, 1e-5);
    EXPECT_EQ(ap[behind], 0);
    EXPECT_EQ(su[behind], 0);
}

TEST(UpwindFaces, AreTheLowCellOnlyWhenTheFluxRunsFromIt)
{
    TestModel model(boxGrid({2, 1, 1}));
    model.addFlowVariables();
    model.init();
    const int face = model.grid.faceBetweenCells(0, 1);
    for (const double speed : {1.0, 0.0, -1.0}) {
        model.setVelocity([&](Point) { return Vector{speed, 0, 0}; });
        const UpwindFace flux = model.matrix.GetFaceCellsAndFlux(face);
        const bool fromLow = speed > 0;
        EXPECT_EQ(flux.upwind, fromLow ? 0 : 1) << speed;
        EXPECT_EQ(flux.downwind, fromLow ? 1 : 0) << speed;
        EXPECT_NEAR(flux.value, 1.2 * speed, 1e-6) << "kg/s through 1 m²";
        const UpwindFace velocity = model.matrix.GetFaceCellsAndVelocity(face);
        EXPECT_EQ(velocity.upwind, flux.upwind);
        EXPECT_EQ(velocity.downwind, flux.downwind);
    }
}

// Five cells of 0.2 m up a column of 1 m² under gravity along y, with T = -250 + 100000 (y - 0.5) °C: the three inner
// cells, at -20250, -250 and 19750 °C, have the gradient 1e5 K/m. Their absolute temperatures are held between 100 K
// and 10000 K, and the two cells of the ends, open on one side only, generate nothing. Without buoyancy the model's
// array keeps what it had.
TEST(TurbulenceGeneration, LayeredAirTakesItsAbsoluteTemperatureWithinBounds)
{
    struct Buoyant : Turbulence {
        bool buoyancy = true;
        bool generationByBuoyancy() const override { return buoyancy; }
    };
    for (const bool buoyancy : {true, false}) {
        TestModel model(boxGrid({1, 5, 1}));
        model.addFlowVariables();
        Variable& temperature = model.addVariable("Temperature");
        Variable& shown = model.addVariable("BGen");
        model.gravity.active = true;
        model.init();
        Buoyant turbulence;
        turbulence.buoyancy = buoyancy;
        turbulence.turbulentViscosity.values.assign(5, 0.5f);
        turbulence.turbulenceGeneration.values.assign(5, 0.0f);
        turbulence.buoyancyGeneration.values.assign(5, 7.0f);
        model.setField(temperature, [](Point p) { return -250 + 1e5 * (p.y - 0.5); });
        model.setVelocity([](Point) { return Vector{0, 0, 0}; });
        model.variables.updateCellVelocities();
        model.matrix.AddTurbulenceGenerationTerms(turbulence);

        if (!buoyancy) {
            EXPECT_THAT(turbulence.buoyancyGeneration.values, testing::Each(7.0f));
            continue;
        }
        const double perKelvin = -9.81 / 0.85 * 1e5 * 0.5 * 0.2; // W K
        const double expected[] = {0, perKelvin / 100, perKelvin / 100, perKelvin / 10000, 0};
        for (int cell = 0; cell < 5; ++cell) {
            EXPECT_NEAR(turbulence.buoyancyGeneration.values[cell], expected[cell], 1e-4 * std::abs(perKelvin / 100))
                << "cell " << cell;
            EXPECT_NEAR(shown.values[cell], expected[cell] / 0.2, 1e-4 * std::abs(perKelvin / 20)) << "cell " << cell;
        }
    }
}

// Three cells of 1/3 m along x in 1 m³: over a false time step of 1 s each inner face has 0.4 kg/s of inertia alone,
// and so moves by 1 / 0.4 = 2.5 m/s for each pascal of the correction's fall across it, held within the component's
// bounds.
TEST(Momentum, APressureCorrectionMovesTheFacesWithinTheComponentsBounds)
{
    TestModel model(boxGrid({3, 1, 1}));
    model.addFlowVariables();
    model.init();
    VelocityComponent& component = *model.variables.velocity[0];
    component.falseTimeStep = 1;
    component.minimumBound = -0.5f;
    component.maximumBound = 0.2f;
    model.matrix.BeginMomentumEquationWithFalseTimeStep(component);
    model.matrix.UpdateDvelDp();
    const int first = model.grid.faceBetweenCells(0, 1), second = model.grid.faceBetweenCells(1, 2);
    for (const auto& [correction, expected] :
         {std::pair{std::array{0.04, 0.0, 0.0}, std::array{0.1f, 0.0f}}, {{0.1, 0, 0.3}, {0.2f, -0.5f}}}) {
        model.setVelocity([](Point) { return Vector{0, 0, 0}; });
        model.matrix.BeginEquation(*model.variables.pressure());
        for (int cell = 0; cell < 3; ++cell)
            model.matrix.correctionField()[cell] = static_cast<float>(correction[cell]);
        model.matrix.CorrectFaceVelocities();
        EXPECT_NEAR(model.matrix.GetFaceVelocities()[first], expected[0], 1e-6);
        EXPECT_NEAR(model.matrix.GetFaceVelocities()[second], expected[1], 1e-6);
    }
}

TEST(Momentum, WarmAirRisesByEitherDensityModel)
{
    for (const bool idealGas : {false, true}) {
        TestModel model(boxGrid({1, 2, 1}, {1, 1, 1}, {1, 3, 1}));
        model.addFlowVariables();
        model.addVariable("Temperature", 50);
        model.gravity.active = true;
        if (idealGas)
            model.fluid.densityOption = Material::DenOption::IdealGas;
        model.init();
        beginMomentum(model, 1);
        model.matrix.AddFaceBuoyancyForces();
        const double lighterBy = idealGas ? 101325 * 28.9 / 8314.4 * (1 / 293.15 - 1 / 323.15) : 1.2 * 30 / 300;
        EXPECT_NEAR(model.matrix.GetFaceSu()[model.grid.faceBetweenCells(0, 1)], 9.81 * lighterBy * 0.5, 1e-4);
    }
}

// Air at 50 °C in two cells one above the other. Where each solution region has its own reference temperature the
// face between them takes that of the region that lists it, and the project's 20 °C where the region's is unset
// (below -1000 °C) or where there is one region alone.
TEST(Momentum, EachSolutionRegionLiftsItsAirFromItsOwnReferenceTemperature)
{
    const struct {
        std::vector<float> references; ///< °C, of the regions; the first lists the face
        double lift;                   ///< K above the reference
    } cases[] = {{{30, 10}, 20}, {{-1001, 10}, 30}, {{30}, 30}};
    for (const auto& c : cases) {
        TestModel model(boxGrid({1, 2, 1}, {1, 1, 1}, {1, 3, 1}));
        model.addFlowVariables();
        model.addVariable("Temperature", 50);
        model.gravity.active = true;
        model.init();
        const int face = model.grid.faceBetweenCells(0, 1);
        model.solutionRegions.useMultipleReferenceTemperatures = true;
        for (const float reference : c.references) {
            auto& region = model.solutionRegions.solutionRegions.emplace_back(std::make_unique<SolutionRegion>());
            region->referenceTemperature = reference;
            if (model.solutionRegions.solutionRegions.size() == 1)
                region->directionFaces[1] = {face};
        }
        beginMomentum(model, 1);
        model.matrix.AddFaceBuoyancyForces();
        EXPECT_NEAR(model.matrix.GetFaceSu()[face], 9.81 * 1.2 * c.lift / 300 * 0.5, 1e-4) << c.references[0];
    }
}

// Air enters two cells through an opening on their high x side, 2 kg/s through each face. It brings its x velocity
// into the faces of x behind it, by the whole inflow, and its y velocity into the faces of y of its cells, by half of
// it, unless the opening passes only the component normal to it.
TEST(Momentum, AnOpeningBringsInTheComponentsOfItsAirThatItPasses)
{
    for (const auto type : {FixPressure::InflowType::AllComponents, FixPressure::InflowType::NormalOnly}) {
        TestModel model(boxGrid({2, 2, 1}, {2, 2, 1}));
        model.addFlowVariables();
        auto& opening = model.add<FixPressure>();
        opening.inflowType = type;
        FaceRegion& side = model.addFaces(0, 2, lowSide, {&opening, &model.addEnvironment()});
        model.init();
        ASSERT_EQ(side.size(), 2);
        side.faceFlows = {2, 2};
        const int alongX = model.grid.faceBetweenCells(0, 1), alongY = model.grid.faceBetweenCells(1, 3);
        for (const int axis : {0, 1}) {
            beginMomentum(model, axis);
            model.matrix.AddFixPressureMomentumSources(-0.5f, side, &opening);
            const int face = axis == 0 ? alongX : alongY;
            const bool brought = axis == 0 || type == FixPressure::InflowType::AllComponents;
            // kg/s: the face along y lies between the two cells of the opening, and takes half of each one's inflow.
            const double coefficient = brought ? 2 : 0;
            EXPECT_NEAR(model.matrix.GetFaceSu()[face], -0.5 * coefficient, 1e-6) << "axis " << axis;
        }
    }
}

/// An opening has one pressure over its height: with boundary modification, air beside it feels no buoyancy.
TEST(Momentum, BoundaryModificationTakesBuoyancyFromTheCellsBesideAPressureOpeningOnly)
{
    for (const bool modified : {false, true}) {
        TestModel model(boxGrid({2, 2, 1}, {2, 2, 1}));
        model.addFlowVariables();
        model.addVariable("Temperature", 50);
        model.gravity.active = true;
        model.gravity.boundaryModification = modified;
        model.addFaces(0, 0, highSide, {&model.add<FixPressure>(), &model.addEnvironment()});
        model.init();
        beginMomentum(model, 1);
        model.matrix.AddFaceBuoyancyForces();
        const auto cellAt = [&](double x, double y) {
            for (int cell = 0; cell < model.grid.cellCount(); ++cell)
                if (const Point centre = model.grid.cellCentre(cell); centre.x == x && centre.y == y)
                    return cell;
            return -1;
        };
        const auto force = [&](double x) {
            return model.matrix.GetFaceSu()[model.grid.faceBetweenCells(cellAt(x, 0.5), cellAt(x, 1.5))];
        };
        const double buoyancy = 9.81 * 1.2 * 30 / 300 * 1;
        EXPECT_NEAR(force(1.5), buoyancy, 1e-4) << modified;
        EXPECT_NEAR(force(0.5), modified ? 0 : buoyancy, 1e-4) << modified;
    }
}

/// In the plane flow u = (a x + b y + c, -a y + d) the convection of u is linear: second-order schemes get it exactly.
TEST(Momentum, HigherOrderSchemesConvectALinearFlowExactlyInEveryDirection)
{
    for (const char* scheme : {"CDS", "SOU", "QUICK", "MINMOD", "MUSCL", "OSHER", "SBEE", "SMART"})
        for (const Vector mean : {Vector{3, 2, 0}, {-3, 2, 0}, {3, -2, 0}, {-3, -2, 0}}) {
            // A flat grid takes the general path, a deep one the short cut through regular cells.
            const int depth = mean.x * mean.y > 0 ? 1 : 3, middle = depth / 2 * 100;
            TestModel model(boxGrid({10, 10, depth}));
            model.addFlowVariables();
            model.variables.velocity[0]->convectionScheme = scheme;
            model.init();
            constexpr double a = 0.8, b = 0.5;
            const auto velocityAt = [&](Point p) { return mean + Vector{a * p.x + b * p.y, -a * p.y, 0}; };
            model.setVelocity(velocityAt);
            const int face = model.grid.faceBetweenCells(middle + 44, middle + 45);
            const Vector u = velocityAt(model.grid.faceCentre(face));
            EXPECT_NEAR(momentumTransport(model, 0)[face] / controlVolume(model.grid, face), -1.2 * (u.x * a + u.y * b),
                        1e-3)
                << scheme << " at " << mean.x << ", " << mean.y;
        }
}

TEST(Momentum, ViscosityActsOnTheCurvatureOfTheProfile)
{
    TestModel model(boxGrid({6, 6, 6}, {1, 2, 3}));
    model.addFlowVariables();
    model.fluid.viscosity.baseValue = 0.5f;
    model.init();
    model.setVelocity([](Point p) { return Vector{0, 0, p.x * p.x + 2 * p.y * p.y}; });
    const int face = model.grid.faceBetweenCells(2 * 36 + 14, 3 * 36 + 14);
    EXPECT_NEAR(momentumTransport(model, 2)[face] / controlVolume(model.grid, face), 0.5 * (2 + 4), 1e-3);
}

TEST(Momentum, ThePressureCorrectionRemovesAllDivergenceOnARefinedGrid)
{
    for (const auto store : {EquationStore::Arrays, EquationStore::SingleSolver, EquationStore::DoubleSolver}) {
        TestModel model(refinedCube());
        useStore(model, store);
        model.addFlowVariables();
        for (Variable* component : model.variables.velocity)
            component->falseTimeStep = 0.1f;
        model.variables.pressure()->linearSolverResidualReduction = 1e-6f;
        FaceRegion& opening = model.addFaces(0, 1, lowSide, {&model.add<FixPressure>(), &model.addEnvironment()});
        model.init();
        model.setVelocity([](Point p) { return Vector{std::sin(9 * p.y), p.x * p.y, std::cos(7 * p.z)}; });
        model.iterate(1);
        model.matrix.UpdateConvectionFluxes();

        std::vector<double> netInflow(model.grid.cellCount());
        for (int axis = 0; axis < 3; ++axis)
            for (const int face : model.grid.openFacesByDirection(axis)) {
                netInflow[model.grid.faceCell(face, lowSide)] -= model.matrix.GetFaceMassFluxes(axis)[face];
                netInflow[model.grid.faceCell(face, highSide)] += model.matrix.GetFaceMassFluxes(axis)[face];
            }
        for (int i = 0; i < opening.size(); ++i)
            netInflow[opening.cells[i]] += opening.faceFlows[i];
        EXPECT_THAT(netInflow, testing::Each(testing::DoubleNear(0, 1e-6))); // faces carry about 1e-2 kg/s
    }
}

/// A channel 6 m long and 1 m high between two walls with friction, fed at 1 m/s, with a grille 1 m from its inlet.
struct GrilledChannel {
    GrilledChannel(bool ssMethod, float inertialResistance)
    {
        useStore(model, EquationStore::DoubleSolver);
        model.projectSettings.useSSMethod = ssMethod;
        model.fluid.viscosity.baseValue = 0.2f;
        model.addFlowVariables();
        for (Variable* component : model.variables.velocity)
            component->outerLinearRelaxation = 0.8f;
        auto& grille = model.add<FaceResistance>();
        grille.inertialResistance = inertialResistance;
        grille.action = FaceResistance::Action::None;
        model.addFaces(0, 0, highSide, {&model.addFixFlow(1), &model.addEnvironment({{"X Velocity", 1}})});
        model.addFaces(0, 6, lowSide, {&model.add<FixPressure>(), &model.addEnvironment()});
        plate = &model.addFaces(0, 1, highSide, {&grille});
        model.addFaces(1, 0, highSide, {&model.add<Friction>()});
        model.addFaces(1, 1, lowSide, {&model.add<Friction>()});
        model.init();
    }

    TestModel model{boxGrid({24, 12, 1}, {6, 1, 1})};
    FaceRegion* plate = nullptr;
};

TEST(Momentum, BothMethodsFindTheWallFrictionAndTheGrilleLossOfAChannel)
{
    for (const bool ssMethod : {false, true}) {
        GrilledChannel channel(ssMethod, 50);
        TestModel& model = channel.model;
        const FaceRegion& plate = *channel.plate;
        model.iterate(1000);
        model.matrix.UpdateRegions(false);

        // With the wall half a cell away, n cells give 12 μ U / H² times n² / (n² + 2).
        const Variable& pressure = *model.variables.pressure();
        const int row = 6 * 24;
        EXPECT_NEAR(pressure.value(row + 14) - pressure.value(row + 18), 12 * 0.2 * 144 / 146, 0.005) << ssMethod;
        EXPECT_NEAR(plate.monitor.values[Monitor::VolumeInflow], 1, 1e-4) << ssMethod;
        double drop = 0;
        for (int j = 0; j < 12; ++j)
            drop += (pressure.value(24 * j + 3) - pressure.value(24 * j + 4)) / 12;
        const float loss = plate.monitor.values[Monitor::PressureDrop];
        EXPECT_NEAR(loss, 50 * 1.2 / 2, 1.5) << ssMethod; // the profile is not quite flat
        EXPECT_NEAR(drop, loss, 2) << ssMethod;           // and the walls add theirs
        if (!ssMethod)
            continue;
        // The cells carry the momentum: each column of them carries the channel's flow, also beside the grille, whose
        // loss acts on the faces.
        for (int i = 2; i < 22; ++i) {
            double flow = 0;
            for (int j = 0; j < 12; ++j)
                flow += model.variables.velocity[0]->values[24 * j + i] / 12;
            EXPECT_NEAR(flow, 1, 0.02) << "column " << i;
        }
    }
}

// The SS method's cells take the friction of a wall and the momentum of a fixed inflow, whichever store holds them.
TEST(Momentum, TheSSMethodsCellsTakeWallFrictionAndInflowInEveryStore)
{
    for (const EquationStore store : {EquationStore::Arrays, EquationStore::DoubleSolver}) {
        TestModel model(boxGrid({2, 2, 1}, {2, 1, 1})); // cells 1 m by 0.5 m by 1 m
        useStore(model, store);
        model.projectSettings.useSSMethod = true;
        model.fluid.viscosity.baseValue = 0.2f;
        model.addFlowVariables();
        FixFlow& fixFlow = model.addFixFlow(1);
        const FaceRegion& inlet =
            model.addFaces(0, 0, highSide, {&fixFlow, &model.addEnvironment({{"X Velocity", 1}})});
        model.addFaces(0, 2, lowSide, {&model.add<FixPressure>(), &model.addEnvironment()});
        const FaceRegion& wall = model.addFaces(1, 0, highSide, {&model.add<Friction>()});
        model.init();

        model.matrix.BeginEquation(*model.variables.velocity[0]);
        model.matrix.SetDiffusionCoefficients();
        model.matrix.AddWallShearSources(wall);
        model.matrix.AddFixFlowMomentumSources(1, inlet, fixFlow);
        const EquationRef equation = model.matrix.CurrentEquation();
        // The wall: viscosity over half a cell, times 1 m²; the inflow: its 0.6 kg/s through each face, towards 1 m/s.
        const double wallDrag = 0.2 / 0.25, inflow = 1.2 * 0.5;
        const double expected[][2] = {{wallDrag + inflow, inflow}, {wallDrag, 0}, {inflow, inflow}, {0, 0}};
        for (int cell = 0; cell < 4; ++cell) {
            EXPECT_NEAR(equation.spValue(cell), expected[cell][0], 1e-5) << "cell " << cell;
            EXPECT_NEAR(equation.suValue(cell), expected[cell][1], 1e-5) << "cell " << cell;
        }
    }
}

// The SS method's cells take the inflow of every face, also one whose high cell has the lower number, as a split face
// may, and its momentum as flux times the drop: the drop of a conductance times a flux would be kg/s squared.
TEST(Momentum, TheSSMethodsCellsTakeTheInflowOfAFaceWhoseHighCellComesFirst)
{
    for (const EquationStore store : {EquationStore::Arrays, EquationStore::DoubleSolver}) {
        TestModel model(boxGrid({3, 1, 1}));
        HybridCellSettings settings;
        HybridCellCntrl control(model, settings);
        const int split = model.grid.faceCount();
        control.splitFaces[0] = {{.face = -1, .lowCell = 2, .highCell = 0, .newFace = split, .area = 0.25f}};
        control.addSplitFacesToConnectivity();
        useStore(model, store);
        model.projectSettings.useSSMethod = true;
        model.addFlowVariables();
        model.init();
        ASSERT_TRUE(model.grid.isFaceOpen(split));

        VelocityComponent& component = *model.variables.velocity[0];
        component.values = {1, 2, 4};
        model.matrix.BeginEquation(component);
        std::ranges::fill(model.matrix.GetFaceConductances(), 0.0f);
        model.matrix.GetFaceConductances()[split] = 0.5f;
        const std::span<const float> fluxes = model.matrix.GetFaceMassFluxes(0);
        std::fill(const_cast<float*>(fluxes.data()), const_cast<float*>(fluxes.data() + fluxes.size()), 0.0f);
        const_cast<float&>(fluxes[split]) = 0.6f; // from cell 2 into cell 0
        model.matrix.AssembleFaceMomentumEquations();

        const EquationRef equation = model.matrix.CurrentEquation();
        const double drop = 4 - 1; // low cell minus high cell
        EXPECT_NEAR(equation.spValue(0), 0.5 + 0.6, 1e-6);
        EXPECT_NEAR(equation.suValue(0), 0.5 * drop + 0.6 * drop, 1e-6);
        EXPECT_NEAR(equation.spValue(2), 0.5, 1e-6);
        EXPECT_NEAR(equation.suValue(2), -0.5 * drop, 1e-6);
        EXPECT_NEAR(equation.spValue(1), 0, 1e-6);
    }
}

// The cells of the SS method take the stiffness of their faces' forces into their step: with their own inertia alone,
// a grille of 3 kPa made the channel diverge.
TEST(Momentum, TheSSMethodCarriesTheFlowThroughAStiffGrille)
{
    GrilledChannel channel(true, 5000);
    channel.model.iterate(2000);
    channel.model.matrix.UpdateRegions(false);
    EXPECT_NEAR(channel.plate->monitor.values[Monitor::VolumeInflow], 1, 1e-4);
    EXPECT_NEAR(channel.plate->monitor.values[Monitor::PressureDrop], 5000 * 1.2 / 2, 3);
}

// A wall's cell hands half its friction to each side along the component, and the finer cells beside it share that
// half by their areas: the wall holds the air with the same force whatever the grid does beside it.
TEST(Momentum, AWallRubsWithItsWholeFrictionBesideFinerCells)
{
    TestModel model(patchGrid(boxNodes({4, 1, 4}), {{0.6, 0, 0}, {1, 1, 0.2}}));
    model.addFlowVariables();
    const FaceRegion& floor = model.addFaces(2, 0, highSide, {&model.add<Friction>()});
    model.init();
    model.setVelocity([](Point) { return Vector{1, 0, 0}; }); // so that the pull on each face is its coefficient
    beginMomentum(model, 0);
    model.matrix.SetDiffusionCoefficients();
    model.matrix.AddWallShearSources(floor);

    double held = 0, expected = 0;
    for (int i = 0; i < floor.size(); ++i) {
        const int cell = floor.cells[i];
        const double drag =
            2 * model.matrix.cellWork[cell] / model.grid.cellWidth(2, cell) * model.grid.faceArea(floor.faces[i]);
        const Point centre = model.grid.cellCentre(cell);
        const double half = 0.5 * model.grid.cellWidth(0, cell);
        expected += drag * ((centre.x - half > 0 ? 0.5 : 0) + (centre.x + half < 1 ? 0.5 : 0));
    }
    for (const int face : model.grid.openFacesByDirection(0))
        held -= model.matrix.GetFaceSu()[face];
    EXPECT_NEAR(held, expected, 1e-6 * expected);
}

// A spray pushes each face of its cells along the component with half the force of the volume beyond that face: on a
// graded grid the two faces of a cell take the widths of their two different neighbours. The other components' faces
// are not pushed.
TEST(Momentum, ASprayPushesEachFaceOfItsCellsByTheHalfCellBeyondIt)
{
    TestModel model(boxGrid({1, 4, 1}, {1, 1, 1}, {1, 1.5, 1}));
    model.addFlowVariables();
    VolumeRegion& spray = model.addVolume({{0, 0.2, 0}, {1, 0.3, 1}}, {}); // the second of widths 0.12, 0.18, 0.28, 0.42 m
    model.init();
    const MultiLevelGrid& grid = model.grid;
    ASSERT_EQ(spray.cells.size(), 1u);
    const int cell = spray.cells[0];
    constexpr float force = 30; // N/m³
    for (int axis = 0; axis < 3; ++axis) {
        beginMomentum(model, axis);
        model.matrix.AddSprayMomentumSources(force, spray);
        std::vector<float> pushed, expected;
        for (const int face : grid.openFacesByDirection(axis)) {
            const auto [low, high] = grid.faceCells(face);
            pushed.push_back(model.matrix.GetFaceSu()[face]);
            expected.push_back(axis == 1 && (low == cell || high == cell)
                                   ? 0.5f * force * grid.faceArea(face) * grid.cellWidth(1, low == cell ? high : low)
                                   : 0.0f);
        }
        EXPECT_THAT(pushed, testing::Pointwise(testing::FloatEq(), expected)) << "axis " << axis;
        if (axis == 1) {
            EXPECT_EQ(std::ranges::count_if(expected, [](float f) { return f > 0; }), 2);
        }
    }
}

/// The momentum equation of a face, by the rule as it reads: each half of its control volume takes the end through its
/// cell's centre, and each side face of the cell beyond which a parallel face lies, with its whole inflow in the
/// central coefficient and a weighted share of its conductance and inflow. The share is a half, but where the face
/// joins cells of two levels the half in the finer cell takes the part of that cell's face the face covers, scaled by
/// the ratio of the two cells' widths across.
std::pair<double, double> upwindTermsByTheRule(const MultiLevelGrid& grid, const OpenSides& sides, int axis,
                                               const MomentumFields& fields, int face)
{
    const std::array<int, 2> cells{grid.faceCell(face, lowSide), grid.faceCell(face, highSide)};
    const float u = fields.faceVelocity[face];
    double ap = 0, su = 0;
    for (const int half : {lowSide, highSide}) {
        const int cell = cells[half];
        if (sides.isOpen(cell, axis, half)) {
            const float beyond = fields.sideVelocity[half][cell];
            const double inflow = std::max(inwards(half) * 0.5 * (u + beyond) * fields.density[cell], 0.0);
            const double coefficient =
                grid.openFaceArea(face) * (fields.viscosity[cell] / grid.cellWidth(axis, cell) + inflow);
            ap += coefficient;
            su += coefficient * (beyond - u);
        }
        for (int across = 0; across < 3; ++across)
            for (const int side : {lowSide, highSide}) {
                if (across == axis || !sides.isOpen(cells[0], across, side) || !sides.isOpen(cells[1], across, side))
                    continue;
                const int other = cells[1 - half];
                const double cellFace = grid.cellWidth((axis + 1) % 3, cell) * grid.cellWidth((axis + 2) % 3, cell);
                const double weight =
                    grid.cellLevel(cell) > grid.cellLevel(other)
                        ? 0.5 * grid.faceArea(face) / cellFace * grid.cellWidth(across, cell) / grid.cellWidth(across, other)
                        : 0.5;
                for (const int sideFace : sides.faces(cell, across, side)) {
                    const int neighbour = grid.faceCell(sideFace, side);
                    if (!sides.isOpen(neighbour, axis, 1 - half))
                        continue;
                    const double inflow = std::max(inwards(side) * fields.massFlux[sideFace], 0.0f);
                    const double conductance = fields.conductance[sideFace];
                    ap += weight * conductance + inflow;
                    su += weight * (conductance + inflow) * (fields.sideVelocity[1 - half][neighbour] - u);
                }
            }
    }
    return {ap, su};
}

// Cells in free air, cells by a wall and cells beside finer ones each take their own walk; all keep to the rule, and
// so do the faces between a cell and a finer one, whose finer halves take their smaller share of the side faces.
TEST(Momentum, UpwindTermsOfEveryKindOfCellKeepToTheRule)
{
    TestModel model(patchGrid(boxNodes({8, 8, 8}, {1, 1, 1}), {{0.55, 0.55, 0.55}, {0.7, 0.7, 0.7}}));
    model.addFlowVariables();
    model.init();
    const MultiLevelGrid& grid = model.grid;
    const OpenSides sides(grid);
    std::uint32_t seed = 7;
    const auto valuesIn = [&](float lowest, float highest, int count) {
        std::vector<float> values(count);
        for (float& value : values) {
            seed = seed * 1664525u + 1013904223u;
            value = lowest + (highest - lowest) * static_cast<float>(seed >> 8) / static_cast<float>(1 << 24);
        }
        return values;
    };
    const int faces = grid.faceCount(), cells = grid.cellCount();
    // The halves of the irregular cells are listed in the first round and serve the second, whose fields differ.
    std::array<MomentumHalves, 3> halves;
    std::array<int, 2> regular{}; // faces with one regular cell, and with two
    int jumps = 0;                // faces between cells of two levels
    for (int round = 0; round < 2; ++round) {
        const std::vector<float> velocity = valuesIn(-1, 1, faces), flux = valuesIn(-2, 2, faces),
                                 conductance = valuesIn(0, 1, faces), lowVelocity = valuesIn(-1, 1, cells),
                                 highVelocity = valuesIn(-1, 1, cells), density = valuesIn(1, 1.4f, cells),
                                 viscosity = valuesIn(0.1f, 0.5f, cells);
        const MomentumFields fields{.faceVelocity = velocity,
                                    .massFlux = flux,
                                    .conductance = conductance,
                                    .sideVelocity = {lowVelocity, highVelocity},
                                    .density = density,
                                    .viscosity = viscosity};
        for (int axis = 0; axis < 3; ++axis) {
            std::vector<float> ap(faces), su(faces);
            FaceMomentum(grid, sides, axis, fields, ap, su).addUpwindTerms(halves[axis]);
            for (const int face : grid.openFacesByDirection(axis)) {
                const int low = grid.faceCell(face, lowSide), high = grid.faceCell(face, highSide);
                if (grid.cellLevel(low) != grid.cellLevel(high) && round == 0)
                    ++jumps;
                if (const int count = sides.isRegular(low) + sides.isRegular(high); count > 0 && round == 0)
                    ++regular[count - 1];
                const auto [expectedAp, expectedSu] = upwindTermsByTheRule(grid, sides, axis, fields, face);
                ASSERT_NEAR(ap[face], expectedAp, 1e-5 * expectedAp) << "axis " << axis << ", face " << face;
                ASSERT_NEAR(su[face], expectedSu, 1e-5 * expectedAp) << "axis " << axis << ", face " << face;
            }
        }
    }
    EXPECT_GT(regular[0], 0);
    EXPECT_GT(regular[1], 0);
    EXPECT_GT(jumps, 0);
}

// A component takes the fluxes of the moment, not those of the component before it.
TEST(Momentum, ComponentsOfASweepTakeTheFluxesOfNow)
{
    const auto flowAt = [](double scale) {
        return [scale](Point p) { return Vector{scale * std::sin(3 * p.y), p.x * p.z, scale * std::cos(2 * p.x)}; };
    };
    TestModel renewed(boxGrid({5, 5, 5}));
    renewed.addFlowVariables();
    renewed.init();
    renewed.setVelocity(flowAt(1));
    momentumTransport(renewed, 0);
    renewed.setVelocity(flowAt(-2));
    const std::vector<float> afterChange = momentumTransport(renewed, 1);

    TestModel fresh(boxGrid({5, 5, 5}));
    fresh.addFlowVariables();
    fresh.init();
    fresh.setVelocity(flowAt(-2));
    const std::vector<float> expected = momentumTransport(fresh, 1);
    for (const int face : fresh.grid.openFacesByDirection(1))
        ASSERT_EQ(afterChange[face], expected[face]) << "face " << face;
}

// A record of a face along y, blocked on the low side along x, with a value of its own in every field: each goes to
// its place in the text, the other axes' terms under their own headings, and the stages from the first after the
// initial one.
TEST(FaceEquations, ARecordWritesEachOfItsValuesInItsPlace)
{
    FaceEquationInfo info{.faceIndex = 7, .direction = 1, .lowCell = 3, .highCell = 5};
    info.blocked[0][0] = true;
    info.area = 0.25f;
    info.openAreaFraction = 0.5f;
    info.velocity = 1.5f;
    info.transport = {{{6, 7, 8, 9}, {2, 3, 4, 5}, {10, 11, 12, 13}}};
    info.momentumAp = 14;
    info.momentumSu = 15;
    info.pressureSu = 16;
    info.lowPressure = 17;
    info.highPressure = 18;
    info.stageSu = {-1, 21, 22, 23, 24};
    info.stageAp = {-2, 31, 32, 33, 34};
    std::ostringstream out;
    info.write(out);
    EXPECT_EQ(out.str(), "Face Index= 7  Face Dir= 1\n"
                         "  Low Cell= 3  High Cell Index= 5\n"
                         "  Blockage Info \n"
                         "  dir= 0\n  low side=  Blocked\n  high side=  Open\n"
                         "  dir= 1\n  low side=  Open\n  high side=  Open\n"
                         "  dir= 2\n  low side=  Open\n  high side=  Open\n"
                         "  Area= 0.25  OAF= 0.5\n"
                         "  Velocity= 1.5\n"
                         "  Inline Cnv Coeff= 2  Inline Cnv= 3\n"
                         "  Inline Diff Coeff= 4  Inline Diff= 5\n"
                         "  Offline Dir= 0\n  Offline Cnv Coeff= 6  Offline Cnv= 7\n"
                         "  Offline Diff Coeff= 8  Offline Diff= 9\n"
                         "  Offline Dir= 2\n  Offline Cnv Coeff= 10  Offline Cnv= 11\n"
                         "  Offline Diff Coeff= 12  Offline Diff= 13\n"
                         "  Momentum Ap= 14  Momentum Su= 15\n"
                         "  Pressure Su= 16  lP= 17  hP= 18\n"
                         "  Sections:\n"
                         "   Momentum and Diffusion\n     Su=21  Ap= 31\n"
                         "   Boundaries\n     Su=22  Ap= 32\n"
                         "   Pressure\n     Su=23  Ap= 33\n"
                         "   Gravity\n     Su=24  Ap= 34\n");
}

TEST(FaceEquations, AWatchedFaceOfTheComponentBeingAssembledIsWrittenStageByStage)
{
    TestModel model(boxGrid({3, 3, 1}));
    model.addFlowVariables();
    model.init();
    const MultiLevelGrid& grid = model.grid;
    int watched = -1;
    for (int face = 0; face < grid.faceCount() && watched < 0; ++face)
        if (grid.graph().isInnerFace(face) && grid.faceDirection(face) == 1)
            watched = face;
    ASSERT_GE(watched, 0);
    model.matrix.WatchFace(watched);
    EXPECT_THROW(model.matrix.WatchFace(-1), std::out_of_range);

    model.matrix.WriteEquationInformation();
    model.variables.velocity[1]->assemble();
    model.matrix.WriteDebugIteration();
    model.matrix.WriteDebugIteration();
    const std::string text = readFile(model.store.getFileName("debug"));
    const auto [low, high] = grid.faceCells(watched);
    const std::string face = "Face Index= " + std::to_string(watched) + "  Face Dir= 1\n  Low Cell= " +
                             std::to_string(low) + "  High Cell Index= " + std::to_string(high) + "\n";
    EXPECT_THAT(text, testing::StartsWith("Equation Information= \n\nIteration= "));
    // The first iteration is number 1, and the blocked sides of each axis are those of either cell.
    EXPECT_THAT(text, testing::HasSubstr("Iteration= 0\n" + face + "  Blockage Info \n  dir= 0\n  low side=  Blocked\n"
                                         "  high side=  Open\n  dir= 1\n"));
    // Each iteration gives one header and the records after it, with no line between them.
    const std::string body = text.substr(std::string("Equation Information= \n\n").size());
    EXPECT_EQ(body.substr(0, body.size() / 2), body.substr(body.size() / 2));
    EXPECT_THAT(text, testing::HasSubstr("  Offline Dir= 0\n"));
    EXPECT_THAT(text, testing::HasSubstr("  Offline Dir= 2\n"));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("  Offline Dir= 1\n")));
    EXPECT_THAT(text, testing::HasSubstr("  Sections:\n   Momentum and Diffusion\n     Su="));
    EXPECT_THAT(text, testing::HasSubstr("   Boundaries\n     Su="));
    EXPECT_THAT(text, testing::HasSubstr("   Gravity\n     Su="));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("Initial")));
    EXPECT_EQ(faceEquationStageName(static_cast<FaceEquationStage>(7)), "Unknown");
}

TEST(FaceVelocities, CellsShowTheirOpenSidesAndGiveTheFacesBack)
{
    TestModel model(refinedCube());
    model.addFlowVariables();
    model.init();
    model.setVelocity([](Point p) { return Vector{1 + p.y, p.z, p.x}; });
    const VelocityComponent& u = *model.variables.velocity[0];
    for (int cell = 0; cell < model.grid.cellCount(); ++cell)
        if (model.grid.cellLevel(cell) == 1) { // beside finer cells and beside the boundary too
            ASSERT_NEAR(u.values[cell], 1 + model.grid.cellCentre(cell).y, 1e-6);
            ASSERT_NEAR(u.otherValues[cell], 1 + model.grid.cellCentre(cell).y, 1e-6);
        }

    const std::span<float> faces = model.matrix.GetFaceVelocities();
    const std::vector<float> before(faces.begin(), faces.end());
    std::ranges::fill(faces, 0.0f);
    model.matrix.CopyFaceVelocityFromCells();
    EXPECT_THAT(faces, testing::ElementsAreArray(before));
}

TEST(FaceVelocities, TheirFileReadsBackAndACutOneChangesNothing)
{
    for (const bool binary : {true, false}) {
        TestModel model(boxGrid({3, 1, 1})), other(boxGrid({2, 1, 1}));
        for (TestModel* each : {&model, &other}) {
            each->projectSettings.binaryOutput = binary;
            each->addFlowVariables();
            each->init();
        }
        const std::string path = model.store.getFaceFieldsFileName();
        const int face = model.grid.faceBetweenCells(0, 1);
        model.matrix.SetUniformFaceVelocity(1.5f, 0, 0);
        model.matrix.WriteFaceVelocityField(path);
        model.matrix.SetUniformFaceVelocity(0, 0, 0);
        model.matrix.InitFaceVelocities();
        EXPECT_EQ(model.variables.velocity[0]->values[0], 1.5f);
        other.matrix.ReadFaceVelocityField(path);
        EXPECT_THAT(other.matrix.GetFaceVelocities(), testing::Each(0.0f));

        const std::string bytes = readFile(path);
        writeFile(path, bytes.substr(0, bytes.size() - 4));
        model.matrix.SetUniformFaceVelocity(7, 0, 0);
        EXPECT_EQ(errorOf([&] { model.matrix.ReadFaceVelocityField(path); }),
                  "Error reading face velocity field value!\n");
        EXPECT_EQ(model.matrix.GetFaceVelocities()[face], 7);
        writeFile(path, binary ? "" : "three\n");
        EXPECT_EQ(errorOf([&] { model.matrix.ReadFaceVelocityField(path); }),
                  "Error reading face velocity field size!\n");
        EXPECT_EQ(model.matrix.GetFaceVelocities()[face], 7);
        EXPECT_EQ(errorOf([&] { model.matrix.WriteFaceVelocityField(path + "/facefields"); }),
                  "Failed to open file for face velocity field!\n");
    }
}

// The debug file notes each watched face at the stages of its own component's assembly, and at no other.
TEST(FaceEquationDebug, NotesTheWatchedFacesOfTheComponentBeingAssembled)
{
    TestModel model(boxGrid({2, 2, 1}));
    model.addFlowVariables();
    model.init();
    model.setVelocity([](Point p) { return Vector{1 + p.y, 0.5 * p.x, 0}; });
    model.iterations.currentIteration = 8;
    const std::string path = model.store.getFileName("debug");
    model.matrix.WriteEquationInformation();
    EXPECT_EQ(readFile(path), "Equation Information= \n\n");
    model.matrix.WriteDebugIteration();
    EXPECT_EQ(readFile(path), "Equation Information= \n\nIteration= 7\n");

    const int along = model.grid.faceBetweenCells(0, 1), across = model.grid.faceBetweenCells(0, 2);
    model.matrix.WatchFace(along);
    model.matrix.WatchFace(across);
    const std::vector<float> suAcross = momentumTransport(model, 1);
    model.matrix.StoreFaceEquationValues(FaceEquationStage::Transport);
    const std::vector<float> su = momentumTransport(model, 0);
    model.matrix.StoreFaceEquationValues(FaceEquationStage::Transport);
    ASSERT_NE(su[along], 0);
    ASSERT_NE(suAcross[across], 0);
    beginMomentum(model, 1); // which clears only the faces of its own axis
    model.matrix.StoreFaceEquationValues(FaceEquationStage::Boundaries);
    model.matrix.WriteEquationInformation();
    model.matrix.WriteDebugIteration();

    const std::string text = readFile(path);
    std::ostringstream transported;
    transported << "   Momentum and Diffusion\n     Su=" << su[along] << "  Ap= ";
    const std::size_t first = text.find("Face Index= " + std::to_string(along) + "  Face Dir= 0\n"),
                      second = text.find("Face Index= " + std::to_string(across) + "  Face Dir= 1\n");
    ASSERT_NE(first, std::string::npos) << text;
    ASSERT_NE(second, std::string::npos) << text;
    EXPECT_THAT(text, testing::StartsWith("Equation Information= \n\nIteration= 7\nFace Index= "));
    const auto [firstRecord, secondRecord] = std::minmax(first, second);
    const std::string ofAlong = text.substr(first, (first == firstRecord ? secondRecord : text.size()) - first);
    const std::string ofAcross = text.substr(second, (second == firstRecord ? secondRecord : text.size()) - second);
    EXPECT_THAT(ofAlong, testing::HasSubstr(transported.str()));
    std::ostringstream keptAcross;
    keptAcross << "   Momentum and Diffusion\n     Su=" << suAcross[across] << "  Ap= ";
    EXPECT_THAT(ofAcross, testing::HasSubstr(keptAcross.str()));
    EXPECT_THAT(ofAlong, testing::HasSubstr("   Boundaries\n     Su=0  Ap= 0\n"));
}

} // namespace
