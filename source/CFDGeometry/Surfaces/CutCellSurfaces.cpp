#include "CFDGeometry/Surfaces/CutCellSurfaces.h"

#include "CFDGeometry/CellStatus.h"
#include "CFDGeometry/Shapes/CutCell.h"

#include <numeric>

namespace CFDGeometry {
namespace {

constexpr double boxTolerance = 1e-17; // of the cell's size
constexpr double searchMargin = 1e-6;  // of the same; the rounded centre and size must not miss a triangle on a face
constexpr double closeCornerFraction = 1e-4; // of a piece's longest edge
constexpr double mergeFraction = 0.001;      // of the shortest edge in the cell

/// Walks down the levels: a triangle is tested only against the children of the cells that it touches.
struct Cutter {
    const CutCellOptions& options;
    std::vector<Triangle> triangles;
    std::vector<SizedMeshSurface> cellSurfaces;

    void descend(const LevelGrid& level, CellNumber cell, std::span<const int> candidates)
    {
        const Box box = level.cellBox(cell);
        std::vector<int> touching;
        std::ranges::copy_if(candidates, std::back_inserter(touching), [&](int triangle) {
            return triangleBoxOverlap(box.centre(), (0.5 + searchMargin) * box.size(), triangles[triangle]);
        });
        if (touching.empty())
            return;

        const LevelGrid* finer = level.finer();
        if (!finer || (options.useLeafCells && !(level.refinedCells && level.refinedCells->contains(cell))))
            return cut(box, options.useLeafCells ? level.findCellPosition(cell) : cell, touching);
        level.childRange(cell).forEach(
            [&](const CellIndices& child) { descend(*finer, finer->cellNumber(child), touching); });
    }

    void cut(const Box& box, std::int64_t id, std::span<const int> touching)
    {
        const double diagonal = vectorLength(box.size());
        double shortest = diagonal;
        std::vector<CutPolygon> pieces;
        for (const int triangle : touching) {
            auto corners = intersectTriangleWithCellBox(box, triangles[triangle], boxTolerance).points;
            removeCloseVertices(corners, closeCornerFraction);
            if (corners.size() < 3)
                continue;
            shortest = std::min(shortest, polygonShortestEdge(corners));
            pieces.emplace_back(corners).id = id;
        }
        if (pieces.empty())
            return;
        cellSurfaces.push_back({MeshSurface(pieces, mergeFraction * shortest), diagonal});
        if (options.mergeCoplanarFaces)
            cellSurfaces.back().surface.mergeCoplanarFaces();
    }
};

} // namespace

bool buildCutCellSurfaces(const LevelGridCntrl& levels, const TriangularMeshSurface& surface, MeshSurface& output,
                          const CutCellOptions& options)
{
    const LevelGrid* coarsest = levels.lastLevel();
    if (!coarsest)
        return false;
    std::vector<int> all(surface.faces.size());
    std::iota(all.begin(), all.end(), 0);

    // The walk starts from every cell of the coarsest level, so either way of cutting works on a hierarchy that does
    // not end in one cell; the narrowed lists of triangles live on the walk's stack, not in the levels.
    Cutter cutter{options, surface.triangleGeometries(all), {}};
    for (CellNumber cell = 0; cell < coarsest->totalCellCount(); ++cell)
        cutter.descend(*coarsest, cell, all);
    if (cutter.cellSurfaces.empty())
        return false;
    output.assembleFrom(cutter.cellSurfaces, options.joinFactor);
    return true;
}

} // namespace CFDGeometry
