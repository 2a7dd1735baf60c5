#include "CFDGeometry/Shapes/CutCell.h"
#include "CFDGeometry/Shapes/Polygon.h"
#include "CFDGeometry/Shapes/Ray.h"
#include "CFDGeometry/Shapes/UniformDraw.h"
#include "Support/Solids.h"

#include <gmock/gmock.h>

#include <cmath>
#include <random>
#include <set>

using namespace CFDGeometry;
using testing::DoubleNear;
using testing::ElementsAre;

namespace {

const Box unitBox{{0, 0, 0}, {1, 1, 1}};

} // namespace

TEST(Shapes, TriangleInABoxEqualsClippingByItsSixPlanes)
{
    std::mt19937 random(1);
    std::uniform_real_distribution coordinate(-1.0, 2.0);
    const auto point = [&] { return Point{coordinate(random), coordinate(random), coordinate(random)}; };
    int hits = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const auto triangle = Triangle::fromCorners(point(), point(), point());
        CutPolygon expected(triangle.corners());
        for (const Vector& axis : {Vector{1, 0, 0}, Vector{0, 1, 0}, Vector{0, 0, 1}}) {
            expected.clipByPlane({unitBox.min, axis});
            expected.clipByPlane({unitBox.max, -axis});
        }
        const auto piece = intersectTriangleWithCellBox(unitBox, triangle, 1e-17);
        ASSERT_LT(distance(polygonAreaVector(piece.points), polygonAreaVector(expected.points)), 1e-8);
        ASSERT_EQ(triangleBoxOverlap(unitBox.centre(), 0.5 * unitBox.size(), triangle), !expected.empty());
        hits += !expected.empty();
    }
    EXPECT_GT(hits, 500);
}

TEST(Shapes, PiecesSumToATriangleWhoseEdgesLieInGridPlanes)
{
    std::mt19937 random(1);
    for (const double width : {0.125, 0.1, 0.3048}) {
        const auto node = [&](int i, int j, int k) { return Point{1.7, 1.7, 1.7} + width * Vector(i, j, k); };
        const auto index = [&] { return static_cast<int>(random() % 4); };
        for (int trial = 0; trial < 500; ++trial) {
            // The first edge joins two nodes of one plane, and the third corner lies in no plane.
            const int plane = index();
            const Triangle triangle{node(index(), index(), plane), node(index(), index(), plane),
                                    node(index(), index(), index()) + width * Vector{0.37, 0.11, 0.23}};
            double area = 0;
            for (int cell = 0; cell < 4 * 4 * 4; ++cell) {
                const int i = cell % 4, j = cell / 4 % 4, k = cell / 16;
                const Box box{node(i, j, k), node(i + 1, j + 1, k + 1)};
                area += polygonArea(intersectTriangleWithCellBox(box, triangle, 1e-17).points);
            }
            ASSERT_NEAR(area, triangleArea(triangle), 1e-6 * width * width) << width << ", trial " << trial;
        }
    }
}

TEST(Shapes, PlaneAlongASharedFaceCutsOneBoxOnly)
{
    EXPECT_THAT(planeBoxPolygon(unitBox, {{0, 0, 0.5}, {0, 0, 1}}).points,
                ElementsAre(Point{0, 0, 0.5}, Point{0, 1, 0.5}, Point{1, 1, 0.5}, Point{1, 0, 0.5}));
    EXPECT_EQ(planeBoxPolygon(unitBox, {{0, 0, 0}, {0, 0, 1}}).points.size(), 4u);
    EXPECT_TRUE(planeBoxPolygon(unitBox, {{0, 0, 1}, {0, 0, 1}}).empty());
}

TEST(Shapes, SegmentsPassThroughABody)
{
    const auto body = Support::boxTriangles(unitBox);
    // Through the middle, where two triangles of each side meet.
    const auto through = Segment{{-1, 0.5, 0.5}, {3, 0.5, 0.5}}.crossings(body, 1e-9);
    ASSERT_TRUE(through && through->startInFront && through->endInFront);
    EXPECT_THAT(through->crossings, ElementsAre(0.25, 0.5));

    const auto fromSurface = Segment{{0, 0.3, 0.6}, {0.5, 0.3, 0.6}}.crossings(body, 1e-9);
    ASSERT_TRUE(fromSurface && !fromSurface->startInFront && !fromSurface->endInFront);
    EXPECT_TRUE(fromSurface->crossings.empty());

    const Segment grazing{{-1, 1, 0.5}, {1, -1, 0.5}};
    EXPECT_FALSE(grazing.crossings(body, 1e-9));
    EXPECT_EQ(grazing.startStatus(body, 1e-9), SurfaceSide::Front);
    EXPECT_EQ((Segment{{0.2, 0.3, 0.4}, {0.2, 0.3, 0.5}}.startStatus(body, 1e-9)), SurfaceSide::Back);
    EXPECT_EQ((Segment{{2, 2, 2}, {3, 3, 3}}.startStatus(body, 1e-9)), SurfaceSide::Unknown);

    EXPECT_TRUE(rayHitsAxisRectangle({{0.5, 0.5, -1}, {0.5, 0, 1}}, {{0, 0, 0}, {1, 1, 0}, 2}));
    EXPECT_FALSE(rayHitsAxisRectangle({{0.5, 0.5, 1}, {0, 0, 1}}, {{0, 0, 0}, {1, 1, 0}, 2}));
}

TEST(Shapes, PolygonsAreMeasuredByTheFanAboutTheirFirstCornerAndByTheirEdges)
{
    const std::vector<Point> none, pair{{0, 0, 0}, {3, 4, 0}};
    EXPECT_EQ(polygonArea(none), 0);
    EXPECT_EQ(polygonCentroid(none), (Point{0, 0, 0}));
    EXPECT_TRUE(polygonTriangles(none).empty());
    EXPECT_EQ(polygonShortestEdge(none), 1e20);
    EXPECT_EQ(polygonLongestEdge(none), 0);
    EXPECT_EQ(polygonArea(pair), 0);
    EXPECT_TRUE(polygonTriangles(pair).empty());
    EXPECT_EQ(polygonShortestEdge(pair), 5);
    EXPECT_EQ(polygonLongestEdge(pair), 5);

    // A unit square standing on a slant, and the same with its second corner given twice.
    const double c = std::sqrt(0.5);
    const std::vector<Point> square{{0, 0, 0}, {1, 0, 0}, {1, c, c}, {0, c, c}};
    EXPECT_NEAR(polygonArea(square), 1, 1e-12);
    const Point middle = polygonCentroid(square);
    EXPECT_NEAR(distance(middle, {0.5, c / 2, c / 2}), 0, 1e-12);
    const std::vector<Triangle> fan = polygonTriangles(square);
    ASSERT_EQ(fan.size(), 2u);
    EXPECT_EQ(fan[1].vertex0, square[0]);
    EXPECT_EQ(fan[1].vertex1, square[2]);
    EXPECT_NEAR(polygonShortestEdge(square), 1, 1e-12);
    EXPECT_NEAR(polygonLongestEdge(square), 1, 1e-12);
    const std::vector<Point> repeated{square[0], square[1], square[1], square[2], square[3]};
    EXPECT_EQ(polygonTriangles(repeated)[0].normal, (Vector{0, 0, 0}));
    EXPECT_NEAR(polygonArea(repeated), 1, 1e-12);
    EXPECT_EQ(polygonShortestEdge(repeated), 0);

    const Segment segment{{0, 0, 0}, {2, 0, 0}};
    EXPECT_TRUE(segment.containsPoint({1, 0, 0}, 1e-12));
    EXPECT_FALSE(segment.containsPoint({0, 0, 0}, 1));
    EXPECT_FALSE(segment.containsPoint({2, 0, 0}, 1));
    EXPECT_FALSE(segment.containsPoint({1, 0.1, 0}, 1e-3));
    EXPECT_TRUE(segment.containsPoint({1, 0.1, 0}, 1e-2));
    EXPECT_FALSE((Segment{{1, 1, 1}, {1, 1, 1}}.containsPoint({1, 1, 1}, 1)));

    const Triangle triangle = Triangle::fromCorners({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    for (const Point& corner : triangle.corners())
        EXPECT_TRUE(pointInTriangle(triangle, corner));
    EXPECT_TRUE(pointInTriangle(triangle, {0.2, 0.2, 5}));
    EXPECT_FALSE(pointInTriangle(triangle, {0.6, 0.6, 0}));
}

TEST(Shapes, BodyDividesAPolygonIntoCoveredAndOpenParts)
{
    const auto bar = Support::boxTriangles({{0.25, -1, -1}, {0.5, 2, 1}});
    const CutPolygon square(std::array{Point{0, 0, 0}, Point{1, 0, 0}, Point{1, 1, 0}, Point{0, 1, 0}});
    const Point inside{0.4, 0.3, 0.2};

    EXPECT_NEAR(polygonArea(square.backSidePart(bar, inside, 1e-9).points), 0.25, 1e-12);
    std::vector<double> open;
    for (const auto& piece : square.cutBySurface(bar, inside, 1e-9).frontSidePieces())
        open.push_back(polygonArea(piece.points));
    EXPECT_THAT(open, ElementsAre(DoubleNear(0.5, 1e-12), DoubleNear(0.25, 1e-12)));

    const auto elsewhere = Support::boxTriangles({{3, 0, -1}, {4, 1, 1}});
    EXPECT_EQ(square.cutBySurface(elsewhere, {3.5, 0.4, 0}, 1e-9).frontSidePieces().at(0).points, square.points);
}

TEST(Shapes, SubdivisionKeepsAreaAndWinding)
{
    const auto triangle = Triangle::fromCorners({0, 0, 0}, {4, 0, 0}, {1, 2, 0});
    const auto pieces = subdivideTriangle(triangle, 3);
    ASSERT_EQ(pieces.size(), 8u);
    for (const auto& piece : pieces)
        EXPECT_NEAR(piece.edgeProduct().z, 1, 1e-12);
    EXPECT_EQ(bisectTriangle(triangle)[0].vertex2, (Point{2, 0, 0}));
    EXPECT_EQ(OrderedEdge(triangle.vertex1, triangle.vertex0, triangle.vertex2, triangle.normal), triangle);
}

TEST(Shapes, PolygonCornersAreOrderedAboutTheNormalAndRunsOfMarksBecomePieces)
{
    const Point a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 0};
    CutPolygon square;
    square.setFromPoints(std::vector{c, a, d, b, c}, {0, 0, 1});
    ASSERT_EQ(square.points.size(), 4u);
    EXPECT_EQ(polygonAreaVector(square.points), (Vector{0, 0, 1})) << "anticlockwise about +z";
    EXPECT_EQ(square.pointData.size(), 4u);
    square.setFromPoints(std::vector{c, a, d, b}, {0, 0, -1});
    EXPECT_EQ(polygonAreaVector(square.points), (Vector{0, 0, -1}));
    square.setFromPoints({}, {0, 0, 1});
    EXPECT_EQ(square.points.size(), 4u) << "no corners leave it as it was";
    // The two top corners lie 2e-9 apart, nearly straight above the centre: the cosine of their directions is 1 for
    // both, and ordering by it would lose one of them.
    CutPolygon flatTop;
    flatTop.setFromPoints(std::vector<Point>{{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {-2e-9, 1, 0}}, {0, 0, 1});
    EXPECT_EQ(flatTop.points.size(), 4u);
    EXPECT_NEAR(polygonAreaVector(flatTop.points).z, 2, 1e-7);

    CutPolygon marked;
    for (const bool mark : {false, true, true, false, true, false})
        marked.addPoint({marked.points.size() * 1.0, 0, 0}, 0, mark);
    const std::vector<CutPolygon> pieces = marked.frontSidePieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_THAT(pieces[0].points, ElementsAre(Point{0, 0, 0}, Point{1, 0, 0}, Point{2, 0, 0}, Point{3, 0, 0}));
    EXPECT_THAT(pieces[1].points, ElementsAre(Point{3, 0, 0}, Point{4, 0, 0}, Point{5, 0, 0}));

    std::vector<Point> nearlyClosed{a, b, c, d, {1e-6, 0, 0}};
    removeCloseVertices(nearlyClosed, 1e-4);
    EXPECT_THAT(nearlyClosed, ElementsAre(a, b, c, d));
}

TEST(Shapes, UniformDrawsAreNotNegativeAndDiffer)
{
    std::set<std::int32_t> drawn;
    for (int i = 0; i < 64; ++i) {
        const std::int32_t draw = drawUniformInt();
        ASSERT_GE(draw, 0);
        drawn.insert(draw);
    }
    EXPECT_GT(drawn.size(), 60u);
}
