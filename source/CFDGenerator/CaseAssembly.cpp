#include "CFDGenerator/CaseAssembly.h"

#include "CFDGenerator/Fingerprint.h"
#include "CFDGenerator/Placement.h"
#include "Ventrix/Attributes/Controls/CurveControl.h"
#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"

namespace CFDGenerator {

using namespace Ventrix;

namespace {

std::vector<Region*> regionsOf(Region& object)
{
    std::vector<Region*> regions;
    object.CollectRegions(regions);
    return regions;
}

} // namespace

CaseAssembly::CaseAssembly(const ProjectData::ProjectStore& store, const GridLayout& layout, const CasePlan& casePlan)
    : CaseBuilder(store, layout, casePlan.physics, casePlan.numerics), plan(casePlan)
{
}

void CaseAssembly::translate()
{
    forEachTranslation(plan.model, [&](const Translator& translator, const Part& part) {
        if (translator.build)
            findings.guard(part.getEntity(), "Not Gridded", [&] { translator.build(part, *this); });
    });
}

Label CaseAssembly::labelOf(const Part& part, int partType)
{
    return {part.getEntity().getName(), regionIdOf(part.getEntity().getID()), partType};
}

Region* CaseAssembly::regionOf(const Entity& entity)
{
    const auto& members = project().GetRegionCntrl().topRegion().GetMembers();
    for (; objectsListed_ < members.size(); ++objectsListed_)
        objects_.emplace(members[objectsListed_]->regionId, members[objectsListed_].get());
    const auto found = objects_.find(regionIdOf(entity.getID()));
    return found == objects_.end() ? nullptr : found->second;
}

std::vector<int> CaseAssembly::cellsOf(const Part& part) const
{
    std::vector<int> cells = cutter().cellsIn(boundsOf(part));
    if (!isAlignedBox(part))
        std::erase_if(cells, [&](int cell) { return !part.contains(grid().cellCentre(cell)); });
    return cells;
}

int CaseAssembly::cellAt(const Point& point) const
{
    // A point on a grid line lies in the cell above it, as the grid's search puts one exactly on it, and so does one
    // within the tolerance of positions below it: else the cell would turn on how the coordinates of the point and of
    // the line came out rounded. A zoom-in, whose points and lines are its source's less its offset, read a sensor on
    // a line in the cell beside its source's, on cells of 0.05 m a sixth of the heat's rise away.
    const Point at = plan.domain.clamp(point + Vector{positionTolerance, positionTolerance, positionTolerance});
    int found = -1;
    double nearest = HUGE_VAL;
    const auto consider = [&](int cell) {
        const double distance = vectorLength(grid().cellBounds(cell).clamp(at) - at);
        if (!isHollow(cell) && distance < nearest && distance < 0.5 * grid().minCellWidth(cell)) {
            nearest = distance;
            found = cell;
        }
    };
    if (const int cell = grid().findCell(at, {.includeDummy = true}); cell >= 0) {
        consider(cell);
        std::vector<int> neighbours;
        grid().cellNeighbours(cell, neighbours);
        std::ranges::for_each(neighbours, consider);
    }
    require(found >= 0, "it lies inside a hollow body, where nothing is solved.");
    return found;
}

CurveControl& CaseAssembly::addCurve(const std::string& name, const EntityModel::Curve& points, double scale)
{
    CurveControl& control = addAttribute<CurveControl>(name);
    for (const auto [x, y] : points)
        control.curve.append(static_cast<float>(x), static_cast<float>(y / scale));
    control.controlVariable.lookupType = LookupType::Fixed;
    control.controlVariable.underRelaxation = 1; // the input is relaxed at every look-up, and would lag
    return control;
}

int CaseAssembly::addSchedule(const std::string& name, const Schedule& schedule)
{
    if (schedule.curve.empty())
        return -1;
    CurveControl& control = addCurve(name, schedule.curve, schedule.value);
    control.controlVariable.lookupType = LookupType::TimeInterval; // the mean over each step keeps the totals
    return control.index;
}

void CaseAssembly::scheduleHeat(Region& object, const Schedule& schedule)
{
    const int curve = addSchedule(object.name, schedule);
    for (Region* region : regionsOf(object))
        if (Heat* heat = region->attribute<Heat>())
            heat->transientCurve = curve;
}

void CaseAssembly::scheduleFlow(Region& object, const Schedule& schedule)
{
    const int curve = addSchedule(object.name, schedule);
    for (Region* region : regionsOf(object))
        if (FixFlow* flow = region->attribute<FixFlow>(); flow && flow->option != FixFlowOption::Coupling)
            flow->transientCurve = curve;
}

} // namespace CFDGenerator
