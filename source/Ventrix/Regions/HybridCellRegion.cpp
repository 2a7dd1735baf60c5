// Its records are in RegionRecords.cpp, and its flows in FaceRegionFlows.cpp.
#include "Ventrix/Regions/HybridCellRegion.h"

#include "Foundation/Streams/CheckedCount.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/Gather.h"
#include "Ventrix/Variables/Variable.h"

namespace Ventrix {

void HybridCellRegion::setControl(const HybridCellCntrl& control)
{
    hybridCells_ = &control;
    grid = &control.grid();
    cells.clear();
    for (const int item : items)
        cells.push_back(
            control.hybridCells[CustomStreams::checkedIndex(item, control.hybridCells.size(), "cell index")].cell);
}

const HybridCell& HybridCellRegion::GetHybridCell(std::size_t i) const
{
    return hybridCells_->hybridCells[items[i]];
}

float HybridCellRegion::wallArea(std::size_t i) const
{
    return static_cast<float>(GetHybridCell(i).wallArea);
}

int HybridCellRegion::airCell(std::size_t i) const
{
    const HybridCell& record = GetHybridCell(i);
    return grid->isFlowCell(record.cell) || record.otherPartCell < 0 ? record.cell : record.otherPartCell;
}

void HybridCellRegion::AllocateWallArrays()
{
    for (auto* values : {&wallTangentialSpeeds, &wallDistances, &wallFriction, &wallHeatCoefficients, &wallDissipation,
                         &wallGeneration})
        values->assign(cells.size(), 0.0f);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        wallDistances[i] = static_cast<float>(GetHybridCell(i).effectiveWallDistance);
        grid->setCellTagged(cells[i], true);
    }
}

void HybridCellRegion::ComputeTangentialSpeeds(const std::array<std::span<const float>, 3>& velocity)
{
    wallTangentialSpeeds.resize(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const Vector u{velocity[0][cells[i]], velocity[1][cells[i]], velocity[2][cells[i]]};
        const Vector& normal = GetHybridCell(i).wallNormal;
        wallTangentialSpeeds[i] = static_cast<float>(vectorLength(u - dot(u, normal) * normal));
    }
}

void HybridCellRegion::measureGeometry(Mpi::Reduction& reduction)
{
    double area = 0;
    for (std::size_t i = 0; i < cells.size(); ++i)
        area += grid->isHaloCell(cells[i]) ? 0 : wallArea(i);
    totalArea = static_cast<float>(area);
    reduction.sum(totalArea);
}

bool HybridCellRegion::Equals(const Region& other) const
{
    return other.kind == kind && static_cast<const HybridCellRegion&>(other).items == items && Region::Equals(other);
}

// A region is renumbered for a process's copy of the model, whose control keeps, in their order, the records of the
// hybrid cells whose cells the process holds: an item's new number counts the kept records before it. What was stored
// per item belongs to the old numbering and is let go; the new control gives the region its cells (setControl).
void HybridCellRegion::Reset(const Renumbering& map)
{
    std::vector<int> positions, kept;
    if (hybridCells_)
        for (int next = 0; const HybridCell& record : hybridCells_->hybridCells)
            positions.push_back(map.cells[record.cell] < 0 ? -1 : next++);
    for (const int item : items)
        if (hybridCells_ && positions[item] >= 0)
            kept.push_back(positions[item]);
    ReleaseStorage();
    items = std::move(kept);
    hybridCells_ = nullptr; // they are another control's now
}

void HybridCellRegion::ReleaseStorage()
{
    release(items, cells, itemFlows, itemVelocities);
    release(wallTangentialSpeeds, wallDistances, wallFriction, wallHeatCoefficients, wallDissipation, wallGeneration);
}

void HybridCellRegion::ApplyBndrySource(BndrySource& source)
{
    source.variable->setHybridCellBoundary(*this, source);
}

} // namespace Ventrix
