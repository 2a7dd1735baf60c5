#include "RadiationCases.h"
#include "Support/SilentProgress.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Radiation/Glazing.h"
#include "Ventrix/Radiation/RadiationProgress.h"
#include "Ventrix/Radiation/SolarTracer.h"
#include "Ventrix/Settings/ProjectSettings.h"

#include <cstring>
#include <numeric>

namespace {

using namespace CFDGenerator;
using namespace Support;
using namespace Ventrix;

constexpr Box room{{0, 0, 0}, {4, 3, 3}};
constexpr double admitted = 480;

/// 800 W/m² shine along x, at a square metre of glass that transmits 0.6.
struct SunlitRoom : TestCase {
    explicit SunlitRoom(bool backTracing, const Wall& wall = {.temperature = 20},
                        const GridLayout& layout = boxLayout(room, {8, 6, 6}), double windowAt = 0,
                        GridKind kind = GridKind::MultiLevel)
        : TestCase(layout, {.flow = false, .fluid = {.conductivity = 10}},
                   {.terminationFactor = 0.01, .gridKind = kind}),
          walls(addWalls("Walls", allSides, wall)),
          glazing(attach<Glazing>(addWall("Window", inside({{windowAt, 1, 1}, {4, 2, 2}}, Side::XLow))))
    {
        sun = {.active = true, .intensity = 800, .direction = {1, 0, 0}, .useBackTracingMethod = backTracing};
        glazing.transmittance = 0.6f;
        glazing.absorptance = 0;
        glazing.area = 1;
    }

    /// W
    double load() { return (preparation = prepared(*this))->GetRadiation().solar.dissipatedEnergy; }
    double loadIn(const Box& box)
    {
        double sum = 0;
        for (const int cell : cutter().cellsIn(box))
            sum += preparation->GetRadiation().solar.dissipation.values[cell];
        return sum;
    }

    SolarRadiationSettings& sun = project().features().solarRadiation;
    CompositeRegion& walls;
    Glazing& glazing;
    std::unique_ptr<Project> preparation;
};

class Sun : public testing::TestWithParam<bool> {
protected:
    static std::string named(const std::string& name) { return name + (GetParam() ? "/back" : "/rays"); }
};
INSTANTIATE_TEST_SUITE_P(, Sun, testing::Bool(),
                         [](const auto& run) { return run.param ? "BackTracing" : "FaceRays"; });

TEST_P(Sun, WhatTheGlassTransmitsIsDepositedAndLeavesThroughTheWalls)
{
    for (const int ranks : {1, 2}) {
        SunlitRoom c(GetParam());
        c.ranks = ranks;
        c.project().GetProfiler().saveProfilingInfo = true;
        verifyRelative(named("solar-deposit"), c.load(), admitted, 1e-5);
        EXPECT_NEAR(c.loadIn({{3.5, 1, 1}, {4, 2, 2}}), admitted, 0.01);
        EXPECT_THAT(readFile(c.store.getFileName("solarsummary")), testing::HasSubstr("Dissipated Energy= 480\n"));

        const Results results = c.solve();
        verifyRelative(named("solar-balance") + "/" + std::to_string(ranks), conductedOut(results, c.walls), admitted,
                       0.005);
        const Variable& irradiance = results.project().GetRadiation().solar.directIrradiance;
        EXPECT_FLOAT_EQ(irradiance.value(results.cellAt({2.2, 1.2, 1.2})), admitted);
        EXPECT_EQ(irradiance.value(results.cellAt({2.2, 0.7, 1.2})), 0);
    }
}

TEST_P(Sun, ASlantingSunLightsTheFloor)
{
    SunlitRoom c(GetParam());
    c.sun.direction = {1, -1, 0};
    const double load = c.load();
    EXPECT_NEAR(c.loadIn({{0.5, 0, 1}, {2.5, 0.5, 2}}), load, 0.01);
    verifyRelative(named("solar-slanting"), load, admitted * std::sqrt(0.5), 1e-5);
    if (GetParam()) { // rays from the window also light the cells that they clip
        EXPECT_NEAR(c.loadIn({{1, 0, 1}, {2, 0.5, 2}}), load, 0.01);
    }
}

TEST_P(Sun, APatchOfSunlightTakesWhatTheWindowLetsInWhereverItsEdgesFall)
{
    // The patch of light on the floor starts and ends within cells, so that its edges cut the floor's faces: it takes
    // area × intensity × cos(incidence) × transmittance, neither more nor less.
    struct Case {
        const char* name;
        std::array<float, 3> direction;
        double cosine; ///< of the incidence on the window
    };
    for (const auto& [name, direction, cosine] : {
             Case{"slope-0.7", {1, -0.7, 0}, 1 / std::hypot(1, 0.7)},         // 1.43 to 2.86 m from the window
             Case{"slope-0.9", {1, -0.9, 0}, 1 / std::hypot(1, 0.9)},         // 1.11 to 2.22 m
             Case{"askew", {1, -0.8, 0.3}, 1 / std::hypot(1, 0.8, 0.3)}}) // onto the floor and a side wall
        for (const GridKind kind : {GridKind::MultiLevel, GridKind::Structured}) {
            SunlitRoom c(GetParam(), {.temperature = 20}, boxLayout(room, {8, 6, 6}), 0, kind);
            c.sun.direction = direction;
            const double byHand = 1.0 * 800 * cosine * 0.6;
            const std::string grid = kind == GridKind::Structured ? "/structured" : "";
            verifyRelative(named(std::string("solar-patch-") + name) + grid, c.load(), byHand, 1e-4);
        }
}

TEST(FaceRays, AnObliqueBeamDepositsJustWhatTheWindowLetsIn)
{
    for (const GridKind kind : {GridKind::MultiLevel, GridKind::Structured}) {
        SunlitRoom c(false, {.temperature = 20}, boxLayout(room, {8, 6, 6}), 0, kind);
        c.sun.direction = {6, -2, 3}; // of length 7
        c.sun.faceSubdivision = 3;
        const Box block{{1, 0.5, 1}, {1.5, 2, 2}};
        const SolidMaterial tinted{.name = "Tinted"};
        c.addObstruction("Block", block, {tinted});
        c.material(tinted).transparentToSolarRadiation = true;
        c.material(tinted).solarAttenuation = 2;
        c.material(tinted).solarReflectance = 0.1f;
        EXPECT_NEAR(c.load(), admitted * 6 / 7, 0.01);
        EXPECT_GT(c.loadIn(block), 50);
    }
}

TEST_P(Sun, FineCellsBehindACoarseWindowAreAllLit)
{
    GridLayout layout = boxLayout(room, {8, 6, 6});
    layout.zones = {{{{3, 0, 0}, {4, 3, 3}}, 1}};
    SunlitRoom c(GetParam(), {.temperature = 20}, layout);
    c.sun.faceSubdivision = 2;
    EXPECT_NEAR(c.load(), admitted, 0.01);
}

TEST_P(Sun, BodiesReflectAbsorbAndAttenuate)
{
    for (const bool ignoresReflections : {false, true}) {
        SunlitRoom c(GetParam());
        c.sun.ignoreReflectedRadiation = ignoresReflections;
        const Box block{{1, 1, 1}, {1.5, 2, 2}}, target{{3, 1, 1}, {3.5, 2, 2}};
        const SolidMaterial tinted{.name = "Tinted"}, painted{.name = "Painted"};
        c.addObstruction("Block", block, {tinted});
        Region& body = c.addObstruction("Target", target, {painted});
        c.material(tinted).transparentToSolarRadiation = true;
        c.material(tinted).solarAttenuation = 2;
        c.material(painted).solarReflectance = 0.25f;

        const double passed = admitted * std::exp(-1);
        EXPECT_NEAR(c.load(), admitted - (ignoresReflections ? 0.25 * passed : 0), 0.01);
        EXPECT_NEAR(c.loadIn(block), admitted - passed, 0.01);
        EXPECT_NEAR(c.loadIn(target), 0.75 * passed, 0.01);
        EXPECT_NEAR(c.solve().monitor(*body.GetMember(0), Monitor::SolarDissipation), 0.75 * passed, 0.01);
    }
}

TEST_P(Sun, ABodyAgainstATransparentOneTakesAllThatPassesIt)
{
    SunlitRoom c(GetParam());
    const Box tinted{{1, 1, 1}, {1.5, 2, 2}}, painted{{1.5, 1, 1}, {2, 2, 2}};
    const SolidMaterial clear{.name = "Tinted"}, dark{.name = "Painted"};
    c.addObstruction("Block", tinted, {clear});
    c.addObstruction("Target", painted, {dark});
    c.material(clear).transparentToSolarRadiation = true;
    c.material(clear).solarAttenuation = 2;

    // The light that the tinted block lets through ends on the face that it shares with the other body.
    const double passed = admitted * std::exp(-1);
    EXPECT_NEAR(c.load(), admitted, 0.01);
    EXPECT_NEAR(c.loadIn(tinted), admitted - passed, 0.01);
    EXPECT_NEAR(c.loadIn(painted), passed, 0.01);
}

TEST_P(Sun, APlateTakesItsShareAsAHeatOfItsOwn)
{
    for (const bool radiates : {false, true}) {
        SunlitRoom c(GetParam());
        c.project().features().heatRadiation = byRays();
        c.project().features().heatRadiation.active = radiates;
        CompositeRegion& blind = c.addPartition("Blind", outside({{0, 0.5, 0.5}, {1, 2.5, 2.5}}, Side::XHigh), {0.01});
        Material& cloth = finish(c, blind, 0.9f);
        blind.GetThinSolidConductionFace()->attribute<ThermalResistance>()->thickness = 0.001f;
        cloth.transparentToSolarRadiation = true;
        cloth.setSolarAbsorptance(0.75f, 0.001f);
        const Results results = c.solve();
        EXPECT_NEAR(results.monitor(*blind.GetThinSolidConductionFace(), Monitor::SolarDissipation), 0.75 * admitted,
                    0.01);
        EXPECT_NEAR(conductedOut(results, c.walls) - radiated(results, c.walls), admitted, 2);
    }
}

TEST_P(Sun, AWingOfTheBuildingShadesAWindow)
{
    // The window looks onto a yard, which the model does not solve. Beyond that, the wing is 1.5 m high.
    SunlitRoom c(GetParam(), {.temperature = 20}, boxLayout(room, {8, 6, 6}), 2);
    c.addObstruction("Yard", Box{{1, 0, 0}, {2, 3, 3}});
    c.addObstruction("Above the wing", Box{{0, 1.5, 0}, {1, 3, 3}});
    EXPECT_NEAR(c.load(), admitted / 2, 0.01);
}

TEST(FaceRays, AddHalfOfWhatTheGlassAbsorbsAndFillTheGapsBetweenThem)
{
    GridLayout layout = boxLayout(room, {8, 6, 6});
    layout.zones = {{{{3, 0, 0}, {4, 3, 3}}, 1}};
    SunlitRoom c(false, {.temperature = 20}, layout);
    c.glazing.absorptance = 0.2f;
    c.glazing.area = 0.5f;
    EXPECT_NEAR(c.load(), admitted / 4 + 40, 0.01);
    c.sun.useIntensityFieldMethod = true;
    c.sun.maxNumberOfIterations = 3;
    EXPECT_NEAR(c.load(), admitted + 40, 0.01);
}

TEST(BackTracing, SpreadsTheDiffuseLightOverTheWallsOfTheRoom)
{
    SunlitRoom c(true);
    c.sun.direction = {-1, 0, 0};
    c.sun.diffuseIntensity = 10;
    finish(c, c.walls, 1).solarReflectance = 0.4f;
    EXPECT_NEAR(c.load(), 10 * (0.6 * 65 + 1), 0.01); // the window has no material that reflects
}

/// Keeps the positions that a calculation reports.
class ProgressSteps final : public SilentProgress {
public:
    std::vector<int> steps;

    void progressStep(int step, const Additional* additional) override
    {
        steps.push_back(step);
        SilentProgress::progressStep(step, additional);
    }
};

// A room of 2 by 2 cells, lit through a window in the low x side of the lower left one, from above right; a block
// fills the upper left cell. Of the traces back from the faces that the sun meets, that of the floor of the window's
// cell leaves through the window, and that of the floor on the right through the block above the window's cell.
TEST(BackTracing, CountsEveryPathThatEndsInAWindowsCellAndReportsItsStages)
{
    constexpr Box box{{0, 0, 0}, {1, 1, 0.5}};
    for (const bool backTracing : {true, false}) {
        TestCase c(boxLayout(box, {2, 2, 1}), {.flow = false});
        c.addWalls("Walls");
        Glazing& glazing = c.attach<Glazing>(c.addWall("Window", inside({{0, 0, 0}, {1, 0.5, 0.5}}, Side::XLow)));
        glazing.transmittance = 0.6f;
        c.addObstruction("Lintel", Box{{0, 0.5, 0}, {0.5, 1, 0.5}});
        SolarRadiationSettings& sun = c.project().features().solarRadiation;
        sun = {.active = true, .intensity = 800, .direction = {1, -1, 0}, .useBackTracingMethod = backTracing};
        const auto project = prepared(c);

        ProgressSteps receiver;
        RadiationProgress progress(&receiver);
        const SolarLoad load = solveSolarRadiation(*project->GetSolutionMatrix(), sun, progress);
        if (backTracing) {
            EXPECT_EQ(load.statistics.numberOfEstimatedDissipationFaces, 2);
        }
        EXPECT_THAT(receiver.steps,
                    backTracing ? testing::ElementsAre(0, 5, 50, 100) : testing::ElementsAre(0, 5, 80, 100));
    }
}

// With the surfaces of solids adjusted, only the faces of regions take the light: a body with a surface takes it
// all, one without takes none.
TEST(BackTracing, WithAdjustedSurfacesLightsOnlyTheFacesOfRegions)
{
    const Box block{{3, 1, 1}, {3.5, 2, 2}};
    const SolidMaterial painted{.name = "Painted"};
    for (const bool adjusts : {false, true})
        for (const bool hasSurface : {true, false}) {
            SunlitRoom c(true);
            c.project().settings().adjustSolidObjectSurfaceArea = adjusts;
            if (hasSurface)
                c.addObstruction("Target", block, {painted});
            else
                c.addComposite("Target",
                               [&] { c.addVolume("Body", c.cutter().cellsIn(block)).attach(c.material(painted)); });
            c.load();
            EXPECT_NEAR(c.loadIn(block), adjusts && !hasSurface ? 0 : admitted, 0.01) << adjusts << hasSurface;
        }
}

TEST(SkyRadiation, TakesItsPartOfTheLightOnAWall)
{
    SunlitRoom c(true, {});
    Region& cooler = c.addWall("Cooler", inside(room, Side::YHigh), {.temperature = 20});
    c.sun.allowSkyRadiation = true;
    c.sun.skyTemperature = -10;
    const Results results = c.solve();
    const double kept = conductedOut(results, cooler);
    const double air =
        (results.temperature(results.cellAt({3.9, 1.2, 1.2})) + results.temperature(results.cellAt({3.9, 1.7, 1.2}))) /
        2;
    const double surface = air + kept * 0.25 / 10;
    EXPECT_NEAR(kept + sigma * (std::pow(surface + kelvin, 4) - std::pow(kelvin - 10, 4)), admitted, 1);
    EXPECT_LT(kept, 0.7 * admitted);
}

TEST(OutsideLoad, AWallThatIsTurnedAwayKeepsItsDiffuseLight)
{
    for (const bool onFaces : {false, true}) {
        SunlitRoom c(false, {.temperature = 20, .outsideCoefficient = 10});
        c.glazing.external = false;
        c.sun.diffuseIntensity = 100;
        c.sun.allowExternalThinBoundaryDissipation = onFaces;
        finish(c, c.walls, 1).solarReflectance = 0.5f;
        const auto side = [&](Side which) { return c.walls.GetMember(static_cast<int>(which)); };
        for (const Side sunlit : {Side::XLow, Side::XHigh})
            side(sunlit)->attribute<Environment>()->externalHeatTransfer.solarRadiation = true;
        c.load();
        const auto loadOn = [&](Side which, const Box& cells) {
            const auto& faces = c.preparation->findRegion(side(which)->index)->asFace()->faceSolarDataA;
            return onFaces ? std::accumulate(faces.begin(), faces.end(), 0.0) : 2 * c.loadIn(cells);
        };
        EXPECT_NEAR(loadOn(Side::XLow, {{0, 0, 0}, {2, 3, 3}}), 8 * (400 + 100), 0.1); // without the window
        EXPECT_NEAR(loadOn(Side::XHigh, {{2, 0, 0}, {4, 3, 3}}), 9 * 100, 0.1);
    }
}

TEST(Glazing, ItsOldestRecordHasNoLineForExternal)
{
    Glazing glazing;
    glazing.external = false;
    std::stringstream text;
    glazing.writeSettings(text);
    EXPECT_EQ(text.str(), "  Glazing\n    Transmittance= 0.5\n    Reflectance= 0.3\n    Absorptance= 0.2\n    Area= 0\n"
                          "    External= No\n");
    for (const int version : {0, 1}) {
        Glazing read;
        read.readSettings(text.seekg(0), version);
        EXPECT_EQ(read.equals(glazing), version == 1);
    }

    // Only the exact word is true; each damaged line names itself.
    const std::string written = text.str();
    std::istringstream lower(std::string(written).replace(written.find("No\n"), 3, "yes\n"));
    Glazing read;
    read.readSettings(lower, 1);
    EXPECT_FALSE(read.external);
    for (const auto& [line, error] : {std::pair{"0.3\n", "Error reading reflectance value!\n"},
                                      {"Area= 0\n", "Error reading glazing area value!\n"},
                                      {"External= No\n", "Error reading glazing external indicator value!\n"},
                                      {"  Glazing\n", "Error reading glazing name!\n"}}) {
        const std::string with = line[0] == ' ' ? "x\n" : "\n";
        std::istringstream damaged(std::string(written).replace(written.find(line), std::strlen(line), with));
        std::string what;
        try {
            Glazing fresh;
            fresh.readSettings(damaged, 1);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        EXPECT_EQ(what, error) << line;
    }
}

} // namespace
