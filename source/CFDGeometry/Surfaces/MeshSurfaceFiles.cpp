#include "CFDGeometry/Surfaces/MeshSurface.h"
#include "CFDGeometry/Surfaces/SurfaceRecords.h"
#include "Foundation/Streams/ProjectFileHeader.h"

namespace CFDGeometry {

using namespace SurfaceRecords;
using Utilities::anyWord;

namespace {

constexpr int binaryVersion = 1;

CustomStreams::ProjectFileHeader binaryHeader()
{
    return {"MeshSurface", binaryVersion, CustomStreams::HeaderForm::Binary};
}

void writeCountedFaces(std::ostream& stream, const std::vector<MeshSurface::Face>& faces)
{
    for (const auto& face : faces)
        writeCountedArray(stream, face);
}

std::vector<MeshSurface::Face> readCountedFaces(std::istream& stream, std::size_t count)
{
    std::vector<MeshSurface::Face> faces(count);
    for (auto& face : faces)
        face = readCountedArray<int>(stream);
    return faces;
}

} // namespace

void MeshSurface::readFile(const std::string& path)
{
    SurfaceRecords::readFile(path, "mesh surface", [&](std::istream& in) { binary ? readBinary(in) : readText(in); });
}

void MeshSurface::writeFile(const std::string& path) const
{
    SurfaceRecords::writeFile(path, "mesh surface",
                              [&](std::ostream& out) { binary ? writeBinary(out) : writeText(out); });
}

void MeshSurface::writeText(std::ostream& stream) const
{
    writeTextHead(stream, typeLine, *this);
    for (const Face& face : faces) {
        stream << "nS= " << face.size() << '\n';
        for (const int vertex : face)
            stream << ' ' << vertex << '\n';
    }
}

void MeshSurface::readText(std::istream& stream)
{
    vertices = readTextVertices(stream, "Error reading number of vertices for hc cell\n",
                                "Error reading surface vertices for hc cell\n");
    faces.resize(scanCount(stream, "Error reading number of surface faces for hc cell\n", anyWord));
    for (Face& face : faces) {
        face.resize(scanCount(stream, "Error reading number of face segments for hc cell\n", anyWord));
        for (int& vertex : face)
            scanNextLine(stream, "Error reading vertex index for hc cell\n", vertex);
    }
    checkCorners(*this);
}

void MeshSurface::writeBinary(std::ostream& stream) const
{
    binaryHeader().write(stream);
    writePlanes(stream, vertices);
    writeCount(stream, faces.size());
    writeCount(stream, faces.size() + cornerCount());
    writeCountedFaces(stream, faces);
    writeCountedArray(stream, faceIds);
}

// A read replaces what the surface held, and a file that is not whole, has a header of another form or a later
// version, or names a vertex that it lacks, throws: the caches that these files are (the grid's surface meshes) are
// then made again, where a surface left as it was, or read in part, would pass for the file's.
void MeshSurface::readBinary(std::istream& stream)
{
    if (auto header = binaryHeader(); !header.read(stream) || header.version > binaryVersion)
        throw std::runtime_error("Error reading mesh surface: the header is missing or of a later version\n");
    vertices = readPlanes<Point, double>(stream);
    const std::size_t faceCount = readCount(stream, sizeof(int));
    const std::size_t blockLength = readCount(stream, sizeof(int));
    faces = readCountedFaces(stream, faceCount);
    if (blockLength != faceCount + cornerCount())
        throwDamaged();
    faceIds = readCountedArray<int>(stream);
    checkCorners(*this);
}

std::ostream& MeshSurface::writeRaw(std::ostream& stream) const
{
    writeCountedArray(stream, vertices);
    writeCount(stream, faces.size());
    writeCountedFaces(stream, faces);
    return stream;
}

// Replaces what the surface held rather than appending to it: the faces of the raw form count their vertices from 0, so
// appended to earlier vertices they would name those.
void MeshSurface::readRaw(std::istream& stream)
{
    vertices = readCountedArray<Point>(stream);
    faces = readCountedFaces(stream, readCount(stream, sizeof(int)));
    checkCorners(*this);
}

} // namespace CFDGeometry
