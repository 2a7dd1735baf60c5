// The boundaries file, the ranks' shares of it and of the region solvers, and the convergence file.

#include "CFDGeometry/MeshObjects/MeshObject.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/Controls/IterationCntrl.h"
#include "Ventrix/Attributes/Controls/TransientCntrl.h"
#include "Ventrix/Decomposition/PartitionGeometry.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/JouleHeating/JouleHeating.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"
#include "Ventrix/Store/Timings.h"

#include <fmt/format.h>

namespace Ventrix {
namespace {

using FileSystem::Kvofstream;

constexpr std::string_view timingName = "JouleHeating";

void require(bool sound)
{
    if (!sound)
        throw std::runtime_error("Error reading the Joule heating boundaries!\n");
}

// The boundaries file is described once, on one of these two.

struct Writer {
    std::ostream& out;

    void value(const auto& item) const { CustomStreams::writeBinary(out, item); }
    void count(const auto& list) const { value(static_cast<int>(list.size())); }
    /// Lists of the length of the one whose count came last.
    void lists(const auto&, const auto&... each) const { (CustomStreams::writeBinaryArray(out, each), ...); }
    void faces(const MGraph& graph) const { graph.writeFaces(out); }
};

struct Reader {
    std::istream& in;

    void value(auto& item) const { require(CustomStreams::readBinary(in, item)); }
    void count(auto& list) const
    {
        int size = 0;
        value(size);
        list.resize(CustomStreams::checkedCount(in, size, "the Joule heating boundaries"));
    }
    void lists(const auto& counted, auto&... each) const
    {
        (require(CustomStreams::readBinaryArray(in, each, std::ssize(counted))), ...);
    }
    void faces(MGraph& graph) const { graph.readFaces(in); }
};

/// Each axis has room for grid lines, which this solver does not need.
void describeStart(const auto& file)
{
    int version = 0;
    file.value(version);
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> gridLines;
        file.count(gridLines);
        file.lists(gridLines, gridLines);
    }
}

void describeRegion(const auto& file, SolutionRegion& region, std::vector<int>& gridCells, int followsTemperature)
{
    file.count(region.cells);
    file.lists(region.cells, region.cells, gridCells, region.cellValues);
    file.count(region.boundaryRecords);
    for (SolutionRegion::BoundaryRecord& terminal : region.boundaryRecords) {
        file.value(terminal.id);
        file.count(terminal.cells);
        file.lists(terminal.cells, terminal.cells, terminal.items, terminal.values);
    }
    SolutionRegion::FixValueBoundary& reference = region.fixValueBoundary;
    file.count(reference.cells);
    if (!reference.cells.empty()) {
        file.value(reference.id);
        file.lists(reference.cells, reference.cells, reference.sides, reference.values);
    }
    file.count(region.facePairRecords);
    for (SolutionRegion::FacePairRecord& contact : region.facePairRecords) {
        file.value(contact.tag);
        file.count(contact.sideA);
        file.lists(contact.sideA, contact.sideA, contact.sideB);
    }
    file.value(region.residualScale);
    file.value(followsTemperature);
    file.faces(region.graph);
}

void checkRegion(const SolutionRegion& region, const RegionCntrl& lists, int gridCells)
{
    constexpr int sideCount = 6;
    const auto requireWithin = [](const std::vector<int>& numbers, std::ptrdiff_t end, int first = 0) {
        require(std::ranges::all_of(numbers, [=](int number) { return number >= first && number < end; }));
    };
    const auto cells = std::ssize(region.cells);
    require(cells > 0 && std::ranges::all_of(region.cellValues, [](double value) { return std::isfinite(value); }));
    requireWithin(region.localCells, gridCells, -1);
    requireWithin(region.graph.faceLowCell, cells);
    requireWithin(region.graph.faceHighCell, cells);
    for (const auto& terminal : region.boundaryRecords) {
        requireWithin({terminal.id}, std::ssize(lists.electricalFaceRegions));
        requireWithin(terminal.cells, cells);
        requireWithin(terminal.items, sideCount);
    }
    for (const auto& contact : region.facePairRecords) {
        requireWithin({contact.tag}, std::ssize(lists.electricalResistanceFaceRegions));
        requireWithin(contact.sideA, cells);
        requireWithin(contact.sideB, cells);
    }
}

Timings timingsOf(const ProjectData::ProjectStore& store)
{
    Timings timings;
    FileSystem::Kvifstream file(store.getFileName("timings"));
    timings.Read(file);
    return timings;
}

void storeSolveTime(const ProjectData::ProjectStore& store, double seconds)
{
    Timings timings = timingsOf(store);
    timings.AddTiming(timingName, seconds);
    Kvofstream file(store.getFileName("timings"));
    timings.Write(file);
}

} // namespace

// ---- The boundaries file

/// The flag of a conductivity that follows the temperature is written for the file's other readers, and not taken
/// back: the materials of the model say it (updateTemperatureDependence), as a file of an earlier run may not.
JouleHeating::Regions JouleHeating::readBoundaries(const std::string& path) const
{
    FileSystem::KvifstreamBinary in(path);
    if (!in)
        throw std::runtime_error("Failed to open the Joule heating boundaries " + path + "!\n");
    const Reader file{in};
    describeStart(file);
    Regions regions;
    file.count(regions);
    for (auto& region : regions) {
        region = std::make_unique<SolutionRegion>();
        describeRegion(file, *region, region->localCells, 0);
        checkRegion(*region, model_.GetRegionCntrl(), model_.GetComputationalGridPtr()->cellCount());
        region->graph.buildCellFaceLists(static_cast<int>(region->cells.size()));
        region->graph.flagUnorderedFaces();
    }
    return regions;
}

void JouleHeating::writeBoundaries(const std::string& path, std::span<const int> cellMap) const
{
    FileSystem::OutputFile out(path);
    if (!out)
        throw std::runtime_error("Failed to open output file for Joule heating boundaries!\n");
    const Writer file{out};
    describeStart(file);
    file.count(regions_.solutionRegions);
    for (const auto& region : regions_.solutionRegions) {
        std::vector<int> gridCells = region->localCells;
        if (!cellMap.empty())
            std::ranges::transform(gridCells, gridCells.begin(), [=](int cell) { return cellMap[cell]; });
        describeRegion(file, *region, gridCells, hasTemperatureDependentConductivity_);
    }
    out.commit();
}

void JouleHeating::writePotentials()
{
    if (!hasTerminals())
        return;
    writeBoundaries(model_.GetStore().getJouleHeatingBoundariesFileName());
    if (!regionSolvers_)
        return;
    for (std::size_t i = 0; i < conductors_.size(); ++i)
        regionSolvers_->records()[i].fieldValues = conductors_[i].region.cellValues;
    regionSolvers_->writeProcessElementFields();
    regionSolvers_->writeRegionSolvers();
}

// ---- Domains

bool JouleHeating::distributesRegionSolvers() const
{
    return hasTerminals() && settings_.useMPI;
}

void JouleHeating::writeDistributedData(int domains)
{
    if (!distributesRegionSolvers())
        return;
    writePotentials();
    regionSolvers_->partitionRegions(domains, "jouleheatingprt");
    if (!settings_.saveRegionGeometries)
        return;
    CFDGeometry::CompositeMeshObject all;
    all.setName("JHPrtGeom");
    for (std::size_t i = 0; i < conductors_.size(); ++i)
        all.addObject(partitionGeometry(*model_.GetComputationalGridPtr(), regionSolvers_->regionSolvers[i].domainCells,
                                        "Reg_" + std::to_string(i)));
    all.writeFile(model_.GetStore().getStoreDirectoryName() + "/JHPrtGeom.mobj");
}

/// A rank's records have room for the whole region, and give the cells that it owns and their upper faces.
void JouleHeating::writeDomainBoundaries(const ProjectStore& domain, std::span<const int> cellMap,
                                         const BitSet& haloCells)
{
    if (hasTerminals())
        writeBoundaries(domain.getJouleHeatingBoundariesFileName(), cellMap);
    if (!distributesRegionSolvers())
        return;
    std::vector<RegionEquationRecord> shares;
    for (const auto& region : regions_.solutionRegions) {
        RegionEquationRecord& share = shares.emplace_back();
        for (int position = 0; position < std::ssize(region->cells); ++position) {
            const int cell = cellMap[region->cells[position]];
            share.cellPositions.push_back(position);
            share.cellFlags.push_back(cell < 0 || haloCells[cell]);
        }
        for (int face = 0; face < region->graph.numberOfFaces(); ++face)
            share.facePositions.push_back(
                share.cellFlags[region->graph.faceLowCell[face]] ? RegionEquationRecord::haloFacePosition(face) : face);
    }
    regionSolvers_->writeProcessElementFiles(domain, std::move(shares));
}

void JouleHeating::readDistributedSolutions(int domains)
{
    if (!hasTerminals())
        return;
    const ProjectStore& store = model_.GetStore();
    const ProjectStore first = store.domainStore(0);
    conductors_.clear();
    // Every process solves each conductor whole, so the first domain's boundaries hold all of its potentials; their
    // cells are the model's own, which the domain's file maps to its grid cells.
    regions_.solutionRegions = readBoundaries(first.getJouleHeatingBoundariesFileName());
    for (const auto& region : regions_.solutionRegions)
        region->localCells = region->cells;
    writeBoundaries(store.getJouleHeatingBoundariesFileName());
    if (distributesRegionSolvers())
        RegionSolverCntrl(model_, regions_.name, settings_.linearSolverName, gpu_).readDistributedSolutions(domains);
    // A first domain whose timings hold no Joule heating time (0) leaves the model's timings as they are, where
    // copying it would record a time of 0 that no process measured.
    if (const double seconds = timingsOf(first).GetTiming(timingName); seconds > 0)
        storeSolveTime(store, seconds);
}

// ---- The convergence file

void JouleHeating::writeConvergenceHeader(bool coupledUpdate) const
{
    if (!model_.IsWritingProcess())
        return;
    Kvofstream out(model_.GetStore().getJouleHeatingConvergenceFileName(),
                   coupledUpdate ? std::ios::app : std::ios::out);
    if (coupledUpdate) {
        const int iteration = model_.GetIterationCntrl().currentIteration;
        out << "\nUpdating Solution For Electric Potential: ";
        if (model_.isTransient())
            out << "Time= " << model_.GetTransientCntrl().GetTime() << "  Iteration= " << iteration << "\n\n";
        else
            out << "Iteration= " << iteration - 1 << "\n\n";
        return;
    }

    writeConvergenceHeading(out, "Joule Heating Convergence", model_.settings());
    out << "Solution Type: " << (regionSolvers_ ? "RS" : "Standard")
        << (settings_.useMPI ? " using MPI" : " using OpenMP") << "\nLinear Solver Name: " << settings_.linearSolverName
        << '\n';
    if (settings_.usesGpuSolver()) {
        settings_.amgx.writeSummary(out) << '\n';
        if (regionSolvers_ && !Mpi::isParallel())
            out << "Estimated GPU Memory Requirement= " << regionSolvers_->gpuMemoryRequired
                << " GB\nAvailable GPU Memory= " << regionSolvers_->gpuMemoryAvailable << " GB\n";
    }
    out << "\nNumber of Joule Heating regions= " << regionCount() << '\n';
    for (int i = 0; i < regionCount(); ++i)
        writeRegionScale(out, i, conductors_[i].region, static_cast<int>(conductors_[i].region.cells.size()));
    out << (settings_.useMPI ? "\nGenerating Data For MPI Electric Potential Solver...\n\n"
                             : "\nStarting Solution For Electric Potential...\n\n");
}

void JouleHeating::writeConvergenceRecord(int iteration, bool coupledUpdate) const
{
    if (!model_.IsWritingProcess())
        return;
    Kvofstream out(model_.GetStore().getJouleHeatingConvergenceFileName(), std::ios::app);
    out << (coupledUpdate ? "  JH Outer Iteration= " : "  Outer Iteration= ") << iteration << '\n';
    for (int i = 0; i < regionCount(); ++i) {
        const SolutionRegion& region = conductors_[i].region;
        out << fmt::format("    Region {} Residual= {:e}  Normalised Residual= {:e} Residual Scale= {:e} Total Current "
                           "In= {:e} Total Current Out= {:e}  New Residual= {:e}  Iterations= {} Tot Iterations= {}\n",
                           i, region.residual, normalisedResidual(region), region.residualScale, region.totalCurrentIn,
                           region.totalCurrentOut, region.newResidual, region.iterations, region.totalIterations);
    }
}

void JouleHeating::writeRunSummary(bool coupledUpdate) const
{
    if (!model_.IsWritingProcess())
        return;
    Kvofstream out(model_.GetStore().getJouleHeatingConvergenceFileName(), std::ios::app);
    if (coupledUpdate) {
        out << "\n\n";
        return;
    }
    const double seconds = profiler_.phaseSeconds(ProfilerPhase::Solving);
    writeConvergenceVerdict(out, regions_.allRegionsConverged());
    out << (Mpi::isStarted() ? "Number Of Processes= " : "Number Of Threads= ") << Mpi::size()
        << "\nCPU statistics:\nInitialising Data: " << profiler_.phaseSeconds(ProfilerPhase::Initialising)
        << " sec.\nSolving Equation:  " << profiler_.phaseSeconds(ProfilerPhase::SolvingEquations)
        << " sec.\nSolving Project:   " << seconds << " sec.\n";
    if (settings_.usesGpuSolver() && model_.GetProfiler().saveProfilingInfo)
        profiler_.writeGpuSections(out);
    out << '\n';
    storeSolveTime(model_.GetStore(), seconds);
}

} // namespace Ventrix
