// View factors, absorption factors and their files.

#include "Foundation/FileSystem/File.h"
#include "Foundation/Streams/BinaryIO.h"
#include "RadiationCases.h"
#include "RayTracing/RayTracerGeometry.h"
#include "Support/Environment.h"
#include "Support/SilentProgress.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/LinearSolvers/Gpu/GpuDevice.h"
#include "Ventrix/Radiation/AbsorptionFactorCalculator.h"
#include "Ventrix/Radiation/FactorFiles.h"
#include "Ventrix/Radiation/Hemisphere.h"
#include "Ventrix/Radiation/RadiationProgress.h"
#include "Ventrix/Radiation/RayTracingViewFactorCalculator.h"
#include "Ventrix/Radiation/RaytracerRegionAttribute.h"
#include "Ventrix/Radiation/SurfaceSelection.h"
#include "Ventrix/Radiation/ViewFactorCalculator.h"

#include <numbers>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

using namespace CFDGenerator;
using namespace Support;
using namespace Ventrix;
using testing::EndsWith;
using testing::HasSubstr;

struct Method {
    std::string name;
    HeatRadiationSettings settings;
    double tolerance;
};

std::vector<Method> methods()
{
    HeatRadiationSettings onTriangles = byHemispheres(200, 6);
    onTriangles.useGeometricalOutline = true;
    return {{"hemisphere", byHemispheres(200, 4), 0.001}, {"outline", onTriangles, 0.001}, {"rays", byRays(), 0.003}};
}

/// Between black surfaces the absorption factors are the view factors.
RadiationSurfaces surfacesOf(TestCase& c, const HeatRadiationSettings& settings)
{
    c.project().features().heatRadiation = settings;
    return prepared(c)->GetRadiation().heat.surfaces();
}

RadiationSurfaces withViewFactors(const std::vector<std::vector<double>>& rows, double emissivity = 1)
{
    RadiationSurfaces surfaces;
    for (const auto& row : rows) {
        surfaces.push_back(
            {.regionIndex = 10 + int(surfaces.size()), .normal = {0, 1, 0}, .area = 1, .emissivity = emissivity});
        for (int j = 0; j < std::ssize(row); ++j)
            if (row[j] > 0)
                surfaces.back().viewFactors.set(j, row[j]);
    }
    return surfaces;
}

void solveAbsorption(RadiationSurfaces& surfaces, bool sparse)
{
    RadiationProgress progress;
    SolverProfiler statistics;
    const auto calculator = createAbsorptionFactorCalculator({.forceSparseMatrix = sparse}, surfaces.size());
    calculator->calculate(surfaces, progress, statistics);
}

constexpr double opposite = 0.19982, adjacent = 0.20004;

TEST(ViewFactors, OfAUnitCube)
{
    for (const auto& [name, settings, tolerance] : methods()) {
        TestCase c(boxLayout(unitCube, {3, 4, 5}), {.flow = false});
        c.addWalls("Walls");
        const RadiationSurfaces sides = surfacesOf(c, settings);
        ASSERT_EQ(sides.size(), 6);
        verify("cube-opposite/" + name, sides[0].absorptionFactors[1], ::opposite, tolerance);
        verify("cube-adjacent/" + name, sides[0].absorptionFactors[2], adjacent, tolerance);
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                EXPECT_NEAR(sides[i].absorptionFactors[j],
                            i == j           ? 0
                            : i / 2 == j / 2 ? ::opposite
                                             : adjacent,
                            tolerance);
    }
}

TEST(ViewFactors, AQuarterOfTheCubeWithTwoPlanesOfSymmetryAgrees)
{
    for (auto [name, settings, tolerance] : methods()) {
        const Box quarter{{0, 0, 0}, {0.5, 0.5, 1}};
        TestCase c(boxLayout(quarter, {2, 2, 2}), {.flow = false});
        c.addWalls("Walls", std::array{Side::XLow, Side::YLow, Side::ZLow, Side::ZHigh});
        for (const Side side : {Side::XHigh, Side::YHigh})
            c.addFaces("Mirror", c.cutter().facesOn(inside(quarter, side)));
        settings.useSymmetryBCs = true;
        settings.surfaceRefinementLevel -= 1;
        const RadiationSurfaces sides = surfacesOf(c, settings);
        ASSERT_EQ(sides.size(), 4);
        // A side sees the opposite one as its own image, and two adjacent ones as one surface and its image.
        verify("cube-symmetry-own-image/" + name, sides[0].absorptionFactors[0], ::opposite, tolerance);
        verify("cube-symmetry-opposite/" + name, sides[2].absorptionFactors[3], ::opposite, tolerance);
        verify("cube-symmetry-adjacent/" + name, sides[0].absorptionFactors[1] / 2, adjacent, tolerance);
    }
}

TEST(ViewFactors, APlateHidesWhatLiesBehindItUnlessItIsTransparent)
{
    for (const HeatRadiationSettings& settings : {byRays(), byHemispheres(50, 2)})
        for (const bool transparent : {false, true}) {
            TestCase c(boxLayout(unitCube, {4, 2, 2}), {.flow = false});
            c.addWalls("Ends", std::array{Side::XLow, Side::XHigh});
            finish(c, c.addPartition("Plate", outside({{0, 0, 0}, {0.5, 1, 1}}, Side::XHigh)), 1)
                .transparentToHeatRadiation = transparent;
            const RadiationSurfaces surfaces = surfacesOf(c, settings);
            ASSERT_EQ(surfaces.size(), transparent ? 2 : 4);
            EXPECT_NEAR(surfaces[0].absorptionFactors[1], transparent ? ::opposite : 0, 0.005);
            EXPECT_NEAR(surfaces[0].absorptionFactors[3], transparent ? 0 : 0.41525, 0.008);
            EXPECT_EQ(surfaces[0].absorptionFactors[2], 0);
        }
}

/// The position of a region's surface among the others; -1 when it has none.
int positionOf(const RadiationSurfaces& surfaces, const Region& region)
{
    const auto found = std::ranges::find(surfaces, region.index, &RadiationSurface::regionIndex);
    return found == surfaces.end() ? -1 : static_cast<int>(found - surfaces.begin());
}

TEST(ViewFactors, TwoWallsOfOneObjectSeeEachOtherThoughEachIsTheOthersPair)
{
    for (const auto& [name, settings, tolerance] : methods()) {
        SCOPED_TRACE(name);
        TestCase c(boxLayout(unitCube, {4, 4, 4}), {.flow = false});
        const CompositeRegion& ends = c.addWalls("Ends", std::array{Side::YLow, Side::YHigh});
        c.addWalls("Sides", std::array{Side::XLow, Side::XHigh, Side::ZLow, Side::ZHigh});
        const RadiationSurfaces surfaces = surfacesOf(c, settings);
        ASSERT_EQ(surfaces.size(), 6);
        const int low = positionOf(surfaces, *ends.GetMember(0)), high = positionOf(surfaces, *ends.GetMember(1));
        ASSERT_GE(std::min(low, high), 0);
        EXPECT_NEAR(surfaces[low].absorptionFactors[high], ::opposite, tolerance);
        EXPECT_NEAR(surfaces[high].absorptionFactors[low], ::opposite, tolerance);
    }
}

TEST(ViewFactors, ASideOfAPlateIsNeitherSeenNorHiddenByItsOtherSide)
{
    // The plate halves the box; its back lies on a block, and so touches no air.
    for (const auto& [name, settings, tolerance] : methods()) {
        SCOPED_TRACE(name);
        TestCase c(boxLayout(unitCube, {4, 2, 2}), {.flow = false});
        const CompositeRegion& walls = c.addWalls("Walls");
        const Box behind{{0, 0, 0}, {0.5, 1, 1}};
        c.addObstruction("Block", behind, {.material = SolidMaterial{.conductivity = 1}});
        const CompositeRegion& plate = c.addPartition("Plate", outside(behind, Side::XHigh));
        const RadiationSurfaces surfaces = surfacesOf(c, settings);
        const int front = positionOf(surfaces, *plate.GetMember(0)),
                  farWall = positionOf(surfaces, *walls.GetMember(1));
        if (front < 0 || farWall < 0) {
            ADD_FAILURE() << "the front or the far wall sees nothing";
            continue;
        }
        double seen = 0;
        for (const auto [to, factor] : surfaces[front].absorptionFactors)
            seen += factor;
        // It faces half of the box: its view factor to the far wall is that of two squares half their side apart.
        EXPECT_NEAR(seen, 1, 0.01);
        EXPECT_NEAR(surfaces[front].absorptionFactors[farWall], 0.41525, 0.008);
    }
}

TEST(ViewFactors, PlatesCloseTogetherSeeEachOtherAcrossTheAir)
{
    // Squares of 20 m, 2 mm apart: the gap is far below a thousandth of their size, yet the air lies between them.
    // The reference is the closed form for two directly opposed parallel rectangles.
    constexpr Box gap{{0, 0, 0}, {0.002, 20, 20}};
    for (const auto& [name, settings, tolerance] : methods()) {
        TestCase c(boxLayout(gap, {4, 2, 2}), {.flow = false});
        c.addWall("Near", inside(gap, Side::XLow));
        c.addWall("Far", inside(gap, Side::XHigh));
        const RadiationSurfaces plates = surfacesOf(c, settings);
        ASSERT_EQ(plates.size(), 2);
        verify("close-plates/" + name, plates[0].absorptionFactors[1], 0.99980, tolerance);
    }
}

TEST(ViewFactors, AFoldedSurfaceSeesItself)
{
    // Floor and one wall of the cube are one surface: each of its halves sees the other as an adjacent side, and what
    // it emits towards itself is part of what it emits.
    for (const auto& [name, settings, tolerance] : methods()) {
        SCOPED_TRACE(name);
        TestCase c(boxLayout(unitCube, {3, 4, 5}), {.flow = false});
        const CompositeRegion& walls =
            c.addWalls("Walls", std::array{Side::XHigh, Side::YHigh, Side::ZLow, Side::ZHigh});
        std::vector<FaceSide> faces = c.cutter().facesOn(inside(unitCube, Side::YLow));
        std::ranges::copy(c.cutter().facesOn(inside(unitCube, Side::XLow)), std::back_inserter(faces));
        FaceRegion& folded = c.addFaces("Folded", faces);
        folded.attach(*walls.GetMember(0)->attribute(RegionAttributeType::Blockage));
        const RadiationSurfaces surfaces = surfacesOf(c, settings);
        ASSERT_EQ(surfaces.size(), 5);
        const int self = positionOf(surfaces, folded);
        ASSERT_GE(self, 0);
        const FactorMap& seen = surfaces[self].absorptionFactors;
        verify("folded-self/" + name, seen[self], adjacent, tolerance);
        double sum = 0;
        for (const auto [to, factor] : seen)
            sum += factor;
        EXPECT_NEAR(sum, 1, tolerance);
    }
}

TEST(ViewFactors, SmallAndPerfectlyReflectingSurfacesOnlyCastShadows)
{
    TestCase c(boxLayout(unitCube, {10, 10, 10}), {.flow = false});
    finish(c, c.addWall("Mirror", inside(unitCube, Side::YHigh)), 0);
    const int floor = c.addWall("Floor", inside(unitCube, Side::YLow)).index;
    c.addWall("Wall", inside(unitCube, Side::XLow));
    c.splitsSurfaces = true;
    c.addObstruction("Slab", Box{{0.2, 0.4, 0.2}, {0.8, 0.5, 0.8}}); // each edge has 6 % of its area
    HeatRadiationSettings settings = byRays();
    settings.minimumAreaThreshold = 10;
    const RadiationSurfaces surfaces = surfacesOf(c, settings);
    ASSERT_EQ(surfaces.size(), 4);
    EXPECT_EQ(surfaces[0].regionIndex, floor);
    EXPECT_DOUBLE_EQ(surfaces[3].area, 0.36);
    EXPECT_EQ(RayTracing::RayTracerGeometry::Read(c.store.getFileName("radoutline.mobj")).getNumSurfaces(), 9);
}

TEST(ViewFactors, AnEmissivityAboveOneIsRefusedWithItsRegion)
{
    TestCase c(boxLayout(unitCube, {2, 2, 2}), {.flow = false});
    finish(c, c.addWall("Glow", inside(unitCube, Side::YHigh)), 1.5f);
    c.addWall("Floor", inside(unitCube, Side::YLow));
    try {
        surfacesOf(c, byRays());
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(),
                    testing::AllOf(testing::HasSubstr("Glow"), testing::EndsWith("must lie between 0 and 1!\n")));
    }
}

TEST(ViewFactors, AtTheSimplifiedLevelTheModelSharesOutWhatTheCalculatorFinds)
{
    // A heated side of the cube sees only the opposite one. The calculator gives the share seen, from the middle of
    // the surface when it is not refined, and as the mean over its pieces when it is; the model gives the opposite
    // side all that the heated one radiates.
    TestCase c(boxLayout(unitCube, {2, 2, 2}), {.flow = false});
    c.attach<Heat>(c.addWall("Heater", inside(unitCube, Side::XLow))).value = 2;
    const int opposite = c.addWall("Opposite", inside(unitCube, Side::XHigh)).index;
    HeatRadiationSettings settings = byHemispheres(200, 4);
    settings.simplified = true;
    c.project().features().heatRadiation = settings;
    const auto project = prepared(c);
    const RadiationSurfaces& shared = project->GetRadiation().heat.surfaces();
    ASSERT_EQ(shared.size(), 1);
    EXPECT_EQ(shared[0].viewFactors.size(), 1);
    EXPECT_NEAR(shared[0].viewFactors[opposite], 1, 1e-12);

    // From the middle of a unit square to the parallel one at 1: four rectangles of 0.5 by 0.5 seen from a corner.
    const double half = 0.5 / std::sqrt(1.25), fromTheMiddle = 4 * 2 * half * std::atan(half) / (2 * std::numbers::pi);
    for (const auto& [level, expected, tolerance] : {std::tuple(0, fromTheMiddle, 0.002), {4, ::opposite, 0.002}}) {
        settings.surfaceRefinementLevel = level;
        auto [surfaces, scene] = buildRadiationSurfaces(project->GetRegionCntrl(), settings);
        RadiationProgress progress;
        ViewFactorCalculator::create(settings)->calculate(surfaces, scene, progress);
        ASSERT_EQ(surfaces.size(), 1);
        EXPECT_EQ(surfaces[0].viewFactors.size(), 1);
        EXPECT_NEAR(surfaces[0].viewFactors[opposite], expected, tolerance) << level;
    }
}

/// From a point on the axis of a square, at 1 from it, of half that width.
double towardsSquare(double half)
{
    const double a = half / std::sqrt(1 + half * half);
    return 4 * a * std::atan(a) / std::numbers::pi;
}

TEST(ViewFactors, AtTheSimplifiedLevelASurfaceLooksFromItsCentreAtWhatLiesBeforeItAndFacesIt)
{
    HeatRadiationSettings settings = byHemispheres(200, 4);
    settings.simplified = true;
    {
        // A heated frame round a window in one side of the cube looks from the middle of the window: at a square in
        // the middle of the opposite side and at the frame round that.
        TestCase c(boxLayout(unitCube, {10, 10, 10}), {.flow = false});
        const Box window{{0, 0.3, 0.3}, {1, 0.7, 0.7}};
        const auto frameOn = [&](Side side) {
            std::vector<FaceSide> frame = c.cutter().facesOn(inside(unitCube, side));
            const std::vector<FaceSide> inWindow = c.cutter().facesOn(inside(window, side));
            std::erase_if(frame, [&](const FaceSide& face) { return std::ranges::count(inWindow, face) > 0; });
            return frame;
        };
        FaceRegion *heater = nullptr, *rim = nullptr;
        c.addComposite("Heater", [&] { heater = &c.addFaces("Frame", frameOn(Side::XLow)); });
        c.addComposite("Rim", [&] { rim = &c.addFaces("Frame", frameOn(Side::XHigh)); });
        for (FaceRegion* frame : {heater, rim})
            c.attach<Blockage>(*frame);
        c.attach<Heat>(*heater).value = 2;
        const int middle = c.addWall("Middle", inside(window, Side::XHigh)).index;
        const RadiationSurfaces surfaces = surfacesOf(c, settings);
        ASSERT_EQ(surfaces.size(), 1);
        ASSERT_EQ(surfaces[0].regionIndex, heater->index);
        const double share = towardsSquare(0.2) / towardsSquare(0.5);
        EXPECT_EQ(surfaces[0].viewFactors.size(), 2);
        EXPECT_NEAR(surfaces[0].viewFactors[middle], share, 0.002);
        EXPECT_NEAR(surfaces[0].viewFactors[rim->index], 1 - share, 0.002);
    }
    {
        // A heated box in the middle of the room. Its side towards the right wall sees no part of the floor or the
        // ceiling, whose middles lie behind it. Its top sees the left wall as the part of the right one above it:
        // what lies behind the top is not seen.
        TestCase c(boxLayout(unitCube, {10, 10, 10}), {.flow = false});
        c.splitsSurfaces = true;
        CompositeRegion& box = c.addObstruction("Box", Box{{0.3, 0, 0.3}, {0.7, 0.4, 0.7}});
        const auto sideOf = [&](const std::string& name) -> FaceRegion& {
            for (int i = 0; i < box.GetNumberOfMembers(); ++i)
                if (Region* member = box.GetMember(i); member->name == name)
                    return *member->asFace();
            throw std::runtime_error("no side " + name);
        };
        const int front = sideOf("X High").index, top = sideOf("Y High").index;
        for (const char* side : {"X High", "Y High"})
            c.attach<Heat>(sideOf(side)).value = 2;
        const int ceiling = c.addWall("Ceiling", inside(unitCube, Side::YHigh)).index;
        const int floor = c.addWall("Floor", inside(unitCube, Side::YLow)).index;
        const int left = c.addWall("Left", inside(unitCube, Side::XLow)).index;
        const int upperRight = c.addWall("Upper right", inside(Box{{0, 0.4, 0}, {1, 1, 1}}, Side::XHigh)).index;
        const int lowerRight = c.addWall("Lower right", inside(Box{{0, 0, 0}, {1, 0.4, 1}}, Side::XHigh)).index;
        const RadiationSurfaces surfaces = surfacesOf(c, settings);
        ASSERT_EQ(surfaces.size(), 2);
        const auto factorsOf = [&](int region) {
            const auto found = std::ranges::find(surfaces, region, &RadiationSurface::regionIndex);
            return found == surfaces.end() ? FactorMap() : found->viewFactors;
        };
        const FactorMap fromFront = factorsOf(front), fromTop = factorsOf(top);
        EXPECT_EQ(fromFront.size(), 2);
        EXPECT_GT(fromFront[upperRight], 0.1);
        EXPECT_GT(fromFront[lowerRight], 0.1);
        EXPECT_NEAR(fromFront.sum(), 1, 1e-12);
        EXPECT_EQ(fromFront[floor] + fromFront[ceiling], 0);

        EXPECT_EQ(fromTop.size(), 3);
        EXPECT_GT(fromTop[ceiling], 0.1);
        EXPECT_GT(fromTop[left], 0.1);
        EXPECT_NEAR(fromTop[left], fromTop[upperRight], 0.002);
        EXPECT_NEAR(fromTop.sum(), 1, 1e-12);
    }
}

TEST(ViewFactors, ADebugRunKeepsTheViewOfASurfaceOfOnePieceAtTheSimplifiedLevelOnly)
{
    // One face per side of the cube: each side is one piece until it is refined. The calculator looks from the
    // surfaces of the Full level at either level.
    TestCase c(boxLayout(unitCube, {1, 1, 1}), {.flow = false});
    c.addWalls("Walls");
    HeatRadiationSettings settings = c.project().features().heatRadiation = byHemispheres(100, 0);
    const auto project = prepared(c);
    settings.debug = true;
    for (const auto& [simplified, level, kept] : {std::tuple(true, 0, true), {true, 1, false}, {false, 0, false}}) {
        settings.surfaceRefinementLevel = level;
        settings.simplified = false;
        auto [surfaces, scene] = buildRadiationSurfaces(project->GetRegionCntrl(), settings);
        ASSERT_EQ(surfaces.size(), 6);
        settings.simplified = simplified;
        RadiationProgress progress;
        ViewFactorCalculator::create(settings)->calculate(surfaces, scene, progress);
        for (const RadiationSurface& surface : surfaces) {
            ASSERT_EQ(surface.debugStatistics.size(), kept ? 3 : 0) << simplified << " " << level;
            if (kept) {
                // From the middle of a side the other five fill the disc but for the cells along its rim that the
                // chords of their edges leave out.
                EXPECT_GT(surface.debugStatistics[0], 0.998);
                EXPECT_EQ(surface.debugStatistics[1], 7860);
                EXPECT_NEAR(surface.debugStatistics[0] + surface.debugStatistics[2], 1, 1e-12);
            }
        }
    }
}

TEST(ViewFactors, ACancelLeavesTheSurfacesNotFinishedWithoutFactors)
{
    // One face per side, so that the cancel, looked for at every piece, is seen at the start of a surface.
    TestCase c(boxLayout(unitCube, {1, 1, 1}), {.flow = false});
    c.addWalls("Walls");
    const HeatRadiationSettings settings = c.project().features().heatRadiation = byHemispheres(100, 0);
    const auto project = prepared(c);
    auto [surfaces, scene] = buildRadiationSurfaces(project->GetRegionCntrl(), settings);
    ASSERT_EQ(surfaces.size(), 6);
    for (const auto& [region, shape] : scene.shapes)
        ASSERT_EQ(shape.patches.size(), 1);
    RadiationProgress uncancelled;
    const auto calculator = ViewFactorCalculator::create(settings);
    calculator->calculate(surfaces, scene, uncancelled);
    const RadiationSurfaces whole = surfaces;

    // The first look finds no cancel and takes longer than the pause between looks, so the second, at the next
    // surface, finds it. The surfaces still hold the factors of the calculation before.
    const auto cancelAtTheSecondLook = [] {
        return [looks = 0]() mutable {
            if (++looks > 1)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            return false;
        };
    };
    RadiationProgress cancelled(nullptr, cancelAtTheSecondLook());
    calculator->calculate(surfaces, scene, cancelled);
    ASSERT_TRUE(cancelled.wasCancelled());
    EXPECT_EQ(surfaces[0].viewFactors.size(), 5);
    for (const auto [to, factor] : whole[0].viewFactors)
        EXPECT_EQ(surfaces[0].viewFactors[to], factor);
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(surfaces[i].viewFactors.size(), 0) << i;

    // The model keeps none of them, writes no factors, and a later run calculates them all.
    FileSystem::File::remove(c.store.getFileName("absorptionfactor"));
    HeatRadiation& heat = project->GetRadiation().heat;
    RadiationProgress cancelledInTheModel(nullptr, cancelAtTheSecondLook());
    heat.prepareExchangeFactors(cancelledInTheModel);
    EXPECT_TRUE(cancelledInTheModel.wasCancelled());
    EXPECT_TRUE(heat.surfaces().empty());
    EXPECT_FALSE(FileSystem::File::exists(c.store.getFileName("absorptionfactor")));
    EXPECT_FALSE(FileSystem::File::exists(c.store.getFileName("viewfactor")));
    RadiationProgress later;
    heat.prepareExchangeFactors(later);
    ASSERT_EQ(heat.surfaces().size(), 6);
    for (const RadiationSurface& surface : heat.surfaces())
        EXPECT_EQ(surface.absorptionFactors.size(), 5);
}

TEST(ViewFactors, TheRayTracersSummaryNamesTheGpuDeviceThatItWasGiven)
{
    const HeatRadiationSettings settings = byRays();
    std::ostringstream summary;
    RayTracingViewFactorCalculator(settings).writeInfo(summary);
    EXPECT_THAT(summary.str(), testing::HasSubstr("\n\t GPU Used: " + getDeviceName() + "\n\t Optix Version: 0\n"));
    EXPECT_THAT(summary.str(), testing::StartsWith("\nUsing RayTracing\n\t Min Samples Per Triangle: "));
}

TEST(Hemisphere, TheNearerPolygonKeepsACell)
{
    const auto square = [](double half, double z) {
        return std::array<Point, 4>{{{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}}};
    };
    Hemisphere hemisphere(100, 32);
    EXPECT_EQ(hemisphere.discCellCount(), 7860);
    hemisphere.reset({}, {0, 0, 1});
    hemisphere.projectPolygon(square(1, 1), 7);
    hemisphere.projectPolygon(square(1e4, 2), 3);
    hemisphere.projectPolygon(square(1, 1), 5);
    const Hemisphere::View view = hemisphere.collectFractions();
    EXPECT_NEAR(view.fractions[7], 0.5541, 0.004);
    EXPECT_EQ(view.fractions[5], 0);
    EXPECT_NEAR(view.unseenFraction, 0, 0.002);
    EXPECT_EQ(Hemisphere(0, 0).discCellCount(), 1);
}

/// The closed forms of the view factors between aligned rectangles, by Python: "point z a b" from a point to a
/// rectangle of a by b parallel to its plane, at the height z, with a corner straight above the point;
/// "plates z x1 x2 y1 y2 u1 u2 v1 v2 ..." from the union of the first rectangles, to the last one, z apart;
/// "perpendicular l g h w" from a rectangle of l by h, whose edge of length l stands g off the plane of the other, to
/// the rectangle of l by w in that plane that starts straight below that edge, the two at right angles.
double closedForm(const std::vector<std::string>& arguments)
{
    constexpr const char* script = R"(import math, sys
def corner(a, b):
    A, B = math.hypot(1, a), math.hypot(1, b)
    return (a / A * math.atan(b / A) + b / B * math.atan(a / B)) / (2 * math.pi)
def G(x, y, z):
    rx, ry = math.hypot(x, z), math.hypot(y, z)
    return x * ry * math.atan(x / ry) + y * rx * math.atan(y / rx) - z * z / 2 * math.log(x * x + y * y + z * z)
def areaTimesFactor(a, b, z):
    return sum((-1) ** (i + j + k + l) * G(b[k] - a[i], b[2 + l] - a[2 + j], z)
               for i in range(2) for j in range(2) for k in range(2) for l in range(2)) / (2 * math.pi)
def edge(x, y, z):
    W, H = y / x, z / x
    r = math.hypot(H, W)
    ln = math.log((1 + W * W) * (1 + H * H) / (1 + W * W + H * H)
                  * (W * W * (1 + W * W + H * H) / ((1 + W * W) * (W * W + H * H))) ** (W * W)
                  * (H * H * (1 + H * H + W * W) / ((1 + H * H) * (H * H + W * W))) ** (H * H))
    return (W * math.atan(1 / W) + H * math.atan(1 / H) - r * math.atan(1 / r) + ln / 4) / (math.pi * W)
kind, v = sys.argv[1], [float(a) for a in sys.argv[2:]]
if kind == "point":
    print(repr(corner(v[1] / v[0], v[2] / v[0])))
elif kind == "perpendicular":
    l, g, h, w = v
    print(repr(((g + h) * edge(l, g + h, w) - g * edge(l, g, w)) / h))
else:
    pieces = [v[i:i + 4] for i in range(1, len(v), 4)]
    seen = pieces.pop()
    area = sum((p[1] - p[0]) * (p[3] - p[2]) for p in pieces)
    print(repr(sum(areaTimesFactor(p, seen, v[0]) for p in pieces) / area)))";
    std::vector<std::string> command{"/usr/bin/python3", "-c", script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const ProcessResult result = run(command);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.exitCode == 0 ? std::stod(result.output) : std::nan("");
}

TEST(Hemisphere, AnEdgeFollowsItsGreatCircleEvenWhereItPassesClose)
{
    // A strip of 20 by 1 at a height of 1, seen from below its corner: its near edges pass close by the point, where
    // equal steps along them would turn through large angles.
    const double expected = closedForm({"point", "1", "20", "1"});
    for (const auto& [baseSize, pieces] : {std::pair(200, 16), {100, 32}}) {
        Hemisphere hemisphere(baseSize, pieces);
        hemisphere.reset({}, {0, 0, 1});
        hemisphere.projectPolygon(std::array<Point, 4>{{{0, 0, 1}, {20, 0, 1}, {20, 1, 1}, {0, 1, 1}}}, 0);
        verify("strip-corner/" + std::to_string(baseSize), hemisphere.collectFractions().fractions[0], expected, 0.001);
    }
}

TEST(Hemisphere, KeepsItsViewAtAnyRadiusAndCanShareOutAllThatItSees)
{
    const auto square = [](double x, double y, double half, double z) {
        return std::array<Point, 4>{
            {{x - half, y - half, z}, {x + half, y - half, z}, {x + half, y + half, z}, {x - half, y + half, z}}};
    };
    const auto look = [&](Hemisphere& hemisphere, double radius) {
        hemisphere.reset({1, 2, 3}, {0, 0, 1}, radius);
        hemisphere.projectPolygon(square(1.5, 2, 0.5, 4), 2);
        hemisphere.projectPolygon(square(0.5, 2, 0.4, 3.5), 4);
        return hemisphere.collectFractions();
    };
    Hemisphere hemisphere(100, 8);
    const Hemisphere::View unit = look(hemisphere, 1), half = look(hemisphere, 0.5);
    ASSERT_EQ(unit.fractions.size(), 2);
    EXPECT_EQ(hemisphere.discCellCount(), 7860);
    EXPECT_EQ(half.fractions, unit.fractions);
    EXPECT_NEAR(unit.seenSum + unit.unseenFraction, 1, 1e-12);

    hemisphere.setNormaliseFractions(true);
    const Hemisphere::View shared = look(hemisphere, 2);
    EXPECT_DOUBLE_EQ(shared.seenSum, unit.seenSum);
    EXPECT_DOUBLE_EQ(shared.unseenFraction, unit.unseenFraction);
    EXPECT_DOUBLE_EQ(shared.fractions.sum(), 1);
    EXPECT_DOUBLE_EQ(shared.fractions[2] / shared.fractions[4], unit.fractions[2] / unit.fractions[4]);
}

TEST(Hemisphere, TakesAnyBaseSizeWhoseCellsCanBeCounted)
{
    // Until it is first placed a hemisphere holds only the bits of its disc, not the gigabyte of its grid, and takes
    // no polygon.
    const int large = 10001;
    const double disc = std::numbers::pi / 4 * large * large;
    Hemisphere unplaced(large, 1);
    EXPECT_NEAR(unplaced.discCellCount(), disc, 4.0 * large);
    EXPECT_EQ(unplaced.collectFractions().unseenFraction, 1);
    const std::array<Point, 3> triangle{{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}};
    EXPECT_EQ(errorOf([&] { unplaced.projectPolygon(triangle, 0); }),
              "A polygon is projected onto a hemisphere that has not been placed!\n");
    EXPECT_EQ(errorOf([] { Hemisphere(Hemisphere::largestBaseSize + 1, 1); }),
              "The hemisphere base size must not exceed 46340!\n");
}

TEST(ViewFactors, ASurfaceOfUnequalPiecesIsTheMeanOverItsAreas)
{
    // The floor is a square of 0.75 m with a square of 0.25 m at its far corner; it sees a quarter of the ceiling.
    const Rectangle ceilingQuarter{{{0, 1, 0}, {0.5, 1, 0.5}}, 1, -1};
    const std::array<Rectangle, 2> floorPieces{
        {{{{0, 0, 0}, {0.75, 0, 0.75}}, 1, 1}, {{{0.75, 0, 0.75}, {1, 0, 1}}, 1, 1}}};
    const double expected =
        closedForm({"plates", "1", "0", "0.75", "0", "0.75", "0.75", "1", "0.75", "1", "0", "0.5", "0", "0.5"});
    for (const auto& [name, settings, tolerance] : methods()) {
        SCOPED_TRACE(name);
        TestCase c(boxLayout(unitCube, {4, 4, 4}), {.flow = false});
        FaceRegion& ceiling = c.addWall("Ceiling", ceilingQuarter);
        std::vector<FaceSide> faces;
        for (const Rectangle& piece : floorPieces)
            std::ranges::copy(c.cutter().facesOn(piece), std::back_inserter(faces));
        FaceRegion& floor = c.addFaces("Floor", faces);
        floor.attach(*ceiling.attribute(RegionAttributeType::Blockage));
        const RadiationSurfaces surfaces = surfacesOf(c, settings);
        const int from = positionOf(surfaces, floor), to = positionOf(surfaces, ceiling);
        ASSERT_GE(std::min(from, to), 0);
        verify("unequal-pieces/" + name, surfaces[from].absorptionFactors[to], expected, tolerance);
    }
}

TEST(ViewFactors, AMirrorImageIsSeenAsFarAsItLiesBeforeTheSurface)
{
    // Half a room, mirrored at x = 0.5. A block hangs from the ceiling along the wall at x = 0: its underside looks
    // down at the floor and at the floor's image, and its side at x = 0.25 over the floor, which reaches on behind it.
    // The floor's image lies wholly before the side, also where the floor itself lies behind, and below the image of
    // the block.
    constexpr Box half{{0, 0, 0}, {0.5, 1, 1}};
    const double fromTheSide = closedForm({"perpendicular", "1", "0.5", "0.5", "0.75"}),
                 fromBelow = closedForm({"plates", "0.5", "0", "0.25", "0", "1", "0", "1", "0", "1"});
    const double expected = (0.5 * fromTheSide + 0.25 * fromBelow) / 0.75;
    for (auto [name, settings, tolerance] : methods()) {
        SCOPED_TRACE(name);
        TestCase c(boxLayout(half, {4, 4, 4}), {.flow = false});
        const int floor = c.addWall("Floor", inside(half, Side::YLow)).index;
        finish(c, c.addObstruction("Block", Box{{0, 0.5, 0}, {0.25, 1, 1}}), 1);
        c.addFaces("Mirror", c.cutter().facesOn(inside(half, Side::XHigh)));
        settings.useSymmetryBCs = true;
        const RadiationSurfaces surfaces = surfacesOf(c, settings);
        ASSERT_EQ(surfaces.size(), 2);
        const int seen = surfaces[0].regionIndex == floor ? 0 : 1;
        EXPECT_NEAR(surfaces[1 - seen].area, 0.75, 1e-12);
        verify("mirrored-floor/" + name, surfaces[1 - seen].absorptionFactors[seen], expected, tolerance);
    }
}

TEST(ViewFactors, AreAdjustedAndThinnedOut)
{
    RadiationSurfaces surfaces = withViewFactors({{0, 0.2, 0.104, 1.2}, {0.1}, {0.1, 0.3}, {0.6}});
    surfaces[3].area = 2;
    adjustViewFactors(surfaces);
    EXPECT_DOUBLE_EQ(surfaces[1].viewFactors[0], 0.2);
    EXPECT_DOUBLE_EQ(surfaces[1].viewFactors[2], 0.3);
    EXPECT_DOUBLE_EQ(surfaces[2].viewFactors[0], 0.102); // within the tolerance: the mean of the two ends
    EXPECT_DOUBLE_EQ(surfaces[0].viewFactors[2], 0.102);
    EXPECT_DOUBLE_EQ(surfaces[0].viewFactors[3], 0.9999);
    EXPECT_DOUBLE_EQ(surfaces[3].viewFactors[0], 0.49995);

    surfaces = withViewFactors({{0, 0.3, 0.5}, {}, {0.5}});
    removeUnseenSurfaces(surfaces);
    ASSERT_EQ(surfaces.size(), 2);
    EXPECT_EQ(surfaces[1].regionIndex, 12);
    EXPECT_EQ(surfaces[0].viewFactors, withViewFactors({{0, 0.5}})[0].viewFactors);
}

TEST(RaytracerAttribute, KeepsItsNameAndTypeAndRefusesANameLineOfOneCharacter)
{
    RaytracerRegionAttribute written;
    written.name = "Rack";
    written.radiationType = 2;
    std::stringstream text;
    written.writeSettings(text);
    EXPECT_EQ(text.str(), "  Rack\n    RadiationType= 2\n");
    RaytracerRegionAttribute read;
    read.readSettings(text, 0);
    EXPECT_TRUE(read.equals(written));

    std::istringstream unnamed("  \n    RadiationType= 1\n");
    read.readSettings(unnamed, 0);
    EXPECT_EQ(read.name, "");
    EXPECT_EQ(read.radiationType, 1);
    std::istringstream cut("x\n    RadiationType= 1\n");
    EXPECT_EQ(errorOf([&] { read.readSettings(cut, 0); }), "Error reading Raytracer Attribute object name!\n");
}

TEST(AbsorptionFactors, SumToOneAndAreReciprocal)
{
    for (const bool sparse : {false, true}) {
        const Box room{{0, 0, 0}, {2, 1, 1.5}};
        TestCase c(boxLayout(room, {8, 4, 6}), {.flow = false});
        for (const Side side : allSides)
            finish(c, c.addWall("Wall", inside(room, side)), 0.2f + 0.15f * static_cast<int>(side));
        finish(c, c.addObstruction("Box", Box{{0.5, 0, 0.5}, {1, 0.5, 1}}), 0.6f);
        HeatRadiationSettings settings = byRays();
        settings.forceSparseMatrix = sparse;
        const RadiationSurfaces surfaces = surfacesOf(c, settings);
        ASSERT_EQ(surfaces.size(), 7);
        EXPECT_DOUBLE_EQ(surfaces[2].area, 3 - 0.25); // the floor, without the foot of the box
        const auto exchange = [&](int i, int j) {
            return surfaces[i].area * surfaces[i].emissivity * surfaces[i].absorptionFactors[j];
        };
        double worstSum = 0, worstPair = 0;
        for (int i = 0; i < 7; ++i) {
            worstSum = std::max(worstSum, std::abs(surfaces[i].absorptionFactors.sum() - 1));
            for (int j = 0; j < i; ++j)
                worstPair = std::max(worstPair, std::abs(exchange(i, j) / exchange(j, i) - 1));
        }
        verify(sparse ? "absorption-sum/sparse" : "absorption-sum/dense", worstSum, 0, 1e-4);
        verify(sparse ? "absorption-reciprocity/sparse" : "absorption-reciprocity/dense", worstPair, 0, 1e-6);
    }
}

TEST(AbsorptionFactors, OfTwoPlatesAndOfTwoMirrors)
{
    for (const bool sparse : {false, true}) {
        RadiationSurfaces plates = withViewFactors({{0, 1}, {1}}, 0.5), mirrors = withViewFactors({{0, 1}, {1}}, 0);
        solveAbsorption(plates, sparse);
        EXPECT_NEAR(plates[0].absorptionFactors[0], 1.0 / 3, 1e-12);
        EXPECT_NEAR(plates[0].absorptionFactors[1], 2.0 / 3, 1e-12);
        EXPECT_THAT(errorOf([&] { solveAbsorption(mirrors, sparse); }), HasSubstr("have no solution"));
    }
}

TEST(AbsorptionFactors, TheCalculatorSuitsTheSizeAndTheDevice)
{
    constexpr double twelveGibibytes = 12.0 * (1 << 30);
    const std::tuple<int, double, std::string> cases[] = {
        {7500, 0, "CPU\nMatrix Type : Dense"},
        {7501, 0, "CPU\nMatrix Type : Sparse"},
        {1999, twelveGibibytes, "CPU\nMatrix Type : Dense"},
        {29490, twelveGibibytes, "GPU\nMatrix Type : Dense\n\tMaximum matrix possible on GPU: 32768\n"},
        {29491, twelveGibibytes, "CPU\nMatrix Type : Sparse"}};
    for (const auto& [count, freeBytes, profile] : cases) {
        // A small black body in a grey room, so that the matrix is not symmetric
        RadiationSurfaces surfaces = withViewFactors({{0, 1}, {0.25, 0.75}}, 0.5);
        surfaces[0].emissivity = 1;
        RadiationProgress progress;
        SolverProfiler statistics;
        const auto calculator = createAbsorptionFactorCalculator({}, count, freeBytes);
        calculator->calculate(surfaces, progress, statistics);
        EXPECT_NEAR(surfaces[0].absorptionFactors[0], 0.2, 1e-6) << count;
        EXPECT_NEAR(surfaces[1].absorptionFactors[0], 0.4, 1e-6) << count;
        std::ostringstream text;
        calculator->writeProfile(text);
        EXPECT_THAT(text.str(), HasSubstr(profile));
        EXPECT_THAT(text.str(), EndsWith("\n"));
    }
}

/// The messages that a calculation shows.
class MessageLog final : public SilentProgress {
public:
    std::vector<std::string> messages;

private:
    void do_handleProgress(const std::vector<Tools::Progress::ProgressInfo>& infos) override
    {
        for (const Tools::Progress::ProgressInfo& info : infos)
            if (const auto* message = info.as<Tools::Progress::Message>())
                messages.push_back(message->getData());
    }
};

TEST(AbsorptionFactors, AnnounceTheCalculationAndWhereItRuns)
{
    const std::string onCpu = "Calculating radiation absorption factor on CPU ...";
    const std::pair<bool, std::vector<std::string>> cases[] = {
        {false, {"Calculating radiation absorption factor...", onCpu}}, {true, {onCpu}}};
    for (const auto& [sparse, messages] : cases) {
        RadiationSurfaces surfaces = withViewFactors({{0, 1}, {0.25, 0.75}}, 0.5);
        MessageLog log;
        RadiationProgress progress(&log);
        SolverProfiler statistics;
        createAbsorptionFactorCalculator({.forceSparseMatrix = sparse}, surfaces.size())
            ->calculate(surfaces, progress, statistics);
        EXPECT_EQ(log.messages, messages) << (sparse ? "sparse" : "dense");
    }
}

TEST(FactorFiles, ReadBackAndRefuseDamage)
{
    const TempDir folder;
    const std::string path = folder / "factors";
    RadiationSurfaces surfaces = withViewFactors({{0, 0.123456789}, {1}}, 0.5);
    surfaces[0].debugStatistics = {0.9, 7860, 0.1};
    writeViewFactors(path, surfaces, [](int region) { return "Side " + std::to_string(region); }, {.debug = true});
    std::string text = readFile(path);
    EXPECT_THAT(text,
                testing::StartsWith("Number Of Surfaces= 2 Debug= Yes\n  rNumber= 10  sNumber= 0   Name= Side 10\n"
                                    "    Area= 1\n    Normal: 0  1  0\n    Centre: 0  0  0\n    Emissivity= 0.5\n"
                                    "    Number Of Surfaces= 1\n"
                                    "      View Factor= 0.123457   rNumber= 1   Name= Side 11\n  0.9  7860  0.1\n"));
    EXPECT_EQ(readViewFactors(path)[1].viewFactors, surfaces[1].viewFactors);
    writeFile(path, text.replace(text.find("rNumber= 1 "), 11, "rNumber= 2 "));
    EXPECT_EQ(errorOf([&] { readViewFactors(path); }), "Error reading view factor value!\n");
    EXPECT_EQ(readViewFactors(path, 3)[0].viewFactors[2], 0.123457);

    solveAbsorption(surfaces, false);
    for (const bool binary : {true, false}) {
        const auto read = binary ? readAbsorptionFactorsBinary : readAbsorptionFactorsText;
        (binary ? writeAbsorptionFactorsBinary : writeAbsorptionFactorsText)(path, surfaces);
        EXPECT_EQ(absorptionFactorFileIsCurrent(path), binary);
        const RadiationSurfaces stored = read(path, 0.05);
        EXPECT_EQ(stored[1].regionIndex, 11);
        EXPECT_EQ(stored[1].normal, (Vector{0, 1, 0}));
        EXPECT_NEAR(stored[1].absorptionFactors[0], surfaces[1].absorptionFactors[0], 1e-6);
        EXPECT_EQ(stored[1].absorptionFactors.size(), 1);
        text = readFile(path);
        writeFile(path, text.substr(0, text.size() - 9));
        EXPECT_EQ(errorOf([&] { read(path, 0); }), "Error reading absorption factor value!\n");
    }

    std::ostringstream oldest; // no header, no normal, and a whole row
    CustomStreams::writeBinaryArray(oldest, std::array{1, 4});
    CustomStreams::writeBinaryArray(oldest, std::array{0.8, 0.25});
    writeFile(path, oldest.str());
    EXPECT_EQ(readAbsorptionFactorsBinary(path, 0)[0].absorptionFactors[0], 0.25);
}

// Of the faces of a cell, the flux of largest magnitude is shown, with its sign.
TEST(SurfaceHeatFlux, EachCellShowsItsFaceOfLargestFluxWithItsSign)
{
    TestCase c(boxLayout(unitCube, {2, 2, 2}), {.flow = false});
    const int floorIndex = c.addWall("Floor", inside(unitCube, Side::YLow)).index;
    const int wallIndex = c.addWall("Wall", inside(unitCube, Side::XLow)).index;
    c.project().features().heatRadiation = byRays();
    const auto project = prepared(c);
    FaceRegion& floor = *project->GetRegionCntrl().region(floorIndex)->asFace();
    FaceRegion& wall = *project->GetRegionCntrl().region(wallIndex)->asFace();
    floor.faceRadiationValues.assign(floor.faces.size(), 0.25f); // W on faces of 0.25 m²
    wall.faceRadiationValues.assign(wall.faces.size(), -0.5f);
    HeatRadiation& heat = project->GetRadiation().heat;
    heat.fillRadiationSurfaceHeatFlux();
    const std::span<const float> flux = heat.radiationSurfaceHeatFlux.values;
    int corners = 0;
    for (const int cell : floor.cells) {
        const bool corner = std::ranges::count(wall.cells, cell) > 0;
        corners += corner;
        EXPECT_FLOAT_EQ(flux[cell], corner ? -2 : 1) << cell;
    }
    EXPECT_EQ(corners, 2);
}

TEST(StoredFactors, AreReusedOnlyWhileTheyFit)
{
    TestCase c(boxLayout(unitCube, {2, 2, 2}), {.flow = false});
    Material& paint = finish(c, c.addWalls("Walls"), 0.9f);
    HeatRadiationSettings& settings = c.project().features().heatRadiation = byRays();
    settings.storeSurfaceRadiation = true;
    prepared(c);
    EXPECT_THAT(readFile(c.store.getFileName("radsurfaces")),
                testing::AllOf(HasSubstr("Object= Walls  Number Of Surfaces= 6\n"), HasSubstr("Matrix Type : Dense\n"),
                               HasSubstr("Heat Radiation CPU Statistics:")));
    EXPECT_THAT(readFile(c.store.getFileName("timings")), HasSubstr("RadiationAbsorptionFactors"));
    EXPECT_THAT(Results(c.store).project().GetRadiation().heat.surfaceRadiation.values, testing::Each(1));
    EXPECT_TRUE(c.project().HasUnchangedRadiationSettings() && c.project().HasCurrentAbsorptionFactorFile());

    const auto isStale = [&]<class T>(T& value, T changed) {
        std::swap(value, changed);
        const bool stale = !c.project().HasUnchangedRadiationSettings();
        value = changed;
        return stale;
    };
    EXPECT_TRUE(isStale(paint.surfaceEmissivity, 0.5f));
    EXPECT_TRUE(isStale(paint.transparentToHeatRadiation, true));
    EXPECT_TRUE(isStale(settings.pruningFactor, 2e-4));
    EXPECT_TRUE(isStale(settings.raysPerSample, std::size_t{8}));
    EXPECT_FALSE(isStale(paint.densityValue, 5.0f));

    settings.raysPerSample = 0; // so that a calculation shows
    EXPECT_EQ(prepared(c)->GetRadiation().heat.surfaces().size(), 6);
    c.project().DeleteRadiationFactors();
    EXPECT_EQ(errorOf([&] { prepared(c); }), "Number of Rays Per sample is 0");
}

// The report opens with the settings of the method that found the view factors; the sampling of rays is shown as the
// rays' settings only when rays found them. Either method runs on the processor, so the settings name no graphics card.
TEST(StoredFactors, TheReportOpensWithTheSettingsOfTheMethodThatFoundThem)
{
    HeatRadiationSettings hemispheres = byHemispheres();
    hemispheres.requestedSamples = 5000;
    hemispheres.raysPerSample = 8;
    const std::pair<HeatRadiationSettings, std::string> cases[] = {
        {hemispheres, "Object Polygon Subdivision= 16\nHemisphere Base Size= 100\nSurface Refinement Level= 3\n"
                      "Minimum Area Threshold= 0\nRequested Total Number Of Samples= 100000\n"
                      "Minimum Samples Per Triangle= 3\nNumber Of Rays Per Sample= 64\nUseGeometricalOutline= No\n"
                      "Using Hemisphere with CPU\n\nTotal Unadjusted Number Of Surfaces= "},
        {byRays(), "Requested Total Number Of Samples= 5000\nMinimum Samples Per Triangle= 3\n"
                   "Number Of Rays Per Sample= 64\nUseGeometricalOutline= No\nUsing RayTracing with CPU\n\n"}};
    for (const auto& [settings, lines] : cases) {
        TestCase c(boxLayout(unitCube, {2, 2, 2}), {.flow = false});
        finish(c, c.addWalls("Walls"), 0.9f);
        c.project().features().heatRadiation = settings;
        prepared(c);
        const std::string report = readFile(c.store.getFileName("radsurfaces"));
        EXPECT_THAT(report, testing::StartsWith("Calculation Settings:\nObject Polygon Subdivision= "));
        EXPECT_THAT(report, HasSubstr(lines));
        EXPECT_THAT(report, testing::Not(HasSubstr("GPU used= ")));
    }
}

TEST(StoredFactors, ARunThatTakesThemAddsToTheEarlierReportAndKeepsTheEarlierTimes)
{
    TestCase c(boxLayout(unitCube, {2, 2, 2}), {.flow = false});
    finish(c, c.addWalls("Walls"), 0.9f);
    HeatRadiationSettings& settings = c.project().features().heatRadiation = byRays();
    settings.debug = true; // so that the view factors are kept too
    const std::string report = c.store.getFileName("radsurfaces"), timings = c.store.getFileName("timings");
    const auto viewFactorTime = [&] {
        const std::string text = readFile(timings);
        const std::size_t start = text.find("RadiationViewFactors");
        return start == text.npos ? std::string() : text.substr(start, text.find('\n', start) - start);
    };
    prepared(c);
    const std::string calculated = readFile(report), calculatedIn = viewFactorTime();
    ASSERT_THAT(calculated, HasSubstr("Object= Walls  Number Of Surfaces= 6\n"));
    ASSERT_FALSE(calculatedIn.empty());
    const std::string statistics = "\nHeat Radiation CPU Statistics:\nNumber Of Threads= 1\n\n";

    // The absorption factors are taken: only the statistics, without entries, are added.
    prepared(c);
    EXPECT_EQ(readFile(report), calculated + statistics);

    // The view factors are taken: the absorption factors and the statistics are added to the report, and the time
    // of the view factors stays the one that they took to calculate.
    FileSystem::File::remove(c.store.getFileName("absorptionfactor"));
    prepared(c);
    const std::string taken = readFile(report);
    EXPECT_THAT(taken, testing::StartsWith(calculated + statistics + "\n\nAbsorption Factor\n"));
    EXPECT_THAT(taken.substr(calculated.size() + statistics.size()),
                testing::AllOf(HasSubstr("Writing Absorption Factor - "), testing::Not(HasSubstr("View Factor - "))));
    EXPECT_EQ(viewFactorTime(), calculatedIn);
    EXPECT_THAT(readFile(timings), HasSubstr("RadiationAbsorptionFactors"));
}

TEST(StoredFactors, ACancelLeavesNone)
{
    for (const HeatRadiationSettings& settings : {byRays(), byHemispheres()}) {
        TestCase c(boxLayout(unitCube, {2, 2, 2}), {.flow = false});
        c.addWalls("Walls");
        c.project().features().heatRadiation = settings;
        c.store.create();
        writeFile(c.store.getFileName("cancel"), "");
        const auto project = prepared(c);
        EXPECT_EQ(project->initState(), Project::InitState::Uninitialised);
        EXPECT_TRUE(project->GetRadiation().heat.surfaces().empty());
        EXPECT_FALSE(project->HasCurrentAbsorptionFactorFile());
    }
}

TEST(StoredFactors, ACancelWhileTheGeometryIsPreparedStartsNoViewFactorCalculation)
{
    TestCase c(boxLayout(unitCube, {2, 2, 2}), {.flow = false});
    finish(c, c.addWalls("Walls"), 0.9f);
    HeatRadiationSettings& settings = c.project().features().heatRadiation = byHemispheres();
    settings.useGeometricalOutline = true;
    const auto project = prepared(c);
    FileSystem::File::remove(c.store.getFileName("absorptionfactor"));

    MessageLog log;
    RadiationProgress progress(&log, [] { return true; });
    HeatRadiation& heat = project->GetRadiation().heat;
    heat.prepareExchangeFactors(progress);
    EXPECT_TRUE(progress.wasCancelled());
    EXPECT_THAT(log.messages, testing::Not(testing::Contains(HasSubstr("Calculating radiation view factor"))));
    EXPECT_TRUE(heat.surfaces().empty());
    EXPECT_FALSE(FileSystem::File::exists(c.store.getFileName("absorptionfactor")));
}

} // namespace
