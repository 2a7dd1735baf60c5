#include "CFDGenerator/Overlaps.h"

#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <ranges>
#include <stdexcept>

namespace CFDGenerator {

using namespace Ventrix;

namespace {

using Type = RegionAttributeType;

struct BodyCells {
    BitSet taken;
    BitSet hollow;
};

BodyCells settleBodies(const RegionCntrl& regions, int cellCount)
{
    BitSet taken(cellCount), hollow(cellCount);
    for (VolumeRegion* body : regions.volumeRegions | std::views::reverse) {
        const bool isHollow = body->IsBlocked() && !body->has(Type::Material);
        if (!isHollow && !body->has(Type::Material))
            continue;
        std::erase_if(body->cells, [&](int cell) { return taken[cell]; });
        for (const int cell : body->cells) {
            taken.set(cell);
            hollow.set(cell, isHollow);
        }
    }
    for (VolumeRegion* region : regions.volumeRegions)
        if (!region->IsBlocked())
            std::erase_if(region->cells, [&](int cell) { return hollow[cell]; });
    return {std::move(taken), std::move(hollow)};
}

/// Whether a heat has cells or faces left to act on.
bool hasPlaceForHeat(const Region& region, const BitSet& bodyCells)
{
    const CompositeRegion* object = region.asComposite();
    if (!object)
        return region.GetNumberOfLocalItems() > 0;
    const auto touchesAir = [&](const FaceRegion* surface) {
        return std::ranges::any_of(surface->cells, [&](int cell) { return !bodyCells[cell]; });
    };
    return object->IsSupplyReturnPath() || object->HasResistanceHeat() || !object->HasSurfaceHeat() ||
           std::ranges::any_of(object->HeatedSurfaces(), touchesAir);
}

bool makesHole(const FaceRegion& region)
{
    return region.HasFlowAttribute() || region.has(Type::Glazing);
}

/// The sides of faces through which air or light passes.
class Holes {
public:
    Holes(const RegionCntrl& regions, const ComputationalGrid& grid)
        : grid_(grid), sides_{BitSet(grid.faceCount()), BitSet(grid.faceCount())}
    {
        for (const FaceRegion* region : regions.faceRegions) {
            if (!makesHole(*region))
                continue;
            for (int i = 0; i < region->size(); ++i) {
                const int face = region->faces[i], side = grid.faceSide(face, region->cells[i]);
                sides_[side].set(face);
                if (!region->IsFlowBoundary())
                    sides_[1 - side].set(face);
            }
        }
    }

    bool at(int face, int cell) const { return sides_[grid_.faceSide(face, cell)][face]; }
    bool onEitherSide(int face) const { return sides_[0][face] || sides_[1][face]; }

private:
    const ComputationalGrid& grid_;
    std::array<BitSet, 2> sides_;
};

BitSet facesOfPlates(const RegionCntrl& regions, int faceCount)
{
    BitSet plates(faceCount);
    for (const FaceRegion* region : regions.faceRegions)
        if (region->parent->IsThinSolid())
            for (const int face : region->faces)
                plates.set(face);
    return plates;
}

template <class Drops>
void dropFaces(FaceRegion& region, Drops drops)
{
    std::vector<int> kept;
    for (int i = 0; i < region.size(); ++i)
        if (!drops(region.faces[i], region.cells[i]))
            kept.push_back(i);
    if (std::ssize(kept) < region.size())
        region.KeepFaces(kept);
}

} // namespace

void settleOverlaps(RegionCntrl& regions, const ComputationalGrid& grid)
{
    const auto [taken, hollow] = settleBodies(regions, grid.cellCount());
    const Holes holes(regions, grid);
    for (FaceRegion* region : regions.faceRegions) {
        if (makesHole(*region))
            continue;
        // The three regions of a thin plate keep the same faces.
        if (region->parent->IsThinSolid())
            dropFaces(*region, [&](int face, int) { return holes.onEitherSide(face); });
        else if (region->IsBlocked())
            dropFaces(*region, [&](int face, int cell) { return holes.at(face, cell) || hollow[cell]; });
    }

    const BitSet plates = facesOfPlates(regions, grid.faceCount());
    for (FaceRegion* region : regions.faceRegions)
        if (region->has(Type::Heat) && !region->HasFlowAttribute() && !region->parent->IsThinSolid())
            dropFaces(*region, [&](int face, int) { return plates[face]; });

    for (const Region* region : regions.allRegions)
        if (region->has(Type::Heat) && !hasPlaceForHeat(*region, taken))
            throw std::runtime_error(region->pathName() + " is covered by other objects, so its heat would be lost.");
}

} // namespace CFDGenerator
