#pragma once

#include "CFDGeometry/Surfaces/HalfEdgeTriangleSurface.h"

namespace CFDGeometry {

/// Rebuilds a surface with triangles of an even size (Botsch and Kobbelt's isotropic remeshing). Sharp edges and open
/// boundaries stay where they are.
struct SurfaceRemesher {
    HalfEdgeTriangleSurface& surface;
    std::size_t iterations = 10;
    /// Pulls moved vertices back onto the surface as it was.
    bool project = true;

    void remesh(double targetLength) const;
};

} // namespace CFDGeometry
