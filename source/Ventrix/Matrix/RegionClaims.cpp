// Which region fills each cell, and which acts on each face, where several cover it.

#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <ranges>

namespace Ventrix {

namespace {

/// A flag for each side of every face.
class FaceSideClaims {
public:
    explicit FaceSideClaims(const ComputationalGrid& grid)
        : grid_(grid), claimed_(2 * static_cast<std::size_t>(grid.faceCount()))
    {
    }

    /// False when that side of the region's face was taken already.
    bool claim(const FaceRegion& region, int position)
    {
        const int face = region.faces[position];
        const std::size_t side =
            2 * static_cast<std::size_t>(face) + (grid_.faceSign(face, region.cells[position]) > 0);
        const bool free = !claimed_[side];
        claimed_.set(side);
        return free;
    }

private:
    const ComputationalGrid& grid_;
    BitSet claimed_;
};

/// Fixed flows come before the openings and resistances that lie on the same faces.
void yieldToFixedFlows(RegionCntrl& regions, int faceCount)
{
    using Type = RegionAttributeType;
    BitSet claimed(faceCount);
    regions.updateRegionFaceLists(claimed);
    for (FaceRegion* region : regions.faceRegions)
        if (region->has(Type::FixPressure) || (region->has(Type::FaceResistance) && !region->has(Type::FlowNetwork)))
            for (int i = 0; i < region->size(); ++i)
                region->firstOwnerFlags.set(i, !claimed[region->faces[i]]);
}

/// A plate does not act where a later solid has swallowed it.
void buryThinSolids(const RegionCntrl& regions, int cellCount)
{
    if (regions.thinSolidRegions.empty())
        return;
    std::vector<int> solidOfCell(cellCount, -1);
    for (const VolumeRegion* solid : regions.type1MaterialRegions)
        for (const int cell : solid->cells)
            solidOfCell[cell] = solid->index;
    for (const CompositeRegion* plate : regions.thinSolidRegions) {
        const auto [first, second, middle] = plate->GetThinSolidFaces();
        if (!first || !second || !middle || first->outsideSurface || second->outsideSurface ||
            first->size() != second->size())
            continue;
        // A middle of fewer faces than its sides (not one that the model builds) is read no further than it goes.
        for (int i = 0; i < std::min(first->size(), middle->size()); ++i)
            if (const int solid = solidOfCell[first->cells[i]];
                solid == solidOfCell[second->cells[i]] && solid > plate->index)
                middle->firstOwnerFlags.reset(i);
    }
}

void resolveWalls(const RegionCntrl& regions, const ComputationalGrid& grid)
{
    FaceSideClaims friction(grid);
    for (FaceRegion* wall : regions.frictionFaceRegions | std::views::reverse)
        for (int i = 0; i < wall->size(); ++i)
            if (!grid.isFlowCell(wall->cells[i]) || !friction.claim(*wall, i))
                wall->firstOwnerFlags.reset(i);

    FaceSideClaims exposure(grid);
    for (const FaceRegion* wall : regions.frictionFaceRegions)
        if (wall->has(RegionAttributeType::Environment))
            for (int i = 0; i < wall->size(); ++i)
                exposure.claim(*wall, i);
    for (FaceRegion* surface : regions.outsideBlockedFaceRegions | std::views::reverse)
        for (int i = 0; i < surface->size(); ++i)
            if (!exposure.claim(*surface, i))
                surface->firstOwnerFlags.reset(i);
}

void resolveSolids(const RegionCntrl& regions, int cellCount)
{
    BitSet claimed(cellCount);
    for (VolumeRegion* solid : regions.type1MaterialRegions | std::views::reverse) {
        solid->cellFlags.resize(solid->size(), true);
        for (int i = 0; i < solid->size(); ++i) {
            if (claimed[solid->cells[i]])
                solid->cellFlags.reset(i);
            claimed.set(solid->cells[i]);
        }
    }
}

/// The regions that make up one model object; none when `top` is only a part of one.
std::vector<Region*> regionsOfObject(const CompositeRegion& top)
{
    const bool identified = top.regionId != RegionId{};
    std::vector<Region*> group;
    if (identified && top.parent && top.parent->regionId == top.regionId)
        return group;
    for (const auto& member : top.GetMembers()) {
        if (identified && member->regionId != top.regionId)
            continue;
        if (const CompositeRegion* part = member->asComposite(); !part)
            group.push_back(member.get());
        else if (identified)
            for (const auto& inner : part->GetMembers())
                group.push_back(inner.get());
    }
    return group;
}

/// Only the faces that touch an object's material count for its surface temperatures.
void restrictFaceRegionsToVolumes(const CompositeRegion& object, ComputationalGrid& grid)
{
    const std::vector<Region*> group = regionsOfObject(object);
    const auto markVolumes = [&](bool marked) {
        bool any = false;
        for (const Region* region : group)
            if (const VolumeRegion* volume = region->asVolume(); volume && volume->has(RegionAttributeType::Material)) {
                grid.setCellsMarked(volume->cells, marked);
                any = true;
            }
        return any;
    };
    if (!markVolumes(true))
        return;
    for (Region* region : group)
        if (FaceRegion* surface = region->asFace())
            for (int i = 0; i < surface->size(); ++i)
                if (!grid.bordersMarkedCell(surface->faces[i], surface->cells[i]))
                    surface->faceOpenFlags.reset(i);
    markVolumes(false);
}

} // namespace

void SolutionMatrix::classifyCells()
{
    materialRuns.clear();
    for (const VolumeRegion* region : project.GetRegionCntrl().volumeRegions) {
        if (Material* material = region->attribute<Material>()) {
            for (const int cell : region->cells) {
                cellMaterials[cell] = material;
                if (material->isSolid())
                    computationalGrid.solidCells().set(cell);
            }
        } else if (region->IsBlocked()) {
            for (const int cell : region->cells)
                computationalGrid.dummyCells().set(cell);
        }
    }
}

void SolutionMatrix::closeBlockingFaces(const std::function<void(int, int)>& markWall)
{
    for (const FaceRegion* region : project.GetRegionCntrl().faceRegions) {
        if (!region->IsBlocked())
            continue;
        const bool isWall = !region->has(RegionAttributeType::FixFlow);
        for (int i = 0; i < region->size(); ++i) {
            computationalGrid.setFaceOpen(region->faces[i], false);
            if (isWall)
                markWall(region->faces[i], region->cells[i]);
        }
    }
}

void SolutionMatrix::initRegionActiveFlags()
{
    RegionCntrl& regions = project.GetRegionCntrl();
    for (FaceRegion* region : regions.faceRegions)
        region->firstOwnerFlags.assign(region->size(), true);
    yieldToFixedFlows(regions, computationalGrid.faceCount());
    buryThinSolids(regions, GetCellCount());
    for (VolumeRegion* solid : regions.type1MaterialRegions)
        solid->cellFlags.assign(solid->size(), true);
}

void SolutionMatrix::resolveOverlappingRegions()
{
    const RegionCntrl& regions = project.GetRegionCntrl();
    for (FaceRegion* region : regions.faceRegions) {
        region->firstOwnerFlags.resize(region->size(), true);
        region->faceOpenFlags.assign(region->size(), true);
    }
    resolveWalls(regions, computationalGrid);
    resolveSolids(regions, GetCellCount());
    for (const CompositeRegion* object : regions.compositeRegions)
        restrictFaceRegionsToVolumes(*object, computationalGrid);
}

} // namespace Ventrix
