#include "Ventrix/Radiation/SurfaceGaps.h"

#include "CFDGeometry/Shapes/Ray.h"
#include "CFDGeometry/Surfaces/MeshSurface.h"
#include "Ventrix/Grid/ComputationalGrid.h"

#include <unordered_map>

namespace Ventrix {

using CFDGeometry::MeshSurface;

namespace {

class GapCloser {
public:
    GapCloser(MeshSurface& surface, const ComputationalGrid& grid)
        : surface_(surface), grid_(grid), mergedInto_(surface.vertices.size(), -1), settled_(surface.vertices.size())
    {
        for (int face = 0; face < std::ssize(surface.faceIds); ++face)
            facesOfCell_[surface.faceIds[face]].push_back(face);
    }

    void settleEndsOf(const MeshSurface::Edge& edge)
    {
        const int face = edge.faces.front(), cell = surface_.faceIds[face];
        if (cell < 0)
            return;
        const std::vector<int> others = facesAround(cell, face);
        for (const int vertex : {edge.first, edge.second})
            if (!settled_[vertex])
                settled_[vertex] = merge(vertex, cell, others) || joinOpenEdges(vertex, others);
    }

    void rebuildFaces()
    {
        for (auto& [edge, vertices] : inserted_)
            insertAlong(surface_.edges[edge], vertices);
        for (MeshSurface::Face& face : surface_.faces)
            for (int& vertex : face)
                while (mergedInto_[vertex] >= 0)
                    vertex = mergedInto_[vertex];
        surface_.removeRepeatedCorners();
    }

private:
    std::vector<int> facesAround(int cell, int skippedFace)
    {
        std::vector<int> cells, faces;
        grid_.cellNeighbours(cell, cells);
        cells.push_back(cell);
        for (const int near : cells)
            if (const auto found = facesOfCell_.find(near); near >= 0 && found != facesOfCell_.end())
                std::ranges::remove_copy(found->second, std::back_inserter(faces), skippedFace);
        return faces;
    }

    bool merge(int vertex, int cell, std::span<const int> faces)
    {
        constexpr double mergedWithin = 0.01;
        bool merged = false;
        for (const int face : faces)
            for (const int other : surface_.faces[face]) {
                const Vector gap = surface_.vertices[other] - surface_.vertices[vertex];
                const auto isNear = [&](int axis) {
                    return std::abs(gap[axis]) < mergedWithin * grid_.cellWidth(axis, cell);
                };
                if (other != vertex && isNear(0) && isNear(1) && isNear(2)) {
                    mergedInto_[std::max(vertex, other)] = std::min(vertex, other);
                    merged = true;
                }
            }
        return merged;
    }

    bool joinOpenEdges(int vertex, std::span<const int> faces)
    {
        constexpr double tolerance = 1e-6;
        bool joined = false;
        for (const int face : faces)
            for (const int number : surface_.faceEdges[face]) {
                const MeshSurface::Edge& edge = surface_.edges[number];
                const CFDGeometry::Segment segment{surface_.vertices[edge.first], surface_.vertices[edge.second]};
                if (edge.faces.size() == 1 && segment.containsPoint(surface_.vertices[vertex], tolerance)) {
                    inserted_[number].push_back(vertex);
                    joined = true;
                }
            }
        return joined;
    }

    void insertAlong(const MeshSurface::Edge& edge, std::vector<int>& vertices)
    {
        MeshSurface::Face& face = surface_.faces[edge.faces.front()];
        for (std::size_t corner = 0; corner < face.size(); ++corner) {
            const int from = face[corner], to = face[(corner + 1) % face.size()];
            if (std::minmax(from, to) != std::minmax(edge.first, edge.second))
                continue;
            std::ranges::sort(vertices, {}, [&](int vertex) {
                return std::pair(distance(surface_.vertices[vertex], surface_.vertices[from]), vertex);
            });
            face.insert(face.begin() + corner + 1, vertices.begin(), vertices.end());
            return;
        }
    }

    MeshSurface& surface_;
    const ComputationalGrid& grid_;
    std::unordered_map<int, std::vector<int>> facesOfCell_;
    std::vector<int> mergedInto_;
    std::vector<bool> settled_;
    std::map<int, std::vector<int>> inserted_; ///< by edge
};

} // namespace

void closeSurfaceGaps(MeshSurface& surface, const ComputationalGrid& grid)
{
    surface.faceIds.resize(surface.faces.size(), -1);
    surface.buildEdges();
    surface.findBoundaryEdges();
    GapCloser closer(surface, grid);
    for (const int edge : surface.boundaryEdges)
        closer.settleEndsOf(surface.edges[edge]);
    closer.rebuildFaces();
}

} // namespace Ventrix
