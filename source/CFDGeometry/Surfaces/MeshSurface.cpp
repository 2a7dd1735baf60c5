#include "CFDGeometry/Surfaces/MeshSurface.h"

#include "CFDGeometry/TolerantPointMap.h"

namespace CFDGeometry {
namespace {

constexpr double smoothCornerCosine = 0.86;

std::optional<Vector> directionOf(const Vector& v)
{
    return vectorLength(v) > 0 ? std::optional(normalized(v)) : std::nullopt;
}

template <class Test>
int selectEdges(const std::vector<MeshSurface::Edge>& edges, std::vector<int>& selected, Test test)
{
    selected.clear();
    for (int edge = 0; edge < std::ssize(edges); ++edge)
        if (test(edges[edge].faces))
            selected.push_back(edge);
    return static_cast<int>(selected.size());
}

} // namespace

std::vector<Point> MeshSurface::pointsOf(const Face& face) const
{
    std::vector<Point> points(face.size());
    std::ranges::transform(face, points.begin(), [&](int vertex) { return vertices[vertex]; });
    return points;
}

std::optional<Vector> MeshSurface::polygonNormal(const Face& face) const
{
    return directionOf(polygonAreaVector(pointsOf(face)));
}

std::optional<Vector> MeshSurface::surfaceNormal() const
{
    Vector area;
    for (const Face& face : faces)
        area += polygonAreaVector(pointsOf(face));
    return directionOf(area);
}

double MeshSurface::faceArea(int face) const
{
    return polygonArea(pointsOf(faces[face]));
}

double MeshSurface::totalArea() const
{
    double area = 0;
    for (int face = 0; face < std::ssize(faces); ++face)
        area += faceArea(face);
    return area;
}

std::array<double, 6> MeshSurface::projectedAreas() const
{
    std::array<double, 6> areas{};
    for (const Face& face : faces) {
        const Vector area = polygonAreaVector(pointsOf(face));
        for (int axis = 0; axis < 3; ++axis)
            areas[2 * axis + (area[axis] > 0)] += std::abs(area[axis]);
    }
    return areas;
}

Point MeshSurface::faceCentroid(int face) const
{
    return polygonCentroid(pointsOf(faces[face]));
}

double MeshSurface::signedDistanceToFace(int face, const Point& point) const
{
    return dot(faceNormal(face).value_or(Vector{}), point - faceCentroid(face));
}

Box MeshSurface::boundingBox() const
{
    Box box = Box::inverted();
    for (const Point& vertex : vertices)
        box.expand(vertex);
    return box;
}

int MeshSurface::cornerCount() const
{
    std::size_t count = 0;
    for (const Face& face : faces)
        count += face.size();
    return static_cast<int>(count);
}

void MeshSurface::buildVertexFaces()
{
    vertexFaces.assign(vertices.size(), {});
    for (int face = 0; face < std::ssize(faces); ++face)
        for (const int vertex : faces[face])
            vertexFaces[vertex].push_back(face);
}

int MeshSurface::findEdge(int a, int b, int skippedFace) const
{
    for (const int face : vertexFaces[a])
        if (face != skippedFace)
            for (const int edge : faceEdges[face])
                if (std::minmax(edges[edge].first, edges[edge].second) == std::minmax(a, b))
                    return edge;
    return -1;
}

void MeshSurface::buildEdges()
{
    buildVertexFaces();
    edges.clear();
    faceEdges.assign(faces.size(), {});
    for (int face = 0; face < std::ssize(faces); ++face) {
        const Face& corners = faces[face];
        for (std::size_t corner = 0; corner < corners.size(); ++corner) {
            const int a = corners[corner], b = corners[(corner + 1) % corners.size()];
            int edge = findEdge(a, b, face);
            if (edge < 0) {
                edge = static_cast<int>(edges.size());
                edges.push_back({a, b, {}});
            }
            faceEdges[face].push_back(edge);
            edges[edge].faces.push_back(face);
        }
    }
}

int MeshSurface::findBoundaryEdges()
{
    return selectEdges(edges, boundaryEdges, [](const auto& users) { return users.size() < 2; });
}

int MeshSurface::findNonManifoldEdges()
{
    return selectEdges(edges, nonManifoldEdges, [](const auto& users) { return users.size() > 2; });
}

int MeshSurface::findLabelBorderEdges(std::span<const int> faceLabels)
{
    return selectEdges(edges, labelBorderEdges, [&](const auto& users) {
        return users.size() == 2 && faceLabels[users[0]] != faceLabels[users[1]];
    });
}

void MeshSurface::classifyEdges()
{
    buildEdges();
    computeFaceNormals();
    findBoundaryEdges();
    findNonManifoldEdges();
}

void MeshSurface::computeFaceNormals()
{
    faceNormals.clear();
    for (const Face& face : faces)
        faceNormals.push_back(polygonNormal(face).value_or(Vector{}));
}

void MeshSurface::computeCornerNormals()
{
    computeFaceNormals();
    buildVertexFaces();
    TolerantPointMap distinct(0);
    cornerNormalIds.assign(faces.size(), {});
    for (int face = 0; face < std::ssize(faces); ++face) {
        for (const int vertex : faces[face]) {
            Vector sum = faceNormals[face];
            int count = 1;
            for (const int other : vertexFaces[vertex]) {
                if (other != face && dot(faceNormals[face], faceNormals[other]) > smoothCornerCosine) {
                    sum += faceNormals[other];
                    ++count;
                }
            }
            cornerNormalIds[face].push_back(distinct.numberOf(sum / count));
        }
    }
    cornerNormals = distinct.numberedPoints();
}

std::vector<MeshSurface::Face> MeshSurface::splitPolygon(const Face& polygon)
{
    if (polygon.size() <= 4)
        return {polygon};
    std::vector<Face> pieces{{polygon[0]}};
    for (std::size_t corner = 1; corner < polygon.size(); ++corner) {
        if (corner % 4 == 0)
            pieces.push_back({polygon[0], polygon[corner - 1]});
        pieces.back().push_back(polygon[corner]);
    }
    return pieces;
}

void MeshSurface::triangulateLargeFaces(int maxCorners)
{
    const bool tagged = faceIds.size() == faces.size();
    std::vector<Face> newFaces;
    std::vector<int> newIds;
    for (int face = 0; face < std::ssize(faces); ++face) {
        const Face& corners = faces[face];
        if (std::ssize(corners) <= maxCorners) {
            newFaces.push_back(corners);
        } else {
            const int centre = static_cast<int>(vertices.size());
            vertices.push_back(faceCentroid(face));
            for (std::size_t corner = 0; corner < corners.size(); ++corner)
                newFaces.push_back({centre, corners[corner], corners[(corner + 1) % corners.size()]});
        }
        if (tagged)
            newIds.resize(newFaces.size(), faceIds[face]);
    }
    faces = std::move(newFaces);
    faceIds = std::move(newIds);
}

void MeshSurface::removeRepeatedCorners()
{
    for (Face& face : faces) {
        Face distinct;
        for (const int vertex : face)
            if (std::ranges::find(distinct, vertex) == distinct.end())
                distinct.push_back(vertex);
        face = std::move(distinct);
    }
    removeCollapsedFaces();
}

void MeshSurface::removeUnusedVertices()
{
    std::vector<int> newNumber(vertices.size(), -1);
    for (const Face& face : faces)
        for (const int vertex : face)
            newNumber[vertex] = 0;
    int kept = 0;
    for (std::size_t vertex = 0; vertex < vertices.size(); ++vertex)
        if (newNumber[vertex] == 0)
            vertices[newNumber[vertex] = kept++] = Point(vertices[vertex]);
    vertices.resize(kept);
    for (Face& face : faces)
        for (int& vertex : face)
            vertex = newNumber[vertex];
    clearTopology();
}

void MeshSurface::appendReversedCopy()
{
    const std::size_t vertexCount = vertices.size(), faceCount = faces.size();
    vertices.resize(2 * vertexCount);
    std::copy_n(vertices.begin(), vertexCount, vertices.begin() + vertexCount);
    faceIds.resize(2 * faceCount);
    std::copy_n(faceIds.begin(), faceCount, faceIds.begin() + faceCount);
    for (std::size_t face = 0; face < faceCount; ++face) {
        Face reversed(faces[face].rbegin(), faces[face].rend());
        for (int& vertex : reversed)
            vertex += static_cast<int>(vertexCount);
        faces.push_back(std::move(reversed));
    }
    clearTopology();
}

void MeshSurface::clearTopology()
{
    edges.clear();
    faceEdges.clear();
    vertexFaces.clear();
    faceNormals.clear();
}

void MeshSurface::removeCollapsedFaces()
{
    const auto isCollapsed = [](const Face& face) { return face.size() < 3; };
    std::vector<int> keptIds;
    for (std::size_t face = 0; face < std::min(faces.size(), faceIds.size()); ++face)
        if (!isCollapsed(faces[face]))
            keptIds.push_back(faceIds[face]);
    faceIds = std::move(keptIds);
    std::erase_if(faces, isCollapsed);
}

} // namespace CFDGeometry
