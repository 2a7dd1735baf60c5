// The true surfaces of objects, and how they reach the radiation.

#include "CFDGeometry/Shapes/Polygon.h"
#include "RadiationCases.h"
#include "RayTracing/RayTracerGeometry.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/Radiation/ClosestPointFinder.h"
#include "Ventrix/Radiation/RadiationGeometryBuilder.h"
#include "Ventrix/Radiation/RegionShapes.h"
#include "Ventrix/Radiation/SurfaceGaps.h"
#include "Ventrix/Radiation/SurfaceMeshMaker.h"
#include "Ventrix/Regions/ObjectField.h"

#include <fmt/format.h>

#include <functional>
#include <numbers>
#include <random>

namespace {

using namespace CFDGenerator;
using namespace Support;
using namespace Ventrix;
using CFDGeometry::MeshSurface;
using CFDGeometry::Triangle;

TEST(ClosestPoint, BothFindersAgreeWithALookAtEveryPoint)
{
    std::mt19937 random;
    std::uniform_real_distribution<double> coordinate(0, 10);
    const auto draw = [&] { return Point{coordinate(random), coordinate(random), coordinate(random)}; };
    const Vector up{0, 1, 0};
    ClosestPointFinderKdTree tree;
    ClosestPointFinder list({}, normalized(Vector{1, 1, 1}));
    const auto any = [](int) { return true; };
    EXPECT_EQ(tree.findClosest({}, up, any), -1);

    std::vector<Point> points(300);
    std::ranges::generate(points, draw);
    for (IClosestPointFinder* finder : std::array<IClosestPointFinder*, 2>{&tree, &list}) {
        for (int i = 0; i < std::ssize(points); ++i)
            finder->addPoint(points[i], up, i);
        finder->build();
        for (int query = 0; query < 100; ++query) {
            const Point at = draw();
            const auto nearest = std::ranges::min_element(points, {}, [&](const Point& p) { return distance(p, at); });
            EXPECT_EQ(finder->findClosest(at, up, any), nearest - points.begin());
        }
    }
    EXPECT_EQ(list.findClosest({}, up, [](int i) { return i == 17; }), 17);
    EXPECT_EQ(tree.findClosest({}, {1, 0, 0}, any), -1);
    tree.addPoint(points[5], -up, 1000);
    tree.build();
    EXPECT_EQ(tree.findClosest(points[5], -up, any), 1000);
    EXPECT_EQ(tree.findClosest(points[5], up, any), 5);
}

// A query at x = 0.6 facing along y, between polygons at x = 0 and x = 1 that face some degrees away from it. The
// nearer one is taken unless it faces more than 45° away while the one met before it faces within 45°. The walk meets
// the polygon at x = 1 first, the child of the node at x = 0; mirrored, it meets the one at x = 0 first.
TEST(ClosestPoint, ANearerPointThatFacesBadlyDoesNotDisplaceOneMetBeforeItThatFacesWell)
{
    const auto facing = [](double degrees) {
        const double angle = degrees * std::numbers::pi / 180;
        return Vector{std::sin(angle), std::cos(angle), 0};
    };
    const struct {
        double atZero, atOne; // degrees off the query's normal
        int expected, mirrored; // 0 for the polygon at x = 0, 1 for that at x = 1
    } cases[] = {
        {0, 60, 1, 0},  // met first, the nearer is kept; met after, it does not displace the other
        {0, 30, 1, 1},  // both face well
        {50, 60, 1, 1}, // both face badly
        {60, 0, 1, 1},  {0, 85, -1, 0}, // the nearer, kept, is no match
        {85, 85, -1, -1},
    };
    for (const auto& c : cases)
        for (const bool mirrored : {false, true}) {
            const double side = mirrored ? -1 : 1;
            ClosestPointFinderKdTree tree;
            tree.addPoint({side, 0, 0}, facing(c.atOne), 1);
            tree.addPoint({0, 0, 0}, facing(c.atZero), 0);
            tree.build();
            EXPECT_EQ(tree.findClosest({0.6 * side, 0, 0}, facing(0), [](int) { return true; }),
                      mirrored ? c.mirrored : c.expected)
                << c.atZero << "° and " << c.atOne << "°" << (mirrored ? ", mirrored" : "");
        }
}

TEST(SurfaceGaps, AreMergedAndJoined)
{
    // A square in one cell meets two halves in the next: one corner is 0.5 % off, and one lies on the square's edge.
    const auto grid = buildGrid(boxLayout({{0, 0, 0}, {2, 1, 1}}, {2, 1, 1}));
    MeshSurface surface;
    surface.vertices = {{0, 0, 0}, {1, 0, 0},  {1, 1, 0},  {0, 1, 0}, {1.005, 0, 0},
                        {2, 0, 0}, {2, .5, 0}, {1, .5, 0}, {2, 1, 0}, {1.02, 1, 0}};
    surface.faces = {{0, 1, 2, 3}, {4, 5, 6, 7}, {7, 6, 8, 9}, {1, 4, 5}};
    surface.faceIds = {0, 1, 1, -1};
    closeSurfaceGaps(surface, *grid);
    EXPECT_EQ(surface.faces, (std::vector<MeshSurface::Face>{{0, 1, 7, 2, 3}, {1, 5, 6, 7}, {7, 6, 8, 9}}));
    EXPECT_EQ(surface.faceIds.size(), 3);
}

/// A slope of 45° along z, through the steps of a wedge that fills the cells below x + y = 1.
const std::vector<Triangle> slope =
    CFDGeometry::polygonTriangles(std::array<Point, 4>{{{1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 0, 1}}});

bool isInWedge(const Point& point)
{
    return point.x + point.y < 1.01;
}

ObjectField stepsOfWedge(const ComputationalGrid& grid, int objectIndex)
{
    ObjectField field{.objectIndex = objectIndex};
    for (int face = 0; face < grid.faceCount(); ++face)
        if (const auto [low, high] = grid.faceCells(face);
            low >= 0 && high >= 0 && isInWedge(grid.cellCentre(low)) && !isInWedge(grid.cellCentre(high))) {
            field.elements.push_back({static_cast<int>(field.vertices.size())});
            field.vertices.push_back(grid.faceCentre(face));
            field.elementNormals.emplace_back()[grid.faceDirection(face)] = 1;
            field.elementValues.push_back(face);
            field.elementFaces.push_back(face);
        }
    return field;
}

TEST(SurfaceMeshMaker, GivesEachPieceTheGridFaceThatItLiesOver)
{
    for (const bool structured : {false, true}) {
        const TempStore place;
        place.store.create();
        Project project(place.store);
        const GridLayout layout = boxLayout(unitCube, {4, 4, 2});
        if (structured) {
            project.SetComputationalGrid(std::make_unique<StructuredGrid>(layout.nodes));
            project.GetComputationalGridPtr()->setUp(false);
        } else {
            project.SetComputationalGrid(buildGrid(layout));
        }
        const ComputationalGrid& grid = *project.GetComputationalGridPtr();
        ObjectField untouched = stepsOfWedge(grid, 3), made = untouched, read = untouched;
        SurfaceMeshMaker{project}.makeSurfaceMesh(untouched);
        EXPECT_EQ(untouched.elements, made.elements);

        SurfaceMeshMaker{.project = project, .surface = {slope, 1e-9}, .writeGeometryFile = true}.makeSurfaceMesh(made);
        SurfaceMeshMaker{project}.makeSurfaceMesh(read);
        for (const ObjectField& field : {made, read}) {
            double area = 0;
            for (int i = 0; i < std::ssize(field.elements); ++i) {
                std::vector<Point> corners;
                for (const int vertex : field.elements[i])
                    corners.push_back(field.vertices[vertex]);
                area += CFDGeometry::polygonArea(corners);
                EXPECT_LT(distance(field.elementCentre(i), grid.faceCentre(field.elementFaces[i])), 0.45);
                EXPECT_EQ(field.elementValues[i], field.elementFaces[i]);
            }
            EXPECT_NEAR(area, std::sqrt(2), 0.002);
        }
    }
}

TEST(RadiationGeometry, TakesTheOutlineOrTheTrueSurfaceBeforeTheSteps)
{
    enum class Source { Steps, Outline, ObjectFile, Remeshed };
    for (const Source source : {Source::Steps, Source::Outline, Source::ObjectFile, Source::Remeshed}) {
        TestCase c(boxLayout(unitCube, {4, 4, 2}), {.flow = false});
        std::vector<int> cells = c.cutter().cellsIn(unitCube);
        std::erase_if(cells, [&](int cell) { return !isInWedge(c.grid().cellCentre(cell)); });
        const Region& wedge = c.addObstruction("Wedge", cells, {});
        c.addWalls("Walls");
        HeatRadiationSettings& settings = c.project().features().heatRadiation = byRays();
        settings.useGeometricalOutline = true;
        settings.useRemeshing = source == Source::Remeshed;
        c.write();
        if (source == Source::Outline) {
            RayTracing::RayTracerGeometry outline;
            outline.addSurface(wedge.GetMember(1)->index, slope, "Slope", 1);
            outline.Write(c.store.getGeometryOutlineFileName());
        } else if (source != Source::Steps) {
            ObjectField field = stepsOfWedge(c.grid(), wedge.index);
            SurfaceMeshMaker{.project = c.project(), .surface = {slope, 1e-9}, .writeGeometryFile = true}
                .makeSurfaceMesh(field);
        }

        const RadiationSurface surface = prepared(c)->GetRadiation().heat.surfaces().front();
        EXPECT_NEAR(surface.area, source == Source::Steps ? 1.5 : std::sqrt(2), 0.002) << static_cast<int>(source);
        auto traced = RayTracing::RayTracerGeometry::Read(c.store.getFileName("radoutline.mobj"));
        EXPECT_NEAR(traced.getTrianglesOfRegion(surface.regionIndex).totalArea(), surface.area, 0.002);
        EXPECT_NEAR(surface.normal.x, source == Source::Steps ? 0 : std::sqrt(0.5), 1e-3);
    }
}

/// The true surface of a plate in x = 0.5 from 0.25 to 0.75 in y and z, facing +x: in quarters, as the grid's faces lie.
void writeInQuarters(TestCase& c, const Region& plate)
{
    MeshSurface quarters;
    for (const double y : {0.25, 0.5})
        for (const double z : {0.25, 0.5}) {
            const int first = static_cast<int>(quarters.vertices.size());
            quarters.vertices.insert(quarters.vertices.end(),
                                     {{0.5, y, z}, {0.5, y + 0.25, z}, {0.5, y + 0.25, z + 0.25}, {0.5, y, z + 0.25}});
            quarters.faces.push_back({first, first + 1, first + 2, first + 3});
        }
    c.store.geometryStore().create();
    quarters.writeFile(objectGeometryFileName(c.project(), plate.index));
}

TEST(RadiationGeometry, ASideOfAPlateFromTheOutlineKeepsItsPiecesOfTheTrueSurfaceFromItsPartner)
{
    TestCase c(boxLayout(unitCube, {4, 4, 4}), {.flow = false});
    const Box plate{{0.5, 0.25, 0.25}, {0.5, 0.75, 0.75}};
    CompositeRegion& partition = c.addPartition("Partition", {plate, 0, 1});
    c.addWalls("Walls");
    c.project().features().heatRadiation = byRays();
    c.project().features().heatRadiation.useGeometricalOutline = true;
    c.write();
    const std::vector<Triangle> square = CFDGeometry::polygonTriangles(
        std::array<Point, 4>{{{0.5, 0.25, 0.25}, {0.5, 0.75, 0.25}, {0.5, 0.75, 0.75}, {0.5, 0.25, 0.75}}});
    RayTracing::RayTracerGeometry outline;
    const int front = partition.GetMember(0)->index, back = partition.GetMember(1)->index;
    outline.addSurface(front, square, "Front", 1);
    outline.Write(c.store.getGeometryOutlineFileName());
    writeInQuarters(c, partition);

    prepared(c);
    auto traced = RayTracing::RayTracerGeometry::Read(c.store.getFileName("radoutline.mobj"));
    EXPECT_NEAR(traced.getTrianglesOfRegion(front).totalArea(), 0.25, 1e-6);
    // Only the pieces that face the way the back does: the others belong to the front.
    const CFDGeometry::TriangleSurface& backs = traced.getTrianglesOfRegion(back);
    EXPECT_NEAR(backs.totalArea(), 0.25, 0.002);
    for (const Triangle& triangle : backs.triangles)
        EXPECT_NEAR(triangle.normal.x, backs.triangles.front().normal.x, 1e-9);
}

TEST(RadiationGeometry, AnObjectWithAFlowBoundaryKeepsItsOpenFacesFromTheOnesThatBlock)
{
    // The wedge's steps along y are open, and those along x block and radiate; the slope faces both.
    for (const bool withVent : {false, true}) {
        TestCase c(boxLayout(unitCube, {4, 4, 2}), {.flow = false});
        std::vector<int> cells = c.cutter().cellsIn(unitCube);
        std::erase_if(cells, [&](int cell) { return !isInWedge(c.grid().cellCentre(cell)); });
        std::array<std::vector<FaceSide>, 2> steps;
        for (const FaceSide& side : c.cutter().surfaceOf(cells))
            if (const int axis = c.grid().faceDirection(side.face); axis < 2)
                steps[axis].push_back(side);
        const FaceRegion* blocking = nullptr;
        const CompositeRegion& wedge = c.addComposite("Wedge", [&] {
            c.attach<Blockage>(c.addVolume("Body", cells));
            c.addFaces("Open steps", steps[1]);
            FaceRegion& alongX = c.addFaces("Steps", steps[0]);
            c.attach<Blockage>(alongX);
            blocking = &alongX;
            if (withVent)
                c.attach<FixFlow>(c.addFaces("Vent", c.cutter().facesOn({{{1, 0.75, 0}, {1, 1, 1}}, 0, -1})));
        });
        c.addWalls("Walls");
        c.project().features().heatRadiation = byRays();
        c.write();
        ObjectField field = stepsOfWedge(c.grid(), wedge.index);
        SurfaceMeshMaker{.project = c.project(), .surface = {slope, 1e-9}, .writeGeometryFile = true}
            .makeSurfaceMesh(field);

        prepared(c);
        auto traced = RayTracing::RayTracerGeometry::Read(c.store.getFileName("radoutline.mobj"));
        // Without the vent the open steps are left out of the object's surface, and the whole slope faces the others.
        // With it they stay, and take the pieces in the cells where both steps meet, as they are listed first.
        EXPECT_NEAR(traced.getTrianglesOfRegion(blocking->index).totalArea(), std::sqrt(2) / (withVent ? 4 : 1), 0.002)
            << withVent;
    }
}

TEST(RadiationGeometry, APlateWithACoreTakesItsTrueSurfaceOnOneSide)
{
    TestCase c(boxLayout(unitCube, {4, 4, 4}), {.flow = false});
    const CompositeRegion& partition = c.addPartition("Partition", {{{0.5, 0.25, 0.25}, {0.5, 0.75, 0.75}}, 0, 1});
    c.addWalls("Walls");
    c.project().features().heatRadiation = byRays();
    c.write();
    writeInQuarters(c, partition);

    prepared(c);
    auto traced = RayTracing::RayTracerGeometry::Read(c.store.getFileName("radoutline.mobj"));
    // The front faces the way the true surface does. The back does not get the surface turned round: only an object of
    // two sides and nothing else is taken as one seen from both.
    const CFDGeometry::TriangleSurface& front = traced.getTrianglesOfRegion(partition.GetMember(0)->index);
    const CFDGeometry::TriangleSurface& back = traced.getTrianglesOfRegion(partition.GetMember(1)->index);
    EXPECT_NEAR(front.totalArea(), 0.25, 1e-6);
    EXPECT_GT(front.triangleCount(), 2);
    EXPECT_EQ(back.triangleCount(), 2);
    EXPECT_NEAR(back.totalArea(), 0.25, 1e-9);
    for (const Triangle& triangle : front.triangles)
        EXPECT_NEAR(triangle.normal.x, 1, 1e-9);
    for (const Triangle& triangle : back.triangles)
        EXPECT_NEAR(triangle.normal.x, -1, 1e-9);
}

TEST(RadiationGeometry, EachSideOfATwoSidedObjectStandsOffAlongItsNormal)
{
    // A plate, two walls that make one object and are each other's other side, and the other four walls as a second
    // object, whose walls have none.
    TestCase c(boxLayout(unitCube, {4, 4, 4}), {.flow = false});
    const CompositeRegion& plate = c.addPartition("Partition", {{{0.5, 0.25, 0.25}, {0.5, 0.75, 0.75}}, 0, 1});
    const CompositeRegion& ends = c.addWalls("Ends", std::array{Side::YLow, Side::YHigh});
    const CompositeRegion& sides = c.addWalls("Sides", std::array{Side::XLow, Side::XHigh, Side::ZLow, Side::ZHigh});
    c.project().features().heatRadiation = byRays();
    prepared(c);
    auto traced = RayTracing::RayTracerGeometry::Read(c.store.getFileName("radoutline.mobj"));

    constexpr double offset = 1e-5;
    const auto expectStandOff = [&](const Region& region, double expected) {
        const std::vector<Triangle>& triangles = traced.getTrianglesOfRegion(region.index).triangles;
        ASSERT_FALSE(triangles.empty()) << region.name;
        for (const Triangle& triangle : triangles) {
            // Every face of the grid lies on a plane at a multiple of 0.25 m.
            const Vector& n = triangle.normal;
            const int axis = std::abs(n.x) > 0.5 ? 0 : std::abs(n.y) > 0.5 ? 1 : 2;
            const double at = triangle.vertex0[axis], plane = std::round(at * 4) / 4;
            EXPECT_NEAR((at - plane) * (n[axis] > 0 ? 1 : -1), expected, 1e-9)
                << region.name;
        }
    };
    for (const int side : {0, 1})
        expectStandOff(*plate.GetMember(side), offset);
    for (const auto& wall : ends.GetMembers())
        expectStandOff(*wall, offset);
    for (const auto& wall : sides.GetMembers())
        expectStandOff(*wall, 0);
}

TEST(RadiationGeometry, SaysSoForAPolygonOfTwoCornersAndLeavesItOut)
{
    TestCase c(boxLayout(unitCube, {4, 4, 4}), {.flow = false});
    const int index = c.addPartition("Partition", {{{0.5, 0.25, 0.25}, {0.5, 0.75, 0.75}}, 0, 1}).GetMember(0)->index;
    const auto project = prepared(c);
    const FaceRegion* front = project->GetRegionCntrl().region(index)->asFace();
    const FaceGeometry face = polygonOfFace(*front, 0);
    ObjectField field;
    field.vertices = face.vertices;
    field.elements = {{0, 1}, {0, 1, 2, 3}};
    field.elementNormals = {face.normal, face.normal};
    field.elementFaces = {front->faces[0], front->faces[0]};

    testing::internal::CaptureStderr();
    RayTracing::RayTracerGeometry triangles = shareOutAmong(std::array{front}, field);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Degenerate polygon in object field\n");
    EXPECT_NEAR(triangles.getTrianglesOfRegion(index).totalArea(), 0.0625, 1e-9);
}

TEST(RadiationGeometry, APolygonGoesToTheSideWhoseCellItFaces)
{
    TestCase c(boxLayout(unitCube, {4, 4, 4}), {.flow = false});
    const CompositeRegion& partition = c.addPartition("Partition", {{{0.5, 0.25, 0.25}, {0.5, 0.75, 0.75}}, 0, 1});
    const int frontIndex = partition.GetMember(0)->index, backIndex = partition.GetMember(1)->index;
    const auto project = prepared(c);
    FaceRegion& front = *project->GetRegionCntrl().region(frontIndex)->asFace();
    const FaceRegion& back = *project->GetRegionCntrl().region(backIndex)->asFace();
    // The side's cell lies the way that it faces.
    const Vector towardsFront = polygonOfFace(front, 0).normal;
    ASSERT_EQ(polygonOfFace(back, 0).normal, -towardsFront);

    // An outside surface faces away from its cell, but a piece that faces into the other side's cell is the other's.
    // A piece along the plate faces neither: it goes to the side listed first.
    struct Case {
        bool outsideFront;
        Vector normal;
        bool backFirst;
        int expected;
    };
    for (const auto& [outsideFront, normal, backFirst, expected] :
         {Case{false, towardsFront, false, frontIndex}, Case{false, -towardsFront, false, backIndex},
          Case{true, towardsFront, false, frontIndex}, Case{true, -towardsFront, false, backIndex},
          Case{false, {0, 1, 0}, false, frontIndex}, Case{false, {0, 1, 0}, true, backIndex}}) {
        front.outsideSurface = outsideFront;
        ObjectField field;
        field.vertices = polygonOfFace(front, 0).vertices;
        field.elements = {{0, 1, 2, 3}};
        field.elementNormals = {normal};
        field.elementFaces = {front.faces[0]};
        const FaceRegion* first = &front;
        const std::array<const FaceRegion*, 2> sides = backFirst ? std::array{&back, first} : std::array{first, &back};
        RayTracing::RayTracerGeometry triangles = shareOutAmong(sides, field);
        const std::string label = fmt::format("{} {} {} {} {}", outsideFront, normal.x, normal.y, normal.z, backFirst);
        ASSERT_EQ(triangles.getNumSurfaces(), 1) << label;
        EXPECT_TRUE(triangles.containsRegionId(expected)) << label;
        EXPECT_NEAR(triangles.getTrianglesOfRegion(expected).totalArea(), 0.0625, 1e-9);
    }
}

} // namespace

namespace {

/// Slopes along x + y and across a corner at x + y + z, and a block in the middle whose faces face every way.
TEST(RadiationGeometry, RemeshesToAnEighthOfTheOutlineOrOfTheBoxOfAClosedRegion)
{
    constexpr double block = 0.5;
    const std::array<std::function<bool(const Point&)>, 3> shapes{
        [](const Point& p) { return p.x + p.y < 1.01; }, [](const Point& p) { return p.x + p.y + p.z < 1.01; },
        [](const Point& p) {
            return std::max({std::abs(p.x - 0.5), std::abs(p.y - 0.5), std::abs(p.z - 0.5)}) < block / 2 + 0.01;
        }};
    for (std::size_t kind = 0; kind < shapes.size(); ++kind) {
        TestCase c(boxLayout(unitCube, {8, 8, 8}), {.flow = false});
        std::vector<int> cells = c.cutter().cellsIn(unitCube);
        std::erase_if(cells, [&](int cell) { return !shapes[kind](c.grid().cellCentre(cell)); });
        const CompositeRegion& object = c.addObstruction("Object", cells, {});
        c.addWalls("Walls");
        const auto project = prepared(c);
        const FaceRegion* free = nullptr;
        for (const auto& member : object.GetMembers())
            if (const FaceRegion* face = project->GetRegionCntrl().region(member->index)->asFace();
                face && face->direction == FaceRegion::mixedDirections)
                free = face;
        ASSERT_TRUE(free) << kind;

        const double length = remeshingEdgeLength(*free);
        if (kind == 2) { // no outline: half the block's diagonal
            EXPECT_NEAR(length, block * std::sqrt(3.0) / 2 / 8, 1e-9);
            continue;
        }
        EXPECT_NEAR(length, free->outline(false, true).centroidToFirstVertexDistance() / 8, 1e-12) << kind;
        // Half the diagonal of the unit cube, which holds the faces of both slopes, is another length.
        EXPECT_GT(std::abs(length / (std::sqrt(3.0) / 2 / 8) - 1), 0.02) << kind;
    }
}

} // namespace
