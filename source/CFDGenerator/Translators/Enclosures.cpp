// The space that is solved, its walls, and the sheets that divide it.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Families.h"
#include "CFDGenerator/Translators/Vents.h"

#include <algorithm>

namespace CFDGenerator {

namespace {

using Ventrix::Monitor;
using Ventrix::Region;

// ---- Walls

/// In the order of `Side`.
constexpr std::array sideChoices{Left_t, Right_t, Floor_t, Ceiling_t, Rear_t, Front_t};

/// The wall that names the side, or else the one for all sides, or null.
const Entity* wallOn(const Part& enclosure, Side side)
{
    const Entity* found = nullptr;
    for (const Entity* wall : EntityModel::getLinkedEntities(&enclosure.getEntity(), Walls_t))
        if (const TypeRef named = wall->choice(Side_t);
            named == sideChoices[static_cast<int>(side)] || (named == All_t && !found))
            found = wall;
    return found;
}

/// A side of a zoom-in that its source feeds has no wall: the source's solution takes its place.
std::vector<Side> sidesOf(const Part& enclosure, const Entity* wall, const CasePlan& plan)
{
    std::vector<Side> sides;
    std::ranges::copy_if(allSides, std::back_inserter(sides),
                         [&](Side side) { return wallOn(enclosure, side) == wall && !plan.isFed(side); });
    return sides;
}

std::optional<Schedule> temperatureOf(const Entity& entity)
{
    return readSchedule(entity, Temperature_t, Temperature_Schedule_t);
}

void planWall(const Part& part, CasePlan& plan)
{
    const Entity& wall = part.getEntity();
    for (const Entity* other : wall.getOwnerLink()->getEntities())
        if (other != &wall && other->choice(Side_t) == wall.choice(Side_t))
            throw std::runtime_error("it has the same Side as " + other->describe() + ".");

    const TypeRef type = wall.choice(Side_Type_t);
    const bool hasTemperature = temperatureOf(wall).has_value();
    const auto flux = wall.optionalNumber(Heat_Flux_t);
    const bool hasResistance = wall[Outside_Coefficient_t].isDefined() || wall[Thermal_Resistance_t].isDefined();
    require(!(hasTemperature && flux), "it has both a Temperature and a Heat Flux.");
    require(hasTemperature || !hasResistance, "an Outside Coefficient or a Thermal Resistance needs a Temperature.");
    require(type != Symmetry_t || !(hasTemperature || flux), "no heat passes a plane of symmetry.");
    require(type != Open_t || !(flux || hasResistance), "an open side can only have a Temperature.");

    for (const Side side : sidesOf(*plan.enclosure, &wall, plan)) {
        const Rectangle place = inside(plan.domain, side);
        if (type == Open_t && plan.physics.flow)
            plan.balances.addOpening(place.bounds);
        else if (type == Solid_t && hasTemperature)
            plan.balances.addHeatSink(place.bounds);
        else if (flux)
            plan.balances.addHeat(wall, *flux * place.area(), place.bounds);
        else if (type == Open_t)
            plan.balances.addShutOpening(wall);
    }
}

void buildWall(const Part& part, CaseAssembly& assembly)
{
    const Entity& entity = part.getEntity();
    const std::vector<Side> sides = sidesOf(*assembly.plan.enclosure, &entity, assembly.plan);
    const Label label = CaseAssembly::labelOf(part);
    if (entity.choice(Side_Type_t) == Open_t) {
        assembly.addComposite(label, [&] {
            for (const Side side : sides) {
                Region& opening = assembly.addOpening({sideChoices[static_cast<int>(side)].getName(), label.id},
                                                      inside(assembly.plan.domain, side));
                opening.monitorSum = Ventrix::MonitorSum::Add;
                setIncomingTemperature(entity, opening, assembly);
            }
        });
        return;
    }
    const auto temperature = temperatureOf(entity);
    const Wall wall{.friction = entity.choice(Side_Type_t) == Solid_t,
                    .temperature = temperature ? std::optional(temperature->value) : std::nullopt,
                    .outsideCoefficient = entity.optionalNumber(Outside_Coefficient_t),
                    .thermalResistance = entity.optionalNumber(Thermal_Resistance_t).value_or(0),
                    .heatFlux = entity.optionalNumber(Heat_Flux_t)};
    for (const auto& side : assembly.addWalls(label, sides, wall).GetMembers())
        setIncomingTemperature(entity, *side, assembly);
}

/// Into the model through each side of a wall.
void reportHeatThroughSides(const Part& part, const Region& wall, ResultWriter& results)
{
    double heat = 0;
    for (const auto& side : wall.asComposite()->GetMembers())
        heat += results.heatThroughWall(*side);
    if (results.solvesHeat())
        results.set(part, Heat_Flow_t, heat);
}

void reportWall(const Part& part, ResultWriter& results)
{
    const Region* wall = results.regionOf(part);
    if (!wall)
        return;
    if (part.getEntity().choice(Side_Type_t) == Open_t) {
        reportAirThrough(part, *wall, results);
        reportBothWays(part, *wall, results);
    }
    reportHeatThroughSides(part, *wall, results); // an open side passes what is radiated through it
}

/// The sides that no wall names are solid and adiabatic.
void buildSpace(const Part& part, CaseAssembly& assembly)
{
    if (const auto sides = sidesOf(part, nullptr, assembly.plan); &part == assembly.plan.enclosure && !sides.empty())
        assembly.addWalls(CaseAssembly::labelOf(part), sides);
}

/// They pass no heat, but under a sky their sunlit surfaces radiate to it.
void reportSpace(const Part& part, ResultWriter& results)
{
    if (const Region* sides = results.regionOf(part); sides && sides->asComposite())
        reportHeatThroughSides(part, *sides, results);
}

// ---- Sheets

Partition partitionOf(const Entity& entity)
{
    return {entity.optionalNumber(Thermal_Resistance_t).value_or(Partition().thermalResistance)};
}

void planEdges(const Part& part, CasePlan& plan)
{
    plan.grid.addEdges(boundsOf(part));
}

void buildRaisedFloor(const Part& part, CaseAssembly& assembly)
{
    assembly.addPartition(CaseAssembly::labelOf(part), sheetOf(part), partitionOf(part.getEntity()));
}

Rectangle falseCeilingOf(const Part& part, const Box& room)
{
    const double height = part.getEntity().number(Height_t);
    require(height < room.max.y, "its Height must be below that of the room.");
    Rectangle ceiling = inside(room, Side::YHigh);
    ceiling.bounds.min.y = ceiling.bounds.max.y = height;
    return ceiling;
}

void planFalseCeiling(const Part& part, CasePlan& plan)
{
    plan.grid.addEdges(falseCeilingOf(part, plan.domain).bounds);
}

void buildFalseCeiling(const Part& part, CaseAssembly& assembly)
{
    assembly.addPartition(CaseAssembly::labelOf(part), falseCeilingOf(part, assembly.plan.domain),
                          partitionOf(part.getEntity()));
}

void planPartitionWall(const Part& part, CasePlan& plan)
{
    planEdges(part, plan);
    if (isSheet(part))
        require(!onSideOf(plan.domain, sheetOf(part)), "it lies on a wall of the room.");
    else
        require(!part.getEntity()[Thermal_Resistance_t].isDefined(),
                "only a thin sheet, with one size of 0, has a Thermal Resistance.");
    if (!isSheet(part) && isAlignedBox(part)) // a thick one is hollow
        plan.balances.paths.addHollowBody(part.getEntity(), bodyOf(part));
}

void buildPartitionWall(const Part& part, CaseAssembly& assembly)
{
    if (isSheet(part))
        assembly.addPartition(CaseAssembly::labelOf(part), sheetOf(part), partitionOf(part.getEntity()));
    else
        assembly.addObstruction(CaseAssembly::labelOf(part), assembly.cellsOf(part), {});
}

void planChassis(const Part& part, CasePlan& plan)
{
    require(isAlignedBox(part), "it needs all its sizes, and can only be turned in steps of 90 degrees.");
    plan.grid.addEdges(bodyOf(part));
}

/// A side that lies on a wall of the space is that wall.
void buildChassis(const Part& part, CaseAssembly& assembly)
{
    if (&part == assembly.plan.enclosure)
        return buildSpace(part, assembly);
    const Label label = CaseAssembly::labelOf(part);
    assembly.addComposite(label, [&] {
        for (const Side side : allSides)
            if (const Rectangle sheet = outside(bodyOf(part), side); !onSideOf(assembly.plan.domain, sheet))
                assembly.addPartition({sideChoices[static_cast<int>(side)].getName(), label.id}, sheet,
                                      partitionOf(part.getEntity()));
    });
}

} // namespace

Translators enclosureTranslators()
{
    return {
        {.type = Room_t, .build = buildSpace, .report = reportSpace},
        {.type = Test_Chamber_t, .build = buildSpace, .report = reportSpace},
        {.type = Wall_t, .plan = planWall, .build = buildWall, .report = reportWall},
        {.type = Raised_Floor_t, .plan = planEdges, .build = buildRaisedFloor},
        {.type = False_Ceiling_t, .plan = planFalseCeiling, .build = buildFalseCeiling},
        {.type = Partition_Wall_t, .plan = planPartitionWall, .build = buildPartitionWall, .report = reportSkyExchange},
        {.type = Chassis_t, .plan = planChassis, .build = buildChassis},
    };
}

} // namespace CFDGenerator
