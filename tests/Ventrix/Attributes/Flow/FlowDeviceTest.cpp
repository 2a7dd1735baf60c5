#include "Support/Records.h"
#include "Support/TestAttributeContext.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FanControl.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/IndexedFlowDevice.h"
#include "Ventrix/Attributes/Flow/Motion.h"
#include "Ventrix/Attributes/Flow/RoundDevices.h"
#include "Ventrix/Attributes/Flow/SectorDiffusers.h"
#include "Ventrix/Attributes/Flow/Spray.h"
#include "Ventrix/Attributes/Flow/WindProfile.h"
#include "Ventrix/Attributes/Materials/Material.h"

#include <gtest/gtest.h>

using namespace Ventrix;

namespace {

constexpr Float3 upwards{0, 0, 2};
constexpr SpreadAngles fromStraightTo45{0, std::numbers::pi_v<float> / 4};

testing::AssertionResult blows(const FlowDevice& device, const Point& at, const Vector& expected, Float3 mean = upwards)
{
    const Vector found = toVector(device.velocityAt(mean, 7, at));
    if (distance(found, expected) < 1e-5)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << found.x << ' ' << found.y << ' ' << found.z;
}

/// The area, in the plane z = 0, through which the device's air really leaves.
double blowingArea(const FlowDevice& device)
{
    constexpr double step = 0.01;
    double area = 0;
    for (double x = -3 + step / 2; x < 3; x += step)
        for (double y = -3 + step / 3; y < 3; y += step)
            if (device.isInFlowArea({x, y, 0}) && !device.isOutside({x, y, 0}))
                area += device.velocityAt(upwards, 0, {x, y, 0})[2] / upwards[2] * step * step;
    return area;
}

/// `ignored` changes a setting that plays no part in equality, `compared` one that does.
template <class T>
void expectEquality(void (*ignored)(T&), void (*compared)(T&))
{
    T changed;
    ignored(changed);
    EXPECT_TRUE(changed.equals(T())) << changed.name;
    compared(changed);
    EXPECT_FALSE(changed.equals(T())) << changed.name;
}

} // namespace

TEST(FlowDevices, DiffusersSpreadFromHubToRimThroughTheirOpenArea)
{
    CircularDiffuser round;
    round.face = {{0, 0, 0}, {0, 0, 1}, 4, 2};
    round.spread = fromStraightTo45;
    round.swirlAngle = std::atan(0.5f);
    EXPECT_TRUE(blows(round, {1, 0, 0.1}, {0, 1, 2}));
    EXPECT_TRUE(blows(round, {0, 2, 0.1}, {-1, 2, 2}));
    EXPECT_NEAR(blowingArea(round), round.flowArea(), 0.02);

    SquareDiffuser square;
    square.normal = {0, 0, 1};
    square.lowCorner = {-2, -2, 0};
    square.size = 4;
    square.hubSize = 2;
    square.spread = fromStraightTo45;
    square.sectorOpen = {true, false, true, true};
    square.initGeometry();
    EXPECT_TRUE(blows(square, {-2, 0.5, 0}, {-2, 0, 2}));
    EXPECT_TRUE(blows(square, {0.5, -1, 0}, {0, 0, 2}));
    EXPECT_TRUE(blows(square, {0, 1.5, 0}, {0, 0, 0}));
    EXPECT_TRUE(square.isBlocked({0, 1.5, 0}));
    EXPECT_NEAR(blowingArea(square), square.flowArea(), 0.02);

    RectangularDiffuser oblong;
    oblong.corners = {Float3{-3, -1, 0}, {3, -1, 0}, {3, 1, 0}, {-3, 1, 0}};
    oblong.shortestHubSize = 1;
    oblong.spread = fromStraightTo45;
    oblong.sectorOpen = {true, true, false, true};
    oblong.initGeometry();
    EXPECT_TRUE(blows(oblong, {2, -1, 0}, {0, -2, 2}));
    EXPECT_TRUE(blows(oblong, {2.5, 0.1, 0}, {0, 0, 2}));
    EXPECT_TRUE(blows(oblong, {-3, 0.5, 0}, {-2, 0, 2}));
    EXPECT_TRUE(blows(oblong, {0, 0.75, 0}, {0, 0, 0}));
    EXPECT_FLOAT_EQ(oblong.flowArea(), 4.25f);
    EXPECT_NEAR(blowingArea(oblong), 4.25, 0.02);

    oblong.corners[1] = oblong.corners[0];
    EXPECT_THROW(oblong.initGeometry(), std::runtime_error);
}

TEST(FlowDevices, FansSwirl)
{
    SwirlingFan axial;
    axial.face = {{1, 0, 0}, {0, 0, 1}, 2, 0};
    axial.swirlNumber = 0.5f;
    axial.prepareProfile(upwards);
    EXPECT_TRUE(blows(axial, {1.5, 0, 0}, {0, 0.75, 2}));
    EXPECT_TRUE(blows(axial, {2, 0, 0}, {0, 0, 0}));

    RadialFan radial;
    radial.normal = {0, 0, 1};
    radial.swirlAngle = std::atan(0.5f);
    radial.axialAngle = std::atan(0.25f);
    EXPECT_TRUE(blows(radial, {0, 3, 1}, {-2, 4, 1}, {4, 9, 9}));
    EXPECT_TRUE(blows(radial, {0, 0, 1}, {0, 0, 1}, {4, 9, 9})); // on the axis only the axial part is left
    EXPECT_TRUE(blows(radial, {0, 3, 1}, {0, 0, 0}, {0, 9, 9})); // the first component alone is the radial speed
}

// Euler's equation at the ring's root-mean-square radius: with the efficiency 0.5, air of 1.2 kg/m³, 2 m³/s through
// a disc of 2 m and a fan at 100 rad/s against 20 Pa, the air turns at (0.6 U² + 20) / (0.5 · 1.2 · 0.5 · 100) rad/s,
// U being the flow over the open area; a later figure is taken a tenth of the way, and no faster than the fan.
TEST(FlowDevices, AFanOnItsEfficiencyCurveTurnsTheAirByTheWorkThatItDoes)
{
    Support::TestAttributeContext context;
    auto& air = context.add<Material>();
    air.densityValue = 1.2f;
    auto& room = context.add<Environment>();
    room.material = &air;
    auto& drive = context.add<FanControl>();
    drive.fanSpeed = 100;
    drive.deltaP = 20;
    auto& flow = context.add<FixFlow>();
    flow.flow = 2;
    flow.fanControlIndex = drive.index;
    auto& fan = context.add<SwirlingFan>();
    fan.face = {{0, 0, 0}, {0, 0, 1}, 2, 0};
    fan.swirlNumber = 5; // not used beside a curve
    fan.efficiencyCurve = 99;
    EXPECT_TRUE(fan.hasFixedProfile()) << "a curve that is not there";
    fan.efficiencyCurve = context.addCurve({{0, 0.5f}, {10, 0.5f}}).index;
    EXPECT_FALSE(fan.hasFixedProfile());

    const double speed = 2 / (4 * 0.7853981);
    const double turning = (0.6 * speed * speed + 20) / (0.5 * 1.2 * 0.5 * 100);
    fan.updateForRegion(&flow, &room);
    EXPECT_TRUE(blows(fan, {0.5, 0, 0}, {0, 0.5 * turning, 2}));
    drive.fanSpeed = 0.5f; // now the fan's own speed is the smaller
    fan.updateForRegion(&flow, &room);
    EXPECT_TRUE(blows(fan, {0.5, 0, 0}, {0, 0.5 * (0.9 * turning + 0.05), 2}));
    fan.clockwise = true;
    fan.updateForRegion(&flow, &room);
    EXPECT_TRUE(blows(fan, {0.5, 0, 0}, {0, 0.5 * (0.9 * (0.9 * turning + 0.05) - 0.05), 2}));
}

TEST(FlowDevices, RoundOpenAreasUseTheSolversRoundedPi)
{
    CircularDiffuser round;
    round.face = {{0, 0, 0}, {0, 0, 1}, 1, 0};
    SwirlingFan axial;
    axial.face = round.face;
    RadialFan radial;
    radial.diameter = 1;
    radial.height = 1;
    // The quarter circle is one unit in the last place below the float nearest pi/4, and pi a float below its own.
    EXPECT_EQ(round.flowArea(), 0.7853981f);
    EXPECT_EQ(axial.flowArea(), 0.7853981f);
    EXPECT_EQ(radial.flowArea(), 3.1415925f);
}

TEST(FlowDevices, ALogarithmicWindNeedsAReferenceHeightAboveTheGround)
{
    Support::TestAttributeContext context;
    const std::string block = "  WindProfile\n  FlowArea= 4\n  ReferenceHeight= 0\n  RoughnessLength= 0.5\n";
    EXPECT_EQ(Support::errorOf([&] { Support::readAttribute<WindProfile>(context.lists, block, 1); }),
              "Error reading Wind Profile reference height\n");
    // A curve in place of the logarithm takes no reference height.
    Support::readAttribute<WindProfile>(context.lists, block + "  ProfileCurve= 0\n", 2);
}

TEST(FlowDevices, WindGrowsWithHeight)
{
    Support::TestAttributeContext context;
    auto& wind = context.add<WindProfile>();
    wind.referenceHeight = 99;
    EXPECT_TRUE(blows(wind, {0, 9, 0}, {0, 0, 2})) << "without a roughness the wind is the same at every height";
    wind.roughnessLength = 1;
    EXPECT_TRUE(blows(wind, {0, 9, 0}, {0, 0, 1}));
    EXPECT_TRUE(blows(wind, {0, -5, 0}, {0, 0, 0}));

    wind.profileCurve = context.addCurve({{0, 0}, {10, 2}}).index;
    wind.prepareProfile(upwards);
    EXPECT_TRUE(blows(wind, {0, 2.5, 0}, {0, 0, 1}));
    EXPECT_FALSE(wind.logarithmicProfile());
    wind.profileCurve = 99; // a curve that is not there gives no wind
    EXPECT_TRUE(blows(wind, {0, 2.5, 0}, {0, 0, 0}));
}

TEST(FlowDevices, IndexedDirectionsFollowTheirFaces)
{
    IndexedFlowDevice device;
    device.entries = {{0, {0, 1, 0}}, {1, {0, 0, 1}}, {99, {1, 0, 0}}};
    const int newFaces[] = {-1, 7};
    device.saveState({.faces = newFaces});
    EXPECT_EQ(device.entries.size(), 1u);
    EXPECT_TRUE(blows(device, {}, {0, 0, 3}, {3, 0, 0}));
    device.restoreState();
    EXPECT_TRUE(blows(device, {}, {0, 0, 0}, {3, 0, 0}));
    EXPECT_EQ(device.entries.size(), 3u);
}

TEST(RigidMotion, TurnsClockwiseAboutAMovingAxis)
{
    const RigidMotion motion{{1, 0, 0}, {0, 0, 1}, std::numbers::pi / 4, {0, 0, 1}};
    EXPECT_LT(distance(motion.movedPoint({2, 0, 5}, 2), {1, -1, 7}), 1e-12);
}

TEST(FlowAttributes, EqualityComparesTheShapeButNotTheSwitches)
{
    expectEquality<SquareDiffuser>([](auto& d) { d.sectorOpen[1] = false; }, [](auto& d) { d.spread.outer = 1; });
    expectEquality<RectangularDiffuser>([](auto& d) { d.sectorOpen[1] = false; }, [](auto& d) { d.corners[1][0] = 1; });
    expectEquality<SwirlingFan>([](auto& f) { f.clockwise = true; }, [](auto& f) { f.face.hubDiameter = 1; });
    expectEquality<Spray>([](auto& s) { s.dllMultiplierIndex = 2; }, [](auto& s) { s.direction[2] = 1; });
    expectEquality<Motion>([](auto& m) { m.axisPositionType = Motion::AxisPositionType::Given; },
                           [](auto& m) { m.motion.axisPosition.x = 1; });
}

TEST(FlowDevices, ASprayFollowsItsControllerThroughItsResponseCurve)
{
    Support::TestAttributeContext context;
    auto& controller = context.add<Controller>();
    controller.currentOutput = 2.5f;
    const int response = context.addCurve({{0, 0}, {10, 2}}).index;
    auto& spray = context.add<Spray>();
    const struct {
        Spray::FlowRateOption option;
        int controller, response;
        float factor;
    } cases[] = {
        {Spray::FlowRateOption::Fixed, controller.index, -1, 1},
        {Spray::FlowRateOption::Controller, -1, -1, 1},
        {Spray::FlowRateOption::Controller, 99, -1, 1},
        {Spray::FlowRateOption::Controller, controller.index, -1, 2.5f}, // the output itself, above 1
        {Spray::FlowRateOption::Controller, controller.index, response, 0.5f},
        {Spray::FlowRateOption::Controller, controller.index, 99, 1}, // not the output
    };
    for (const auto& c : cases) {
        spray.flowRateOption = c.option;
        spray.controller = c.controller;
        spray.controllerResponse = c.response;
        EXPECT_FLOAT_EQ(spray.controllerFlowFactor(), c.factor) << c.controller << ' ' << c.response;
    }
}
