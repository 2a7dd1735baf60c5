#include "RegionFixture.h"
#include "CFDGeometry/Surfaces/MeshSurface.h"
#include "Support/TestModelContext.h"
#include "Support/TempDir.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/Blockage.h"
#include "Ventrix/Attributes/Flow/DeviceResistance.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/FaceResistance.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FixPressure.h"
#include "Ventrix/Attributes/Flow/Motion.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Attributes/GeometricalModellingLevel.h"
#include "Ventrix/Attributes/Heat/GenericResistor.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Attributes/Heat/HeatExchanger.h"
#include "Ventrix/Attributes/Heat/ThermalResistance.h"
#include "Ventrix/Attributes/Materials/ElectricalResistance.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Regions/BoundaryFieldBuffer.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/MassBalanceCheck.h"
#include "Ventrix/Regions/Objects/FlowPaths.h"
#include "Ventrix/Regions/RegionCoupling.h"
#include "Ventrix/Regions/SolidSurfaceAreas.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/Variable.h"
#include "Ventrix/Variables/VariableNames.h"

namespace Ventrix {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::FloatEq;
using testing::HasSubstr;
using testing::IsEmpty;

std::vector<std::string> linesOf(const std::vector<ProjectError>& errors)
{
    std::vector<std::string> lines;
    for (const ProjectError& error : errors)
        lines.push_back(error.message + error.details);
    return lines;
}

class Objects : public RegionFixture {
protected:
    struct Unit {
        CompositeRegion& object;
        FaceRegion& supply;
        FaceRegion& back;
    };

    /// An object with one supply, and one return that follows it.
    Unit addUnit(std::string name)
    {
        auto& object = top.add<CompositeRegion>(std::move(name));
        give<Heat>(object);
        Unit unit{object, faces(object.add<CompositeRegion>("Supplies"), "Supply", {1}),
                  faces(object.add<CompositeRegion>("Returns"), "Return", {2})};
        give<FixFlow>(unit.supply);
        give<FixFlow>(unit.back).option = FixFlowOption::Coupling;
        return unit;
    }

    Objects() { top.name = "Room"; }
};

TEST_F(Objects, AttributesAreFoundInTheRegionAndAbove)
{
    auto& inner = top.add<CompositeRegion>("Rack").add<CompositeRegion>("Rack");
    FaceRegion& fan = faces(inner, "Fan");
    Heat& heat = give<Heat>(inner);
    give<Heat>(inner);
    EXPECT_EQ(fan.findAttribute(Heat::listType, 0), nullptr);
    EXPECT_EQ(fan.findAttribute(Heat::listType, 1), &heat);
    EXPECT_EQ(fan.findAttribute(RegionAttributeType::None, 9), nullptr);
    EXPECT_EQ(fan.pathName(), "Room->Rack->Fan");

    for (const char* species : {"Smoke", "Dust"}) {
        auto& source = give<FixConcentration>(fan);
        source.concentrationType = FixConcentration::Type::Concentration;
        source.concentrationName = species;
    }
    EXPECT_EQ(fan.FindFixConcentration(8, "Dust"), fan.attributes()[1]);
    EXPECT_EQ(fan.FindFixConcentration(7), nullptr);

    const auto copy = top.Clone();
    EXPECT_TRUE(copy->Equals(top));
    fan.ClearAttributes();
    EXPECT_FALSE(copy->Equals(top));

    // A part type of 0 on either side matches any other.
    FaceRegion plain("Plain"), typed("Typed");
    typed.partType = 7;
    EXPECT_TRUE(plain.Equals(typed) && typed.Equals(plain));
    plain.partType = 5;
    EXPECT_FALSE(plain.Equals(typed));
}

TEST_F(Objects, ListsFollowTheAttributes)
{
    give<Blockage>(faces(top, "Wall"));
    FaceRegion& extract = faces(top, "Extract");
    give<Blockage>(extract);
    give<FixFlow>(extract).flowValue = -1;
    FaceRegion& vent = faces(top, "Vent");
    give<Environment>(vent);
    give<FixPressure>(vent);
    give<FaceResistance>(vent);
    give<FaceResistance>(faces(top, "Grille")).turbulenceGeneration = false;
    give<FaceResistance>(faces(top, "Mesh")).action = FaceResistance::Action::None;
    give<Environment>(faces(top, "Outside"));
    top.add<VolumeRegion>("Air");
    top.add<VolumeRegion>("Zone").partType = PartType::MotionZone; // air too, about a moving object
    give<VolumeResistance>(top.add<VolumeRegion>("Cables"));
    give<Material>(top.add<VolumeRegion>("Block")).materialType = Material::Type::Solid;
    give<Heat>(top.add<CompositeRegion>("Server"));
    auto& plate = top.add<CompositeRegion>("Plate");
    give<Heat>(plate);
    give<GeometricalModellingLevel>(plate);
    finish();
    regions.rebuildRegionLists();

    EXPECT_THAT(namesOf(regions.blockedFaceRegions), ElementsAre("Wall"));
    EXPECT_THAT(namesOf(regions.fixedFlowFaceRegions), ElementsAre("Extract", "Vent"));
    EXPECT_THAT(namesOf(regions.negativeFixFlowFaceRegions), ElementsAre("Extract"));
    EXPECT_THAT(namesOf(regions.flowResistanceFaceRegions), ElementsAre("Grille"));
    EXPECT_THAT(namesOf(regions.turbulenceBoundaryRegions), ElementsAre("Extract", "Vent", "Grille"));
    EXPECT_THAT(namesOf(regions.environmentOnlyFaceRegions), ElementsAre("Outside"));
    EXPECT_THAT(namesOf(regions.plainVolumeRegions), ElementsAre("Air"));
    EXPECT_THAT(namesOf(regions.resistanceVolumeRegions), ElementsAre("Cables"));
    EXPECT_THAT(namesOf(regions.type1MaterialRegions), ElementsAre("Block"));
    EXPECT_THAT(namesOf(regions.heatedCompositeRegions), ElementsAre("Server"));
    EXPECT_THAT(namesOf(regions.heatedThinSolidRegions), ElementsAre("Plate"));

    regions.rebuildRegionLists();
    EXPECT_THAT(namesOf(regions.fixedFlowFaceRegions), ElementsAre("Extract", "Vent")) << "no region twice";
}

TEST_F(Objects, RegionsAreNumberedInTreeOrderAndFoundByTheirObject)
{
    EXPECT_THAT(regions.allRegions, IsEmpty());
    finish();
    EXPECT_THAT(namesOf(regions.allRegions), ElementsAre("Room"));
    EXPECT_THAT(namesOf(regions.compositeRegions), ElementsAre("Room"));
    EXPECT_EQ(top.index, 0);

    auto& rack = top.add<CompositeRegion>("Rack");
    rack.regionId = {3, 4};
    faces(rack, "Door").partType = PartType::Internal;
    faces(rack, "Fan");
    finish();
    EXPECT_THAT(namesOf(regions.allRegions), ElementsAre("Room", "Rack", "Door", "Fan"));
    EXPECT_EQ(regions.findRegionIndex({3, 4}), 1) << "the first of the regions that carry the pair";
    EXPECT_EQ(regions.findRegionIndex({4, 3}), -1);
    EXPECT_EQ(regions.regionName(4), "None");

    for (Region* region : regions.allRegions)
        region->monitor.history.enabled[0] = true;
    for (const bool skipInternalParts : {true, false}) {
        regions.recordMonitorHistory(skipInternalParts);
        EXPECT_EQ(regions.region(2)->monitor.history.series[0].size(), skipInternalParts ? 0u : 1u) << "internal";
        EXPECT_EQ(regions.region(3)->monitor.history.series[0].size(), skipInternalParts ? 1u : 2u);
    }
}

TEST_F(Objects, SizesLeaveOutHaloSolidAndClosedFaces)
{
    FaceRegion& region = faces(top, "", {0, 1, 2, 3, 5});
    auto& volume = top.add<VolumeRegion>("", std::vector{0, 1, 5});
    grid.haloCells().set(0);
    grid.solidCells().set(1);
    grid.setFaceOpen(grid.faceBetweenCells(4, 5), false);
    region.openAreaFractions.assign(5, 0.5f);
    finish();
    region.SetDirection();

    EXPECT_EQ(region.globalFaceCount, 4);
    EXPECT_FLOAT_EQ(region.totalArea, 3);
    EXPECT_FLOAT_EQ(region.flowCellArea, 2.5f);
    EXPECT_FLOAT_EQ(region.openArea, 1);
    EXPECT_TRUE(region.direction == 0 && region.side == 1);
    EXPECT_FLOAT_EQ(volume.volume, 4);
}

TEST_F(Objects, ResistancesOfWholeObjectsAreSpreadOverTheirOwnFacesOnce)
{
    auto& part = top.add<CompositeRegion>();
    part.regionId = {1, 1};
    auto& child = part.add<CompositeRegion>();
    child.regionId = {2, 2};
    FaceRegion* const sides[] = {&faces(part, "", {0}), &faces(part, "", {4}), &faces(child, "", {1})};
    for (FaceRegion* side : sides) {
        auto& thermal = give<ThermalResistance>(*side);
        thermal.resistanceType = ThermalResistance::Type::PerObject;
        thermal.value = 2;
        thermal.secondaryValue = 5;
        auto& electrical = give<ElectricalResistance>(*side);
        electrical.resistanceType = ElectricalResistance::Type::PerObject;
        electrical.value = 2;
    }
    grid.solidCells().set(0);
    finish();
    regions.distributeObjectResistances();
    regions.distributeObjectResistances();

    for (const FaceRegion* side : {sides[0], sides[1]}) {
        EXPECT_FLOAT_EQ(side->attribute<ElectricalResistance>()->value, 2 * 4);
        EXPECT_FLOAT_EQ(side->attribute<ThermalResistance>()->value, 2 * 1);
        EXPECT_FLOAT_EQ(side->attribute<ThermalResistance>()->secondaryValue, 5 * 3);
    }
    EXPECT_FLOAT_EQ(sides[2]->attribute<ElectricalResistance>()->value, 2 * 1);
}

TEST_F(Objects, HeatFluxesTravelThroughAFaceFieldOneSideAtATime)
{
    FaceRegion &low = faces(top, "", {2}), &high = addSides(top, "", grid, {1}, 0, 1);
    give<Blockage>(low);
    give<Blockage>(high);
    finish();
    low.faceValues = {3};
    high.faceValues = {4};
    std::vector<float> field(grid.faceCount());
    regions.gatherRegionHeatFluxes(field, highSide, {.withBlocked = true});
    regions.scatterRegionHeatFluxes(field, lowSide, {.withBlocked = true});
    EXPECT_THAT(low.faceValues, ElementsAre(4));
}

TEST_F(Objects, FlowStatisticsAreWeightedAndMayBeReversed)
{
    FaceRegion &a = faces(top, "A"), &b = faces(top, "B"), &ignored = faces(top, "C");
    a.monitorSum = MonitorSum::Add;
    b.monitorSum = MonitorSum::AddReversed;
    a.monitor.values = ignored.monitor.values = {10, 0, 30, 0, 20, 0, 1, 0};
    b.monitor.values = {0, 15, 0, 45, 0, 40, 0, -3};
    top.UpdateStatistics(false);
    const float none = Monitor::noValue;
    EXPECT_THAT(std::span(top.monitor.values).first(8), ElementsAre(10, none, 45, none, 35, none, 4, 0));
}

TEST_F(Objects, EveryRegionCountsOnceInTheSolidTemperature)
{
    const auto addSolid = [&](CompositeRegion& parent, int cell, float temperature) {
        Monitor& monitor = parent.add<VolumeRegion>("", std::vector{cell}).monitor;
        monitor.values.fill(temperature);
        monitor.statisticsValid = true;
    };
    addSolid(top, 0, 20);
    addSolid(top.add<CompositeRegion>(), 1, 50);
    auto &sharing = top.add<CompositeRegion>(), &stranger = top.add<CompositeRegion>();
    sharing.regionId = stranger.regionId = {7, 7};
    sharing.monitorSum = MonitorSum::Temperatures;
    addSolid(sharing, 4, 10);
    addSolid(stranger, 2, 99);
    finish();
    top.UpdateTemperatureStatistics();
    EXPECT_FLOAT_EQ(top.monitor.values[Monitor::MeanSolidTemperature], (20 + 50 + 3 * 10) / 5);
    EXPECT_FLOAT_EQ(top.monitor.values[Monitor::MaxSolidTemperature], 50);
}

TEST_F(Objects, StarvedEquipmentBreathesItsOwnExhaust)
{
    const Unit unit = addUnit("Rack");
    Heat& heat = give<Heat>(unit.supply);
    heat.inTemperature = 20;
    heat.outTemperature = 40;
    FixFlow& flow = *unit.supply.attribute<FixFlow>();
    CompositeRegion& returns = *unit.object.returnComposite();
    flow.flowRatio = 0.75f;
    flow.flow = 2;
    returns.UpdateSupplyTemperatureStatistics();
    EXPECT_FLOAT_EQ(returns.monitor.values[Monitor::MeanInflowTemperature], 25);
    flow.flow = 0;
    returns.UpdateSupplyTemperatureStatistics();
    EXPECT_FLOAT_EQ(returns.monitor.values[Monitor::MeanInflowTemperature], 25);
}

TEST_F(Objects, ARegionTakenFromAnObjectThatDoesNotHoldItKeepsItsPlace)
{
    auto& cabinet = top.add<CompositeRegion>("Cabinet");
    auto& rack = top.add<CompositeRegion>("Rack");
    FaceRegion& vent = faces(cabinet, "Vent");
    EXPECT_EQ(rack.RemoveMember(vent), nullptr);
    EXPECT_EQ(vent.parent, &cabinet);
    EXPECT_EQ(cabinet.GetNumberOfMembers(), 1);
    EXPECT_EQ(cabinet.RemoveMember(vent)->parent, nullptr);
    EXPECT_TRUE(cabinet.IsEmpty());
}

TEST_F(Objects, ChecksNameEachBadlyBuiltObject)
{
    addUnit("Good");
    const Unit bad = addUnit("Bad");
    bad.object.returnComposite()->RemoveMember(bad.back);
    bad.object.attribute<Heat>()->dataType = HeatDataType::ControlledHeat;
    auto& humidity = give<FixConcentration>(bad.object);
    humidity.concentrationType = FixConcentration::Type::Humidity;
    humidity.option = FixConcentration::Option::Controlled;
    const Unit passive = addUnit("Passive");
    give<DeviceResistance>(passive.object);
    passive.object.attribute<Heat>()->surfaceDepth = 0;
    for (const int resistanceAt : {2, 0}) {
        auto& plate = top.add<CompositeRegion>("Plate " + std::to_string(resistanceAt));
        give<GeometricalModellingLevel>(plate);
        for (int i = 0; i < 3; ++i)
            i == resistanceAt ? (void)give<ThermalResistance>(faces(plate, ""))
                              : (void)give<Blockage>(faces(plate, ""));
    }
    finish();

    std::vector<ProjectError> errors;
    top.CheckObject(errors);
    EXPECT_THAT(linesOf(errors),
                ElementsAre("Object has no inflows and/or outflows: Room->Bad",
                            "Controlled heat source has no attached Controller: Room->Bad",
                            "Controlled humidity source has no attached Controller: Room->Bad",
                            "Object with device resistance has no attached heat attribute: Room->Passive",
                            "Thin solid object has additional regions present: Room->Plate 0"));
}

TEST_F(Objects, ADeviceResistanceWhoseSupplyAndReturnAreNoCompositesIsNoPath)
{
    auto& object = top.add<CompositeRegion>("Loose");
    give<Heat>(object);
    give<DeviceResistance>(object);
    give<FixFlow>(faces(object, "Supply", {1}));
    give<FixFlow>(faces(object, "Return", {2}));
    finish();
    EXPECT_FALSE(object.IsDeviceResistancePath());
    EXPECT_FALSE(object.IsSupplyReturnPath());
    std::vector<ProjectError> errors;
    top.CheckObject(errors);
    EXPECT_THAT(linesOf(errors), IsEmpty());
}

TEST_F(Objects, FlowPathGroupsFollowTheCouplingsOfTheReturnsAndNeverMerge)
{
    auto& rack = top.add<CompositeRegion>("Rack");
    Heat& heat = give<Heat>(rack);
    auto &supplies = rack.add<CompositeRegion>("Supplies"), &returns = rack.add<CompositeRegion>("Returns");
    std::vector<FaceRegion*> out;
    std::vector<FixFlow*> back;
    for (int i = 0; i < 3; ++i)
        give<FixFlow>(*out.emplace_back(&faces(supplies, "S" + std::to_string(i), {i})));
    for (int j = 0; j < 5; ++j)
        back.push_back(&give<FixFlow>(faces(returns, "R" + std::to_string(j), {4})));
    faces(returns, "Plain", {5});
    finish();
    // Each return names the supplies that it feeds, in this order; the last is fed by none.
    const std::vector<std::vector<int>> feeds{{0}, {1, 0}, {2}, {2, 0}};
    for (std::size_t j = 0; j < feeds.size(); ++j) {
        back[j]->option = FixFlowOption::Coupling;
        back[j]->couplingIndex = context.lists.count(RegionAttributeType::RegionCoupling);
        auto& coupling = context.add<RegionCoupling>();
        for (const int supply : feeds[j])
            coupling.coupledRegions.push_back(out[supply]->index);
    }

    const auto names = [](const FlowPathGroup& group) {
        return std::pair{namesOf(group.supplyRegions), namesOf(group.returnRegions)};
    };
    heat.dataType = HeatDataType::HeatLoad;
    ASSERT_EQ(rack.BuildFlowPathGroups().size(), 1u);
    EXPECT_EQ(names(rack.BuildFlowPathGroups()[0]).second, (std::vector<std::string>{"R0", "R1", "R2", "R3", "R4"}));

    heat.dataType = HeatDataType::SubRegionHeat;
    const std::vector<FlowPathGroup> groups = rack.BuildFlowPathGroups();
    ASSERT_EQ(groups.size(), 3u);
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(groups[0]), std::pair(Names{"S0", "S1"}, Names{"R0", "R1"}));
    EXPECT_EQ(names(groups[1]), std::pair(Names{"S2"}, Names{"R2", "R3"}));
    EXPECT_EQ(names(groups[2]), std::pair(Names{}, Names{"R4"}));
    EXPECT_TRUE(top.BuildFlowPathGroups().empty());
}

/// A model whose store lies in a folder of the test's.
struct StoredModel : Support::TestModelContext {
    explicit StoredModel(const std::string& folder) : store(folder) {}
    const ProjectData::ProjectStore& GetStore() const override { return store; }
    ProjectData::ProjectStore store;
};

// A solid block in the corner of four cells: its stair of an x face and a y face stands for a slanted surface.
TEST_F(Objects, AMappedPatternIsShiftedToItsMeanOverTheEnteringAirOnTheFarSideOfIt)
{
    FaceRegion& opening = faces(top, "Opening", {0, 1, 2, 3});
    finish();
    const auto adjusted = [&](std::vector<float> values, float target) {
        adjustFaceValuesToMean(opening, values, target);
        return values;
    };
    opening.faceFlows = {1, 1, 0, -1};
    EXPECT_THAT(adjusted({10, 20, 5, 0}, 16), ElementsAre(12, 20, 7, 2)) << "the low faces rise, with and without air";
    EXPECT_THAT(adjusted({10, 20, 30, 40}, 12), ElementsAre(10, 14, 24, 34)) << "the high faces fall";
    EXPECT_THAT(adjusted({16, 16, 1, 2}, 16), ElementsAre(16, 16, 1, 2));
    opening.faceFlows = {1, 1, 1, 0};
    EXPECT_THAT(adjusted({10, 16, 20, 0}, 16), ElementsAre(11, 17, 20, 1)) << "a face at the target moves with the low";
    grid.haloCells().set(2);
    EXPECT_THAT(adjusted({10, 16, 99, 0}, 16), ElementsAre(13, 19, 99, 3)) << "a halo face counts on its own process";
}

TEST_F(Objects, ACoilAndAResistorNetworkTellTheirControllersWhatToExpect)
{
    auto& controller = context.add<Controller>();
    auto& coilObject = top.add<CompositeRegion>("Coil");
    auto& coil = give<HeatExchanger>(coilObject);
    coil.coolantFlowOption = HeatExchanger::FlowOption::Controlled;
    coil.controllerIndex = controller.index;
    faces(coilObject, "Face");
    auto& board = top.add<CompositeRegion>("Board");
    give<GenericResistor>(board).controllerIndex = controller.index;
    faces(board, "Side");
    auto& spare = context.add<Controller>();
    auto& idle = give<HeatExchanger>(top.add<CompositeRegion>("Idle")); // an object without members
    idle.coolantFlowOption = HeatExchanger::FlowOption::Controlled;
    idle.controllerIndex = spare.index;
    finish();
    const auto estimateOf = [&](RegionAttributeType type) {
        const auto found = controller.gainEstimates.find({type, 0});
        return found == controller.gainEstimates.end() ? std::pair(0.0f, 0.0f)
                                                       : std::pair(found->second.gain, found->second.weight);
    };

    top.InitAttributeStates(nullptr);
    EXPECT_EQ(estimateOf(RegionAttributeType::CompactThermalModel), std::pair(10.0f, 100.0f)) << "for any variable";
    EXPECT_EQ(estimateOf(RegionAttributeType::HeatExchanger), std::pair(0.0f, 0.0f)) << "only for the temperature";
    Variable temperature(VariableNames::temperature);
    top.InitAttributeStates(&temperature);
    EXPECT_EQ(estimateOf(RegionAttributeType::HeatExchanger), std::pair(20.0f, 20000.0f));
    EXPECT_THAT(spare.gainEstimates, IsEmpty());
}

TEST(SolidSurfaces, TakeTheNormalsAndTheAreaOfTheTrueSurface)
{
    const Support::TempDir folder;
    MultiLevelGrid grid = Support::boxGrid({2, 2, 1}, {2, 2, 1});
    StoredModel model(folder.path());
    model.grid = &grid;
    Support::TestAttributeContext attributes;
    auto& block = model.regions.topRegion().add<CompositeRegion>("Block");
    block.regionId = {7, 7};
    auto& body = block.add<VolumeRegion>("Body", std::vector{3});
    body.regionId = block.regionId;
    auto& solid = attributes.add<Material>();
    solid.materialType = Material::Type::Solid;
    body.attach(solid);
    FaceRegion& west = addSides(block, "West", grid, {2}, 0, 1);
    FaceRegion& south = addSides(block, "South", grid, {1}, 1, 1);
    prepare(model.regions, grid);
    // As the solve leaves them: a face beside a solid cell is closed to the flow, and still takes the true surface.
    for (const FaceRegion* side : {&west, &south})
        grid.setFaceOpen(side->faces[0], false);

    // A strip of the plane x + y = 3, as long as the stair is wide over two, tagged with the solid cell.
    CFDGeometry::MeshSurface surface;
    surface.vertices = {{1.25, 1.75, 0}, {1.75, 1.25, 0}, {1.75, 1.25, 1}, {1.25, 1.75, 1}};
    surface.faces = {{0, 1, 2, 3}};
    surface.faceIds = {3};
    const ProjectData::ProjectStore shapes = model.store.geometryStore();
    shapes.create();
    surface.writeFile(shapes.getGeometryFileName(block.index));

    adjustSolidSurfaceAreas(model);
    const double slant = 1 / std::sqrt(2.0);
    for (const FaceRegion* side : {&west, &south}) {
        ASSERT_EQ(side->faceNormals.size(), 1u);
        EXPECT_NEAR(side->faceNormals[0][0], -slant, 1e-12);
        EXPECT_NEAR(side->faceNormals[0][1], -slant, 1e-12);
        EXPECT_FLOAT_EQ(side->scaleB, 0.5f); // the strip's area over the stair's, seen along its normal
    }
    EXPECT_THAT(namesOf(model.regions.faceNormalRegions), ElementsAre("West", "South"));

    // A surface as large as the stair would be more than it: the factor stops at 1.
    surface.vertices = {{1, 2, 0}, {2, 1, 0}, {2, 1, 1}, {1, 2, 1}, {1, 2, 0}, {2, 1, 0}, {2, 1, 1}, {1, 2, 1}};
    surface.faces = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    surface.faceIds = {3, 3};
    surface.writeFile(shapes.getGeometryFileName(block.index));
    adjustSolidSurfaceAreas(model);
    EXPECT_FLOAT_EQ(west.scaleB, 1.0f);
}

TEST_F(Objects, MassBalanceOfObjectsAndSealedSpaces)
{
    const Unit unit = addUnit("Cooler");
    FaceRegion &inlet = faces(top, "Inlet", {0}), &outlet = faces(top, "Outlet", {4});
    finish();
    const MassBalanceCheck check;
    const auto findings = [&](float supply, float back, float in, float out, std::vector<int> spaces = {}) {
        unit.supply.faceFlows = {supply};
        unit.back.faceFlows = {back};
        inlet.faceFlows = {in};
        outlet.faceFlows = {out};
        return linesOf(check.findImbalances(regions, spaces));
    };
    const auto more = HasSubstr(" - more flow supplied than extracted");
    const auto less = HasSubstr(" - less flow supplied than extracted");
    const std::string local = "Object has local mass imbalance: Room->Cooler";

    EXPECT_THAT(findings(0, 0, 0, 0), IsEmpty());
    EXPECT_THAT(findings(100, -100, 1, -0.99995f), IsEmpty());
    EXPECT_THAT(findings(100, -100, 1, -0.9998f), ElementsAre(more));
    EXPECT_THAT(findings(100, -100, 0, -1), ElementsAre(less));
    EXPECT_THAT(findings(1, -0.5f, 0, -0.5f), ElementsAre(local));
    EXPECT_THAT(findings(0, -1, 0, 0), ElementsAre("Object has no flow supply regions: Room->Cooler"));
    EXPECT_THAT(findings(1, 0.5f, 0, 0), Contains("Object has no flow return regions: Room->Cooler"));
    const std::vector<int> rows{0, 0, 0, 0, 1, 1, 1, 1};
    EXPECT_THAT(findings(1, -1, 1, -1, rows), ElementsAre(more, less));
    give<FixPressure>(outlet);
    EXPECT_THAT(findings(1, -1, 1, 0, rows), ElementsAre(more));
    EXPECT_THAT(findings(1, -1, 1, 0), IsEmpty());

    const Support::TempDir folder;
    const ProjectData::ProjectStore store(folder.path());
    unit.back.faceFlows = {-0.5f};
    MassBalanceCheck{.check = false}.run(regions, store);
    EXPECT_EQ(Support::errorOf([&] { check.run(regions, store); }),
              "There were mass imbalance errors. See " + store.getLogFileName() + " for details.");
    EXPECT_EQ(Support::readFile(store.getLogFileName()), "Mass imbalance errors:\n" + local + "\n");
}

TEST(MassBalanceSettings, TheBlockIsOptional)
{
    for (const std::string text :
         {"  Mass Balance\n    Check= No\n",
          "  Mass Balance\n    Check= Yes\n    Global Criterion= 0.01\n    Local Criterion= 2e-05\n"}) {
        MassBalanceCheck check;
        Support::readExactly(text, [&](std::istream& in) { check.readSettings(in); });
        std::ostringstream out;
        check.writeSettings(out);
        EXPECT_EQ(out.str(), text);
    }
    MassBalanceCheck check;
    Support::readExactly("", [&](std::istream& in) { check.readSettings(in); });
    std::istringstream cut("  Mass Balance\n    Check= Yes\n    Global Criterion= 0.01\n");
    EXPECT_EQ(Support::errorOf([&] { check.readSettings(cut); }), "Error reading mass balance local criterion!\n");
}

/// A resistor network whose only node is the object's second member.
struct OneNodeNetwork : RegionAttribute, CompactModelLayout {
    OneNodeNetwork() : RegionAttribute(RegionAttributeType::CompactThermalModel, "") {}
    int settingsVersion() const override { return 0; }
    void describeSettings(Record) override {}
    Kind compactModelKind() const override { return Kind::GenericResistor; }
    std::vector<int> nodeMemberPositions() const override { return {1}; }
};

TEST_F(Objects, RegionsOnOneBoundaryFaceShareItsEntry)
{
    FaceRegion &fan = faces(top, "Fan", {0}), &vent = faces(top, "Vent", {0, 4}), &twin = faces(top, "Twin", {1});
    FaceRegion &grille = faces(top, "Grille", {4, 5}), &tile = faces(top, "Tile", {2});
    give<FixFlow>(fan);
    give<FixPressure>(vent);
    give<RegionCoupling>(twin).coupledRegions = {99, 1};
    give<FaceResistance>(grille);
    give<FaceResistance>(tile);

    auto& chip = top.add<CompositeRegion>("Chip");
    give<OneNodeNetwork>(chip);
    faces(chip, "Other", {3});
    FaceRegion &node = faces(chip, "Node", {6, 7}), &outside = faces(top, "Outside", {3, 7});
    give<Environment>(outside).entries = {{.variableName = "Temperature", .initialValue = 35.0f}};
    finish();

    using Type = BoundaryFieldBuffer::Type;
    BoundaryFieldBuffer buffer;
    EXPECT_THROW(buffer.valuesOfType(Type::FaceResistance, 0), std::out_of_range);
    tile.entryIndices = {7}; // of an earlier numbering, past the new arrays
    buffer.init(regions, grid, 1000);
    EXPECT_THAT(fan.entryIndices, ElementsAre(0));
    EXPECT_THAT(vent.entryIndices, ElementsAre(0, 1));
    EXPECT_THAT(twin.entryIndices, ElementsAre(2));
    EXPECT_THAT(grille.entryIndices, testing::UnorderedElementsAre(1, -1));
    EXPECT_THAT(tile.entryIndices, IsEmpty());
    EXPECT_THAT(node.entryIndices, ElementsAre(-1, 0));
    EXPECT_THAT(buffer.valuesOfType(Type::HeatTransfer, buffer.environmentTemperatures), ElementsAre(35));
    EXPECT_THAT(buffer.valuesOfType(Type::HeatTransfer, buffer.externalConductances), ElementsAre(FloatEq(0.03f)));

    const Support::TempDir folder;
    node.faceBoundarySources = {1, 2};
    regions.writeRegionBoundarySources(folder / "file");
    regions.resetBoundarySources();
    EXPECT_TRUE(regions.readRegionBoundarySources(folder / "file"));
    EXPECT_THAT(node.faceBoundarySources, ElementsAre(1, 2));
}

TEST_F(Objects, ADisplacedCouplingPairsTheNearestFaces)
{
    faces(top, "Source", {0, 4});
    FaceRegion& target = faces(top, "Target", {3, 7});
    auto& coupling = context.add<RegionCoupling>();
    coupling.couplingType = RegionCoupling::Type::Displaced;
    coupling.coupledRegions = {1};
    give<FixFlow>(target).spatialMappingIndex = 0;
    finish();
    for (const auto& [rise, expected] : {std::pair{0.0, std::vector{0, 1}}, {2.0, {0, 0}}}) {
        coupling.regionOffset = {3, rise, 0};
        target.FindCoupledFaces();
        EXPECT_EQ(coupling.faceMap, expected);
    }
}

TEST_F(Objects, WallSpeedsAreTangentialAndRelativeToTheWall)
{
    FaceRegion &side = addSides(top, "", grid, {0}, 0, 0), &front = addSides(top, "", grid, {0}, 1, 0);
    FaceRegion& floor = addSides(top, "", grid, {0}, 2, 0);
    finish();
    floor.AllocateWallArrays();
    EXPECT_THAT(floor.wallDistances, ElementsAre(0.5f));
    const std::vector<float> u{3}, v{4}, w{12};
    // Each wall drops the component across itself.
    for (const auto& [wall, speed] :
         {std::pair{&side, std::sqrt(160.0f)}, {&front, std::sqrt(153.0f)}, {&floor, 5.0f}}) {
        wall->ComputeTangentialSpeeds({u, v, w});
        EXPECT_THAT(wall->wallTangentialSpeeds, ElementsAre(FloatEq(speed)));
    }
    // The wall moves with 2 (0, 1, 0) × (0, 0, 1) + (1, 0, 0) = (3, 0, 0).
    const RigidMotion motion{.axisPosition = {0.5, -0.5, 0}, .rotationalSpeed = 2, .velocity = {1, 0, 0}};
    floor.ComputeTangentialSpeeds({u, v, w}, &motion);
    EXPECT_THAT(floor.wallTangentialSpeeds, ElementsAre(FloatEq(4)));
}

} // namespace
} // namespace Ventrix
