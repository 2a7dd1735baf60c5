#pragma once

#include "CFDGeometry/Surfaces/TriangularMeshSurface.h"

namespace Ventrix {

class ComputationalGrid;
class ModelContext;
struct ObjectField;

/// Replaces the grid faces around an object by the faces of its true surface. Each takes the value and the grid face
/// of the polygon that it lies over.
///
/// The true surface is read from the object's geometry file, or made by cutting `surface` with the cells of the grid.
struct SurfaceMeshMaker {
    ModelContext& project;
    CFDGeometry::TriangularMeshSurface surface = {};
    bool writeGeometryFile = false;
    bool readGeometryFile = true;
    bool simplifyCellPieces = true;
    /// Cuts by the cells of a multi-level grid, not by its finest level.
    bool useLevelGridCntrl = true;
    /// Only where the project simplifies its computational geometry.
    bool closeGaps = false;
    bool useKdTree = true;
    /// Cuts by a grid that is moved a little. That leaves slivers along the edges of a body that follows the grid.
    bool shiftsNodes = true;

    /// Without a true surface the field stays as it is.
    void makeSurfaceMesh(ObjectField& field) const;
    /// Only cuts `surface` and writes the geometry file. Throws when that fails.
    void storeSurface(int objectIndex) const;

private:
    CFDGeometry::MeshSurface cutByCells(const ComputationalGrid& grid) const;
};

/// Where the true surface of an object is kept.
std::string objectGeometryFileName(const ModelContext& project, int objectIndex);

} // namespace Ventrix
