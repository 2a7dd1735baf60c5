#include "Ventrix/LinearSolvers/AmgLevelData.h"

#include "Foundation/Streams/Lines.h"
#include "Foundation/Text/LineScanner.h"
#include "Foundation/Zip/InputFile.h"
#include "Foundation/Zip/OutputFile.h"
#include "Ventrix/Parallel/IndexRecords.h"

#include <algorithm>
#include <stdexcept>

namespace Ventrix {
namespace {

using namespace IndexRecords;

// Thrown as a std::runtime_error, as every failure of a run is, so that the run ends with its message: a bare string
// would pass by the handlers that report it.
constexpr const char* openError = "Can't open amg data file!";

void checkCells(std::span<const int> cells, int least, int count)
{
    if (!std::ranges::all_of(cells, [=](int cell) { return cell >= least && cell < count; }))
        fail("Inconsistent amg level data!");
}

void writeList(std::ostream& out, const char* heading, std::span<const int> values)
{
    out << heading << values.size() << '\n';
    for (std::size_t i = 0; i < values.size(); ++i)
        out << i << "  " << values[i] << '\n';
}

/// A heading of two words with the count, then lines of a position and a value.
std::vector<int> readList(std::istream& in, std::string_view countError, std::string_view entryError)
{
    return readLines(in, readCount(in, 2, countError), 1, entryError);
}

void writeCoarseLevel(std::ostream& out, const AmgLevelData& level)
{
    const CFDGeometry::MGraph& graph = level.graph;
    out << "Connectivity: " << graph.numberOfFaces() << '\n';
    for (int face = 0; face < graph.numberOfFaces(); ++face)
        out << face << "  " << graph.faceLowCell[face] << "  " << graph.faceHighCell[face] << '\n';

    out << "Parallel buffers: " << level.buffers.size() << '\n';
    for (std::size_t i = 0; i < level.buffers.size(); ++i) {
        const ParallelCommBuffer& buffer = level.buffers[i];
        out << "Buffer= " << i << "\nID= " << buffer.id << "\nCommID= " << buffer.commId << '\n';
        writeList(out, "Send buffer: ", buffer.sendCellIndex);
        writeList(out, "Recv buffer: ", buffer.recvCellIndex);
    }
}

void readCoarseLevel(std::istream& in, AmgLevelData& level)
{
    for (int faces = readCount(in, 1, "Error reading number of connectivity faces!"); faces > 0; --faces) {
        int position = 0, low = 0, high = 0;
        if (Utilities::scanLine(CustomStreams::readLine(in), position, low, high) != 3)
            fail("Error reading connectivity info!");
        level.graph.faceLowCell.push_back(low);
        level.graph.faceHighCell.push_back(high);
    }

    for (int buffers = readCount(in, 2, "Error reading number of parallel buffers!"); buffers > 0; --buffers) {
        ParallelCommBuffer& buffer = level.buffers.emplace_back();
        readNumber(in, 1, "Error reading parallel buffer index!");
        buffer.id = readNumber(in, 1, "Error reading domain id!");
        buffer.commId = readNumber(in, 1, "Error reading communication domain id!");
        buffer.sendCellIndex = readList(in, "Error reading send buffer size!", "Error reading send buffer cell index!");
        buffer.recvCellIndex = readList(in, "Error reading recv buffer size!", "Error reading recv buffer cell index!");
    }
}

} // namespace

std::vector<AmgLevelData> amgLevelsFromMaps(const CFDGeometry::MGraph& finest, std::vector<std::vector<int>> maps)
{
    std::vector<AmgLevelData> levels(maps.size());
    for (std::size_t index = 0; index < maps.size(); ++index)
        levels[index].coarseIndex = std::move(maps[index]);
    if (levels.size() > 1 && levels[0].cellCount() < finest.numberOfCells())
        fail("The multigrid levels do not match the grid!");
    checkAmgLevels(levels);

    for (std::size_t index = 1; index < levels.size(); ++index)
        (index == 1 ? finest : levels[index - 1].graph).coarsen(levels[index - 1].coarseIndex, levels[index].graph);
    return levels;
}

/// A map, face or buffer that names a cell beyond its level would index past the level's arrays in every cycle of the
/// solve: levels read from a damaged or foreign file are refused here, before any of them is used.
void checkAmgLevels(const std::vector<AmgLevelData>& levels)
{
    for (std::size_t index = 1; index < levels.size(); ++index) {
        const AmgLevelData& level = levels[index];
        const int count = level.cellCount();
        checkCells(levels[index - 1].coarseIndex, -1, count);
        checkCells(level.graph.faceLowCell, -1, count);
        checkCells(level.graph.faceHighCell, -1, count);
        for (const ParallelCommBuffer& buffer : level.buffers) {
            checkCells(buffer.sendCellIndex, 0, count);
            checkCells(buffer.recvCellIndex, 0, count);
        }
    }
}

void writeAmgDataFile(const std::vector<AmgLevelData>& levels, const std::string& path)
{
    FileSystem::OutputFile file(path);
    if (!file)
        throw std::runtime_error(openError);
    file << "nLevels= " << levels.size() << '\n';
    for (std::size_t index = 0; index < levels.size(); ++index) {
        file << "Level= " << index << '\n';
        writeList(file, "Coarse Indices: ", levels[index].coarseIndex);
        if (index > 0)
            writeCoarseLevel(file, levels[index]);
    }
    // Where a write error would pass unseen, the file is put in place only whole, and a failed write throws: the
    // domain's process would start from a cut hierarchy.
    file.commit();
}

std::vector<AmgLevelData> readAmgDataFile(const std::string& path)
{
    FileSystem::InputFile file(path);
    if (!file)
        throw std::runtime_error(openError);
    const int count = readNumber(file, 1, "Error reading number of amg levels!");
    if (count == 1) // A single level needs no map.
        return std::vector<AmgLevelData>(1);

    std::vector<AmgLevelData> levels;
    for (int index = 0; index < count; ++index) {
        AmgLevelData& level = levels.emplace_back();
        CustomStreams::readLine(file);
        level.coarseIndex =
            readList(file, "Error reading number of index field cells!", "Error reading number of coarse field index!");
        if (index > 0)
            readCoarseLevel(file, level);
    }
    checkAmgLevels(levels);
    return levels;
}

} // namespace Ventrix
