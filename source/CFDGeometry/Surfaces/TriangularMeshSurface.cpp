#include "CFDGeometry/Surfaces/TriangularMeshSurface.h"

#include "CFDGeometry/Surfaces/SurfaceRecords.h"

namespace CFDGeometry {

using namespace SurfaceRecords;

namespace {

std::vector<CutPolygon> polygonsOf(std::span<const Triangle> triangles)
{
    std::vector<CutPolygon> polygons;
    for (const Triangle& triangle : triangles)
        polygons.emplace_back(triangle.corners());
    return polygons;
}

} // namespace

TriangularMeshSurface::TriangularMeshSurface(const MeshSurface& source)
{
    vertices = source.vertices;
    const bool tagged = source.faceIds.size() == source.faces.size();
    for (int face = 0; face < std::ssize(source.faces); ++face) {
        if (!source.faceNormal(face))
            continue;
        const Face& corners = source.faces[face];
        for (std::size_t corner = 2; corner < corners.size(); ++corner)
            faces.push_back({corners[0], corners[corner - 1], corners[corner]});
        if (tagged)
            faceIds.resize(faces.size(), source.faceIds[face]);
    }
}

TriangularMeshSurface::TriangularMeshSurface(std::span<const Triangle> triangles, double tolerance)
    : TriangularMeshSurface(MeshSurface(polygonsOf(triangles), tolerance))
{
}

Triangle TriangularMeshSurface::triangleGeometry(int index) const
{
    const Face& face = faces[index];
    const Point &a = vertices[face[0]], &b = vertices[face[1]], &c = vertices[face[2]];
    return faceNormals.empty() ? Triangle::fromCorners(a, b, c) : OrderedEdge(a, b, c, faceNormals[index]);
}

std::vector<Triangle> TriangularMeshSurface::triangleGeometries(std::span<const int> indices) const
{
    std::vector<Triangle> triangles(indices.size());
    std::ranges::transform(indices, triangles.begin(), [&](int index) { return triangleGeometry(index); });
    return triangles;
}

void TriangularMeshSurface::writeText(std::ostream& stream) const
{
    writeTextHead(stream, typeLine, *this);
    for (const Face& face : faces)
        stream << face[0] << ' ' << face[1] << ' ' << face[2] << '\n';
}

void TriangularMeshSurface::readText(std::istream& stream)
{
    vertices = readTextVertices(stream, "Error reading number of triangular surface vertices\n",
                                "Error reading triangular surface vertex\n");
    faces.assign(scanCount(stream, "Error reading number of triangular surface faces\n", Utilities::anyWord), Face(3));
    for (Face& face : faces)
        scanNextLine(stream, "Error reading triangular surface vertex indices\n", face[0], face[1], face[2]);
    checkCorners(*this);
}

void TriangularMeshSurface::writeBinary(std::ostream& stream) const
{
    writePlanes(stream, vertices);
    writePlanes(stream, faces);
    writeCountedArray(stream, faceIds);
}

/// The binary readers refuse damage, a count that the rest of the stream cannot hold or a corner that names no vertex,
/// where reading on would size the lists by a damaged count or leave triangles that index beyond the vertices.
void TriangularMeshSurface::readBinary(std::istream& stream)
{
    vertices = readPlanes<Point, double>(stream);
    faces = readPlanes<Face, int>(stream);
    faceIds = readCountedArray<int>(stream);
    checkCorners(*this);
}

std::ostream& TriangularMeshSurface::writeRaw(std::ostream& stream) const
{
    writeCountedArray(stream, vertices);
    writeCount(stream, faces.size());
    for (const Face& face : faces)
        CustomStreams::writeBinaryArray(stream, face);
    return stream;
}

/// Replaces what the surface held: read after it, the triangles' corners, which count from the first vertex read,
/// would name the old vertices instead.
void TriangularMeshSurface::readRaw(std::istream& stream)
{
    vertices = readCountedArray<Point>(stream);
    faces.resize(readCount(stream, 3 * sizeof(int)));
    for (Face& face : faces)
        face = readArray<int>(stream, 3);
    checkCorners(*this);
}

} // namespace CFDGeometry
