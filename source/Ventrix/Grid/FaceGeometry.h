#pragma once

#include "CFDGeometry/Shapes/Polygon.h"

#include <vector>

namespace Ventrix {

/// A planar polygon, such as the outline of a face region, and the patches that it has been divided into.
struct FaceGeometry {
    /// Set by whoever fills the face; a unit vector.
    CFDGeometry::Vector normal;
    std::vector<CFDGeometry::Point> vertices;
    /// The number of subdivisions that led to this face.
    int depth = 0;
    std::vector<FaceGeometry> children;

    void clear();

    CFDGeometry::Point vertexCentroid() const;
    /// In m². Exact for a polygon that is star-shaped about its centroid.
    double area() const;
    double centroidToFirstVertexDistance() const;

    /// Tests the point's projection along the normal's dominant axis. Of two opposite edges only the lower is inside.
    bool containsPoint(const CFDGeometry::Point& point) const;
    /// Whether a ray that points at the face's plane meets it inside the polygon.
    bool rayPlaneIntersection(const CFDGeometry::Point& origin, const CFDGeometry::Vector& direction) const;

    /// Divides the face, and its patches in turn, until they have the depth `maxDepth`.
    void subdivide(int maxDepth);
    /// Appends the undivided patches, depth first.
    void collectLeaves(std::vector<const FaceGeometry*>& leaves) const;

    /// The fan about the first vertex.
    std::vector<CFDGeometry::Triangle> triangulate() const { return CFDGeometry::polygonTriangles(vertices); }

    /// The part of the polygon on the side of a plane that its normal points to.
    FaceGeometry clipByPlane(const CFDGeometry::Point& planePoint, const CFDGeometry::Vector& planeNormal) const;
};

} // namespace Ventrix
