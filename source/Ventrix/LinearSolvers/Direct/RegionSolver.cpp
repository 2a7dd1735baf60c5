#include "Ventrix/LinearSolvers/Direct/RegionSolver.h"

#include "Foundation/FileSystem/File.h"
#include "Foundation/Profiling/SolverProfiler.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Grid/GraphPartitioner.h"
#include "Ventrix/Parallel/IndexRecords.h"

#include <Eigen/LU>

#include <numeric>

namespace Ventrix {
namespace {

using namespace IndexRecords;

constexpr std::string_view readError = "Error reading region solver data!";

void writeName(std::ostream& out, const std::string& name)
{
    CustomStreams::writeBinary(out, static_cast<int>(name.size()));
    CustomStreams::writeBinaryArray(out, name);
}

std::string readName(std::istream& in)
{
    std::string name;
    if (!CustomStreams::readBinaryArray(in, name, readBinaryNumber(in, readError)))
        fail(readError);
    return name.substr(0, name.find('\0'));
}

} // namespace

void RegionSolver::createSolver()
{
    solver = ASolver::create(precision == 0 ? Precision::Single : Precision::Double);
    solver->addLinearSolver(linearSolverName);
    solver->selectLinearSolver(linearSolverName);
    systemSolver_.reset();
}

RegionSystemSolver& RegionSolver::systemSolver()
{
    if (!systemSolver_)
        systemSolver_ = RegionSystemSolver::create(linearSolverName);
    return *systemSolver_;
}

double RegionSolver::timedSolve()
{
    const ProfilerTimer timer;
    if (solver)
        solver->solveAll();
    return solveTime = timer.elapsedSeconds();
}

void RegionSolver::computeGradients()
{
    // In m² and m⁶: below these the neighbours do not span a direction, or the space.
    constexpr double leastSpread = 1e-10, leastDeterminant = 1e-20;
    const std::vector<CFDGeometry::Vector>& centres = geometry.cellCentres;
    if (centres.empty())
        return;
    solver->resizeVectorFieldToSolution();
    for (int cell = 0; cell < std::ssize(centres); ++cell) {
        Eigen::Matrix3d spread = Eigen::Matrix3d::Zero();
        Eigen::Vector3d rise = Eigen::Vector3d::Zero(), gradient = Eigen::Vector3d::Zero();
        solver->graphInUse().forEachNeighbour(cell, [&](int, int neighbour) {
            const CFDGeometry::Vector offset = centres[neighbour] - centres[cell];
            const Eigen::Vector3d step(offset[0], offset[1], offset[2]);
            spread += step * step.transpose();
            rise += step * (solver->solutionValue(neighbour) - solver->solutionValue(cell));
        });
        for (int axis = 0; axis < 3; ++axis)
            if (spread(axis, axis) < leastSpread)
                spread(axis, axis) = 1;
        if (std::abs(spread.determinant()) >= leastDeterminant)
            gradient = spread.inverse() * rise;
        solver->setVectorFieldValue(cell, {gradient[0], gradient[1], gradient[2]});
    }
}

void RegionSolver::decompose(const std::string& graphPath, int domains)
{
    if (!solver)
        return;
    const CFDGeometry::MGraph& graph = solver->graphInUse();
    // Refused before the graph file is written, so that a refusal leaves no work file behind in the store. The
    // partitioner gives every domain a cell (GraphPartitioner.h), so no domain is found empty afterwards.
    if (graph.numberOfCells() < 2 * domains) // the apostrophe in UTF-8, as every message of this platform is
        throw std::runtime_error("Solution region doesn’t have enough cells to perform domain decomposition!\n");
    graph.writeGraphFile(graphPath);
    const std::vector<int> parts = partitionGraph(graph, domains);
    FileSystem::File::remove(graphPath);

    solver->partitionSystem(domains, parts);
    solver->setupSubsystemExchange(domains, parts);
    solver->gatherSubsystems();
    if (std::ssize(domainCells) == domains)
        for (std::size_t cell = 0; cell < parts.size(); ++cell)
            domainCells[parts[cell]].push_back(cellMap[cell]);
}

RegionSolver RegionSolver::emptyTwin() const
{
    RegionSolver twin;
    twin.name = name;
    twin.precision = precision;
    twin.linearSolverName = linearSolverName;
    twin.createSolver();
    return twin;
}

RegionSolver RegionSolver::extractDomain(int domain) const
{
    RegionSolver part = emptyTwin();
    if (solver)
        solver->extractSubsystem(domain, part.cellMap, part.faceMap, *part.solver);
    return part;
}

RegionSolver RegionSolver::copySetup() const
{
    RegionSolver copy = emptyTwin();
    copy.cellMap = cellMap;
    copy.faceMap.resize(solver->graphInUse().numberOfFaces());
    std::iota(copy.faceMap.begin(), copy.faceMap.end(), 0);
    solver->copyTo(*copy.solver);
    return copy;
}

void RegionSolver::write(std::ostream& out) const
{
    if (!solver)
        return;
    writeName(out, name);
    CustomStreams::writeBinary(out, precision);
    writeName(out, linearSolverName);
    solver->writeSettingsBinary(out);
    writeBinaryList(out, cellMap);
    solver->writeBinary(out);
}

// A record that is cut short, or whose cell map does not fit its system, is refused, where the fields left as they
// were would give a region the solver of one run and the cells of another.
void RegionSolver::read(std::istream& in)
{
    name = readName(in);
    precision = readBinaryNumber(in, readError);
    linearSolverName = readName(in);
    createSolver();
    solver->readSettingsBinary(in);
    cellMap = readBinaryList(in, readError);
    solver->readBinary(in);
    if (!cellMap.empty() && std::ssize(cellMap) != solver->systemCellCount())
        fail(readError);
}

void RegionSolver::writeSystem(const std::string& path) const
{
    if (!solver)
        return;
    FileSystem::KvofstreamBinary file(path);
    solver->buildCsr().write(file);
}

void writeRegionSolvers(const std::string& path, std::span<const RegionSolver> regions)
{
    FileSystem::OutputFile file(path);
    CustomStreams::writeBinary(file, static_cast<int>(regions.size()));
    for (const RegionSolver& region : regions)
        region.write(file);
    file.commit();
}

std::vector<RegionSolver> readRegionSolvers(const std::string& path)
{
    FileSystem::KvifstreamBinary file(path);
    // Every reader needs the regions that the file holds, so one that is missing is refused, where going on with the
    // regions held before would solve regions of another run.
    if (!file)
        fail("Failed to open the region solver file " + path + "!");
    std::vector<RegionSolver> regions(
        CustomStreams::checkedCount(file, readBinaryNumber(file, readError), "the number of region solvers"));
    for (RegionSolver& region : regions)
        region.read(file);
    return regions;
}

void writeRegionSolversInfo(const std::string& path, std::span<const RegionSolver> regions)
{
    FileSystem::OutputFile file(path);
    file << "Number Of Regions: " << regions.size() << '\n';
    for (const RegionSolver& region : regions) {
        const CFDGeometry::MGraph& graph = region.solver->graphInUse();
        file << region.name << "\nPrecision= " << region.precision << "\nLinear Solver= " << region.linearSolverName
             << "\nnCells= " << graph.numberOfCells() << "\nnFaces= " << graph.numberOfFaces() << '\n';
    }
    file.commit();
}

} // namespace Ventrix
