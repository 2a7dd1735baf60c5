#include "CFDGeometry/Surfaces/HalfEdgeTriangleSurface.h"

#include "CFDGeometry/Surfaces/HalfEdgeMesh.h"
#include "Foundation/FileSystem/Path.h"
#include "Foundation/Zip/OutputFile.h"

namespace CFDGeometry {

HalfEdgeTriangleSurface::HalfEdgeTriangleSurface() : mesh_(std::make_unique<HalfEdgeMesh>()) {}

HalfEdgeTriangleSurface::HalfEdgeTriangleSurface(const HalfEdgeTriangleSurface& other)
    : mesh_(std::make_unique<HalfEdgeMesh>(*other.mesh_)), vertexLookup_(other.vertexLookup_)
{
}

HalfEdgeTriangleSurface::~HalfEdgeTriangleSurface() = default;

void HalfEdgeTriangleSurface::addTriangle(const Triangle& triangle)
{
    const auto vertexAt = [&](const Point& corner) {
        const auto [entry, isNew] = vertexLookup_.insertPointWithTolerance(corner);
        if (isNew)
            entry->second = mesh_->addVertex(corner).idx();
        return OpenMesh::VertexHandle(entry->second);
    };
    const auto a = vertexAt(triangle.vertex0), b = vertexAt(triangle.vertex1), c = vertexAt(triangle.vertex2);
    if (a != b && b != c && c != a)
        mesh_->add_face(a, b, c);
}

std::size_t HalfEdgeTriangleSurface::triangleCount() const
{
    return mesh_->n_faces();
}

std::size_t HalfEdgeTriangleSurface::vertexCount() const
{
    return mesh_->n_vertices();
}

// The normal is that of the face's winding, worked out here, not a stored face normal by which the corners would be
// ordered: a stored one exists only once asked for and computed, is the winding's own when it has been, and is stale
// after the vertices have moved since. So no call depends on whether the normals were computed.
Triangle HalfEdgeTriangleSurface::getTriangle(int index) const
{
    const auto side = OpenMesh::make_smart(OpenMesh::FaceHandle(index), *mesh_).halfedge();
    return Triangle::fromCorners(mesh_->position(side.to()), mesh_->position(side.next().to()),
                                 mesh_->position(side.from()));
}

void HalfEdgeTriangleSurface::readFile(const std::string& path)
{
    if (!OpenMesh::IO::read_mesh(editMesh(), path))
        mesh_->clean();
}

void HalfEdgeTriangleSurface::writeFile(const std::string& path) const
{
    // Through a stream of ours: the library's own files are not checked when they are closed. A file that cannot be
    // written is an error rather than a silent loss, since the caller would go on as if the surface were there. Its
    // own format is binary only, which a stream must be told, where a named file tells the library by itself.
    const std::string extension = FileSystem::Path::getExtension(path);
    const OpenMesh::IO::Options options = extension == ".om" ? OpenMesh::IO::Options::Binary : 0;
    FileSystem::OutputFile file(path);
    if (!file || !OpenMesh::IO::write_mesh(*mesh_, file, extension, options))
        throw std::runtime_error("Cannot write the surface file " + path);
    file.commit();
}

HalfEdgeMesh& HalfEdgeTriangleSurface::editMesh()
{
    vertexLookup_ = TolerantPointMap(mergeTolerance);
    return *mesh_;
}

} // namespace CFDGeometry
