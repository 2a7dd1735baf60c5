#include "CFDGeometry/Surfaces/SurfaceRemesher.h"

#include "CFDGeometry/Surfaces/HalfEdgeMesh.h"
#include "CFDGeometry/Surfaces/TriangleBvh.h"

#include <numbers>
#include <thread>

namespace CFDGeometry {
namespace {

using OpenMesh::SmartEdgeHandle;
using OpenMesh::SmartHalfedgeHandle;
using OpenMesh::SmartVertexHandle;

constexpr double featureAngle = 44 * std::numbers::pi / 180;

/// Boundary and feature edges hold their place, and so do their ends.
bool isFixed(SmartEdgeHandle edge)
{
    return edge.is_boundary() || edge.feature();
}

std::vector<SmartVertexHandle> movableVertices(HalfEdgeMesh& mesh)
{
    std::vector<SmartVertexHandle> movable;
    for (const auto vertex : mesh.vertices())
        if (!mesh.is_isolated(vertex) && !vertex.edges().any_of([](SmartEdgeHandle edge) { return isFixed(edge); }))
            movable.push_back(vertex);
    return movable;
}

void splitLongEdges(HalfEdgeMesh& mesh, double longest)
{
    const int edgesAtStart = static_cast<int>(mesh.n_edges());
    for (int index = 0; index < edgesAtStart; ++index) {
        const SmartEdgeHandle edge(index, &mesh);
        const auto a = edge.v0(), b = edge.v1();
        if (distance(mesh.position(a), mesh.position(b)) <= longest)
            continue;
        const bool wasFeature = edge.feature();
        const auto middle = mesh.addVertex(pointBetween(mesh.position(a), mesh.position(b), 0.5));
        mesh.split(edge, middle);
        for (const auto spoke : mesh.voh_range(middle))
            mesh.status(spoke.edge()).set_feature(wasFeature && (spoke.to() == a || spoke.to() == b));
    }
}

void collapseShortEdges(HalfEdgeMesh& mesh, double shortest, double longest)
{
    for (const auto edge : mesh.edges()) { // skips those that earlier collapses deleted
        const auto collapsing = edge.h0();
        const Point kept = mesh.position(collapsing.to());
        const double length = distance(kept, mesh.position(collapsing.from()));
        if (length >= shortest || length * length <= std::numeric_limits<double>::epsilon())
            continue;
        const bool blocked = collapsing.from().outgoing_halfedges().any_of([&](SmartHalfedgeHandle spoke) {
            return isFixed(spoke.edge()) || distance(kept, mesh.position(spoke.to())) > longest;
        });
        if (blocked || !mesh.is_collapse_ok(collapsing))
            continue;

        // Each face that vanishes leaves one of its two other edges, which must inherit a feature.
        std::vector<OpenMesh::VertexHandle> featureEnds;
        const auto survivor = collapsing.to();
        for (const auto spoke : survivor.outgoing_halfedges())
            if (spoke.edge().feature())
                featureEnds.push_back(spoke.to());
        mesh.collapse(collapsing);
        for (const auto end : featureEnds)
            mesh.status(mesh.find_halfedge(survivor, end).edge()).set_feature(true);
    }
    mesh.garbage_collection();
}

/// Flips the edges whose flip brings their four corners nearer to the ideal number of neighbours.
void equalizeValences(HalfEdgeMesh& mesh)
{
    const auto excess = [](SmartVertexHandle vertex) {
        return static_cast<int>(vertex.valence()) - (vertex.is_boundary() ? 4 : 6);
    };
    for (const auto edge : mesh.edges()) {
        if (isFixed(edge) || !mesh.is_flip_ok(edge))
            continue;
        const int a = excess(edge.v0()), b = excess(edge.v1());
        const int c = excess(edge.h0().next().to()), d = excess(edge.h1().next().to());
        if (std::abs(a - 1) + std::abs(b - 1) + std::abs(c + 1) + std::abs(d + 1) <
            std::abs(a) + std::abs(b) + std::abs(c) + std::abs(d))
            mesh.flip(edge);
    }
}

/// Moves each vertex, within its tangent plane, to the centroid of its neighbours.
void tangentialRelaxation(HalfEdgeMesh& mesh, const std::vector<SmartVertexHandle>& vertices)
{
    mesh.update_normals();
    std::vector<Point> relaxed;
    for (const auto vertex : vertices) {
        Point centroid;
        for (const auto neighbour : vertex.vertices())
            centroid += mesh.position(neighbour) / vertex.valence();
        const auto& n = mesh.normal(vertex);
        const Vector normal{n[0], n[1], n[2]};
        relaxed.push_back(centroid + dot(mesh.position(vertex) - centroid, normal) * normal);
    }
    for (std::size_t i = 0; i < vertices.size(); ++i)
        mesh.move(vertices[i], relaxed[i]);
}

/// Each vertex goes to the nearest point of the surface as it was before the remeshing. A vertex asks only the
/// reference, which nothing changes, and moves only itself, so large surfaces share the vertices out among threads:
/// the result is the same in whatever order they run.
void projectToReference(HalfEdgeMesh& mesh, const std::vector<SmartVertexHandle>& vertices,
                        const TriangleBvh& reference)
{
    constexpr std::size_t verticesWorthAThread = 4096;
    const std::size_t shares = std::clamp<std::size_t>(vertices.size() / verticesWorthAThread, 1,
                                                       std::max(1u, std::thread::hardware_concurrency()));
    const auto projectShare = [&](std::size_t share) {
        for (std::size_t i = vertices.size() * share / shares; i < vertices.size() * (share + 1) / shares; ++i)
            if (const auto nearest = reference.closestPoint(mesh.position(vertices[i])))
                mesh.move(vertices[i], nearest->point);
    };
    std::vector<std::jthread> workers;
    for (std::size_t share = 1; share < shares; ++share)
        workers.emplace_back(projectShare, share);
    projectShare(0);
}

} // namespace

void SurfaceRemesher::remesh(double targetLength) const
{
    HalfEdgeMesh& mesh = surface.editMesh();
    mesh.request_vertex_status();
    mesh.request_halfedge_status();
    mesh.request_edge_status();
    mesh.request_face_status();
    mesh.request_vertex_normals();
    mesh.request_face_normals();
    for (const auto edge : mesh.edges())
        mesh.status(edge).set_feature(std::abs(mesh.calc_dihedral_angle(edge)) > featureAngle);

    const TriangleBvh reference(project ? TriangleSurface(surface).triangles : std::vector<Triangle>());
    const double longest = targetLength * 4 / 3;
    for (std::size_t pass = 0; pass < iterations; ++pass) {
        splitLongEdges(mesh, longest);
        collapseShortEdges(mesh, 0.8 * targetLength, longest);
        equalizeValences(mesh);
        const auto movable = movableVertices(mesh);
        tangentialRelaxation(mesh, movable);
        projectToReference(mesh, movable, reference);
    }
}

} // namespace CFDGeometry
