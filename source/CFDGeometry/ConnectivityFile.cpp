#include "CFDGeometry/Connectivity.h"
#include "Foundation/Streams/BinaryIO.h"
#include "Foundation/Streams/FileStreams.h"
#include "Foundation/Streams/ProjectFileHeader.h"

#include <stdexcept>

namespace CFDGeometry {

namespace {

constexpr int firstVersionWithByteDirections = 1;
constexpr int firstVersionWithTrailingFaces = 4;

void require(bool sound)
{
    if (!sound)
        throw std::runtime_error("The face connectivity is cut short or corrupt!\n");
}

template <class Code>
void readDirections(std::istream& stream, Connectivity& connectivity)
{
    std::vector<Code> codes;
    require(CustomStreams::readBinaryArray(stream, codes, connectivity.faceCount()));
    connectivity.faceDirections.resize(codes.size());
    for (int face = 0; face < connectivity.faceCount(); ++face) {
        if (codes[face] > 3)
            throw std::runtime_error("Invalid face direction!\n");
        connectivity.setFaceDirection(face, static_cast<int>(codes[face]));
    }
}

} // namespace

bool Connectivity::readFile(const std::string& path)
{
    FileSystem::KvifstreamBinary file(path);
    if (file.peek() == std::istream::traits_type::eof())
        return false;
    using CustomStreams::ProjectFileHeader;
    readBinary(file, ProjectFileHeader::readVersion(file, "MLUConnectivity", CustomStreams::HeaderForm::Binary));
    return true;
}

void Connectivity::readBinary(std::istream& stream, int version)
{
    Connectivity block;
    block.graph.readFaces(stream);
    if (block.faceCount() == 0)
        return;
    for (int face = 0; face < block.faceCount(); ++face)
        require(block.graph.faceLowCell[face] >= 0 || block.graph.faceHighCell[face] >= 0);

    if (version >= firstVersionWithByteDirections)
        readDirections<std::int8_t>(stream, block);
    else
        readDirections<std::uint32_t>(stream, block);
    if (version >= firstVersionWithTrailingFaces)
        require(CustomStreams::readBinary(stream, block.trailingFaceCount) && block.trailingFaceCount >= 0 &&
                block.trailingFaceCount <= block.faceCount());

    block.splitFacesAppended = block.trailingFaceCount > 0;
    block.singleCell = singleCell;
    *this = std::move(block);
}

void Connectivity::writeBinary(std::ostream& stream) const
{
    graph.writeFaces(stream);
    CustomStreams::writeBinaryArray(stream, faceDirections);
    CustomStreams::writeBinary(stream, trailingFaceCount);
}

} // namespace CFDGeometry
