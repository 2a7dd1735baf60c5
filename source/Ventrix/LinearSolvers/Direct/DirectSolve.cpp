#include "Ventrix/LinearSolvers/Direct/DirectSolve.h"

#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/Parallel/ParallelCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace Ventrix {
namespace {

using Share = RegionEquationStore::Share;

RegionEquationRecord recordOf(const CFDGeometry::MGraph& graph, const ParallelCntrl& domain)
{
    RegionEquationRecord record{.cellPositions = domain.domainCells, .facePositions = domain.domainFaces};
    if (std::ssize(record.cellPositions) != graph.numberOfCells() ||
        std::ssize(record.facePositions) != graph.numberOfFaces())
        throw std::runtime_error("The parallel data do not fit the grid!\n");
    record.resize(graph.numberOfCells(), graph.numberOfFaces());
    record.cells.resize(graph.numberOfCells());
    std::iota(record.cells.begin(), record.cells.end(), 0);
    record.cellFlags.resize(graph.numberOfCells());
    domain.fillRecvCells(record.cellFlags, 1);
    for (int face = 0; face < graph.numberOfFaces(); ++face)
        if (!graph.isInnerFace(face) ||
            (record.cellFlags[graph.faceLowCell[face]] && record.cellFlags[graph.faceHighCell[face]]))
            record.facePositions[face] = RegionEquationRecord::haloFacePosition(record.facePositions[face]);
    return record;
}

} // namespace

void DirectSolve::writeMainRecordFiles(const ProjectData::ProjectStore& store, const ASolver& system,
                                       const ParallelCntrl& domain)
{
    peRecords_.prefix = "main";
    peRecords_.attach(store);
    peRecords_.peSet.records = {recordOf(system.graphInUse(), domain)};
    peRecords_.peSet.writeFiles();
    const int cellCount = Mpi::max(domain.domainCells.empty() ? 0 : std::ranges::max(domain.domainCells) + 1);
    if (!Mpi::isRoot())
        return;

    // The first rank solves the gathered system over this graph: without it, or with one that names cells that no
    // rank holds, every gathered solve would index past the records, so the run stops here and names the file.
    const std::string path = store.getFileName("glgraph");
    FileSystem::KvifstreamBinary file(path);
    if (!file)
        throw std::runtime_error("Failed to open the graph of the whole grid " + path + "!\n");
    wholeGraph_.readFaces(file);
    if (wholeGraph_.cellsNamedByFaces() > cellCount)
        throw std::runtime_error("The graph " + path + " is that of another grid!\n");
    wholeGraph_.buildCellFaceLists(cellCount);
    peRecords_.infoSet.records.resize(1);
    peRecords_.infoSet.records[0].resize(cellCount, wholeGraph_.numberOfFaces());
}

double DirectSolve::prepare(ASolver& system)
{
    system.solveFixedRows();
    system.exchangeCorrection();
    const double residual = system.residualNorm();
    system.restoreSuFromBlock();
    return residual;
}

void DirectSolve::solve(const std::string& equation, LinearSolverSettings& settings, ASolver& system)
{
    auto& solver = solvers_[{equation, settings.solverName}];
    if (!solver)
        solver = RegionSystemSolver::create(settings.solverName);
    if (system.parallelCntrl())
        solveGathered(*solver, settings, system);
    else
        solver->solveMatrix(settings, system);
}

void DirectSolve::solveGathered(RegionSystemSolver& solver, LinearSolverSettings& settings, ASolver& system)
{
    if (peRecords_.peSet.records.empty())
        throw std::logic_error("The record files of a parallel direct solve have not been written.");
    RegionEquationRecord& share = peRecords_.peSet.records[0];
    share.takeEquations(system);
    peRecords_.collectFields(Share::Process);
    peRecords_.collectData(Share::Process);

    // The whole correction comes back, and is relaxed here as it is on one process.
    const float relaxation = std::exchange(settings.scale, 1.0f);
    if (Mpi::isRoot())
        solver.solveGraph(settings, wholeGraph_, peRecords_.infoSet.records[0]);
    settings.scale = relaxation;
    Mpi::broadcast(settings.initialResidual);
    Mpi::broadcast(settings.finalResidual);
    Mpi::broadcast(settings.iterations);

    peRecords_.distributeFields(Share::Process);
    system.applyMappedCorrection(share.cells, share.fieldValues, relaxation, settings.bounds);
    system.exchangeSolution();
}

} // namespace Ventrix
