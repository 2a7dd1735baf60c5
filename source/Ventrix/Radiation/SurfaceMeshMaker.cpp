#include "Ventrix/Radiation/SurfaceMeshMaker.h"

#include "CFDGeometry/Surfaces/CutCellSurfaces.h"
#include "Foundation/FileSystem/File.h"
#include "Ventrix/Grid/MultiLevelGrid.h"
#include "Ventrix/Grid/StructuredGrid.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Radiation/ClosestPointFinder.h"
#include "Ventrix/Radiation/SurfaceGaps.h"
#include "Ventrix/Regions/ObjectField.h"
#include "Ventrix/Store/ProjectStore.h"

#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Ventrix {

using CFDGeometry::LevelGridCntrl;
using CFDGeometry::MeshSurface;

namespace {

/// Gives each face the cell around its middle; -1 outside the grid.
void tagByPosition(MeshSurface& surface, const ComputationalGrid& grid)
{
    surface.faceIds.resize(surface.faces.size());
    for (int face = 0; face < std::ssize(surface.faces); ++face)
        surface.faceIds[face] = grid.findCell(surface.faceCentroid(face), {.includeDummy = true});
}

/// Finds the polygon of a field that a face of the true surface lies over.
class Matcher {
public:
    Matcher(const ObjectField& field, const MeshSurface& surface, const ComputationalGrid& grid, bool useKdTree)
        : field_(field), surface_(surface), grid_(grid)
    {
        for (int polygon = 0; polygon < std::ssize(field.elementFaces); ++polygon)
            if (const int face = field.elementFaces[polygon]; face >= 0)
                for (const int side : {lowSide, highSide})
                    if (const int cell = grid.faceCell(face, side); cell >= 0)
                        polygonsOfCell_[cell].push_back(polygon);
        if (field.twoSidedObject || grid.kind() == GridKind::MultiLevel)
            buildFinder(useKdTree);
        else
            cutCells_.insert(surface.faceIds.begin(), surface.faceIds.end());
    }

    /// -1 for none.
    int match(int face, const Vector& normal) const
    {
        return finder_ ? byCellAndClosestPoint(face, normal) : byCellWalk(surface_.faceIds[face], normal);
    }

private:
    void buildFinder(bool useKdTree)
    {
        const Box bounds = surface_.boundingBox();
        if (useKdTree)
            finder_ = std::make_unique<ClosestPointFinderKdTree>();
        else
            finder_ = std::make_unique<ClosestPointFinder>(bounds.min, normalized(bounds.size()));
        for (int polygon = 0; polygon < std::ssize(field_.elements); ++polygon)
            finder_->addPoint(field_.elementCentre(polygon), field_.elementNormals[polygon], polygon);
        finder_->build();
    }

    std::span<const int> polygonsOf(int cell) const
    {
        const auto found = polygonsOfCell_.find(cell);
        return found == polygonsOfCell_.end() ? std::span<const int>() : found->second;
    }

    int byCellAndClosestPoint(int face, const Vector& normal) const
    {
        const auto agrees = [&](int polygon) { return dot(field_.elementNormals[polygon], normal) > 0; };
        const std::span<const int> near = polygonsOf(surface_.faceIds[face]);
        const auto found = std::ranges::find_if(near, agrees);
        return found != near.end() ? *found : finder_->findClosest(surface_.faceCentroid(face), normal, agrees);
    }

    /// Spreads through the cells that the surface cuts, and takes the best-facing polygon of the first that have any.
    int byCellWalk(int start, const Vector& normal) const
    {
        std::unordered_set<int> visited{start};
        std::vector<int> frontier(start >= 0, start), polygons, neighbours;
        while (!frontier.empty()) {
            for (const int cell : frontier)
                std::ranges::copy(polygonsOf(cell), std::back_inserter(polygons));
            if (!polygons.empty())
                return std::ranges::max(polygons, {}, [&](int i) { return dot(field_.elementNormals[i], normal); });
            for (const int cell : std::exchange(frontier, {})) {
                neighbours.clear();
                grid_.cellNeighbours(cell, neighbours);
                for (const int next : neighbours)
                    if (next >= 0 && cutCells_.contains(next) && visited.insert(next).second)
                        frontier.push_back(next);
            }
        }
        return -1;
    }

    const ObjectField& field_;
    const MeshSurface& surface_;
    const ComputationalGrid& grid_;
    std::unordered_map<int, std::vector<int>> polygonsOfCell_;
    std::unique_ptr<IClosestPointFinder> finder_;
    std::unordered_set<int> cutCells_;
};

void replacePolygons(ObjectField& field, const MeshSurface& surface, const ComputationalGrid& grid, bool useKdTree)
{
    const ObjectField coarse = field;
    const Matcher matcher(coarse, surface, grid, useKdTree);
    field.reserve(static_cast<int>(surface.faces.size()));
    for (int face = 0; face < std::ssize(surface.faces); ++face) {
        const std::optional<Vector> normal = surface.faceNormal(face);
        if (const int polygon = normal ? matcher.match(face, *normal) : -1; polygon >= 0) {
            field.elements.push_back(surface.faces[face]);
            field.elementValues.push_back(coarse.elementValues.empty() ? 0 : coarse.elementValues[polygon]);
            field.elementNormals.push_back(*normal);
            field.elementFaces.push_back(coarse.elementFaces[polygon]);
        }
    }
    field.vertices = surface.vertices;
    field.averageVertexValues();
}

} // namespace

std::string objectGeometryFileName(const ModelContext& project, int objectIndex)
{
    return project.GetStore().geometryStore().getGeometryFileName(objectIndex);
}

MeshSurface SurfaceMeshMaker::cutByCells(const ComputationalGrid& grid) const
{
    const auto* multiLevel = dynamic_cast<const MultiLevelGrid*>(&grid);
    const bool byLeafCells = multiLevel && useLevelGridCntrl;
    LevelGridCntrl levels;
    if (byLeafCells) {
        levels = multiLevel->levelGridCntrl();
        levels.setCellStatusFromPositions();
        levels.setCellPositions();
    } else {
        // The cuts are made on the nodes of the whole grid, not of a part around the surface, so that the pieces'
        // cells are the grid's own numbers and need no conversion that could overflow.
        levels =
            LevelGridCntrl(CFDGeometry::LevelGrid(multiLevel ? multiLevel->levelGridCntrl().firstLevel()->coordinates()
                                                             : static_cast<const StructuredGrid&>(grid).nodes()));
        levels.buildCoarseLevels();
    }
    constexpr double nodeShift = 0.001; // so that no face of the surface lies in a plane of the grid
    if (shiftsNodes)
        levels.firstLevel()->shiftNodes(nodeShift, true);

    MeshSurface pieces;
    buildCutCellSurfaces(levels, surface, pieces,
                         {.mergeCoplanarFaces = simplifyCellPieces, .useLeafCells = byLeafCells});
    if (multiLevel && !byLeafCells)
        tagByPosition(pieces, grid);
    if (closeGaps && project.settings().simplifyComputationalGeometry && !pieces.faces.empty()) {
        pieces.removeUnusedVertices();
        closeSurfaceGaps(pieces, grid);
    }
    return pieces;
}

void SurfaceMeshMaker::storeSurface(int objectIndex) const
{
    project.GetStore().geometryStore().create();
    cutByCells(*project.GetComputationalGridPtr()).writeFile(objectGeometryFileName(project, objectIndex));
}

void SurfaceMeshMaker::makeSurfaceMesh(ObjectField& field) const
{
    const ComputationalGrid* grid = project.GetComputationalGridPtr();
    if (!grid)
        return;
    const std::string path = objectGeometryFileName(project, field.objectIndex);
    MeshSurface fine;
    // The geometry file only spares work, so the run goes on without it.
    if (readGeometryFile && FileSystem::File::exists(path) && !project.tryOrWarn([&] { fine.readFile(path); }))
        fine = {};

    if (fine.faces.empty() && !surface.faces.empty()) {
        fine = cutByCells(*grid);
        if (writeGeometryFile) {
            project.GetStore().geometryStore().create();
            project.tryOrWarn([&] { fine.writeFile(path); });
        }
    } else if (grid->kind() == GridKind::Structured || fine.faceIds.size() != fine.faces.size()) {
        tagByPosition(fine, *grid); // the tags of a file may count the cells of a part of the grid
    }
    if (fine.faces.empty())
        return;
    if (field.twoSidedObject)
        fine.appendReversedCopy();
    if (const MovingGeometryCntrl* moving = project.GetMovingGeometryCntrl())
        moving->movePoints(field.objectIndex, fine.vertices);
    replacePolygons(field, fine, *grid, useKdTree);
}

} // namespace Ventrix
