#pragma once

#include "CFDGeometry/Surfaces/TriangularMeshSurface.h"
#include "Ventrix/Grid/GridTypes.h"

#include <iosfwd>
#include <optional>

namespace Ventrix {

using CFDGeometry::TriangularMeshSurface;

/// Bit 0 of `corner` is its x side, bit 1 its y side and bit 2 its z side.
Point boxCorner(const Box& box, int corner);
/// The four corners of one side of a box.
CFDGeometry::CutPolygon sidePolygon(const Box& box, int dir, int side);

/// The surface of a cut inside its cell, where the one who cut it keeps it. Only the text form of a record stores it.
struct CutSurface {
    std::optional<CFDGeometry::MeshSurface> surface;

    bool operator==(const CutSurface& other) const;
};

/// What the surface of one object does to one cell of the grid.
struct HybridCell {
    /// The values are stored in files.
    enum class Type { Cut = 0, Blocked = 1 };
    static constexpr int fileVersion = 3;

    bool active = true;
    bool ignored = false;
    bool inFlowBoundary = false; ///< its wall is an inlet or an opening
    bool cutCheckFailed = false;
    Type type = Type::Cut;
    int cell = -1;
    int surface = -1;
    /// For a cell whose centre is in the object, the flow cell that takes its air.
    int otherPartCell = -1;
    std::array<bool, 8> vertexStatus{};          ///< by `boxCorner`: it lies in the object
    std::array<double, 6> objectAreaFractions{}; ///< by `sideIndex`: the share that the object covers
    double wallDistance = 0;                     ///< m, from the centre of the cell's air
    double wallArea = 0;                         ///< m²
    double effectiveWallDistance = 0;
    Vector wallNormal; ///< into the air
    Point wallPoint;
    std::vector<int> triangles; ///< of the surface, those that pass through the cell
    CutSurface cutSurface;

    bool isUsable() const { return active && !ignored; }
    double openFraction(int dir, int side) const
    {
        return std::max(0.0, 1 - objectAreaFractions[sideIndex(dir, side)]);
    }

    // The readers throw at a record that is malformed or cut short.
    void writeText(std::ostream& out) const;
    void readText(std::istream& in, int version, bool keepEffectiveDistance);
    void writeBinary(std::ostream& out) const;
    void readBinary(std::istream& in, int version, bool keepEffectiveDistance);

    /// From a corner of the cell to the nearest of the planes of its triangles.
    double planeDistance(const TriangularMeshSurface& object, const Box& box, int corner) const;
    /// Whether the object takes one piece off the cell, and does not part its air or merely poke into it.
    bool cutTest(const TriangularMeshSurface& object, const Box& box) const;

    bool operator==(const HybridCell&) const = default;
};

} // namespace Ventrix
