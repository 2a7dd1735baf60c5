#include "Ventrix/Grid/FaceGeometry.h"

#include <gtest/gtest.h>

using CFDGeometry::Point;
using Ventrix::FaceGeometry;

namespace {

FaceGeometry flatFace(std::vector<Point> vertices)
{
    return {.normal = {0, 0, 1}, .vertices = std::move(vertices)};
}

} // namespace

TEST(FaceGeometry, PatchesTileTheFace)
{
    struct Case {
        std::vector<Point> vertices;
        double area;
        std::size_t patches;
        /// Of the first patch.
        double radius;
    };
    const Case cases[] = {
        {{{0, 0}, {0, 1}, {10, 1}, {10, 0}}, 10, 16, std::hypot(0.625, 0.25)},
        {{{0, 0}, {10, 0}, {10, 1}, {0, 1}}, 10, 16, std::hypot(0.625, 0.25)},
        {{{0, 0}, {12, 0}, {0, 12}}, 72, 16, std::hypot(1, 1)},
        {{{-3, -3}, {3, -3}, {3, 1}, {0, 4}, {-3, 1}}, 33, 20, 1},
    };
    for (const Case& c : cases) {
        FaceGeometry face = flatFace(c.vertices);
        face.subdivide(2);
        std::vector<const FaceGeometry*> leaves;
        face.collectLeaves(leaves);
        ASSERT_EQ(leaves.size(), c.patches);
        EXPECT_NEAR(leaves[0]->centroidToFirstVertexDistance(), c.radius, 1e-12);

        double area = 0;
        for (const FaceGeometry* leaf : leaves) {
            area += leaf->area();
            for (const FaceGeometry* other : leaves)
                EXPECT_EQ(other->containsPoint(leaf->vertexCentroid()), other == leaf);
        }
        EXPECT_NEAR(area, c.area, 1e-12);
    }
}

TEST(FaceGeometry, RaysAndPlanesCutASquare)
{
    const FaceGeometry square = flatFace({{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}});
    EXPECT_TRUE(square.containsPoint({0, 1, 1}));
    EXPECT_FALSE(square.containsPoint({2, 1, 1}));
    EXPECT_TRUE(square.rayPlaneIntersection({-3, 1, 5}, {1, 0, -1}));
    EXPECT_FALSE(square.rayPlaneIntersection({-3, 1, 3}, {1, 0, -1}));
    EXPECT_FALSE(square.rayPlaneIntersection({1, 1, 1}, {1, 0, 0}));

    EXPECT_DOUBLE_EQ(square.clipByPlane({1, 0, 0}, {-3, -3, 0}).area(), 0.5);
    EXPECT_EQ(square.clipByPlane({2, 0, 0}, {1, 1, 0}).vertices.size(), 3u);
    EXPECT_EQ(square.clipByPlane({0, 0, 1}, {0, 0, 1}).vertices, square.vertices);
    EXPECT_TRUE(square.clipByPlane({0, 0, 2}, {0, 0, 1}).vertices.empty());
}
