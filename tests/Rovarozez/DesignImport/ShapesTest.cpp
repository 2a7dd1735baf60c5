#include "Rovarozez/DesignImport/Quorvane2DGeometryCircle.h"
#include "Rovarozez/DesignImport/Quorvane2DGeometryLine.h"
#include "Rovarozez/DesignImport/Quorvane2DGeometryPolygon.h"
#include "Rovarozez/DesignImport/Quorvane2DGeometryRectangle.h"
#include "Rovarozez/DesignImport/Quorvane3DGeometry2DExtrusion.h"
#include "Support/Process.h"

#include <gmock/gmock.h>

#include <fmt/core.h>

#include <numbers>
#include <random>

namespace Quorvane {
namespace {

using Geometry::Transform;
using Geometry::Vec2;
using Geometry::Vec3;

Points2D square(double x0, double y0, double x1, double y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

std::string text(const Points2D& points)
{
    std::string line;
    for (const Vec2& p : points)
        line += fmt::format("{}{:.17g} {:.17g}", line.empty() ? "" : " ", p.x, p.y);
    return line;
}

std::unique_ptr<Quorvane3DGeometry2DExtrusion> block(const Points2D& outline, double base, double height)
{
    return std::make_unique<Quorvane3DGeometry2DExtrusion>(std::make_unique<Quorvane2DGeometryPolygon>(outline), base,
                                                           height);
}

TEST(Shapes, CirclesAndRectanglesGiveTheirCorners)
{
    const Quorvane2DGeometryCircle circle({1, 1}, 2);
    EXPECT_EQ(circle.points(), (Points2D{{1, 1}, {1, 3}, {3, 3}, {3, 1}}));
    EXPECT_DOUBLE_EQ(circle.turningAngle(), 2 * std::numbers::pi);
    EXPECT_EQ(circle.toPolygon(), nullptr);

    const Quorvane2DGeometryRectangle rectangle({5, 5}, {-2, 3});
    EXPECT_EQ(rectangle.size(), (Vec2{2, 3}));
    EXPECT_EQ(rectangle.points().front(), (Vec2{3, 5}));
}

TEST(Shapes, PointsInsideOnAndOutside)
{
    const Quorvane2DGeometryPolygon unit(square(0, 0, 1, 1));
    EXPECT_TRUE(unit.containsPoint({0.5, 0.5}, false));
    EXPECT_TRUE(unit.containsPoint({1, 0.5}, true));
    EXPECT_FALSE(unit.containsPoint({1, 0.5}, false));
    EXPECT_TRUE(unit.isOnBoundary({0.5, 1.0000001}));
    EXPECT_FALSE(unit.containsPoint({0.5, 1.00001}, true));
    const Quorvane2DGeometryPolygon point({{2, 2}});
    EXPECT_TRUE(point.isOnBoundary({2, 2}));
    EXPECT_FALSE(point.isOnBoundary({2, 2.0000001}));
}

TEST(Shapes, RectangularPolygonsBecomeRectangles)
{
    // Turned by 30 degrees: sized along the first edge, and along the edge from the first corner to the last.
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    const Quorvane2DGeometryPolygon turned({{0, 0}, {2 * c, 2 * s}, {2 * c - s, 2 * s + c}, {-s, c}});
    ASSERT_TRUE(turned.isRectangle());
    const auto rectangle = turned.toRectangle();
    ASSERT_NE(rectangle, nullptr);
    EXPECT_NEAR(rectangle->size().x, 2, 1e-12);
    EXPECT_NEAR(rectangle->size().y, 1, 1e-12);
    EXPECT_NEAR(rectangle->placement().getRotationAngle(), std::numbers::pi / 6, 1e-12);
    EXPECT_EQ(Quorvane2DGeometryPolygon({{0, 0}, {1, 0}, {1, 1}, {0.5, 1.5}, {0, 1}}).toRectangle(), nullptr);
}

TEST(Shapes, LinesSplitAndMeet)
{
    const Quorvane2DGeometryLine line({0, 0}, {2, 0});
    EXPECT_EQ(line.splitAt({2, 0}).size(), 2u);
    EXPECT_EQ(line.splitAt({2, 0}).back().start(), (Vec2{2, 0}));
    EXPECT_EQ(line.splitAt({0, 0}).size(), 1u);
    EXPECT_EQ(line.splitAt({1, 1}).size(), 1u);
    EXPECT_EQ(line.intersection({{1, -1}, {1, 1}}), (Vec2{1, 0}));
    EXPECT_EQ(line.intersection({{1, 0}, {1, 1}}), std::nullopt);
    EXPECT_EQ(line.intersection({{3, -1}, {3, 1}}), std::nullopt);

    Quorvane2DGeometryPolygon straight({{0, 0}, {1, 0}, {2, 0}, {2, 0}, {2, 1}, {0, 1}});
    straight.simplify();
    EXPECT_EQ(straight.vertices(), square(0, 0, 2, 1));
    Quorvane2DGeometryPolygon two({{0, 0}, {1, 0}});
    two.simplify();
    EXPECT_TRUE(two.vertices().empty());
}

TEST(Shapes, UnionsOfTheDesignsOwnCases)
{
    struct Case {
        const char* what;
        Points2D first, second;
        bool unites;
        Points2D result;
    };
    const Case cases[] = {
        {"a shared edge", square(0, 0, 1, 1), square(1, 0, 2, 1), true, square(0, 0, 2, 1)},
        {"an overlap",
         square(0, 0, 1, 1),
         square(0.5, 0.5, 1.5, 1.5),
         true,
         {{0, 0}, {1, 0}, {1, 0.5}, {1.5, 0.5}, {1.5, 1.5}, {0.5, 1.5}, {0.5, 1}, {0, 1}}},
        {"a stem on a wider bar",
         square(0, 0, 3, 1),
         square(1, 1, 2, 3),
         true,
         {{0, 0}, {3, 0}, {3, 1}, {2, 1}, {2, 3}, {1, 3}, {1, 1}, {0, 1}}},
        {"one strictly inside", square(0, 0, 3, 3), square(1, 1, 2, 2), false, square(0, 0, 3, 3)},
        {"one inside on the edge", square(0, 0, 3, 3), square(0, 1, 1, 2), true, square(0, 0, 3, 3)},
        {"one far away on the base line", square(0, 0, 1, 1), square(5, 0, 6, 1), false, square(0, 0, 1, 1)},
        // Both bars would once give a ring that crosses itself, of area 12 for a union of 9.
        {"two crossing bars",
         square(3, 0, 4, 6),
         square(3, 2, 5, 5),
         true,
         {{3, 0}, {4, 0}, {4, 2}, {5, 2}, {5, 5}, {4, 5}, {4, 6}, {3, 6}}},
        {"corners that only touch", square(0, 0, 1, 1), square(1, 1, 2, 2), false, square(0, 0, 1, 1)},
        {"a ring round a hole",
         {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {3, 2}, {3, 3}, {0, 3}},
         Points2D{{2, 0.5}, {4, 0.5}, {4, 2.5}, {2, 2.5}},
         false,
         {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {3, 2}, {3, 3}, {0, 3}}},
    };
    for (const Case& c : cases) {
        Quorvane2DGeometryPolygon polygon(c.first);
        EXPECT_EQ(polygon.uniteWith(Quorvane2DGeometryPolygon(c.second)), c.unites) << c.what;
        EXPECT_EQ(polygon.vertices(), c.result) << c.what;
    }
}

TEST(Shapes, CrossingsAreInsertedAndInnerCornersRemoved)
{
    Quorvane2DGeometryPolygon unit(square(0, 0, 1, 1));
    unit.insertCrossings({{0.5, -1}, {0.5, 2}});
    EXPECT_EQ(unit.vertices(), (Points2D{{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0, 1}}));

    // The corner of the other square that lies inside goes. The lines through the unit square's edges cut all of the
    // other's edges that they meet, also beyond the unit square.
    Quorvane2DGeometryPolygon other(square(0.5, 0.5, 1.5, 1.5));
    other.removePointsInside(Quorvane2DGeometryPolygon(square(0, 0, 1, 1)));
    EXPECT_EQ(other.vertices(), (Points2D{{1, 0.5}, {1.5, 0.5}, {1.5, 1}, {1.5, 1.5}, {1, 1.5}, {0.5, 1.5}, {0.5, 1}}));
    EXPECT_TRUE(
        Quorvane2DGeometryPolygon(square(0, 0, 1, 1)).edgesCross(Quorvane2DGeometryPolygon(square(5, 0, 6, 1))));
}

/// A rectangle or an L on a lattice of whole numbers, turning either way and starting at any corner.
Points2D randomOutline(std::mt19937& random)
{
    std::uniform_int_distribution<int> coordinate(0, 8), coin(0, 1), corner(0, 3);
    const auto ordered = [&] {
        int a = coordinate(random), b = coordinate(random);
        while (a == b)
            b = coordinate(random);
        return std::pair<double, double>(std::min(a, b), std::max(a, b));
    };
    const auto [x0, x1] = ordered();
    const auto [y0, y1] = ordered();
    Points2D outline = square(x0, y0, x1, y1);
    if (coin(random) && x1 - x0 > 1 && y1 - y0 > 1) {
        const double xm = std::uniform_int_distribution<int>(int(x0) + 1, int(x1) - 1)(random);
        const double ym = std::uniform_int_distribution<int>(int(y0) + 1, int(y1) - 1)(random);
        outline = {{x0, y0}, {x1, y0}, {x1, ym}, {xm, ym}, {xm, y1}, {x0, y1}}; // the top right corner cut out
        for (int turns = corner(random); turns > 0; --turns) // a quarter turn about the centre, on the lattice
            for (Vec2& p : outline)
                p = {x0 + y1 - p.y, y0 + p.x - x0};
    }
    if (coin(random))
        std::ranges::reverse(outline);
    std::ranges::rotate(outline, outline.begin() + corner(random) % static_cast<int>(outline.size()));
    return outline;
}

TEST(Shapes, UnionsAgreeWithShapely)
{
    const Support::TempDir folder;
    std::string cases;
    std::mt19937 random(33);
    for (int i = 0; i < 10000; ++i) {
        const Points2D first = randomOutline(random), second = randomOutline(random);
        Quorvane2DGeometryPolygon polygon(first);
        const bool unites = polygon.uniteWith(Quorvane2DGeometryPolygon(second));
        cases += fmt::format("{}\n{}\n{}\n{}\n", text(first), text(second), unites ? 1 : 0, text(polygon.vertices()));
    }
    Support::writeFile(folder / "cases", cases);
    const Support::ProcessResult judged = Support::run(
        {"/usr/bin/python3", Support::sourcePath("tests/Rovarozez/DesignImport/union_judge.py"), folder / "cases"});
    EXPECT_EQ(judged.exitCode, 0) << judged.output;
    EXPECT_THAT(judged.output, testing::HasSubstr("10000 cases, 0 faults"));
}

TEST(Bodies, ExtrusionsGiveCornersAndProjections)
{
    Quorvane3DGeometry2DExtrusion ball(std::make_unique<Quorvane2DGeometryCircle>(Vec2{0, 0}, 2), 1, 3);
    EXPECT_EQ(ball.bound().getLow(), (Vec3{0, 0, 1}));
    EXPECT_EQ(ball.bound().getHigh(), (Vec3{2, 2, 4}));
    EXPECT_TRUE(ball.project({1, 1, 4 + 5e-7}).has_value());
    EXPECT_FALSE(ball.project({1, 1, 4.01}).has_value());
    Quorvane3DGeometry2DExtrusion downwards(std::make_unique<Quorvane2DGeometryCircle>(Vec2{0, 0}, 2), 1, -3);
    EXPECT_EQ(downwards.bound().getLow().z, -2);
    EXPECT_EQ(downwards.height(), 3);
}

TEST(Bodies, StackedAndSideBySideBodiesMerge)
{
    const auto lower = block(square(0, 0, 1, 1), 0, 1);
    const auto upper = block(square(0, 0, 1, 1), 1, 2);
    for (auto [into, other] : {std::pair(lower.get(), upper.get()), std::pair(upper.get(), lower.get())}) {
        auto merged = into->transformedCopy({});
        ASSERT_TRUE(merged->merge(*other));
        EXPECT_EQ(merged->height(), 3);
        EXPECT_EQ(merged->bound().getLow().z, 0);
    }
    EXPECT_FALSE(block(square(0, 0, 1, 1), 0, 1)->merge(*block(square(0, 0, 1, 1), 1.5, 1)));
    auto turned = block(square(0, 0, 1, 1), 0, 1);
    turned->transform(Transform::createRotation(10, {0, 0, 1}));
    EXPECT_FALSE(block(square(0, 0, 1, 1), 0, 1)->merge(*turned));

    Quorvane3DGeometry2DExtrusion side(std::make_unique<Quorvane2DGeometryRectangle>(Vec2{0, 0}, Vec2{1, 1}), 0, 1);
    ASSERT_TRUE(side.merge(*block(square(1, 0, 2, 1), 0, 1)));
    EXPECT_EQ(side.bound().getHigh(), (Vec3{2, 1, 1}));
    Quorvane3DGeometry2DExtrusion ball(std::make_unique<Quorvane2DGeometryCircle>(Vec2{0, 0}, 1), 0, 1);
    EXPECT_FALSE(ball.merge(*block(square(1, 0, 2, 1), 0, 1)));
}

TEST(Bodies, CoplanarBodiesOfOtherHeightsStaySeparate)
{
    // A layer would lose or gain the difference of height if the two became one body.
    auto thin = block(square(0, 0, 1, 1), 0, 1);
    EXPECT_FALSE(thin->merge(*block(square(1, 0, 2, 1), 0, 2)));
    EXPECT_EQ(thin->bound().getHigh(), (Vec3{1, 1, 1}));
    EXPECT_TRUE(thin->merge(*block(square(1, 0, 2, 1), 0, 1 + 5e-7)));
}

TEST(Bodies, ATurnedOutlineIsPlacedAtItsOwnAngle)
{
    // The plane's angle is in radians, and a rotation takes degrees.
    const double c = std::cos(std::numbers::pi / 6), s = std::sin(std::numbers::pi / 6);
    Quorvane3DGeometry2DExtrusion body(
        std::make_unique<Quorvane2DGeometryPolygon>(Points2D{{0, 0}, {2 * c, 2 * s}, {2 * c - s, 2 * s + c}, {-s, c}}),
        0, 1);
    ASSERT_TRUE(body.simplifyToRectangle());
    double x = 0, y = 0, z = 0;
    Transform::getRotationAnglesFromTransform(body.profilePlacement(), x, y, z);
    EXPECT_NEAR(z, 30, 1e-9);
}

TEST(Bodies, IntersectionsTestCorners)
{
    const auto a = block(square(0, 0, 2, 2), 0, 1);
    EXPECT_TRUE(a->intersects(*block(square(1, 1, 3, 3), 0, 1)));
    EXPECT_FALSE(block(square(0, 1, 3, 2), 0, 1)->intersects(*block(square(1, 0, 2, 3), 0, 1)));
    EXPECT_TRUE(a->containsAll(Quorvane3DGeometry2DExtrusion(nullptr, 0, 1)));
}

} // namespace
} // namespace Quorvane
