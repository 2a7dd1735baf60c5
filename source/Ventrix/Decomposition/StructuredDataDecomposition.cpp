#include "Ventrix/Decomposition/StructuredDataDecomposition.h"

#include "Ventrix/Decomposition/StructuredPartitioner.h"
#include "Ventrix/ModelContext.h"

#include <fmt/format.h>

namespace Ventrix {
namespace {

/// The layers of halo cells on the low and on the high side of a box.
constexpr int haloLayers[] = {1, 2};

const StructuredGrid& gridOf(const Domain& domain)
{
    return static_cast<const StructuredGrid&>(*domain.grid);
}

} // namespace

StructuredDataDecomposition::StructuredDataDecomposition(ModelContext& owner, DecompositionSettings& chosen)
    : DataDecomposition(owner, chosen), grid_(static_cast<const StructuredGrid&>(*owner.GetComputationalGridPtr()))
{
}

void StructuredDataDecomposition::partition(int domainCount)
{
    DecompositionSettings wanted = settings;
    wanted.type = DecompositionType::Structured;
    wanted.domains = domainCount;
    wanted.partitioning = StructuredPartitioner(grid_, wanted).partition();
    settings = wanted;

    const auto isTooShort = [&](int axis) { return grid_.dimensions()[axis] < settings.partitioning[axis]; };
    if (isTooShort(0) && isTooShort(1) && isTooShort(2))
        throw std::runtime_error("Not enough cells for domain decomposition! Failed to create distributed data!\n");
    for (int axis = 0; axis < 3; ++axis)
        ranges_[axis] = rangesWithHalo(axis);
    showDomains();
}

/// The last pieces take the cells that are left over.
std::vector<StructuredDataDecomposition::Range> StructuredDataDecomposition::rangesWithHalo(int axis) const
{
    const int count = grid_.dimensions()[axis], pieces = settings.partitioning[axis];
    std::vector<Range> ranges;
    for (int piece = 0, first = 0; piece < pieces; ++piece) {
        const int last = first + count / pieces + (piece >= pieces - count % pieces) - 1;
        const Range& range = ranges.emplace_back(Range{first - (piece > 0 ? haloLayers[lowSide] : 0),
                                                       last + (piece < pieces - 1 ? haloLayers[highSide] : 0)});
        // A piece without cells (more pieces than cells along this axis) is refused with the same text as a piece
        // whose halo would reach past the grid: a domain of no cells would have nothing to solve and no neighbour.
        if (last < first || range[1] >= count)
            throw std::runtime_error(
                fmt::format("Too few cells in {}-direction to perform required domain decomposition!", "XYZ"[axis]));
        first = last + 1;
    }
    return ranges;
}

void StructuredDataDecomposition::showDomains() const
{
    const std::span<float> partition = displayField("Partition"), bufferCells = displayField("BufferCells");
    for (int rank = 0; rank < settings.domains && !(partition.empty() && bufferCells.empty()); ++rank) {
        const Domain domain = domainAt(rank);
        for (int cell = 0; cell < domain.cellCount(); ++cell) {
            if (!partition.empty())
                partition[domain.cells[cell]] = static_cast<float>(rank);
            if (!bufferCells.empty() && domain.haloCells[cell])
                bufferCells[domain.cells[cell]] = 1;
        }
    }
}

Domain StructuredDataDecomposition::domainAt(int rank) const
{
    Domain domain = emptyDomain(rank, DomainType::Structured);
    for (int axis = 0, rest = rank; axis < 3; rest /= settings.partitioning[axis++])
        domain.parallel.domainRange[axis] = ranges_[axis][rest % settings.partitioning[axis]];
    layOut(domain);
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {lowSide, highSide})
            addBuffer(domain, axis, side);
    domain.parallel.forEachHaloCell([&](int cell) { domain.haloCells.set(cell); });
    return domain;
}

void StructuredDataDecomposition::layOut(Domain& domain) const
{
    const auto& [x, y, z] = domain.parallel.domainRange;
    const CellIndices origin{x[0], y[0], z[0]};
    domain.grid = std::make_unique<StructuredGrid>(grid_.nodesOfRange({origin, {x[1], y[1], z[1]}}));
    const StructuredGrid& own = gridOf(domain);
    domain.haloCells.assign(own.cellCount());
    domain.faces.resize(own.faceCount());
    for (int cell = 0; cell < own.cellCount(); ++cell) {
        const CellIndices local = own.cellIndices(cell);
        const CellIndices at{origin[0] + local[0], origin[1] + local[1], origin[2] + local[2]};
        domain.cells.push_back(grid_.cellIndex(at));
        for (int axis = 0; axis < 3; ++axis)
            for (const int side : {lowSide, highSide})
                domain.faces[own.faceIndex(local, axis, side)] = grid_.faceIndex(at, axis, side);
    }
}

/// A buffer receives the first layer of the halo and sends the layer inside it.
void StructuredDataDecomposition::addBuffer(Domain& domain, int axis, int side) const
{
    const auto [px, py, pz] = settings.partitioning;
    const int rankStride = std::array{1, px, px * py}[axis], outwards = side == lowSide ? -1 : 1;
    const int neighbourPiece = domain.rank / rankStride % settings.partitioning[axis] + outwards;
    if (neighbourPiece < 0 || neighbourPiece >= settings.partitioning[axis])
        return;

    const StructuredGrid& own = gridOf(domain);
    const int layer = side == lowSide ? 0 : own.dimensions()[axis] - haloLayers[highSide];
    ParallelCommBuffer buffer{
        .id = domain.rank, .commId = domain.rank + outwards * rankStride, .direction = axis, .side = side};
    for (int cell = 0; cell < own.cellCount(); ++cell)
        if (own.cellIndices(cell)[axis] == layer) {
            buffer.recvCellIndex.push_back(cell);
            buffer.sendCellIndex.push_back(cell - outwards * own.cellStride(axis));
        }
    buffer.applyGridStrides({own.cellStride(0), own.cellStride(1), own.cellStride(2)});
    domain.parallel.buffers.push_back(std::move(buffer));
}

Domain StructuredDataDecomposition::cutDomain(int rank)
{
    Domain domain = domainAt(rank);
    writeGridAndBuffers(domain);

    const std::vector<int> localCells = positionsIn(domain.cells, grid_.cellCount());
    std::vector<int> isolated;
    for (const int cell : grid_.isolatedCells())
        if (localCells[cell] >= 0)
            isolated.push_back(localCells[cell]);
    std::ranges::sort(isolated);
    domain.grid->setIsolatedCells(std::move(isolated));
    domain.grid->writeIsolatedCells(domain.store.getLogFileName());
    return domain;
}

Domain StructuredDataDecomposition::readDomain(int rank) const
{
    Domain domain = emptyDomain(rank, DomainType::Structured);
    domain.parallel.read(domain.store.getParallelSolverFileName());
    for (int axis = 0; axis < 3; ++axis)
        if (const auto [first, last] = domain.parallel.domainRange[axis];
            first < 0 || last < first || last >= grid_.dimensions()[axis])
            domain.failToFit();
    layOut(domain);

    // The range alone does not tell a halo that reaches the edge of the grid from the domain's own cells.
    const StructuredGrid& own = gridOf(domain);
    domain.parallel.applyGridStrides({own.cellStride(0), own.cellStride(1), own.cellStride(2)});
    domain.parallel.checkIndices(own.cellCount(), own.faceCount());
    domain.parallel.forEachHaloCell([&](int cell) { domain.haloCells.set(cell); });
    domain.grid.reset();
    return domain;
}

} // namespace Ventrix
