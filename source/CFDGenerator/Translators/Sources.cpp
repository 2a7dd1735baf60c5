// What acts on the air or the solids that it lies in: heat, a contaminant, or a resistance to the flow.

#include "CFDGenerator/CaseAssembly.h"
#include "CFDGenerator/Placement.h"
#include "CFDGenerator/Power.h"
#include "CFDGenerator/ResultWriter.h"
#include "CFDGenerator/Translators/Contaminants.h"
#include "CFDGenerator/Translators/Families.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/FixConcentration.h"
#include "Ventrix/Attributes/Flow/VolumeResistance.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Grid/ComputationalGrid.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

// ---- Heat

/// The greatest heat of its curve, for a source that follows its temperature.
std::optional<double> peakOfTemperatureCurve(const Entity& source)
{
    if (!source.isYes(Temperature_Dependent_Heat_Dissipation_t))
        return std::nullopt;
    require(source[Heat_Dissipated_Temperature_Curve_t].isDefined(), "it has no Heat Dissipated Temperature Curve.");
    const EntityModel::Curve& curve = source.curve(Heat_Dissipated_Temperature_Curve_t);
    require(std::ranges::is_sorted(curve, {}, &EntityModel::CurvePoint::x),
            "the temperatures of its curve must not fall.");
    require(!source[Power_Schedule_t].isDefined(), "its heat cannot follow both its temperature and a schedule.");
    return std::ranges::max(curve, {}, [](const auto& point) { return std::abs(point.y); }).y;
}

Schedule heatOf(const Entity& source)
{
    if (const auto peak = peakOfTemperatureCurve(source))
        return {*peak};
    const auto power = ownPower(source);
    require(power.has_value(), "it has no Heat Dissipated.");
    return *power;
}

/// The component or obstruction whose heat it gives off, where one holds it (through the groups of a detailed one).
const Part* holdingBody(const Part& source)
{
    for (const Part* owner = source.getParent(); owner; owner = owner->getParent()) {
        if (owner->getType() == Component_t || owner->getType() == Solid_Obstruction_t)
            return owner;
        if (owner->getGeometry())
            return nullptr;
    }
    return nullptr;
}

void planHeatSource(const Part& part, CasePlan& plan)
{
    const Box place = isSheet(part) ? sheetOf(part).bounds : bodyOf(part);
    // The solve heats whatever cells the source covers: beyond its body, that would be air and other bodies, and a
    // package's power would leave through the air around it unseen.
    if (const Part* holder = holdingBody(part)) {
        const Box body = grown(bodyOf(*holder), positionTolerance);
        if (!body.contains(place.min) || !body.contains(place.max)) {
            const Entity& owner = holder->getEntity();
            const auto sizes = [](const Box& box) {
                return fmt::format("{:g} x {:g} x {:g} m", box.width(0), box.width(1), box.width(2));
            };
            return plan.findings.critical(
                part.getEntity(), "Misplaced",
                fmt::format("it reaches out of {}, which holds it and whose heat it gives off: it is {}, and {} is {}. "
                            "Make it fit within {}, or move it to the space around.",
                            owner.describe(), sizes(place), owner.describe(), sizes(bodyOf(*holder)),
                            owner.describe()));
        }
    }
    plan.grid.resolve(place, Heat_Source_t);
    const double heat = heatOf(part.getEntity()).value;
    if (!peakOfTemperatureCurve(part.getEntity())) // such a source may switch itself off
        plan.balances.addHeat(part.getEntity(), heat, place);
}

/// A sheet heats the cells on both its sides, but only the solid ones when it lies on a solid.
std::vector<int> heatedCells(const Part& part, const CaseAssembly& assembly)
{
    if (!isSheet(part))
        return assembly.cellsOf(part);
    std::vector<int> cells;
    for (const Rectangle& side : {sheetOf(part), sheetOf(part).reversed()})
        for (const FaceSide& at : assembly.cutter().facesOn(side))
            if (!assembly.isHollow(at.cell))
                cells.push_back(at.cell);
    if (std::ranges::any_of(cells, [&](int cell) { return assembly.isInBody(cell); }))
        std::erase_if(cells, [&](int cell) { return !assembly.isInBody(cell); });
    std::ranges::sort(cells);
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

void buildHeatSource(const Part& part, CaseAssembly& assembly)
{
    const Entity& source = part.getEntity();
    const Schedule power = heatOf(source);
    if (power.value == 0)
        return;
    VolumeRegion& region = assembly.addVolume(CaseAssembly::labelOf(part), heatedCells(part, assembly));
    Heat& heat = assembly.attach<Heat>(region);
    heat.value = static_cast<float>(power.value);
    assembly.scheduleHeat(region, power);
    if (peakOfTemperatureCurve(source)) {
        CurveControl& curve =
            assembly.addCurve(region.name, source.curve(Heat_Dissipated_Temperature_Curve_t), power.value);
        curve.controlVariable = {};
        curve.controlVariable.entries = {
            {.regionIndex = region.index, .weight = 1, .variableName = std::string(VariableNames::temperature)}};
        heat.temperatureCurve = curve.index;
    }
}

/// What it gave off: a source that follows its temperature sets its own heat as the solve goes.
void reportHeatSource(const Part& part, ResultWriter& results)
{
    if (!results.solvesHeat())
        return results.set(part, Heat_Released_t, std::nullopt);
    const Region* source = results.regionOf(part); // none where it gives off nothing
    const Heat* heat = source ? source->attribute<Heat>() : nullptr;
    results.set(part, Heat_Released_t, heat ? heat->appliedValue : 0.0);
}

// ---- Porous blocks

constexpr std::array lossesAlongAxes{X_Loss_Coefficient_t, Y_Loss_Coefficient_t, Z_Loss_Coefficient_t};

void planPorousBlock(const Part& part, CasePlan& plan)
{
    require(isAlignedBox(part), "it needs all its sizes, and can only be turned in steps of 90 degrees.");
    plan.grid.resolve(bodyOf(part), Porous_Block_t);
    if (const auto power = ownPower(part.getEntity()))
        plan.balances.addHeat(part.getEntity(), power->value, bodyOf(part));
}

void buildPorousBlock(const Part& part, CaseAssembly& assembly)
{
    const Entity& block = part.getEntity();
    VolumeRegion& region = assembly.addPorousBlock(
        CaseAssembly::labelOf(part), bodyOf(part),
        {.permeability = block.optionalNumber(Permeability_t), .lossPerLength = block.number(Loss_Coefficient_t)});
    for (const Side side : {Side::XHigh, Side::YHigh, Side::ZHigh})
        if (const auto loss = block.optionalNumber(lossesAlongAxes[axisOf(side)]))
            region.attribute<VolumeResistance>()->axes[axisOf(turnedSide(part, side))].inertial =
                static_cast<float>(*loss);
    if (const auto power = ownPower(block)) {
        assembly.attach<Heat>(region).value = static_cast<float>(power->value);
        assembly.scheduleHeat(region, *power);
    }
}

void reportPorousBlock(const Part& part, ResultWriter& results)
{
    if (const Region* block = results.regionOf(part)) {
        AirFlow in, out;
        in.add(*block, AirFlow::Way::In);
        out.add(*block, AirFlow::Way::Out);
        results.setAirPath(part, in, out);
    }
}

// ---- Contaminants

Schedule releaseOf(const Entity& source)
{
    const auto release = readSchedule(source, Release_Rate_t, Release_Schedule_t);
    require(release.has_value(), "it has no Release Rate.");
    return *release;
}

void planContaminantSource(const Part& part, CasePlan& plan)
{
    require(plan.physics.flow, "a contaminant needs the flow solved.");
    releaseOf(part.getEntity());
    plan.solveFor(contaminantVariable(part.getEntity()));
}

/// A side of the cell that has air beyond it.
Rectangle openSideOf(int cell, const CaseAssembly& assembly)
{
    for (const Side side : {Side::YLow, Side::YHigh, Side::XLow, Side::XHigh, Side::ZLow, Side::ZHigh}) {
        const Rectangle inner = inside(assembly.grid().cellBounds(cell), side);
        const std::vector<FaceSide> beyond = assembly.cutter().facesOn(inner.reversed());
        if (!beyond.empty() &&
            std::ranges::none_of(beyond, [&](const FaceSide& at) { return assembly.isInBody(at.cell); }))
            return inner;
    }
    throw std::runtime_error("there is no air around it.");
}

/// The solver has sources of a contaminant at boundaries only. So one face takes in air, and gives off the same mass of
/// pure contaminant: that adds no volume, and is the release rate while the contaminant is dilute.
void buildContaminantSource(const Part& part, CaseAssembly& assembly)
{
    const Entity& source = part.getEntity();
    const int cell = assembly.cellAt(part.getTransform().getTranslation());
    require(!assembly.isInBody(cell), "it lies inside a solid.");
    const Rectangle outlet = openSideOf(cell, assembly);
    const Schedule release = releaseOf(source);
    CompositeRegion& object = assembly.addEquipment(CaseAssembly::labelOf(part),
                                                    {.supplies = {outlet},
                                                     .returns = {outlet.reversed()},
                                                     .flow = release.value / assembly.plan.physics.fluid.density});
    assembly.scheduleFlow(object, release);
    FixConcentration& pure = assembly.attach<FixConcentration>(object);
    pure.concentrationType = FixConcentration::Type::Concentration;
    pure.concentrationName = contaminantName(source);
    pure.value = 1;
}

} // namespace

Translators sourceTranslators()
{
    return {
        {.type = Heat_Source_t, .plan = planHeatSource, .build = buildHeatSource, .report = reportHeatSource},
        {.type = Porous_Block_t, .plan = planPorousBlock, .build = buildPorousBlock, .report = reportPorousBlock},
        {.type = Contaminant_Source_t, .plan = planContaminantSource, .build = buildContaminantSource},
    };
}

} // namespace CFDGenerator
