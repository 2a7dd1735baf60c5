#pragma once

#include "CFDGeometry/Surfaces/TriangleSurface.h"
#include "CFDGeometry/TolerantPointMap.h"

#include <memory>

namespace CFDGeometry {

struct HalfEdgeMesh;

/// Connected triangles with shared vertices. A file's ending chooses its format: OM, OBJ, OFF, PLY, STL or, for
/// writing, VTK.
class HalfEdgeTriangleSurface final : public ITriangleSurface {
public:
    HalfEdgeTriangleSurface();
    HalfEdgeTriangleSurface(const HalfEdgeTriangleSurface& other);
    ~HalfEdgeTriangleSurface() override;

    /// Corners within 1e-14 m of earlier ones are merged with them. A triangle that is degenerate, or would be a third
    /// on one edge, is left out.
    void addTriangle(const Triangle& triangle) override;
    std::size_t triangleCount() const override;
    std::size_t vertexCount() const override;
    /// With the normal of its winding.
    Triangle getTriangle(int index) const override;
    /// Replaces the surface; it is empty when the file cannot be read.
    void readFile(const std::string& path) override;
    void writeFile(const std::string& path) const override;

    /// For those that include HalfEdgeMesh.h. Triangles added afterwards share no vertex with the earlier ones.
    HalfEdgeMesh& editMesh();

private:
    static constexpr double mergeTolerance = 1e-14;

    std::unique_ptr<HalfEdgeMesh> mesh_;
    TolerantPointMap vertexLookup_{mergeTolerance};
};

} // namespace CFDGeometry
