#include "Ventrix/RegionSolvers/RegionSolverCntrl.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/LinearSolvers/Direct/DirectSolve.h"
#include "Ventrix/LinearSolvers/Gpu/GpuDevice.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Store/ProjectStore.h"

#include <algorithm>
#include <numeric>

namespace Ventrix {
namespace {

using Share = RegionEquationStore::Share;

bool needsNoSolve(double residual, const StopCriteria& criteria)
{
    return residual == 0 || residual < criteria.absoluteTolerance;
}

SolveStatistics statisticsOf(const LinearSolverSettings& settings)
{
    return {.iterations = settings.iterations,
            .initialResidual = settings.initialResidual,
            .finalResidual = settings.finalResidual};
}

std::vector<int> numbersUpTo(std::size_t count)
{
    std::vector<int> numbers(count);
    std::iota(numbers.begin(), numbers.end(), 0);
    return numbers;
}

} // namespace

void setRegionMultigridLevels(RegionSolver& region, const ComputationalGrid& grid)
{
    constexpr int mostLevels = 20;
    if (!region.solver->hasMultigridSolver())
        return;
    // The grid joins cells only while they follow one another in its own order.
    std::vector<int> ascending = region.cellMap;
    std::ranges::sort(ascending);
    CFDGeometry::LevelMaps maps = grid.buildAmgLevelsForCells(mostLevels, ascending);
    if (!maps.empty()) {
        const std::vector<int> groups = maps.front();
        for (std::size_t i = 0; i < groups.size(); ++i)
            maps.front()[i] = groups[std::ranges::lower_bound(ascending, region.cellMap[i]) - ascending.begin()];
    }
    region.solver->setSolverCoarseMaps(std::move(maps));
}

RegionSolverCntrl::RegionSolverCntrl(ModelContext& model, std::string name, std::string linearSolver,
                                     const GPUSolverSettings& gpu)
    : regionLinearSolver(std::move(linearSolver)), model_(model), gpu_(gpu)
{
    elementRecords_.prefix = std::move(name);
}

std::string RegionSolverCntrl::fileIn(const ProjectStore& store, std::string_view suffix) const
{
    return store.getFileName(elementRecords_.prefix + std::string(suffix));
}

bool RegionSolverCntrl::linearSolverNeedsFixValue() const
{
    return regionLinearSolver == LinearSolverNames::cholesky ||
           regionLinearSolver == LinearSolverNames::distributedCholesky ||
           (regionLinearSolver == LinearSolverNames::gpuMultigrid && amgxControl &&
            amgxControl->hasDenseCoarseSolver());
}

// ---- Set-up

RegionSolver& RegionSolverCntrl::addRegionSolver(std::vector<int> cells, CFDGeometry::MGraph graph, Precision precision)
{
    RegionEquationRecord& record = records().emplace_back();
    record.cells = cells;
    record.resize(cells.size(), graph.numberOfFaces());

    RegionSolver& region = regionSolvers.emplace_back();
    region.name = "SolutionRegion_" + std::to_string(regionSolvers.size() - 1);
    region.precision = static_cast<int>(precision);
    region.linearSolverName = regionLinearSolver;
    region.cellMap = std::move(cells);
    region.createSolver();
    region.solver->graph = std::move(graph);
    region.solver->setupOnGraph();
    setRegionMultigridLevels(region, *model_.GetComputationalGridPtr());
    return region;
}

void RegionSolverCntrl::writeRegionSolvers() const
{
    Ventrix::writeRegionSolvers(fileIn(model_.GetStore(), "soldata"), regionSolvers);
    writeRegionSolversInfo(fileIn(model_.GetStore(), "info"), regionSolvers);
}

void RegionSolverCntrl::readRegionSolvers()
{
    const ProjectStore& store = model_.GetStore();
    regionSolvers = Ventrix::readRegionSolvers(fileIn(store, "soldata"));
    // A region's multigrid levels are built on one process from its whole cell list (addRegionSolver) and are not in
    // a process's file, so a process's share of the region has none: it is solved by CR, and the run says so. Which
    // solver a region has is told by its file: on several processes the pressure's own multigrid has already become
    // CR (MultiLevelSolutionMatrix::createLinearSystem), and so has the name that the flow's regions are given.
    bool multigridReplaced = false;
    for (RegionSolver& region : regionSolvers) {
        region.solver->agreeOnDistribution();
        if (region.solver->hasMultigridSolver()) {
            region.solver->clearLinearSolvers();
            region.solver->addLinearSolver(LinearSolverNames::conjugateResidual);
            region.solver->selectLinearSolver(LinearSolverNames::conjugateResidual);
            multigridReplaced = true;
        }
    }
    if (multigridReplaced && Mpi::isRoot())
        model_.reportMessage("Region solvers have no multigrid on several processes. CR is used in place of AMG.");

    // Records of another decomposition would be taken by index for the wrong regions, or past their list.
    elementRecords_.attach(store);
    for (const Share share : {Share::Process, Share::Solver}) {
        elementRecords_.setOf(share).readFiles();
        if (elementRecords_.setOf(share).records.size() != regionSolvers.size())
            throw std::runtime_error("The records of " + store.getName() + " do not fit its region solvers!\n");
    }
    if (!Mpi::isRoot())
        return;
    elementRecords_.readRegionSolverInfo(fileIn(store.parentStore(), "info"));
    if (!solvesRegionsDistributed())
        readWholeGraphs();
}

void RegionSolverCntrl::readWholeGraphs()
{
    const std::vector<RegionEquationRecord>& wholes = elementRecords_.infoSet.records;
    const auto require = [](bool consistent) {
        if (!consistent)
            throw std::runtime_error("Inconsistent graph data for Joule heating region solvers!\n");
    };
    FileSystem::KvifstreamBinary file(fileIn(model_.GetStore(), "solgraph"));
    int count = 0;
    require(CustomStreams::readBinary(file, count) && count == std::ssize(regionSolvers) &&
            count == std::ssize(wholes));
    wholeGraphs_.resize(count);
    for (int region = 0; region < count; ++region) {
        const auto cells = static_cast<int>(wholes[region].su.size());
        wholeGraphs_[region].readFaces(file);
        require(wholeGraphs_[region].cellsNamedByFaces() <= cells);
        wholeGraphs_[region].buildCellFaceLists(cells);
    }
}

// Only a region solved on the GPU needs its memory, and only the first process solves one there: the iterative region
// solves and the sparse solvers stay on the processor. Without a device the GPU solvers run on the processor too,
// where a free memory of 0 would refuse every one of them; the two figures are still kept.
void RegionSolverCntrl::checkGpuMemory()
{
    if (!Mpi::isRoot() || solvesRegionsDistributed() || SparseRegionSystemSolver::supportsMethod(regionLinearSolver))
        return;
    std::size_t largest = 0;
    for (const RegionEquationRecord& whole : Mpi::isParallel() ? elementRecords_.infoSet.records : records())
        largest = std::max(largest, whole.su.size());
    gpuMemoryRequired = estimateGpuMemoryGB(static_cast<int>(largest));
    gpuMemoryAvailable = getFreeDeviceMemoryGB();
    if (!gpu_.skipGpuMemoryCheck && findCudaDevice() && gpuMemoryAvailable < gpuMemoryRequired)
        throw std::runtime_error(" Not enough GPU memory available! Please change linear solver!");
}

// ---- Solving

LinearSolverSettings RegionSolverCntrl::settingsFor(int region, const StopCriteria& criteria, double residual) const
{
    return {.solverName = regionLinearSolver,
            .tolerance = criteria.relativeReduction,
            .maxIterations = criteria.maxIterations,
            .replaceSolution = true,
            .gpuSolverIndex = keepsGpuSolvers ? region : -1,
            .gpuSolverControl = model_.GetGPUSolverCntrl(),
            .amgxControl = amgxControl ? &*amgxControl : nullptr,
            .profiler = profiler,
            .initialResidual = residual};
}

SolveStatistics RegionSolverCntrl::solveInRegionSolver(int index, RegionEquationRecord& record,
                                                       const StopCriteria& criteria, bool writeSystem)
{
    RegionSolver& region = regionSolvers[index];
    ASolver& system = *region.solver;
    // Equations sized for another graph would be loaded past the solver's arrays.
    if (std::ssize(record.su) != system.systemCellCount() ||
        std::ssize(record.aLow) != system.graphInUse().numberOfFaces())
        throw std::runtime_error("The equations of " + region.name + " do not fit its solver!\n");
    system.clearCorrection();
    system.loadEquation(record.su, record.sp, record.aLow, record.aHigh);
    system.fixHaloRows();
    system.addFaceSums();
    if (writeSystem)
        region.writeSystem(model_.GetStore().getIndexedFileName(index, "csr"));

    system.linearSolver().criteria = criteria;
    SolveStatistics statistics;
    if (solvesRegionsDistributed() || system.systemCellCount() < gpu_.minimumGpuMatrixSize) {
        system.solveKeepDiagonal();
        statistics = system.linearSolver().statistics;
    } else {
        LinearSolverSettings settings = settingsFor(index, criteria, DirectSolve::prepare(system));
        if (!needsNoSolve(settings.initialResidual, criteria))
            region.systemSolver().solveRegion(settings, region);
        statistics = statisticsOf(settings);
    }
    system.exchangeCorrection();
    system.getCorrection(std::span(record.fieldValues));
    if (writeSystem) {
        FileSystem::Kvofstream file(model_.GetStore().getIndexedFileName(index, "mtxcr"));
        system.writeCorrectionText(file);
    }
    return statistics;
}

SolveStatistics RegionSolverCntrl::solveGathered(int index, const StopCriteria& criteria)
{
    SolveStatistics statistics;
    if (Mpi::isRoot()) {
        RegionEquationRecord& whole = elementRecords_.infoSet.records[index];
        double residual = 0;
        for (std::size_t cell = 0; cell < whole.su.size(); ++cell)
            residual += isFixedCoefficient(whole.sp[cell]) ? 0 : std::abs(whole.su[cell]);
        LinearSolverSettings settings = settingsFor(index, criteria, residual);
        std::ranges::fill(whole.fieldValues, 0);
        if (!needsNoSolve(residual, criteria))
            regionSolvers[index].systemSolver().solveGraph(settings, wholeGraphs_[index], whole);
        statistics = statisticsOf(settings);
    }
    Mpi::broadcast(statistics);
    return statistics;
}

std::vector<SolveStatistics> RegionSolverCntrl::solve(std::span<const StopCriteria> criteria, bool writeSystems)
{
    std::vector<SolveStatistics> results;
    const auto solveEach = [&](auto solveRegion) {
        for (int region = 0; region < std::ssize(regionSolvers); ++region)
            results.push_back(solveRegion(region));
    };
    if (!Mpi::isParallel()) {
        solveEach([&](int i) { return solveInRegionSolver(i, records()[i], criteria[i], writeSystems); });
        return results;
    }

    elementRecords_.collectData(Share::Process);
    if (solvesRegionsDistributed()) {
        elementRecords_.distributeData(Share::Solver);
        solveEach([&](int i) { return solveInRegionSolver(i, elementRecords_.seSet.records[i], criteria[i], false); });
        elementRecords_.collectFields(Share::Solver);
    } else {
        solveEach([&](int i) { return solveGathered(i, criteria[i]); });
    }
    elementRecords_.distributeFields(Share::Process);
    return results;
}

void RegionSolverCntrl::writeProcessElementFields()
{
    if (Mpi::isParallel()) {
        elementRecords_.collectFields(Share::Process);
        elementRecords_.distributeFields(Share::Solver);
    }
    const auto& shares = Mpi::isParallel() ? elementRecords_.seSet.records : records();
    for (std::size_t region = 0; region < regionSolvers.size(); ++region)
        regionSolvers[region].solver->setSolution(std::span(shares[region].fieldValues));
}

// ---- Decomposition

void RegionSolverCntrl::partitionRegions(int processes, std::string_view graphSuffix)
{
    const ProjectStore& store = model_.GetStore();
    writeRegionSolvers();
    for (RegionSolver& region : regionSolvers) {
        region.domainCells.assign(processes, {});
        // A region too small to be cut into the processes' shares goes whole to each of them (writeDomainSolvers),
        // where refusing it would refuse the parallel run of the whole model for one small conductor.
        if (std::ssize(region.cellMap) >= 2 * processes)
            region.decompose(store.getFileName(graphSuffix), processes);
    }
    for (int rank = 0; rank < processes; ++rank)
        writeDomainSolvers(rank);

    if (!solvesRegionsDistributed()) {
        FileSystem::OutputFile file(fileIn(store.domainStore(0), "solgraph"));
        CustomStreams::writeBinary(file, static_cast<int>(regionSolvers.size()));
        for (const RegionSolver& region : regionSolvers)
            region.solver->graphInUse().writeFaces(file);
        file.commit();
    }
    for (RegionSolver& region : regionSolvers)
        region.solver->clearSubsystems();
}

void RegionSolverCntrl::writeDomainSolvers(int rank) const
{
    const ProjectStore domain = model_.GetStore().domainStore(rank);
    RegionEquationSet set = elementRecords_.filesIn(domain, Share::Solver);
    std::vector<RegionSolver> parts;
    for (const RegionSolver& region : regionSolvers) {
        const bool isCut = region.solver->hasSubsystems();
        RegionSolver& part = parts.emplace_back(isCut ? region.extractDomain(rank) : region.copySetup());
        if (!isCut)
            part.cellMap = numbersUpTo(part.cellMap.size());
        RegionEquationRecord& record = set.records.emplace_back(
            RegionEquationRecord{.cellPositions = part.cellMap, .facePositions = part.faceMap});
        record.resize(part.cellMap.size(), part.faceMap.size());
        part.solver->getSolution(std::span(record.fieldValues));
    }
    Ventrix::writeRegionSolvers(fileIn(domain, "soldata"), parts);
    set.writeFiles();
}

void RegionSolverCntrl::writeProcessElementFiles(const ProjectStore& domain,
                                                 std::vector<RegionEquationRecord> shares) const
{
    RegionEquationSet set = elementRecords_.filesIn(domain, Share::Process);
    set.records = std::move(shares);
    for (RegionEquationRecord& record : set.records)
        record.resize(record.cellPositions.size(), record.facePositions.size());
    set.writeFiles();
}

void RegionSolverCntrl::readDistributedSolutions(int processes)
{
    const ProjectStore& store = model_.GetStore();
    regionSolvers = Ventrix::readRegionSolvers(fileIn(store, "soldata"));
    for (int rank = 0; rank < processes; ++rank) {
        const std::string path = fileIn(store.domainStore(rank), "soldata");
        const std::vector<RegionSolver> parts = Ventrix::readRegionSolvers(path);
        const auto fits = [](const RegionSolver& whole, const RegionSolver& part) {
            return std::ranges::all_of(part.cellMap,
                                       [&](int cell) { return cell >= 0 && cell < std::ssize(whole.cellMap); });
        };
        if (!std::ranges::equal(regionSolvers, parts, fits))
            throw std::runtime_error("The region solvers of " + path + " do not fit the model!\n");
        for (std::size_t region = 0; region < parts.size(); ++region)
            regionSolvers[region].solver->scatterSolution(*parts[region].solver, parts[region].cellMap);
    }
    writeRegionSolvers();
}

} // namespace Ventrix
