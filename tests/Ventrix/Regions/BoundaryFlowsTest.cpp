#include "RegionFixture.h"
#include "Support/TestModelContext.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Flow/FlowDevice.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/RegionCoupling.h"

namespace Ventrix {
namespace {

using testing::ElementsAre;

auto near(double a, double b)
{
    return ElementsAre(testing::FloatNear(a, 1e-5 * std::abs(a)), testing::FloatNear(b, 1e-5 * std::abs(b)));
}

double idealDensity(double temperature)
{
    return 101325 * 28.9 / (8314.4 * (temperature + 273.15));
}

/// Boundaries of two faces, of 1 m² and 3 m², at the ends of `twoRows`.
class BoundaryFlows : public testing::Test {
protected:
    MultiLevelGrid grid = twoRows();
    Support::TestModelContext model;
    MultiLevelSolutionMatrix matrix{model, grid};
    Material& air = model.add<Material>();
    Variable& pressure = model.variables.addVariable(VariableNames::pressure);
    Variable& temperature = model.variables.addVariable(VariableNames::temperature);
    FaceRegion& west = addSides(model.regions.topRegion(), "West", grid, {0, 4}, 0, lowSide);
    FaceRegion& east = addSides(model.regions.topRegion(), "East", grid, {3, 7}, 0, highSide);

    BoundaryFlows()
    {
        air.densityValue = 1.2f;
        model.grid = &grid;
        model.matrix = &matrix;
        matrix.ChangeCellMaterials().assign(grid.cellCount(), &air);
        for (Variable* variable : {&pressure, &temperature}) {
            variable->solutionMatrix = &matrix;
            variable->values.assign(grid.cellCount(), 0.0f);
        }
        prepare(model.regions, grid);
    }

    template <class T>
    T& give(Region& region)
    {
        T& attribute = model.add<T>();
        region.attach(attribute);
        return attribute;
    }

    void giveEnvironment(Region& region, float celsius, float xVelocity = 0)
    {
        auto& environment = give<Environment>(region);
        environment.material = &air;
        environment.entries = {{.variableName = "Temperature", .initialValue = celsius},
                               {.variableName = "X Velocity", .initialValue = xVelocity}};
    }

    FixFlow& giveFixFlow(Region& region, float flow, float celsius = 20, float xVelocity = 0)
    {
        giveEnvironment(region, celsius, xVelocity);
        auto& fixFlow = give<FixFlow>(region);
        fixFlow.flowValue = flow;
        return fixFlow;
    }

    void useIdealGas()
    {
        air.densityOption = Material::DenOption::IdealGas;
        model.state.hasTemperatureDependentProperties = true;
        temperature.values[3] = 40;
        temperature.values[7] = 60;
    }

    void iterate()
    {
        for (FaceRegion* region : {&west, &east})
            region->ApplyFixFlow(model);
        for (FaceRegion* region : {&west, &east})
            region->UpdateFixFlowState();
    }
};

TEST_F(BoundaryFlows, AFixedFlowIsSpreadByAreaWithOrWithoutVelocities)
{
    FixFlow &supply = giveFixFlow(west, 2, 20, 0.5f), &extract = giveFixFlow(east, -2.4f);
    extract.useMassFlow = true;
    for (int iteration = 0; iteration < 2; ++iteration) {
        iterate();
        EXPECT_THAT(west.faceFlows, near(0.6, 1.8));
        EXPECT_THAT(east.faceFlows, near(-0.6, -1.8));
        EXPECT_FLOAT_EQ(supply.massFlow, 2.4f);
        EXPECT_FLOAT_EQ(extract.flow, -2);
    }

    supply.flowValue = 6;
    iterate();
    EXPECT_THAT(west.faceFlows, near(1.8, 5.4));
    EXPECT_THAT(west.faceVelocities[0], near(1.5, 1.5));

    // A flow that stops and starts again finds its profile anew.
    for (const float flow : {0.0f, 0.0f, 2.0f}) {
        supply.flowValue = flow;
        iterate();
        EXPECT_THAT(west.faceFlows, near(0.3 * flow, 0.9 * flow));
    }
}

TEST_F(BoundaryFlows, AirEntersAtTheOutsideDensityAndLeavesAtItsOwn)
{
    useIdealGas();
    giveFixFlow(west, 4, 10);
    giveFixFlow(east, -4);
    for (int iteration = 0; iteration < 2; ++iteration) {
        iterate();
        EXPECT_THAT(west.faceFlows, near(idealDensity(10), 3 * idealDensity(10)));
        EXPECT_THAT(east.faceFlows, near(-idealDensity(40), -3 * idealDensity(60)));
    }
}

TEST_F(BoundaryFlows, ACoupledReturnTakesBackTheMassThatWasSupplied)
{
    useIdealGas();
    giveFixFlow(west, 4, 10);
    giveFixFlow(east, -4).option = FixFlowOption::Coupling;
    auto& coupling = model.add<RegionCoupling>();
    coupling.coupledRegions = {west.index};
    coupling.weights = {-1};
    for (int iteration = 0; iteration < 2; ++iteration) {
        iterate();
        EXPECT_THAT(east.faceFlows, near(-idealDensity(10), -3 * idealDensity(10)));
    }
}

/// Blows twice as fast through the narrow row, and backwards through the wide one once it is `reversed`.
struct UnevenDevice : FlowDevice {
    bool reversed = false;
    UnevenDevice() : FlowDevice("Uneven") {}
    void describeSettings(Record) override {}
    float flowArea() const override { return 4; }
    Float3 velocityAt(const Float3& mean, int, const Point& centre) const override
    {
        return {mean[0] * (centre.y < 1 ? 2 : reversed ? -1 : 1), 0, 0};
    }
};

TEST_F(BoundaryFlows, ADeviceShapesTheFlowAndNeverReversesIt)
{
    FixFlow& supply = giveFixFlow(west, 1, 20, 1);
    auto& device = give<UnevenDevice>(west);
    west.ComputeFixFlowVelocities(false);
    EXPECT_THAT(west.faceFlows, near(1.2 * 0.4, 1.2 * 0.6));
    EXPECT_FALSE(west.flowAchieved);
    west.ComputeFixFlowVelocities(true);
    EXPECT_THAT(west.faceVelocities[0], near(0.4, 0.2));

    device.reversed = supply.useVelocity = true;
    west.ComputeFixFlowVelocities(false);
    EXPECT_THAT(west.faceFlows, near(1.2 * 2, 0));
    EXPECT_FLOAT_EQ(supply.flowValue, 2);
}

/// Blows only at points of the plane of its outlet, the western end of the rows.
struct OutletPlaneDevice : UnevenDevice {
    Float3 velocityAt(const Float3& mean, int, const Point& centre) const override
    {
        return {centre.x == 0 ? mean[0] : 0, 0, 0};
    }
};

TEST_F(BoundaryFlows, ADeviceIsAskedAtTheCentresOfTheFacesThatItBlowsThrough)
{
    giveFixFlow(west, 1, 20, 1);
    give<OutletPlaneDevice>(west);
    west.ComputeFixFlowVelocities(true);
    ASSERT_EQ(west.faceVelocities[0].size(), 2u);
    EXPECT_GT(west.faceVelocities[0][0], 0); // at the centre of its cell, half a cell in, it would blow nothing
    EXPECT_EQ(west.faceVelocities[0][1], west.faceVelocities[0][0]);
}

/// Its sideways velocity does not grow with the flow.
struct SwirlingDevice : UnevenDevice {
    bool hasFixedProfile() const override { return false; }
    Float3 velocityAtSpeed(float speed, int, const Point&) const override { return {speed, 7, 0}; }
};

TEST_F(BoundaryFlows, AProfileThatChangesWithTheFlowIsAskedForAnew)
{
    giveFixFlow(west, 12, 20, 1);
    give<SwirlingDevice>(west);
    iterate();
    EXPECT_THAT(west.faceVelocities[0], near(3, 3));
    EXPECT_THAT(west.faceVelocities[1], near(7, 7));
}

TEST_F(BoundaryFlows, ThePressureReferenceTakesWhateverFlowItsPressureDrives)
{
    const FixFlow& extract = giveFixFlow(east, -1);
    east.pressureReferenceFixed = true;
    pressure.values[3] = pressure.values[7] = 0.002f;
    iterate();
    EXPECT_THAT(east.faceFlows, near(-2, -6));
    EXPECT_FLOAT_EQ(extract.massFlow, -8);
}

TEST_F(BoundaryFlows, APathsMeanIsOverTheFixedFlowsOfBothItsSides)
{
    CompositeRegion& top = model.regions.topRegion();
    auto& unit = top.add<CompositeRegion>();
    give<Heat>(unit);
    for (FaceRegion* side : {&west, &east})
        giveFixFlow(unit.add<CompositeRegion>().AddMember(top.RemoveMember(*side)), 0);
    temperature.values = {10, 0, 0, 30, 10, 0, 0, 40};
    west.faceFlows = {5, -1};
    east.faceFlows = {-1, -2};
    NullVariableModifier plain(&temperature);
    const MonitorValue taken = unit.PathMean(plain, {MonitorWeighting::Flow, MonitorStatistic::OutflowOnly});
    EXPECT_FLOAT_EQ(taken.value, (10 + 30 + 2 * 40) / 4);
    EXPECT_FLOAT_EQ(taken.weight, 4);
    EXPECT_TRUE(east.IsFlowPathMember());
}

TEST_F(BoundaryFlows, AnOpeningObeysItsResistance)
{
    giveEnvironment(east, 20);
    give<FixPressure>(east);
    pressure.values[3] = 12.4f;
    pressure.values[7] = 4;
    const BndrySource source{.variable = &pressure, .region = &east, .value = 10};
    east.ComputePressureBoundaryFlows(source, true);
    EXPECT_THAT(east.faceFlows, near(-2400, 18000));

    // Δp = ρ (a v |v| + b v) / 2: -2.4 Pa at v = -√2 with a = 2, and 6 Pa at v = 2 with a = 1 and b = 3.
    model.regions.rebuildRegionLists();
    model.buffer.init(model.regions, grid, 1005);
    const auto a = model.buffer.valuesOfType(BoundaryFieldBuffer::Type::FaceResistance, 0);
    const auto b = model.buffer.valuesOfType(BoundaryFieldBuffer::Type::FaceResistance, 1);
    a[0] = 2;
    a[1] = 1;
    b[1] = 3;
    east.ComputePressureBoundaryFlows(source, false);
    EXPECT_THAT(east.faceFlows, near(-1.2 * std::sqrt(2), 1.2 * 2 * 3));

    a[0] = 0;
    east.ComputePressureBoundaryFlows(source, false);
    EXPECT_THAT(east.faceFlows, near(-1.2 * std::sqrt(2), 7.2));
}

TEST_F(BoundaryFlows, MonitorsWeighAndSelectTheFaces)
{
    using enum MonitorWeighting;
    using enum MonitorStatistic;
    temperature.values[0] = 10;
    temperature.values[4] = 30;
    const float cp = air.specificHeatAt(20);
    const std::tuple<std::vector<float>, MonitorQuery, MonitorValue> cases[] = {
        {{3, -1}, {Size}, {25, 4}},
        {{3, -1}, {Sum}, {40, 4}},
        {{3, -1}, {Flow}, {15, 4}},
        {{3, -1}, {Flow, InflowOnly}, {10, 3}},
        {{3, -1}, {HeatFlow, OutflowOnly}, {30, cp}},
        {{3, -1}, {Flow, UpperPart, 0.75f}, {15, 4}},
        {{3, -1}, {Flow, UpperPart, 0.8f}, {30, 4}},
        {{3, 1}, {Flow, OutflowOnly}, {0, 0}},
        {{0, 0}, {Flow}, {25, 4}},
        {{}, {Flow}, {25, 4}}};
    NullVariableModifier plain(&temperature);
    for (const auto& [flows, query, expected] : cases) {
        west.faceFlows = flows;
        const MonitorValue result = west.EvaluateMonitor(plain, query);
        EXPECT_FLOAT_EQ(result.value, expected.value);
        EXPECT_FLOAT_EQ(result.weight, expected.weight);
    }

    // The east side is as large, and at 0 °C.
    EXPECT_FLOAT_EQ(model.regions.topRegion().EvaluateMonitor(plain).value, 12.5f);
}

struct FixedNetwork : RegionAttribute, NetworkConnection {
    NetworkBoundary boundary;
    FixedNetwork() : RegionAttribute(RegionAttributeType::FlowNetwork, "") {}
    int settingsVersion() const override { return 0; }
    void describeSettings(Record) override {}
    std::uint64_t networkIndex() const override { return 0; }
    std::size_t networkNode() const override { return 0; }
    double blockageLimit() const override { return 0; }
    NetworkBoundary networkBoundary() const override { return boundary; }
};

TEST_F(BoundaryFlows, ANetworkGivesTheVelocityAndTheMonitoredValues)
{
    giveFixFlow(west, 6);
    NetworkBoundary& network = give<FixedNetwork>(west).boundary;
    network = {
        .flow = 6, .temperature = 35, .flowDirection = {0.6, 0.8, 0}, .referenceDirection = {1, 0, 0}, .density = 2};
    west.ComputeFixFlowVelocities(false);
    EXPECT_THAT(west.faceVelocities[1], near(2, 2));
    EXPECT_THAT(west.faceFlows, near(3, 9));

    network.connection = NetworkBoundary::Connection::CompactModel;
    NullVariableModifier plain(&temperature);
    const MonitorValue leaving = west.EvaluateMonitor(plain, {MonitorWeighting::Flow, MonitorStatistic::OutflowOnly});
    EXPECT_TRUE(leaving.value == 35 && leaving.weight == 12);
}

} // namespace
} // namespace Ventrix
