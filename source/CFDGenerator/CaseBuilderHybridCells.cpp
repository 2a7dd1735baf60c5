// Bodies whose surfaces cut the cells.
#include "CFDGenerator/CaseBuilder.h"

#include "CFDGenerator/HybridCellCutter.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Project/FeatureSettings.h"
#include "Ventrix/Project/Project.h"
#include "Ventrix/Regions/RegionCntrl.h"

namespace CFDGenerator {

using namespace Ventrix;

void CaseBuilder::addHybridCells(const CompositeRegion& object, std::span<const CFDGeometry::Triangle> triangles)
{
    // The structured grid would pass the air through the solid's own cells, with no film between the two.
    const bool isStructured = grid_.kind() == GridKind::Structured;
    if (isStructured && object.GetMember(0)->has(RegionAttributeType::Material))
        return;
    HybridCellSettings& settings = project_->features().hybridCells;
    settings.enabled = settings.excludeFlowBoundaries = settings.adjustFriction = true;
    settings.useHybridCellRegions = false;
    settings.adjustResistanceBoundaries = isStructured;

    HybridCellCntrl& control = *project_->GetHybridCellCntrl();
    const int number = static_cast<int>(control.objectSurfaces.size());
    const TriangularMeshSurface& surface = control.objectSurfaces.emplace_back(triangles, vertexTolerance);
    control.objectSurfaceIds.push_back(object.regionId);
    std::vector<CFDGeometry::Triangle> merged;
    for (int triangle = 0; triangle < std::ssize(surface.faces); ++triangle)
        merged.push_back(surface.triangleGeometry(triangle));
    const CFDGeometry::ClosedSurface body(std::move(merged));

    for (const int cell : cutter_.cellsTouching(body.bounds()))
        if (std::optional<HybridCell> record = cutHybridCell(body, grid_.cellBounds(cell))) {
            record->cell = cell;
            record->surface = number;
            control.hybridCells.push_back(std::move(*record));
        }
}

void CaseBuilder::buildHybridCells()
{
    if (HybridCellCntrl* control = project_->GetHybridCellCntrl(); control && control->buildsOwnRegions())
        Project(project_->GetStore()).BuildHybridCells();
}

/// A cell that belongs to a body which is left in stair steps has no air, whatever else cuts it.
void CaseBuilder::dropCoveredHybridCells()
{
    HybridCellCntrl* control = project_->GetHybridCellCntrl();
    if (!control)
        return;
    BitSet covered(grid_.cellCount());
    for (const VolumeRegion* body : project_->GetRegionCntrl().volumeRegions)
        if ((body->IsBlocked() || body->has(RegionAttributeType::Material)) &&
            std::ranges::count(control->objectSurfaceIds, body->regionId) == 0)
            for (const int cell : body->cells)
                covered.set(cell);
    std::erase_if(control->hybridCells, [&](const HybridCell& record) { return covered[record.cell]; });
    control->rebuildCellIndex();
}

} // namespace CFDGenerator
