// Units that take in warm air and supply it cooled.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Families.h"
#include "CFDGenerator/Translators/Sensors.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Heat/ACUCooling.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Monitors/Sensor.h"
#include "Ventrix/Project/Project.h"

namespace CFDGenerator {

using namespace Ventrix;

namespace {

const TypeRef coolantTemperature("Coolant Temperature"), coolantFlowRate("Coolant Flow Rate"),
    ratedReturnTemperature("Rated Return Temperature"), coolantFlow("Coolant Flow"),
    coolantTemperatureOut("Coolant Temperature Out");

bool isDownFlow(const Part& part)
{
    return part.getEntity().choice(Flow_Pattern_t) == Down_Flow_t;
}

Rectangle supplyOf(const Part& part)
{
    return outside(bodyOf(part), turnedSide(part, isDownFlow(part) ? Side::YLow : Side::ZHigh));
}

Rectangle returnOf(const Part& part)
{
    return outside(bodyOf(part), turnedSide(part, isDownFlow(part) ? Side::YHigh : Side::ZLow));
}

Schedule flowOf(const Entity& unit)
{
    const auto flow = readSchedule(unit, Flow_Rate_t, Flow_Schedule_t);
    require(flow.has_value(), "it has no Flow Rate.");
    return *flow;
}

void checkControl(const Entity& unit)
{
    const bool hasSensors = unit.link(Control_Sensors_t).size() > 0;
    require(hasSensors == unit[Set_Point_t].isDefined(), "Control Sensors and a Set Point go together.");
    require(!hasSensors || unit[Cooling_Capacity_t].isDefined(),
            "a unit that sensors control needs a Cooling Capacity.");
    require(hasSensors || unit[Supply_Temperature_t].isDefined(), "it has no Supply Temperature.");
}

bool hasWaterCoil(const Entity& unit)
{
    return unit[coolantTemperature].isDefined() || unit[coolantFlowRate].isDefined() ||
           unit[ratedReturnTemperature].isDefined();
}

/// K between the air and the water as they enter the coil at its rated point.
double ratedDifference(const Entity& unit)
{
    return unit.number(ratedReturnTemperature) - unit.number(coolantTemperature);
}

void checkWaterCoil(const Entity& unit, const Fluid& air)
{
    for (const TypeRef value : {coolantTemperature, coolantFlowRate, ratedReturnTemperature, Cooling_Capacity_t})
        if (!unit[value].isDefined())
            throw std::runtime_error("its water coil has no " + value.getName() + ".");
    const ACUCooling water;
    const double leastFlow = std::min(flowOf(unit).value * air.density * air.specificHeat,
                                      unit.number(coolantFlowRate) * water.coolantDensity * water.coolantCp); // W/K
    require(unit.number(Cooling_Capacity_t) < leastFlow * ratedDifference(unit),
            "no coil can reach its Cooling Capacity with these flows and temperatures.");
}

void plan(const Part& part, CasePlan& plan)
{
    const Entity& unit = part.getEntity();
    plan.grid.addEdges(bodyOf(part));
    if (flowOf(unit).value == 0)
        return; // switched off
    checkControl(unit);
    require(plan.physics.flow, "it passes air, but the flow is not solved.");
    plan.balances.addAirMover();
    require(!onSideOf(plan.domain, supplyOf(part)), isDownFlow(part)
                                                        ? "it supplies downwards, but the room has no Raised Floor."
                                                        : "its front is against a wall.");
    require(!onSideOf(plan.domain, returnOf(part)), "its return is against a wall or the ceiling.");
    plan.grid.refineBefore(supplyOf(part), Air_Cooling_Unit_t);
    plan.grid.refineBefore(returnOf(part), Air_Cooling_Unit_t);
    if (hasWaterCoil(unit))
        checkWaterCoil(unit, plan.physics.fluid);
    if (const auto capacity = unit.optionalNumber(Cooling_Capacity_t); capacity && !hasWaterCoil(unit))
        plan.balances.addCooling(unit, *capacity, bodyOf(part));
    else
        plan.balances.addHeatSink(bodyOf(part));
}

/// At its full flow of water the coil keeps its effectiveness, so its capacity follows the temperature of the return.
void addWater(const Entity& unit, ACUCooling& coil, CaseAssembly& assembly)
{
    constexpr double reach = 100; // of the curve, in rated differences
    const double water = unit.number(coolantTemperature);
    const EntityModel::Curve capacity{
        {water, 0}, {water + reach * ratedDifference(unit), -reach * unit.number(Cooling_Capacity_t)}};
    coil.referenceCoolantTemperature = static_cast<float>(water);
    coil.maxCoolantFlow = static_cast<float>(unit.number(coolantFlowRate));
    coil.maxPowerOption = ACUCooling::MaxPowerOption::Curve;
    coil.maxPowerCurve = assembly.addCurve(coil.name, capacity).index;
}

/// A controller would take minutes to find the load. Without one the coil gives all it has, down to the limit.
void holdSupplyAtOnce(const Entity& unit, ACUCooling& coil)
{
    coil.controllerIndex = -1;
    coil.minimumTemperature = static_cast<float>(unit.number(Supply_Temperature_t));
}

/// The coil no longer holds the supply: it gives what the controller asks for, down to the Supply Temperature.
void followSensors(const Entity& unit, ACUCooling& coil, CaseAssembly& assembly)
{
    coil.dataType = HeatDataType::ControlledHeat;
    coil.value = 0;
    coil.minimumTemperature = static_cast<float>(unit.optionalNumber(Supply_Temperature_t).value_or(0));
    Controller& controller = *coil.controller();
    controller.setPoint = static_cast<float>(unit.number(Set_Point_t));
    controller.controlSensors.members.clear();
    for (const Entity* sensor : unit.link(Control_Sensors_t).getEntities())
        controller.controlSensors.members.push_back({sensorOf(*sensor, assembly).index});
}

void build(const Part& part, CaseAssembly& assembly)
{
    const Entity& unit = part.getEntity();
    const Label label = CaseAssembly::labelOf(part, PartType::CoolingUnit);
    const Schedule flow = flowOf(unit);
    if (flow.value == 0) {
        assembly.addObstruction(label, assembly.cellsOf(part), {});
        return;
    }
    const auto setPoint = unit.optionalNumber(Set_Point_t), capacity = unit.optionalNumber(Cooling_Capacity_t);
    const double temperature = setPoint ? *setPoint : unit.number(Supply_Temperature_t);
    const Equipment path{.body = bodyOf(part),
                         .supplies = {supplyOf(part)},
                         .returns = {returnOf(part)},
                         .flow = flow.value,
                         .supplyTemperature = temperature};
    CompositeRegion& object =
        capacity ? assembly.addCoolingUnit(label, path, {temperature, *capacity}) : assembly.addEquipment(label, path);
    assembly.scheduleFlow(object, flow);
    if (!capacity || !assembly.plan.physics.heat)
        return;
    ACUCooling& coil = *object.attribute<ACUCooling>();
    if (hasWaterCoil(unit))
        addWater(unit, coil, assembly);
    if (setPoint)
        followSensors(unit, coil, assembly);
    else if (assembly.plan.isTransient() && !hasWaterCoil(unit))
        holdSupplyAtOnce(unit, coil);
}

/// The store does not keep the flow of the water: it is the one at which the coil steadily removes that heat.
void reportWater(const Part& part, const ACUCooling& coil, const AirStream& air, double heat, ResultWriter& results)
{
    const float capacity = coil.coolingCapacity(air);
    const bool cools = heat > 0 && capacity < 0;
    const double flow =
        cools ? coil.requiredCoolantFlow(air, capacity, static_cast<float>(std::min(-heat / capacity, 1.0))) : 0;
    results.set(part, coolantFlow, flow);
    const double rise = heat / (flow * coil.coolantDensity * coil.coolantCp);
    results.set(part, coolantTemperatureOut, cools ? std::optional(coil.coolantTemperature() + rise) : std::nullopt);
}

void report(const Part& part, ResultWriter& results)
{
    const Region* unit = results.regionOf(part);
    if (!unit)
        return;
    AirFlow in, out;
    in.add(*unit, AirFlow::Way::In);
    out.add(*unit, AirFlow::Way::Out);
    results.setAirPath(part, in, out);
    reportSkyExchange(part, results);

    const Material& air = *results.project.firstMaterial();
    const double drop = in.meanTemperature().value_or(0) - out.meanTemperature().value_or(0);
    if (!results.solvesHeat())
        return;
    const double capacityFlow = air.densityValue * air.specificHeat.baseValue * out.volumeFlow(); // W/K
    results.set(part, Heat_Removed_t, capacityFlow * drop);
    const auto* coil = dynamic_cast<const ACUCooling*>(unit->attribute<Heat>());
    if (coil && coil->maxCoolantFlow > 0 && !unit->has(RegionAttributeType::CWFlowNetwork)) // its Coil reports that
        reportWater(part, *coil,
                    {static_cast<float>(capacityFlow), static_cast<float>(in.meanTemperature().value_or(0))},
                    capacityFlow * drop, results);
}

} // namespace

Translators coolingUnitTranslators()
{
    return {{.type = Air_Cooling_Unit_t, .plan = plan, .build = build, .report = report}};
}

} // namespace CFDGenerator
