// Bodies that no air passes: obstructions, columns, boards and components.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/Power.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Families.h"
#include "Ventrix/Attributes/Heat/CompactThermalModel.h"

#include <algorithm>

namespace CFDGenerator {

namespace {

using Ventrix::Monitor;

// What a board or a component is made of when it names no material
const SolidMaterial boardLaminate{.density = 1900, .specificHeat = 1100, .axisConductivities = {{20, 0.35, 20}}};
const SolidMaterial packageCompound{.conductivity = 5, .density = 2000, .specificHeat = 900};

/// Turns the conductivities from the part's own axes to the grid's.
SolidMaterial placed(SolidMaterial solid, const Part& part)
{
    if (const auto own = solid.axisConductivities)
        for (const Side side : {Side::XHigh, Side::YHigh, Side::ZHigh})
            (*solid.axisConductivities)[axisOf(turnedSide(part, side))] = (*own)[axisOf(side)];
    return solid;
}

/// A steady solve needs the conductivity only.
SolidMaterial solidOf(const Entity& material, bool isTransient)
{
    const auto needed = [&](const EntityModel::AttributePath& path) {
        if (const auto value = material.optionalNumber(path))
            return *value;
        throw std::runtime_error("its " + material.describe() + " has no " + path.toString(' ') + ".");
    };
    SolidMaterial solid{.electricalConductivity = material.optionalNumber("Electrical Conductivity").value_or(0),
                        .resistivityCoefficient = material.number("Resistivity Temperature Coefficient"),
                        .name = material.getID()};
    if (material.choice(Conductivity_t / Type_t) == Orthotropic_t)
        solid.axisConductivities = {needed(K1_t), needed(K2_t), needed(K3_t)};
    else
        solid.conductivity = needed(Conductivity_t / Value_t);
    if (isTransient) {
        solid.density = needed(Density_t / Value_t);
        solid.specificHeat = needed(Specific_Heat_t / Value_t);
    }
    return solid;
}

/// Nothing for a hollow body.
std::optional<SolidMaterial> materialOf(const Part& part, const CasePlan& plan)
{
    if (const Entity* material = getLinkedEntity(&part.getEntity(), MaterialLink_t))
        return placed(solidOf(*material, plan.isTransient()), part);
    if (part.getType() == PCB_t)
        return placed(boardLaminate, part);
    return part.getType() == Component_t ? std::optional(packageCompound) : std::nullopt;
}

bool isDetailed(const Entity& entity)
{
    return hasAttributeSetTo(&entity, Modelling_Level_t, Detailed_t);
}

/// An obstruction becomes one by giving its resistances.
std::optional<TwoResistorBody> twoResistorsOf(const Part& part)
{
    const Entity& entity = part.getEntity();
    const double toCase = getStandardDoubleValue(&entity, Junction_to_Case_Thermal_Resistance_t);
    const double toBoard = getStandardDoubleValue(&entity, Junction_to_Board_Thermal_Resistance_t);
    if (entity.is(Component_t) ? entity.choice(Modelling_Level_t) != _2R_t : toCase == 0 && toBoard == 0)
        return std::nullopt;
    require(toCase > 0 && toBoard > 0, "a two-resistor model needs both its junction resistances.");
    require(isAlignedBox(part), "a two-resistor model is a cuboid, turned in steps of 90 degrees.");
    const bool hangs = hasAttributeSetTo(&entity, Board_Side_t, Bottom_t);
    return TwoResistorBody{.caseSide = turnedSide(part, hangs ? Side::YLow : Side::YHigh),
                           .junctionToCase = toCase,
                           .junctionToBoard = toBoard};
}

void planShape(const Part& part, GridPlan& grid)
{
    grid.resolve(bodyOf(part), part.getType());
    std::vector<std::vector<Geometry::Vec2>> loops = part.getGeometry()->getHoles();
    loops.push_back(part.getGeometry()->getOutline());
    // The sides of an extruded polygon, and of the holes through it, that lie along the grid
    for (const std::vector<Geometry::Vec2>& outline : loops)
        for (std::size_t i = 0; i < outline.size(); ++i) {
            const auto corner = [&](std::size_t k) {
                const Geometry::Vec2& point = outline[k % outline.size()];
                return part.getTransform().transformedVector({point.x, 0, point.y});
            };
            const Box edge = Geometry::Bound(corner(i), corner(i + 1)).box();
            if (std::ranges::count_if(std::array{0, 1, 2},
                                      [&](int axis) { return edge.width(axis) > positionTolerance; }) == 1)
                grid.addEdges(edge);
        }
}

void planDetailedComponent(const Part& part)
{
    const auto solids = part.findChildrenOfTypes({Solid_Obstruction_t, Heat_Source_t});
    require(!solids.empty(), "it is detailed, but has no solids.");
    require(!(part.getEntity().optionalNumber(Thermal_Design_Power_t) > 0) ||
                std::ranges::any_of(solids, [](const Part* solid) { return ownPower(solid->getEntity()).has_value(); }),
            "it is detailed, so its solids give off its power, but none of them has a Heat Dissipated.");
}

void plan(const Part& part, CasePlan& plan)
{
    const Entity& entity = part.getEntity();
    if (isDesignBoard(entity))
        return;
    if (isDetailed(entity))
        return planDetailedComponent(part);
    planShape(part, plan.grid);
    const bool conducts = materialOf(part, plan).has_value();
    const auto resistors = twoResistorsOf(part);
    if (conducts || resistors)
        plan.balances.paths.addConductor(bodyOf(part));
    else if (isAlignedBox(part))
        plan.balances.paths.addHollowBody(entity, bodyOf(part));
    if (resistors)
        require(!onSideOf(plan.domain, outside(bodyOf(part), resistors->caseSide)) &&
                    !onSideOf(plan.domain, outside(bodyOf(part), opposite(resistors->caseSide))),
                "a two-resistor model cannot lie against an outer wall: put a board or a plate between.");
    else
        require(conducts || getStandardDoubleValue(&entity, Contact_Resistance_t) == 0,
                "it has a Contact Resistance, but no material.");
    if (const auto power = ownPower(entity))
        plan.balances.addBodyHeat(entity, power->value, bodyOf(part));
}

void build(const Part& part, CaseAssembly& assembly)
{
    const Entity& entity = part.getEntity();
    if (isDetailed(entity) || isDesignBoard(entity))
        return;
    const Label label = CaseAssembly::labelOf(part);
    const Schedule power = ownPower(entity).value_or(Schedule());
    const Obstruction body{.material = materialOf(part, assembly.plan),
                           .heat = power.value,
                           .contactResistance = getStandardDoubleValue(&entity, Contact_Resistance_t)};
    const auto resistors = twoResistorsOf(part);
    assembly.scheduleHeat(resistors ? assembly.addTwoResistorBody(label, bodyOf(part), body, *resistors)
                                    : assembly.addObstruction(label, assembly.cellsOf(part), body),
                          power);
    if (!isAlignedBox(part) && assembly.plan.control->isYes("Grid.Hybrid Cells"))
        assembly.addHybridCells(*assembly.regionOf(entity)->asComposite(), part.getTriangles());
}

/// An encapsulant is built before the other solids, and so fills only the space that they leave.
template <bool encapsulants>
void buildObstruction(const Part& part, CaseAssembly& assembly)
{
    if ((part.getEntity().choice(Type_t) == Encapsulant_t) == encapsulants)
        build(part, assembly);
}

bool conducts(const Ventrix::Region& body)
{
    return body.GetMember(0)->has(Ventrix::RegionAttributeType::Material);
}

void reportDetailedComponent(const Part& part, ResultWriter& results)
{
    std::optional<double> highest;
    for (const Part* solid : part.findChildrenOfType(Solid_Obstruction_t))
        if (const Ventrix::Region* region = results.regionOf(*solid); region && conducts(*region))
            highest = std::max(highest, monitored(*region, Monitor::MaxSolidTemperature));
    results.set(part, Max_Temperature_t, highest);
}

void report(const Part& part, ResultWriter& results)
{
    if (isDesignBoard(part.getEntity()) && !results.regionOf(part))
        return;
    if (isDetailed(part.getEntity()))
        return reportDetailedComponent(part, results);
    const Ventrix::Region* region = results.regionOf(part);
    if (!region)
        return;
    reportSkyExchange(part, results);
    if (const auto* model = region->attribute<Ventrix::TwoResistor>()) {
        results.set(part, Junction_Temperature_t, model->junctionTemperature);
        results.set(part, Case_Temperature_t, model->caseTemperature);
        results.set(part, Board_Temperature_t, model->boardTemperature);
        return;
    }
    const bool isSolid = conducts(*region) && region->GetMember(0)->GetNumberOfItems() > 0;
    if (isSolid) {
        results.set(part, Mean_Temperature_t, monitored(*region, Monitor::MeanSolidTemperature));
        results.set(part, Max_Temperature_t, monitored(*region, Monitor::MaxSolidTemperature));
    }
    // Unless it radiates, a hollow body's monitor has only the air beside it, which is far cooler than a heated
    // surface.
    const auto hasFaces = [](const auto& member) { return member->asFace() && member->GetNumberOfItems() > 0; };
    if ((isSolid || results.solvesFullRadiation()) &&
        std::ranges::any_of(region->asComposite()->GetMembers(), hasFaces))
        results.set(part, Surface_Temperature_t, monitored(*region, Monitor::MeanSurfaceTemperature));
}

} // namespace

Translators solidTranslators()
{
    return {
        {.type = Column_t, .plan = plan, .build = build, .report = reportSkyExchange},
        {.type = Solid_Obstruction_t, .build = buildObstruction<true>},
        {.type = PCB_t, .plan = plan, .build = build, .report = report},
        {.type = Solid_Obstruction_t, .plan = plan, .build = buildObstruction<false>, .report = report},
        {.type = Component_t, .plan = plan, .build = build, .report = report},
    };
}

} // namespace CFDGenerator
