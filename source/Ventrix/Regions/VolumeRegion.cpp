#include "Ventrix/Regions/VolumeRegion.h"

#include "Ventrix/Attributes/AttributeContext.h"
#include "Ventrix/Attributes/Controls/Controller.h"
#include "Ventrix/Attributes/Flow/Spray.h"
#include "Ventrix/Attributes/Heat/Heat.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Monitors/VariableModifier.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/Gather.h"
#include "Ventrix/Regions/MonitorRanges.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>

namespace Ventrix {

namespace {

/// Per cent of relative humidity for the whole travel of a spray: its controller's first estimate.
constexpr float sprayGainEstimate = 100;

/// Calls `visit(face, other cell or -1)` for every face of the cells.
template <class Visit>
void forEachFaceOf(const ComputationalGrid& grid, std::span<const int> cells, Visit visit)
{
    std::vector<int> faces;
    for (const int cell : cells) {
        faces.clear();
        grid.cellFaces(cell, faces);
        for (const int face : faces)
            visit(face, grid.neighbourAcrossFace(face, cell));
    }
}

/// m²: the sides of a cell on the edge of the grid. The structured grid lists a cell's faces there with its others;
/// the multi-level grid lists its inner faces alone, and a side without one lies on the edge.
double edgeArea(const ComputationalGrid& grid, int cell, std::vector<int>& faces)
{
    double area = 0;
    for (int dir = 0; dir < 3; ++dir)
        for (const int side : {lowSide, highSide}) {
            faces.clear();
            grid.addCellFace(cell, dir, side, faces);
            if (faces.empty())
                area += double(grid.cellWidth((dir + 1) % 3, cell)) * grid.cellWidth((dir + 2) % 3, cell);
            for (const int face : faces)
                if (grid.isBoundaryFaceOfCell(face, cell))
                    area += grid.faceAreaOfCell(face, cell);
        }
    return area;
}

} // namespace

VolumeRegion::VolumeRegion(std::string regionName, std::vector<int> regionCells)
    : Region(RegionKind::Volume), cells(std::move(regionCells))
{
    name = std::move(regionName);
}

VolumeRegion::VolumeRegion(const VolumeRegion& other)
    : Region(other), cells(other.cells), numberOfActiveCells(other.numberOfActiveCells), volume(other.volume),
      flaggedVolume(other.flaggedVolume), directionLists(other.directionLists), cellArrays(other.cellArrays),
      materialNormals(other.materialNormals)
{
}

VolumeRegion::VolumeRegion(const Region& origin, std::vector<int> commonCells)
    : Region(origin), cells(std::move(commonCells)), cellFlags(cells.size(), true)
{
    monitorSum = MonitorSum::None;
    ClearAttributes();
}

std::unique_ptr<Region> VolumeRegion::Clone() const
{
    return std::make_unique<VolumeRegion>(*this);
}

void VolumeRegion::InitDirectionArrays()
{
    for (int axis = 0; axis < 3; ++axis) {
        directionArraysA[axis].assign(cells.size(), 0.0f);
        directionArraysB[axis].assign(cells.size(), 0.0f);
    }
}

void VolumeRegion::ReleaseStorage()
{
    release(cells, directionArraysA, directionArraysB, directionLists);
}

// Geometry ------------------------------------------------------------------------------------------------------------

void VolumeRegion::countItems(Mpi::Reduction& reduction)
{
    numberOfActiveCells =
        static_cast<int>(std::ranges::count_if(cells, [&](int cell) { return !grid->isHaloCell(cell); }));
    reduction.sum(numberOfActiveCells);
}

void VolumeRegion::measureGeometry(Mpi::Reduction& reduction)
{
    double total = 0, flagged = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (grid->isHaloCell(cells[i]))
            continue;
        const double cellVolume = grid->cellVolume(cells[i]);
        total += cellVolume;
        if (i < cellFlags.size() && cellFlags[i])
            flagged += cellVolume;
    }
    volume = static_cast<float>(total);
    flaggedVolume = static_cast<float>(flagged);
    reduction.sum(volume, flaggedVolume);
}

void VolumeRegion::CollectFlagBoundaryFaces(std::vector<int>& faces) const
{
    std::vector<int> flagged, unflagged;
    for (std::size_t i = 0; i < cellFlags.size(); ++i)
        (cellFlags[i] ? flagged : unflagged).push_back(cells[i]);

    const std::size_t first = faces.size();
    grid->markCells(unflagged);
    forEachFaceOf(*grid, flagged, [&](int face, int other) {
        if (other >= 0 && grid->isCellMarked(other))
            faces.push_back(face);
    });
    grid->unmarkCells(unflagged);
    std::sort(faces.begin() + first, faces.end());
}

// Side by side, since the multi-level grid lists no face for a side on the edge of the grid (edgeArea): taken from the
// cell's faces alone, a region there left out its sides on the edge.
int VolumeRegion::CountBoundaryFaces() const
{
    int count = 0;
    std::vector<int> faces;
    grid->markCells(cells);
    for (const int cell : cells)
        for (int dir = 0; dir < 3; ++dir)
            for (const int side : {lowSide, highSide}) {
                faces.clear();
                grid->addCellFace(cell, dir, side, faces);
                count += faces.empty();
                for (const int face : faces)
                    if (const int other = grid->neighbourAcrossFace(face, cell);
                        other < 0 || !grid->isCellMarked(other))
                        ++count;
            }
    grid->unmarkCells(cells);
    return count;
}

// Fields --------------------------------------------------------------------------------------------------------------

void VolumeRegion::SetFieldValue(float value, std::span<float> field) const
{
    for (const int cell : cells)
        field[cell] = value;
}

void VolumeRegion::MarkItemsInGrid(std::span<float> field) const
{
    for (const int cell : cells)
        if (!grid->isCellTagged(cell))
            field[cell] = 0;
}

MonitorValue VolumeRegion::EvaluateMonitor(VariableModifier& modifier, const MonitorQuery& query)
{
    modifier.prepare(*this);
    if (query.weighting != MonitorWeighting::Size || !modifier.variable())
        return {};

    std::vector<float> values(cells.size());
    modifier.values({}, cells, values);
    WeightedMean mean;
    for (std::size_t i = 0; i < cells.size(); ++i)
        if (!grid->isHaloCell(cells[i]))
            mean.add(values[i], grid->cellVolume(cells[i]));
    Mpi::sumAll(mean.weightedSum, mean.weight);
    return mean.result();
}

void calculateFieldStatistics(std::span<VolumeRegion* const> regions, const Variable& variable)
{
    std::vector<WeightedRange> ranges(regions.size());
    Mpi::Reduction reduction;
    std::vector<int> faces;
    variable.visitValues([&](auto values) {
        for (std::size_t i = 0; i < regions.size(); ++i) {
            VolumeRegion& region = *regions[i];
            const ComputationalGrid& grid = *region.grid;
            region.edgeSurface = {};
            for (int k = 0; k < region.size(); ++k) {
                const int cell = region.cells[k];
                if (grid.isHaloCell(cell) || grid.isDummyCell(cell))
                    continue;
                const auto value = static_cast<float>(values[cell]);
                ranges[i].add(value, grid.cellVolume(cell));
                // A face on the edge of the grid belongs to the region whose cell it closes, and to no other
                if (!region.cellFlags.empty() && !region.cellFlags[k])
                    continue;
                if (const double area = edgeArea(grid, cell, faces); area > 0)
                    region.edgeSurface.add(value, area);
            }
            ranges[i].reduceWith(reduction);
            region.edgeSurface.reduceWith(reduction);
        }
    });
    reduction.run();
    for (std::size_t i = 0; i < regions.size(); ++i) {
        regions[i]->monitor.statisticsValid = ranges[i].hasValues();
        storeRange(ranges[i], regions[i]->monitor, solidItems);
    }
}

void VolumeRegion::CalculateFieldStatistics(const Variable& variable)
{
    calculateFieldStatistics(std::array{this}, variable);
}

// The rest of the solver ----------------------------------------------------------------------------------------------

void VolumeRegion::InitAttributeStates(Variable*)
{
    if (const Spray* spray = attribute<Spray>(); spray && spray->context())
        if (Controller* controller = spray->context()->find<Controller>(spray->controller))
            controller->setGainEstimate(*spray, sprayGainEstimate, std::abs(spray->massFlow));
    registerEvaporation();
    if (Heat* heat = attribute<Heat>())
        heat->registerWithController();
}

void VolumeRegion::ApplyBndrySource(BndrySource& source)
{
    source.variable->addAttributeSource(*this, source);
}

} // namespace Ventrix
