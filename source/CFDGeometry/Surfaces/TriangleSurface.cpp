#include "CFDGeometry/Surfaces/TriangleSurface.h"

#include "CFDGeometry/Surfaces/StlFile.h"

namespace CFDGeometry {

double ITriangleSurface::totalArea() const
{
    double area = 0;
    for (std::size_t i = 0; i < triangleCount(); ++i)
        area += triangleArea(getTriangle(static_cast<int>(i)));
    return area;
}

TriangleSurface::TriangleSurface(const ITriangleSurface& source)
{
    triangles.reserve(source.triangleCount());
    for (std::size_t i = 0; i < source.triangleCount(); ++i)
        triangles.push_back(source.getTriangle(static_cast<int>(i)));
}

void TriangleSurface::readFile(const std::string& path)
{
    readStl(*this, path);
}

void TriangleSurface::writeFile(const std::string& path) const
{
    writeStlFile(*this, path);
}

void TriangleSurface::offsetAlongNormals(double distance)
{
    for (Triangle& triangle : triangles) {
        const Vector offset = distance * normalized(triangle.normal);
        triangle.vertex0 += offset;
        triangle.vertex1 += offset;
        triangle.vertex2 += offset;
    }
}

} // namespace CFDGeometry
