#include "CFDGenerator/HybridCellCutter.h"
#include "CFDGeometry/Surfaces/TriangleSurface.h"
#include "Geometry/Shape.h"
#include "Support/GeneratedModel.h"
#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/Friction.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Regions/HybridCellRegion.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

using namespace CFDGenerator;
using namespace Support;
using Geometry::Shape;
using Ventrix::HybridCell;
using Ventrix::HybridCellCntrl;
using Ventrix::Monitor;

namespace {

constexpr double thickness = 0.1;

/// An upright body that passes through the whole of a plane case.
CFDGeometry::ClosedSurface upright(const Shape& shape, const Vector& shift = {})
{
    std::vector<CFDGeometry::Triangle> triangles = shape.getTriangles();
    for (CFDGeometry::Triangle& triangle : triangles)
        for (Point* corner : {&triangle.vertex0, &triangle.vertex1, &triangle.vertex2})
            *corner += shift;
    return CFDGeometry::ClosedSurface(triangles);
}

Ventrix::CompositeRegion& addShape(TestCase& c, const char* name, const CFDGeometry::ClosedSurface& body, bool hybrid,
                                   const Obstruction& obstruction = {})
{
    std::vector<int> cells = c.cutter().cellsIn(body.bounds());
    std::erase_if(cells, [&](int cell) { return !body.contains(c.grid().cellCentre(cell)); });
    Ventrix::CompositeRegion& object = c.addObstruction(name, cells, obstruction);
    if (hybrid)
        c.addHybridCells(object, body.triangles());
    return object;
}

TEST(HybridCellCutter, MeasuresAWedgeExactly)
{
    // It fills x + z < 1.5 of the unit cube, and leaves a triangle of air.
    const auto wedge = upright(Shape::prism({{-1, -1}, {2.5, -1}, {-1, 2.5}}, 1));
    const HybridCell record = cutHybridCell(wedge, {{0, 0, 0}, {1, 1, 1}}).value();
    EXPECT_THAT(record.objectAreaFractions,
                testing::Pointwise(testing::DoubleNear(1e-5), {1., .5, .875, .875, 1., .5}));
    EXPECT_THAT(record.vertexStatus, testing::ElementsAre(1, 1, 1, 1, 1, 0, 1, 0));
    EXPECT_NEAR(record.wallArea, std::sqrt(0.5), 1e-5);
    EXPECT_NEAR(record.wallDistance, std::sqrt(0.125) / 3, 1e-5);
    EXPECT_LT(distance(record.wallNormal, normalized(Vector{1, 0, 1})), 1e-9);
    EXPECT_FALSE(cutHybridCell(wedge, {{0, 1, 0}, {1, 2, 1}})) << "a cell that only touches it";

    // A small cell at the body's end: its corners there lie much nearer to that face than the body is large.
    EXPECT_THAT(cutHybridCell(wedge, {{0.742, 0.99, 0.75}, {0.752, 1, 0.76}}).value().vertexStatus,
                testing::ElementsAre(1, 0, 1, 0, 0, 0, 0, 0));
}

/// Laminar flow between plates at 30° to the grid, 0.5 apart, from the low x side of the box to the high one.
struct SlantedChannel : TestCase {
    static constexpr double length = 3, gap = 0.5, viscosity = 0.1, start = 0.213;
    const double cosine = std::sqrt(0.75), slope = 0.5 / cosine, height = gap / cosine;
    Ventrix::CompositeRegion* near;

    SlantedChannel(const Numerics& numerics, bool hybrid, int splitFaceOption = 1)
        : TestCase(boxLayout({{0, 0, 0}, {length, thickness, 2.75}}, {48, 1, 44}),
                   {.heat = false, .fluid = {.density = 1, .viscosity = viscosity}}, numerics)
    {
        const auto bank = [&](double z, double beyond) {
            return upright(Shape::prism({{-1, z - slope}, {4, z + 4 * slope}, {4, beyond}, {-1, beyond}}, thickness));
        };
        near = &addShape(*this, "Near", bank(start, -1), hybrid);
        addShape(*this, "Far", bank(start + height, 5), hybrid);
        project().features().hybridCells.splitFaceOption = splitFaceOption;
    }

    Rectangle mouth(Side side) const
    {
        const double z = side == Side::XLow ? start : start + length * slope;
        return inside({{0, 0, z}, {length, thickness, z + height}}, side);
    }
};

/// The pressure gradient, over the exact one.
double slantedChannelLoss(const Numerics& numerics, double reynolds, bool hybrid, int ranks = 1,
                          int splitFaceOption = 1)
{
    SlantedChannel c(numerics, hybrid, splitFaceOption);
    c.ranks = ranks;
    const double speed = reynolds * c.viscosity / c.gap;
    c.addFixedFlow("Inlet", c.mouth(Side::XLow), {.flow = speed * c.gap * thickness});
    c.addOpening("Outlet", c.mouth(Side::XHigh));
    const Results results = c.solve();

    // Least squares over the middle of the channel
    double count = 0, sumS = 0, sumP = 0, sumSS = 0, sumSP = 0;
    for (int cell = 0; cell < c.grid().cellCount(); ++cell) {
        const Point at = c.grid().cellCentre(cell);
        if (std::abs(at.x - c.length / 2) > 0.8 ||
            std::abs(at.z - c.start - c.slope * at.x - c.height / 2) > c.height / 4)
            continue;
        const double s = c.cosine * at.x + 0.5 * at.z, p = results.pressure(cell);
        ++count, sumS += s, sumP += p, sumSS += s * s, sumSP += s * p;
    }
    return (sumS * sumP - count * sumSP) / (count * sumSS - sumS * sumS) / (12 * c.viscosity * speed / (c.gap * c.gap));
}

using HybridCells = OnSolvers;

// Stair steps rub on less wall than a slanted one has; in hybrid cells the cut wall rubs with its own area and
// distance. Upwind convection across the slanted cells adds a loss of its own as the flow speeds up (docs/numerics.md),
// so the flow creeps, or is faster with central differences.
TEST_P(HybridCells, BringASlantedChannelNearerToItsExactLoss)
{
    for (const auto& [reynolds, scheme] : {std::pair{0.5, "FOU"}, {30.0, "CDS"}}) {
        const Numerics chosen = numerics({.terminationFactor = 0.03, .convectionScheme = scheme});
        const double stepped = slantedChannelLoss(chosen, reynolds, false),
                     cut = slantedChannelLoss(chosen, reynolds, true);
        verify(named("slanted-channel/" + std::string(scheme)), cut, 1, 0.75 * std::abs(stepped - 1));
        if (reynolds < 1) {
            EXPECT_NEAR(slantedChannelLoss(chosen, reynolds, true, 2), cut, 0.005);
        }
    }
}

TEST(SplitFaces, CarryTheFlowOfASlantedChannelOnOneRankAndOnTwo)
{
    const Numerics chosen{.terminationFactor = 0.03};
    const double loss = slantedChannelLoss(chosen, 0.5, true, 1, 0);
    verify("slanted-channel/split-faces", loss, 1, 0.75 * std::abs(slantedChannelLoss(chosen, 0.5, false) - 1));
    EXPECT_NEAR(slantedChannelLoss(chosen, 0.5, true, 2, 2), loss, 0.01);
}

// The near plate slides along itself, and the open ends hold no pressure, so that it drags half its speed's flow along.
// Its cut walls must drag the air as its steps do.
TEST(SlidingHybridCells, DragTheAirOfASlantedChannelAlong)
{
    constexpr double speed = 0.1; // Re 0.5
    const auto flowOf = [&](bool hybrid) {
        SlantedChannel c({.terminationFactor = 0.03}, hybrid);
        c.setMotion(*c.near, {.velocity = {speed * c.cosine, 0, speed * 0.5}});
        c.addOpening("Inlet", c.mouth(Side::XLow));
        const Ventrix::FaceRegion& outlet = c.addOpening("Outlet", c.mouth(Side::XHigh));
        return c.solve().monitor(outlet, Monitor::VolumeOutflow) / (0.5 * speed * c.gap * thickness);
    };
    const double stepped = flowOf(false), cut = flowOf(true);
    EXPECT_GT(stepped, 0.7);
    EXPECT_LT(std::abs(cut - 1), std::abs(stepped - 1));
}

struct CylinderInDuct : TestCase {
    static constexpr double diameter = 0.37, heat = 20, flow = 0.02;
    static constexpr Box duct{{0, 0, 0}, {2, thickness, 1}};

    CylinderInDuct(const Numerics& numerics, const Physics& physics, std::optional<SolidMaterial> material = {})
        : TestCase(boxLayout(duct, {40, 1, 20}), physics, numerics)
    {
        addShape(*this, "Pipe", upright(Shape::cylinder(diameter, thickness), {0.513, 0, 0.321}), true,
                 {.material = material, .heat = heat});
        addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = flow});
        outlet = &addOpening("Outlet", inside(duct, Side::XHigh));
    }

    void verifyHeatAndArea(const std::string& name)
    {
        const Results results = solve();
        const Fluid air;
        verifyRelative(name + "/heat",
                       (results.monitor(*outlet, Monitor::MeanOutflowTemperature) - 20) * flow * air.density *
                           air.specificHeat,
                       heat, 0.01);
        double area = 0;
        for (const HybridCell& record : results.project().GetHybridCellCntrl()->hybridCells)
            area += record.wallArea;
        verifyRelative(name + "/area", area, std::numbers::pi * diameter * thickness, 0.01);
    }

    const FaceRegion* outlet;
};

const Physics thickAir{.fluid = {.viscosity = 5e-3, .conductivity = 5}};

TEST_P(HybridCells, LetAHeatedCylinderKeepItsAreaAndGiveAllItsHeatToTheAir)
{
    for (const int ranks : {1, 2}) {
        CylinderInDuct c(numerics(), thickAir);
        c.ranks = ranks;
        c.verifyHeatAndArea(named("cylinder/ranks-" + std::to_string(ranks)));
    }
    CylinderInDuct(numerics(), {.turbulenceModel = "Standard_KE"}).verifyHeatAndArea(named("cylinder/turbulent"));
}

INSTANTIATE_ON_BOTH_GRIDS(HybridCells);

/// A hybrid cell's wall lies at its own distance: a fully rough law takes that distance as it is.
TEST(HybridCellWalls, OfAFullyRoughObjectTakeTheirOwnDistance)
{
    constexpr float roughness = 2e-3f;
    CylinderInDuct c({.gridKind = Ventrix::GridKind::Structured}, {.turbulenceModel = "Standard_KE"});
    for (Ventrix::Friction* surface : c.project().attributes().all<Ventrix::Friction>()) {
        surface->roughnessType = Ventrix::Friction::RoughnessType::FullyRough;
        surface->roughnessLength = roughness;
    }
    c.write();
    Ventrix::Project project(c.store);
    project.Read();
    project.SetMode(Ventrix::RunMode::NoSolverData);
    project.Init();

    int walls = 0;
    for (const auto& wall : project.GetHybridCellCntrl()->ownCellRegions)
        for (std::size_t i = 0; i < wall->cells.size(); ++i) {
            if (wall->grid->isSolidCell(wall->airCell(i)))
                continue;
            const double root = 0.435 / std::log((wall->wallDistances[i] + roughness) / roughness);
            EXPECT_NEAR(wall->wallFriction[i], root * root, 1e-4 * root * root) << i;
            ++walls;
        }
    EXPECT_GT(walls, 10);
}

TEST(HybridCellsOfASolid, PassItsHeatToTheAir)
{
    CylinderInDuct({}, thickAir, SolidMaterial{.conductivity = 50}).verifyHeatAndArea("cylinder/solid");
}

TEST(HybridCellFiles, ReadBackInBothFormsAndRefuseToBeCutShort)
{
    for (const bool binary : {true, false}) {
        CylinderInDuct c({}, {});
        c.project().settings().binaryOutput = binary;
        c.project().features().hybridCells.splitFaceOption = 0;
        c.write();
        const HybridCellCntrl& given = *c.project().GetHybridCellCntrl();
        given.writeHybridCellsFile(c.folder / "cells");
        Ventrix::Project project(c.store);
        project.Read();
        HybridCellCntrl& read = *project.GetHybridCellCntrl();
        EXPECT_EQ(read.objectSurfaceIds, given.objectSurfaceIds);
        EXPECT_EQ(read.objectSurfaces.at(0).faces, given.objectSurfaces[0].faces);
        EXPECT_GT(read.splitFaceCount(), 0);
        EXPECT_EQ(read.grid().faceCount(), c.grid().faceCount() + read.splitFaceCount());
        EXPECT_THROW(read.writeSplitFaces(c.folder / "cells/no/folder", read.grid()), std::runtime_error);

        read.readHybridCellsFile(c.folder / "cells");
        ASSERT_EQ(read.hybridCells.size(), given.hybridCells.size());
        const HybridCell &last = read.hybridCells.back(), &original = given.hybridCells.back();
        EXPECT_EQ(last.triangles, original.triangles);
        EXPECT_EQ(last.vertexStatus, original.vertexStatus);
        EXPECT_NEAR(last.wallDistance, original.wallDistance, 1e-15);

        for (const std::string& path : {c.store.getHybridCellsFileName(), c.store.getObjectMeshSurfacesFileName()}) {
            const std::string whole = readFile(path);
            writeFile(path, whole.substr(0, whole.size() - 4));
            EXPECT_THROW(Ventrix::Project(c.store).Read(), std::runtime_error) << path;
            writeFile(path, whole);
        }
    }
}

TEST(HybridCellRegion, BlowsItsFlowInThroughASlantedWall)
{
    const Box duct{{0, 0, 0}, {1, thickness, 0.5}};
    for (const int ranks : {1, 2}) {
        TestCase c(boxLayout(duct, {10, 1, 5}), thickAir, {.gridKind = Ventrix::GridKind::Structured});
        c.ranks = ranks;
        c.project().features().hybridCells.enabled = true;
        HybridCellCntrl& control = *c.project().GetHybridCellCntrl();
        const auto wall = upright(Shape::prism({{-1, 0}, {0.02, 0}, {0.07, 0.5}, {-1, 0.5}}, thickness));
        control.objectSurfaces.emplace_back(wall.triangles(), 1e-9);
        const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
        c.finish();

        auto& inlet = c.project().GetRegionCntrl().topRegion().add<Ventrix::HybridCellRegion>();
        inlet.name = "Inlet";
        for (const int cell : c.cutter().cellsIn({{0, 0, 0}, {0.1, thickness, 0.5}})) {
            inlet.items.push_back(static_cast<int>(control.hybridCells.size()));
            HybridCell& record =
                control.hybridCells.emplace_back(cutHybridCell(wall, c.grid().cellBounds(cell)).value());
            record.cell = cell;
            record.surface = 0;
        }
        c.attach<Ventrix::FixFlow>(inlet).flowValue = 0.01f;
        Ventrix::Environment& outside = c.attachEnvironment(inlet);
        outside.entryFor("X Velocity")->initialValue = 0.2f;
        outside.entryFor("Temperature")->initialValue = 30.0f;
        for (const char* name : {"X Velocity", "Y Velocity", "Z Velocity"})
            c.variable(name).falseTimeStep = 1;
        c.project().PrepareRegions();

        const Results results = c.solve();
        EXPECT_NEAR(results.velocity(0, results.cellAt({0.85, 0.05, 0.25})), 0.2, 0.004);
        EXPECT_NEAR(results.monitor(outlet, Monitor::MeanOutflowTemperature), 30, 0.1);
    }
}

/// Laminar flow between plates along x, 0.4 apart, whose walls lie `offset` above the domain's floor and below its
/// ceiling, inside the first and last rows of cells. The plates are hybrid cells of regions of their own, as a model
/// brings them; with no offset the domain's floor and ceiling are the walls. Returns the pressure gradient over the
/// exact one.
double flatChannelLoss(double offset)
{
    constexpr double height = 0.5, viscosity = 0.1, speed = 0.1, row = height / 10; // Re 0.4
    const Box box{{0, 0, 0}, {1.5, thickness, height}};
    TestCase c(boxLayout(box, {30, 1, 10}), {.heat = false, .fluid = {.density = 1, .viscosity = viscosity}},
               {.terminationFactor = 0.01, .gridKind = Ventrix::GridKind::Structured});
    const double gap = height - 2 * offset, openFrom = offset > 0 ? row : 0;
    if (offset == 0)
        c.addWalls("Plates", std::array{Side::ZLow, Side::ZHigh});
    c.addFixedFlow("Inlet", inside({{0, 0, openFrom}, {1.5, thickness, height - openFrom}}, Side::XLow),
                   {.flow = speed * gap * thickness});
    c.addOpening("Outlet", inside({{0, 0, openFrom}, {1.5, thickness, height - openFrom}}, Side::XHigh));
    if (offset > 0) {
        c.project().features().hybridCells.enabled = true;
        HybridCellCntrl& control = *c.project().GetHybridCellCntrl();
        const std::array plates{
            upright(Shape::prism({{-1, -1}, {3, -1}, {3, offset}, {-1, offset}}, thickness)),
            upright(Shape::prism({{-1, height - offset}, {3, height - offset}, {3, 2}, {-1, 2}}, thickness))};
        for (const auto& plate : plates)
            control.objectSurfaces.emplace_back(plate.triangles(), 1e-9);
        c.finish();
        auto& walls = c.project().GetRegionCntrl().topRegion().add<Ventrix::HybridCellRegion>();
        walls.name = "Plates";
        for (int surface = 0; surface < 2; ++surface)
            // Every cell that a plate cuts, also those whose centre lies in the air above its wall.
            for (const int cell : c.cutter().cellsTouching(plates[surface].bounds()))
                if (std::optional<HybridCell> record = cutHybridCell(plates[surface], c.grid().cellBounds(cell))) {
                    walls.items.push_back(static_cast<int>(control.hybridCells.size()));
                    HybridCell& added = control.hybridCells.emplace_back(std::move(*record));
                    added.cell = cell;
                    added.surface = surface;
                }
        c.attach<Ventrix::Friction>(walls);
        c.project().PrepareRegions();
    }
    const Results results = c.solve();
    const int upstream = results.cellAt({0.55, 0.05, 0.26}), downstream = results.cellAt({0.95, 0.05, 0.26});
    return (results.pressure(upstream) - results.pressure(downstream)) / 0.4 /
           (12 * viscosity * speed / (gap * gap));
}

// A plate whose wall lies a hair above a grid line closes the faces of the cells that it cuts. The face velocity above
// it is sheared against the closed, still faces below, as by a wall at their centres: the loss of a channel 0.45 wide,
// (0.4 / 0.45)^3 of the exact one. Were it sheared only against open faces, the plate would let the air slip past.
// A wall through the middle of the cells leaves their faces half open; their velocity, taken at the centres of the
// cells, is held by the friction of a wall a quarter of a cell from it, that is a quarter of a cell above the
// domain's floor: the loss of a channel 0.475 wide, (0.45 / 0.475)^3 of the exact one.
TEST(HybridCellRegions, ShearTheAirAgainstTheFacesThatTheirWallsClose)
{
    verify("flat-channel/grid-lines", flatChannelLoss(0), 1, 0.03);
    verify("flat-channel/closed-row", flatChannelLoss(0.05 * (1 - 2e-5)), std::pow(0.4 / 0.45, 3), 0.03);
    verify("flat-channel/half-open-row", flatChannelLoss(0.025), std::pow(0.45 / 0.475, 3), 0.03);
}

// Where the structured grid solves hybrid cells, a grille's loss takes the viscosity of the air at its temperature.
TEST(StructuredHybridCells, GiveAGrilleTheViscosityOfTheWarmAir)
{
    const Box duct{{0, 0, 0}, {2, 0.4, 0.4}};
    constexpr double flow = 0.004, factor = 2, viscosity = 1e-3;
    TestCase c(boxLayout(duct, {20, 4, 4}), {.fluid = {.viscosity = viscosity}, .ambientTemperature = 60},
               {.gridKind = Ventrix::GridKind::Structured});
    addShape(c, "Post", upright(Shape::cylinder(0.15, 0.4), {1.6, 0, 0.2}), true);
    c.project().firstMaterial()->viscosity.setCurvePoints({{0, factor}, {100, factor}}, c.project().attributes());
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {.flow = flow, .temperature = 60});
    const auto& grille = c.addGrille("Grille", outside({duct.min, {1, 0.4, 0.4}}, Side::XHigh),
                                     {.openArea = 0.5, .holeDiameter = 0.002});
    c.addOpening("Outlet", inside(duct, Side::XHigh));
    const Results results = c.solve();

    const Ventrix::FaceLossLaw law = grille.attribute<Ventrix::FaceResistance>()->law(true);
    const auto dropWith = [&](double mu) {
        return law.loss(static_cast<float>(flow / 0.16), 1.19f, static_cast<float>(mu)).drop;
    };
    ASSERT_GT(dropWith(factor * viscosity), 1.2 * dropWith(viscosity)) << "the loss is not viscous enough to tell";
    const auto pressureAt = [&](double x) { return results.pressure(results.cellAt({x, 0.15, 0.15})); };
    verifyRelative("hybrid-cells/grille-viscosity", pressureAt(0.95) - pressureAt(1.05), dropWith(factor * viscosity),
                   0.02);
}

TEST(HybridCellsOfAModel, KeepTheMoistureOfTheAirThatPassesThem)
{
    GeneratedModel m(roomModel(
        "Maximum_Cell_Size='0.1' Grid_Type='Structured' Hybrid_Cells='Yes' Solve_Humidity='Yes' "
        "Ambient_Temperature='20' Number_of_Iterations='500'",
        "Width='2' Height='0.3' Depth='1'",
        "<Vent Name='Inlet' Height='0.3' Depth='1' Flow_Rate='0.1'/><Vent Name='Outlet' X_Location='2' Height='0.3' "
        "Depth='1'/><Solid_Obstruction Name='Drum' X_Location='0.57' Z_Location='0.31' Shape='Cylinder' "
        "Diameter='0.37' Height='0.3'/>"));
    m.solve();
    const Results results(m.store);
    const auto moistureAt = [&](double x) { return results.value("Humidity", results.cellAt({x, 0.15, 0.5})); };
    verifyRelative("hybrid-cells/moisture", moistureAt(1.2), moistureAt(0.05), 0.001);
}

TEST(HybridCellsOfAModel, CutATurnedObstructionAndOneFromAnStlFile)
{
    const TempDir folder;
    const auto stl = [&](std::size_t facets) {
        auto triangles = Shape::prism({{0, 0}, {400, 0}, {0, 300}}, 200).getTriangles();
        triangles.resize(facets);
        CFDGeometry::TriangleSurface(triangles).writeFile(folder / "wedge.stl");
    };
    const std::string xml = roomModel("Maximum_Cell_Size='0.1' Hybrid_Cells='Yes'", "Width='2' Height='0.6' Depth='1'",
                                      "<Wall Name='Cold' Side='Left' Temperature='20'/>"
                                      "<Solid_Obstruction Name='Box' X_Location='0.3' Y_Location='0.2' "
                                      "Z_Location='0.3' Width='0.4' Height='0.2' Depth='0.3' "
                                      "Angle='30'/><Solid_Obstruction Name='Wedge' X_Location='1.2' Y_Location='0.2' "
                                      "Z_Location='0.3' STL_Unit='1 mm' "
                                      "STL_File='" +
                                          (folder / "wedge.stl") + "'/>");
    stl(8);
    GeneratedModel m(xml);
    m.solve(GeneratedModel::Convergence::Optional);
    const Results results(m.store);
    std::array<double, 2> areas{};
    for (const HybridCell& record : results.project().GetHybridCellCntrl()->hybridCells)
        areas.at(record.surface) += record.wallArea;
    EXPECT_NEAR(areas[0], 1.4 * 0.2, 0.01);
    EXPECT_NEAR(areas[1], 0.5 * 0.2, 0.005); // its other sides lie along the grid

    stl(7);
    EXPECT_THAT(GeneratedModel::textOf(GeneratedModel(xml).check()), testing::HasSubstr("Wedge"));
}

} // namespace
