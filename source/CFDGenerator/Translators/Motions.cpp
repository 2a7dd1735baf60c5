// Walls and obstructions that slide or turn.
#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/Translators/Families.h"
#include "Ventrix/Grid/ComputationalGrid.h"

#include <numbers>

namespace CFDGenerator {
namespace {

const std::string group = "Motion.";

Vector vectorOf(const Entity& entity, const std::string& name, const Vector& missing = {})
{
    Vector vector;
    for (int axis = 0; axis < 3; ++axis)
        vector[axis] = entity.optionalNumber(group + name + ' ' + "XYZ"[axis]).value_or(missing[axis]);
    return vector;
}

/// Nothing for a part that stands still.
std::optional<ObjectMotion> motionOf(const Part& part, const Box& domain)
{
    const Entity& entity = part.getEntity();
    ObjectMotion motion{.velocity = vectorOf(entity, "Velocity"),
                        .angularSpeed = 2 * std::numbers::pi * entity.number(group + "Rotational Speed"),
                        .axis = vectorOf(entity, "Axis Direction")};
    if (motion.angularSpeed == 0 && motion.velocity == Vector{})
        return std::nullopt;
    if (motion.axis == Vector{})
        motion.axis = part.getTransform().rotatedVector({0, 1, 0});
    motion.axis = normalized(motion.axis);
    motion.centre = vectorOf(entity, "Axis Position", (part.getGeometry() ? boundsOf(part) : domain).centre());
    return motion;
}

/// A cylinder about the axis.
struct Zone {
    double radius, halfLength;
};

std::optional<Zone> zoneOf(const Entity& entity)
{
    if (!entity.is(Solid_Obstruction_t))
        return std::nullopt;
    const auto diameter = entity.optionalNumber(group + "Zone Diameter");
    const auto length = entity.optionalNumber(group + "Zone Length");
    require(diameter.has_value() == length.has_value(), "its zone needs both a Zone Diameter and a Zone Length.");
    return diameter ? std::optional(Zone{*diameter / 2, *length / 2}) : std::nullopt;
}

void plan(const Part& part, CasePlan& plan)
{
    const auto motion = motionOf(part, plan.domain);
    const auto zone = zoneOf(part.getEntity());
    require(!zone || (motion && motion->angularSpeed != 0 && motion->velocity == Vector{}),
            "it has a zone, so it needs a Rotational Speed and no Velocity.");
    if (!motion)
        return;
    plan.balances.addAirMover();
    plan.needGridKind(Ventrix::GridKind::MultiLevel, part.getEntity(), "moves");
    require(plan.numerics.gridKind == Ventrix::GridKind::MultiLevel, "it moves, which needs the multi-level grid.");
    require(!part.getEntity().is(Wall_t) || part.getEntity().choice(Side_Type_t) == Solid_t,
            "only a solid wall can move.");
}

std::vector<int> cellsOf(const Zone& zone, const ObjectMotion& motion, const CaseAssembly& assembly)
{
    const Ventrix::ComputationalGrid& grid = assembly.grid();
    const Box room = grown(grid.domainBounds(), -positionTolerance);
    std::vector<int> cells =
        assembly.cutter().cellsIn(grown({motion.centre, motion.centre}, std::hypot(zone.radius, zone.halfLength)));
    std::erase_if(cells, [&](int cell) {
        const Box box = grid.cellBounds(cell);
        const Vector arm = box.centre() - motion.centre, sweep = cross(motion.axis, arm);
        // The zone would pump air through a side of the space that it sweeps across.
        for (int axis = 0; axis < 3; ++axis)
            if (std::abs(sweep[axis]) > positionTolerance &&
                !(room.containsAlong(axis, box.min) && room.containsAlong(axis, box.max)))
                return true;
        return vectorLength(sweep) > zone.radius || std::abs(dot(arm, motion.axis)) > zone.halfLength;
    });
    require(!cells.empty(), "its zone gets no cell of the grid.");
    return cells;
}

void build(const Part& part, CaseAssembly& assembly)
{
    const auto motion = motionOf(part, assembly.plan.domain);
    Ventrix::Region* object = assembly.regionOf(part.getEntity());
    if (!motion || !object)
        return;
    const auto zone = zoneOf(part.getEntity());
    assembly.setMotion(*object->asComposite(), *motion, zone ? cellsOf(*zone, *motion, assembly) : std::vector<int>());
}

} // namespace

Translators motionTranslators()
{
    return {{.type = Wall_t, .plan = plan, .build = build},
            {.type = Solid_Obstruction_t, .plan = plan, .build = build}};
}

} // namespace CFDGenerator
