// The files that hand the solution regions to the processes of a parallel run.

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Foundation/Zip/InputFile.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Attributes/Record.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/ObjectFieldContext.h"
#include "Ventrix/Regions/SolutionRegionCntrl.h"

#include <limits>

namespace Ventrix {

namespace {

using namespace CustomStreams;

constexpr auto openError = "Failed to open output file for solution regions!\n";
constexpr auto regionCountError = "Error reading number of solution regions!\n";
constexpr auto clusterCountError = "Error reading number of solution region clusters!\n";
constexpr auto clusterSizeError = "Error reading number of cluster regions!\n";
constexpr auto clusterRegionError = "Error reading cluster region number!\n";
constexpr auto pressureDataError = "Error reading solution region pressure data!\n";

template <class Write>
void writeFile(const std::string& path, const char* error, Write write)
{
    FileSystem::OutputFile file(path);
    require(!file.fail(), error);
    write(file);
    file.commit();
}

/// Without its regions a process would take all its air for dummy cells, so a missing file is an error.
void requireOpen(const std::istream& file, const std::string& path)
{
    if (!file)
        throw std::runtime_error("Failed to open solution region file " + path + "!\n");
}

std::int32_t countOf(const auto& list)
{
    return static_cast<std::int32_t>(list.size());
}

std::int32_t readCount(std::istream& in, const char* error)
{
    std::int32_t count = 0;
    require(readBinary(in, count) && count >= 0, error);
    return count;
}

void describeClusters(SolutionRegionCntrl& control, Record r)
{
    int count = countOf(control.clusters);
    r.scanned("Clusters", clusterCountError, count);
    r.require(count >= 0, clusterCountError);
    int ordinal = 0;
    r.items(control.clusters, count, [&](std::vector<int>& cluster) {
        int size = countOf(cluster);
        r.scanned("Cluster " + std::to_string(ordinal++) + " solution regions", clusterSizeError, size);
        r.require(size >= 0, clusterSizeError);
        r.items(cluster, size, [&](int& number) { r.scanned("", clusterRegionError, number); });
    });
    r.heading("Pressure Data");
    r.items(control.pressureData, count, [&](SolutionRegionCntrl::PressureReference& reference) {
        r.scanned("", pressureDataError, reference.cell, reference.value);
    });
}

// A cell outside the grid, a region outside the list or a reference outside the grid is refused as the file is read,
// like a file that is cut short, where each would be taken as it stands and index past its list when the solver first
// reaches it, far from the file that was at fault.
void checkIndices(const SolutionRegionCntrl& control)
{
    const ComputationalGrid* grid = control.project ? control.project->GetComputationalGridPtr() : nullptr;
    const int cellCount = grid ? grid->cellCount() : std::numeric_limits<int>::max();
    for (const auto& region : control.solutionRegions)
        for (const int cell : region->cells)
            require(cell >= 0 && cell < cellCount, "Error reading solution region cell index!\n");
    for (const std::vector<int>& cluster : control.clusters)
        for (const int number : cluster)
            require(number >= 0 && number < countOf(control.solutionRegions), clusterRegionError);
    for (const auto& reference : control.pressureData)
        require(reference.cell >= -1 && reference.cell < cellCount, pressureDataError);
}

/// The files hold one pressure reference for each cluster, also for a model without pressure.
SolutionRegionCntrl clustersToWrite(const SolutionRegionCntrl& control)
{
    SolutionRegionCntrl copy;
    copy.clusters = control.clusters;
    copy.pressureData = control.pressureData;
    copy.pressureData.resize(copy.clusters.size());
    return copy;
}

} // namespace

void SolutionRegionCntrl::writeSolutionRegions(const std::string& path) const
{
    writeFile(path, openError, [&](std::ostream& out) {
        writeBinary(out, countOf(solutionRegions));
        for (const auto& region : solutionRegions)
            region->WriteBinary(out);
        writeBinary(out, countOf(clusters));
        for (const std::vector<int>& cluster : clusters) {
            writeBinary(out, countOf(cluster));
            writeBinaryArray(out, cluster);
        }
        writeBinaryArray(out, clustersToWrite(*this).pressureData);
    });
}

void SolutionRegionCntrl::readSolutionRegions(const std::string& path)
{
    clearSolutionRegions();
    FileSystem::InputFile in(path);
    requireOpen(in, path);
    for (int left = readCount(in, regionCountError); left > 0; --left)
        solutionRegions.emplace_back(std::make_unique<SolutionRegion>())->ReadBinary(in);
    for (int left = readCount(in, clusterCountError); left > 0; --left) {
        const int size = readCount(in, clusterSizeError);
        require(readBinaryArray(in, clusters.emplace_back(), size), clusterRegionError);
    }
    require(readBinaryArray(in, pressureData, countOf(clusters)), pressureDataError);
    checkIndices(*this);
}

void SolutionRegionCntrl::writeSolutionRegionsText(const std::string& path) const
{
    writeFile(path, openError, [&](std::ostream& out) {
        out << "nRegions " << solutionRegions.size() << '\n';
        for (const auto& region : solutionRegions)
            region->WriteText(out);
        SolutionRegionCntrl written = clustersToWrite(*this);
        describeClusters(written, Record(out).indented(0));
    });
}

void SolutionRegionCntrl::readSolutionRegionsText(const std::string& path)
{
    clearSolutionRegions();
    FileSystem::InputFile in(path);
    requireOpen(in, path);
    const Record r(in, Record::newestVersion);
    int count = 0;
    r.scanned("nRegions", regionCountError, count);
    r.require(count >= 0, regionCountError);
    for (; count > 0; --count)
        solutionRegions.emplace_back(std::make_unique<SolutionRegion>())->ReadText(in);
    if (!peekLine(in).empty())
        describeClusters(*this, r);
    checkIndices(*this);
}

void SolutionRegionCntrl::writeFixValueCells(const std::string& path) const
{
    writeFile(path, "Failed to open output file for solution region fix value cells!\n", [&](std::ostream& out) {
        out << solutionRegions.size() << '\n';
        for (std::size_t i = 0; i < solutionRegions.size(); ++i)
            out << i << "  " << solutionRegions[i]->fixValueCell << '\n';
    });
}

void SolutionRegionCntrl::readFixValueCells(const std::string& path)
{
    constexpr auto cellError = "Error reading fix value cell!\n";
    FileSystem::InputFile in(path);
    requireOpen(in, path);
    const Record r(in, Record::newestVersion);
    int count = 0;
    r.scanned("", "Error reading number of solution regions for fix value cells!\n", count);
    r.require(count == countOf(solutionRegions), "Inconsistent number of solution regions for fix value cells!\n");
    for (const auto& region : solutionRegions) {
        int ordinal = 0, position = -1;
        r.scanned("", cellError, ordinal, position);
        r.require(position >= -1 && position < countOf(region->cells), cellError);
        region->fixValueCell = position;
    }
}

void SolutionRegionCntrl::writeRegionSummaryFile(const std::string& path) const
{
    FileSystem::Kvofstream file(path);
    file << "Number Of Regions=" << solutionRegions.size() << "\n\n";
    for (std::size_t i = 0; i < solutionRegions.size(); ++i)
        file << "Reg= " << i << " nCells= " << solutionRegions[i]->cells.size()
             << "  Passive= " << (solutionRegions[i]->isPassive() ? "Yes\n" : "No\n");
}

void SolutionRegionCntrl::writeRegionGeometry(const std::string& path, bool binary) const
{
    writeFile(path, "Failed to open output file for solution region geometry!\n", [&](std::ostream& out) {
        if (binary)
            writeBinary(out, countOf(clusters));
        else
            out << "nRegions " << clusters.size() << '\n';
        ObjectFieldContext context(*project);
        for (int cluster = 0; cluster < countOf(clusters); ++cluster) {
            ObjectField field;
            context.addSolutionRegion(field, cluster);
            binary ? field.writeBinary(out) : field.writeText(out);
        }
    });
}

} // namespace Ventrix
