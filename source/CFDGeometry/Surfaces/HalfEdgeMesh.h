#pragma once

#include "CFDGeometry/Vector.h"

// Slow to compile: for source files only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <OpenMesh/Core/IO/MeshIO.hh>
#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#pragma GCC diagnostic pop

namespace CFDGeometry {

/// OpenMesh's triangle mesh in double precision, with our points.
struct HalfEdgeMesh : OpenMesh::TriMesh_ArrayKernelT<OpenMesh::DefaultTraitsDouble> {
    Vector position(VertexHandle vertex) const { return {point(vertex)[0], point(vertex)[1], point(vertex)[2]}; }
    void move(VertexHandle vertex, const Vector& to) { set_point(vertex, {to.x, to.y, to.z}); }
    VertexHandle addVertex(const Vector& at) { return add_vertex({at.x, at.y, at.z}); }
};

} // namespace CFDGeometry
