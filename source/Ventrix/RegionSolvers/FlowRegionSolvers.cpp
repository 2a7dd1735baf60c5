#include "Ventrix/RegionSolvers/FlowRegionSolvers.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/LinearSolvers/LinearSolverNames.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Variables/Variable.h"

#include <algorithm>

namespace Ventrix {
namespace {

constexpr std::string_view fixValueSuffix = "fixvalbndry";
/// Without a false time step, of the diagonal of an air space that no boundary gives a flow or a pressure.
constexpr double passiveRegionShift = 1e-4;

/// As it stands in that file.
struct FixValueEntry {
    int region, faceRegion, cell, side;
    double area;
};

} // namespace

FlowRegionSolvers::FlowRegionSolvers(ModelContext& model, const Variable& pressure, const GPUSolverSettings& gpu)
    : model_(model), grid_(static_cast<MultiLevelGrid&>(*model.GetComputationalGridPtr())),
      regions_(model.GetSolutionRegionCntrl()), solvers_(model, regions_.name, pressure.linearSolverName(), gpu)
{
    if (pressure.linearSolverName() == LinearSolverNames::gpuMultigrid)
        solvers_.amgxControl = pressure.amgxControl;
    if (Mpi::isParallel()) {
        readRegionSolvers();
    } else {
        createRegionSolvers(pressure);
        checkLinearSolverSupport();
    }
    solvers_.checkGpuMemory();
}

void FlowRegionSolvers::createRegionSolvers(const Variable& pressure)
{
    const Precision precision = model_.GetSolutionMatrix()->GetLinearSystem()->precision();
    for (const auto& region : regions_.solutionRegions) {
        MGraph graph = grid_.buildCellGraph(region->cells, region->graphFaces);
        ASolver& system = *solvers_.addRegionSolver(region->cells, std::move(graph), precision).solver;
        system.setSolverParameters(pressure.maximumInnerIterations, pressure.linearSolverResidualReduction);
        system.setAmgSettings(pressure.amgControl);
    }
    solvers_.writeRegionSolvers();
}

void FlowRegionSolvers::readRegionSolvers()
{
    solvers_.readRegionSolvers();
    const auto fits = [&](RegionEquationRecord& record, const std::unique_ptr<SolutionRegion>& region) {
        grid_.buildCellGraph(region->cells, region->graphFaces);
        record.cells = region->cells;
        return record.cellPositions.size() == region->cells.size() &&
               record.facePositions.size() == region->graphFaces.size();
    };
    if (!std::ranges::equal(solvers_.records(), regions_.solutionRegions, fits))
        throw std::runtime_error("The region solvers do not fit the solution regions!\n");
    if (regions_.correctFlowOnlyRegionBoundaries)
        readFixValueBoundaries();
}

// ---- Air spaces whose pressure no boundary fixes

void FlowRegionSolvers::checkLinearSolverSupport()
{
    for (const auto& region : regions_.solutionRegions) {
        if (region->hasFixPressure)
            continue;
        if (!regions_.correctFlowOnlyRegionBoundaries) {
            if (solvers_.linearSolverNeedsFixValue())
                throw std::runtime_error("The chosen linear solver does not support pure fix flow boundary conditions! "
                                         "Please change boundary condition or switch to CR linear solver!");
            continue;
        }
        // Each outflow that touches the space replaces the one before; only the one recorded, the last, is flagged to
        // hold the pressure, when the records are read back below, as a run on several processes reads them. Were
        // every one flagged here, each would give up its fixed flow to the pressure, and one process would solve
        // another model than several.
        for (FaceRegion* outflow : model_.GetRegionCntrl().negativeFixFlowFaceRegions) {
            const auto cell = std::ranges::find_if(
                outflow->cells, [&](int inner) { return std::ranges::binary_search(region->cells, inner); });
            if (cell == outflow->cells.end())
                continue;
            const int face = outflow->faces[cell - outflow->cells.begin()];
            region->fixValueBoundary = {outflow->index, {*cell}, {grid_.faceSign(face, *cell)}, {grid_.faceArea(face)}};
        }
    }
    if (regions_.correctFlowOnlyRegionBoundaries) {
        writeFixValueBoundaries(model_.GetStore());
        readFixValueBoundaries();
    }
}

void FlowRegionSolvers::writeFixValueBoundaries(const ProjectData::ProjectStore& store,
                                                std::span<const int> cellMap) const
{
    std::vector<FixValueEntry> entries;
    for (int number = 0; number < std::ssize(regions_.solutionRegions); ++number)
        if (const auto& held = regions_.solutionRegions[number]->fixValueBoundary; !held.cells.empty())
            if (const int cell = cellMap.empty() ? held.cells[0] : cellMap[held.cells[0]]; cell >= 0)
                entries.push_back({number, held.id, cell, held.sides[0], held.values[0]});
    FileSystem::OutputFile file(store.getFileName(regions_.name + std::string(fixValueSuffix)));
    CustomStreams::writeBinary(file, static_cast<int>(entries.size()));
    CustomStreams::writeBinaryArray(file, entries);
    file.commit();
}

/// Also flags the outflow that holds each region's pressure, on every rank.
void FlowRegionSolvers::readFixValueBoundaries()
{
    using CustomStreams::checkedIndex;
    constexpr std::string_view what = "the fix value boundaries";
    FileSystem::KvifstreamBinary file(model_.GetStore().getFileName(regions_.name + std::string(fixValueSuffix)));
    std::vector<FixValueEntry> entries;
    // Refused when missing, as the region solver file is: solving on without it would leave each space's pressure
    // level to whatever the records held before.
    if (int count = 0; !CustomStreams::readBinary(file, count) || !CustomStreams::readBinaryArray(file, entries, count))
        throw std::runtime_error("Error reading the fix value boundaries!\n");

    std::vector<int> outflows(regions_.solutionRegions.size(), -1);
    for (const auto& [region, faceRegion, cell, side, area] : entries) {
        checkedIndex(cell, grid_.cellCount(), what);
        outflows[checkedIndex(region, outflows.size(), what)] = faceRegion;
        regions_.solutionRegions[region]->fixValueBoundary = {faceRegion, {cell}, {side}, {area}};
    }
    // The largest over the ranks, not the sum of the ids plus one: a cell in the halo of a second rank gives that rank
    // the same entry, and a sum would name another region.
    Mpi::maxEach(outflows);
    for (const int number : outflows)
        if (Region* outflow = model_.findRegion(number); outflow && outflow->asFace()) {
            outflow->asFace()->pressureReferenceRegion = true;
            outflow->asFace()->pressureReferenceFixed = regions_.applyFixPressureForOutflowBoundaries;
        }
}

// ---- Solving

void FlowRegionSolvers::raiseDiagonals(const Variable& pressure, ASolver& system) const
{
    if (pressure.falseTimeStep > 0 && pressure.falseTimeStep < VariableSettings().falseTimeStep) {
        system.scaleDiagonal(1 / pressure.falseTimeStep);
        return;
    }
    for (const auto& region : regions_.solutionRegions)
        if (region->isPassive())
            system.scaleDiagonalOnCells(region->cells, passiveRegionShift);
}

SolveStatistics FlowRegionSolvers::solve(const Variable& pressure, ASolver& system)
{
    // The region systems take the raised diagonal with their equations.
    raiseDiagonals(pressure, system);
    gridEquations_.takeEquations(system);
    std::vector<RegionEquationRecord>& records = solvers_.records();
    for (std::size_t region = 0; region < records.size(); ++region) {
        RegionEquationRecord onGrid{.cellPositions = records[region].cells,
                                    .facePositions = regions_.solutionRegions[region]->graphFaces};
        gridEquations_.extractData(onGrid);
        for (const auto list : {&RegionEquationRecord::su, &RegionEquationRecord::sp, &RegionEquationRecord::aLow,
                                &RegionEquationRecord::aHigh})
            records[region].*list = std::move(onGrid.*list);
    }

    const std::vector criteria(records.size(),
                               StopCriteria{pressure.maximumInnerIterations, pressure.linearSolverResidualReduction});
    SolveStatistics total;
    for (const SolveStatistics& region : solvers_.solve(criteria)) {
        total.initialResidual += region.initialResidual;
        total.finalResidual += region.finalResidual;
        total.iterations = std::max(total.iterations, region.iterations);
    }
    for (const RegionEquationRecord& record : records)
        system.applyMappedCorrection(record.cells, record.fieldValues, pressure.outerLinearRelaxation,
                                     {pressure.minimumBound, pressure.maximumBound});
    return total;
}

// ---- The decomposition

void FlowRegionSolvers::partitionRegions(int processes)
{
    solvers_.partitionRegions(processes, "solregionprt");
    Variable* const shown = model_.findVariable("RegionPartition");
    if (!shown || !shown->hasField())
        return;
    shown->fill(-1);
    for (const RegionSolver& region : solvers_.regionSolvers)
        for (int part = 0; part < processes; ++part)
            for (const int cell : region.domainCells[part])
                shown->setValue(cell, part);
}

void FlowRegionSolvers::writeProcessElementFiles(const ProjectData::ProjectStore& domain, std::span<const int> cellMap,
                                                 std::span<const int> faceMap, const BitSet& haloCells) const
{
    std::vector<RegionEquationRecord> shares;
    for (const auto& region : regions_.solutionRegions) {
        RegionEquationRecord& share = shares.emplace_back();
        for (int position = 0; position < std::ssize(region->cells); ++position)
            if (const int cell = cellMap[region->cells[position]]; cell >= 0) {
                share.cellPositions.push_back(position);
                share.cellFlags.push_back(haloCells[cell]);
            }
        for (int position = 0; position < std::ssize(region->graphFaces); ++position) {
            const int face = region->graphFaces[position];
            const int low = cellMap[grid_.faceCell(face, lowSide)], high = cellMap[grid_.faceCell(face, highSide)];
            if (faceMap[face] >= 0 && low >= 0 && high >= 0)
                share.facePositions.push_back(
                    haloCells[low] && haloCells[high] ? RegionEquationRecord::haloFacePosition(position) : position);
        }
    }
    solvers_.writeProcessElementFiles(domain, std::move(shares));
    if (regions_.correctFlowOnlyRegionBoundaries)
        writeFixValueBoundaries(domain, cellMap);
}

} // namespace Ventrix
