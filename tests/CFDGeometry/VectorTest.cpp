#include "CFDGeometry/Shapes/CutPolygon.h"
#include "CFDGeometry/TolerantPointMap.h"

#include <gtest/gtest.h>

using namespace CFDGeometry;

TEST(Vector, NormalisesAndMirrors)
{
    EXPECT_NEAR(distance(normalized({0, 3, 4}), {0, 0.6, 0.8}), 0, 1e-15);
    EXPECT_EQ(normalized({}), Vector{});
    EXPECT_EQ(mirrorPoint({1, 2, 5}, {7, 7, 2}, {0, 0, 1}), (Point{1, 2, -1}));
    EXPECT_EQ(largestComponentAxis({1, -1, 0}), 1);
    EXPECT_EQ(largestComponentAxis({-2, 1, 1}), 0);

    const Triangle image = mirrorTriangle({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}}, {0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(image.vertex0, (Point{0, 0, -1}));
    EXPECT_EQ(image.vertex1, (Point{1, 0, -1}));
    EXPECT_EQ(image.vertex2, (Point{0, 1, -1}));
    EXPECT_EQ(image.normal, Vector{});
    const CutPolygon mirrored = mirrorPoints(std::vector<Point>{{1, 2, 3}, {4, 5, 6}}, {2, 0, 0}, {1, 0, 0});
    EXPECT_EQ(mirrored.points, (std::vector<Point>{{3, 2, 3}, {0, 5, 6}}));
    EXPECT_EQ(mirrored.pointData, (std::vector<double>{0, 0}));
    EXPECT_EQ(mirrored.id, -1);
}

TEST(Vector, AngleIsDefinedForParallelAndTinyVectors)
{
    EXPECT_NEAR(angleBetweenVectorsDegrees({1, 0, 0}, {1, std::sqrt(3.0), 0}), 60, 1e-7);
    EXPECT_EQ(angleBetweenVectorsDegrees({5e-7, 0, 0}, {0, 1, 0}), 0);
    // The cosine of this pair rounds to just beyond 1.
    const Vector diagonal{1, 1, 1};
    EXPECT_EQ(angleBetweenVectorsDegrees(diagonal, diagonal), 0);
    EXPECT_NEAR(angleBetweenVectorsDegrees(diagonal, -diagonal), 180, 1e-7);
}

TEST(TolerantPointMap, MergesOnlyPointsThatAgreeOnEveryAxis)
{
    TolerantPointMap map(0.001);
    map.insertPointWithTolerance({0, 0, 0}).first->second = 7;

    const auto [entry, inserted] = map.insertPointWithTolerance({0.0005, -0.0009, 0.0009});
    EXPECT_FALSE(inserted);
    EXPECT_EQ(entry->second, 7);
    for (Point apart : {Point{0.002, 0, 0}, Point{0, -0.002, 0}, Point{0, 0, 0.002}, Point{5, 5, 0.0009}})
        EXPECT_TRUE(map.insertPointWithTolerance(apart).second);
}
