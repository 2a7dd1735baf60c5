#pragma once

#include "CFDGeometry/Surfaces/MeshSurface.h"

namespace CFDGeometry {

/// A mesh surface whose faces all have three corners, with more compact files.
struct TriangularMeshSurface final : MeshSurface {
    static constexpr std::string_view typeLine = "Triangular Mesh";

    TriangularMeshSurface() = default;
    /// Fans each face out from its first corner, and drops those without area.
    explicit TriangularMeshSurface(const MeshSurface& source);
    /// Merges corners that agree within `tolerance`.
    TriangularMeshSurface(std::span<const Triangle> triangles, double tolerance);

    std::unique_ptr<MeshSurface> clone() const override { return std::make_unique<TriangularMeshSurface>(*this); }

    /// With `faceNormals` computed, the corners are ordered to agree with them.
    Triangle triangleGeometry(int index) const;
    std::vector<Triangle> triangleGeometries(std::span<const int> indices) const;

    void writeText(std::ostream& stream) const override;
    void readText(std::istream& stream) override;
    void writeBinary(std::ostream& stream) const override;
    void readBinary(std::istream& stream) override;
    std::ostream& writeRaw(std::ostream& stream) const override;
    void readRaw(std::istream& stream) override;
};

} // namespace CFDGeometry
