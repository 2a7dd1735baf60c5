#pragma once

#include "CFDGeometry/Vector.h"

#include <array>
#include <string>
#include <vector>

namespace Ventrix {

class ComputationalGrid;
class RegionCntrl;

/// A run of boundary faces.
struct OpenFoamPatch {
    /// The values are the codes of the FVP regions file.
    enum class Type { Symmetry = 0, Wall = 2, Inlet = 3, Outlet = 4 };

    std::string name;
    Type type = Type::Wall;
    int nFaces = 0;
    int startFace = 0;
};

/// A grid's cells, without the dummy ones, told by their faces: first the inner ones, then patch by patch the others.
struct PolyhedralMesh {
    struct Face {
        std::array<int, 4> corners;
        int owner = -1;
        int neighbour = -1;      ///< -1 on the boundary
        bool facesOwner = false; ///< the corners turn about the direction into the owner
    };

    PolyhedralMesh(const ComputationalGrid& grid, const RegionCntrl& regions);

    int cellCount = 0;
    std::vector<CFDGeometry::Point> points;
    std::vector<Face> faces;
    std::vector<OpenFoamPatch> patches;
};

} // namespace Ventrix
