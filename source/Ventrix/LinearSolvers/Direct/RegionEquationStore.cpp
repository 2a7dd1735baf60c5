#include "Ventrix/LinearSolvers/Direct/RegionEquationStore.h"

#include "Foundation/Streams/CheckedCount.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/Lines.h"
#include "Ventrix/Parallel/IndexRecords.h"
#include "Ventrix/Parallel/Mpi.h"
#include "Ventrix/Store/ProjectStore.h"

namespace Ventrix {
namespace {

/// Calls `transfer` on each whole region with the share of it.
template <class Transfer>
void forEachRegion(RegionEquationSet& whole, RegionEquationSet& shares, Transfer transfer)
{
    if (shares.records.size() != whole.records.size())
        throw std::runtime_error("The files of " + shares.indexFile + " are for another number of regions!\n");
    for (std::size_t region = 0; region < whole.records.size(); ++region)
        (whole.records[region].*transfer)(shares.records[region]);
}

} // namespace

RegionEquationSet RegionEquationStore::filesIn(const ProjectStore& store, Share share) const
{
    const std::string stem = prefix + (share == Share::Process ? "pe" : "se");
    return {.dataFile = store.getFileName(stem + "data"),
            .fieldFile = store.getFileName(stem + "field"),
            .indexFile = store.getFileName(stem + "index"),
            .withCellFlags = share == Share::Process};
}

void RegionEquationStore::attach(const ProjectStore& store)
{
    for (const Share share : {Share::Process, Share::Solver}) {
        setOf(share) = filesIn(store, share);
        auto& sets = processSets_[static_cast<int>(share)];
        sets.clear();
        for (int rank = 0; Mpi::isRoot() && rank < Mpi::size(); ++rank)
            sets.push_back(filesIn(rank == 0 ? store : store.parentStore().domainStore(rank), share));
    }
}

void RegionEquationStore::readRegionSolverInfo(const std::string& path)
{
    // Missing, the file would leave the third set without its sizes; that is an error, as for the binary files.
    FileSystem::Kvifstream file(path);
    if (!file)
        throw std::runtime_error("Failed to open the region solver information file " + path + "!\n");
    const auto readSize = [&](std::string_view error) { return std::max(IndexRecords::readNumber(file, 1, error), 0); };
    // A count of 0 empties the set, where keeping the records of an earlier file would size regions that are gone.
    infoSet.records.resize(IndexRecords::readCount(file, 3, "Error reading number of solution regions"));
    for (RegionEquationRecord& record : infoSet.records) {
        constexpr int linesBeforeSizes = 3; // name, precision, linear solver
        for (int line = 0; line < linesBeforeSizes; ++line)
            CustomStreams::readLine(file);
        const int cells = readSize("Error reading number of region cells");
        record.resize(cells, readSize("Error reading number of region faces"));
    }
}

/// The first process alone visits, between two barriers.
template <class Visit>
void RegionEquationStore::forEachProcess(Share share, Visit visit)
{
    Mpi::barrier();
    for (RegionEquationSet& set : processSets_[static_cast<int>(share)]) {
        if (set.records.empty())
            set.readPeIndexFile();
        visit(set);
    }
    Mpi::barrier();
}

void RegionEquationStore::collectFields(Share share)
{
    setOf(share).writePeFieldFile();
    forEachProcess(share, [&](RegionEquationSet& set) {
        set.readPeFieldFile();
        forEachRegion(infoSet, set, &RegionEquationRecord::mergeFields);
    });
}

void RegionEquationStore::collectData(Share share)
{
    setOf(share).writePeDataFile();
    forEachProcess(share, [&](RegionEquationSet& set) {
        set.readPeDataFile();
        forEachRegion(infoSet, set, &RegionEquationRecord::mergeData);
    });
}

void RegionEquationStore::distributeFields(Share share)
{
    forEachProcess(share, [&](RegionEquationSet& set) {
        forEachRegion(infoSet, set, &RegionEquationRecord::extractFields);
        set.writePeFieldFile();
    });
    setOf(share).readPeFieldFile();
}

void RegionEquationStore::distributeData(Share share)
{
    forEachProcess(share, [&](RegionEquationSet& set) {
        forEachRegion(infoSet, set, &RegionEquationRecord::extractData);
        set.writePeDataFile();
    });
    setOf(share).readPeDataFile();
}

} // namespace Ventrix
