// The operations that change a face region's list of faces.

#include "Foundation/Profiling/ProfileScope.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Regions/CompositeRegion.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/Gather.h"
#include "Ventrix/Regions/SortedLists.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace Ventrix {

namespace {

using FaceAndCell = std::pair<int, int>;

/// Removes the entries for which `drop(face, cell)` holds, visiting them in order.
template <class Predicate>
void dropFaces(FaceRegion& region, Predicate drop)
{
    std::size_t kept = 0;
    for (std::size_t i = 0; i < region.faces.size(); ++i) {
        if (drop(region.faces[i], region.cells[i]))
            continue;
        region.faces[kept] = region.faces[i];
        region.cells[kept] = region.cells[i];
        ++kept;
    }
    region.faces.resize(kept);
    region.cells.resize(kept);
}

void dropFaceNumbers(FaceRegion& region, std::span<const int> ascendingFaces)
{
    const Profiling::ProfileScope section("SubtractFaceRegion");
    if (!rangesOverlap(region.faces, ascendingFaces))
        return;
    AscendingLookUp other(ascendingFaces, region.faces.front());
    dropFaces(region, [&](int face, int) { return other.contains(face); });
}

std::vector<int> stableOrder(const std::vector<int>& keys)
{
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    std::ranges::stable_sort(order, {}, [&](int i) { return keys[i]; });
    return order;
}

void sortBy(FaceRegion& region, const std::vector<int>& keys)
{
    if (!std::ranges::is_sorted(keys))
        followItems(keys.size(), stableOrder(keys), region.faces, region.cells);
}

std::vector<FaceAndCell> sortedPairs(const FaceRegion& region)
{
    std::vector<FaceAndCell> pairs(region.faces.size());
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {region.faces[i], region.cells[i]};
    if (!std::ranges::is_sorted(pairs))
        std::ranges::sort(pairs);
    return pairs;
}

/// A face list under construction, with the old position of each entry.
struct NewFaces {
    std::vector<int> faces, cells, sources;

    void add(int face, int cell, std::size_t source)
    {
        faces.push_back(face);
        cells.push_back(cell);
        sources.push_back(static_cast<int>(source));
    }
};

} // namespace

// Order ---------------------------------------------------------------------------------------------------------------

void FaceRegion::SortByFace()
{
    sortBy(*this, faces);
}

void FaceRegion::SortByCell()
{
    sortBy(*this, cells);
}

void FaceRegion::SortAllByFace()
{
    if (std::ranges::is_sorted(faces))
        return;
    const std::vector<int> order = stableOrder(faces);
    replaceFaces(gathered(faces, order), gathered(cells, order), order);
}

void FaceRegion::replaceFaces(std::vector<int> newFaces, std::vector<int> newCells, std::span<const int> sources)
{
    followItems(faces.size(), sources, faceTemperatures, faceValues, faceBoundarySources, openAreaFractions,
                faceEnvironments, faceNormals);
    faces = std::move(newFaces);
    cells = std::move(newCells);
}

void FaceRegion::KeepFaces(std::span<const int> positions)
{
    if (positions.size() == faces.size())
        return;
    for (BitSet* flags : {&faceOpenFlags, &firstOwnerFlags}) {
        BitSet kept(flags->size() == faces.size() ? positions.size() : 0);
        for (std::size_t i = 0; i < kept.size(); ++i)
            kept.set(i, flags->test(positions[i]));
        *flags = std::move(kept);
    }
    followItems(faces.size(), positions, faceFlows, faceVelocities[0], faceVelocities[1], faceVelocities[2],
                entryIndices);
    replaceFaces(gathered(faces, positions), gathered(cells, positions), positions);
}

int FaceRegion::FindFace(int face, int cell, int hint) const
{
    if (const int next = hint + 1; next >= 0 && next < size() && faces[next] == face && cells[next] == cell)
        return next;
    for (int i = static_cast<int>(std::ranges::lower_bound(faces, face) - faces.begin());
         i < size() && faces[i] == face; ++i)
        if (cells[i] == cell)
            return i;
    return -1;
}

// Set operations ------------------------------------------------------------------------------------------------------

void FaceRegion::SubtractRegion(const Region& other)
{
    if (const FaceRegion* region = other.asFace())
        dropFaceNumbers(*this, region->faces);
}

void FaceRegion::Subtract(const Region& other)
{
    if (const VolumeRegion* volume = other.asVolume()) {
        dropFaces(*this, [&](int, int cell) { return std::ranges::binary_search(volume->cells, cell); });
        SortByFace();
    } else if (const CompositeRegion* composite = other.asComposite()) {
        std::vector<FaceRegion*> members;
        composite->CollectFaceRegions(members, true);
        dropFaceNumbers(*this, sortedUnion(members, &FaceRegion::faces));
    } else {
        SubtractRegion(other);
    }
}

void FaceRegion::RemoveItems(const BitSet& cellFlags, std::span<const Region* const> exempt)
{
    if (!isAmong(exempt))
        dropFaces(*this, [&](int, int cell) { return cellFlags[cell]; });
}

void FaceRegion::AddRegion(const Region& other)
{
    const FaceRegion* region = other.asFace();
    if (!region)
        return;
    std::vector<FaceAndCell> merged;
    std::ranges::set_union(sortedPairs(*this), sortedPairs(*region), std::back_inserter(merged));
    faces.resize(merged.size());
    cells.resize(merged.size());
    for (std::size_t i = 0; i < merged.size(); ++i)
        std::tie(faces[i], cells[i]) = merged[i];
}

void FaceRegion::IntersectRegion(const Region& other)
{
    if (const FaceRegion* region = other.asFace())
        dropFaces(*this, [&](int face, int) { return !std::ranges::binary_search(region->faces, face); });
    else if (const VolumeRegion* volume = other.asVolume())
        dropFaces(*this, [&](int, int cell) { return !std::ranges::binary_search(volume->cells, cell); });
}

bool FaceRegion::IntersectsRegion(const Region& other) const
{
    if (const FaceRegion* region = other.asFace())
        return haveCommonItem(faces, region->faces);
    if (const VolumeRegion* volume = other.asVolume())
        return haveCommonItem(sortedCopy(cells), sortedCopy(volume->cells));
    return false;
}

bool FaceRegion::HasSameItems(const Region& other) const
{
    const FaceRegion* region = other.asFace();
    return region && faces == region->faces && cells == region->cells;
}

bool FaceRegion::Equals(const Region& other) const
{
    return HasSameItems(other) && Region::Equals(other);
}

void FaceRegion::UpdateItemBits(BitSet& claimedFaces)
{
    firstOwnerFlags.assign(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        firstOwnerFlags.set(i, !claimedFaces[faces[i]]);
        claimedFaces.set(faces[i]);
    }
}

// Changes of the grid. Each ends in ascending order, which the set operations and `FindFace` rely on. -----------------

// A face that keeps its cell but has no new number is refused before anything is moved, so that the region is left
// whole where a refusal half-way through would leave its lists and its per-face values out of step.
void FaceRegion::Reset(const Renumbering& map)
{
    NewFaces kept;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (map.cells[cells[i]] < 0)
            continue;
        if (map.faces[faces[i]] < 0)
            throw std::runtime_error("Missing face index in FaceRegion::Reset");
        kept.add(map.faces[faces[i]], map.cells[cells[i]], i);
    }
    replaceFaces(std::move(kept.faces), std::move(kept.cells), kept.sources);
    SortAllByFace();
}

void FaceRegion::MapItems(const Renumbering& map, const ComputationalGrid& oldGrid)
{
    NewFaces kept;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const int other = oldGrid.neighbourAcrossFace(faces[i], cells[i]);
        if (map.cells[cells[i]] < 0 || (other >= 0 && map.cells[other] < 0))
            continue;
        if (map.faces[faces[i]] < 0)
            throw std::runtime_error("Missing face index in FaceRegion::MapItems");
        kept.add(map.faces[faces[i]], map.cells[cells[i]], i);
    }
    replaceFaces(std::move(kept.faces), std::move(kept.cells), kept.sources);
    SortAllByFace();
}

void FaceRegion::ExpandItems(const Refinement& refinement)
{
    NewFaces expanded;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        const std::span<const int> childCells = refinement.cells.childrenOf(cells[i]);
        for (const int face : refinement.faces.childrenOf(faces[i])) {
            const FaceCells beside = grid->faceCells(face);
            const auto cell = std::ranges::find_if(
                childCells, [&](int child) { return child == beside.low || child == beside.high; });
            if (cell != childCells.end())
                expanded.add(face, *cell, i);
        }
    }
    replaceFaces(std::move(expanded.faces), std::move(expanded.cells), expanded.sources);
    SortAllByFace();
}

} // namespace Ventrix
