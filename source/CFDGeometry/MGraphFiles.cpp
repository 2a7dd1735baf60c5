#include "CFDGeometry/MGraph.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Zip/OutputFile.h"

#include <algorithm>
#include <stdexcept>

namespace CFDGeometry {

using namespace CustomStreams;

namespace {

[[noreturn]] void failFaceCells()
{
    throw std::runtime_error("Error reading low/high cell info\n");
}

/// Reads a word and a count.
int readLabelledCount(std::istream& stream, const char* failure)
{
    std::string label;
    int count = 0;
    if (!(stream >> label >> count) || count < 0)
        throw std::runtime_error(failure);
    return count;
}

} // namespace

void MGraph::readFaces(std::istream& stream)
{
    int count = 0;
    if (!readBinary(stream, count))
        throw std::runtime_error("Error reading number of faces\n");
    if (count <= 0)
        return;

    std::vector<int> low;
    std::vector<int> high;
    if (!readBinaryArray(stream, low, count) || !readBinaryArray(stream, high, count) || std::ranges::min(low) < -1 ||
        std::ranges::min(high) < -1)
        failFaceCells();
    faceLowCell = std::move(low);
    faceHighCell = std::move(high);
}

void MGraph::writeFaces(std::ostream& stream) const
{
    writeBinary(stream, numberOfFaces());
    writeBinaryArray(stream, faceLowCell);
    writeBinaryArray(stream, faceHighCell);
}

void MGraph::readText(std::istream& stream)
{
    const int cellCount = readLabelledCount(stream, "Error reading number of cells\n");
    const int faceCount = readLabelledCount(stream, "Error reading number of faces\n");
    faceLowCell.clear();
    faceHighCell.clear();
    for (int face = 0; face < faceCount; ++face) {
        int index = 0, low = 0, high = 0;
        if (!(stream >> index >> low >> high) || std::min(low, high) < -1 ||
            (cellCount > 0 && std::max(low, high) >= cellCount))
            failFaceCells();
        faceLowCell.push_back(low);
        faceHighCell.push_back(high);
    }
    buildConnectivity(cellCount);
}

void MGraph::writeText(std::ostream& stream) const
{
    stream << "Cells: " << numberOfCells() << "\nFaces: " << numberOfFaces() << '\n';
    for (int face = 0; face < numberOfFaces(); ++face)
        stream << face << "   " << faceLowCell[face] << "   " << faceHighCell[face] << '\n';
}

void MGraph::writeGraphFile(const std::string& path) const
{
    FileSystem::OutputFile file(path);
    if (!file)
        throw std::runtime_error("Can't open graph file!");

    const bool weighsCells = !cellWeights.empty();
    const bool weighsFaces = !faceWeights.empty();
    const int cellCount = numberOfCells();
    file << cellCount << ' ' << (lowerFaces.size() + upperFaces.size()) / 2;
    if (weighsCells || weighsFaces)
        file << " 0" << weighsCells << weighsFaces << " 1";
    file << '\n';
    for (int cell = 0; cell < cellCount; ++cell) {
        if (weighsCells)
            file << cellWeights[cell] << ' ';
        forEachNeighbour(cell, [&](int face, int neighbour) {
            file << neighbour + 1 << ' ';
            if (weighsFaces)
                file << faceWeights[face] << ' ';
        });
        file << '\n';
    }
    file.commit();
}

} // namespace CFDGeometry
