#include "Ventrix/HybridCells/HybridCellCntrl.h"

#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <algorithm>

namespace Ventrix {
namespace {

/// Without those that have no new number.
std::vector<int> renumbered(const std::vector<int>& items, std::span<const int> map)
{
    std::vector<int> kept;
    for (const int item : items)
        if (map[item] >= 0)
            kept.push_back(map[item]);
    return kept;
}

SplitFaceLists renumbered(const SplitFaceLists& source, const Renumbering& map)
{
    SplitFaceLists own;
    for (int dir = 0; dir < 3; ++dir)
        for (const SplitFace& split : source.splitFaces[dir])
            if (map.faces[split.newFace] >= 0)
                own.splitFaces[dir].push_back({split.face < 0 ? -1 : map.faces[split.face], map.cells[split.lowCell],
                                               map.cells[split.highCell], map.faces[split.newFace], split.area});
    for (const auto& [face, fraction] : source.extendedFaces)
        if (map.faces[face] >= 0)
            own.extendedFaces.emplace_back(map.faces[face], fraction);
    own.highLowFaces = renumbered(source.highLowFaces, map.faces);
    for (const std::vector<int>& set : source.duplicateSets)
        if (std::vector<int> faces = renumbered(set, map.faces); !faces.empty())
            own.duplicateSets.push_back(std::move(faces));
    return own;
}

} // namespace

ComputationalGrid& HybridCellCntrl::grid() const
{
    return *project_.GetComputationalGridPtr();
}

HybridCell* HybridCellCntrl::firstRecordOf(int cell)
{
    const auto found = cellIndex.find(cell);
    return found == cellIndex.end() ? nullptr : &hybridCells[found->second.front()];
}

std::vector<CFDGeometry::Triangle> HybridCellCntrl::trianglesOf(const HybridCell& record) const
{
    return objectSurfaces[record.surface].triangleGeometries(record.triangles);
}

void HybridCellCntrl::clear()
{
    static_cast<SplitFaceLists&>(*this) = {};
    splitFaceValues = {};
    ownCellRegions.clear();
    hybridCells.clear();
    cellIndex.clear();
    objectSurfaces.clear();
    objectSurfaceIds.clear();
    hostedCells.clear();
    hostedValues.clear();
    smallGapCells.clear();
    mergeTargets.clear();
}

void HybridCellCntrl::rebuildCellIndex()
{
    cellIndex.clear();
    for (int position = 0; const HybridCell& record : hybridCells)
        cellIndex[record.cell].push_back(position++);
}

void HybridCellCntrl::removeInactiveHybridCells()
{
    std::vector<int> positions;
    for (int next = 0; const HybridCell& record : hybridCells)
        positions.push_back(record.active ? next++ : -1);
    std::erase_if(hybridCells, [](const HybridCell& record) { return !record.active; });
    hostedCells = renumbered(hostedCells, positions);
    // The regions list records by position too: left alone, their items would name the records that moved up.
    for (HybridCellRegion* region : project_.GetRegionCntrl().hybridCellRegions)
        region->items = renumbered(region->items, positions);
    rebuildCellIndex();
    attachRegions();
}

std::vector<int> HybridCellCntrl::copyForDomain(const HybridCellCntrl& source, const Renumbering& map)
{
    clear();
    std::vector<int> positions;
    for (const HybridCell& record : source.hybridCells) {
        const int cell = map.cells[record.cell];
        positions.push_back(cell < 0 ? -1 : static_cast<int>(hybridCells.size()));
        if (cell < 0)
            continue;
        HybridCell& own = hybridCells.emplace_back(record);
        own.cell = cell;
        own.otherPartCell = record.otherPartCell < 0 ? -1 : map.cells[record.otherPartCell];
    }
    rebuildCellIndex();
    smallGapCells = renumbered(source.smallGapCells, map.cells);
    static_cast<SplitFaceLists&>(*this) = renumbered(source, map);
    return positions;
}

void HybridCellCntrl::attachRegions()
{
    for (HybridCellRegion* region : project_.GetRegionCntrl().hybridCellRegions)
        region->setControl(*this);
}

} // namespace Ventrix
