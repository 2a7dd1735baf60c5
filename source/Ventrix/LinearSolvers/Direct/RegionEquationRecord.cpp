#include "Ventrix/LinearSolvers/Direct/RegionEquationRecord.h"

#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Ventrix/LinearSolvers/SystemExport.h"
#include "Ventrix/LinearSolvers/TSolver.h"

#include <functional>

namespace Ventrix {
namespace {

using CFDGeometry::MGraph;
using Record = RegionEquationRecord;

/// Adds `sign` times the face coefficients of each row to its entry.
void addFaceSums(const Record& record, const MGraph& graph, double sign, std::vector<double>& diagonal)
{
    for (int face = 0; face < graph.numberOfFaces(); ++face)
        if (graph.isInnerFace(face)) {
            diagonal[graph.faceLowCell[face]] += sign * record.aLow[face];
            diagonal[graph.faceHighCell[face]] += sign * record.aHigh[face];
        }
}

template <class Use>
auto exported(const Record& record, const MGraph& graph, Use use)
{
    if (std::ssize(record.sp) != graph.numberOfCells() || std::ssize(record.aLow) != graph.numberOfFaces())
        throw std::runtime_error("The equations of a region do not fit its graph!\n");
    std::vector<double> diagonal = record.sp;
    addFaceSums(record, graph, 1, diagonal);
    return use(SystemExport<double>{graph, diagonal, record.aLow, record.aHigh, record.su});
}

[[noreturn]] void failToMatch()
{
    throw std::runtime_error("The equation records of a region do not fit each other!\n");
}

void merge(std::vector<double>& whole, const std::vector<double>& share, const std::vector<int>& positions,
           const std::vector<int>& haloFlags = {})
{
    if (share.size() != positions.size())
        failToMatch();
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] >= std::ssize(whole))
            failToMatch();
        if (positions[i] >= 0 && (haloFlags.empty() || !haloFlags[i]))
            whole[positions[i]] = share[i];
    }
}

void extract(const std::vector<double>& whole, std::vector<double>& share, const std::vector<int>& positions)
{
    share.resize(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (positions[i] >= std::ssize(whole))
            failToMatch();
        if (positions[i] >= 0)
            share[i] = whole[positions[i]];
    }
}

// Each file is described once, as `lists(first, second)`: a count, and one or two lists of that length.
//
// A file that cannot be opened, written or read whole is an error, not a set left as it was: the processes hand their
// regions' equations to each other through these files, and a region solved from the records of an earlier iteration,
// or of nothing, would give a wrong field with no sign of it. For the same reason every list takes the length read,
// also an empty one.

template <class Describe>
void writeRecords(const std::string& path, const std::vector<Record>& records, Describe describe)
{
    FileSystem::KvofstreamBinary file(path);
    const auto lists = [&]<class List>(const List& first, std::type_identity_t<const List*> second) {
        if (second && second->size() != first.size())
            failToMatch();
        CustomStreams::writeBinary(file, static_cast<int>(first.size()));
        CustomStreams::writeBinaryArray(file, first);
        if (second)
            CustomStreams::writeBinaryArray(file, *second);
    };
    CustomStreams::writeBinary(file, static_cast<int>(records.size()));
    for (const Record& record : records)
        describe(record, lists);
    if (!file.close())
        throw std::runtime_error("Failed to write the region equation file " + path + "!\n");
}

template <class Describe>
void readRecords(const std::string& path, std::vector<Record>& records, Describe describe)
{
    FileSystem::KvifstreamBinary file(path);
    const auto require = [&](bool success) {
        if (!success)
            throw std::runtime_error("Failed to read the region equation file " + path + "!\n");
    };
    const auto readCount = [&] {
        int count = 0;
        require(CustomStreams::readBinary(file, count) && count >= 0 && CustomStreams::canHold(file, count));
        return count;
    };
    const auto lists = [&]<class List>(List& first, std::type_identity_t<List*> second) {
        const int count = readCount();
        require(CustomStreams::readBinaryArray(file, first, count) &&
                (!second || CustomStreams::readBinaryArray(file, *second, count)));
    };
    records.resize(readCount());
    for (Record& record : records)
        describe(record, lists);
}

auto indexLayout(bool withCellFlags)
{
    return [=](auto& record, auto lists) {
        lists(record.cellPositions, withCellFlags ? &record.cellFlags : nullptr);
        lists(record.facePositions, nullptr);
    };
}

constexpr auto fieldLayout = [](auto& record, auto lists) { lists(record.fieldValues, nullptr); };

auto dataLayout(bool withCoefficients)
{
    return [=](auto& record, auto lists) {
        lists(record.su, withCoefficients ? &record.sp : nullptr);
        if (withCoefficients)
            lists(record.aLow, &record.aHigh);
    };
}

} // namespace

void Record::resize(std::size_t cellCount, std::size_t faceCount)
{
    for (auto* list : {&fieldValues, &su, &sp})
        list->resize(cellCount);
    aLow.resize(faceCount);
    aHigh.resize(faceCount);
}

void Record::takeEquations(const ASolver& system)
{
    resize(system.systemCellCount(), system.graphInUse().numberOfFaces());
    system.copyEquationOut(fieldValues, sp, su, aLow, aHigh);
    inPrecision(system, [&](const auto& self) { sp.assign(self.system.ap.begin(), self.system.ap.end()); });
    addFaceSums(*this, system.graphInUse(), -1, sp);
    // A fixed row must stay one, whatever the rounding.
    for (int cell = 0; cell < std::ssize(sp); ++cell)
        if (sp[cell] > fixedCoefficient / 2 && !system.isFreeRow(cell))
            sp[cell] = system.spValue(cell);
}

void Record::mergeFields(const Record& share)
{
    merge(fieldValues, share.fieldValues, share.cellPositions, share.cellFlags);
}

void Record::mergeData(const Record& share)
{
    merge(su, share.su, share.cellPositions, share.cellFlags);
    merge(sp, share.sp, share.cellPositions, share.cellFlags);
    merge(aLow, share.aLow, share.facePositions);
    merge(aHigh, share.aHigh, share.facePositions);
}

void Record::extractFields(Record& share) const
{
    extract(fieldValues, share.fieldValues, share.cellPositions);
}

void Record::extractData(Record& share) const
{
    extract(su, share.su, share.cellPositions);
    extract(sp, share.sp, share.cellPositions);
    extract(aLow, share.aLow, share.facePositions);
    extract(aHigh, share.aHigh, share.facePositions);
}

CFDGeometry::CsrSystem buildCsrMatrix(const Record& record, const MGraph& graph)
{
    return exported(record, graph, std::mem_fn(&SystemExport<double>::csr));
}

std::vector<double> buildCsrValues(const Record& record, const MGraph& graph)
{
    std::vector<double> values;
    exported(record, graph, [&](const SystemExport<double>& system) { system.csrValues(values); });
    return values;
}

std::vector<MatrixEntry> buildTriplets(const Record& record, const MGraph& graph)
{
    return exported(record, graph, std::mem_fn(&SystemExport<double>::triplets));
}

void RegionEquationSet::writePeIndexFile() const
{
    writeRecords(indexFile, records, indexLayout(withCellFlags));
}

void RegionEquationSet::readPeIndexFile()
{
    readRecords(indexFile, records, indexLayout(withCellFlags));
}

void RegionEquationSet::writePeFieldFile() const
{
    writeRecords(fieldFile, records, fieldLayout);
}

void RegionEquationSet::readPeFieldFile()
{
    readRecords(fieldFile, records, fieldLayout);
}

void RegionEquationSet::writePeDataFile(bool withCoefficients) const
{
    writeRecords(dataFile, records, dataLayout(withCoefficients));
}

void RegionEquationSet::readPeDataFile(bool withCoefficients)
{
    readRecords(dataFile, records, dataLayout(withCoefficients));
}

void RegionEquationSet::writeFiles(bool withCoefficients) const
{
    writePeIndexFile();
    writePeFieldFile();
    writePeDataFile(withCoefficients);
}

void RegionEquationSet::readFiles(bool withCoefficients)
{
    readPeIndexFile();
    readPeFieldFile();
    readPeDataFile(withCoefficients);
}

} // namespace Ventrix
