#pragma once

#include "CFDGeometry/Vector.h"

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace Ventrix {

/// The content of one ASCII ".vtu" file: cells of one shape, and the values that the model has in them.
struct VtuPiece {
    /// VTK's codes.
    enum class Shape { Triangle = 5, Hexahedron = 12 };

    Shape shape;
    std::vector<CFDGeometry::Point> points;
    std::vector<int> connectivity;
    std::optional<std::vector<float>> temperatures, pressures;
    std::optional<std::vector<float>> velocities; ///< three to a cell

    void write(std::ostream& out) const;
};

/// The first line of a VTK XML file.
std::string vtkFileTag(std::string_view type);

} // namespace Ventrix
