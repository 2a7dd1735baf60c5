// Sheets that drive the air: with a fixed flow, or by a curve.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Families.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Variables/VariableNames.h"

#include <algorithm>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

/// Facing the way that it blows.
Rectangle outletOf(const Part& part)
{
    const Rectangle sheet = sheetOf(part);
    const std::string& direction = part.getEntity().choice(Direction_t).getName(); // "+X"
    const Side side = turnedSide(part, static_cast<Side>(2 * (direction[1] - 'X') + (direction[0] == '+')));
    require(axisOf(side) == sheet.axis, "it must blow through its own plane: its size along its Direction must be 0.");
    return isHigh(side) ? sheet : sheet.reversed();
}

/// Nothing for a fan of fixed flow.
std::optional<Fan> curveOf(const Entity& entity)
{
    if (!entity[Fan_Curve_t].isDefined())
        return std::nullopt;
    Fan fan{.curve = {}, .speedRatio = entity.number(Relative_Speed_t)};
    for (const auto [flow, pressure] : entity.curve(Fan_Curve_t))
        fan.curve.push_back({pressure, flow});
    std::ranges::sort(fan.curve, {}, &Fan::OperatingPoint::pressureRise);
    const auto failsToFall = [](const auto& a, const auto& b) {
        return b.flow >= a.flow || b.pressureRise == a.pressureRise;
    };
    require(fan.curve.size() >= 2 && std::ranges::adjacent_find(fan.curve, failsToFall) == fan.curve.end(),
            "its Fan Curve needs two or more points, with a pressure that falls as the flow rises.");
    return fan;
}

std::optional<Schedule> fixedFlowOf(const Entity& entity)
{
    auto flow = readSchedule(entity, Flow_Rate_t, Flow_Schedule_t);
    if (flow) {
        flow->value *= entity.number(Relative_Speed_t);
        for (auto& point : flow->curve)
            point.y *= entity.number(Relative_Speed_t);
    }
    return flow;
}

/// Of a fan in an outer wall: 1 when it blows into the model, and -1 when it blows out. Else 0.
int inflowSign(const Part& part, const Box& domain)
{
    const Rectangle outlet = outletOf(part);
    const auto onWall = onSideOf(domain, outlet);
    return onWall ? onWall->facing * outlet.facing : 0;
}

void plan(const Part& part, CasePlan& plan)
{
    const Entity& entity = part.getEntity();
    auto flow = fixedFlowOf(entity);
    require(flow.has_value() != curveOf(entity).has_value(), "it needs either a Flow Rate or a Fan Curve.");
    require(plan.physics.flow, "it passes air, but the flow is not solved.");
    plan.balances.addAirMover();
    plan.grid.resolve(outletOf(part), Fan_t);
    plan.grid.refineBefore(outletOf(part).reversed(), Fan_t);

    const int sign = inflowSign(part, plan.domain);
    if (sign > 0)
        plan.balances.addHeatSink(outletOf(part).bounds);
    else if (sign < 0) // the air that it takes out carries heat, which the balance of the whole does not count on
        plan.balances.paths.addSink(outletOf(part).bounds);
    plan.balances.paths.addAirPath(outletOf(part).bounds);
    if (sign != 0 && flow) {
        for (auto& point : flow->curve)
            point.y *= sign;
        plan.balances.addFixedFlow(entity, sign * flow->value, flow->curve);
    } else if (sign != 0) {
        plan.balances.addVaryingFlow(entity);
    }
}

/// Beyond the wall the air is at rest, at the ambient pressure of 0.
void buildInWall(const Part& part, int sign, CaseAssembly& assembly)
{
    const auto flow = fixedFlowOf(part.getEntity());
    const auto fan = curveOf(part.getEntity());
    const double firstFlow = flow ? flow->value : fan->speedRatio * fan->curve.front().flow;
    FaceRegion& region = assembly.addFixedFlow(CaseAssembly::labelOf(part, Ventrix::PartType::Fan),
                                               *onSideOf(assembly.plan.domain, outletOf(part)), {sign * firstFlow});
    if (flow)
        return assembly.scheduleFlow(region, *flow);

    EntityModel::Curve points; // by the fan laws
    for (const auto [pressure, rate] : fan->curve)
        points.push_back({pressure * fan->speedRatio * fan->speedRatio, sign * rate * fan->speedRatio});
    CurveControl& curve = assembly.addCurve(region.name, points);
    curve.controlVariable.lookupType = LookupType::RegionValues;
    curve.controlVariable.entries = {{.regionIndex = region.index,
                                      .weight = static_cast<float>(sign),
                                      .variableName = std::string(VariableNames::pressure)}};
    FixFlow& fixed = *region.attribute<FixFlow>();
    fixed.option = FixFlowOption::CurveControl;
    fixed.curveControlIndex = curve.index;
}

void build(const Part& part, CaseAssembly& assembly)
{
    const Rectangle outlet = outletOf(part);
    // A fan of either kind is marked as one: the solve's stop weighs the pressures that give its rise.
    const Label label = CaseAssembly::labelOf(part, Ventrix::PartType::Fan);
    if (const int sign = inflowSign(part, assembly.plan.domain))
        buildInWall(part, sign, assembly);
    else if (const auto flow = fixedFlowOf(part.getEntity()))
        assembly.scheduleFlow(
            assembly.addEquipment(label, {.supplies = {outlet}, .returns = {outlet.reversed()}, .flow = flow->value}),
            *flow);
    else
        assembly.addFan(label, outlet, *curveOf(part.getEntity()));
}

void report(const Part& part, ResultWriter& results)
{
    const Region* fan = results.regionOf(part);
    if (!fan)
        return;
    const auto pressureAt = [](const Region& faces) { return monitored(faces, Monitor::MeanPressure).value_or(0); };
    const CompositeRegion* path = fan->asComposite();
    const bool blowsIn = !path && !fan->attribute<FixFlow>()->isOutflow();
    AirFlow air;
    air.add(*fan, blowsIn ? AirFlow::Way::In : AirFlow::Way::Out);
    results.set(part, Volume_Flow_t, air.volumeFlow());
    results.set(part, Air_Temperature_t, air.meanTemperature());
    results.set(part, Pressure_Rise_t,
                path ? pressureAt(*path->supplyComposite()->GetMember(0)) -
                           pressureAt(*path->returnComposite()->GetMember(0))
                     : (blowsIn ? 1 : -1) * pressureAt(*fan));
}

} // namespace

Translators fanTranslators()
{
    return {{.type = Fan_t, .plan = plan, .build = build, .report = report}};
}

} // namespace CFDGenerator
