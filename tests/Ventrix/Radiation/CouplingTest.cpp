// Radiation in the energy equation. The air is still, so that it only conducts.

#include "RadiationCases.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Radiation/HeatRadiation.h"
#include "Ventrix/Radiation/RadiationProgress.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <numeric>

namespace {

using namespace CFDGenerator;
using namespace Support;
using namespace Ventrix;

const Physics stillAir{.flow = false};
/// Next to no conduction.
const Physics vacuum{.flow = false, .fluid = {.conductivity = 1e-9}};

/// Wide plates, close together: each sees only the next.
constexpr Box gap{{0, 0, 0}, {0.002, 20, 20}};
constexpr double gapArea = 400;

Rectangle planeAt(double x)
{
    return outside({gap.min, {x, gap.max.y, gap.max.z}}, Side::XHigh);
}

double blackPower(double celsius)
{
    return sigma * std::pow(celsius + kelvin, 4);
}

double celsiusOf(double power)
{
    return std::pow(power / sigma, 0.25) - kelvin;
}

/// Plates at 400 K and 300 K, of emissivity 0.5.
struct FacingPlates : TestCase {
    explicit FacingPlates(const Numerics& numerics = {}, const Wall& coldWall = {.temperature = 300 - kelvin},
                          const Physics& physics = vacuum)
        : TestCase(boxLayout(gap, {4, 2, 2}), physics, numerics),
          hot(addWall("Hot", inside(gap, Side::XLow), {.temperature = 400 - kelvin})),
          cold(addWall("Cold", inside(gap, Side::XHigh), coldWall))
    {
        project().features().heatRadiation = byRays();
        Support::finish(*this, hot, 0.5f);
        Support::finish(*this, cold, 0.5f);
    }

    FaceRegion &hot, &cold;
};

class Coupling : public OnSolvers {};
INSTANTIATE_ON_ALL_SOLVERS(Coupling);

TEST_P(Coupling, FacingPlates)
{
    FacingPlates c(numerics());
    c.project().GetVariableCntrl().setStoreHeatFluxes(true);
    const Results results = c.solve();
    verifyRelative(named("facing-plates"), radiated(results, c.hot) / gapArea, 330.8, 0.001);
    EXPECT_NEAR(radiated(results, c.cold), -radiated(results, c.hot), 1);
    const Variable& flux = results.project().GetRadiation().heat.radiationSurfaceHeatFlux;
    EXPECT_NEAR(flux.value(c.cold.cells[0]), -330.8, 0.4);
}

TEST_P(Coupling, AShieldHalvesTheExchangeAndSharesOutItsOwnHeat)
{
    for (const double heatFlux : {0.0, 100.0}) {
        FacingPlates c(numerics());
        CompositeRegion& shield = c.addPartition("Shield", planeAt(0.001), {1e-9});
        finish(c, shield, 0.5f);
        if (heatFlux > 0)
            c.attach<Heat>(shield).value = static_cast<float>(heatFlux * gapArea);
        const Results results = c.solve();
        verifyRelative(named(heatFlux > 0 ? "heated-shield" : "shield"), -radiated(results, c.cold) / gapArea,
                       (330.8 + heatFlux) / 2, 0.002);
        EXPECT_NEAR(radiated(results, shield) / gapArea, heatFlux, 0.2);
    }
}

/// Each side of a radiating plate gives its cell a tenth of the way from the flow that it keeps to the new one, and the
/// cells' diagonals get nothing for it: two passes over cells that have not changed keep 0.1 and then 0.19 of the
/// flow, and the second adds 0.09 of it to the source.
TEST(RadiatingPlate, RelaxesTheFlowsOfItsSidesByATenth)
{
    FacingPlates c({}, {.temperature = 300 - kelvin}, stillAir); // the air starts cooler than both walls
    CompositeRegion& builtShield = c.addPartition("Shield", planeAt(0.001), {0.01});
    finish(c, builtShield, 0.5f);
    const auto project = prepared(c);
    SolutionMatrix& matrix = *project->GetSolutionMatrix();
    const CompositeRegion& shield = *project->GetRegionCntrl().thinSolidRegions.at(0);
    const auto [first, second, middle] = shield.GetThinSolidFaces();
    ASSERT_TRUE(first && second && middle);
    ASSERT_EQ(first->size(), 4);

    const EquationRef equation = matrix.CurrentEquation();
    const auto pass = [&] {
        std::vector<double> sp, su;
        for (const FaceRegion* side : {first, second})
            for (const int cell : side->cells) {
                sp.push_back(equation.spValue(cell));
                su.push_back(equation.suValue(cell));
            }
        project->GetRadiation().heat.applyRadiation(true);
        std::vector<double> flows, diagonal, source;
        std::size_t k = 0;
        for (const FaceRegion* side : {first, second})
            for (std::size_t i = 0; i < side->cells.size(); ++i, ++k) {
                flows.push_back(side->faceValues[i]);
                diagonal.push_back(equation.spValue(side->cells[i]) - sp[k]);
                source.push_back(equation.suValue(side->cells[i]) - su[k]);
            }
        return std::tuple(flows, diagonal, source);
    };
    const auto [once, diagonalOnce, sourceOnce] = pass();
    const auto [twice, diagonalTwice, sourceTwice] = pass();

    const double specificHeat = matrix.ReferenceSpecificHeat();
    for (std::size_t k = 0; k < once.size(); ++k) {
        EXPECT_GT(once[k], 1) << k; // W: both walls warm the air through the plate
        EXPECT_NEAR(twice[k], 1.9 * once[k], 1e-3 * once[k]) << k;
        EXPECT_EQ(diagonalOnce[k], 0) << k;
        EXPECT_EQ(diagonalTwice[k], 0) << k;
        EXPECT_NEAR((sourceTwice[k] - sourceOnce[k]) * specificHeat, 0.9 * once[k], 1e-3 * once[k]) << k;
    }
}

/// Stored factors that name a plate's middle, which lies inside it and borders no air, as a radiating surface of the plate
/// are refused: only the plate's two sides radiate.
TEST(RadiatingPlate, RefusesStoredFactorsForAFaceThatIsNotOneOfItsSides)
{
    HeatRadiationSettings settings = byRays();
    settings.debug = true; // the factors are stored as text
    FacingPlates c;
    c.project().features().heatRadiation = settings;
    finish(c, c.addPartition("Shield", planeAt(0.001), {0.01}), 0.5f);
    const auto project = prepared(c);
    const auto [first, second, middle] = project->GetRegionCntrl().thinSolidRegions.at(0)->GetThinSolidFaces();
    ASSERT_TRUE(first && second && middle);

    const std::string path = c.store.getFileName("absorptionfactor");
    std::string stored = readFile(path);
    const std::string side = "Object Number= " + std::to_string(first->index) + " ";
    ASSERT_NE(stored.find(side), std::string::npos) << stored;
    HeatRadiation& radiation = project->GetRadiation().heat;
    RadiationProgress progress;
    EXPECT_EQ(errorOf([&] { radiation.prepareExchangeFactors(progress); }), "no error");
    stored.replace(stored.find(side), side.size(), "Object Number= " + std::to_string(middle->index) + " ");
    writeFile(path, stored);
    EXPECT_EQ(errorOf([&] { radiation.prepareExchangeFactors(progress); }),
              "Inconsistent radiation regions for thin object: Shield!\n");
}

/// A face of a surface that the grid steps radiates with the share of its area that lies across the surface's normal,
/// so that the steps, which have more area than the surface, exchange what the surface does. The normal of the held
/// plate is tilted in its stored factors, so that its faces along x count with 0.6 of their area.
TEST(SteppedSurface, RadiatesWithTheShareOfItsFacesAcrossItsNormal)
{
    HeatRadiationSettings settings = byRays();
    settings.debug = true; // the factors are stored as text
    FacingPlates c;
    c.project().features().heatRadiation = settings;
    const auto project = prepared(c);
    const std::string path = c.store.getFileName("absorptionfactor");
    std::string stored = readFile(path);
    const std::size_t line = stored.find("Object Number= " + std::to_string(c.hot.index) + " ");
    const std::size_t normal = stored.find("Normal=", line), end = stored.find('\n', normal);
    ASSERT_TRUE(line != std::string::npos && end != std::string::npos) << stored;
    stored.replace(normal, end - normal, "Normal= 6e-01 8e-01 0e+00");
    writeFile(path, stored);
    HeatRadiation& radiation = project->GetRadiation().heat;
    RadiationProgress progress;
    radiation.prepareExchangeFactors(progress);
    radiation.applyRadiation(true);

    const FaceRegion& hot = *project->GetRegionCntrl().region(c.hot.index)->asFace();
    const auto record = std::ranges::find(radiation.surfaces(), c.hot.index, &RadiationSurface::regionIndex);
    ASSERT_NE(record, radiation.surfaces().end());
    EXPECT_NEAR(record->normal[0], 0.6, 1e-9);
    double emitted = 0;
    for (std::size_t i = 0; i < hot.faceTemperatures.size(); ++i)
        emitted += record->emissionCoefficient * std::pow(hot.faceTemperatures[i] + kelvin, 4) - record->absorbedRadiation;
    emitted *= gapArea / static_cast<double>(hot.faceTemperatures.size());
    ASSERT_GT(emitted, 100 * gapArea);
    EXPECT_NEAR(hot.radiationEmitted - hot.radiationAbsorbed, 0.6 * emitted, 1e-4 * emitted);
}

/// Implicit steps of a shield of heat capacity m(T) rho c d per area between grey walls at 400 K and 300 K, all of
/// emissivity 0.5, so that each gap passes sigma (T1^4 - T2^4) / 3; each step takes the capacity at the temperature
/// that it ends with. Arguments: rho c d, the step, the steps, and the points of m as T m pairs.
constexpr const char* implicitShieldSteps = R"(import sys
capacity, dt = float(sys.argv[1]), float(sys.argv[2])
steps = int(sys.argv[3])
points = [(float(t), float(m)) for t, m in zip(sys.argv[4::2], sys.argv[5::2])]
sigma, kelvin = 5.6704e-8, 273.15
def multiplier(t):
    if t <= points[0][0]: return points[0][1]
    if t >= points[-1][0]: return points[-1][1]
    for (t0, m0), (t1, m1) in zip(points, points[1:]):
        if t <= t1: return m0 + (m1 - m0) * (t - t0) / (t1 - t0)
def gain(t, before):
    absolute = t + kelvin
    return sigma / 3 * (400**4 + 300**4 - 2 * absolute**4) - multiplier(t) * capacity * (t - before) / dt
t = 20.0
for step in range(steps):
    low, high = t, 400 - kelvin
    for i in range(200):
        middle = (low + high) / 2
        low, high = (middle, high) if gain(middle, t) > 0 else (low, middle)
    t = (low + high) / 2
print(repr(t))
)";

/// A radiating plate takes its heat capacity at the temperature that it has reached in the step, so that each step
/// ends where the capacity at its end holds it; at the temperature of the step before, the shield below would warm by a
/// fifth more.
TEST_P(Coupling, ARadiatingShieldTakesItsHeatCapacityAtTheTemperatureThatItReaches)
{
    constexpr double thickness = 0.001, step = 200, time = 1000;
    const SolidMaterial steel{50, 8000, 500};
    const Curve multiplier{{20, 1}, {90, 11}}; // steep, so that where a step ends counts
    FacingPlates c(numerics({.iterations = 20, .terminationFactor = 1e-9}));
    CompositeRegion& shield = c.addPartition("Shield", planeAt(0.001), {1e-9});
    finish(c, shield, 0.5f);
    shield.GetThinSolidConductionFace()->attribute<ThermalResistance>()->thickness = thickness;
    Material& material = c.material(steel);
    material.specificHeat.setCurvePoints(multiplier, c.project().attributes());
    shield.attach(material);
    c.setTransient(time, step);

    std::vector<std::string> command{
        "/usr/bin/python3",   "-c",
        implicitShieldSteps,  std::to_string(steel.density * steel.specificHeat * thickness),
        std::to_string(step), std::to_string(static_cast<int>(time / step))};
    for (const auto& [temperature, factor] : multiplier.points()) {
        command.push_back(std::to_string(temperature));
        command.push_back(std::to_string(factor));
    }
    const ProcessResult reference = run(command);
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    const double rise = std::stod(reference.output) - 20;
    verifyRelative(named("radiating-shield-heat-capacity"),
                   c.solve().monitor(shield, Monitor::MeanSolidTemperature) - 20, rise, 0.005);
}

TEST(WallBalance, PassesTheRadiationThroughResistanceAndFilm)
{
    // The wall's own heat is released on its outer surface: beyond the resistance, with the environment. Where the
    // environment holds that surface's temperature, the heat stays with the air, as it does without radiation.
    struct Case {
        std::optional<double> coefficient;
        bool radiatesOutside;
        double heat; // W/m²
    };
    for (const auto& [coefficient, radiatesOutside, heat] :
         {Case{{}, false, 0}, {10, false, 0}, {10, true, 0}, {{}, false, 100}, {10, false, 100}, {10, true, 100}}) {
        const auto build = [&](FacingPlates& c) {
            ExternalHeatTransfer& outside = c.cold.attribute<Environment>()->externalHeatTransfer;
            outside.heatRadiation = radiatesOutside;
            outside.radiantTemperature = -30;
            if (heat > 0)
                c.attach<Heat>(c.cold).value = static_cast<float>(heat * gapArea);
        };
        const Wall coldWall{.temperature = 0, .outsideCoefficient = coefficient, .thermalResistance = 0.1};
        FacingPlates c({}, coldWall);
        build(c);
        const Results results = c.solve();

        const double inner = results.monitor(c.cold, Monitor::MeanSurfaceTemperature);
        const double flux = (blackPower(400 - kelvin) - blackPower(inner)) / 3, outer = inner - 0.1 * flux;
        EXPECT_NEAR(-radiated(results, c.cold) / gapArea, flux, 0.2) << heat;
        if (coefficient) {
            EXPECT_NEAR(10 * outer + (radiatesOutside ? 0.5 * (blackPower(outer) - blackPower(-30)) : 0), flux + heat,
                        0.5)
                << heat;
        } else if (heat == 0) {
            EXPECT_NEAR(outer, 0, 0.02);
        } else {
            // The air takes the heat and gives it to both walls; what reaches the inner surface by the air and by
            // radiation crosses the resistance to the held temperature.
            const double fromAir = conductedOut(results, c.cold);
            EXPECT_NEAR(conductedOut(results, c.hot) + fromAir, heat * gapArea, 0.01 * heat * gapArea);
            EXPECT_NEAR((fromAir - radiated(results, c.cold)) / gapArea * 0.1, inner, 0.02);

            FacingPlates plain({}, coldWall);
            plain.project().features().heatRadiation.active = false;
            build(plain);
            const double plainFromAir = conductedOut(plain.solve(), plain.cold);
            EXPECT_GT(plainFromAir, 0.2 * heat * gapArea);
            EXPECT_NEAR(fromAir, plainFromAir, 0.01 * plainFromAir);
        }
    }
}

/// An environment that holds the temperature behind a wall's resistance holds it there with radiation too: were the
/// surface itself held, a radiating wall would conduct as if it had no resistance.
TEST(WallBalance, AWallHeldFromOutsideConductsThroughItsResistanceWithRadiationAsWithout)
{
    constexpr double resistance = 0.1, hot = 40;
    const double series = hot / (gap.max.x / stillAir.fluid.conductivity + resistance) * gapArea;
    for (const bool radiation : {false, true}) {
        TestCase c(boxLayout(gap, {4, 2, 2}), stillAir, {.terminationFactor = 0.01});
        FaceRegion& warm = c.addWall("Hot", inside(gap, Side::XLow), {.temperature = hot});
        FaceRegion& cold =
            c.addWall("Cold", inside(gap, Side::XHigh), {.temperature = 0, .thermalResistance = resistance});
        if (radiation) { // so little that the conduction is all but the same
            c.project().features().heatRadiation = byRays();
            finish(c, warm, 0.01f);
            finish(c, cold, 0.01f);
        }
        const Results results = c.solve();
        const double lost = conductedOut(results, cold) - (radiation ? radiated(results, cold) : 0);
        EXPECT_NEAR(lost, series, 0.01 * series) << radiation;
        if (radiation) {
            EXPECT_NEAR(results.monitor(cold, Monitor::MeanSurfaceTemperature), series / gapArea * resistance,
                        0.01 * hot);
        }
    }
}

/// A wall whose environment gives a heat flux takes it in full, also where the environment has an outside coefficient:
/// that ties the wall only to a temperature that the environment gives, as it does without radiation.
TEST(WallBalance, AWallGivenAHeatFluxTakesItAlsoWithAnOutsideCoefficient)
{
    constexpr double flux = 200; // W/m², into the wall
    FacingPlates c({}, {.temperature = 0, .outsideCoefficient = 10});
    EnvironmentEntry& entry = *c.cold.attribute<Environment>()->entryFor("Temperature");
    entry.option = EnvironmentEntry::Option::Flux;
    entry.initialValue = static_cast<float>(flux);
    const Results results = c.solve();
    // Each gap between the grey plates passes a third of the black exchange.
    const double cold = celsiusOf(blackPower(400 - kelvin) + 3 * flux);
    EXPECT_NEAR(results.monitor(c.cold, Monitor::MeanSurfaceTemperature), cold, 0.1);
    EXPECT_NEAR(radiated(results, c.cold) / gapArea, flux, 0.5);
}

/// A wall whose heat holds its temperature radiates at that temperature, and the holder takes what it exchanges.
TEST(WallBalance, AWallHeldByItsHeatRadiatesAtThatTemperature)
{
    TestCase c(boxLayout(gap, {4, 2, 2}), vacuum);
    c.project().features().heatRadiation = byRays();
    FaceRegion& held = c.addWall("Held", inside(gap, Side::XLow));
    Heat& heat = c.attach<Heat>(held);
    heat.dataType = HeatDataType::FixedTemperature;
    heat.value = static_cast<float>(400 - kelvin);
    FaceRegion& cold = c.addWall("Cold", inside(gap, Side::XHigh), {.temperature = 300 - kelvin});
    finish(c, held, 0.5f);
    finish(c, cold, 0.5f);
    const Results results = c.solve();
    EXPECT_NEAR(results.monitor(held, Monitor::MeanSurfaceTemperature), 400 - kelvin, 0.01);
    EXPECT_NEAR(radiated(results, held) / gapArea, 330.8, 0.4);
    EXPECT_NEAR(radiated(results, cold), -radiated(results, held), 1);
}

constexpr Box body{{0.3, 0.3, 0.3}, {0.6, 0.6, 0.6}}, standingBody{{0.3, 0, 0.3}, {0.6, 0.3, 0.6}};
constexpr double power = 50, bodyArea = 0.54;

/// W, the sum of the values that the store has for the faces of an object.
double storedRadiation(const Results& results, const Region& object)
{
    double sum = 0;
    for (const auto& member : results.project().GetRegionCntrl().region(object.index)->asComposite()->GetMembers())
        if (const FaceRegion* side = member->asFace())
            sum = std::accumulate(side->faceRadiationValues.begin(), side->faceRadiationValues.end(), sum);
    return sum;
}

class HeatedBox : public OnSolvers {};
INSTANTIATE_ON_BOTH_GRIDS(HeatedBox);

TEST_P(HeatedBox, LosesItsPowerThroughTheWalls)
{
    HeatRadiationSettings simplified = byHemispheres(), adjusted = byHemispheres();
    simplified.simplified = adjusted.useViewFactorAdjustment = true;
    for (const auto& [level, settings] :
         {std::pair("rays", byRays()), {"hemisphere", adjusted}, {"simplified", simplified}}) {
        std::vector<double> onOneRank;
        for (const int ranks : {1, 2}) {
            TestCase c(boxLayout(unitCube, {10, 10, 10}), stillAir, numerics({.terminationFactor = 0.01}));
            c.ranks = ranks;
            c.project().features().heatRadiation = settings;
            c.project().GetVariableCntrl().storeHeatFluxes = true;
            Region& cooled = c.addWalls("Cooled", std::array{Side::XLow, Side::YHigh, Side::ZHigh},
                                        {.temperature = 20, .outsideCoefficient = 10});
            finish(c, cooled, 0.9f);
            finish(c, c.addWalls("Adiabatic", std::array{Side::XHigh, Side::YLow, Side::ZLow}), 0.7f);
            Region& box = c.addObstruction("Box", standingBody, {.heat = power});
            const Results results = c.solve();
            const double lost = conductedOut(results, cooled) - (settings.simplified ? 0 : radiated(results, cooled));
            verifyRelative(named("heated-box") + "/" + level + "/" + std::to_string(ranks), lost, power, 0.01);
            EXPECT_GT(radiated(results, box), 0.2 * power);
            if (!settings.simplified) {
                EXPECT_NEAR(storedRadiation(results, box), radiated(results, box), 0.01);
            }
            // Every sum over a region is one over all ranks: the box and the walls lie on both, and what the box
            // radiates, where it goes and how warm the air gets do not depend on how the grid is cut.
            std::vector<double> probes{radiated(results, box), radiated(results, cooled)};
            for (const Point& point :
                 {Point{0.45, 0.35, 0.45}, {0.65, 0.15, 0.45}, {0.05, 0.5, 0.5}, {0.95, 0.95, 0.95}})
                probes.push_back(results.temperature(results.cellAt(point)));
            if (ranks == 1)
                onOneRank = probes;
            else
                EXPECT_THAT(probes, testing::Pointwise(testing::DoubleNear(0.01), onOneRank)) << level;
        }
    }
}

/// Black walls at 20 °C around a grey body.
struct Enclosure : TestCase {
    explicit Enclosure(const Numerics& numerics = {.terminationFactor = 0.01})
        : TestCase(boxLayout(unitCube, {10, 10, 10}), vacuum, numerics),
          walls(addWalls("Walls", allSides, {.temperature = 20}))
    {
        project().features().heatRadiation = byRays();
    }

    static double surfaceTemperature(double area) { return celsiusOf(blackPower(20) + power / (0.5 * area)); }

    Region& walls;
};

TEST(Ranks, FailWithoutTheFactorsOrTheSolarLoad)
{
    for (const bool sun : {false, true}) {
        Enclosure c;
        c.project().features().solarRadiation = {.active = sun, .direction = {1, 0, 0}};
        c.ranks = 2;
        c.afterDistributing = [&] {
            std::filesystem::remove(sun ? c.store.domainStore(1).getSolarBoundaryDataFileName()
                                        : c.store.getFileName("absorptionfactor"));
        };
        const ProcessResult result = c.run();
        EXPECT_NE(result.exitCode, 0);
        EXPECT_THAT(result.output, testing::HasSubstr(sun ? "solar boundary data" : "have not been prepared"));
    }
}

TEST(BodyInAVacuum, ReachesTheTemperatureThatRadiatesItsPower)
{
    const std::map<std::string, Obstruction> bodies{{"hollow", {.heat = power}},
                                                    {"solid", {SolidMaterial{10}, power}},
                                                    {"lagged", {SolidMaterial{10}, power, 0.5}}};
    for (const auto& [name, obstruction] : bodies) {
        Enclosure c;
        c.splitsSurfaces = true;
        Region& object = c.addObstruction("Body", body, obstruction);
        finish(c, object, 0.5f);
        const Results results = c.solve();
        const double surface = Enclosure::surfaceTemperature(bodyArea);
        verify("radiating-body/" + name, results.monitor(object, Monitor::MeanSurfaceTemperature), surface, 0.1);
        EXPECT_NEAR(radiated(results, c.walls), -power, 0.1);
        if (obstruction.material) {
            EXPECT_NEAR(results.monitor(object, Monitor::MeanSolidTemperature),
                        surface + obstruction.contactResistance * power / bodyArea, 0.6);
        }
    }
}

TEST(BodyInAVacuum, TheNodeOfANetworkRadiates)
{
    Enclosure c;
    Region& chip = c.addComposite("Chip", [&] {
        c.addVolume("Body", c.cutter().cellsIn(body)).attach(c.material({}));
        c.attach<Blockage>(c.addFaces("Case", c.cutter().surfaceOf(c.cutter().cellsIn(body))));
    });
    auto& model = c.project().attributes().emplace<GenericResistor>();
    chip.attach(model);
    model.network.nodes = {{.source = {.value = power}},
                           {.auxiliaryValue = 0.5f, .source = {.ambientCoefficient = 1e-6f}}};
    model.network.edges = {{0, 1, 2}};
    model.externalLinks = {{1, {1}}};
    const Results results = c.solve();
    verify("radiating-network", results.project().attributes().all<GenericResistor>()[0]->network.nodes[0].currentValue,
           Enclosure::surfaceTemperature(bodyArea) + 2 * power, 0.1);
}

TEST(HeatedFaces, KeepTheirHeatWhereTheyDoNotRadiate)
{
    HeatRadiationSettings simplified = byHemispheres();
    simplified.simplified = true;
    for (const HeatRadiationSettings& settings : {byRays(), simplified}) {
        // The heater sees nothing: the only wall is behind it.
        TestCase c(boxLayout(unitCube, {5, 5, 5}), stillAir, {.terminationFactor = 0.01});
        c.project().features().heatRadiation = settings;
        Region& wall = c.addWall("Wall", inside({{0, 0, 0}, {1, 0.4, 1}}, Side::XLow), {.temperature = 20});
        c.attach<Heat>(c.addWall("Heater", inside({{0, 0.6, 0}, {1, 1, 1}}, Side::XLow))).value = 2;
        EXPECT_NEAR(conductedOut(c.solve(), wall), 2, 0.01);
    }
}

TEST(HeatedFaces, GiveTheirHeatOnceWhereTheyRadiate)
{
    HeatRadiationSettings simplified = byRays();
    simplified.simplified = true;
    for (const HeatRadiationSettings& settings : {byRays(), simplified}) {
        // The plain source gives the air all of the plate's heat, and the radiation takes out what is radiated: the
        // heat leaves once, through the cooled plate, by the air between them and by radiation.
        constexpr double flux = 100;
        TestCase c(boxLayout(gap, {4, 2, 2}), stillAir);
        c.project().features().heatRadiation = settings;
        FaceRegion& heater = c.addWall("Heater", inside(gap, Side::XLow));
        FaceRegion& cold = c.addWall("Cold", inside(gap, Side::XHigh), {.temperature = 20});
        c.attach<Heat>(heater).value = static_cast<float>(flux * gapArea);
        finish(c, heater, 0.9f);
        finish(c, cold, 0.9f);
        const Results results = c.solve();
        EXPECT_GT(radiated(results, heater), 0.2 * flux * gapArea) << settings.simplified;
        // The simplified exchange puts what the cold plate absorbs into the air before it.
        const double lost = conductedOut(results, cold) - (settings.simplified ? 0 : radiated(results, cold));
        EXPECT_NEAR(lost, flux * gapArea, 0.01 * flux * gapArea) << settings.simplified;
    }
}

/// A heated side of a cube in still air at one temperature sees the opposite side and the floor, which each have one
/// of their 16 faces behind a block in the far corner. The heated side finds its temperature from its heat, the air
/// before it and the mean T⁴ of the air before the faces that it sees, so that even a small heat leaves it warmer than
/// the air. Each face gives its cell what it convects in place of the heat that the plain sources have given it, and
/// the air before the seen faces takes up what it radiated, by view factor and area, with the slope of that share.
TEST(SimplifiedExchange, ConvectsWhatItsBalanceLeavesAndGivesTheSeenAirWhatItRadiates)
{
    for (const double heat : {200.0, 10.0}) { // W/m²
        TestCase c(boxLayout(unitCube, {4, 4, 4}), stillAir);
        HeatRadiationSettings settings = byHemispheres();
        settings.simplified = true;
        c.project().features().heatRadiation = settings;
        constexpr double face = 1.0 / 16;
        FaceRegion& builtHeater = c.addWall("Heater", inside(unitCube, Side::XLow));
        c.attach<Heat>(builtHeater).value = static_cast<float>(heat);
        const int opposite = c.addWall("Opposite", inside(unitCube, Side::XHigh)).index;
        const int floor = c.addWall("Floor", inside(unitCube, Side::YLow)).index;
        CompositeRegion& block = c.addObstruction("Block", Box{{0.75, 0, 0.75}, {1, 0.25, 1}}, {SolidMaterial{}});
        finish(c, block, 1).transparentToHeatRadiation = true; // so that the heater sees only the two sides
        const auto project = prepared(c);
        const RegionCntrl& regions = project->GetRegionCntrl();
        FaceRegion& heater = *regions.region(builtHeater.index)->asFace();
        heater.attribute<Heat>()->currentValue(); // as the plain sources apply it

        const RadiationSurfaces& surfaces = project->GetRadiation().heat.surfaces();
        ASSERT_EQ(surfaces.size(), 1);
        const FactorMap& seen = surfaces[0].viewFactors;
        ASSERT_EQ(seen.size(), 2);
        EXPECT_GT(seen[opposite], 0.3);
        EXPECT_GT(seen[floor], 0.1);

        SolutionMatrix& matrix = *project->GetSolutionMatrix();
        const EquationRef equation = matrix.CurrentEquation();
        std::map<int, std::array<double, 2>> before; // by cell: diagonal, source
        for (const int region : {heater.index, opposite, floor})
            for (const int cell : regions.region(region)->asFace()->cells)
                before[cell] = {equation.spValue(cell), equation.suValue(cell)};
        ASSERT_EQ(before.size(), 3 * 16 - 4 - 4); // the floor shares a row of cells with each side
        project->GetRadiation().heat.applyRadiation(true);

        const double air = equation.solutionValue(heater.cells[0]) + kelvin;
        const double specificHeat = matrix.ReferenceSpecificHeat(), film = 2 * 0.0261 / 0.25; // W/(m² K)
        const double absorbed = sigma * std::pow(air, 4);
        const auto gain = [&](double t) { return heat + absorbed - sigma * std::pow(t, 4) - film * (t - air); };
        double low = air - 50, high = 1000;
        while (high - low > 1e-9)
            (gain((low + high) / 2) > 0 ? low : high) = (low + high) / 2;
        const double convected = film * (low - air), radiated = heat - convected; // W, from its square metre
        EXPECT_GT(convected, 0) << heat;

        std::map<int, std::array<double, 2>> expected;
        for (const int cell : heater.cells)
            expected[cell] = {film * face / specificHeat, (convected - heat) * face / specificHeat};
        for (const int region : {opposite, floor})
            for (const int cell : regions.region(region)->asFace()->cells)
                if (matrix.GetGrid().isFlowCell(cell)) {
                    expected[cell][0] += seen[region] * 4 * sigma * std::pow(air, 3) / 15 / specificHeat;
                    expected[cell][1] += seen[region] * radiated / 15 / specificHeat;
                }
        const std::vector<int>& floorCells = regions.region(floor)->asFace()->cells;
        for (const int cell : heater.cells)
            if (std::ranges::count(floorCells, cell) == 0) { // the heated face is warmer than its air
                EXPECT_GT((equation.suValue(cell) - before[cell][1]) * specificHeat + heat * face, 0) << heat;
            }
        for (const auto& [cell, terms] : before) {
            EXPECT_NEAR(equation.spValue(cell) - terms[0], expected[cell][0], 1e-6 * expected[cell][0]) << cell;
            EXPECT_NEAR(equation.suValue(cell) - terms[1], expected[cell][1], 1e-5 * std::abs(expected[cell][1]))
                << heat << " " << cell;
        }
    }
}

TEST(Openings, RadiateAsTheirEnvironmentSays)
{
    for (const bool radiates : {false, true}) {
        TestCase c(boxLayout(unitCube, {2, 2, 2}));
        c.project().features().heatRadiation = byRays();
        Region& walls = c.addWalls("Walls", std::span(allSides).subspan(1), {.temperature = 50});
        auto& outside = c.addOpening("Door", inside(unitCube, Side::XLow), {.temperature = 10})
                            .attribute<Environment>()
                            ->externalHeatTransfer;
        outside.on = outside.fromWall = radiates;
        EXPECT_NEAR(radiated(c.solve(), walls), radiates ? blackPower(50) - blackPower(10) : 0, 0.1);
    }
}

} // namespace
