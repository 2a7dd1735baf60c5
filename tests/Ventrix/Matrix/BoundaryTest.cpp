#include "Support/BoxGrid.h"
#include "Support/Records.h"
#include "Support/TestModel.h"

#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Attributes/Flow/FieldPattern.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/Friction.h"
#include "Ventrix/Attributes/Flow/RoundDevices.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/CompactThermalModel.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/FlowNetwork/FlowNetworkModel.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/CFDDivergenceError.h"
#include "Ventrix/Matrix/Structured/GridBoundaryFaces.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Regions/SolutionRegion.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <gmock/gmock.h>

using namespace Ventrix;
using namespace Support;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

/// The part of the unit cube between two heights.
Box layer(double bottom, double top)
{
    return {{0, bottom, 0}, {1, top, 1}};
}

// A round diffuser under a floor of 4 x 4 cells keeps the faces whose cells' centres lie in its ring; one whose ring
// holds none of them keeps them all, is listed, and stops the run.
TEST(BlockedBoundaries, AFlowDeviceKeepsTheFacesInItsShapeOrIsListedWhenItHasNone)
{
    for (const float diameter : {0.8f, 0.1f}) {
        TestModel model(boxGrid({4, 1, 4}));
        model.addFlowVariables();
        auto& diffuser = model.add<CircularDiffuser>();
        diffuser.face = {.centre = {0.5f, 0, 0.5f}, .normal = {0, 1, 0}, .diameter = diameter, .hubDiameter = 0.2f};
        FaceRegion& inlet = model.addFaces(1, 0, highSide, {&model.addFixFlow(1), &diffuser});
        inlet.name = "Diffuser";
        model.addFaces(1, 1, lowSide, {&model.add<FixPressure>()});
        if (diameter > 0.5f) {
            model.init();
            EXPECT_EQ(inlet.size(), 12) << "the four corner cells lie outside the ring";
            EXPECT_TRUE(model.errors.empty());
        } else {
            EXPECT_THAT(errorOf([&] { model.init(); }), HasSubstr("There are 1 partially blocked flow objects. See "));
            EXPECT_THAT(readFile(model.store.getLogFileName()),
                        testing::MatchesRegex(".*objects: \n1\\. .*Diffuser\n"));
            EXPECT_EQ(inlet.size(), 16);
            ASSERT_EQ(model.errors.size(), 1u);
            EXPECT_EQ(model.errors[0].message, "Blocked Flow Device Error");
            EXPECT_EQ(model.errors[0].details, "");
        }
    }
}

TEST(BlockedBoundaries, AFixedFlowLosesItsBlockedFacesAndStopsTheRunBeyondTheLimit)
{
    struct Case {
        int blockedCells; ///< of 8
        const char* finding;
        const char* text;
    };
    for (const Case& c : {Case{1, "Partially Blocked Warning", "Inlet is 12.5% blocked"},
                          {4, "Partially Blocked Warning", "Inlet is 50% blocked"},
                          {5, "Partially Blocked Error", "Inlet is 62.5% blocked"}}) {
        TestModel model(boxGrid({2, 8, 1}));
        model.addFlowVariables();
        FaceRegion& inlet = model.addFaces(0, 0, highSide, {&model.addFixFlow(1), &model.addEnvironment()});
        inlet.name = "Inlet";
        model.addVolume(layer(0, c.blockedCells / 8.0), {&model.add<Blockage>()});
        if (c.blockedCells > 4) {
            EXPECT_THAT(errorOf([&] { model.init(); }), HasSubstr("There are 1 partially blocked flow objects. See "));
            EXPECT_THAT(readFile(model.store.getLogFileName()), testing::MatchesRegex(".*objects: \n1\\. .*blocked\n"));
        } else {
            model.init();
        }
        EXPECT_EQ(inlet.size(), 8 - c.blockedCells);
        ASSERT_EQ(model.errors.size(), 1u);
        EXPECT_EQ(model.errors[0].message, c.finding);
        EXPECT_THAT(model.errors[0].details, testing::EndsWith(c.text));
    }
}

TEST(BlockedBoundaries, TheSuppliesOfOneObjectShareOutWhatIsBlocked)
{
    TestModel model(boxGrid({2, 8, 1}));
    model.state.checkGroupedObjects = true;
    model.addFlowVariables();
    auto& unit = model.regions.topRegion().add<CompositeRegion>("Unit");
    unit.attach(model.add<Heat>());
    auto& supplies = unit.add<CompositeRegion>("Supplies");
    auto& returns = unit.add<CompositeRegion>("Returns");
    FixFlow &lower = model.addFixFlow(1), &upper = model.addFixFlow(1), &back = model.addFixFlow(-2);
    back.option = FixFlowOption::Coupling;
    model.addFaces(0, 0, highSide, {&lower}, layer(0, 0.5), &supplies);
    model.addFaces(0, 0, highSide, {&upper}, layer(0.5, 1), &supplies);
    model.addFaces(0, 1, lowSide, {&back}, layer(0.25, 0.75), &returns);
    model.addVolume(layer(0, 2 / 8.0), {&model.add<Blockage>()});
    model.addVolume(layer(7 / 8.0, 1), {&model.add<Blockage>()});
    model.regions.numberRegions();
    model.regions.setGrid(model.grid);
    model.regions.rebuildRegionLists();
    model.matrix.InitCellMaterials();
    model.matrix.SetFaceAndCellProperties();
    model.matrix.AdjustBoundaries();

    // Half of the lower flow is shared out by open area, 2 : 3, and then a quarter of the upper one.
    EXPECT_FLOAT_EQ(lower.flowValue, 0.7f + 0.13f);
    EXPECT_FLOAT_EQ(upper.flowValue, 1.3f - 0.13f);
    ASSERT_EQ(model.errors.size(), 1u);
    EXPECT_EQ(model.errors[0].message, "Partially Blocked Supply Warning");
    EXPECT_EQ(model.errors[0].number, unit.index);
}

/// A flow network that lets its boundaries be blocked up to 90 %.
struct LenientNetwork : RegionAttribute, NetworkConnection {
    LenientNetwork() : RegionAttribute(RegionAttributeType::FlowNetwork, "") {}
    int settingsVersion() const override { return 0; }
    void describeSettings(Record) override {}
    std::uint64_t networkIndex() const override { return 0; }
    std::size_t networkNode() const override { return 0; }
    double blockageLimit() const override { return 0.9; }
};

TEST(BlockedBoundaries, ASupplyOfAnObjectReportedAloneIsJudgedByTheProjectsLimitEvenOnANetwork)
{
    TestModel model(boxGrid({2, 8, 1}));
    model.state.checkGroupedObjects = true;
    model.addFlowVariables();
    auto& unit = model.regions.topRegion().add<CompositeRegion>("Unit");
    unit.attach(model.add<Heat>());
    auto& supplies = unit.add<CompositeRegion>("Supplies");
    auto& returns = unit.add<CompositeRegion>("Returns");
    FixFlow &lower = model.addFixFlow(1), &upper = model.addFixFlow(1), &back = model.addFixFlow(-2);
    upper.useMassFlow = true; // so that the two cannot share their flows
    back.option = FixFlowOption::Coupling;
    model.addFaces(0, 0, highSide, {&lower, &model.add<LenientNetwork>()}, layer(0, 0.5), &supplies).name = "Lower";
    model.addFaces(0, 0, highSide, {&upper}, layer(0.5, 1), &supplies).name = "Upper";
    model.addFaces(0, 1, lowSide, {&back}, layer(0.4, 0.85), &returns);
    model.addVolume(layer(0, 3 / 8.0), {&model.add<Blockage>()});
    model.addVolume(layer(7 / 8.0, 1), {&model.add<Blockage>()});
    model.regions.numberRegions();
    model.regions.setGrid(model.grid);
    model.regions.rebuildRegionLists();
    model.matrix.InitCellMaterials();
    model.matrix.SetFaceAndCellProperties();

    // Together half blocked, within the limit; their flows are of different kinds, so each is judged alone: the lower
    // one, 75 % blocked, beyond the project's 50 % though within its network's 90 %.
    EXPECT_THAT(errorOf([&] { model.matrix.AdjustBoundaries(); }), HasSubstr("There are 1 partially blocked"));
    ASSERT_EQ(model.errors.size(), 2u);
    EXPECT_EQ(model.errors[0].message, "Partially Blocked Error");
    EXPECT_THAT(model.errors[0].details, testing::EndsWith("Lower is 75% blocked"));
    EXPECT_EQ(model.errors[1].message, "Partially Blocked Warning");
    EXPECT_THAT(model.errors[1].details, testing::EndsWith("Upper is 25% blocked"));
}

TEST(BlockedBoundaries, WhereRegionsOverlapOnlyOneActs)
{
    TestModel model(boxGrid({2, 4, 1}));
    model.addFlowVariables();
    FaceRegion& opening = model.addFaces(0, 0, highSide, {&model.add<FixPressure>(), &model.addEnvironment()});
    model.addFaces(0, 0, highSide, {&model.addFixFlow(1), &model.addEnvironment()}, layer(0.75, 1));
    FaceRegion& wall = model.addFaces(0, 1, lowSide, {&model.add<Friction>()});
    model.addFaces(0, 1, lowSide, {&model.add<Friction>()}, layer(0.5, 0.75));
    model.addVolume(layer(0, 0.25), {&model.add<Blockage>()});
    model.init();
    const auto acts = [](const FaceRegion& region) {
        std::vector<bool> flags;
        for (int i = 0; i < region.size(); ++i)
            flags.push_back(region.ownsFace(i));
        return flags;
    };
    EXPECT_THAT(acts(opening), ElementsAre(true, true, false)); // the flags move up with the faces that stay
    EXPECT_THAT(acts(wall), ElementsAre(false, true, false, true));
}

TEST(ObjectSurfaces, KeepOnlyTheFacesThatTouchTheObjectsMaterial)
{
    // Four unit cells along x; the object's material fills cell 1. Its surfaces: x = 2 seen from cell 1 and x = 1 seen
    // from cell 0 touch it, x = 3 seen from cell 2 does not, and x = 4 has no cell across.
    TestModel model(boxGrid({4, 1, 1}, {4, 1, 1}));
    model.addFlowVariables();
    auto& block = model.regions.topRegion().add<CompositeRegion>("Block");
    auto& body = block.add<VolumeRegion>("Body");
    body.AddCell(1);
    body.attach(model.add<Material>());
    const auto surface = [&](double x, int side) { return &model.addFaces(0, x, side, {}, {}, &block); };
    const std::array surfaces{surface(2, lowSide), surface(1, lowSide), surface(3, lowSide), surface(4, lowSide)};
    auto& alone = model.regions.topRegion().add<CompositeRegion>("Sheet");
    FaceRegion& sheet = model.addFaces(0, 3, lowSide, {}, {}, &alone);
    model.init();
    std::vector<bool> kept;
    for (const FaceRegion* region : surfaces)
        kept.push_back(region->faceOpenFlags[0]);
    EXPECT_THAT(kept, ElementsAre(true, true, false, false));
    EXPECT_TRUE(sheet.faceOpenFlags[0]) << "an object without material keeps its faces";
}

TEST(BlockedBoundaries, TheLaterOfTwoCoincidentHeatedPlatesIsReported)
{
    TestModel model(boxGrid({2, 1, 1}));
    model.addVariable("Temperature");
    for (const char* name : {"First", "Second"}) {
        auto& plate = model.regions.topRegion().add<CompositeRegion>(name);
        plate.attach(model.add<Heat>());
        plate.attach(model.add<GeometricalModellingLevel>());
        model.addFaces(0, 0.5, lowSide, {&model.add<ThermalResistance>()}, {}, &plate);
    }
    EXPECT_THAT(errorOf([&] { model.init(); }), HasSubstr("There are 1 thermal resistor network objects"));
    ASSERT_EQ(model.errors.size(), 1u);
    EXPECT_THAT(model.errors[0].details, HasSubstr("Second has coincident surfaces with another thin solid"));
}

// Two compact models whose node surfaces lie on the same faces, the plane x = 0.5 in the air between their bodies: the
// later of two 2R components, or the 2R component on a network's surface, or the later of two networks, is reported;
// and so is a network whose surface lies on its own body.
TEST(BlockedBoundaries, CompactModelsOnTheSameFacesAreReported)
{
    enum class Kind { None, TwoResistor, Network };
    const struct {
        Kind first, second;
        int firstBody; ///< the cell of the first one's body
        const char* reported;
        const char* problem;
    } cases[] = {
        {Kind::TwoResistor, Kind::TwoResistor, 0, "Second",
         " has coincident surfaces with another 2R component object"},
        {Kind::Network, Kind::TwoResistor, 0, "Second", " has coincident surfaces with thermal resistor network"},
        {Kind::Network, Kind::Network, 0, "Second",
         " has coincident surfaces with another thermal resistor network object"},
        {Kind::Network, Kind::None, 1, "First", " has one or more inward facing external network nodes"},
    };
    for (const auto& c : cases) {
        TestModel model(boxGrid({4, 1, 1}));
        model.addVariable("Temperature");
        Material& solid = model.add<Material>();
        solid.materialType = Material::Type::Solid;
        const auto addObject = [&](const char* name, Kind kind, int cell, int side) {
            auto& object = model.regions.topRegion().add<CompositeRegion>(name);
            auto& body = object.add<VolumeRegion>("Body", std::vector{cell});
            body.attach(solid);
            body.attach(model.add<Heat>());
            model.addFaces(0, 0.5, side, {&model.add<Blockage>()}, {}, &object);
            if (kind == Kind::TwoResistor) {
                auto& component = model.add<TwoResistor>();
                component.junctionRegionIndex = 0;
                component.caseRegionIndex = 1;
                object.attach(component);
            } else {
                auto& network = model.add<GenericResistor>();
                network.network.nodes.resize(1);
                network.externalLinks = {{.node = 0, .regions = {1}}};
                object.attach(network);
            }
        };
        addObject("First", c.first, c.firstBody, lowSide);
        if (c.second != Kind::None)
            addObject("Second", c.second, 3, highSide);
        EXPECT_THAT(errorOf([&] { model.init(); }), HasSubstr("There are 1 thermal resistor network objects"))
            << c.problem;
        ASSERT_EQ(model.errors.size(), 1u) << c.problem;
        EXPECT_THAT(model.errors[0].details, HasSubstr(std::string(c.reported) + c.problem));
    }
}

// Five cells of 0.2 m along x, two high: plates at x = 0.2 seen from cell 0 and at x = 0.4 seen from cell 2 are walls
// on their own sides only; a blocked fan at x = 0.6 closes its faces but is no wall; the solid of the last column
// closes the faces beside it. The faces on the domain's edge are never open, and the cells keep the open sides of the
// faces along y that remain.
TEST(FaceProperties, OfTheMultiLevelGridCloseWallsFansSolidsAndTheDomainsEdge)
{
    TestModel model(boxGrid({5, 2, 1}));
    model.addFlowVariables();
    Material& solid = model.add<Material>();
    solid.materialType = Material::Type::Solid;
    model.addFaces(0, 0.2, lowSide, {&model.add<Blockage>()});
    model.addFaces(0, 0.4, highSide, {&model.add<Blockage>()});
    model.addFaces(0, 0.6, lowSide, {&model.add<Blockage>(), &model.addFixFlow(0)});
    model.addVolume({{0.8, 0, 0}, {1, 1, 1}}, {&solid});
    model.regions.numberRegions();
    model.regions.setGrid(model.grid);
    model.regions.rebuildRegionLists();
    model.matrix.InitCellMaterials();
    model.matrix.SetFaceAndCellProperties();

    const MultiLevelGrid& grid = model.grid;
    const auto cellAt = [&](double x) { return grid.findCell({x, 0.25, 0.5}); };
    const auto faceAt = [&](double x) { return grid.faceBetweenCells(cellAt(x - 0.1), cellAt(x + 0.1)); };
    const struct {
        double x;
        bool wallOnLow, wallOnHigh;
    } closed[] = {{0.2, true, false}, {0.4, false, true}, {0.6, false, false}, {0.8, false, false}};
    for (const auto& c : closed) {
        const int face = faceAt(c.x);
        EXPECT_FALSE(grid.isFaceOpen(face)) << c.x;
        EXPECT_EQ(grid.isWallFace(face, cellAt(c.x - 0.1)), c.wallOnLow) << c.x;
        EXPECT_EQ(grid.isWallFace(face, cellAt(c.x + 0.1)), c.wallOnHigh) << c.x;
    }
    EXPECT_TRUE(grid.isSolidCell(cellAt(0.9)));
    int edges = 0;
    for (int face = 0; face < grid.faceCount(); ++face)
        if (!grid.graph().isInnerFace(face)) {
            EXPECT_TRUE(grid.isBoundaryFace(face)) << face;
            EXPECT_FALSE(grid.isFaceOpen(face)) << face;
            ++edges;
        }
    EXPECT_EQ(edges, 2 * (2 + 5 + 10));
    // Along y, between the rows: open except in the solid.
    for (const double x : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        const int low = grid.findCell({x, 0.25, 0.5}), high = grid.findCell({x, 0.75, 0.5});
        EXPECT_EQ(grid.isFaceOpen(grid.faceBetweenCells(low, high)), x < 0.8) << x;
        EXPECT_EQ(grid.isOpenCellSide(low, 1, highSide), x < 0.8) << x;
        EXPECT_EQ(grid.isOpenCellSide(high, 1, lowSide), x < 0.8) << x;
        EXPECT_FALSE(grid.isOpenCellSide(low, 1, lowSide)) << x;
    }
}

// A plate whose two sides lie in one solid that comes after it in the list is swallowed by it: its conducting face
// no longer acts. A solid that comes before it leaves it acting.
TEST(BlockedBoundaries, APlateInsideALaterSolidNoLongerActs)
{
    for (const bool solidFirst : {false, true}) {
        TestModel model(boxGrid({4, 1, 1}));
        model.addVariable("Temperature");
        Material& metal = model.add<Material>();
        metal.materialType = Material::Type::Solid;
        const auto addSolid = [&] { model.addVolume({{0.25, 0, 0}, {0.75, 1, 1}}, {&metal}); };
        if (solidFirst)
            addSolid();
        auto& plate = model.regions.topRegion().add<CompositeRegion>("Plate");
        plate.attach(model.add<GeometricalModellingLevel>());
        for (const int side : {lowSide, highSide})
            model.addFaces(0, 0.5, side, {&model.add<Blockage>()}, {}, &plate);
        FaceRegion& middle = model.addFaces(0, 0.5, lowSide, {&model.add<ThermalResistance>()}, {}, &plate);
        if (!solidFirst)
            addSolid();
        model.init();
        ASSERT_EQ(model.regions.thinSolidRegions.size(), 1u);
        EXPECT_EQ(middle.ownsFace(0), solidFirst) << (solidFirst ? "solid first" : "solid after");
    }
}

// Grilles that narrow the two faces of the plane x = 0.5 of a multi-level grid: a controlled damper over both, and a
// fixed plate over the lower one. The upper face is cut to 0.7 already, as a solid that passes through it leaves it.
TEST(AdjustableFaces, TakeTheSmallerOpeningAndKeepOneCutAlready)
{
    TestModel model(boxGrid({2, 2, 1}));
    model.addFlowVariables();
    auto& controller = model.add<Controller>();
    controller.currentOutput = 0.5f;
    const auto addGrille = [&](float openArea, std::optional<Box> within) -> FaceResistance& {
        auto& grille = model.add<FaceResistance>();
        grille.inertialResistance = 1;
        grille.useOpenArea = true;
        grille.openArea = openArea;
        model.addFaces(0, 0.5, lowSide, {&grille}, within);
        return grille;
    };
    FaceResistance& damper = addGrille(0.6f, {});
    damper.controllerIndex = controller.index;
    damper.openAreaLow = 0.2f;
    damper.openAreaHigh = 0.4f;
    FaceResistance& plate = addGrille(0.3f, Box{{0, 0, 0}, {1, 0.5, 1}});
    model.init();

    MultiLevelGrid& grid = model.grid;
    const int lower = grid.faceBetweenCells(0, 1), upper = grid.faceBetweenCells(2, 3);
    const auto fractions = [&] {
        return std::vector{grid.openAreaFractions()[lower], grid.openAreaFractions()[upper]};
    };
    const auto near = [](std::vector<float> expected) { return testing::Pointwise(testing::FloatEq(), expected); };
    for (const bool plateFirst : {false, true}) {
        // The order of the list must not matter.
        if (plateFirst)
            std::ranges::reverse(model.regions.faceResistanceRegions);
        std::ranges::fill(grid.openAreaFractions(), 1.0f);
        grid.openAreaFractions()[upper] = 0.7f;
        model.matrix.SetAdjustableFaceOpenAreas();
        EXPECT_THAT(fractions(), near({0.3f, 0.7f})) << plateFirst;
        EXPECT_TRUE(grid.adjustableFaceFlags()[lower]);
        EXPECT_FALSE(grid.adjustableFaceFlags()[upper]) << "a face that a solid cuts is not the controller's";
    }

    // The controlled face opens fully and narrows to the controlled fraction of each controlled grille on it. The cut
    // face stays as it was.
    controller.currentOutput = 0.25f;
    model.matrix.ApplyControlledFaceOpenAreas();
    EXPECT_THAT(fractions(), near({0.25f, 0.7f}));
    controller.currentOutput = 1;
    plate.controllerIndex = controller.index;
    plate.openAreaLow = plate.openAreaHigh = 0.35f;
    model.matrix.ApplyControlledFaceOpenAreas();
    EXPECT_THAT(fractions(), near({0.35f, 0.7f}));
    plate.openAreaLow = plate.openAreaHigh = 0.5f;
    model.matrix.ApplyControlledFaceOpenAreas();
    EXPECT_THAT(fractions(), near({0.4f, 0.7f}));
}

// Two grilles lie on an opening of two faces, the second on the upper face alone; a third, with no loss, on both. The
// opening's entries gather the loss coefficients of every grille on each face, in the fluid's density and viscosity;
// a grille without loss adds nothing, and nor does a face whose cell is not a flow cell, nor a grille whose faces are
// the end of a flow network, which takes their loss itself.
TEST(BoundaryExchange, AnOpeningGathersTheLossOfEveryGrilleOnItsFaces)
{
    TestModel model(boxGrid({1, 3, 1}));
    model.addFlowVariables();
    const auto addGrille = [&](float inertial, float viscous) -> FaceResistance& {
        auto& grille = model.add<FaceResistance>();
        grille.inertialResistance = inertial;
        grille.viscousResistance = viscous;
        return grille;
    };
    FaceResistance& both = addGrille(3, 0.5f);
    FaceResistance& upper = addGrille(2, 0);
    FaceResistance& none = addGrille(0, 0);
    FaceResistance& ofANetwork = addGrille(5, 7);
    FaceRegion& opening = model.addFaces(0, 1, lowSide, {&model.add<FixPressure>(), &model.addEnvironment(), &both});
    model.addFaces(0, 1, lowSide, {&upper}, Box{{0, 2.0 / 3, 0}, {1, 1, 1}});
    model.addFaces(0, 1, lowSide, {&none});
    model.addFaces(0, 1, lowSide, {&ofANetwork, &model.add<FlowNetworkModel>()});
    model.init();
    ASSERT_EQ(opening.size(), 3);
    model.grid.solidCells().set(model.grid.findCell({0.5, 0.1, 0.5})); // as a solid that the run has taken in
    model.variables.pressure()->collectFaceResistanceCoefficients();

    const LossCoefficients ofBoth = both.computeResistance(model.fluid.constantDensity(), model.fluid.viscosityValue());
    const LossCoefficients ofUpper =
        upper.computeResistance(model.fluid.constantDensity(), model.fluid.viscosityValue());
    ASSERT_GT(ofBoth.inertial, 0);
    ASSERT_GT(ofBoth.viscous, 0);
    const auto quadratic = model.buffer.valuesOfType(BoundaryFieldBuffer::Type::FaceResistance, 0);
    const auto linear = model.buffer.valuesOfType(BoundaryFieldBuffer::Type::FaceResistance, 1);
    for (int i = 0; i < opening.size(); ++i) {
        const double y = model.grid.cellCentre(opening.cells[i]).y;
        const double inertial = y < 1.0 / 3 ? 0 : y < 2.0 / 3 ? ofBoth.inertial : ofBoth.inertial + ofUpper.inertial;
        const double viscous = y < 1.0 / 3 ? 0 : ofBoth.viscous;
        const int entry = opening.entryIndices.at(i);
        EXPECT_NEAR(quadratic[entry], inertial, 1e-6 * ofBoth.inertial) << "at y = " << y;
        EXPECT_NEAR(linear[entry], viscous, 1e-6 * ofBoth.viscous) << "at y = " << y;
    }
}

// A model without a material has no fluid to ask: a grille's coefficients are then those of air of 1.19 kg/m³ and no
// viscosity. The property fill of a run refuses such a model, so the test empties the lists after the set-up; the
// grille and the opening are its own, and outlive them.
TEST(BoundaryExchange, AGrilleOfAModelWithoutAMaterialTakesTheDensityOfAirAndNoViscosity)
{
    TestModel model(boxGrid({1, 2, 1}));
    model.addFlowVariables();
    FaceResistance grille;
    grille.calculationMethod = LossMethod::DimensionalCoefficients; // a = 2 viscous / rho, K = 2 inertial / rho
    grille.viscousResistance = 0.595f;
    grille.inertialResistance = 2.38f;
    FaceResistance screen; // a = 2 viscous mu / rho, which no viscosity makes 0
    screen.calculationMethod = LossMethod::Permeability;
    screen.viscousResistance = 1e6f;
    screen.inertialResistance = 0.5f;
    FixPressure outlet;
    const FaceRegion& opening = model.addFaces(0, 1, lowSide, {&outlet, &grille});
    model.addFaces(0, 1, lowSide, {&screen});
    model.init();
    model.lists.clear();
    ASSERT_EQ(model.firstMaterial(), nullptr);
    model.variables.pressure()->collectFaceResistanceCoefficients();

    const auto quadratic = model.buffer.valuesOfType(BoundaryFieldBuffer::Type::FaceResistance, 0);
    const auto linear = model.buffer.valuesOfType(BoundaryFieldBuffer::Type::FaceResistance, 1);
    ASSERT_EQ(opening.entryIndices.size(), 2);
    for (const int entry : opening.entryIndices) {
        ASSERT_GE(entry, 0);
        EXPECT_FLOAT_EQ(quadratic[entry], 2 * 2.38f / 1.19f + 0.5f);
        EXPECT_FLOAT_EQ(linear[entry], 2 * 0.595f / 1.19f);
    }
}

// Two pattern regions side by side along x, of cells 1 and 2 of a row of four, each a flow along +x. A pattern is
// scaled by the air that it carries out of its own cells, here through one face each: 1.2 kg/m³ × 1 m² × 1 m/s into
// cell 1 from cell 0, and as much out of cell 2 into cell 3. The face between the two regions, which leads from one
// pattern's cells to the other's, counts for neither; counted, it would cancel each one's own.
TEST(PatternRegions, LeaveOutTheFacesBetweenThemWhenTheyScaleTheirPatterns)
{
    TestModel model(boxGrid({4, 1, 1}, {4, 1, 1}));
    model.addFlowVariables();
    const auto addPatternFlow = [&](float massFlow) -> FixFlow& {
        FixFlow& fixFlow = model.addFixFlow(0);
        fixFlow.massFlow = massFlow;
        FieldPattern& pattern = fixFlow.flowPattern.emplace();
        pattern.patternType = FieldPattern::Type::FixedDirection;
        pattern.direction = {1, 0, 0};
        return fixFlow;
    };
    FixFlow& first = addPatternFlow(-0.6f);
    FixFlow& second = addPatternFlow(0.3f);
    const FaceRegion& upstream = model.addFaces(0, 2, lowSide, {&first});
    const FaceRegion& downstream = model.addFaces(0, 2, highSide, {&second});
    model.init();
    ASSERT_EQ(upstream.cells, std::vector{1});
    ASSERT_EQ(downstream.cells, std::vector{2});
    model.matrix.ScaleFlowPatterns();

    EXPECT_NEAR(first.flowPattern->scaleFactor, -0.6 / -1.2, 1e-6);
    EXPECT_NEAR(second.flowPattern->scaleFactor, 0.3 / 1.2, 1e-6);
    // The faces of both regions' cells take the scaled pattern.
    const auto velocityAt = [&](int low) {
        return model.matrix.GetFaceVelocities()[model.grid.faceBetweenCells(low, low + 1)];
    };
    EXPECT_NEAR(velocityAt(0), 0.5, 1e-6);
    EXPECT_NEAR(velocityAt(2), 0.25, 1e-6);

    // After its solve each region's cells take the mean of their neighbours outside that region, in turn: cell 1 that
    // of cells 0 and 2, and then cell 2 that of the new cell 1 and cell 3.
    Variable& pressure = *model.variables.pressure();
    model.setField(pressure, [](Point p) { return p.x < 1 ? 10 : p.x > 3 ? 50 : 0; });
    model.matrix.BeginEquation(pressure);
    model.matrix.AverageFlowPatternRegionValues();
    EXPECT_DOUBLE_EQ(pressure.value(1), 5);
    EXPECT_DOUBLE_EQ(pressure.value(2), 27.5);
    EXPECT_DOUBLE_EQ(pressure.value(0), 10);
}

TEST(BoundarySummaries, AnOpeningAndTheGrilleOnItReportTheAirThatCrossesThem)
{
    TestModel model(boxGrid({1, 4, 1}));
    model.addFlowVariables();
    Variable& temperature = model.addVariable("Temperature");
    Variable& humidity = model.variables.registerVariable(std::make_unique<Variable>("Humidity"));
    model.projectSettings.maximumTemperatureThreshold = 0.5f;
    // Saturated air of 20 °C and 101325 Pa holds 14.5 g/kg.
    model.fluid.densityValue = 1.204f;
    Environment& outside = model.addEnvironment({{"Temperature", 20}, {"Humidity", 0.0145f}});
    FaceRegion& opening = model.addFaces(0, 1, lowSide, {&model.add<FixPressure>(), &outside});
    FaceRegion& hotPart = model.addFaces(0, 1, lowSide, {&model.add<FaceResistance>()});
    hotPart.monitorThresholdOn = hotPart.monitorThresholdLower = true;
    hotPart.monitorThresholdValue = 50;
    model.init();
    model.setField(temperature, [](Point p) { return 35 + 40 * p.y; }); // 40, 50, 60, 70
    humidity.setAllValues(0.01);
    opening.faceFlows = {-3, -1, 2.408f, -1};
    model.matrix.UpdateRegions(false);

    const auto& values = opening.monitor.values;
    EXPECT_FLOAT_EQ(values[Monitor::VolumeInflow], 2);
    EXPECT_FLOAT_EQ(values[Monitor::MassOutflow], 5);
    EXPECT_FLOAT_EQ(values[Monitor::MeanInflowTemperature], 20);
    EXPECT_FLOAT_EQ(values[Monitor::MeanOutflowTemperature], 48);
    EXPECT_FLOAT_EQ(values[Monitor::MaxOutflowTemperature], 70);
    EXPECT_NEAR(values[Monitor::InflowRelativeHumidity], 100, 0.5);
    EXPECT_FLOAT_EQ(hotPart.monitor.values[Monitor::MassOutflow], 2);
    EXPECT_FLOAT_EQ(hotPart.monitor.values[Monitor::MeanOutflowTemperature], 60);
    EXPECT_EQ(hotPart.monitor.values[Monitor::MeanInflowTemperature], Monitor::noValue);
    model.matrix.UpdateRegionResults();
    EXPECT_FLOAT_EQ(values[Monitor::MaxOutflowTemperature], 40); // the median by flow
}

// A grille on an opening is coupled to that opening, and then to a fixed flow as well: it passes on the flow of the
// fixed flows alone, spread by area, and the air temperature over the faces of all its coupled regions.
TEST(BoundaryExchange, ACoupledRegionPassesOnTheFixedFlowsAndTheMeanTemperatureOfAllItsRegions)
{
    for (const bool withFixedFlow : {false, true}) {
        TestModel model(boxGrid({1, 4, 1}));
        model.addFlowVariables();
        Variable& temperature = model.addVariable("Temperature");
        Environment& supply = model.addEnvironment({{"Temperature", 10}});
        FaceRegion& inlet = model.addFaces(0, 0, highSide, {&model.addFixFlow(0.5f), &supply});
        FaceRegion& opening =
            model.addFaces(0, 1, lowSide, {&model.add<FixPressure>(), &model.addEnvironment({{"Temperature", 20}})});
        auto& coupling = model.add<RegionCoupling>();
        FaceRegion& grille = model.addFaces(0, 1, lowSide, {&model.add<FaceResistance>(), &coupling});
        model.init();
        coupling.coupledRegions = {opening.index};
        if (withFixedFlow)
            coupling.coupledRegions.push_back(inlet.index);
        model.setField(temperature, [](Point p) { return 35 + 40 * p.y; }); // 40, 50, 60, 70
        inlet.faceFlows.assign(4, 0.15f);
        opening.faceFlows = {-3, -1, 2.4f, -1}; // the air that enters there has the outside's 20 °C

        model.matrix.FillBoundaryFieldBuffer();
        const BoundaryExchange& exchange = model.matrix.GetBoundaryExchange();
        const double massFlow = withFixedFlow ? 0.5 * supply.ambientDensity() : 0;
        const double mean = withFixedFlow ? (40 + 50 + 20 + 70 + 4 * 10) / 8.0 : (40 + 50 + 20 + 70) / 4.0;
        ASSERT_EQ(grille.entryIndices.size(), 4u);
        for (const int entry : grille.entryIndices) {
            ASSERT_GE(entry, 0);
            EXPECT_FLOAT_EQ(exchange.massFlux[entry], static_cast<float>(0.25 * massFlow)) << withFixedFlow;
            EXPECT_FLOAT_EQ(exchange.temperature[entry], static_cast<float>(mean)) << withFixedFlow;
        }
    }
}

// The fan that drives a fixed flow is handed the pressure of the cell behind each face of its region and the face's
// area, face by face, in place of what it held from the iteration before; a fixed flow without a fan is given none.
TEST(BoundaryExchange, AFanIsHandedThePressureAndAreaOfEachFaceOfItsFlow)
{
    TestModel model(boxGrid({1, 4, 1}));
    model.addFlowVariables();
    FixFlow& driven = model.addFixFlow(-0.5f);
    auto& fan = model.add<FanControl>();
    FaceRegion& outlet = model.addFaces(0, 1, lowSide, {&driven, &model.addEnvironment()});
    FaceRegion& plain = model.addFaces(0, 0, highSide, {&model.addFixFlow(0.5f), &model.addEnvironment()});
    model.init();
    driven.fanControlIndex = fan.index;
    model.setField(*model.variables.pressure(), [](Point p) { return 100 + 40 * p.y; }); // 105, 115, 125, 135 Pa
    fan.outletPressures = {1, 2, 3, 4, 5};
    fan.outletFlows = {1, 2, 3, 4, 5};
    model.matrix.CollectRegionOutflowData(outlet);
    model.matrix.CollectRegionOutflowData(plain);
    EXPECT_THAT(fan.outletPressures, testing::Pointwise(testing::FloatEq(), std::vector<float>{105, 115, 125, 135}));
    EXPECT_THAT(fan.outletFlows, testing::Pointwise(testing::FloatEq(), std::vector<float>(4, 0.25f)));
}

// A fixed flow with a pattern holds every face of the cell it enters, along each component, at the pattern's velocity:
// the face across the flow as well as the one along it. Its other faces are left alone.
TEST(FixFlowMomentum, APatternHoldsEveryFaceOfTheCellItEntersAtThePatternsVelocity)
{
    TestModel model(boxGrid({3, 2, 1}));
    model.addFlowVariables();
    FixFlow& supply = model.addFixFlow(0.5f);
    FieldPattern& pattern = supply.flowPattern.emplace();
    pattern.patternType = FieldPattern::Type::FixedDirection;
    pattern.direction = {0.6, 0.8, 0};
    pattern.scaleFactor = 2;
    FaceRegion& inlet = model.addFaces(0, 0, highSide, {&supply, &model.addEnvironment()}, Box{{0, 0, 0}, {0, 0.5, 1}});
    model.init();
    ASSERT_EQ(inlet.cells, std::vector<int>{0});
    inlet.faceFlows = {0.2f};
    const MultiLevelGrid& grid = model.grid;
    for (int axis = 0; axis < 2; ++axis) {
        model.matrix.BeginEquation(*model.variables.velocity[axis]);
        model.matrix.ClearFaceWorkFields();
        model.matrix.AddFixFlowMomentumSources(1, inlet, supply);
        const int held = grid.faceBetweenCells(0, axis == 0 ? 1 : 3);
        for (const int face : grid.openFacesByDirection(axis)) {
            if (face == held) {
                EXPECT_NEAR(model.matrix.GetFaceSu()[face], 1e10 * 2 * pattern.direction[axis], 1e4) << axis;
            } else if (const auto [low, high] = grid.faceCells(face); low != 0 && high != 0) {
                EXPECT_EQ(model.matrix.GetFaceSu()[face], 0) << axis << ", face " << face;
            }
        }
    }
}

TEST(BoundarySummaries, SeeTheAirOfAHostedCellInItsOtherPartAndLeaveItsOwnTemperature)
{
    TestModel model(boxGrid({1, 4, 1}));
    model.addFlowVariables();
    Variable& temperature = model.addVariable("Temperature");
    FaceRegion& opening = model.addFaces(0, 1, lowSide, {&model.add<FixPressure>(), &model.addEnvironment()});
    model.init();
    HybridCellSettings settings;
    HybridCellCntrl hybrid(model, settings);
    hybrid.hybridCells.resize(1);
    hybrid.hybridCells[0].cell = 3; // its centre in a body; its air is solved in cell 2
    hybrid.hybridCells[0].otherPartCell = 2;
    hybrid.hostedCells = {0};
    model.setField(temperature, [](Point p) { return 35 + 40 * p.y; }); // 40, 50, 60, 70
    opening.faceFlows = {-3, -1, 0, -1};
    for (const auto& [control, mean] : {std::pair<HybridCellCntrl*, float>{nullptr, 48}, {&hybrid, 46}}) {
        model.hybridCells = control;
        model.matrix.UpdateRegions(false);
        EXPECT_FLOAT_EQ(opening.monitor.values[Monitor::MeanOutflowTemperature], mean);
        EXPECT_FLOAT_EQ(temperature.value(3), 70);
    }
}

TEST(MassImbalance, IsReportedOnlyAboveItsToleranceAndDoesNotBuildUp)
{
    TestModel model(boxGrid({2, 1, 1}));
    model.addFlowVariables();
    FaceRegion& inlet = model.addFaces(0, 0, highSide, {&model.addFixFlow(1), &model.addEnvironment()});
    FaceRegion& outlet = model.addFaces(0, 1, lowSide, {&model.addFixFlow(-1), &model.addEnvironment()});
    model.init();
    model.solutionRegions.clusters = {{0}};
    model.solutionRegions.pressureData = {{.cell = 1}};
    for (const auto& [in, out, imbalance] :
         {std::array{10.0f, 9.99f, 0.01f}, {10.0f, 9.9995f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 2.0f, -2.0f}}) {
        inlet.faceFlows = {in};
        outlet.faceFlows = {-out};
        EXPECT_NEAR(model.matrix.ComputeMassImbalance(), imbalance, 1e-6);
    }
    model.solutionRegions.pressureData = {{.cell = -1}}; // an opening makes up for it
    EXPECT_EQ(model.matrix.ComputeMassImbalance(), 0);

    // Boundary fields are balanced only on the structured grid.
    model.solutionRegions.pressureData = {{.cell = 1}};
    model.GetBoundaryFields().emplace_back();
    EXPECT_THAT([&] { model.matrix.ComputeMassImbalance(); },
                testing::ThrowsMessage<std::runtime_error>("Not available for MLU grid!\n"));
}

// Two air spaces side by side, each with its reference cell: the first that does not balance is reported, with its own
// flows in the totals; one without a reference cell is not judged.
TEST(MassImbalance, OfSeveralClustersIsThatOfTheFirstUnbalancedOne)
{
    TestModel model(boxGrid({4, 1, 1}));
    model.addFlowVariables();
    const Box left{{0, 0, 0}, {0.5, 1, 1}}, right{{0.5, 0, 0}, {1, 1, 1}};
    FaceRegion& inlets = model.addFaces(1, 0, highSide, {&model.addFixFlow(1), &model.addEnvironment()});
    FaceRegion& outlets = model.addFaces(1, 1, lowSide, {&model.addFixFlow(-1), &model.addEnvironment()});
    model.init();
    for (const std::vector<int>& cells : {std::vector{0, 1}, {2, 3}}) {
        auto& space = model.solutionRegions.solutionRegions.emplace_back(std::make_unique<SolutionRegion>());
        space->cells = cells;
    }
    model.solutionRegions.clusters = {{0}, {1}};
    inlets.faceFlows = {1, 1, 1, 1};
    outlets.faceFlows = {-1, -1, -1, -0.5f};
    ASSERT_TRUE(left.contains(model.grid.cellCentre(inlets.cells[1])) &&
                right.contains(model.grid.cellCentre(inlets.cells[3])));

    model.solutionRegions.pressureData = {{.cell = 0}, {.cell = 2}};
    EXPECT_FLOAT_EQ(model.matrix.ComputeMassImbalance(), 0.5f);
    EXPECT_EQ(model.matrix.massBalanceTotals.regionInflow, 2);
    EXPECT_EQ(model.matrix.massBalanceTotals.regionOutflow, 1.5);
    model.solutionRegions.pressureData = {{.cell = 0}, {.cell = -1}};
    EXPECT_EQ(model.matrix.ComputeMassImbalance(), 0);
}

// Of three cells in a row: the owned flow cell beside an opening, else the first owned flow cell, else none.
TEST(ReferenceCell, IsTheFirstOwnedFlowCellBesideAFlowBoundaryElseOfTheGrid)
{
    const auto referenceOf = [](bool opening, double blockedUpTo, int halo) {
        TestModel model(boxGrid({3, 1, 1}));
        model.addFlowVariables();
        if (opening)
            model.addFaces(0, 1, lowSide, {&model.add<FixPressure>(), &model.addEnvironment()});
        if (blockedUpTo > 0)
            model.addVolume({{0, 0, 0}, {blockedUpTo, 1, 1}}, {&model.add<Blockage>()});
        model.init();
        if (halo >= 0)
            model.grid.haloCells().set(halo);
        EXPECT_TRUE(model.matrix.GetVelocityComponentValues(3).empty());
        EXPECT_EQ(model.matrix.GetVelocityComponentValues(0).size(), 3u);
        return model.matrix.FindReferenceCell();
    };
    EXPECT_EQ(referenceOf(true, 0, -1), 2);
    EXPECT_EQ(referenceOf(true, 0, 2), 0);
    EXPECT_EQ(referenceOf(false, 0, -1), 0);
    EXPECT_EQ(referenceOf(false, 0.4, -1), 1);
    EXPECT_EQ(referenceOf(false, 1, -1), -1);
}

TEST(Divergence, IsReportedInTheLogAndTheErrorFile)
{
    TestModel model(boxGrid({2, 1, 1}));
    Variable& tracer = model.addVariable("Tracer");
    model.init();
    model.matrix.BeginEquation(tracer);
    model.matrix.CheckDivergence();
    EXPECT_ANY_THROW(readFile(model.store.getErrorFileName()));

    const auto report = [&] {
        EXPECT_THROW(model.matrix.CheckDivergence(), CFDDivergenceError);
        EXPECT_EQ(readFile(model.store.getErrorFileName()), divergenceMessage);
        return readFile(model.store.getLogFileName()).substr(std::string_view(divergenceMessage).size());
    };
    tracer.finalResidual = 2e14f;
    EXPECT_EQ(report(), "\nThe software is unable to calculate Tracer variable!\nThe maximum value of residual sum has "
                        "been exceeded.\nMaxResSum= 1e+14\nCurResSum= 2e+14\nNormResSum= 0\n");
    tracer.initialResidual = model.matrix.correctionField()[1] = NAN;
    EXPECT_THAT(report(), testing::EndsWith("not a number.\nPrvResSum is not a number.\n"
                                            "One of the correction field values is not a number!\n"));
}

} // namespace

TEST(GridBoundaryFaces, EachSideOfTheDomainThatTheCellsTouchGetsARegionOfItsOwn)
{
    StructuredGrid grid(boxNodes({1, 3, 2}));
    grid.haloCells().set(5);
    CompositeRegion object("Cabinet");
    object.gridBoundaryFaces.push_back(std::make_unique<FaceRegion>()); // made anew each time
    const std::vector cells{0, 1, 4, 5};
    createBoundaryFaceRegions(grid, object, cells);

    // Cells (0, j, k): 0 and 1 at k = 0, 4 at j = 1 and k = 1; halo cell 5 takes no part.
    const struct {
        int direction, sign;
        std::vector<int> cells;
    } expected[] = {{0, 1, {0, 1, 4}}, {0, -1, {0, 1, 4}}, {1, 1, {0}}, {2, 1, {0, 1}}, {2, -1, {4}}};
    ASSERT_EQ(object.gridBoundaryFaces.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const FaceRegion& region = *object.gridBoundaryFaces[i];
        EXPECT_EQ(region.direction, expected[i].direction) << i;
        EXPECT_EQ(region.side, expected[i].sign) << i;
        EXPECT_EQ(region.cells, expected[i].cells) << i;
        EXPECT_EQ(region.grid, &grid);
        EXPECT_EQ(region.firstOwnerFlags.count(), region.cells.size());
        for (std::size_t entry = 0; entry < region.cells.size(); ++entry) {
            const int face = region.faces[entry], cell = region.cells[entry];
            EXPECT_TRUE(grid.isBoundaryFace(face));
            EXPECT_EQ(grid.faceDirection(face), region.direction);
            EXPECT_EQ(grid.faceSign(face, cell), region.side);
        }
    }
}
