// The potential flow of each air space in a system of its own, with a start on coarser cells for the large ones.

#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/LinearSolvers/Direct/DirectSolve.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/MultiLevel/MultiLevelSolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/RegionSolvers/PotentialFlowSolver.h"
#include "Ventrix/RegionSolvers/RegionSolverCntrl.h"
#include "Ventrix/Regions/FaceRegion.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Variables/Pressure.h"

#include <algorithm>

namespace Ventrix {
namespace {

/// For each cell of the grid, its position in the list or -1.
std::vector<int> positionsOf(std::span<const int> cells, const ComputationalGrid& grid)
{
    std::vector<int> positions(grid.cellCount(), -1);
    for (int i = 0; i < std::ssize(cells); ++i)
        positions[cells[i]] = i;
    return positions;
}

/// m², which a closed face has none of.
double flowArea(const MultiLevelGrid& grid, int face)
{
    return grid.isFaceOpen(face) ? grid.openFaceArea(face) : 0;
}

/// A field that shows a step of the solve; null when the model has none of that name.
Variable* shownField(const ModelContext& model, std::string_view name)
{
    Variable* field = model.findVariable(name);
    return field && field->hasField() ? field : nullptr;
}

Vector gradientIn(const RegionSolver& coarse, int coarseCell)
{
    const auto [x, y, z] = coarse.solver->vectorFieldValue(coarseCell);
    return {x, y, z};
}

/// Volumes and centres. It has no cells when the grid has no level that is coarse enough.
RegionMeshGeometry coarseCellsOf(const MultiLevelGrid& grid, std::span<const int> cells, int mostCells)
{
    std::vector<int> ascending(cells.begin(), cells.end());
    std::ranges::sort(ascending);
    const auto [groups, count] = grid.mapCellsToCoarseLevel(mostCells, ascending);
    RegionMeshGeometry geometry;
    if (count <= 0 || count >= std::ssize(cells))
        return geometry;

    const std::vector<int> positions = positionsOf(ascending, grid);
    geometry.cellVolumes.resize(count);
    geometry.cellCentres.resize(count);
    for (const int cell : cells) {
        const int group = geometry.coarseCellOfCell.emplace_back(groups[positions[cell]]);
        geometry.cellVolumes[group] += grid.cellVolume(cell);
        geometry.cellCentres[group] += grid.cellCentre(cell) * grid.cellVolume(cell);
    }
    for (int group = 0; group < count; ++group)
        geometry.cellCentres[group] /= geometry.cellVolumes[group];
    return geometry;
}

} // namespace

MultiLevelGrid& PotentialFlowSolver::levelGrid() const
{
    return static_cast<MultiLevelGrid&>(matrix_.GetGrid());
}

RegionSolver PotentialFlowSolver::emptyRegionSolver() const
{
    RegionSolver region;
    region.precision = settings_.doublePrecision;
    region.linearSolverName = linearSolverName_;
    region.createSolver();
    return region;
}

// ---- Set-up

void PotentialFlowSolver::addBoundaries(ASolver& system, std::span<const int> cells,
                                        const RegionMeshGeometry* coarse) const
{
    const MultiLevelGrid& grid = levelGrid();
    const std::vector<int> positions = positionsOf(cells, grid);
    for (const Boundary& boundary : boundaries_) {
        Boundary own{boundary.region};
        for (std::size_t i = 0; i < boundary.cells.size(); ++i) {
            const int position = positions[boundary.cells[i]];
            if (position < 0)
                continue;
            own.cells.push_back(coarse ? coarse->coarseCellOfCell[position] : position);
            own.values.push_back(boundary.values[i]);
            own.coefficients.push_back(boundary.coefficients[i]);
            if (coarse && boundary.coefficients[i] > 0) {
                const int face = boundary.region->faces[boundary.positions[i]];
                const Vector offset = coarse->cellCentres[own.cells.back()] - grid.faceCentre(face);
                own.coefficients.back() =
                    std::abs(offset[grid.faceDirection(face)]) * grid.faceArea(face) / dot(offset, offset);
            }
        }
        if (!own.cells.empty())
            system.addBoundary(own.cells, own.values, own.coefficients);
    }
}

/// Outwards from the largest inflow.
void PotentialFlowSolver::reorderCells(RegionSolver& region)
{
    std::vector<int> ordered;
    levelGrid().collectConnected(region.solver->largestInflowBoundaryCells(), region.cellMap, ordered);
    levelGrid().unmarkCells(region.cellMap);
    if (ordered.size() == region.cellMap.size())
        region.solver->renumberBoundaryCells(ordered, region.cellMap);
}

void PotentialFlowSolver::setUpRegionSolvers()
{
    const MultiLevelGrid& grid = levelGrid();
    const IterationLimits& limits = settings_.limits;
    for (const auto& space : model_.GetSolutionRegionCntrl().solutionRegions) {
        if (space->isPassive())
            continue;
        RegionSolver& region = regionSolvers_.emplace_back(emptyRegionSolver());
        ASolver& system = *region.solver;
        region.cellMap = space->cells;
        system.resizeSolution(static_cast<int>(region.cellMap.size()));
        addBoundaries(system, region.cellMap, nullptr);
        const auto [inflow, outflow] = system.boundaryFluxTotals();
        system.setSolverParameters(limits.maxInnerIterations, limits.innerTerminationCriterion,
                                   limits.terminationCriterion * (inflow + outflow));
        if (settings_.reorderCells)
            reorderCells(region);

        system.graph = grid.buildCellGraph(region.cellMap, region.faceMap);
        system.setupOnGraph();
        for (int i = 0; i < std::ssize(region.faceMap); ++i) {
            const int face = region.faceMap[i], axis = grid.faceDirection(face);
            const auto [low, high] = grid.faceCells(face);
            system.setFaceCoefficient(i, 2 * flowArea(grid, face) /
                                             (grid.cellWidth(axis, low) + grid.cellWidth(axis, high)));
        }
        setRegionMultigridLevels(region, grid);
    }
}

/// Without a solver for a region that is small, or cannot be coarsened.
RegionSolver PotentialFlowSolver::coarseSolverOf(const RegionSolver& region) const
{
    constexpr int iterations = 1000;
    constexpr double reduction = 0.001;
    const MultiLevelGrid& grid = levelGrid();
    if (std::ssize(region.cellMap) <= settings_.coarseCellThreshold)
        return {};
    RegionSolver coarse = emptyRegionSolver();
    RegionMeshGeometry& geometry = coarse.geometry = coarseCellsOf(grid, region.cellMap, settings_.coarseCellThreshold);
    if (geometry.cellCentres.empty())
        return {};
    if (coarse.solver->hasMultigridSolver()) { // there are no levels below the coarse cells
        coarse.linearSolverName = LinearSolverNames::conjugateResidual;
        coarse.createSolver();
    }

    ASolver& system = *coarse.solver;
    const MGraph& fine = region.solver->graph;
    fine.coarsen(geometry.coarseCellOfCell, system.graph);
    system.setupOnGraph();
    system.setSolverParameters(iterations, reduction);
    geometry.faceAreas.resize(system.graph.numberOfFaces());
    for (int i = 0; i < fine.numberOfFaces(); ++i) {
        const int from = geometry.coarseCellOfCell[fine.faceLowCell[i]], face = region.faceMap[i];
        const int to = geometry.coarseCellOfCell[fine.faceHighCell[i]];
        for (const int joint : system.graph.upperFacesOf(std::min(from, to)))
            if (system.graph.faceHighCell[joint] == std::max(from, to))
                geometry.faceAreas[joint][grid.faceDirection(face)] += (from < to ? 1 : -1) * flowArea(grid, face);
    }
    for (int face = 0; face < system.graph.numberOfFaces(); ++face) {
        const Vector span = geometry.cellCentres[system.graph.faceHighCell[face]] -
                            geometry.cellCentres[system.graph.faceLowCell[face]];
        // Centres that lie across their face the wrong way, as in a bent coarse cell, would give a negative
        // coefficient, which no Laplace system holds: that face then joins nothing.
        system.setFaceCoefficient(face, std::max(dot(span, geometry.faceAreas[face]) / dot(span, span), 0.0));
    }
    addBoundaries(system, region.cellMap, &geometry);
    return coarse;
}

// ---- Solving

double PotentialFlowSolver::solveCoarseRegions(bool velocitiesOnly)
{
    const MultiLevelGrid& grid = levelGrid();
    const std::span<float> velocities = static_cast<MultiLevelSolutionMatrix&>(matrix_).GetFaceVelocities();
    const std::span<const float> densities = matrix_.densities();
    Variable* const shown = shownField(model_, "CrsField");
    double residual = 0;
    for (RegionSolver& region : regionSolvers_) {
        RegionSolver coarse = coarseSolverOf(region);
        if (!coarse.solver)
            continue;
        coarse.timedSolve();
        coarse.computeGradients();
        residual += coarse.solver->solverInitialNorm();

        const std::vector<int>& groups = coarse.geometry.coarseCellOfCell;
        for (int i = 0; i < std::ssize(groups); ++i) {
            const double value = coarse.solver->solutionValue(groups[i]);
            const Vector offset = grid.cellCentre(region.cellMap[i]) - coarse.geometry.cellCentres[groups[i]];
            region.solver->setSolutionValue(i, value + dot(gradientIn(coarse, groups[i]), offset));
            if (shown)
                shown->setValue(region.cellMap[i], value);
        }
        const MGraph& graph = region.solver->graph;
        for (int i = 0; velocitiesOnly && i < graph.numberOfFaces(); ++i) {
            const int face = region.faceMap[i], low = graph.faceLowCell[i], high = graph.faceHighCell[i];
            const Vector mean = 0.5 * (gradientIn(coarse, groups[low]) + gradientIn(coarse, groups[high]));
            if (grid.isFaceOpen(face))
                velocities[face] = static_cast<float>(-mean[grid.faceDirection(face)] / densities[region.cellMap[low]]);
        }
    }
    return residual;
}

void PotentialFlowSolver::solveRegion(RegionSolver& region)
{
    ASolver& system = *region.solver;
    if (isIterativeSolverName(linearSolverName_)) {
        region.timedSolve();
        // Its own stop level may lie above what the regions together have to reach.
        if (system.solverIterations() == 0)
            system.linearSolver().criteria.absoluteTolerance = 0;
        return;
    }
    system.addExplicitTerms();
    system.addFaceSums();
    LinearSolverSettings settings{.solverName = linearSolverName_,
                                  .tolerance = system.solverNormReduction(),
                                  .maxIterations = system.solverMaxIterations(),
                                  .gpuSolverControl = model_.GetGPUSolverCntrl(),
                                  .initialResidual = DirectSolve::prepare(system)};
    // A region is passed over only below its share of the stop level: were each held to the whole of it, every region
    // could be passed over while their sum stayed above it, and the outer iterations would go on without a solve.
    if (settings.initialResidual * std::ssize(regionSolvers_) >= summary_.residualScale * summary_.residualFactor)
        region.systemSolver().solveRegion(settings, region);
    system.clearCellVectors();
    system.setSolverInitialNorm(settings.initialResidual);
    system.setSolverFinalNorm(settings.finalResidual);
    system.addSolverIterations(settings.iterations);
}

void PotentialFlowSolver::solveRegions()
{
    Variable* const shown = shownField(model_, "Potential");
    summary_.residual = summary_.newResidual = 0;
    for (RegionSolver& region : regionSolvers_) {
        solveRegion(region);
        for (Variable* field : {static_cast<Variable*>(&pressure_), shown})
            for (int i = 0; field && i < std::ssize(region.cellMap); ++i)
                field->setValue(region.cellMap[i], region.solver->solutionValue(i));
        summary_.residual += static_cast<float>(region.solver->solverInitialNorm());
        summary_.newResidual += static_cast<float>(region.solver->solverFinalNorm());
    }
    summary_.iterations = regionSolvers_.front().solver->solverIterations();
    summary_.totalIterations = regionSolvers_.front().solver->solverTotalIterations();
}

} // namespace Ventrix
