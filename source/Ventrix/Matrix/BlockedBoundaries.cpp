// Fits the flow boundaries to the geometry: a boundary loses the faces through which no air can reach it.

#include "Ventrix/Attributes/Flow/FixFlow.h"
#include "Ventrix/Attributes/Flow/FlowDevice.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Matrix/BoundaryProblems.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/ConnectedModels.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

namespace Ventrix {

namespace {

using Severity = ProjectError::Severity;
using Type = RegionAttributeType;

/// m²
struct BlockedArea {
    float blocked = 0;
    float total = 0;

    float fraction() const { return total > 0 ? blocked / total : 0; }
};

std::string blockedText(const Region& region, float fraction)
{
    return fmt::format("{} is {:.3g}% blocked", region.pathName(), 100 * fraction);
}

template <class Keeps>
std::vector<int> positionsWhere(const FaceRegion& region, Keeps keeps)
{
    std::vector<int> positions;
    for (int i = 0; i < region.size(); ++i)
        if (keeps(i))
            positions.push_back(i);
    return positions;
}

class BlockedBoundaries {
public:
    /// `solvesHybridCells`: whether the matrix solves the cut cells itself, rather than the model's own regions
    /// standing for them.
    BlockedBoundaries(ModelContext& project, const ComputationalGrid& grid, BoundaryProblems& problems,
                      bool solvesHybridCells)
        : hybrid_(solvesHybridCells ? project.GetHybridCellCntrl() : nullptr), regions_(project.GetRegionCntrl()),
          grid_(grid), problems_(problems), limit_(project.settings().flowBlockageLimit),
          checksGroups_(project.runState().checkGroupedObjects)
    {
    }

    void adjust()
    {
        for (FaceRegion* region : regions_.faceRegions)
            if (const FlowDevice* device = region->attribute<FlowDevice>())
                cutToOutline(*region, *device);
        for (FaceRegion* region : regions_.faceRegions)
            if (region->has(Type::FixFlow) || region->has(Type::FixPressure) || region->has(Type::FaceResistance))
                dropBlockedFaces(*region);
        if (!checksGroups_)
            return;
        for (const CompositeRegion* object : regions_.compositeRegions)
            if (object->HasCoupledReturnFlows())
                for (const FlowPathGroup& group : object->BuildFlowPathGroups()) {
                    checkGroup(group.supplyRegions, "Supply ");
                    checkGroup(group.returnRegions, "Return ");
                }
    }

private:
    void cutToOutline(FaceRegion& region, const FlowDevice& device)
    {
        const auto kept =
            positionsWhere(region, [&](int i) { return device.isInFlowArea(grid_.faceCentre(region.faces[i])); });
        if (!kept.empty() || region.IsEmpty())
            return region.KeepFaces(kept);
        problems_.listNumbered(region.pathName());
        problems_.addModelError(region, "Blocked Flow Device Error", {});
    }

    /// Whether the region's faces are judged by what the objects that cut their cells leave open.
    bool followsHybridCells(const FaceRegion& region) const
    {
        return hybrid_ && (region.IsFlowBoundary() ? hybrid_->settings.adjustFlowBoundaries
                                                   : hybrid_->settings.adjustResistanceBoundaries);
    }

    /// Whether air reaches the face through what an object leaves of its cell.
    bool passesHybridCell(const FaceRegion& region, int i) const
    {
        const int face = region.faces[i], cell = region.cells[i];
        if (!grid_.isHybridCell(cell))
            return false;
        return region.openAreaFractions.empty() ? grid_.isFlowFace(face, cell) : region.openAreaFractions[i] > 0;
    }

    const HybridCellCntrl* hybrid_; ///< null unless the matrix solves the cut cells

    void dropBlockedFaces(FaceRegion& region)
    {
        const bool followsCuts = followsHybridCells(region);
        const bool hasOpenFractions = followsCuts && !region.openAreaFractions.empty();
        double blocked = 0, total = 0;
        const auto kept = positionsWhere(region, [&](int i) {
            const int face = region.faces[i], cell = region.cells[i];
            // Where the cuts are followed, a wall face of a flow cell is a cut surface that the hybrid cells model:
            // only a blocked cell that no cut opens blocks the face.
            const bool isBlocked =
                region.ownsFace(i) && (followsCuts ? !grid_.isFlowCell(cell) && !passesHybridCell(region, i)
                                                   : !grid_.isFlowCell(cell) || grid_.isWallFace(face, cell));
            // m², of the part of the face that air can pass
            const float area =
                grid_.faceAreaSeenFrom(face, cell) * (hasOpenFractions ? region.openAreaFractions[i] : 1.0f);
            total += area;
            blocked += isBlocked ? area : 0;
            return !isBlocked;
        });
        if (std::ssize(kept) == region.size())
            return;
        region.KeepFaces(kept);
        if (!region.has(Type::FixFlow))
            return;

        const BlockedArea area{static_cast<float>(blocked), static_cast<float>(total)};
        areas_[&region] = area;
        if (checksGroups_ && region.IsFlowPathMember() && region.parent->parent->HasCoupledReturnFlows())
            return;
        const NetworkConnection* network = networkConnectionOf(region, Type::FlowNetwork);
        if (report(region, area.fraction(), {}, network ? static_cast<float>(network->blockageLimit()) : limit_))
            problems_.listNumbered(blockedText(region, area.fraction()));
    }

    /// Records an error or a warning; true for an error, when more than `limit` of the area is blocked.
    bool report(const Region& region, float fraction, std::string_view side, float limit)
    {
        const bool isError = fraction > limit;
        problems_.addModelError(region, fmt::format("Partially Blocked {}{}", side, isError ? "Error" : "Warning"),
                                blockedText(region, fraction), isError ? Severity::Error : Severity::Warning);
        return isError;
    }

    BlockedArea areaOf(const Region* region) const
    {
        const auto found = areas_.find(region);
        return found == areas_.end() ? BlockedArea() : found->second;
    }

    /// The supplies, or the returns, of one flow path are judged together where they can share their flow, against the
    /// project's limit even for a region reported alone: the group, not a network, decides what it may lose.
    void checkGroup(const std::vector<Region*>& group, std::string_view side)
    {
        BlockedArea sum;
        for (const Region* region : group) {
            sum.blocked += areaOf(region).blocked;
            sum.total += areaOf(region).total;
        }
        if (sum.fraction() == 0)
            return;
        const bool tooBlocked = sum.fraction() > limit_;
        if (group.size() == 1 || (!tooBlocked && !haveSameFlows(group))) {
            for (const Region* region : group)
                if (const float fraction = areaOf(region).fraction();
                    fraction > 0 && report(*region, fraction, {}, limit_))
                    problems_.listNumbered(region->pathName());
            return;
        }
        if (group.front() && group.front()->IsFlowPathMember())
            if (const Region& object = *group.front()->parent->parent; report(object, sum.fraction(), side, limit_))
                problems_.listNumbered(object.pathName());
        if (!tooBlocked)
            redistributeBlockedFixedFlow(group, sum);
    }

    static bool haveSameFlows(const std::vector<Region*>& group)
    {
        const auto flowOf = [](const Region* region) { return region ? region->attribute<FixFlow>() : nullptr; };
        const FixFlow* first = flowOf(group.front());
        return first && std::ranges::all_of(group, [&](const Region* region) {
                   return flowOf(region) && first->canMergeWith(*flowOf(region));
               });
    }

    /// What cannot pass a region's blocked faces is shared out by open area, so that the group keeps its flow.
    void redistributeBlockedFixedFlow(const std::vector<Region*>& group, BlockedArea sum) const
    {
        const float open = sum.total - sum.blocked;
        const auto shareOf = [&](const Region* region) {
            return open > 0 ? (areaOf(region).total - areaOf(region).blocked) / open : 0;
        };
        for (const Region* giver : group) {
            const float blocked = areaOf(giver).fraction();
            if (blocked <= 0)
                continue;
            FixFlow& flow = *giver->attribute<FixFlow>();
            for (const Region* taker : group)
                if (taker != giver)
                    taker->attribute<FixFlow>()->mergeFrom(flow, blocked * shareOf(taker));
            flow.scale(1 - (1 - shareOf(giver)) * blocked);
        }
    }

    const RegionCntrl& regions_;
    const ComputationalGrid& grid_;
    BoundaryProblems& problems_;
    float limit_;
    bool checksGroups_;
    std::unordered_map<const Region*, BlockedArea> areas_; ///< of the fixed flows that have lost faces
};

} // namespace

void SolutionMatrix::AdjustBoundaries()
{
    BoundaryProblems problems(project);
    BlockedBoundaries(project, computationalGrid, problems, UsesHybridCells()).adjust();
    if (!problems.conclude({.shortStatus = "Partially blocked flow object(s)",
                            .heading = "partially blocked objects",
                            .plural = "partially blocked flow objects"}))
        return;
    findCoincidentThermalObjects(project, problems);
    problems.conclude({.shortStatus = "Thermal resistor network object(s) with coincident surfaces",
                       .heading = "thermal resistor network objects",
                       .plural = "thermal resistor network objects with coincident surfaces"});
}

} // namespace Ventrix
