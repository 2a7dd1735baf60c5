// Decides which cells stay hybrid, opens the grid around them, and tells the regions.

#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/HybridCells/HybridGridOperations.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

#include <algorithm>
#include <set>

namespace Ventrix {
namespace {

using Type = RegionAttributeType;

/// Calls `visit(region, surface)` for those of the regions that belong to the object of a surface.
template <class Regions, class Visit>
void forEachRegionOfASurface(const HybridCellCntrl& control, const Regions& regions, Visit visit)
{
    std::map<RegionId, int> surfaces;
    for (int surface = 0; const RegionId& id : control.objectSurfaceIds)
        surfaces.emplace(id, surface++);
    for (auto* region : regions)
        if (const auto found = surfaces.find(region->regionId); found != surfaces.end())
            visit(*region, found->second);
}

void skipBothSides(const FaceRegion& region, BitSet& skip)
{
    for (const int face : region.faces)
        for (const int side : {lowSide, highSide})
            if (const int cell = region.grid->faceCell(face, side); cell >= 0)
                skip.set(cell);
}

} // namespace

void HybridCellCntrl::coupleHybridCells()
{
    RegionCntrl& regions = project_.GetRegionCntrl();
    SolutionRegionCntrl& spaces = project_.GetSolutionRegionCntrl();
    std::vector<int> labels; // the air space of each cell; empty when there is only one
    spaces.markRegionOfCells(labels);
    if (building)
        chooseHybridCells(labels);

    // A build goes on as a solve would, so that what it derives is of the cells that it has kept.
    BitSet unusable(grid().cellCount());
    hostedCells.clear();
    for (int position = 0; position < std::ssize(hybridCells); ++position) {
        const HybridCell& record = hybridCells[position];
        if (!record.isUsable())
            unusable.set(record.cell);
        if (!grid().isFlowCell(record.cell))
            hostedCells.push_back(position);
    }
    grid().resetOpenAreaFractions();
    grid().setClosedFaceFraction(0);
    grid().resetFlowFaceFlags();
    HybridGridOperations(*this).applyHybridOpenAreas(unusable);
    markHybridCellsOnGrid();

    // A multi-level grid does not close its blocked faces here: its split faces take the faces that the surfaces cut,
    // and its solution matrix closes the faces of blocked cells as it classifies them. The leaky-face closing goes
    // with the grid's closing, so no solve runs it on that grid: the split faces give every face that is not flagged
    // open a fraction of 0, and the leaky faces are among those, so none is left for it. A structured grid has no
    // leaky faces.
    const bool isMultiLevel = grid().kind() == GridKind::MultiLevel;
    if (isMultiLevel)
        generateSplitFaces();
    else
        grid().closeBlockedCellFaces({}, [this] { HybridGridOperations(*this).closeLeakyHybridFaces(); });
    if (building)
        computeEffectiveWallDistances();
    if (building && !isMultiLevel && settings.adjustFlowBoundaries)
        applyFlowBoundaryFractions();
    else if (!building && settings.adjustFlowBoundaries)
        regions.readOpenAreaFractions(project_.GetStore().getFileName("regopenareafrac"));
    makeOwnRegions();

    if (labels.empty())
        return;
    // A hosted cell belongs to the air space of the cell that takes its fluid: the face between them stays open,
    // and each space's face lists take it.
    for (const int position : hostedCells)
        if (const HybridCell& record = hybridCells[position]; record.otherPartCell >= 0)
            labels[record.cell] = labels[record.otherPartCell];
    if (isMultiLevel) {
        auto& levels = static_cast<MultiLevelGrid&>(grid());
        levels.openFaceFlags().forEachSet([&](std::size_t face) {
            if (const auto [low, high] = levels.faceCells(static_cast<int>(face));
                low >= 0 && high >= 0 && labels[low] != labels[high])
                levels.openAreaFractions()[face] = 0;
        });
    }
    if (spaces.useMultipleReferenceTemperatures && project_.runState().mode != RunMode::ViewOnly)
        spaces.collectRegionFaces(labels);
}

/// The cells that stay stair steps: those that an object fills, and those at flow boundaries and sheets. A fixed flow
/// keeps its hybrid cells while all its cells lie in one air space (`labels`, empty when there is only one).
BitSet HybridCellCntrl::cellsToSkip(std::span<const int> labels) const
{
    const auto liesInOneSpace = [&](const FaceRegion& boundary) {
        return labels.empty() || std::ranges::all_of(boundary.cells, [&](int cell) {
                   return labels[cell] == labels[boundary.cells.front()];
               });
    };
    const RegionCntrl& regions = project_.GetRegionCntrl();
    BitSet skip(grid().cellCount());
    forEachRegionOfASurface(*this, regions.volumeRegions, [&](const VolumeRegion& body, int surface) {
        // A motion zone is the air about a moving object, solved in its frame: it holds no body, so the cuts inside it,
        // of the object and of others, stay.
        if (body.partType == PartType::MotionZone)
            return;
        const auto cutsIt = [&](int at) { return hybridCells[at].active && hybridCells[at].surface == surface; };
        for (const int cell : body.cells)
            if (const auto group = cellIndex.find(cell);
                group == cellIndex.end() || std::ranges::none_of(group->second, cutsIt))
                skip.set(cell);
    });
    for (const FaceRegion* boundary : regions.fixedFlowFaceRegions)
        if (settings.excludeFlowBoundaries || (boundary->has(Type::FixFlow) && !liesInOneSpace(*boundary)))
            skipBothSides(*boundary, skip);
    for (const auto* plates : {&regions.heatedThinSolidRegions, &regions.thinSolidRegions})
        for (const CompositeRegion* plate : *plates)
            if (const FaceRegion* sheet = plate->GetThinSolidConductionFace())
                skipBothSides(*sheet, skip);
    return skip;
}

void HybridCellCntrl::chooseHybridCells(std::span<const int> labels)
{
    const BitSet skip = cellsToSkip(labels);
    for (const auto& [cell, positions] : cellIndex)
        if (skip[cell])
            firstRecordOf(cell)->active = false;
    grid().resetOpenAreaFractions();
    grid().setClosedFaceFraction(0);
    markHybridCellsOnGrid();
    const HybridGridOperations operations(*this);
    if (!labels.empty())
        operations.markHybridSideBlocks(labels);
    operations.applyHybridOpenAreas(skip);
    findOtherPartCells();
    hostedCells.clear();
    removeInactiveHybridCells();
}

void HybridCellCntrl::findOtherPartCells()
{
    const HybridGridOperations operations(*this);
    std::vector<HybridCell*> pending;
    for (const auto& [cell, positions] : cellIndex) {
        HybridCell& first = hybridCells[positions.front()];
        if (!first.active)
            continue;
        const bool isHosted = !grid().isFlowCell(cell);
        first.otherPartCell =
            isHosted ? operations.neighbourOfMostOpenSide(first) : operations.neighbourOfMostBlockedSide(first);
        if (first.otherPartCell < 0 && isHosted)
            first.active = false;
        else if (first.otherPartCell < 0)
            pending.push_back(&first);
    }
    for (HybridCell* record : pending)
        record->otherPartCell = operations.blockedNeighbour(*record);
    for (HybridCell& record : hybridCells) {
        const HybridCell& first = *firstRecordOf(record.cell);
        record.active = first.active;
        record.otherPartCell = first.otherPartCell;
    }
}

/// A boundary whose cells are hybrid takes their open fractions. It is not flagged as handled by hybrid cells: only
/// walls read that flag. Nor is it extended to the faces of hosted cells beside it: on the grids that this runs on, a
/// boundary cell's only face on that side is the boundary's own.
void HybridCellCntrl::applyFlowBoundaryFractions()
{
    for (FaceRegion* boundary : project_.GetRegionCntrl().fixedFlowFaceRegions) {
        if (std::ranges::none_of(boundary->cells, [&](int cell) { return grid().isHybridCell(cell); }))
            continue;
        boundary->AllocateOpenAreaFractions();
        for (int i = 0; i < boundary->size(); ++i)
            if (const int face = boundary->faces[i], cell = boundary->cells[i]; grid().isHybridCell(cell))
                boundary->openAreaFractions[i] = static_cast<float>(
                    firstRecordOf(cell)->openFraction(grid().faceDirection(face), grid().faceSide(face, cell)));
    }
}

/// A region takes the wall distances of its records from this control, through `setControl`, when it needs them: no
/// copy of them is handed to it that a later change of the records would leave behind.
void HybridCellCntrl::makeOwnRegions()
{
    ownCellRegions.clear();
    const bool hasOwnWalls = grid().kind() != GridKind::MultiLevel;
    while (hasOwnWalls && ownCellRegions.size() < objectSurfaces.size())
        ownCellRegions.push_back(std::make_unique<HybridCellRegion>());
    forEachRegionOfASurface(*this, project_.GetRegionCntrl().frictionFaceRegions, [&](FaceRegion& wall, int surface) {
        wall.handledByHybridCells = true;
        if (hasOwnWalls && !ownCellRegions[surface]->has(Type::Friction))
            ownCellRegions[surface]->attach(*wall.attribute(Type::Friction));
    });
    for (int position = 0; hasOwnWalls && position < std::ssize(hybridCells); ++position)
        ownCellRegions[hybridCells[position].surface]->items.push_back(position);
    for (const auto& region : ownCellRegions)
        region->setControl(*this);
}

void HybridCellCntrl::extendRegionsToHybridCells()
{
    if (hostedCells.empty() || grid().kind() == GridKind::MultiLevel)
        return;
    std::multimap<int, const HybridCell*> guests;
    for (const int position : hostedCells)
        guests.emplace(hybridCells[position].otherPartCell, &hybridCells[position]);
    const auto forEachGuest = [&](int cell, const auto& visit) {
        for (auto [guest, end] = guests.equal_range(cell); guest != end; ++guest)
            visit(*guest->second);
    };

    const RegionCntrl& regions = project_.GetRegionCntrl();
    for (VolumeRegion* porous : regions.resistanceVolumeRegions) {
        std::set<int> cells(porous->cells.begin(), porous->cells.end());
        for (const int cell : porous->cells)
            forEachGuest(cell, [&](const HybridCell& guest) { cells.insert(guest.cell); });
        porous->cells.assign(cells.begin(), cells.end());
    }
    // A fixed flow also passes the open part of a hosted cell's side that lies beside one of its faces: on the
    // region's side of the face the hosted cell is the region's, across it the flow cell beyond the hosted one is.
    std::vector<int> faces;
    const auto isOpen = [](const HybridCell& guest, int dir, int side) {
        return static_cast<float>(guest.openFraction(dir, side)) > 0.01f;
    };
    for (FaceRegion* inlet : regions.fixedFlowFaceRegions) {
        if (!inlet->has(Type::FixFlow) || inlet->has(Type::FixPressure))
            continue;
        std::set<int> known(inlet->faces.begin(), inlet->faces.end());
        const int count = inlet->size();
        for (int i = 0; i < count; ++i) {
            const int face = inlet->faces[i], cell = inlet->cells[i];
            const int dir = grid().faceDirection(face), side = grid().faceSide(face, cell);
            if (guests.contains(cell)) {
                forEachGuest(cell, [&](const HybridCell& guest) {
                    if (!isOpen(guest, dir, side))
                        return;
                    faces.clear();
                    grid().addCellFace(guest.cell, dir, side, faces);
                    for (const int beside : faces)
                        if (known.insert(beside).second)
                            inlet->AddFace(beside, guest.cell);
                });
                continue;
            }
            const int across = grid().neighbourAcrossFace(face, cell);
            if (across < 0)
                continue;
            forEachGuest(across, [&](const HybridCell& guest) {
                if (!isOpen(guest, dir, 1 - side))
                    return;
                faces.clear();
                grid().addCellFace(guest.cell, dir, 1 - side, faces);
                for (const int beside : faces)
                    if (const int beyond = grid().neighbourAcrossFace(beside, guest.cell);
                        beyond >= 0 && grid().isFlowCell(beyond) && known.insert(beside).second)
                        inlet->AddFace(beside, beyond);
            });
        }
        if (inlet->size() > count) {
            inlet->SortByFace();
            inlet->firstOwnerFlags.assign(inlet->size(), true);
        }
    }
    // A grille spreads the same way over the open sides of the hosted cells at either of its ends, where they lie in
    // its plane: on its side of the plane the face takes the grille's own side, so that the air that passes the
    // hosted cell meets the grille's loss too.
    for (FaceRegion* grille : regions.faceResistanceRegions) {
        if (grille->IsFlowBoundary())
            continue;
        std::set<int> known(grille->faces.begin(), grille->faces.end());
        for (int i = 0, count = grille->size(); i < count; ++i) {
            const int face = grille->faces[i], dir = grid().faceDirection(face);
            const int ownEnd = 1 - grid().faceSide(face, grille->cells[i]);
            for (const int end : {lowSide, highSide})
                forEachGuest(grid().faceCell(face, end), [&](const HybridCell& guest) {
                    forEachInnerFace(grid(), guest.cell, [&](int beside, int along, int side, int) {
                        const bool liesInPlane = along == dir && side != end &&
                                                 grid().faceCentre(beside)[dir] == grid().faceCentre(face)[dir];
                        if (liesInPlane && guest.openFraction(dir, side) > 0.01 && known.insert(beside).second)
                            grille->AddFace(beside, grid().faceCell(beside, ownEnd));
                    });
                });
        }
        grille->SortByFace();
        grille->firstOwnerFlags.assign(grille->size(), true);
    }
}

void HybridCellCntrl::adjustCompositeFriction()
{
    if (!settings.adjustFriction)
        return;
    struct Areas {
        double steps = 0, wetted = 0;
    };
    std::vector<Areas> areas(objectSurfaces.size());
    for (const HybridCell& record : hybridCells)
        if (!grid().isHaloCell(record.cell))
            areas[record.surface].wetted += record.wallArea;

    const RegionCntrl& regions = project_.GetRegionCntrl();
    std::vector<CompositeRegion*> objects;
    Mpi::Reduction reduction;
    for (const RegionId& id : objectSurfaceIds) {
        Areas& own = areas[objects.size()];
        Region* region = regions.region(regions.findRegionIndex(id));
        std::vector<FaceRegion*> walls;
        if (const CompositeRegion* object = objects.emplace_back(region ? region->asComposite() : nullptr))
            object->CollectFaceMembers(0, walls);
        std::vector<std::pair<int, int>> steps;
        for (const FaceRegion* wall : walls)
            wall->CollectFlowFaces(steps);
        for (const auto& [face, cell] : steps) {
            const int across = grid().neighbourAcrossFace(face, cell);
            own.steps += grid().faceAreaSeenFrom(face, cell);
            // A cell across that is a halo cell still counts: the face is this process's own, and only here is it
            // counted, so that the wetted area does not depend on where the grid is cut.
            if (across >= 0 && !grid().isHybridCell(cell) && !grid().isHybridCell(across))
                own.wetted += grid().faceAreaSeenFrom(face, cell);
        }
        reduction.sum(own.steps, own.wetted);
    }
    reduction.run();

    constexpr double leastScale = 0.8;
    for (std::size_t surface = 0; surface < objects.size(); ++surface)
        if (const auto [steps, wetted] = areas[surface]; objects[surface] && steps > 0 && wetted > 0)
            objects[surface]->SetFaceScale(static_cast<float>(std::clamp(wetted / steps, leastScale, 1.0)));
}

} // namespace Ventrix
