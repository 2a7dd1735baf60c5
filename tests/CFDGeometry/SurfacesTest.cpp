#include "CFDGeometry/LevelGridBuilder.h"
#include "CFDGeometry/MeshObjects/SurfaceMeshObject.h"
#include "CFDGeometry/Surfaces/ClosedSurface.h"
#include "CFDGeometry/Surfaces/CutCellSurfaces.h"
#include "CFDGeometry/Surfaces/HalfEdgeTriangleSurface.h"
#include "CFDGeometry/Surfaces/SurfaceRemesher.h"
#include "CFDGeometry/Surfaces/TriangleBvh.h"
#include "Support/Solids.h"
#include "Support/TempDir.h"
#include "Support/Verify.h"

#include <gmock/gmock.h>

#include <cstring>
#include <random>
#include <set>
#include <sstream>

using namespace CFDGeometry;
using testing::ElementsAre;

namespace {

double volumeOf(const MeshSurface& surface)
{
    double volume = 0;
    for (const auto& face : surface.faces)
        volume += dot(polygonAreaVector(surface.pointsOf(face)), surface.vertices[face[0]]) / 3;
    return volume;
}

MeshSurface flatSurface(std::vector<Point> vertices, std::vector<MeshSurface::Face> faces)
{
    MeshSurface surface;
    surface.vertices = std::move(vertices);
    surface.faces = std::move(faces);
    for (int face = 0; face < std::ssize(surface.faces); ++face)
        surface.faceIds.push_back(7 + face);
    return surface;
}

template <class... Values>
std::string bytesOf(const Values&... values)
{
    std::string bytes;
    (bytes.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
    return bytes;
}

} // namespace

// A point on the surface is inside, as on the other shapes, on every face and whatever the body's size and place; one
// a ten-millionth of the body's size outside a face is outside.
TEST(ClosedSurface, HoldsThePointsOnItsFacesAndNoneBeyond)
{
    for (const double size : {1e-3, 0.1, 1.0, 3.7, 250.0}) {
        const Box box{{0.3 + 0.013 * size, -0.2, 0.1}, {0.3 + 1.113 * size, -0.2 + 0.3 * size, 0.1 + 1.7 * size}};
        const ClosedSurface body(Support::boxTriangles(box));
        const double step = 1e-7 * vectorLength(box.size());
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {0, 1})
                for (const double along : {0.21, 0.5, 0.83}) {
                    Point point = box.min + along * box.size();
                    point[(axis + 1) % 3] = box.min[(axis + 1) % 3] + (1 - along) * box.size()[(axis + 1) % 3];
                    point[axis] = side == 1 ? box.max[axis] : box.min[axis];
                    const double outwards = side == 1 ? step : -step;
                    SCOPED_TRACE(testing::Message() << "size " << size << ", axis " << axis << ", side " << side);
                    EXPECT_TRUE(body.contains(point));
                    point[axis] += outwards;
                    EXPECT_FALSE(body.contains(point));
                    point[axis] -= 2 * outwards;
                    EXPECT_TRUE(body.contains(point));
                }
    }
}

TEST(CutCellSurfaces, KeepAreaAndVolume)
{
    std::vector<double> nodes;
    for (int node = 0; node <= 16; ++node)
        nodes.push_back(node / 16.0);
    LevelGridCntrl levels(LevelGrid({nodes, nodes, nodes}));
    levels.buildCoarseLevels();

    const Point centre{0.51, 0.49, 0.502};
    const auto box = Support::boxTriangles({{0.25, 0.3125, 0.375}, {0.75, 0.6875, 0.625}}); // in the grid's planes
    const std::pair<std::string, std::vector<Triangle>> bodies[] = {
        {"turnedBox", Support::turned(box, centre, {1, 2, 3}, 35)},
        {"sphere", Support::sphereTriangles(centre, 0.4, 6)},
        {"alignedBox", box}};
    for (const auto& [name, body] : bodies) {
        const TriangularMeshSurface whole(body, 1e-12);
        for (const bool merge : {false, true}) {
            MeshSurface cut;
            ASSERT_TRUE(buildCutCellSurfaces(levels, whole, cut, {.joinFactor = 1e-6, .mergeCoplanarFaces = merge}));
            const double tolerance = merge ? 1e-3 : 1e-6; // merging flattens creases of up to 2.5°
            const std::string figure = "cutCells." + name + (merge ? ".merged" : "");
            Support::verify(figure + ".areaError", cut.totalArea() / whole.totalArea() - 1, 0, tolerance);
            Support::verify(figure + ".volumeError", volumeOf(cut) / volumeOf(whole) - 1, 0, tolerance);
            for (int face = 0; face < std::ssize(cut.faces); ++face) {
                const Point middle = cut.faceCentroid(face);
                ASSERT_LT(distance(levels.firstLevel()->cellBox(CellNumber{cut.faceIds[face]}).clamp(middle), middle),
                          1e-6);
            }
        }
    }
    MeshSurface none;
    EXPECT_FALSE(buildCutCellSurfaces(levels, {Support::boxTriangles({{2, 2, 2}, {3, 3, 3}}), 1e-12}, none));
}

TEST(CutCellSurfaces, KeepFacesThatLieInGridPlanesWhateverTheNodesRounding)
{
    for (const double first : {0.0, -0.37}) {
        std::vector<double> nodes;
        for (int node = 0; node <= 10; ++node)
            nodes.push_back(first + 0.1 * node * (1 + 0.3 * node));
        LevelGridCntrl levels(LevelGrid({nodes, nodes, nodes}));
        levels.buildCoarseLevels();
        for (int low = 1; low < 6; ++low) {
            const Box box{{nodes[low], nodes[low + 1], nodes[low + 2]},
                          {nodes[low + 3], nodes[low + 4], nodes[low + 3]}};
            const TriangularMeshSurface whole(Support::boxTriangles(box), 1e-12);
            MeshSurface cut;
            ASSERT_TRUE(buildCutCellSurfaces(levels, whole, cut));
            EXPECT_NEAR(cut.totalArea(), whole.totalArea(), 1e-9) << first << ", " << low;
        }
    }
}

TEST(CutCellSurfaces, ByLeafCellsTagEachPieceWithTheCellOfTheComputationalGridThatHoldsIt)
{
    // Four cells along x, of which the first two are halved: leaves on two levels.
    NodeCoordinates coarse;
    for (int axis = 0; axis < 3; ++axis)
        coarse[axis] = gradedNodes(0, axis == 0 ? 4 : 1, axis == 0 ? 4 : 1);
    LevelGridCntrl levels =
        buildRefinedGrid(bisectNodes(coarse, 1), 1, [](const Box& cell, int) { return cell.max.x <= 2; });
    levels.setCellStatusFromPositions();
    levels.setCellPositions();

    const TriangularMeshSurface whole(Support::boxTriangles({{0.3, 0.2, 0.15}, {3.4, 0.7, 0.8}}), 1e-12);
    MeshSurface cut;
    ASSERT_TRUE(buildCutCellSurfaces(levels, whole, cut, {.useLeafCells = true}));
    EXPECT_NEAR(cut.totalArea(), whole.totalArea(), 1e-9);
    std::set<int> levelsCut;
    for (int face = 0; face < std::ssize(cut.faces); ++face) {
        const int cell = static_cast<int>(cut.faceIds[face]);
        ASSERT_GE(cell, 0);
        ASSERT_LT(cell, levels.cellTotal());
        const Point middle = cut.faceCentroid(face);
        ASSERT_LT(distance(levels.cellBox(cell).clamp(middle), middle), 1e-9) << face;
        levelsCut.insert(levels.cellTable().cellLevel[cell]);
    }
    EXPECT_EQ(levelsCut, (std::set{0, 1}));
}

TEST(TriangleBvh, EqualsBruteForce)
{
    std::mt19937 random(2);
    std::uniform_real_distribution coordinate(-1.0, 1.0);
    const auto point = [&] { return Point{coordinate(random), coordinate(random), coordinate(random)}; };
    std::vector<Triangle> triangles;
    for (int i = 0; i < 200; ++i) {
        const Point corner = point();
        triangles.push_back(Triangle::fromCorners(corner, corner + 0.3 * point(), corner + 0.3 * point()));
    }
    triangles.insert(triangles.end(), 3, triangles.front()); // centroids that cannot be told apart
    const TriangleBvh tree(triangles);

    for (int trial = 0; trial < 200; ++trial) {
        const Point query = 1.5 * point();
        double nearest = 1e20;
        for (const auto& triangle : triangles) {
            const Point foot = closestPointOnTriangle(triangle, query);
            for (const Point& corner : triangle.corners()) // nothing of a convex set lies nearer than its foot
                ASSERT_LE(dot(query - foot, corner - foot), 1e-12);
            nearest = std::min(nearest, distance(query, foot));
        }
        EXPECT_DOUBLE_EQ(distance(tree.closestPoint(query)->point, query), nearest);
        EXPECT_FALSE(tree.closestPoint(query, 0.99 * nearest * nearest));
    }

    // A point on a large triangle, far from the centre of its box and within a small radius, finds itself.
    const TriangleBvh two({Triangle::fromCorners({0, 0, 0}, {10, 0, 0}, {0, 10, 0}),
                           Triangle::fromCorners({20, 20, 0}, {20.1, 20, 0}, {20, 20.1, 0})});
    const auto onLarge = two.closestPoint({0.5, 0.5, 0}, 1);
    ASSERT_TRUE(onLarge);
    EXPECT_EQ(onLarge->squaredDistance, 0);
    EXPECT_EQ(onLarge->point, (Point{0.5, 0.5, 0}));
}

TEST(SurfaceRemesher, CubeKeepsItsAreaAndStaysClosed)
{
    HalfEdgeTriangleSurface cube;
    for (const auto& triangle : Support::boxTriangles({{0, 0, 0}, {1, 1, 1}}))
        cube.addTriangle(triangle);
    EXPECT_EQ(cube.vertexCount(), 8u);

    SurfaceRemesher{cube}.remesh(0.125);
    Support::verify("remeshedCube.areaError", cube.totalArea() - 6, 0, 1e-9);
    const TriangleSurface triangles(cube);
    for (const auto& triangle : triangles.triangles)
        ASSERT_THAT(triangleLongestEdge(triangle), testing::AllOf(testing::Gt(0.06), testing::Lt(0.2)));
    TriangularMeshSurface closed(triangles.triangles, 1e-12);
    closed.classifyEdges();
    EXPECT_TRUE(closed.boundaryEdges.empty() && closed.nonManifoldEdges.empty());
    EXPECT_NEAR(volumeOf(closed), 1, 1e-9);
}

TEST(SurfaceRemesher, AnOpenSquareKeepsItsBoundaryAndItsPlane)
{
    HalfEdgeTriangleSurface square;
    square.addTriangle(Triangle::fromCorners({0, 0, 0}, {1, 0, 0}, {1, 1, 0}));
    square.addTriangle(Triangle::fromCorners({0, 0, 0}, {1, 1, 0}, {0, 1, 0}));
    SurfaceRemesher{square}.remesh(0.25);

    const TriangleSurface triangles(square);
    EXPECT_GT(triangles.triangleCount(), 8u);
    EXPECT_NEAR(triangles.totalArea(), 1, 1e-12);
    std::set<std::pair<double, double>> corners;
    for (const Triangle& triangle : triangles.triangles)
        for (const Point& corner : triangle.corners()) {
            EXPECT_EQ(corner.z, 0);
            if ((corner.x == 0 || corner.x == 1) && (corner.y == 0 || corner.y == 1))
                corners.emplace(corner.x, corner.y);
        }
    EXPECT_EQ(corners.size(), 4u) << "the square's corners stay where they are";
}

TEST(TriangleSurface, FilesReadBackAndFailuresThrow)
{
    const Support::TempDir folder;
    const TriangleSurface box(Support::boxTriangles({{0, 0, 0}, {1, 2, 0.5}}));
    box.writeFile(folder / "box.stl");
    TriangleSurface read;
    read.readFile(folder / "box.stl");
    EXPECT_EQ(read.triangles, box.triangles);

    HalfEdgeTriangleSurface mesh;
    mesh.readFile(folder / "box.stl");
    for (const char* name : {"a.om", "a.obj", "a.off", "a.ply", "a.stl"}) {
        mesh.writeFile(folder / name);
        mesh.readFile(folder / name);
        EXPECT_NEAR(mesh.totalArea(), 7, 1e-6) << name;
    }
    EXPECT_THROW(box.writeFile(folder / "missing/box.stl"), std::runtime_error);
    EXPECT_THROW(mesh.writeFile(folder / "missing/box.off"), std::runtime_error);
    EXPECT_THROW(mesh.writeFile(folder / "box.unknown"), std::runtime_error);

    const std::string facet = "FACET normal 0 0 1 outer loop vertex 0 0 0 vertex 1 0 0 vertex 0 1";
    Support::writeFile(folder / "cut.stl", "solid a name\n" + facet + " 0 end loop end facet\n" + facet);
    read.readFile(folder / "cut.stl");
    EXPECT_EQ(read.triangleCount(), 13u);
}

TEST(TriangleSurface, StlTextHasTheAgreedLayoutAndOnlyTheFirstSolidIsRead)
{
    const Support::TempDir folder;
    TriangleSurface().writeFile(folder / "empty.stl");
    EXPECT_EQ(Support::readFile(folder / "empty.stl"), "solid surface\nendsolid surface\n");
    TriangleSurface(std::vector{Triangle{{0, 0.1, -0.0}, {1234567, 0, 0}, {0, 1e-7, 0.5}, {0, 0, 1}}})
        .writeFile(folder / "one.stl");
    EXPECT_EQ(Support::readFile(folder / "one.stl"),
              "solid surface\n  facet normal 0 0 1\n    outer loop \n      vertex 0 0.1 -0\n"
              "      vertex 1.23457e+06 0 0\n      vertex 0 1e-07 0.5\n    endloop\n  endfacet\nendsolid surface\n");

    const std::string facet =
        " normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\n";
    const std::pair<std::string, std::size_t> files[] = {
        {"solid a\nfacet" + facet + "endsolid a\nsolid b\nfacet" + facet + "endsolid b\n", 2},
        {"solid a\nFacet" + facet + "endsolid a\n", 1}};
    for (const auto& [text, count] : files) {
        Support::writeFile(folder / "in.stl", text);
        TriangleSurface surface(std::vector<Triangle>(1));
        surface.readFile(folder / "in.stl");
        EXPECT_EQ(surface.triangleCount(), count) << text;
    }
}

TEST(TriangleSurface, HalfEdgesMergeCornersWithinTheirToleranceAndLeaveOutDegenerateTriangles)
{
    const Point a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{1, 1, 0};
    const auto triangle = [](Point p, Point q, Point r) { return Triangle::fromCorners(p, q, r); };
    TriangleSurface pair({triangle(a, b, c), triangle(b, d, c)});
    HalfEdgeTriangleSurface connected;
    for (const Triangle& each : pair.triangles)
        connected.addTriangle(each);
    EXPECT_EQ(pair.vertexCount(), 6u);
    EXPECT_EQ(connected.vertexCount(), 4u);
    EXPECT_EQ(connected.triangleCount(), 2u);
    EXPECT_DOUBLE_EQ(connected.totalArea(), 1);
    EXPECT_EQ(TriangleSurface(connected).triangles, pair.triangles);

    for (const auto& [apart, vertices] : {std::pair{1e-15, 3u}, {1e-13, 4u}}) {
        HalfEdgeTriangleSurface near;
        near.addTriangle(triangle(a, b, c));
        near.addTriangle(triangle({apart, 0, 0}, {0, -1, 0}, {0, 0, 1}));
        EXPECT_EQ(near.vertexCount(), vertices + 2) << apart;
    }
    HalfEdgeTriangleSurface degenerate;
    degenerate.addTriangle({a, b, a, {}});
    EXPECT_EQ(degenerate.triangleCount(), 0u);
    EXPECT_EQ(degenerate.vertexCount(), 2u);

    TriangleSurface lifted({{a, b, c, {0, 0, 2}}, {a, b, c, {}}});
    lifted.offsetAlongNormals(1e-5);
    EXPECT_EQ(lifted.triangles[0].vertex2, (Point{0, 1, 1e-5}));
    EXPECT_EQ(lifted.triangles[1].vertex0, a);
    EXPECT_EQ(TriangleSurface().totalArea(), 0);
}

TEST(MeshSurface, BinaryFormsHaveTheAgreedBytesAndRefuseDamage)
{
    const std::string header = "Veltrane Project File. Version: 1. File type: MeshSurface";
    const std::string planes = bytesOf(3, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0);
    const std::string points = bytesOf(3, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    const auto generic = flatSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 1, 0}});
    const TriangularMeshSurface triangular(generic);
    const struct {
        const MeshSurface& surface;
        bool raw;
        std::string bytes;
    } forms[] = {
        {generic, false,
         "R9BF" + bytesOf(int(header.size())) + header + planes + bytesOf(2, 8, 3, 0, 1, 2, 3, 2, 1, 0, 2, 7, 8)},
        {generic, true, points + bytesOf(2, 3, 0, 1, 2, 3, 2, 1, 0)},
        {triangular, false, planes + bytesOf(2, 0, 2, 1, 1, 2, 0, 2, 7, 8)},
        {triangular, true, points + bytesOf(2, 0, 1, 2, 2, 1, 0)}};

    for (const auto& form : forms) {
        std::ostringstream written;
        form.raw ? void(form.surface.writeRaw(written)) : form.surface.writeBinary(written);
        EXPECT_EQ(written.str(), form.bytes);

        const auto read = [&](const std::string& bytes) {
            auto surface = form.surface.clone();
            surface->vertices.clear();
            surface->faces.clear();
            std::istringstream stream(bytes);
            form.raw ? surface->readRaw(stream) : surface->readBinary(stream);
            return surface;
        };
        EXPECT_EQ(read(form.bytes)->vertices, generic.vertices);
        EXPECT_EQ(read(form.bytes)->faces, generic.faces);
        // A read replaces what the surface held: appended, the faces of the raw form would name the old vertices.
        auto full = form.surface.clone();
        std::istringstream again(form.bytes);
        form.raw ? full->readRaw(again) : full->readBinary(again);
        EXPECT_EQ(full->vertices, generic.vertices);
        for (std::size_t cut = 0; cut < form.bytes.size(); ++cut)
            EXPECT_THROW(read(form.bytes.substr(0, cut)), std::runtime_error);
        std::string badCorner = form.bytes;
        badCorner[badCorner.size() - (form.raw ? 4 : 16)] = 3;
        EXPECT_THROW(read(badCorner), std::runtime_error);
    }
}

TEST(MeshSurface, TheTextFormNamesTheLineThatItCannotReadAndFilesTheirOpening)
{
    const std::string good =
        "Generic Mesh\r\nnV= 3\r\n0  0  0\r\n1  0  0\r\n0  1  0\r\nnF= 1\r\nnS= 3\r\n 0\r\n 1\r\n 2\r\n";
    MeshSurface read;
    std::istringstream in(good);
    read.readText(in);
    EXPECT_EQ(read.faces, (std::vector<MeshSurface::Face>{{0, 1, 2}}));
    std::ostringstream written;
    read.writeText(written);
    EXPECT_EQ(written.str(), "Generic Mesh\nnV= 3\n0  0  0\n1  0  0\n0  1  0\nnF= 1\nnS= 3\n 0\n 1\n 2\n");

    const auto errorOf = [](const std::string& text) {
        MeshSurface surface;
        std::istringstream stream(text);
        try {
            surface.readText(stream);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("none");
    };
    for (const auto& [damaged, message] : {
             std::pair<std::string, std::string>{"Generic Mesh\nnV=\n",
                                                 "Error reading number of vertices for hc cell\n"},
             {"Generic Mesh\nnV= 1\n0  x  0\n", "Error reading surface vertices for hc cell\n"},
             {"Generic Mesh\nnV= 0\nnF=\n", "Error reading number of surface faces for hc cell\n"},
             {"Generic Mesh\nnV= 0\nnF= 1\nnS=\n", "Error reading number of face segments for hc cell\n"},
             {"Generic Mesh\nnV= 0\nnF= 1\nnS= 1\n x\n", "Error reading vertex index for hc cell\n"},
         })
        EXPECT_EQ(errorOf(damaged), message) << damaged;

    const Support::TempDir folder;
    using testing::ThrowsMessage;
    EXPECT_THAT([&] { read.writeFile(folder / "no/surface"); },
                ThrowsMessage<std::runtime_error>("Failed to open output mesh surface file!\n"));
    EXPECT_THAT([&] { MeshSurface().readFile(folder / "surface"); },
                ThrowsMessage<std::runtime_error>("Failed to open input mesh surface file!\n"));
    read.writeFile(folder / "surface");
    std::string later = Support::readFile(folder / "surface");
    const std::size_t version = later.find("Version: 1");
    ASSERT_NE(version, std::string::npos);
    later[version + 9] = '2';
    Support::writeFile(folder / "later", later);
    EXPECT_THROW(MeshSurface().readFile(folder / "later"), std::runtime_error);
}

TEST(TriangularMeshSurface, FansFacesKeepsTheirTagsAndOrdersCornersByAStoredNormal)
{
    // A square, then three corners on one line, which has no normal.
    auto source = flatSurface({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{0, 1, 2, 3}, {0, 1, 4}});
    TriangularMeshSurface triangles(source);
    EXPECT_THAT(triangles.faces, ElementsAre(ElementsAre(0, 1, 2), ElementsAre(0, 2, 3)));
    EXPECT_THAT(triangles.faceIds, ElementsAre(7, 7));
    EXPECT_EQ(triangles.cornerCount(), 6);
    source.faceIds.pop_back();
    EXPECT_TRUE(TriangularMeshSurface(source).faceIds.empty()) << "tags for only some faces give none";

    EXPECT_EQ(triangles.triangleGeometry(0).vertex0, (Point{0, 0, 0}));
    EXPECT_EQ(triangles.triangleGeometry(0).normal, (Vector{0, 0, 1}));
    triangles.faceNormals = {{0, 0, -1}, {0, 0, 1}};
    const Triangle turned = triangles.triangleGeometry(0);
    EXPECT_EQ(std::tuple(turned.vertex0, turned.vertex1, turned.vertex2, turned.normal),
              std::tuple(Point{1, 0, 0}, Point{0, 0, 0}, Point{1, 1, 0}, Vector{0, 0, -1}));
    EXPECT_EQ(triangles.triangleGeometries(std::vector{1})[0].vertex2, (Point{0, 1, 0}));
}

TEST(TriangularMeshSurface, TheTextFormNamesTheLineThatItCannotRead)
{
    const auto errorOf = [](const std::string& text) {
        TriangularMeshSurface surface;
        std::istringstream stream(text);
        try {
            surface.readText(stream);
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("none");
    };
    EXPECT_EQ(errorOf("Triangular Mesh\r\nnV= 3\r\n0  0  0\r\n1  0  0\r\n0  1  0\r\nnF= 1\r\n0 1 2\r\n"), "none");
    for (const auto& [damaged, message] : {
             std::pair<std::string, std::string>{"Triangular Mesh\nnV=\n",
                                                 "Error reading number of triangular surface vertices\n"},
             {"Triangular Mesh\nnV= 1\n0  0\n", "Error reading triangular surface vertex\n"},
             {"Triangular Mesh\nnV= 0\nnF=\n", "Error reading number of triangular surface faces\n"},
             {"Triangular Mesh\nnV= 0\nnF= 1\n0 1\n", "Error reading triangular surface vertex indices\n"},
         })
        EXPECT_EQ(errorOf(damaged), message) << damaged;
}

TEST(MeshSurface, Simplification)
{
    for (const auto& [tip, faceCount] : {std::pair{Point{1, 1, 0}, 1u}, {{1, 1, 0.1}, 2u}, {{3, -1, 0}, 2u}}) {
        auto pair = flatSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, tip}, {{0, 1, 2}, {1, 3, 2}});
        const double area = pair.totalArea();
        pair.mergeCoplanarFaces();
        EXPECT_EQ(pair.faces.size(), faceCount); // flat and convex; creased; a dart
        EXPECT_DOUBLE_EQ(pair.totalArea(), area);
    }

    auto halves = flatSurface({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {0, 2, 0}, {2, 0, 0}, {2, 2, 0}},
                              {{0, 1, 2, 3, 4}, {1, 5, 6, 3, 2}});
    halves.removeRedundantVertices();
    EXPECT_THAT(halves.faces, ElementsAre(ElementsAre(0, 1, 2, 3), ElementsAre(1, 4, 5, 2)));

    auto doubled = halves;
    doubled.faces.pop_back();
    doubled.faceIds = {9};
    MeshSurface joined;
    joined.assembleFrom(std::vector<SizedMeshSurface>{{halves, 1}, {doubled, 1}}, 0.001);
    EXPECT_THAT(joined.faceIds, ElementsAre(8, 9));

    joined.appendReversedCopy();
    joined.triangulateLargeFaces(3);
    EXPECT_THAT(joined.projectedAreas(), ElementsAre(0, 0, 0, 0, 4, 4));
    EXPECT_EQ(joined.faceIds.size(), 16u);

    auto spare = flatSurface({{0, 0, 0}, {5, 5, 5}, {1, 0, 0}, {0, 1, 0}, {6, 6, 6}}, {{3, 0, 2}});
    spare.removeUnusedVertices();
    EXPECT_THAT(spare.faces, ElementsAre(ElementsAre(2, 0, 1)));
    EXPECT_EQ(spare.vertices, (std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
}

TEST(MeshSurface, GeometryOfFacesWhateverTheirOrder)
{
    // A unit square in z = 0, anticlockwise seen from +z, the same square clockwise, and a face of two corners.
    const auto squares =
        flatSurface({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2, 3}, {3, 2, 1, 0}, {0, 4}});
    EXPECT_EQ(squares.faceNormal(0), (Vector{0, 0, 1}));
    EXPECT_EQ(squares.faceNormal(1), (Vector{0, 0, -1}));
    EXPECT_FALSE(squares.faceNormal(2));
    EXPECT_THAT((std::array{squares.faceArea(0), squares.faceArea(1), squares.faceArea(2)}), ElementsAre(1, 1, 0));
    EXPECT_THAT(squares.projectedAreas(), ElementsAre(0, 0, 0, 0, 1, 1));
    EXPECT_FALSE(squares.surfaceNormal()); // the two squares cancel
    EXPECT_EQ(squares.faceCentroid(0), (Point{0.5, 0.5, 0}));
    EXPECT_DOUBLE_EQ(squares.signedDistanceToFace(1, {0.2, 0.3, 2}), -2);
    EXPECT_EQ(squares.signedDistanceToFace(2, {0.2, 0.3, 2}), 0);
    EXPECT_EQ(squares.cornerCount(), 10);

    const MeshSurface empty;
    EXPECT_EQ(empty.boundingBoxCentre(), (Point{}));
    EXPECT_EQ(empty.vertexCentroid(), (Point{}));
    EXPECT_EQ(empty.boundingBox().min, (Point{1e20, 1e20, 1e20}));

    for (const auto& [corners, pieces] :
         {std::pair{MeshSurface::Face{0, 1, 2, 3}, std::vector<MeshSurface::Face>{{0, 1, 2, 3}}},
          {{0, 1, 2, 3, 4}, {{0, 1, 2, 3}, {0, 3, 4}}},
          {{0, 1, 2, 3, 4, 5}, {{0, 1, 2, 3}, {0, 3, 4, 5}}},
          {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {{0, 1, 2, 3}, {0, 3, 4, 5, 6, 7}, {0, 7, 8, 9}}}})
        EXPECT_EQ(MeshSurface::splitPolygon(corners), pieces);
}

TEST(MeshSurface, EdgesNormalsAndEdits)
{
    // Two triangles that share the side from 1 to 2.
    auto pair = flatSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}});
    pair.buildEdges();
    ASSERT_EQ(pair.edges.size(), 5u);
    const int shared = pair.findEdge(2, 1, -1);
    EXPECT_EQ(pair.faceEdges[0][1], shared);
    EXPECT_EQ(pair.faceEdges[1][2], shared);
    EXPECT_THAT(pair.edges[shared].faces, ElementsAre(0, 1));
    EXPECT_EQ(pair.findEdge(1, 2, 0), shared);
    EXPECT_EQ(pair.findEdge(0, 3, -1), -1);
    EXPECT_EQ(pair.findBoundaryEdges(), 4);
    EXPECT_EQ(pair.findNonManifoldEdges(), 0);
    EXPECT_EQ(pair.findLabelBorderEdges(std::vector{1, 2}), 1);
    EXPECT_THAT(pair.labelBorderEdges, ElementsAre(shared));
    EXPECT_EQ(pair.findLabelBorderEdges(std::vector{1, 1}), 0);

    // A third face along the shared side makes it non-manifold.
    pair.vertices.push_back({0.5, 0.5, 1});
    pair.faces.push_back({1, 2, 4});
    pair.classifyEdges();
    EXPECT_THAT(pair.nonManifoldEdges, ElementsAre(shared));
    EXPECT_EQ(pair.boundaryEdges.size(), 6u);
    EXPECT_EQ(pair.faceNormals.size(), 3u);

    // A surface assigned another takes its normals along, not keeping those of the faces it had.
    auto turned = flatSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1}});
    turned.computeCornerNormals();
    ASSERT_EQ(turned.faceNormals, (std::vector<Vector>{{0, 0, -1}}));
    turned = pair;
    EXPECT_EQ(turned.faceNormals, pair.faceNormals);
    EXPECT_EQ(turned.cornerNormals, pair.cornerNormals);
    EXPECT_EQ(turned.cornerNormalIds, pair.cornerNormalIds);

    // At a cube's corners the faces are square to one another: each corner takes its face's normal.
    MeshSurface cube;
    for (int corner = 0; corner < 8; ++corner)
        cube.vertices.push_back({double(corner & 1), double(corner >> 1 & 1), double(corner >> 2)});
    cube.faces = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    cube.computeCornerNormals();
    EXPECT_EQ(cube.cornerNormals.size(), 6u);
    for (int face = 0; face < 6; ++face)
        for (const int id : cube.cornerNormalIds[face])
            EXPECT_EQ(cube.cornerNormals[id], cube.faceNormals[face]);

    // Two faces within the angle are averaged, without normalising.
    auto fold = flatSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.1}}, {{0, 1, 2}, {1, 3, 2}});
    fold.computeCornerNormals();
    ASSERT_EQ(fold.cornerNormals.size(), 3u);
    EXPECT_EQ(fold.cornerNormals[fold.cornerNormalIds[0][1]], 0.5 * (fold.faceNormals[0] + fold.faceNormals[1]));
    EXPECT_EQ(fold.cornerNormals[fold.cornerNormalIds[0][0]], fold.faceNormals[0]);

    auto repeated = flatSurface({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1, 2}, {0, 0, 1}, {2, 1, 0, 1}});
    repeated.removeRepeatedCorners();
    EXPECT_THAT(repeated.faces, ElementsAre(ElementsAre(0, 1, 2), ElementsAre(2, 1, 0)));
    EXPECT_THAT(repeated.faceIds, ElementsAre(7, 9));

    auto square = flatSurface({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}, {0, 1, 2}});
    square.triangulateLargeFaces(3);
    EXPECT_THAT(square.faces, ElementsAre(ElementsAre(4, 0, 1), ElementsAre(4, 1, 2), ElementsAre(4, 2, 3),
                                          ElementsAre(4, 3, 0), ElementsAre(0, 1, 2)));
    EXPECT_THAT(square.faceIds, ElementsAre(7, 7, 7, 7, 8));
    EXPECT_EQ(square.vertices[4], (Point{0.5, 0.5, 0}));

    square.buildEdges();
    square.appendReversedCopy();
    EXPECT_EQ(square.vertices.size(), 10u);
    EXPECT_THAT(square.faces[9], ElementsAre(7, 6, 5));
    EXPECT_THAT(square.faceIds, ElementsAre(7, 7, 7, 7, 8, 7, 7, 7, 7, 8));
    EXPECT_TRUE(square.edges.empty() && square.faceEdges.empty() && square.vertexFaces.empty());
}

TEST(MeshObject, TreeReadsAndWritesItsText)
{
    const std::string text = "Composite Mesh Object\nOutline\nNumber Of Objects: 2\n"
                             "Surface Mesh Object\nLid\nColor: 1 2 3 4\nNumber: 1\nSolidId: 5\nClosed: Yes\n"
                             "Triangular Mesh\nnV= 3\n0  0  0\n1.5  0  0\n0  1  -2\nnF= 1\n0 1 2\n"
                             "Regions\n1\nRegion Mesh Object\nInlet\nColor: 255 128 128 128\n2\n 4\n 17\n"
                             "Surface Mesh Object\nDot\nColor: 255 128 128 128\nNumber: 3\nClosed: No\n"
                             "Generic Mesh\nnV= 1\n0  3  0\nnF= 1\nnS= 1\n 0\nRegions\n0\n";
    const auto read = [](const std::string& from) {
        CompositeMeshObject tree;
        std::istringstream stream(from);
        tree.read(stream);
        return tree.clone();
    };
    const auto tree = read(text);
    std::vector<MeshObject*> objects;
    tree->collectObjects(objects);
    std::ostringstream written;
    tree->write(written);
    EXPECT_EQ(written.str(), text);
    Point corner{0, 0, -9};
    tree->extendMaxCorner(corner);
    EXPECT_EQ(corner, (Point{1.5, 3, 0}));

    EXPECT_EQ(read("Surface Mesh Object\r\nBare\r\nGeneric Mesh\r\nnV= 0\r\nnF= 0\r\nRegions\r\n0\r\n")->name,
              "Bare assembly");
    using testing::ThrowsMessage;
    const Support::TempDir folder;
    EXPECT_THAT([&] { tree->writeFile(folder / "no/tree.mobj"); },
                ThrowsMessage<std::runtime_error>("Failed to open output composite mesh object file!\n"));
    EXPECT_THAT([&] { CompositeMeshObject().readFile(folder / "tree.mobj"); },
                ThrowsMessage<std::runtime_error>("Failed to open input composite mesh object file!\n"));
    EXPECT_THAT([&] { read("Region Mesh Object\nInlet\n"); },
                ThrowsMessage<std::runtime_error>("Error: Unknown object type!\n"));
    EXPECT_THAT([&] { read("Composite Mesh Object\nA\nNumber Of Objects: x\n"); },
                ThrowsMessage<std::runtime_error>("Error reading number of mesh objects!\n"));
    tree->writeFile(folder / "tree.mobj");
    CompositeMeshObject again;
    again.addObject(std::make_unique<CompositeMeshObject>());
    again.readFile(folder / "tree.mobj");
    EXPECT_EQ(again.size(), 2);
    for (const auto& [good, bad] : {std::pair{"Objects: 2", "Objects: 3"},
                                    {"nV= 3", "nV= 2000000000"},
                                    {"0 1 2", "0 1 3"},
                                    {"\n2\n 4", "\n-2\n 4"},
                                    {"1 2 3 4", "1 2 3"},
                                    {"Generic", "Other"}}) {
        std::string damaged = text;
        EXPECT_THROW(read(damaged.replace(text.find(good), std::strlen(good), bad)), std::runtime_error) << bad;
    }
}

TEST(MeshObject, ASurfaceRecordClampsItsColourAndIsClosedOnlyByYes)
{
    for (const auto& [closedLine, closed] : {std::pair{"Closed: Yes\n", true}, {"Closed: yes\n", false}, {"", false}}) {
        std::istringstream stream(std::string("Surface Mesh Object\nLid\nColor: 300 -5 7 255\n") + closedLine +
                                  "Generic Mesh\nnV= 0\nnF= 0\nRegions\n0\n");
        SurfaceMeshObject surface;
        surface.read(stream);
        EXPECT_EQ(surface.getColor(), (Colour{255, 0, 7, 255})) << closedLine;
        EXPECT_EQ(surface.getSurface()->closed, closed) << closedLine;
        EXPECT_EQ(surface.number, -1);
    }
}

TEST(MeshObject, ATreeNestedBeyondAThousandLevelsIsRefused)
{
    const auto nested = [](int levels) {
        std::string text;
        for (int level = 0; level < levels; ++level)
            text += "Composite Mesh Object\nPart\nNumber Of Objects: " + std::to_string(level + 1 < levels) + "\n";
        return text;
    };
    CompositeMeshObject tree;
    std::istringstream deep(nested(1001));
    tree.read(deep);
    EXPECT_EQ(tree.size(), 1);
    std::istringstream deeper(nested(1002));
    EXPECT_THAT([&] { tree.read(deeper); },
                testing::ThrowsMessage<std::runtime_error>("Error: Mesh objects are nested too deeply!\n"));
}
