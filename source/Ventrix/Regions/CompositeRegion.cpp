#include "Ventrix/Regions/CompositeRegion.h"

#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/VolumeRegion.h"

#include <algorithm>

namespace Ventrix {

namespace {

/// Visits the face members that are no outside surfaces, and with `recursive` those of nested composites too.
template <class Visit>
void forEachInnerFace(const CompositeRegion& composite, bool recursive, Visit&& visit)
{
    for (const auto& member : composite.GetMembers()) {
        if (FaceRegion* face = member->asFace(); face && !face->outsideSurface)
            visit(*face);
        else if (const CompositeRegion* nested = member->asComposite(); nested && recursive)
            forEachInnerFace(*nested, true, visit);
    }
}

float sumOfInnerFaces(const CompositeRegion& composite, bool recursive, float FaceRegion::*area)
{
    double sum = 0;
    forEachInnerFace(composite, recursive, [&](const FaceRegion& face) { sum += face.*area; });
    return static_cast<float>(sum);
}

} // namespace

CompositeRegion::CompositeRegion(std::string regionName) : Region(RegionKind::Composite)
{
    name = std::move(regionName);
    monitorSum = MonitorSum::Add;
}

CompositeRegion::CompositeRegion(const CompositeRegion& other)
    : Region(other), keptOutOfJouleHeating(other.keptOutOfJouleHeating)
{
    CopyMembers(other);
}

CompositeRegion::~CompositeRegion() = default;

std::unique_ptr<Region> CompositeRegion::Clone() const
{
    return std::make_unique<CompositeRegion>(*this);
}

// Members -------------------------------------------------------------------------------------------------------------

Region& CompositeRegion::AddMember(std::unique_ptr<Region> member)
{
    member->parent = this;
    return *members_.emplace_back(std::move(member));
}

std::unique_ptr<Region> CompositeRegion::RemoveMember(const Region& member)
{
    const auto found = std::ranges::find(members_, &member, &std::unique_ptr<Region>::get);
    // A region that this object does not hold keeps its parent, which holds it: clearing that would cut it off there.
    if (found == members_.end())
        return nullptr;
    std::unique_ptr<Region> removed = std::move(*found);
    members_.erase(found);
    removed->parent = nullptr;
    return removed;
}

void CompositeRegion::CopyMembers(const CompositeRegion& source)
{
    for (const auto& member : source.members_)
        AddMember(member->Clone());
    for (const auto& face : source.gridBoundaryFaces)
        gridBoundaryFaces.push_back(std::make_unique<FaceRegion>(*face));
}

void CompositeRegion::ClearGridBoundaryFaces()
{
    gridBoundaryFaces.clear();
}

VolumeRegion* CompositeRegion::GetFirstVolumeMember() const
{
    for (const auto& member : members_)
        if (VolumeRegion* volume = member->asVolume())
            return volume;
    return nullptr;
}

FaceRegion* CompositeRegion::GetFirstFaceMember() const
{
    for (const auto& member : members_)
        if (FaceRegion* face = member->asFace())
            return face;
    return nullptr;
}

bool CompositeRegion::HasNonEmptyVolumeMember() const
{
    return std::ranges::any_of(members_,
                               [](const auto& member) { return member->asVolume() && !member->asVolume()->IsEmpty(); });
}

// Collections ---------------------------------------------------------------------------------------------------------

void CompositeRegion::CollectRegions(std::vector<Region*>& list)
{
    list.push_back(this);
    for (const auto& member : members_)
        member->CollectRegions(list);
}

void CompositeRegion::CollectGridBoundaryFaces(std::vector<FaceRegion*>& list) const
{
    for (const auto& face : gridBoundaryFaces)
        list.push_back(face.get());
    for (const auto& member : members_)
        if (const CompositeRegion* nested = member->asComposite())
            nested->CollectGridBoundaryFaces(list);
}

void CompositeRegion::CollectFaceMembers(int depth, std::vector<FaceRegion*>& list) const
{
    for (const auto& member : members_) {
        const bool sameObject = member->regionId == regionId;
        if (!sameObject && depth < 1)
            continue;
        if (const CompositeRegion* nested = member->asComposite())
            nested->CollectFaceMembers(sameObject ? depth : depth - 1, list);
        else if (FaceRegion* face = member->asFace(); face && !face->outsideSurface)
            list.push_back(face);
    }
}

void CompositeRegion::CollectFaceRegions(std::vector<FaceRegion*>& list, bool recursive) const
{
    for (const auto& member : members_) {
        if (const CompositeRegion* nested = member->asComposite(); nested && recursive)
            nested->CollectFaceRegions(list, true);
        else if (FaceRegion* face = member->asFace())
            list.push_back(face);
    }
    for (const auto& face : gridBoundaryFaces)
        list.push_back(face.get());
}

void CompositeRegion::CollectObjectFaceRegions(std::vector<FaceRegion*>& list, bool all) const
{
    for (const auto& member : members_) {
        const bool sameObject = member->regionId == regionId;
        if (const CompositeRegion* nested = member->asComposite()) {
            if (sameObject || (all && nested->monitorSum == MonitorSum::Temperatures))
                nested->CollectObjectFaceRegions(list, all);
        } else if (FaceRegion* face = member->asFace(); face && (sameObject || all)) {
            list.push_back(face);
        }
    }
    for (const auto& face : gridBoundaryFaces)
        if (all || face->regionId == regionId)
            list.push_back(face.get());
}

void CompositeRegion::CollectVolumeRegions(std::vector<VolumeRegion*>& list, bool recursive) const
{
    for (const auto& member : members_) {
        if (const CompositeRegion* nested = member->asComposite(); nested && recursive)
            nested->CollectVolumeRegions(list, true);
        else if (VolumeRegion* volume = member->asVolume())
            list.push_back(volume);
    }
}

void CompositeRegion::CollectObjectVolumeRegions(std::vector<VolumeRegion*>& list, const RegionId& object) const
{
    for (const auto& member : members_) {
        if (const CompositeRegion* nested = member->asComposite(); nested && nested->regionId == object)
            nested->CollectObjectVolumeRegions(list, object);
        else if (VolumeRegion* volume = member->asVolume())
            list.push_back(volume);
    }
}

void CompositeRegion::CollectObjectRegions(std::vector<Region*>& list) const
{
    for (const auto& member : members_) {
        if (member->regionId != regionId)
            continue;
        if (const CompositeRegion* nested = member->asComposite())
            nested->CollectObjectRegions(list);
        else if (member->kind != RegionKind::HybridCell)
            list.push_back(member.get());
    }
}

// Areas ---------------------------------------------------------------------------------------------------------------

float CompositeRegion::GetMemberTotalArea() const
{
    return sumOfInnerFaces(*this, false, &FaceRegion::totalArea);
}

float CompositeRegion::GetMemberOpenArea() const
{
    return sumOfInnerFaces(*this, false, &FaceRegion::openArea);
}

float CompositeRegion::GetFlowCellArea() const
{
    return sumOfInnerFaces(*this, true, &FaceRegion::flowCellArea);
}

float CompositeRegion::GetOpenArea(int depth) const
{
    if (depth < 0)
        return GetMemberOpenArea();
    std::vector<FaceRegion*> faces;
    CollectFaceMembers(depth, faces);
    double area = 0;
    for (const FaceRegion* face : faces)
        area += face->openArea;
    return static_cast<float>(area);
}

void CompositeRegion::SetFaceScale(float value)
{
    forEachInnerFace(*this, true, [&](FaceRegion& face) { face.scaleA = value; });
}

// What is handed on to the members ------------------------------------------------------------------------------------

void CompositeRegion::LinkParents(CompositeRegion* newParent)
{
    parent = newParent;
    for (const auto& member : members_)
        member->LinkParents(this);
}

void CompositeRegion::SetGrid(ComputationalGrid* newGrid)
{
    grid = newGrid;
    for (const auto& member : members_)
        member->SetGrid(newGrid);
}

void CompositeRegion::UpdateActive()
{
    active = false;
    for (const auto& member : members_) {
        member->UpdateActive();
        active = active || member->active;
    }
}

void CompositeRegion::Subtract(const Region& other)
{
    for (const auto& member : members_)
        member->Subtract(other);
}

void CompositeRegion::SubtractRegion(const Region& other)
{
    for (const auto& member : members_)
        member->SubtractRegion(other);
}

void CompositeRegion::RemoveItems(const BitSet& cellFlags, std::span<const Region* const> exempt)
{
    if (isAmong(exempt))
        return;
    for (const auto& member : members_)
        member->RemoveItems(cellFlags, exempt);
}

bool CompositeRegion::Equals(const Region& other) const
{
    const CompositeRegion* composite = other.asComposite();
    return composite &&
           std::ranges::equal(members_, composite->members_,
                              [](const auto& a, const auto& b) { return a->Equals(*b); }) &&
           Region::Equals(other);
}

void CompositeRegion::MapItems(const Renumbering& map, const ComputationalGrid& oldGrid)
{
    for (const auto& member : members_)
        member->MapItems(map, oldGrid);
}

void CompositeRegion::Reset(const Renumbering& map)
{
    // The three regions of a plate must go on listing the same faces, also where the edge of a domain runs along it.
    if (IsThinSolid() && grid)
        return MapItems(map, *grid);
    for (const auto& member : members_)
        member->Reset(map);
}

void CompositeRegion::ExpandItems(const Refinement& refinement)
{
    for (const auto& member : members_)
        member->ExpandItems(refinement);
}

void CompositeRegion::ReleaseStorage()
{
    for (const auto& member : members_)
        member->ReleaseStorage();
}

void CompositeRegion::UpdateItemBits(BitSet& claimedFaces)
{
    // Later members lie on top of earlier ones.
    for (auto member = members_.rbegin(); member != members_.rend(); ++member)
        (*member)->UpdateItemBits(claimedFaces);
}

} // namespace Ventrix
