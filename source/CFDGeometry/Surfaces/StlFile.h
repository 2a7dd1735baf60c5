#pragma once

#include "CFDGeometry/Surfaces/TriangleSurface.h"

// ASCII STL files. Normals are written and read as they stand.

namespace CFDGeometry {

/// Six significant digits. Throws `std::runtime_error` when the file cannot be written.
void writeStlFile(const TriangleSurface& surface, const std::string& path);

/// Appends the facets of the first solid, up to the first that is malformed.
void readStl(TriangleSurface& surface, const std::string& path);

} // namespace CFDGeometry
