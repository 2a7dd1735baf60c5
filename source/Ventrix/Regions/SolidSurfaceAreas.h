#pragma once

#include "CFDGeometry/Surfaces/MeshSurface.h"

namespace Ventrix {

class ModelContext;

/// The true surface of the object with that region number, each face tagged with its cell or -1. Nothing when the
/// store has none.
std::optional<CFDGeometry::MeshSurface> readTrueSurface(const ModelContext& project, int objectIndex);

/// Gives the stair-step faces around each solid the direction of its true surface, and a factor that scales their area
/// down to the true one. The ranks of a parallel run read what one process has found.
void adjustSolidSurfaceAreas(ModelContext& project);

} // namespace Ventrix
