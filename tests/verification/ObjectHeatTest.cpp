#include "Support/SolvedCase.h"
#include "Support/Verify.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/EquipmentHeat.h"
#include "Ventrix/Attributes/Heat/HeatTransfer.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Regions/RegionCoupling.h"

#include <cmath>
#include <numbers>

namespace {

using namespace CFDGenerator;
using namespace Support;
using Ventrix::Heat;
using Ventrix::HeatDataType;
using Ventrix::Monitor;

/// A layer of still fluid between a hot and a cold wall, with a plate across it.
struct Layer : TestCase {
    static constexpr Box box{{0, 0, 0}, {1, 0.5, 0.4}};
    static constexpr double area = 0.2, conductivity = 2, position = 0.4, hot = 50, cold = 10, plateResistance = 0.3;

    Layer(Numerics numerics, bool reversed)
        : TestCase(boxLayout(box, {10, 2, 1}), {.flow = false, .fluid = {.conductivity = conductivity}},
                   tight(numerics)),
          hotWall(addWall("Hot", inside(box, Side::XLow), {.temperature = hot})),
          coldWall(addWall("Cold", inside(box, Side::XHigh), {.temperature = cold})),
          plate(addPartition("Plate", reversed ? middle().reversed() : middle(), {plateResistance})),
          heat(attach<Heat>(plate))
    {
    }

    static Numerics tight(Numerics numerics)
    {
        numerics.terminationFactor = 0.01;
        return numerics;
    }
    static Rectangle middle() { return outside({box.min, {position, 0.5, 0.4}}, Side::XHigh); }

    const FaceRegion& hotWall;
    const FaceRegion& coldWall;
    CompositeRegion& plate;
    Heat& heat;
};

using ObjectHeat = OnSolvers;

TEST_P(ObjectHeat, AThinPlateConductsThroughItsResistancesEitherWayRound)
{
    constexpr double coating = 0.15; // on the side that faces the cold wall
    const double resistance = 1 / Layer::conductivity + Layer::plateResistance + coating;
    for (const bool reversed : {false, true}) {
        Layer c(numerics(), reversed);
        c.attach<Ventrix::ThermalResistance>(*c.plate.GetMember(reversed ? 1 : 0)).value = coating;
        c.project().GetVariableCntrl().setStoreHeatFluxes(true);
        const Results results = c.solve();

        const double flux = (Layer::hot - Layer::cold) / resistance;
        verifyRelative(named(reversed ? "thin-plate-reversed" : "thin-plate"),
                       results.conductionFrom(c.hotWall, Layer::hot, Layer::conductivity), flux * Layer::area, 0.002);
        EXPECT_NEAR(results.monitor(c.plate, Monitor::MeanSolidTemperature),
                    Layer::hot - flux * (Layer::position / Layer::conductivity + Layer::plateResistance / 2), 0.02);
        EXPECT_NEAR(results.project().GetVariableCntrl().heatFlux[0].value(results.cellAt({0.75, 0.1, 0.1})), flux,
                    0.005 * flux);
        // The surface heat-flux field: the heat leaves the cell before the plate and enters the one behind it.
        const std::vector<float>& shown = results.project().GetVariableCntrl().surfaceHeatFlux.values;
        EXPECT_NEAR(shown[results.cellAt({0.35, 0.1, 0.1})], -flux, 0.005 * flux);
        EXPECT_NEAR(shown[results.cellAt({0.45, 0.1, 0.1})], flux, 0.005 * flux);
    }
}

TEST_P(ObjectHeat, AHeatedPlateBalancesWithBothWalls)
{
    // A given coefficient ties each cell to the plate's middle, beside a fluid or, in a solid slab, beside a solid.
    enum Kind { Power, PowerWithGivenFilm, PowerWithGivenSolidFilm, FixedTemperature };
    constexpr double power = 30, film = 8, held = 70, halfCell = 0.05;
    for (const Kind kind : {Power, PowerWithGivenFilm, PowerWithGivenSolidFilm, FixedTemperature}) {
        Layer c(numerics(), false);
        c.heat.value = kind == FixedTemperature ? held : power;
        c.heat.dataType = kind == FixedTemperature ? HeatDataType::FixedTemperature : HeatDataType::HeatLoad;
        // From the centre of the cell beside the plate to the plate's middle; a held plate has its temperature on both
        // surfaces.
        double near = halfCell / Layer::conductivity + (kind == FixedTemperature ? 0 : Layer::plateResistance / 2);
        if (kind == PowerWithGivenFilm || kind == PowerWithGivenSolidFilm) {
            auto& transfer = c.attach<Ventrix::HeatTransfer>(c.plate);
            if (kind == PowerWithGivenFilm) {
                transfer.fluidOption = Ventrix::HeatTransfer::Option::Specified;
                transfer.fluidCoefficient = film;
            } else {
                c.addObstruction("Slab", Layer::box, {SolidMaterial{Layer::conductivity}});
                transfer.solidOption = Ventrix::HeatTransfer::Option::Specified;
                transfer.solidCoefficient = film;
            }
            near = 1 / film;
        }
        const Results results = c.solve();

        const double toHot = Layer::area / (near + (Layer::position - halfCell) / Layer::conductivity);
        const double toCold = Layer::area / (near + (1 - Layer::position - halfCell) / Layer::conductivity);
        const double plate =
            kind == FixedTemperature ? held : (power + toHot * Layer::hot + toCold * Layer::cold) / (toHot + toCold);
        EXPECT_NEAR(results.monitor(c.plate, Monitor::MeanSolidTemperature), plate, 0.02) << kind;
        if (kind == FixedTemperature) {
            EXPECT_NEAR(results.monitor(*c.plate.GetMember(1), Monitor::MeanSurfaceTemperature), held, 1e-4);
        }
        const double leaving = toCold * (plate - Layer::cold);
        EXPECT_NEAR(results.conductionFrom(c.coldWall, Layer::cold, Layer::conductivity), -leaving, 0.002 * leaving)
            << kind;
        if (kind != PowerWithGivenSolidFilm) {
            EXPECT_NEAR(results.monitor(*c.plate.GetMember(0), Monitor::HeatIntoFlowCells), leaving, 0.002 * leaving)
                << kind;
        }
    }
}

/// With a plate on every plane of the grid, some run along the edge of each rank's halo for a part of their length.
TEST_P(ObjectHeat, PlatesKeepTheirHeatOnSeveralRanks)
{
    constexpr int cells = 10;
    constexpr double power = 5, wallTemperature = 20;
    TestCase c(boxLayout(Layer::box, {cells, 9, 7}), {.flow = false, .fluid = {.conductivity = Layer::conductivity}},
               Layer::tight(numerics()));
    const auto& wall = c.addWall("Wall", inside(Layer::box, Side::XLow), {.temperature = wallTemperature});
    for (int plane = 1; plane < cells; ++plane) {
        const Box before{Layer::box.min, {1.0 * plane / cells, 0.5, 0.4}};
        c.attach<Heat>(c.addPartition("Plate", outside(before, Side::XHigh), {0.01})).value = power;
    }
    c.ranks = 3;
    constexpr double total = (cells - 1) * power;
    EXPECT_NEAR(c.solve().conductionFrom(wall, wallTemperature, Layer::conductivity), -total, 0.005 * total);
}

TEST_P(ObjectHeat, APlateWithMassWarmsUpWithItsTimeConstant)
{
    constexpr double film = 10, thickness = 0.002, power = 40, time = 100;
    const SolidMaterial steel{50, 8000, 500};
    // The fluid conducts so well that it stays at the temperature of the wall.
    TestCase c(boxLayout(Layer::box, {10, 2, 1}), {.flow = false, .fluid = {.conductivity = 1e5}},
               numerics({.iterations = 5}));
    c.addWalls("Walls", std::array{Side::XLow, Side::XHigh}, {.temperature = 20});
    auto& plate = c.addPartition("Plate", outside({Layer::box.min, {0.5, 0.5, 0.4}}, Side::XHigh), {1e-4});
    plate.GetThinSolidConductionFace()->attribute<Ventrix::ThermalResistance>()->thickness = thickness;
    plate.attach(c.material(steel));
    c.attach<Heat>(plate).value = power;
    auto& transfer = c.attach<Ventrix::HeatTransfer>(plate);
    transfer.fluidOption = Ventrix::HeatTransfer::Option::Specified;
    transfer.fluidCoefficient = film;
    c.setTransient(time, 2);

    const double timeConstant = steel.density * steel.specificHeat * thickness / (2 * film);
    const double rise = power / (2 * film * Layer::area) * -std::expm1(-time / timeConstant);
    EXPECT_NEAR(c.solve().monitor(plate, Monitor::MeanSolidTemperature) - 20, rise, 0.005 * rise);
}

/// The slope of a plate's balance on the diagonals of its cells is what carries the plate's heat capacity into the
/// solve. With the coupling of the two cells alone, each iteration moves the cells beside a heavy plate by more than
/// their error, no step settles, and the plate below ends 79 K too warm.
TEST_P(ObjectHeat, AHeavyPlateWarmsStillAirOnFineCells)
{
    constexpr double thickness = 0.002, power = 20, step = 60, time = 600;
    constexpr Fluid air;
    const SolidMaterial steel{50, 8000, 500};
    TestCase c(boxLayout(Layer::box, {40, 1, 1}), {.flow = false, .fluid = air},
               numerics({.iterations = 50, .terminationFactor = 0.01}));
    c.addWalls("Walls", std::array{Side::XLow, Side::XHigh}, {.temperature = 20});
    auto& plate = c.addPartition("Plate", outside({Layer::box.min, {0.5, 0.5, 0.4}}, Side::XHigh), {1e-4});
    plate.GetThinSolidConductionFace()->attribute<Ventrix::ThermalResistance>()->thickness = thickness;
    plate.attach(c.material(steel));
    c.attach<Heat>(plate).value = power;
    c.setTransient(time, step);

    // The warmth reaches 0.11 m into the air, which is 0.5 m deep on each side, and so the plate, of heat capacity C
    // and heated by q, warms as on two half-spaces of effusivity e: by q/(C b) (2 sqrt(t/pi) - (1 - exp(b² t)
    // erfc(b sqrt(t))) / b), with b = 2 e / C.
    const double capacity = steel.density * steel.specificHeat * thickness, flux = power / Layer::area;
    const double b = 2 * std::sqrt(air.conductivity * air.density * air.specificHeat) / capacity;
    const double rise =
        flux / (capacity * b) *
        (2 * std::sqrt(time / std::numbers::pi) - (1 - std::exp(b * b * time) * std::erfc(b * std::sqrt(time))) / b);
    verifyRelative(named("heavy-plate-in-still-air"), c.solve().monitor(plate, Monitor::MeanSolidTemperature) - 20,
                   rise, 0.005);
}

/// Implicit steps of a plate of heat capacity m(T) rho c d per area, heated by q and held by the film h on both
/// sides to air at 20 °C; each step takes the capacity at the temperature that it starts from.
/// Arguments: rho c d, q, h, the step, the steps, and the points of m as T m pairs.
constexpr const char* implicitPlateSteps = R"(import sys
capacity, q, h, dt = (float(a) for a in sys.argv[1:5])
steps = int(sys.argv[5])
points = [(float(t), float(m)) for t, m in zip(sys.argv[6::2], sys.argv[7::2])]
def multiplier(t):
    if t <= points[0][0]: return points[0][1]
    if t >= points[-1][0]: return points[-1][1]
    for (t0, m0), (t1, m1) in zip(points, points[1:]):
        if t <= t1: return m0 + (m1 - m0) * (t - t0) / (t1 - t0)
def gain(t, before):
    return q - 2 * h * (t - 20) - multiplier(before) * capacity * (t - before) / dt
t = 20.0
for step in range(steps):
    low, high = t, t + q / (2 * h) + 1
    for i in range(200):
        middle = (low + high) / 2
        low, high = (middle, high) if gain(middle, t) > 0 else (low, middle)
    t = (low + high) / 2
print(repr(t))
)";

TEST_P(ObjectHeat, AHeatedPlateTakesItsHeatCapacityAtTheTemperatureOfTheStepBefore)
{
    constexpr double film = 10, thickness = 0.002, power = 40, step = 50, time = 200;
    const SolidMaterial steel{50, 8000, 500};
    const Ventrix::Curve multiplier{{20, 1}, {40, 11}}; // steep, so that where a step starts counts
    TestCase c(boxLayout(Layer::box, {10, 2, 1}), {.flow = false, .fluid = {.conductivity = 1e5}},
               numerics({.iterations = 20, .terminationFactor = 1e-9}));
    c.addWalls("Walls", std::array{Side::XLow, Side::XHigh}, {.temperature = 20});
    auto& plate = c.addPartition("Plate", outside({Layer::box.min, {0.5, 0.5, 0.4}}, Side::XHigh), {1e-4});
    plate.GetThinSolidConductionFace()->attribute<Ventrix::ThermalResistance>()->thickness = thickness;
    Ventrix::Material& material = c.material(steel);
    material.specificHeat.setCurvePoints(multiplier, c.project().attributes());
    plate.attach(material);
    c.attach<Heat>(plate).value = power;
    auto& transfer = c.attach<Ventrix::HeatTransfer>(plate);
    transfer.fluidOption = Ventrix::HeatTransfer::Option::Specified;
    transfer.fluidCoefficient = film;
    c.setTransient(time, step);

    std::vector<std::string> command{"/usr/bin/python3",
                                     "-c",
                                     implicitPlateSteps,
                                     std::to_string(steel.density * steel.specificHeat * thickness),
                                     std::to_string(power / Layer::area),
                                     std::to_string(film),
                                     std::to_string(step),
                                     std::to_string(static_cast<int>(time / step))};
    for (const auto& [temperature, factor] : multiplier.points()) {
        command.push_back(std::to_string(temperature));
        command.push_back(std::to_string(factor));
    }
    const ProcessResult reference = run(command);
    ASSERT_EQ(reference.exitCode, 0) << reference.output;
    const double rise = std::stod(reference.output) - 20;
    verifyRelative(named("plate-heat-capacity-curve"), c.solve().monitor(plate, Monitor::MeanSolidTemperature) - 20,
                   rise, 0.005);
}

constexpr Fluid air;
constexpr Box duct{{0, 0, 0}, {2, 0.4, 0.2}};
constexpr double ductFlow = 0.08, ductCapacity = ductFlow * air.density * air.specificHeat;

TEST_P(ObjectHeat, AllOfItReachesTheAir)
{
    constexpr double power = 500;
    constexpr Box block{{0.8, 0.1, 0}, {1.2, 0.3, 0.1}};
    enum Kind { Surface, Solid, PorousVolume, GrilleFace, HeldGrille };
    for (const Kind kind : {Surface, Solid, PorousVolume, GrilleFace, HeldGrille}) {
        TestCase c(boxLayout(duct, {20, 4, 2}), {.fluid = {.viscosity = 1e-3}}, numerics({.terminationFactor = 0.01}));
        c.addFixedFlow("Inlet", inside(duct, Side::XLow), {ductFlow});
        const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
        auto& object = kind == Surface ? c.addObstruction("Box", block)
                       : kind == Solid
                           ? c.addObstruction("Block", block, {SolidMaterial{200}, power})
                           : c.addComposite("Resistance", [&] {
                                 if (kind == PorousVolume)
                                     c.addPorousBlock("Core", block, {.lossPerLength = 5});
                                 else
                                     c.addGrille("Mesh", outside({duct.min, {1, 0.4, 0.2}}, Side::XHigh), {1});
                             });
        if (kind != Solid) {
            Heat& heat = c.attach<Heat>(object);
            heat.dataType = kind == HeldGrille ? HeatDataType::FixedTemperature : HeatDataType::HeatLoad;
            heat.value = kind == HeldGrille ? 20 + power / ductCapacity : power;
        }
        const Results results = c.solve();
        EXPECT_NEAR(ductCapacity * (results.monitor(outlet, Monitor::MeanOutflowTemperature) - 20), power,
                    0.005 * power)
            << kind;
        if (kind == Solid) {
            EXPECT_NEAR(results.monitor(*object.GetMember(0), Monitor::HeatReleased), power, 1e-4 * power);
            EXPECT_NEAR(results.monitor(*object.GetMember(1), Monitor::HeatIntoFlowCells), power, 0.005 * power);
        }
    }
}

TEST_P(ObjectHeat, APlateThatLiesPartlyOnABodyGivesTheAirAllItsHeat)
{
    constexpr double power = 100;
    TestCase c(boxLayout(duct, {20, 4, 2}), {.fluid = {.viscosity = 1e-3}}, numerics({.terminationFactor = 0.01}));
    c.addFixedFlow("Inlet", inside(duct, Side::XLow), {ductFlow});
    const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
    c.addObstruction("Box", Box{{0.8, 0, 0}, {1.2, 0.2, 0.2}});
    auto& plate = c.addPartition("Plate", outside({{0.6, 0, 0}, {1.4, 0.2, 0.2}}, Side::YHigh), {1e-3});
    c.attach<Heat>(plate).value = power;
    const Results results = c.solve(); // some air comes back through the outlet, and leaves again
    EXPECT_NEAR(results.monitor(outlet, Monitor::MassOutflow) * air.specificHeat *
                    (results.monitor(outlet, Monitor::MeanOutflowTemperature) - 20),
                power, 0.005 * power);
    EXPECT_GT(results.monitor(plate, Monitor::MinSurfaceTemperature), 25); // also towards the hollow
}

TEST_P(ObjectHeat, AWallIsHeldAtTheTemperatureThatItsCellsStartWith)
{
    TestCase c(boxLayout(Layer::box, {10, 1, 1}), {.flow = false}, numerics({.terminationFactor = 0.01}));
    c.project().settings().surfaceTemperatureFromInitialCellValue = true;
    c.addWalls("Walls", std::array{Side::XLow, Side::XHigh});
    c.setInitialField("Temperature", [](const Point& point) { return point.x < 0.1 ? 40 : 20; });
    const Results results = c.solve();
    EXPECT_NEAR(results.temperature(results.cellAt({0.25, 0.1, 0.1})), 35, 0.02);
}

/// Equipment that fills the duct.
Ventrix::CompositeRegion& addServer(TestCase& c, double power, Heat* model = nullptr)
{
    constexpr Box body{{0.8, 0, 0}, {1.2, 0.4, 0.2}};
    return c.addEquipment("Server", {body, {outside(body, Side::XHigh)}, {outside(body, Side::XLow)}, ductFlow, power},
                          model);
}

TEST_P(ObjectHeat, AServerWithMassReportsTheAirThatItGives)
{
    constexpr double rise = 10, timeConstant = 200, time = 100;
    TestCase c(boxLayout(duct, {10, 1, 1}), {}, numerics());
    c.addOpening("Inlet", inside(duct, Side::XLow));
    const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
    auto& heat = c.addAttribute<Ventrix::EquipmentHeat>("Server");
    heat.value = rise * ductCapacity;
    heat.heatCapacity = timeConstant * ductCapacity;
    heat.thermalEffectiveness = 1;
    const auto& server = addServer(c, 0, &heat);
    c.setTransient(time, 2);
    const Results results = c.solve();

    const double expected = 20 - rise * std::expm1(-time / timeConstant);
    EXPECT_NEAR(results.monitor(outlet, Monitor::MeanOutflowTemperature), expected, 0.15); // a step late
    EXPECT_NEAR(results.monitor(server, Monitor::MeanOutflowTemperature), expected, 0.15);
}

TEST_P(ObjectHeat, AServerTakesInTheMassThatItBlowsOutAsItsAirExpands)
{
    constexpr double power = 3000;
    TestCase c(boxLayout(duct, {10, 2, 1}), {}, Layer::tight(numerics()));
    c.project().firstMaterial()->densityOption = Ventrix::Material::DenOption::IdealGas;
    const auto& inlet = c.addOpening("Inlet", inside(duct, Side::XLow));
    const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
    addServer(c, power);
    const Results results = c.solve();

    const double massFlow = results.monitor(outlet, Monitor::MassOutflow);
    const double leaving = results.monitor(outlet, Monitor::MeanOutflowTemperature);
    EXPECT_NEAR(results.monitor(inlet, Monitor::MassInflow), massFlow, 0.001 * massFlow);
    EXPECT_NEAR(massFlow * air.specificHeat * (leaving - 20), power, 0.002 * power);
    EXPECT_NEAR(results.monitor(inlet, Monitor::VolumeInflow), ductFlow * 293.15 / (leaving + 273.15),
                0.002 * ductFlow);
}

/// A warm and a cool stream, one above the other, meet equipment that fills the duct.
struct StratifiedDuct : TestCase {
    static constexpr Box body{{0.8, 0, 0}, {1.2, 0.4, 0.2}};
    static constexpr Box lower{body.min, {1.2, 0.2, 0.2}}, upper{{0.8, 0.2, 0}, body.max};

    explicit StratifiedDuct(Numerics numerics)
        : TestCase(boxLayout(duct, {20, 4, 1}), {.fluid = {.conductivity = 1e-6}}, Layer::tight(numerics))
    {
        addFixedFlow("Cool", inside({duct.min, {2, 0.2, 0.2}}, Side::XLow), {ductFlow / 2, 15});
        addFixedFlow("Warm", inside({{0, 0.2, 0}, duct.max}, Side::XLow), {ductFlow / 2, 25});
        addOpening("Outlet", inside(duct, Side::XHigh));
    }

    void expectDownstream(double below, double above)
    {
        const Results results = solve();
        EXPECT_NEAR(results.temperature(results.cellAt({1.55, 0.05, 0.1})), below, 0.02);
        EXPECT_NEAR(results.temperature(results.cellAt({1.55, 0.35, 0.1})), above, 0.02);
    }
};

TEST_P(ObjectHeat, EachServerOfACabinetWarmsItsOwnAir)
{
    StratifiedDuct c(numerics());
    const auto server = [](const Box& slot, double rise) {
        return Server{outside(slot, Side::XLow), outside(slot, Side::XHigh), ductFlow / 2, rise * ductCapacity / 2};
    };
    c.addCabinet("Cabinet", c.body, std::array{server(c.lower, 12), server(c.upper, 4)});
    c.expectDownstream(27, 29);
}

TEST_P(ObjectHeat, AMappedSupplyKeepsThePatternOfItsReturn)
{
    StratifiedDuct c(numerics());
    const auto& unit = c.addEquipment(
        "Unit", {c.body, {outside(c.body, Side::XHigh)}, {outside(c.body, Side::XLow)}, ductFlow, 3 * ductCapacity});
    auto& mapping = c.addAttribute<Ventrix::RegionCoupling>("Mapping");
    mapping.couplingType = Ventrix::RegionCoupling::Type::Displaced;
    mapping.coupledRegions = {unit.returnComposite()->GetMember(0)->index};
    mapping.weights = {1};
    mapping.regionOffset = {0.4, 0, 0};
    unit.supplyComposite()->GetMember(0)->attribute<Ventrix::FixFlow>()->spatialMappingIndex = mapping.index;
    c.expectDownstream(18, 28);
}

INSTANTIATE_ON_ALL_SOLVERS(ObjectHeat);

} // namespace
