// Cabinets and servers: they draw air in at the front, and blow it out warmer at the rear.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/Power.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Families.h"

#include <fmt/format.h>

namespace CFDGenerator {

namespace {

/// The cabinet that equipment is mounted in, or null.
const Part* cabinetOf(const Part& part)
{
    return part.getParent()->getType() == Slot_t ? part.getParent()->getParent() : nullptr;
}

bool holdsEquipment(const Part& part)
{
    return !part.findChildrenOfType(IT_Equipment_t).empty();
}

/// m³/s. Unless it is given, the flow that carries the greatest power away at the Temperature Rise.
Schedule flowOf(const Entity& entity, const Fluid& air)
{
    const double power = ownPower(entity).value_or(Schedule()).value;
    return readSchedule(entity, Flow_Rate_t, Flow_Schedule_t)
        .value_or(Schedule{power / (air.density * air.specificHeat * entity.number(Temperature_Rise_t))});
}

/// Its front or its rear. A cabinet is sealed around its equipment, which so breathes through the cabinet's sides.
Rectangle airSide(const Part& part, Side ownSide)
{
    Rectangle side = outside(bodyOf(part), turnedSide(part, ownSide));
    if (const Part* cabinet = cabinetOf(part))
        side.bounds.min[side.axis] = side.bounds.max[side.axis] =
            outside(bodyOf(*cabinet), turnedSide(part, ownSide)).position();
    return side;
}

void planAirPath(const Part& part, CasePlan& plan)
{
    const Entity& entity = part.getEntity();
    const double power = ownPower(entity).value_or(Schedule()).value, flow = flowOf(entity, plan.physics.fluid).value;
    require(flow > 0 || power == 0, "it has power, but no flow of air to carry the heat away.");
    if (flow == 0)
        return;
    require(plan.physics.flow, "it passes air, but the flow is not solved.");
    plan.balances.addAirMover();
    // Else the opening would get no face of the grid, and only the solver's name for it would tell which.
    const Box space = grown(plan.domain, positionTolerance);
    for (const Side side : {Side::ZHigh, Side::ZLow})
        if (!space.contains(airSide(part, side).bounds.centre()))
            throw std::runtime_error(fmt::format("its {} lies outside {}, so no air can pass it: move it in.",
                                                 side == Side::ZHigh ? "front" : "rear",
                                                 plan.enclosure->getEntity().describe()));
    for (const Side side : {Side::ZHigh, Side::ZLow}) {
        require(!onSideOf(plan.domain, airSide(part, side)),
                "its front or rear is against a wall, which stops its air.");
        if (!cabinetOf(part))
            plan.grid.refineBefore(airSide(part, side), part.getType());
    }
    plan.balances.addHeat(entity, power, bodyOf(part));
}

void planCabinet(const Part& part, CasePlan& plan)
{
    const Entity& cabinet = part.getEntity();
    plan.grid.addEdges(bodyOf(part));
    if (!holdsEquipment(part))
        return planAirPath(part, plan);
    require(!ownPower(cabinet) && !readSchedule(cabinet, Flow_Rate_t, Flow_Schedule_t),
            "it holds equipment, and so can have no power or flow of its own.");
    for (const Side side : {Side::ZHigh, Side::ZLow})
        plan.grid.refineBefore(airSide(part, side), Cabinet_t);
}

void planEquipment(const Part& part, CasePlan& plan)
{
    const Box body = bodyOf(part);
    if (const Part* cabinet = cabinetOf(part)) {
        const Box frame = grown(boundsOf(*cabinet), positionTolerance);
        const bool hasSlot =
            part.getParent()->getEntity().integer(Slot_Number_t) <= cabinet->getEntity().integer(Number_of_Slots_t);
        if (!hasSlot || !frame.contains(body.min) || !frame.contains(body.max))
            throw std::runtime_error("it does not fit into " + cabinet->getEntity().describe() + ".");
    } else {
        plan.grid.addEdges(body);
    }
    planAirPath(part, plan);
}

/// Slots are finer than the grid, so servers share faces: each takes those that it covers, or else the nearest.
void build(const Part& part, CaseAssembly& assembly)
{
    const Entity& entity = part.getEntity();
    const Part* cabinet = cabinetOf(part);
    const Label label =
        CaseAssembly::labelOf(part, entity.is(Cabinet_t) ? Ventrix::PartType::Cabinet : Ventrix::PartType::Equipment);
    const Schedule flow = flowOf(entity, assembly.plan.physics.fluid), power = ownPower(entity).value_or(Schedule());
    if (flow.value == 0) {
        if (!cabinet)
            assembly.addObstruction(label, assembly.cellsOf(part), {});
        return;
    }
    const auto onGrid = [&](Side ownSide) {
        const Rectangle side = airSide(part, ownSide);
        return cabinet ? assembly.cutter().widened(side, boundsOf(*cabinet)) : side;
    };
    Ventrix::CompositeRegion& object =
        assembly.addEquipment(label, {.body = cabinet ? std::nullopt : std::optional(bodyOf(part)),
                                      .supplies = {onGrid(Side::ZLow)},
                                      .returns = {onGrid(Side::ZHigh)},
                                      .flow = flow.value,
                                      .heat = power.value});
    assembly.scheduleHeat(object, power);
    assembly.scheduleFlow(object, flow);
}

void report(const Part& part, ResultWriter& results)
{
    AirFlow in, out;
    std::vector<Part*> members = part.findChildrenOfType(IT_Equipment_t);
    const auto add = [&](const Part& member) {
        if (const Ventrix::Region* region = results.regionOf(member)) {
            in.add(*region, AirFlow::Way::In);
            out.add(*region, AirFlow::Way::Out);
        }
    };
    add(part);
    for (const Part* member : members)
        add(*member);
    results.setAirPath(part, in, out);
    reportSkyExchange(part, results);
}

} // namespace

Translators itEquipmentTranslators()
{
    return {
        {.type = Cabinet_t, .plan = planCabinet, .build = build, .report = report},
        {.type = IT_Equipment_t, .plan = planEquipment, .build = build, .report = report},
    };
}

} // namespace CFDGenerator
