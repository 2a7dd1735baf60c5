#include "Ventrix/Decomposition/UnstructuredDataDecomposition.h"

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Decomposition/DecompositionSettings.h"
#include "Ventrix/Decomposition/PartitionGeometry.h"
#include "Ventrix/Grid/GraphLevelHierarchy.h"
#include "Ventrix/Grid/GraphPartitioner.h"
#include "Ventrix/LinearSolvers/ConvectionScheme.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Variables/Temperature.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Ventrix {
namespace {

MultiLevelSolutionMatrix& matrixOf(const ModelContext& model)
{
    return static_cast<MultiLevelSolutionMatrix&>(*model.GetSolutionMatrix());
}

int multigridLevelLimit(const VariableCntrl& variables)
{
    const Variable* temperature = variables.temperature();
    return (temperature && temperature->usesMultigrid() ? temperature->amgControl : AMGCntrl()).maxLevels;
}

/// A higher-order scheme looks two cells upstream. With one layer, two ranks would find different fluxes for one face.
bool needsSecondHaloLayer(const VariableCntrl& variables)
{
    return std::ranges::any_of(variables.variables, [](const Variable* variable) {
        return createConvectionScheme(variable->convectionScheme).has_value();
    });
}

std::vector<const MGraph*> graphsOf(const MGraph& finest, const GraphLevels& levels)
{
    std::vector<const MGraph*> graphs{&finest};
    for (const MGraph& graph : levels.coarseGraphs)
        graphs.push_back(&graph);
    return graphs;
}

std::vector<std::vector<int>> cellsByPart(std::span<const int> parts, int partCount)
{
    std::vector<std::vector<int>> cells(partCount);
    for (int cell = 0; cell < std::ssize(parts); ++cell)
        cells[parts[cell]].push_back(cell);
    return cells;
}

// ---- The partition info

void describeLevels(std::ostream& out, std::span<const MGraph* const> graphs, int chosen, bool withRegions)
{
    out << "Number Of Cells= " << graphs[0]->numberOfCells() << "\nNumber Of Levels= " << graphs.size()
        << "\nDecomposition Level= " << chosen << '\n';
    for (std::size_t level = 0; level < graphs.size(); ++level) {
        out << "  Level= " << level << "  nLevelCells= " << graphs[level]->numberOfCells();
        if (withRegions)
            out << "  nContiguousRegions= " << graphs[level]->contiguousRegionCount;
        out << '\n';
    }
}

void describeBalance(std::ostream& out, std::span<const int> parts, int partCount)
{
    const auto cells = cellsByPart(parts, partCount);
    const double average = static_cast<double>(parts.size()) / partCount;
    double deviation = 0;
    for (const std::vector<int>& own : cells)
        deviation = std::max(deviation, std::abs(static_cast<double>(own.size()) - average));
    out << "\nPartition Info:\n\nNumber Of Partitions= " << partCount << "\nAverage Number Of Cells= " << average
        << "\nMax Deviation= " << deviation << "  Percentage= " << deviation / average * 100 << '\n';
    for (int part = 0; part < partCount; ++part)
        out << " Partition= " << part << "  nPartCells= " << cells[part].size() << '\n';
}

void describeQuality(std::ostream& out, MultiLevelSolutionMatrix& matrix, std::span<const int> parts)
{
    const MultiLevelGrid& grid = matrix.GetMultiLevelGrid();
    MGraph stiff;
    stiff.faceWeights.assign(grid.faceCount(), 0);
    grid.weightStiffFaces(stiff, matrix.GetFaceConductances());
    int count = 0;
    for (int face = 0; face < grid.faceCount(); ++face)
        count += stiff.faceWeights[face] > 0 && parts[grid.faceLowCells()[face]] != parts[grid.faceHighCells()[face]];
    out << "\nDecomposition Quality Info:\n\nNumber Of High Conductivity Partition Boundary Faces= " << count << "\n\n";
}

const char* agglomerationName(int type)
{
    constexpr const char* names[] = {"Level Grid", "Level Matrix Materials", "Level Matrix Coefficients"};
    return type >= 0 && type < std::ssize(names) ? names[type] : "Unknown";
}

// ---- The grid of a domain

/// Every face with a cell in the domain; its other side may be missing.
void cutFaces(const MultiLevelGrid& grid, std::span<const int> localCells, Domain& domain,
              CFDGeometry::Connectivity& own)
{
    const auto local = [&](int cell) { return cell < 0 ? -1 : localCells[cell]; };
    const int firstSplitFace = grid.faceCount() - grid.connectivity().trailingFaceCount;
    for (int face = 0; face < grid.faceCount(); ++face) {
        const int low = local(grid.faceLowCells()[face]), high = local(grid.faceHighCells()[face]);
        if (low < 0 && high < 0)
            continue;
        domain.faces.push_back(face);
        own.graph.faceLowCell.push_back(low);
        own.graph.faceHighCell.push_back(high);
        own.faceDirections.push_back(grid.faceDirections()[face]);
        own.trailingFaceCount += face >= firstSplitFace;
    }
    own.splitFacesAppended = grid.connectivity().splitFacesAppended;
}

std::unique_ptr<MultiLevelGrid> cutGrid(const MultiLevelGrid& grid, std::span<const int> localCells, Domain& domain)
{
    auto own = std::make_unique<MultiLevelGrid>();
    own->levelGridCntrl().copyLevelsFrom(grid.levelGridCntrl());
    const CFDGeometry::CellPositionTable& table = grid.cellTable();
    own->levelGridCntrl().setCellTable(
        {table.levelCount, domain.cutCellValues(table.cellNumber), domain.cutCellValues(table.cellLevel)});
    cutFaces(grid, localCells, domain, own->connectivity());
    own->setCellCount(domain.cellCount());
    own->setFaceCount(static_cast<int>(domain.faces.size()));

    own->clearOpenCellSides();
    for (int axis = 0; axis < 3; ++axis)
        for (const int side : {lowSide, highSide})
            for (int cell = 0; cell < domain.cellCount(); ++cell)
                own->setOpenCellSide(cell, axis, side, grid.isOpenCellSide(domain.cells[cell], axis, side));
    return own;
}

} // namespace

void requireConsistentPartitions(std::span<const int> parts, int partCount)
{
    if (parts.empty())
        throw std::runtime_error("Partition map is empty!\n");
    // Refused when either end is wrong, not only when both are: a number below 0 or above the last process would be
    // written outside the per-process cell lists, and a map whose first or last process gets no cell would start that
    // process with nothing to solve.
    if (const auto [least, greatest] = std::ranges::minmax(parts); least != 0 || greatest != partCount - 1)
        throw std::runtime_error("Failed to create consistent partition data!\n");
}

void requireEveryCellPartitioned(std::span<const int> parts, int partCount)
{
    if (parts.empty())
        throw std::runtime_error("Partition map is empty!\n");
    if (std::ranges::find(parts, -1) != parts.end())
        throw std::runtime_error("Undefined partition number!\n");
    requireConsistentPartitions(parts, partCount);
}

UnstructuredDataDecomposition::UnstructuredDataDecomposition(ModelContext& owner, DecompositionSettings& chosen)
    : DataDecomposition(owner, chosen), grid_(static_cast<const MultiLevelGrid&>(*owner.GetComputationalGridPtr()))
{
}

// ---- Partitioning

void UnstructuredDataDecomposition::partition(int domainCount)
{
    settings.type = DecompositionType::Unstructured;
    settings.domains = domainCount;
    amgLevels_.clear();
    shared_.clear();

    std::vector<int> parts;
    if (settings.useCoarseGraphForPartitioning || model.GetVariableCntrl().anyVariableUsesAMG()) {
        parts = partitionByLevels();
    } else {
        parts = partitionGraph(grid_.graph(), domainCount);
        requireEveryCellPartitioned(parts, domainCount);
    }
    const bool extended = settings.extendCommunicationBuffers || needsSecondHaloLayer(model.GetVariableCntrl());
    shared_.insert(shared_.begin(), SharedLevel::ofGrid(grid_, parts, domainCount, extended));
    showPartitions(parts);
}

bool UnstructuredDataDecomposition::agglomeratesByGrid() const
{
    return matrixOf(model).AgglomerationType() == static_cast<int>(CoarseningControl::Agglomeration::LevelGrid);
}

/// A coarse cell then weighs as many cells as it holds.
MGraph UnstructuredDataDecomposition::weightedGridGraph() const
{
    MGraph graph = grid_.graph();
    graph.setCellWeights(1);
    if (settings.useEdgeWeightedPartitioning) {
        graph.setFaceWeights(1);
        grid_.weightStiffFaces(graph, matrixOf(model).GetFaceConductances());
    }
    return graph;
}

GraphLevels UnstructuredDataDecomposition::buildLevels(const MGraph& finest) const
{
    if (!agglomeratesByGrid())
        return grid_.agglomerate(finest, matrixOf(model).GetMaterialKeys());
    GraphLevels levels{.maps = grid_.buildAmgLevels(multigridLevelLimit(model.GetVariableCntrl()))};
    levels.coarseGraphs.resize(std::max<std::size_t>(levels.maps.size(), 1) - 1);
    for (std::size_t level = 0; level < levels.coarseGraphs.size(); ++level)
        (level == 0 ? finest : levels.coarseGraphs[level - 1]).coarsen(levels.maps[level], levels.coarseGraphs[level]);
    return levels;
}

std::vector<int> UnstructuredDataDecomposition::partitionByLevels()
{
    const MGraph finest = weightedGridGraph();
    GraphLevels levels = buildLevels(finest);
    std::vector<const MGraph*> graphs = graphsOf(finest, levels);
    int level = chooseLevel(graphs, settings.domains);
    if (level < 0)
        throw std::runtime_error("Failed to find decomposition graph!\n");
    if (const int couplingLevel = model.settings().couplingLevel; couplingLevel > 0)
        level = std::min(level, couplingLevel - 1);

    graphs[level]->writeGraphFile(model.GetStore().getPrtGraphFileName());
    const std::vector<int> levelParts = partitionGraph(*graphs[level], settings.domains);
    requireConsistentPartitions(levelParts, settings.domains);
    std::vector<int> parts = std::move(projectGroups(levelParts, level, levels.maps).front());
    if (std::ranges::min(parts) < 0)
        throw std::runtime_error("Undefined partition number!\n");

    std::ostringstream info;
    if (writePartitionInfo) {
        info << "\nAMG Level Info:\nAgglomeration Type= " << agglomerationName(matrixOf(model).AgglomerationType())
             << "\n\n";
        describeLevels(info, graphs, level, true);
        describeBalance(info, parts, settings.domains);
        describeQuality(info, matrixOf(model), parts);
    }
    if (!agglomeratesByGrid()) {
        // The solver keeps only some of the pairing steps. It shares those that are finer than the one that was cut.
        grid_.selectAgglomeratedLevels(levels);
        graphs = graphsOf(finest, levels);
        const auto first = std::ranges::find_if(
            graphs, [&](const MGraph* graph) { return graph->numberOfCells() <= std::ssize(levelParts); });
        level = first == graphs.end() ? 0 : std::max(static_cast<int>(first - graphs.begin()) - 1, 0);
        if (writePartitionInfo) {
            describeLevels(info << "\nAdjusted AMG Level Info:\n\n", graphs, level, false);
            describeBalance(info, parts, settings.domains);
        }
    }
    if (writePartitionInfo)
        FileSystem::Kvofstream(model.GetStore().getFileName("debug")) << info.str();
    if (model.GetVariableCntrl().anyVariableUsesAMG())
        shareLevels(std::move(levels), level, parts);
    return parts;
}

void UnstructuredDataDecomposition::shareLevels(GraphLevels levels, int topSharedLevel, std::vector<int> parts)
{
    amgLevels_.resize(levels.maps.size());
    for (std::size_t level = 0; level < amgLevels_.size(); ++level) {
        amgLevels_[level].coarseIndex = std::move(levels.maps[level]);
        if (level > 0)
            amgLevels_[level].graph = std::move(levels.coarseGraphs[level - 1]);
    }
    std::ranges::fill(amgLevels_.back().coarseIndex, -1);

    for (int level = 1; level <= topSharedLevel; ++level) {
        std::vector<int> coarseParts(amgLevels_[level].cellCount());
        for (std::size_t cell = 0; cell < parts.size(); ++cell)
            coarseParts[amgLevels_[level - 1].coarseIndex[cell]] = parts[cell];
        parts = std::move(coarseParts);
        shared_.push_back(SharedLevel::ofGraph(amgLevels_[level].graph, parts, settings.domains));
    }
}

void UnstructuredDataDecomposition::showPartitions(std::span<const int> parts) const
{
    if (const std::span<float> field = displayField("Partition"); !field.empty())
        std::ranges::copy(parts, field.begin());
    if (model.settings().saveSolutionGeometries)
        writePartitionGeometry(grid_, cellsByPart(parts, settings.domains), model.GetStore().getStoreDirectoryName(),
                               "MainPrtGeom");
}

// ---- Domains

Domain UnstructuredDataDecomposition::cutDomain(int rank)
{
    Domain domain = emptyDomain(rank, DomainType::Unstructured);
    const std::span<const int> cells = shared_.front().cellsOf(rank);
    domain.cells.assign(cells.begin(), cells.end());
    const std::vector<int> localCells = positionsIn(cells, grid_.cellCount());
    auto grid = cutGrid(grid_, localCells, domain);
    grid->writeOpenCellSides(domain.store.getOcfiFileName());
    domain.grid = std::move(grid);

    domain.parallel.domainCells = domain.cells;
    domain.parallel.domainFaces = domain.faces;
    domain.parallel.buffers = shared_.front().buffersOf(rank, localCells, positionsIn(domain.faces, grid_.faceCount()));
    markHaloAndOwnedFaces(domain);
    writeGridAndBuffers(domain);
    if (!amgLevels_.empty())
        writeAmgDataFile(cutAmgLevels(amgLevels_, shared_, rank), domain.store.getAmgDataFileName());
    return domain;
}

Domain UnstructuredDataDecomposition::readDomain(int rank) const
{
    Domain domain = emptyDomain(rank, DomainType::Unstructured);
    domain.parallel.read(domain.store.getParallelSolverFileName());
    domain.cells = std::move(domain.parallel.domainCells);
    domain.faces = std::move(domain.parallel.domainFaces);
    // Lists that are not sorted, or that name cells or faces beyond the model, are of another model or damaged: they
    // are refused, where the ranks' values would be gathered into the wrong cells, or past the end of the fields.
    const auto fits = [](const std::vector<int>& items, int count) {
        return std::ranges::is_sorted(items) && !items.empty() && items.front() >= 0 && items.back() < count;
    };
    if (!fits(domain.cells, grid_.cellCount()) || !fits(domain.faces, grid_.faceCount()))
        domain.failToFit();
    domain.parallel.checkIndices(domain.cellCount(), static_cast<int>(domain.faces.size()));
    markHaloAndOwnedFaces(domain);
    return domain;
}

void UnstructuredDataDecomposition::markHaloAndOwnedFaces(Domain& domain) const
{
    domain.haloCells.assign(domain.cells.size());
    domain.parallel.forEachHaloCell([&](int cell) { domain.haloCells.set(cell); });

    BitSet owned(grid_.cellCount());
    for (int cell = 0; cell < domain.cellCount(); ++cell)
        owned.set(domain.cells[cell], !domain.haloCells[cell]);
    domain.ownedFaces.assign(domain.faces.size());
    for (std::size_t face = 0; face < domain.faces.size(); ++face) {
        const auto [low, high] = grid_.faceCells(domain.faces[face]);
        domain.ownedFaces.set(face, low >= 0 && high >= 0 && (owned[low] || owned[high]));
    }
}

} // namespace Ventrix
