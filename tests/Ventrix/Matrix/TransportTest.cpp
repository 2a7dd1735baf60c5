#include "Support/TestModel.h"

#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/Friction.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/HeatTransfer.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/CompositeMaterial.h"
#include "Ventrix/Attributes/Materials/ElectricalAttribute.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/Matrix/TransportRules.h"

#include <gmock/gmock.h>

using namespace Ventrix;
using namespace Support;

namespace {

class Transport : public testing::TestWithParam<EquationStore> {};
INSTANTIATE_TEST_SUITE_P(Stores, Transport,
                         testing::Values(EquationStore::Arrays, EquationStore::SingleSolver,
                                         EquationStore::DoubleSolver));

Material& addSolid(TestModel& model, float conductivity)
{
    Material& solid = model.add<Material>();
    solid.materialType = Material::Type::Solid;
    solid.setThermalConductivityValue(conductivity);
    return solid;
}

void setConductances(TestModel& model, Variable& variable)
{
    model.matrix.BeginEquation(variable);
    model.matrix.SetDiffusionCoefficients();
    model.matrix.SetAllDiffusionConductances();
}

TEST_P(Transport, ALinearFieldBalancesAcrossLevelJumpsOnlyWithReconstruction)
{
    TestModel model(patchGrid(boxNodes({6, 6, 6}, {1, 1, 1}, {1.1, 1, 0.9}), {{0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}}));
    useStore(model, GetParam());
    Variable& temperature = model.addVariable("Temperature");
    model.init();
    model.setField(temperature, [](Point p) { return 3 * p.x - 2 * p.y + p.z; });
    std::vector<float> onBoundary(model.grid.cellCount());
    model.matrix.MarkBoundaryCells(onBoundary);

    const auto largestInnerResidual = [&] {
        setConductances(model, temperature);
        model.matrix.AddAllDiffusionTerms();
        double watts = 0;
        for (int cell = 0; cell < model.grid.cellCount(); ++cell)
            if (onBoundary[cell] == 0)
                watts = std::max(watts, 1000 * std::abs(model.matrix.CurrentEquation().suValue(cell)));
        return watts;
    };
    EXPECT_LT(largestInnerResidual(), 2e-8); // a face carries about 2e-3 W
    temperature.useGradientReconstruction = false;
    EXPECT_GT(largestInnerResidual(), 1e-4);
}

// A sheet across the air at y = 1/3, with a field that steps by 10 across it and rises as y on either side: the
// coarse cells beside it take their gradient across the flow from their other side only, and each half of the model
// balances as the plain linear field does.
TEST_P(Transport, AtALevelJumpTheGradientStopsAtASheet)
{
    TestModel model(patchGrid(boxNodes({6, 6, 6}), {{0.4, 0.4, 0.4}, {0.6, 0.6, 0.6}}));
    useStore(model, GetParam());
    Variable& temperature = model.addVariable("Temperature");
    model.init();
    int closed = 0;
    for (int face = 0; face < model.grid.faceCount(); ++face)
        if (model.grid.graph().isInnerFace(face) && model.grid.faceDirection(face) == 1 &&
            std::abs(model.grid.faceCentre(face).y - 1.0 / 3) < 1e-6) {
            model.grid.setFaceOpen(face, false);
            ++closed;
        }
    ASSERT_EQ(closed, 32 + 4 * 4); // the coarse faces and those of the four coarse cells that are refined
    model.matrix.UpdateOpenFaceLists();
    model.setField(temperature, [](Point p) { return p.y + (p.y > 1.0 / 3 ? 10 : 0); });
    std::vector<float> onBoundary(model.grid.cellCount());
    model.matrix.MarkBoundaryCells(onBoundary);

    setConductances(model, temperature);
    model.matrix.AddAllDiffusionTerms();
    double watts = 0;
    for (int cell = 0; cell < model.grid.cellCount(); ++cell)
        if (onBoundary[cell] == 0)
            watts = std::max(watts, 1000 * std::abs(model.matrix.CurrentEquation().suValue(cell)));
    EXPECT_LT(watts, 2e-8);
}

TEST_P(Transport, AContactResistanceIsInSeriesWithTheHalfCellsAndSplitsTheSurfaceTemperatures)
{
    // Two cells of 0.5 m: 0.25 / 2 + 0.375 + 0.25 / 0.5 = 1 m²K/W between their centres.
    TestModel model(boxGrid({2, 1, 1}, {1, 2, 1}));
    useStore(model, GetParam());
    model.projectSettings.monitorThermalData = true;
    Variable& temperature = model.addVariable("Temperature");
    model.fluid.setThermalConductivityValue(0.5f);
    model.addVolume({{0, 0, 0}, {0.5, 2, 1}}, {&addSolid(model, 2)});
    auto& contact = model.add<ThermalResistance>();
    contact.value = 0.375f;
    FaceRegion& solidSide = model.addFaces(0, 0.5, lowSide, {&contact, &model.add<Blockage>()});
    FaceRegion& fluidSide = model.addFaces(0, 0.5, highSide, {&model.add<Blockage>()});
    model.init();
    model.setField(temperature, [](Point p) { return p.x < 0.5 ? 100 : 20; });
    setConductances(model, temperature);
    model.matrix.UpdateThermalMonitorData();
    model.matrix.UpdateRegions(false);

    EXPECT_NEAR(solidSide.monitor.values[Monitor::HeatFromSolidCells], 160, 1e-3);
    EXPECT_NEAR(fluidSide.monitor.values[Monitor::HeatIntoFlowCells], 160, 1e-3);
    EXPECT_NEAR(solidSide.monitor.values[Monitor::MeanSurfaceTemperature], 90, 1e-3);
    EXPECT_NEAR(fluidSide.monitor.values[Monitor::MeanSurfaceTemperature], 60, 1e-3);
    const InterfaceFace where{.face = solidSide.faces[0], .solidCell = 0, .fluidCell = 1, .area = 2};
    EXPECT_NEAR(model.matrix.GetInterfaceTemperature(where, temperature), 90, 1e-3);
    EXPECT_NEAR(model.matrix.GetInterfaceTemperatureWithResistance(contact.scaledValue(1000), where, temperature), 60,
                1e-3);
    // 80 K over 1 m²K/W, on 2 m².
    const std::vector<float> cells{static_cast<float>(temperature.value(0)), static_cast<float>(temperature.value(1))};
    EXPECT_NEAR(model.matrix.GetFaceConductiveFlux(where.face, 0, 1, cells), 160, 1e-3);
    // An array without the second cell, such as the empty one of a variable that keeps its values in its field.
    EXPECT_THROW(model.matrix.GetFaceConductiveFlux(where.face, 0, 1, std::span(cells).first(1)), std::out_of_range);
}

TEST(SurfaceTemperatures, APlateWithoutHeatLiesMidwayBetweenItsSidesOnEveryUpdate)
{
    TestModel model(boxGrid({2, 1, 1}));
    model.projectSettings.monitorThermalData = true;
    Variable& temperature = model.addVariable("Temperature");
    auto& plate = model.regions.topRegion().add<CompositeRegion>("Plate");
    plate.attach(model.add<GeometricalModellingLevel>());
    for (const int side : {lowSide, highSide})
        model.addFaces(0, 0.5, side, {&model.add<Blockage>()}, {}, &plate);
    model.init();
    ASSERT_EQ(model.regions.thinSolidRegions.size(), 1u);

    // Each side is as warm as its cell; the plate's own range follows both sides each time.
    for (const auto& [left, right] : {std::pair{100.0, 20.0}, {50.0, 30.0}}) {
        model.setField(temperature, [&](Point p) { return p.x < 0.5 ? left : right; });
        setConductances(model, temperature);
        model.matrix.UpdateThermalMonitorData();
        for (const Monitor::Item item :
             {Monitor::MinSolidTemperature, Monitor::MaxSolidTemperature, Monitor::MeanSolidTemperature})
            EXPECT_NEAR(plate.monitor.values[item], (left + right) / 2, 1e-3) << left << " and " << right;
    }
}

TEST(SurfaceTemperatures, APlateThatTheElectricModelLeavesApartKeepsItsRangeOnlyWhileConductorsAreSolved)
{
    // Both sides are at 60 in every case; the plate's range stands at 0 until a merge gives it their mean.
    struct Case {
        const char* name;
        bool leftApart, electricModel, conductor;
        float plateMean;
    };
    for (const Case& c : {Case{"merged", false, true, true, 60},
                          {"left apart", true, true, true, 0},
                          {"no electric model", true, false, true, 60},
                          {"no conductor", true, true, false, 60}}) {
        TestModel model(boxGrid({2, 1, 1}));
        model.projectSettings.monitorThermalData = true;
        Variable& temperature = model.addVariable("Temperature");
        auto& plate = model.regions.topRegion().add<CompositeRegion>("Plate");
        plate.attach(model.add<GeometricalModellingLevel>());
        plate.keptOutOfJouleHeating = c.leftApart;
        for (const int side : {lowSide, highSide})
            model.addFaces(0, 0.5, side, {&model.add<Blockage>()}, {}, &plate);
        if (c.conductor)
            model.addFaces(1, 0.5, lowSide, {&model.add<ElectricalAttribute>()});
        model.init();
        ASSERT_EQ(model.regions.thinSolidRegions.size(), 1u);
        const JouleHeatingSettings electric{.enabled = true};
        const GPUSolverSettings gpu;
        JouleHeating heating(model, electric, gpu);
        if (c.electricModel)
            model.jouleHeating = &heating;

        model.setField(temperature, [](Point p) { return p.x < 0.5 ? 100 : 20; });
        setConductances(model, temperature);
        model.matrix.UpdateThermalMonitorData();
        EXPECT_NEAR(plate.monitor.values[Monitor::MeanSolidTemperature], c.plateMean, 1e-3) << c.name;
        EXPECT_NEAR(plate.GetThinSolidFaces().first->monitor.values[Monitor::MeanSurfaceTemperature], 60, 1e-3)
            << c.name;
    }
}

TEST(GivenCurrentDensity, HeatsOnlyTheCellsWhereItsRegionActsOnEveryUpdate)
{
    // 1e3 A/m² through 2 S/m: 5e5 W/m³, in the first cell only; the second has been taken over by another region.
    TestModel model(boxGrid({2, 1, 1}));
    model.addVariable("Temperature");
    Material& solid = addSolid(model, 1);
    solid.electricalConductivity.baseValue = 2;
    auto& given = model.add<ElectricalAttribute>();
    given.dataType = ElectricalAttribute::DataType::CurrentDensity;
    given.value = 1e3f;
    VolumeRegion& volume = model.addVolume({{0, 0, 0}, {1, 1, 1}}, {&solid, &given});
    model.init();
    ASSERT_EQ(volume.size(), 2);
    volume.cellFlags = BitSet(2, true);
    volume.cellFlags.set(1, false);
    const JouleHeatingSettings electric{.enabled = true, .solveForElectricPotential = false}; // the model keeps it
    const GPUSolverSettings gpu;
    JouleHeating heating(model, electric, gpu);
    model.jouleHeating = &heating;
    heating.solve();
    for (int update = 0; update < 2; ++update) {
        EXPECT_FLOAT_EQ(heating.heat.values.at(volume.cells[0]), 5e5f) << update;
        EXPECT_EQ(heating.heat.values.at(volume.cells[1]), 0) << update;
        EXPECT_EQ(heating.current.values.at(volume.cells[1]), 0) << update;
        heating.updateConductivity();
    }
}

struct WallFunctions : Turbulence {
    bool hasTransportEquations() const override { return true; }
};

TEST(SurfaceConductances, FollowWhatLiesOnTheFace)
{
    // A solid (k = 2) and air (k = 0.025) with half cells of 0.25 m: 0.125 and 10 m²K/W.
    struct Case {
        const char* name;
        float wallCoefficient; ///< W/(m² K), by the wall function
        float resistance;
        float givenCoefficient;
        double total; ///< m²K/W
    };
    for (const Case& c : {Case{"wall function", 5, 0, 0, 0.125 + 0.2},
                          {"never below still air", 0.01f, 0, 0, 0.125 + 10},
                          {"coating counted once", 5, 1, 0, 0.125 + 1 + 0.2},
                          {"given coefficient", 5, 1, 4, 0.25}}) {
        TestModel model(boxGrid({2, 1, 1}));
        Variable& temperature = model.addVariable("Temperature");
        Variable& tracer = model.addVariable("Tracer");
        model.addVolume({{0, 0, 0}, {0.5, 1, 1}}, {&addSolid(model, 2)});
        auto& coating = model.add<ThermalResistance>();
        coating.value = c.resistance;
        auto& given = model.add<HeatTransfer>();
        given.fluidCoefficient = c.givenCoefficient;
        if (c.givenCoefficient > 0)
            given.fluidOption = HeatTransfer::Option::Specified;
        FaceRegion& wall = model.addFaces(0, 0.5, highSide, {&model.add<Friction>(), &coating, &given});
        model.init();
        WallFunctions turbulence;
        model.matrix.turbulence = &turbulence;
        wall.wallHeatCoefficients = {c.wallCoefficient / 2000};
        wall.wallTangentialSpeeds = {2};

        setConductances(model, temperature);
        EXPECT_NEAR(1000 * model.matrix.GetFaceConductance(wall.faces[0]) * c.total, 1, 1e-5) << c.name;
        setConductances(model, tracer);
        EXPECT_EQ(model.matrix.GetFaceConductance(wall.faces[0]), 0) << c.name;
    }
}

TEST(SurfaceConductances, NoHeatLeaksIntoCellsThatWereTakenOutOfTheModel)
{
    TestModel model(boxGrid({2, 1, 1}));
    Variable& temperature = model.addVariable("Temperature");
    model.addVolume({{0, 0, 0}, {0.5, 1, 1}}, {&addSolid(model, 2)});
    model.init();
    model.grid.dummyCells().set(1);
    setConductances(model, temperature);
    EXPECT_LT(model.matrix.GetFaceConductance(model.grid.faceBetweenCells(0, 1)), 1e-20);
}

// Three cells of 1/3 m: the half cells of a face are in series, and heat crosses a face that the flow may not. Solids
// of 1 and 3 W/(m K) meet at the first face, 2 / (1/3 / 1 + 1/3 / 3) = 4.5 W/K, where the mean of the two would give
// 6; the second face, inside the solid of 3, gives 9, closed or not. A tracer in the same cells crosses only the open
// face. The temperature's conductances are over the reference specific heat, 1000 J/(kg K).
TEST(FaceConductances, PutTheHalfCellsInSeriesAndLetOnlyHeatCrossAClosedFace)
{
    TestModel model(boxGrid({3, 1, 1}));
    Variable& temperature = model.addVariable("Temperature");
    Variable& tracer = model.addVariable("Tracer");
    model.addVolume({{0, 0, 0}, {1.0 / 3, 1, 1}}, {&addSolid(model, 1)});
    model.addVolume({{1.0 / 3, 0, 0}, {1, 1, 1}}, {&addSolid(model, 3)});
    model.init();
    const int first = model.grid.faceBetweenCells(0, 1), second = model.grid.faceBetweenCells(1, 2);
    for (const int face : {first, second})
        model.grid.setFaceOpen(face, face == first);
    model.matrix.UpdateOpenFaceLists();

    setConductances(model, temperature);
    EXPECT_NEAR(1000 * model.matrix.GetFaceConductance(first), 4.5, 1e-4);
    EXPECT_NEAR(1000 * model.matrix.GetFaceConductance(second), 9, 1e-4);
    setConductances(model, tracer);
    EXPECT_GT(model.matrix.GetFaceConductance(first), 0);
    EXPECT_EQ(model.matrix.GetFaceConductance(second), 0);
}

// A stair-stepped surface conducts by the share of its true area that each face stands for: a face whose normal
// leans 0.6 on the x axis, on a surface of 0.8 of its stepped area, by 0.8 x 0.6 = 0.48 of its plain conductance, once
// even where two regions list it; and by all of it unless the surfaces are adjusted.
TEST(SurfaceConductances, AStairSteppedSurfaceConductsByItsTrueArea)
{
    TestModel model(boxGrid({2, 1, 1}));
    Variable& temperature = model.addVariable("Temperature");
    model.addVolume({{0, 0, 0}, {0.5, 1, 1}}, {&addSolid(model, 2)});
    FaceRegion& surface = model.addFaces(0, 0.5, lowSide, {&model.add<Blockage>()});
    model.init();
    surface.faceNormals = {{0.6, 0.8, 0}};
    surface.scaleB = 0.8f;
    const auto conductance = [&](bool adjusts, int listings) {
        model.projectSettings.adjustSolidObjectSurfaceArea = adjusts;
        model.regions.faceNormalRegions.assign(listings, &surface);
        setConductances(model, temperature);
        return model.matrix.GetFaceConductance(surface.faces[0]);
    };
    const float plain = conductance(false, 1);
    ASSERT_GT(plain, 0);
    EXPECT_FLOAT_EQ(conductance(true, 1), 0.48f * plain);
    EXPECT_FLOAT_EQ(conductance(true, 2), 0.48f * plain);
    EXPECT_FLOAT_EQ(conductance(false, 2), plain);
}

// A plate between two cells of air, drawn as its two sides and its conducting middle. Held at a temperature, it
// exchanges heat with each side only: its middle conducts nothing across, whether the conductances are set on all
// axes at once or axis by axis. With a heat load it conducts.
TEST(SurfaceConductances, APlateHeldAtItsTemperatureConductsNothingAcrossItsMiddle)
{
    for (const HeatDataType type : {HeatDataType::FixedTemperature, HeatDataType::HeatLoad}) {
        TestModel model(boxGrid({2, 1, 1}));
        Variable& temperature = model.addVariable("Temperature");
        auto& plate = model.regions.topRegion().add<CompositeRegion>("Plate");
        auto& heat = model.add<Heat>();
        heat.dataType = type;
        plate.attach(heat);
        plate.attach(model.add<GeometricalModellingLevel>());
        for (const int side : {lowSide, highSide})
            model.addFaces(0, 0.5, side, {&model.add<Blockage>()}, {}, &plate);
        auto& resistance = model.add<ThermalResistance>();
        resistance.value = 0.1f;
        const FaceRegion& middle = model.addFaces(0, 0.5, lowSide, {&resistance}, {}, &plate);
        model.init();
        ASSERT_EQ(plate.GetThinSolidFaces().resistance, &middle);
        // On all axes at once, and axis by axis as where the conduction differs by axis.
        for (const bool byAxis : {false, true}) {
            model.matrix.BeginEquation(temperature);
            model.matrix.SetDiffusionCoefficients();
            if (byAxis)
                model.matrix.SetDiffusionConductances(0);
            else
                model.matrix.SetAllDiffusionConductances();
            const float conductance = model.matrix.GetFaceConductance(middle.faces[0]);
            if (type == HeatDataType::FixedTemperature)
                EXPECT_EQ(conductance, 0) << byAxis;
            else
                EXPECT_GT(conductance, 0) << byAxis;
        }
    }
}

TEST(SurfaceConductances, AnOrthotropicSolidConductsByAxis)
{
    TestModel model(boxGrid({2, 2, 2}));
    Variable& temperature = model.addVariable("Temperature");
    Material& board = addSolid(model, 1);
    AnisotropicThermalConductivity tensor;
    tensor.components = {{{10, 0, 0}, {0, 0.3f, 0}, {0, 0, 4}}};
    board.setThermalConductivity(tensor);
    model.addVolume(model.grid.domainBounds(), {&board});
    model.init();
    ASSERT_TRUE(model.matrix.HasAnisotropicConduction());
    EXPECT_FALSE(model.matrix.HasFullTensorConductivity());
    model.matrix.BeginEquation(temperature);
    for (int axis = 0; axis < 3; ++axis) {
        model.matrix.SetDirectionalDiffusionCoefficients(axis);
        model.matrix.SetDiffusionConductances(axis);
        const float conductance = model.matrix.GetFaceConductance(model.grid.faceBetweenCells(0, 1 << axis));
        EXPECT_FLOAT_EQ(1000 * conductance, tensor.components[axis][axis] * 0.25f / 0.5f);
    }
}

// A thin solid that the grid draws as a whole cell (k = 2 in cell 1) resists by its own value on the face towards that
// cell: per cell (setting 2) the value is the solid's half, else it is per metre of the cell's width (0.5 m). Air
// (k = 0.025) in cell 0: half cells of 10 and 0.125 m²K/W; the plain face 10.125.
TEST(SurfaceConductances, AThinSolidTakesItsOwnResistanceInPlaceOfItsHalfCell)
{
    const struct {
        const char* name;
        int correction;
        int side; ///< of the face region's own cell
        double total;
    } cases[] = {{"per cell", 2, lowSide, 10 + 0.5 * 4},
                 {"per metre", 1, lowSide, 10 + 0.5 * 4 * 0.5},
                 {"seen from the solid", 2, highSide, 10.125}};
    for (const auto& c : cases) {
        TestModel model(boxGrid({2, 1, 1}));
        model.projectSettings.applyAnisotropicCorrection = c.correction;
        Variable& temperature = model.addVariable("Temperature");
        auto& plate = model.regions.topRegion().add<CompositeRegion>("Plate");
        auto& body = plate.add<VolumeRegion>("Body");
        body.AddCell(1);
        body.attach(addSolid(model, 2));
        auto& resistance = model.add<ThermalResistance>();
        resistance.value = 4;
        resistance.anisotropicCorrection = true;
        const FaceRegion& surface = model.addFaces(0, 0.5, c.side, {&resistance}, {}, &plate);
        model.init();
        ASSERT_EQ(model.regions.correctedThermalResistanceFaceRegions.size(), 1u);

        model.matrix.BeginEquation(temperature);
        model.matrix.SetDiffusionCoefficients();
        model.matrix.SetDiffusionConductances(0);
        EXPECT_NEAR(1000 * model.matrix.GetFaceConductance(surface.faces[0]) * c.total, 1, 1e-5) << c.name;
    }
}

// Across a level jump the fine cell takes its gradient on the side towards the coarse cell's centre and the coarse
// cell its mean, so that both give the gradient at the coarse cell's centre: 2 y there for T = y².
TEST(SurfaceConductances, AtALevelJumpBothCellsGiveTheCrossGradientAtTheCoarseCentre)
{
    TestModel model(patchGrid(boxNodes({6, 6, 1}, {6, 6, 1}), {{2.1, 2.1, 0}, {3.9, 3.9, 1}}));
    model.projectSettings.applyAnisotropicCorrection = 1;
    model.projectSettings.anisotropicCorrectionRelaxation = 1;
    Variable& temperature = model.addVariable("Temperature");
    Material& board = addSolid(model, 1);
    AnisotropicThermalConductivity tensor;
    tensor.components = {{{1, 0.5f, 0}, {0.5f, 1, 0}, {0, 0, 1}}};
    board.setThermalConductivity(tensor);
    VolumeRegion& solid = model.addVolume(model.grid.domainBounds(), {&board});
    model.init();
    for (auto& perCell : solid.directionLists)
        perCell.assign(solid.size(), std::vector<float>(4, 0.0f));
    model.setField(temperature, [](Point p) { return p.y * p.y; });
    setConductances(model, temperature);
    model.matrix.ApplyAnisotropicCorrection();

    const auto storedOf = [&](Point centre) -> const std::vector<float>& {
        const int cell = model.grid.findCell(centre);
        return solid.directionLists[0][std::ranges::lower_bound(solid.cells, cell) - solid.cells.begin()];
    };
    const double expected = 0.5 * 0.25 * (0.5 / 1000) * (5 + 5); // half the area times both gradients' fluxes
    for (const float flux : storedOf({1.5, 2.5, 0.5}))           // a coarse low cell: its four faces to fine cells
        EXPECT_NEAR(flux, expected, 1e-3 * expected);
    for (const Point fine : {Point{3.75, 2.25, 0.25}, Point{3.75, 2.75, 0.75}}) // fine low cells beside a coarse one
        EXPECT_NEAR(storedOf(fine)[0], expected, 1e-3 * expected);
}

// The field shows the correction that the sources take, all of it, as it builds up over the iterations.
TEST(SurfaceConductances, TheCorrectionFieldShowsTheWholeRelaxedCorrection)
{
    TestModel model(boxGrid({4, 4, 1}, {4, 4, 1}));
    model.projectSettings.applyAnisotropicCorrection = 1;
    model.projectSettings.anisotropicCorrectionRelaxation = 0.5f;
    Variable& temperature = model.addVariable("Temperature");
    Variable& shown = model.addVariable("Anisotropic Correction");
    Material& board = addSolid(model, 1);
    AnisotropicThermalConductivity tensor;
    tensor.components = {{{1, 0.5f, 0}, {0.5f, 1, 0}, {0, 0, 1}}};
    board.setThermalConductivity(tensor);
    VolumeRegion& solid = model.addVolume(model.grid.domainBounds(), {&board});
    model.init();
    for (auto& perCell : solid.directionLists)
        perCell.assign(solid.size(), std::vector<float>(4, 0.0f));
    model.setField(temperature, [](Point p) { return p.y * p.y; });
    setConductances(model, temperature);

    std::vector<std::vector<float>> fields;
    for (int call = 0; call < 2; ++call) {
        model.matrix.ApplyAnisotropicCorrection();
        fields.emplace_back(shown.floatValues().begin(), shown.floatValues().end());
    }
    ASSERT_GT(std::ranges::max(fields[0]), 0);
    for (std::size_t cell = 0; cell < fields[0].size(); ++cell) // half of it, then three quarters
        EXPECT_NEAR(fields[1][cell], 1.5f * fields[0][cell], 1e-6f * std::ranges::max(fields[0])) << cell;
}

TEST_P(Transport, HigherOrderSchemesConvectALinearFieldExactlyOnAStretchedGrid)
{
    for (const char* scheme : {"CDS", "SOU", "QUICK", "MINMOD", "MUSCL", "OSHER", "SBEE", "SMART"})
        for (const double speed : {2.0, -2.0}) {
            TestModel model(boxGrid({7, 1, 1}, {1, 1, 1}, {1.3, 1, 1}));
            useStore(model, GetParam());
            model.addFlowVariables();
            Variable& tracer = model.addVariable("Tracer");
            tracer.convectionScheme = scheme;
            model.init();
            model.setVelocity([=](Point) { return Vector{speed, 0, 0}; });
            model.setField(tracer, [](Point p) { return 5 * p.x; });
            model.matrix.BeginEquation(tracer);
            model.matrix.AddConvectionTerms();
            for (int cell = 2; cell < 5; ++cell)
                EXPECT_NEAR(model.matrix.CurrentEquation().suValue(cell) / model.grid.cellVolume(cell),
                            -1.2 * speed * 5, 1e-3)
                    << scheme << ' ' << speed;
        }
}

// Air (1.2 kg/m³, 1000 J/(kg K)) at 10 °C in cell 0 beside water (1000 kg/m³, 4000 J/(kg K)) at 20 °C in cell 1,
// through 1 m². The flux takes the density of the cell that it comes from, and the downwind cell alone receives it,
// each cell's value weighted by its specific heat over the reference one: x 1 in the air, x 4 in the water.
TEST_P(Transport, TheTemperatureConvectsTheHeatOfEachCellsOwnFluid)
{
    TestModel model(boxGrid({2, 1, 1}));
    useStore(model, GetParam());
    model.addFlowVariables();
    Variable& temperature = model.addVariable("Temperature");
    Material& water = model.add<Material>();
    water.densityValue = 1000;
    water.specificHeat.baseValue = 4000;
    model.addVolume({{0.5, 0, 0}, {1, 1, 1}}, {&water});
    model.init();
    ASSERT_FALSE(model.grid.isSolidCell(1));
    model.setField(temperature, [](Point p) { return p.x < 0.5 ? 10 : 20; });
    const int face = model.grid.faceBetweenCells(0, 1);
    const struct {
        double speed, flux, towardsLow, towardsHigh, sourceOfLow, sourceOfHigh;
    } cases[] = {{1, 1.2, 0, 1.2 * 4, 0, (10 - 4 * 20) * 1.2}, {-1, -1000, 1000, 0, (10 - 4 * 20) * -1000.0, 0}};
    for (const auto& c : cases) {
        model.setVelocity([&](Point) { return Vector{c.speed, 0, 0}; });
        ASSERT_NEAR(model.matrix.GetFaceCellsAndFlux(face).value, c.flux, 1e-3 * std::abs(c.flux)) << c.speed;
        model.matrix.BeginEquation(temperature);
        model.matrix.AddConvectionTerms();
        const EquationRef equation = model.matrix.CurrentEquation();
        EXPECT_NEAR(equation.lowCoefficient(face), c.towardsLow, 1e-3) << c.speed;
        EXPECT_NEAR(equation.highCoefficient(face), c.towardsHigh, 1e-3) << c.speed;
        EXPECT_NEAR(equation.suValue(0), c.sourceOfLow, 1e-2) << c.speed;
        EXPECT_NEAR(equation.suValue(1), c.sourceOfHigh, 1e-2) << c.speed;
    }
}

TEST_P(Transport, TimeTermsHoldEachMaterialsHeatCapacity)
{
    TestModel model(boxGrid({2, 1, 1}));
    useStore(model, GetParam());
    Variable& temperature = model.addVariable("Temperature", 30);
    temperature.falseTimeStep = 100;
    temperature.useInitialRelaxation = true;
    temperature.numberOfInitialIterations = 5;
    temperature.initialFalseTimeStep = 10;
    Material& metal = addSolid(model, 50);
    metal.densityValue = 8000;
    metal.specificHeat.baseValue = 500;
    model.addVolume({{0.5, 0, 0}, {1, 1, 1}}, {&metal});
    model.init();
    temperature.storePreviousValues();
    temperature.setAllValues(33);

    const double capacity[] = {0.5 * 1.2 * 1000, 0.5 * 8000 * 500}; // J/K
    const auto expectTerms = [&](double rate, double sourceRate) {
        model.matrix.BeginEquation(temperature);
        model.matrix.AddFalseTimeStepTerm();
        model.matrix.AddTransientTerm();
        for (int cell = 0; cell < 2; ++cell) {
            EXPECT_NEAR(1000 * model.matrix.CurrentEquation().spValue(cell) / capacity[cell], rate, 1e-6);
            EXPECT_NEAR(1000 * model.matrix.CurrentEquation().suValue(cell) / capacity[cell], sourceRate, 1e-6);
        }
    };
    expectTerms(1 / 10.0, 0);
    // The initial relaxation ends with its iterations, and a weaker one than the false time step's changes nothing.
    model.iterations.currentIteration = temperature.numberOfInitialIterations;
    expectTerms(1 / 100.0, 0);
    model.iterations.currentIteration = model.iterations.baseIteration;
    temperature.initialFalseTimeStep = 1000;
    expectTerms(1 / 100.0, 0);
    temperature.initialFalseTimeStep = 10;
    model.startTransient(20, 4); // which has no initial relaxation
    expectTerms(1 / 100.0 + 1 / 4.0, -3 / 4.0);
}

// Cell 1 is a mixture, half of 1000 kg/m³ at 500 J/(kg K) and half of 4000 kg/m³ at 1000 J/(kg K): 1600 kg/m³ at
// 750 J/(kg K), 6e5 J/K in its 0.5 m³, which both time terms take, the false time step's as well as the transient's.
TEST_P(Transport, TimeTermsHoldTheHeatCapacityOfAMixture)
{
    TestModel model(boxGrid({2, 1, 1}));
    useStore(model, GetParam());
    Variable& temperature = model.addVariable("Temperature", 30);
    temperature.falseTimeStep = 100;
    Material& light = addSolid(model, 2);
    light.densityValue = 1000;
    light.specificHeat.baseValue = 500;
    Material& heavy = addSolid(model, 6);
    heavy.densityValue = 4000;
    heavy.specificHeat.baseValue = 1000;
    auto& mixture = model.add<CompositeMaterial>();
    mixture.materialType = Material::Type::Solid;
    mixture.componentNumbers = {light.index, heavy.index};
    VolumeRegion& body = model.addVolume({{0.5, 0, 0}, {1, 1, 1}}, {&mixture});
    body.cellArrays = {{0.5f}, {0.5f}};
    model.init();
    ASSERT_EQ(mixture.componentMaterials.size(), 2u);
    model.matrix.SetCellDensities();
    temperature.storePreviousValues();
    temperature.setAllValues(33);
    model.startTransient(20, 4);

    const double capacity[] = {0.5 * 1.2 * 1000, 0.5 * 1600 * 750}; // J/K
    model.matrix.BeginEquation(temperature);
    model.matrix.AddFalseTimeStepTerm();
    for (int cell = 0; cell < 2; ++cell)
        EXPECT_NEAR(1000 * model.matrix.CurrentEquation().spValue(cell) / capacity[cell], 1 / 100.0, 1e-6) << cell;
    model.matrix.AddTransientTerm();
    for (int cell = 0; cell < 2; ++cell) {
        EXPECT_NEAR(1000 * model.matrix.CurrentEquation().spValue(cell) / capacity[cell], 1 / 100.0 + 1 / 4.0, 1e-6)
            << cell;
        EXPECT_NEAR(1000 * model.matrix.CurrentEquation().suValue(cell) / capacity[cell], -3 / 4.0, 1e-6) << cell;
    }
}

// A cell taken out of the model (a dummy cell) holds no heat, so the temperature's time terms leave it alone; any
// other scalar takes them there as in the air.
TEST_P(Transport, DummyCellsTakeTheTimeTermsOfOtherScalarsButNotOfTheTemperature)
{
    TestModel model(boxGrid({2, 1, 1}));
    useStore(model, GetParam());
    Variable& temperature = model.addVariable("Temperature", 30);
    Variable& tracer = model.addVariable("Tracer", 1);
    for (Variable* variable : {&temperature, &tracer})
        variable->falseTimeStep = 4;
    model.addVolume({{0.5, 0, 0}, {1, 1, 1}}, {&model.add<Blockage>()});
    model.init();
    ASSERT_TRUE(model.grid.isDummyCell(1));
    model.startTransient(20, 2);
    const double inertia = 0.5 * 1.2 * (1 / 4.0 + 1 / 2.0); // kg/s of a cell of air
    for (Variable* variable : {&temperature, &tracer}) {
        variable->storePreviousValues();
        model.matrix.BeginEquation(*variable);
        model.matrix.AddFalseTimeStepTerm();
        model.matrix.AddTransientTerm();
        EXPECT_NEAR(model.matrix.CurrentEquation().spValue(0), inertia, 1e-6) << variable->name;
        EXPECT_NEAR(model.matrix.CurrentEquation().spValue(1), variable == &tracer ? inertia : 0, 1e-6)
            << variable->name;
    }
}

// A solid (cell 0), the air (cell 1) and a blocked cell (cell 2): heat conducts through the solid, so only the blocked
// cell keeps its temperature; any other scalar keeps its value in both.
TEST_P(Transport, ReferenceValuesHoldTheCellsThatAVariableDoesNotSolve)
{
    TestModel model(boxGrid({3, 1, 1}));
    useStore(model, GetParam());
    Variable& temperature = model.addVariable("Temperature", 30);
    Variable& tracer = model.addVariable("Tracer", 1);
    model.addVolume({{0, 0, 0}, {1.0 / 3, 1, 1}}, {&addSolid(model, 2)});
    model.addVolume({{2.0 / 3, 0, 0}, {1, 1, 1}}, {&model.add<Blockage>()});
    model.init();
    ASSERT_TRUE(model.grid.isSolidCell(0));
    ASSERT_TRUE(model.grid.isDummyCell(2));
    for (Variable* variable : {&temperature, &tracer}) {
        model.matrix.BeginEquation(*variable);
        const EquationRef equation = model.matrix.CurrentEquation();
        for (int cell = 0; cell < 3; ++cell)
            equation.addSu(cell, 5);
        model.matrix.FixReferenceValues();
        const bool held[] = {variable == &tracer, false, true};
        for (int cell = 0; cell < 3; ++cell) {
            EXPECT_EQ(equation.spValue(cell) >= 1e10, held[cell]) << variable->name << " in cell " << cell;
            EXPECT_EQ(equation.suValue(cell), held[cell] ? 0 : 5) << variable->name << " in cell " << cell;
        }
    }
}

// Four cells of 0.25 m along a duct of 0.02 m²: each open face couples its two cells by 2 A / (0.25 + 0.25) = 0.08,
// a face open by a quarter by a quarter of that. The potential falls by ρ × 1 m/s over each distance of centres, so
// that the air crosses every face at 1 m/s.
TEST_P(Transport, APotentialFlowCouplesEachFaceByItsOpenArea)
{
    TestModel model(boxGrid({4, 1, 1}, {1, 0.2, 0.1}));
    useStore(model, GetParam());
    model.addFlowVariables();
    Variable& potential = model.addVariable("Potential");
    model.init();
    const int narrowed = model.grid.faceBetweenCells(1, 2);
    model.grid.openAreaFractions()[narrowed] = 0.25f;
    model.setField(potential, [](Point p) { return 1.2 * (1 - p.x); });
    model.matrix.BeginEquation(potential);
    model.matrix.AssemblePotentialFlowEquation();
    const EquationRef equation = model.matrix.CurrentEquation();
    for (const auto& [low, coupling] : {std::pair{0, 0.08}, {1, 0.02}, {2, 0.08}}) {
        const int face = model.grid.faceBetweenCells(low, low + 1);
        EXPECT_NEAR(equation.lowCoefficient(face), coupling, 1e-6) << "face after cell " << low;
        EXPECT_NEAR(equation.highCoefficient(face), coupling, 1e-6) << "face after cell " << low;
    }
    model.matrix.ComputePotentialFlowFaceVelocities();
    for (const int low : {0, 1, 2})
        EXPECT_NEAR(model.matrix.GetFaceVelocities()[model.grid.faceBetweenCells(low, low + 1)], 1, 1e-5);
}

// The correction solve finds the change that the residual asks for only when its coupling is that of the flux in the
// residual, in every store alike.
TEST_P(Transport, APlainDiffusionCouplesEachFaceByTheConductanceOfItsFlux)
{
    TestModel model(boxGrid({3, 1, 1}));
    useStore(model, GetParam());
    Variable& field = model.addVariable("Gap");
    model.init();
    model.setField(field, [](Point p) { return p.x * p.x; }); // 1/36, 9/36, 25/36
    const std::vector<float> diffusivity = {1, 2, 4};
    model.matrix.BeginEquation(field);
    model.matrix.AssembleDiffusionEquation(diffusivity);

    const EquationRef equation = model.matrix.CurrentEquation();
    std::vector<double> coefficients;
    for (int face = 0; face < model.grid.faceCount(); ++face)
        if (const auto [low, high] = model.grid.faceCells(face); low >= 0 && high >= 0) {
            EXPECT_EQ(equation.lowCoefficient(face), equation.highCoefficient(face));
            coefficients.push_back(equation.lowCoefficient(face));
        }
    // The mean diffusivity times the area over the distance of the centres, 1 m² over 1/3 m.
    EXPECT_THAT(coefficients, testing::ElementsAre(testing::DoubleNear(4.5, 1e-5), testing::DoubleNear(9, 1e-5)));
    const double sources[] = {4.5 * 8 / 36, -4.5 * 8 / 36 + 9.0 * 16 / 36, -9.0 * 16 / 36};
    for (int cell = 0; cell < 3; ++cell)
        EXPECT_NEAR(equation.suValue(cell), sources[cell], 1e-5) << "in cell " << cell;
}

// A slab of conductivity 2 between 10 °C at x = 0 and 0 °C at x = 1, in five cells: one correction solve of the
// diffusion equation from a field of zeros gives the straight line at the cell centres. The solve (a tridiagonal one,
// written here) takes the face coefficients as they stand; were they twice the conductance of the flux in the sources,
// as a second addition of it would leave them, the step would fall short, and only repeated solves would close in.
TEST_P(Transport, OneCorrectionOfASlabsConductionGivesItsStraightLine)
{
    constexpr int cells = 5;
    constexpr double conductivity = 2, hot = 10;
    const auto solveOnce = [](const EquationRef& equation, const TestModel& model, double scale) {
        std::vector<double> lower(cells), diagonal(cells), upper(cells), right(cells);
        for (int cell = 0; cell < cells; ++cell) {
            diagonal[cell] = equation.spValue(cell);
            right[cell] = equation.suValue(cell);
        }
        for (int face = 0; face < model.grid.faceCount(); ++face)
            if (const auto [low, high] = model.grid.faceCells(face); low >= 0 && high >= 0) {
                const double a = scale * equation.lowCoefficient(face);
                diagonal[low] += a, diagonal[high] += a;
                upper[low] = -a, lower[high] = -a;
            }
        for (int cell = 1; cell < cells; ++cell) { // elimination, then substitution
            const double factor = lower[cell] / diagonal[cell - 1];
            diagonal[cell] -= factor * upper[cell - 1];
            right[cell] -= factor * right[cell - 1];
        }
        std::vector<double> step(cells);
        for (int cell = cells - 1; cell >= 0; --cell)
            step[cell] = (right[cell] - (cell + 1 < cells ? upper[cell] * step[cell + 1] : 0)) / diagonal[cell];
        return step;
    };

    for (const double scale : {1.0, 2.0}) {
        TestModel model(boxGrid({cells, 1, 1}));
        useStore(model, GetParam());
        Variable& field = model.addVariable("Gap");
        model.init();
        model.setField(field, [](Point) { return 0.0; });
        model.matrix.BeginEquation(field);
        model.matrix.AssembleDiffusionEquation(std::vector<float>(cells, conductivity));
        const EquationRef equation = model.matrix.CurrentEquation();
        const double wall = 2 * conductivity / (1.0 / cells); // a half cell to each wall, 1 m²
        equation.addFixedValue(0, wall, hot);
        equation.addFixedValue(cells - 1, wall, 0);

        const std::vector<double> step = solveOnce(equation, model, scale);
        double largestError = 0;
        for (int cell = 0; cell < cells; ++cell)
            largestError = std::max(largestError, std::abs(step[cell] - hot * (1 - model.grid.cellCentre(cell).x)));
        if (scale == 1)
            EXPECT_LT(largestError, 1e-4);
        else
            EXPECT_GT(largestError, 0.5);
    }
}

struct ListedFaces {
    std::vector<InnerFace> list;
    void forEach(const auto& visit) const { std::ranges::for_each(list, visit); }
};

// A face whose low cell is numbered above its high cell, as split faces and coarse faces can be, carries its flux as
// any other does: into its downwind cell, upwind by the sign of the flux along the face.
TEST(Convection, AFaceWhoseLowCellIsNumberedAboveItsHighCellCarriesItsFlux)
{
    const ListedFaces faces{
        {{.slot = 0, .low = 0, .high = 1}, {.slot = 1, .low = 2, .high = 1}, {.slot = 2, .low = 3, .high = 2}}};
    const std::vector<float> x{10, 20, 40, 80}, flux{2, 3, -5};
    std::vector<float> dx(4), sp(4), su(4), aLow(3), aHigh(3);
    addUpwindConvection(faces, flux, UnitWeights(), Equations<float>{x, dx, sp, su, aLow, aHigh});
    EXPECT_THAT(aHigh, testing::ElementsAre(2, 3, 0));
    EXPECT_THAT(aLow, testing::ElementsAre(0, 0, 5));
    // Cell 1 receives from cells 0 and 2; cell 3, the low cell of the last face, from cell 2.
    EXPECT_THAT(su, testing::ElementsAre(0, 2 * (10 - 20) + 3 * (40 - 20), 0, 5 * (40 - 80)));
}

// Each property field follows the materials of its cells, at their temperatures where there are any, and at room
// temperature where there are none; a name that is no property field changes nothing.
TEST(PhysicalProperties, TheirFieldsFollowTheMaterialsAndTheTemperature)
{
    for (const bool withTemperature : {false, true}) {
        TestModel model(boxGrid({2, 1, 1}));
        Material& metal = addSolid(model, 50);
        metal.specificHeat.baseValue = 500;
        metal.specificHeat.setCurvePoints({{0, 1}, {20, 2}, {100, 4}}, model.lists);
        model.addVolume({{0.5, 0, 0}, {1, 1, 1}}, {&metal});
        if (withTemperature)
            model.addVariable("Temperature", 100);
        model.init();
        VariableCntrl& variables = model.variables;
        variables.specificHeat.values.assign(2, 0);
        variables.conductivity.values.assign(2, 0);
        variables.density.values.assign(2, -1);
        model.matrix.SetMaterialPropertyField("Specific Heat");
        model.matrix.SetMaterialPropertyField("Conductivity");
        model.matrix.SetMaterialPropertyField("Density");
        EXPECT_EQ(variables.specificHeat.values,
                  (std::vector<float>{model.fluid.specificHeat.baseValue, withTemperature ? 2000.0f : 1000.0f}));
        EXPECT_NEAR(variables.conductivity.values[1], 50, 1e-4);
        EXPECT_EQ(variables.density.values, (std::vector<float>{-1, -1}));
    }
}

// Where the conductivity is kept with its components and a solid conducts by axis, the principal fields take the
// solid's conductivity along each of its axes and the air's alike; kept without them, they are left as they were.
TEST(PhysicalProperties, ThePrincipalConductivitiesAreThoseOfEachAxisWhereTheyAreKept)
{
    for (const bool components : {false, true}) {
        SCOPED_TRACE(components);
        TestModel model(boxGrid({2, 1, 1}));
        model.addVariable("Temperature", 40);
        Material& board = addSolid(model, 1);
        AnisotropicThermalConductivity tensor;
        tensor.components = {{{10, 0, 0}, {0, 0.3f, 0}, {0, 0, 4}}};
        tensor.orthotropicComponents = {10, 0.3f, 4};
        board.setThermalConductivity(tensor);
        model.addVolume({{0.5, 0, 0}, {1, 1, 1}}, {&board});
        model.init();
        ASSERT_TRUE(model.matrix.HasAnisotropicConduction());
        VariableCntrl& variables = model.variables;
        variables.storeConductivity = true;
        variables.storeConductivityComponents = components;
        for (Variable& k : variables.conductivityComponents)
            k.values.assign(2, -1);
        model.matrix.SetMaterialPropertyField("Conductivity");
        const float air = model.fluid.thermalConductivityValue();
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_THAT(variables.conductivityComponents[axis].values,
                        testing::Pointwise(testing::FloatEq(),
                                           components ? std::vector<float>{air, tensor.orthotropicComponents[axis]}
                                                      : std::vector<float>{-1, -1}))
                << variables.conductivityComponents[axis].name;
    }
}

// A solid whose conductivity follows its material axes shows them, cell by cell, in the result fields named for them
// that the user keeps (others are not made), and 0 elsewhere; without the generic scalars the fields are left alone.
TEST(PhysicalProperties, TheMaterialAxesAreShownInTheFieldsNamedForThem)
{
    for (const bool generic : {false, true}) {
        SCOPED_TRACE(generic);
        TestModel model(boxGrid({2, 1, 1}));
        model.projectSettings.useGenericScalar = generic;
        Variable& temperature = model.addVariable("Temperature", 40);
        Material& board = addSolid(model, 1);
        AnisotropicThermalConductivity tensor;
        tensor.components = {{{10, 0, 0}, {0, 0.3f, 0}, {0, 0, 4}}};
        tensor.useMaterialNormalField = true;
        board.setThermalConductivity(tensor);
        VolumeRegion& body = model.addVolume({{0.5, 0, 0}, {1, 1, 1}}, {&board});
        body.materialNormals = {{{{0, 0.6f, 0.8f}, {1, 0, 0}, {0, 0.8f, -0.6f}}}};
        const std::array<std::string, 5> names{"Y Material Normal", "Material Normals", "X Material Radial",
                                               "Z Material Tangential", "Material Tangential"};
        for (const std::string& name : names)
            model.addVariable(name, -1);
        model.init();
        model.matrix.BeginEquation(temperature);
        model.matrix.SetDirectionalDiffusionCoefficients(0);
        const std::array<float, 5> shown{0.6f, 1, 1, -0.6f, 1};
        for (int field = 0; field < 5; ++field) {
            const Variable& values = *model.variables.findVariable(names[field]);
            EXPECT_EQ(values.value(0), generic ? 0 : -1) << names[field];
            EXPECT_FLOAT_EQ(values.value(1), generic ? shown[field] : -1) << names[field];
        }
        EXPECT_EQ(model.variables.findVariable("X Material Normal"), nullptr);
    }
}

// A cell of a mixture, half by mass of a solid of 1000 kg/m³ and 500 J/(kg K) and half of one of 4000 kg/m³ and
// 1000 J/(kg K): its density is that of the two volumes together, 1 / (0.5 / 1000 + 0.5 / 4000) = 1600 kg/m³, and its
// specific heat the mean by mass, 750 J/(kg K). A part without density that the cell holds makes the mixture's density
// 0, and its conductivity by volume too; one that the cell holds none of leaves the cell to the other part.
TEST(PhysicalProperties, AMixedCellTakesTheDensityAndHeatCapacityOfItsParts)
{
    struct Case {
        float heavyDensity, lightShare, density, specificHeat, byMass, byVolume;
    };
    // Conductivities of 2 and 6 W/(m K): half and half, by mass 4; by volume, of which the light part fills 0.8, 2.8.
    for (const Case& c : {Case{4000, 0.5f, 1600, 750, 4, 2.8f}, Case{0, 0.5f, 0, 750, 4, 0}, Case{0, 1, 1000, 500, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << c.heavyDensity << " kg/m³, " << c.lightShare << " light");
        TestModel model(boxGrid({2, 1, 1}));
        Material& light = addSolid(model, 2);
        light.densityValue = 1000;
        light.specificHeat.baseValue = 500;
        Material& heavy = addSolid(model, 6);
        heavy.densityValue = c.heavyDensity;
        heavy.specificHeat.baseValue = 1000;
        auto& mixture = model.add<CompositeMaterial>();
        mixture.materialType = Material::Type::Solid;
        mixture.componentNumbers = {light.index, heavy.index};
        VolumeRegion& body = model.addVolume({{0.5, 0, 0}, {1, 1, 1}}, {&mixture});
        body.cellArrays = {{c.lightShare}, {1 - c.lightShare}};
        model.init();
        ASSERT_EQ(mixture.componentMaterials.size(), 2u);
        model.matrix.SetCellDensities();
        EXPECT_FLOAT_EQ(model.matrix.densities()[1], c.density);
        EXPECT_FLOAT_EQ(model.matrix.densities()[0], model.fluid.densityValue) << "the air beside it";
        model.variables.specificHeat.values.assign(2, 0);
        model.matrix.SetMaterialPropertyField("Specific Heat");
        EXPECT_FLOAT_EQ(model.variables.specificHeat.values[1], c.specificHeat);
        model.variables.conductivity.values.assign(2, 0);
        for (const auto& [average, expected] : {std::pair{CompositeMaterial::Average::ByMass, c.byMass},
                                                {CompositeMaterial::Average::ByVolume, c.byVolume}}) {
            mixture.conductivityAverageType = average;
            model.matrix.SetMaterialPropertyField("Conductivity");
            EXPECT_NEAR(model.variables.conductivity.values[1], expected, 1e-5) << static_cast<int>(average);
        }
    }
}

TEST(PhysicalProperties, FollowEachChangeOfTheCellsMaterials)
{
    TestModel model(boxGrid({4, 1, 1}));
    Material& metal = addSolid(model, 50);
    metal.densityValue = 8000;
    model.addVolume({{0.5, 0, 0}, {1, 1, 1}}, {&metal});
    model.init();
    const auto densities = [&] {
        model.matrix.SetCellDensities();
        const std::span<const float> values = model.matrix.densities();
        return std::vector<float>(values.begin(), values.end());
    };
    EXPECT_EQ(densities(), (std::vector<float>{1.2f, 1.2f, 8000, 8000}));

    std::vector<Material*>& materials = model.matrix.ChangeCellMaterials();
    materials[0] = &metal;
    materials[3] = &model.fluid;
    EXPECT_EQ(densities(), (std::vector<float>{8000, 1.2f, 8000, 1.2f}));

    model.matrix.ChangeCellMaterials()[1] = nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) // nothing of a failed attempt stands in for the materials
        EXPECT_THROW(densities(), std::runtime_error);
    model.matrix.ChangeCellMaterials()[1] = &metal;
    EXPECT_EQ(densities(), (std::vector<float>{8000, 8000, 8000, 1.2f}));

    // A table that has lost a cell is refused once the densities have taken its length.
    model.matrix.ChangeCellMaterials().pop_back();
    try {
        model.matrix.SetCellDensities();
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "The size of the material field is not equal to the number of cells!");
    }
    EXPECT_EQ(model.matrix.densities().size(), 3u);
}

} // namespace
