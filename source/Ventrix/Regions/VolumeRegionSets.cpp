// The operations that change a volume region's list of cells.

#include "Foundation/Profiling/ProfileScope.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/Gather.h"
#include "Ventrix/Regions/SortedLists.h"
#include "Ventrix/Regions/VolumeRegion.h"

namespace Ventrix {

namespace {

/// Works in place, and touches only the part of the list within the range of the other.
void subtractCells(std::vector<int>& cells, std::span<const int> other)
{
    const Profiling::ProfileScope section("SubtractVolumeRegion");
    if (!rangesOverlap(cells, other))
        return;
    const auto first = std::ranges::lower_bound(cells, other.front());
    const auto last = std::ranges::upper_bound(cells, other.back());
    AscendingLookUp lookUp(other, cells.front());
    auto kept = first;
    for (auto cell = first; cell != last; ++cell)
        if (!lookUp.contains(*cell))
            *kept++ = *cell;
    cells.erase(kept, last);
}

/// Takes a new cell list whose entry i stems from the old entry `sources[i]`.
void replaceCells(VolumeRegion& region, std::vector<int> cells, std::span<const int> sources)
{
    const std::size_t count = region.cells.size();
    for (std::vector<float>& values : region.cellArrays)
        followItems(count, sources, values);
    auto& [x, y, z] = region.directionLists;
    followItems(count, sources, region.materialNormals, x, y, z);

    BitSet flags(region.cellFlags.size() == count && count > 0 ? sources.size() : 0);
    for (std::size_t i = 0; i < flags.size(); ++i)
        flags.set(i, region.cellFlags[sources[i]]);
    region.cellFlags = std::move(flags);
    region.cells = std::move(cells);
}

} // namespace

void VolumeRegion::SubtractRegion(const Region& other)
{
    if (const VolumeRegion* region = other.asVolume())
        subtractCells(cells, region->cells);
}

void VolumeRegion::Subtract(const Region& other)
{
    if (const CompositeRegion* composite = other.asComposite()) {
        std::vector<VolumeRegion*> members;
        composite->CollectVolumeRegions(members, true);
        subtractCells(cells, sortedUnion(members, &VolumeRegion::cells));
    } else {
        SubtractRegion(other);
    }
}

void VolumeRegion::RemoveItems(const BitSet& flags, std::span<const Region* const> exempt)
{
    if (!isAmong(exempt))
        std::erase_if(cells, [&](int cell) { return flags[cell]; });
}

void VolumeRegion::AddRegion(const Region& other)
{
    const VolumeRegion* region = other.asVolume();
    if (!region)
        return;
    std::vector<int> merged;
    merged.reserve(cells.size() + region->cells.size());
    std::ranges::set_union(cells, region->cells, std::back_inserter(merged));
    cells = std::move(merged);
}

void VolumeRegion::IntersectRegion(const Region& other)
{
    if (const VolumeRegion* region = other.asVolume())
        std::erase_if(cells, [&](int cell) { return !std::ranges::binary_search(region->cells, cell); });
}

bool VolumeRegion::IntersectsRegion(const Region& other) const
{
    const VolumeRegion* region = other.asVolume();
    if (!region)
        return false;
    const Profiling::ProfileScope section("IntersectsVolumeRegion");
    return haveCommonItem(cells, region->cells);
}

std::unique_ptr<VolumeRegion> VolumeRegion::IntersectAndSplit(Region& other, bool moveFromOther)
{
    VolumeRegion* region = other.asVolume();
    if (!region)
        return nullptr;
    const Profiling::ProfileScope section("IntersectAndSplitVolumeRegion");
    if (!rangesOverlap(cells, region->cells))
        return nullptr;

    std::vector<int> common;
    std::ranges::set_intersection(within(cells, region->cells), within(region->cells, cells),
                                  std::back_inserter(common));
    if (common.empty())
        return nullptr;
    subtractCells(cells, common);
    if (moveFromOther)
        subtractCells(region->cells, common);
    return std::unique_ptr<VolumeRegion>(new VolumeRegion(*this, std::move(common)));
}

bool VolumeRegion::HasSameItems(const Region& other) const
{
    const VolumeRegion* region = other.asVolume();
    return region && cells == region->cells;
}

bool VolumeRegion::Equals(const Region& other) const
{
    return HasSameItems(other) && Region::Equals(other);
}

void VolumeRegion::Reset(const Renumbering& map)
{
    std::vector<int> kept, sources;
    for (int i = 0; i < size(); ++i) {
        if (const int cell = map.cells[cells[i]]; cell >= 0) {
            kept.push_back(cell);
            sources.push_back(i);
        }
    }
    replaceCells(*this, std::move(kept), sources);
}

void VolumeRegion::ExpandItems(const Refinement& refinement)
{
    std::vector<int> expanded, sources;
    for (int i = 0; i < size(); ++i) {
        for (const int child : refinement.cells.childrenOf(cells[i])) {
            expanded.push_back(child);
            sources.push_back(i);
        }
    }
    // The stored corrections belong to the faces of the old cells.
    release(directionLists);
    replaceCells(*this, std::move(expanded), sources);
}

} // namespace Ventrix
