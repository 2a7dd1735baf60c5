// Sheets that air passes: vents and floor grilles.

#include "CFDGenerator/Translators/Vents.h"

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/FlowNetworks/NetworkBuilder.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Contaminants.h"
#include "CFDGenerator/Translators/Families.h"
#include "EntityModel/EntityFetcher.h"
#include "Foundation/Maths/Psychrometry.h"
#include "Ventrix/Attributes/Flow/Environment.h"
#include "Ventrix/Attributes/Flow/SectorDiffusers.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Variables/VariableNames.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

std::optional<Schedule> flowOf(const Entity& vent)
{
    return readSchedule(vent, Flow_Rate_t, Flow_Schedule_t);
}

void planBothSides(const Rectangle& sheet, TypeRef rule, CasePlan& plan)
{
    plan.grid.resolve(sheet, rule);
    plan.grid.refineBefore(sheet.reversed(), rule);
}

// ---- Vents

/// Idelchik's K of a thin plate with sharp-edged holes, for the speed of the approaching air.
double plateLoss(double openArea)
{
    return std::pow((1 + 0.707 * std::sqrt(1 - openArea) - openArea) / openArea, 2);
}

bool givesAir(const Entity& vent)
{
    return std::ranges::any_of(std::array{Temperature_t, Temperature_Schedule_t, Relative_Humidity_t, Concentration_t},
                               [&](TypeRef value) { return vent[value].isDefined(); });
}

void planVent(const Part& part, CasePlan& plan)
{
    const Entity& vent = part.getEntity();
    const Rectangle sheet = sheetOf(part);
    const auto flow = flowOf(vent);
    const bool isDucted = networkNodeOf(vent) != nullptr;
    const bool isOnWall = onSideOf(plan.domain, sheet).has_value();
    readSchedule(vent, Temperature_t, Temperature_Schedule_t);
    require(plan.physics.flow, "it passes air, but the flow is not solved.");
    require(!isDucted || !(flow || givesAir(vent) || vent[Pressure_t].isDefined()),
            "its Network Node decides its flow and its air.");
    require(flow || vent.number(Spread_Angle_t) == 0, "a diffuser needs a Flow Rate.");
    require(!flow || !vent[Loss_Coefficient_t].isDefined(), "a fixed flow has no Loss Coefficient.");
    require(!vent[Pressure_t].isDefined() || (isOnWall && !flow), "only an opening in an outer wall has a Pressure.");
    require(!givesAir(vent) || isOnWall || flow,
            "it is on no outer wall and has no Flow Rate, so it brings in no air of its own.");
    if (vent[Concentration_t].isDefined())
        plan.solveFor(contaminantVariable(vent));

    planBothSides(sheet, Vent_t, plan);
    if (flow)
        plan.balances.addFixedFlow(vent, flow->value, flow->curve);
    else if (isOnWall || isDucted)
        plan.balances.addOpening(sheet.bounds);
    if (flow && flow->value > 0)
        plan.balances.addHeatSink(sheet.bounds);
    else if (flow) // the air that it takes out carries heat, which the balance of the whole does not count on
        plan.balances.paths.addSink(sheet.bounds);
    plan.balances.paths.addAirPath(sheet.bounds);
}

bool facesBody(const Rectangle& side, const CaseAssembly& assembly)
{
    return std::ranges::all_of(assembly.cutter().facesOn(side),
                               [&](const FaceSide& at) { return assembly.isInBody(at.cell); });
}

/// Away from the wall or the body that it lies on; down from a false ceiling, and up from a raised floor.
Rectangle facingTheAir(const Part& part, const CaseAssembly& assembly)
{
    const Rectangle sheet = sheetOf(part);
    if (const auto onWall = onSideOf(assembly.plan.domain, sheet))
        return *onWall;
    if (const bool isCovered = facesBody(sheet, assembly); isCovered != facesBody(sheet.reversed(), assembly))
        return isCovered ? sheet.reversed() : sheet;

    const Entity& space = assembly.plan.enclosure->getEntity();
    const auto liesAt = [&](double y) { return sheet.axis == 1 && std::abs(sheet.position() - y) < positionTolerance; };
    if (const Entity* ceiling = getLinkedEntity(&space, FalseCeilingLink_t);
        ceiling && liesAt(ceiling->number(Height_t)))
        return sheet.reversed();
    require(getLinkedEntity(&space, RaisedFloorLink_t) && liesAt(0),
            "a vent with a Flow Rate must lie on a wall, a floor, a ceiling or a body. In open air, use a Fan.");
    return sheet;
}

/// It turns the air towards its four edges.
void addDiffuser(FaceRegion& region, const Rectangle& where, double degrees, CaseAssembly& assembly)
{
    auto& diffuser = assembly.project().attributes().emplace<RectangularDiffuser>();
    const int u = CFDGeometry::firstTangent(where.axis), v = CFDGeometry::secondTangent(where.axis);
    diffuser.normal[where.axis] = static_cast<float>(where.facing);
    for (int i = 0; i < 4; ++i) {
        diffuser.corners[i][where.axis] = static_cast<float>(where.position());
        diffuser.corners[i][u] = static_cast<float>((i == 1 || i == 2 ? where.bounds.max : where.bounds.min)[u]);
        diffuser.corners[i][v] = static_cast<float>((i >= 2 ? where.bounds.max : where.bounds.min)[v]);
    }
    diffuser.spread.inner = diffuser.spread.outer = static_cast<float>(degrees * std::numbers::pi / 180);
    diffuser.initGeometry();
    region.attach(diffuser);
}

FaceRegion& addSupplyOrExtract(const Part& part, const Schedule& flow, CaseAssembly& assembly)
{
    const Entity& vent = part.getEntity();
    const Rectangle where = facingTheAir(part, assembly);
    // The jet has the momentum of the vent's own open area, whatever area the grid gives it.
    Vector jet;
    jet[where.axis] = where.facing * flow.value / (where.area() * vent.number(Open_Area_t));
    FaceRegion& region =
        assembly.addFixedFlow(CaseAssembly::labelOf(part), where, {.flow = flow.value, .velocity = jet});
    assembly.scheduleFlow(region, flow);
    if (const double angle = vent.number(Spread_Angle_t); angle > 0)
        addDiffuser(region, where, angle, assembly);
    return region;
}

void buildVent(const Part& part, CaseAssembly& assembly)
{
    const Entity& vent = part.getEntity();
    const Label label = CaseAssembly::labelOf(part);
    const double openArea = vent.number(Open_Area_t);
    const auto loss = vent.optionalNumber(Loss_Coefficient_t);
    if (const auto flow = flowOf(vent)) {
        setIncomingAir(vent, addSupplyOrExtract(part, *flow, assembly), assembly);
    } else if (networkNodeOf(vent)) {
        addSupplyOrExtract(part, {}, assembly);
    } else if (const auto onWall = onSideOf(assembly.plan.domain, sheetOf(part))) {
        const Opening opening{.pressure = vent.optionalNumber(Pressure_t).value_or(0),
                              .lossCoefficient = loss.value_or(plateLoss(openArea))};
        setIncomingAir(vent, assembly.addOpening(label, *onWall, opening), assembly);
    } else {
        const Rectangle sheet = sheetOf(part);
        assembly.addGrille(label, sheet, {.lossCoefficient = loss, .openArea = openArea});
        require(!facesBody(sheet, assembly) && !facesBody(sheet.reversed(), assembly),
                "it lies on a body and has no Flow Rate, so no air can pass it.");
    }
}

void reportVent(const Part& part, ResultWriter& results)
{
    const Region* region = results.regionOf(part);
    if (!region)
        return;
    reportAirThrough(part, *region, results);
    if (part.getType() == Vent_t && region->has(RegionAttributeType::FixPressure) &&
        !region->has(RegionAttributeType::FixFlow))
        reportBothWays(part, *region, results);
    if (!region->asFace()->IsFlowBoundary())
        results.set(part, Pressure_Drop_t, monitored(*region, Monitor::PressureDrop));
    else if (results.solvesHeat()) // the supplies and openings radiate as the surroundings beyond them
        results.set(part, Heat_Flow_t, results.heatThroughWall(*region));
}

// ---- Floor grilles

void planGrille(const Part& part, CasePlan& plan)
{
    require(EntityModel::EntityFetcher::getRaisedFloor(&part.getEntity()), "the room has no Raised Floor.");
    const Rectangle sheet = sheetOf(part);
    require(std::abs(sheet.position()) < positionTolerance, "it lies in the raised floor: its Y Location must be 0.");
    planBothSides(sheet, Floor_Grille_t, plan);
}

void buildGrille(const Part& part, CaseAssembly& assembly)
{
    const Entity& grille = part.getEntity();
    assembly.addGrille(CaseAssembly::labelOf(part), sheetOf(part),
                       {.lossCoefficient = grille.optionalNumber(Loss_Coefficient_t),
                        .openArea = grille.number(Open_Area_t),
                        .straightens = true});
}

EnvironmentEntry* entryOf(Region& region, std::string_view variable)
{
    Environment* environment = region.attribute<Environment>();
    return environment ? environment->entryFor(variable) : nullptr;
}

} // namespace

void setIncomingTemperature(const Entity& entity, Region& region, CaseAssembly& assembly)
{
    const auto temperature = readSchedule(entity, Temperature_t, Temperature_Schedule_t);
    if (EnvironmentEntry* entry = entryOf(region, VariableNames::temperature); entry && temperature) {
        entry->initialValue = static_cast<float>(temperature->value);
        entry->transientCurve = assembly.addSchedule(region.name, *temperature);
    }
}

void setIncomingAir(const Entity& entity, Region& region, CaseAssembly& assembly)
{
    setIncomingTemperature(entity, region, assembly);
    const auto relative = entity.optionalNumber(Relative_Humidity_t);
    if (EnvironmentEntry* entry = entryOf(region, VariableNames::humidity); entry && relative) {
        const double temperature = *entryOf(region, VariableNames::temperature)->initialValue;
        entry->initialValue = static_cast<float>(
            Psychrometry::humidityFromRelative(100 * *relative, temperature, assembly.plan.physics.fluid.density));
    }
    if (const auto concentration = entity.optionalNumber(Concentration_t))
        entryOf(region, contaminantName(entity))->initialValue = static_cast<float>(*concentration);
}

namespace {

/// The air that enters the model through the region, and that which leaves it.
std::pair<AirFlow, AirFlow> eachWayThrough(const Region& region)
{
    std::pair<AirFlow, AirFlow> ways;
    ways.first.add(region, AirFlow::Way::In);
    ways.second.add(region, AirFlow::Way::Out);
    return ways;
}

} // namespace

void reportAirThrough(const Part& part, const Region& region, ResultWriter& results)
{
    const auto [in, out] = eachWayThrough(region);
    const double net = in.volumeFlow() - out.volumeFlow();
    results.set(part, Volume_Flow_t, net);
    // Where as much leaves as enters, what leaves is the news.
    results.set(part, Air_Temperature_t, (net > 0.01 * in.volumeFlow() ? in : out).meanTemperature());
}

void reportBothWays(const Part& part, const Region& region, ResultWriter& results)
{
    const auto [in, out] = eachWayThrough(region);
    results.set(part, Volume_Flow_In_t, in.volumeFlow());
    results.set(part, Mean_Temperature_In_t, in.meanTemperature());
    results.set(part, Mean_Temperature_Out_t, out.meanTemperature());
}

Translators ventTranslators()
{
    return {
        {.type = Vent_t, .plan = planVent, .build = buildVent, .report = reportVent},
        {.type = Floor_Grille_t, .plan = planGrille, .build = buildGrille, .report = reportVent},
    };
}

} // namespace CFDGenerator
