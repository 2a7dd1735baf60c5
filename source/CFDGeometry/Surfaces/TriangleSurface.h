#pragma once

#include "CFDGeometry/Shapes/Triangle.h"

#include <string>

namespace CFDGeometry {

/// An ordered set of triangles in space.
class ITriangleSurface {
public:
    virtual ~ITriangleSurface() = default;

    virtual void addTriangle(const Triangle& triangle) = 0;
    virtual std::size_t triangleCount() const = 0;
    virtual std::size_t vertexCount() const = 0;
    virtual Triangle getTriangle(int index) const = 0;
    virtual void readFile(const std::string& path) = 0;
    /// Throws `std::runtime_error` when the file cannot be written.
    virtual void writeFile(const std::string& path) const = 0;

    double totalArea() const;
};

/// Independent triangles, each with its own normal. Its files are ASCII STL.
class TriangleSurface final : public ITriangleSurface {
public:
    TriangleSurface() = default;
    explicit TriangleSurface(std::vector<Triangle> list) : triangles(std::move(list)) {}
    explicit TriangleSurface(const ITriangleSurface& source);

    void addTriangle(const Triangle& triangle) override { triangles.push_back(triangle); }
    std::size_t triangleCount() const override { return triangles.size(); }
    std::size_t vertexCount() const override { return 3 * triangles.size(); }
    Triangle getTriangle(int index) const override { return triangles[index]; }
    /// Appends the whole facets of the file's first solid; none when the file is missing or no ASCII STL.
    void readFile(const std::string& path) override;
    void writeFile(const std::string& path) const override;

    /// Moves each triangle along its stored normal.
    void offsetAlongNormals(double distance);

    std::vector<Triangle> triangles;
};

} // namespace CFDGeometry
