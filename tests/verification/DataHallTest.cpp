#include "Support/SolvedCase.h"
#include "Support/Verify.h"

#include <cmath>

namespace {

using namespace CFDGenerator;
using namespace Support;
using Ventrix::CompositeRegion;
using Ventrix::Monitor;

constexpr double airHeatCapacity = Fluid{}.density * Fluid{}.specificHeat; // J/(m³ K)

/// Two rows of ten cabinets face each other over a cold aisle of twenty grilles in a raised floor. Two down-flow
/// cooling units stand at the ends of the hall. y is up.
struct DataHall : TestCase {
    static constexpr Box room{{0, 0, 0}, {12, 3.6, 9.6}};
    static constexpr double floorHeight = 0.6, tile = 0.6, rowStart = 3, aisleStart = 4.2;
    static constexpr double cabinetHeat = 5000, cabinetFlow = 0.35, unitFlow = 4, setPoint = 18;

    std::vector<const CompositeRegion*> cabinets, units;
    std::vector<const FaceRegion*> grilles;

    /// Without a `capacity` (W of each unit) the supply temperature is simply given.
    DataHall(const Numerics& numerics, double cellSize, std::optional<double> capacity = {})
        : TestCase(layout(cellSize),
                   {.ambientTemperature = 20, .gravity = Vector{0, -9.81, 0}, .turbulenceModel = "Standard_KE"},
                   numerics)
    {
        addWalls("Walls");
        addPartition("Raised Floor", outside({room.min, {12, floorHeight, 9.6}}, Side::YHigh));
        for (int i = 0; i < 10; ++i)
            for (const bool farRow : {false, true})
                addCabinetWithGrille(rowStart + i * tile, farRow);
        for (const double x : {0.0, 10.8})
            addUnit({{x, floorHeight, 3.6}, {x + 1.2, floorHeight + 1.8, 6}}, capacity);
    }

    /// Refined around the cold aisle and the cabinets' fronts.
    static GridLayout layout(double cellSize)
    {
        const auto nodes = [=](std::vector<double> edges) {
            return nodesThrough(std::move(edges), cellSize + 1e-6, 0.01);
        };
        return {{nodes({0, 12}), nodes({0, floorHeight, 2.4, 2.6, 3.6}), nodes({0, 9.6})},
                {{{{rowStart, 0.3, aisleStart}, {rowStart + 6, 2.6, aisleStart + 2 * tile}}, 1}}};
    }

    void addCabinetWithGrille(double x, bool farRow)
    {
        const double tileZ = aisleStart + (farRow ? tile : 0), z = farRow ? tileZ + tile : tileZ - 1.2;
        const Box body{{x, floorHeight, z}, {x + tile, floorHeight + 2, z + 1.2}};
        const Side front = farRow ? Side::ZLow : Side::ZHigh, rear = farRow ? Side::ZHigh : Side::ZLow;
        cabinets.push_back(
            &addEquipment("Cabinet", {body, {outside(body, rear)}, {outside(body, front)}, cabinetFlow, cabinetHeat}));
        const Box below{{x, 0, tileZ}, {x + tile, floorHeight, tileZ + tile}};
        grilles.push_back(&addGrille("Grille", outside(below, Side::YHigh), {.openArea = 0.4, .straightens = true}));
    }

    void addUnit(const Box& body, std::optional<double> capacity)
    {
        const Equipment unit{body, {outside(body, Side::YLow)}, {outside(body, Side::YHigh)}, unitFlow, 0, setPoint};
        units.push_back(capacity ? &addCoolingUnit("Cooling Unit", unit, {setPoint, *capacity})
                                 : &addEquipment("Cooling Unit", unit));
    }
};

/// K, from the air that an object takes in to the air that it gives back.
double riseOf(const Results& results, const CompositeRegion& object)
{
    return results.monitor(object, Monitor::MeanOutflowTemperature) -
           results.monitor(object, Monitor::MeanInflowTemperature);
}

void checkBalances(const DataHall& hall, const Results& results, const std::string& name)
{
    double removed = 0, grilleFlow = 0, worstRise = 0;
    for (const CompositeRegion* unit : hall.units) {
        removed -= riseOf(results, *unit) * airHeatCapacity * results.monitor(*unit, Monitor::VolumeInflow);
        verify(name + "-supply", results.monitor(*unit, Monitor::MeanOutflowTemperature), hall.setPoint, 0.1);
    }
    verifyRelative(name + "-heat-removed", removed, 100e3, 0.01);

    constexpr double rise = 11.95;
    for (const CompositeRegion* cabinet : hall.cabinets)
        if (const double error = riseOf(results, *cabinet) - rise; !(std::abs(error) <= std::abs(worstRise)))
            worstRise = error;
    verifyRelative(name + "-worst-cabinet-rise", rise + worstRise, rise, 0.01);

    for (const Ventrix::FaceRegion* grille : hall.grilles)
        grilleFlow +=
            results.monitor(*grille, Monitor::VolumeInflow) - results.monitor(*grille, Monitor::VolumeOutflow);
    verifyRelative(name + "-grille-flow", grilleFlow, 2 * hall.unitFlow, 0.005);
}

using DataHalls = OnSolvers;

TEST_P(DataHalls, ConvergeFromRestAndBalance)
{
    DataHall hall(numerics(), 0.3);
    checkBalances(hall, hall.solve(), named("data-hall"));
}

TEST_P(DataHalls, AreTheSameOnSeveralRanks)
{
    DataHall whole(numerics(), 0.6, 70e3);
    whole.ranks = 1;
    const Results one = whole.solve();
    for (const int ranks : {3, 4}) {
        DataHall hall(numerics(), 0.6, 70e3);
        hall.ranks = ranks;
        const Results results = hall.solve();
        const std::string name = "data-hall-on-" + std::to_string(ranks) + "-ranks";
        checkBalances(hall, results, named(name));
        double worst = 0;
        for (const CompositeRegion* cabinet : hall.cabinets)
            worst = std::max(worst, std::abs(results.monitor(*cabinet, Monitor::MeanInflowTemperature) -
                                             one.monitor(*cabinet, Monitor::MeanInflowTemperature)));
        verify(named(name + "-worst-inlet"), worst, 0, 0.1);
    }
}

TEST_P(DataHalls, HoldTheSetPointOfTheirCoils)
{
    DataHall hall(numerics(), 0.6, 70e3);
    checkBalances(hall, hall.solve(), named("data-hall-coil"));
}

INSTANTIATE_ON_BOTH_GRIDS(DataHalls);

/// A unit cools a stream of hot air that arrives at a given temperature.
TEST(ControlledCoil, HoldsItsSetPointUntilItsCapacityIsReached)
{
    constexpr Box duct{{0, 0, 0}, {2, 1, 1}}, body{{0.8, 0, 0}, {1.2, 1, 1}};
    constexpr double flow = 1, capacity = 15e3, setPoint = 18;
    for (const bool transient : {false, true})
        for (const double arriving : {22.0, 30.0, 36.0}) {
            TestCase c(boxLayout(duct, {10, 1, 1}), {}, {.iterations = transient ? 20 : 2000});
            c.addFixedFlow("Inlet", inside(duct, Side::XLow), {flow, arriving});
            const auto& outlet = c.addOpening("Outlet", inside(duct, Side::XHigh));
            c.addCoolingUnit("Unit", {body, {outside(body, Side::XHigh)}, {outside(body, Side::XLow)}, flow},
                             {setPoint, capacity});
            if (transient)
                c.setTransient(1500, 10);
            verify("coil-supply-from-" + std::to_string(std::lround(arriving)) + (transient ? "/transient" : "/steady"),
                   c.solve().monitor(outlet, Monitor::MeanOutflowTemperature),
                   std::max(setPoint, arriving - capacity / (flow * airHeatCapacity)), 0.1);
        }
}

} // namespace
