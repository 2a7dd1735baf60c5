#include "CFDGeometry/Surfaces/MeshSurface.h"
#include "CFDGeometry/TolerantPointMap.h"

#include <set>

namespace CFDGeometry {
namespace {

constexpr double coplanarCosine = 0.999;

int positionOf(const std::vector<int>& list, int value)
{
    return static_cast<int>(std::ranges::find(list, value) - list.begin());
}

int cyclic(const std::vector<int>& list, int position)
{
    const int size = static_cast<int>(list.size());
    return list[(position + size) % size];
}

MeshSurface::Face numberCorners(PolygonView corners, TolerantPointMap& numbers)
{
    MeshSurface::Face face;
    for (const Point& corner : corners)
        if (const int vertex = numbers.numberOf(corner); std::ranges::find(face, vertex) == face.end())
            face.push_back(vertex);
    return face;
}

} // namespace

MeshSurface::MeshSurface(std::span<const CutPolygon> polygons, double tolerance)
{
    TolerantPointMap numbers(tolerance);
    for (const CutPolygon& polygon : polygons) {
        faces.push_back(numberCorners(polygon.points, numbers));
        faceIds.push_back(static_cast<int>(polygon.id));
    }
    vertices = numbers.numberedPoints();
}

void MeshSurface::assembleFrom(std::span<const SizedMeshSurface> surfaces, double factor)
{
    double smallest = 1e20;
    for (const auto& part : surfaces)
        smallest = std::min(smallest, part.length);

    TolerantPointMap numbers(factor * smallest);
    faces.clear();
    faceIds.clear();
    for (const auto& [part, length] : surfaces) {
        for (const Face& face : part.faces)
            faces.push_back(numberCorners(part.pointsOf(face), numbers));
        faceIds.insert(faceIds.end(), part.faceIds.begin(), part.faceIds.end());
        faceIds.resize(faces.size(), -1);
    }
    vertices = numbers.numberedPoints();
    removeCollapsedFaces();
    buildEdges();
    if (findNonManifoldEdges() > 0)
        removeContainedFaces();
}

/// A face that lies in the plane between two cells may have been cut from both. Of two faces on the same corners the
/// earlier goes; a face that has gone takes no other with it.
void MeshSurface::removeContainedFaces()
{
    for (const int edge : nonManifoldEdges) {
        const std::vector<int>& users = edges[edge].faces;
        for (auto earlier = users.begin(); earlier != users.end(); ++earlier) {
            for (auto later = earlier + 1; later != users.end() && !faces[*earlier].empty(); ++later) {
                Face& a = faces[*earlier];
                Face& b = faces[*later];
                std::set<int> together(a.begin(), a.end());
                together.insert(b.begin(), b.end());
                if (b.size() >= together.size())
                    a.clear();
                else if (a.size() >= together.size())
                    b.clear();
            }
        }
    }
    removeCollapsedFaces();
    buildEdges();
    findNonManifoldEdges();
}

bool MeshSurface::canJoinAcross(int edge) const
{
    const std::vector<int>& users = edges[edge].faces;
    if (users.size() != 2 || users[0] == users[1])
        return false;
    const auto normal = faceNormal(users[0]), otherNormal = faceNormal(users[1]);
    if (!normal || !otherNormal || !(dot(*normal, *otherNormal) > coplanarCosine))
        return false;

    // Each face leaves the edge where the other enters it; the joined outline must not turn back at either end.
    const auto staysConvex = [&](int entering, int leaving) {
        const int start = positionOf(faceEdges[entering], edge);
        const Point& before = vertices[cyclic(faces[entering], start - 1)];
        const Point& corner = vertices[cyclic(faces[entering], start)];
        const Point& after = vertices[cyclic(faces[leaving], positionOf(faceEdges[leaving], edge) + 2)];
        return dot(*normal, cross(corner - before, after - corner)) >= 0;
    };
    return staysConvex(users[0], users[1]) && staysConvex(users[1], users[0]);
}

/// The edge's first face absorbs its second, which is left empty.
void MeshSurface::joinAcross(int edge)
{
    const int keeper = edges[edge].faces[0], absorbed = edges[edge].faces[1];
    Face corners;
    std::vector<int> sides;
    const auto take = [&](int face, int position) {
        corners.push_back(cyclic(faces[face], position));
        sides.push_back(cyclic(faceEdges[face], position));
    };

    for (int position = 0; position < std::ssize(faces[absorbed]); ++position) {
        if (const int side = faceEdges[absorbed][position]; side != edge) {
            take(absorbed, position);
            std::ranges::replace(edges[side].faces, absorbed, keeper);
            continue;
        }
        const int start = positionOf(faceEdges[keeper], edge);
        for (int step = 1; step < std::ssize(faces[keeper]); ++step)
            take(keeper, start + step);
    }
    faces[keeper] = std::move(corners);
    faceEdges[keeper] = std::move(sides);
    faces[absorbed].clear();
    edges[edge].faces.clear();
}

/// Builds the edges it needs itself, and drops the tags of the faces it empties with them, so that `faceIds` stays in
/// step with `faces`.
void MeshSurface::mergeCoplanarFaces()
{
    buildEdges();
    for (int edge = 0; edge < std::ssize(edges); ++edge)
        if (canJoinAcross(edge))
            joinAcross(edge);

    // An edge with the same face on both sides is a slit into that face.
    for (std::size_t face = 0; face < faces.size(); ++face) {
        Face outline;
        for (std::size_t corner = 0; corner < faces[face].size(); ++corner)
            if (const auto& users = edges[faceEdges[face][corner]].faces; users.size() != 2 || users[0] != users[1])
                outline.push_back(faces[face][corner]);
        faces[face] = std::move(outline);
    }
    removeCollapsedFaces();
    buildEdges();
}

void MeshSurface::removeRedundantVertices()
{
    if (faceIds.size() != faces.size())
        return;
    buildEdges();
    std::vector<bool> redundant(vertices.size());
    for (std::size_t face = 0; face < faces.size(); ++face) {
        for (int corner = 0; corner < std::ssize(faces[face]); ++corner) {
            const auto& before = edges[cyclic(faceEdges[face], corner - 1)].faces;
            if (before.size() >= 2 && before == edges[faceEdges[face][corner]].faces)
                redundant[faces[face][corner]] = true;
        }
    }
    clearTopology();

    std::vector<int> newNumber(vertices.size());
    int kept = 0;
    for (std::size_t vertex = 0; vertex < vertices.size(); ++vertex)
        if (!redundant[vertex])
            vertices[newNumber[vertex] = kept++] = Point(vertices[vertex]);
    vertices.resize(kept);
    for (Face& face : faces) {
        std::erase_if(face, [&](int vertex) { return redundant[vertex]; });
        for (int& vertex : face)
            vertex = newNumber[vertex];
    }
    removeCollapsedFaces();
}

} // namespace CFDGeometry
