#include "Ventrix/Attributes/Flow/Blower.h"
#include "Ventrix/Attributes/Flow/FieldPattern.h"

#include <gtest/gtest.h>

using namespace Ventrix;

namespace {

TEST(Blower, TheProfileRisesTheSameWayFromEitherEdge)
{
    // The outlet spans x from 1 to 3, and normal x axis points along x.
    for (const float edge : {1.0f, 3.0f}) {
        Blower blower;
        blower.centre = {2, 5, 5};
        blower.origin = {edge, 4, 5};
        blower.normal = {0, 1, 0};
        blower.flowRotationAxis = {0, 0, 2};
        blower.prepareProfile({0, 3, 0});
        for (const float x : {1.0f, 2.0f, 2.5f, 3.0f})
            EXPECT_EQ(blower.velocityAt({0, 3, 0}, 0, {x, 5, 9}), (Float3{0, 3 * (x - 1), 0}));
        // With its normal along the rotation axis it has no width, and blows nothing, whatever it did before.
        blower.normal = {0, 0, 1};
        blower.prepareProfile({0, 3, 0});
        EXPECT_EQ(blower.velocityAt({0, 3, 0}, 0, {1.5, 5, 9}), (Float3{0, 0, 0})) << edge;
    }
}

TEST(FlowDevice, FiltersKeepFacesAndCellsTogether)
{
    struct Ring : FlowDevice {
        Ring() : FlowDevice("Ring") {}
        void describeSettings(Record) override {}
        Float3 velocityAt(const Float3& v, int, const Point&) const override { return v; }
        float flowArea() const override { return 1; }
        bool isInHub(const Point& p) const override { return p.x < 2; }
        bool isInFlowArea(const Point& p) const override { return p.x >= 2; }
    } ring;
    std::vector<int> faces = {10, 13, 11, 12}, cells = {3, 0, 2, 1};
    const auto centreOf = [](int face) { return Point{double(face - 10), 0, 0}; }; // of the face, not of its cell
    EXPECT_EQ(ring.keepFlowAreaFaces(faces, cells, centreOf), 2);
    EXPECT_EQ(faces, (std::vector{13, 12}));
    EXPECT_EQ(cells, (std::vector{0, 1}));
    EXPECT_EQ(ring.keepHubFaces(faces, cells, centreOf), 0);
}

TEST(FieldPattern, ASwirlTurnsAboutItsAxisAndFadesWithTheRadius)
{
    FieldPattern pattern;
    pattern.patternType = FieldPattern::Type::Swirl;
    pattern.position = {1, 1, 0};
    pattern.direction = {0, 0, 3};
    pattern.swirlAngle = 45;
    pattern.axialAngle = -45;
    pattern.scaleFactor = 4;
    const Point point{3, 1, 7};
    EXPECT_NEAR(pattern.componentValue(9, 0, point), 2, 1e-12);
    EXPECT_NEAR(pattern.componentValue(9, 1, point), 2, 1e-12);
    EXPECT_NEAR(pattern.componentValue(9, 2, point), -2, 1e-12);
    EXPECT_NEAR(pattern.radialComponent(1, {4, -3, 2}), 0.8, 1e-12);
    EXPECT_EQ(pattern.componentValue(9, 0, {1, 1, 5}), 0);
}

} // namespace
