#pragma once

#include "CFDGeometry/Shapes/CutPolygon.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace CFDGeometry {

struct SizedMeshSurface;

/// A surface of polygons over shared vertices, with a tag for each face.
///
/// The members after `faceIds` are derived on request, and nothing keeps them in step with later edits. A copy takes
/// them along as they stand, the normals and the label borders too: an assignment that kept the target's own would
/// leave it the normals of the faces it had before beside the faces it takes, and a copy would lack what its
/// original had built.
///
/// No step of a solve asks for `projectedAreas`, `signedDistanceToFace`, `findLabelBorderEdges`, `classifyEdges`,
/// `computeCornerNormals`, `splitFace` or `triangulateLargeFaces`: the solver's surfaces are cut, joined and written
/// with the rest. They stay with the surface's other operations.
struct MeshSurface {
    using Face = std::vector<int>;

    /// It runs the way of the face that made it.
    struct Edge {
        int first;
        int second;
        std::vector<int> faces;
    };

    /// The first line of the text form.
    static constexpr std::string_view typeLine = "Generic Mesh";

    bool binary = true; ///< the form of `readFile` and `writeFile`
    bool closed = false;
    std::vector<Point> vertices;
    std::vector<Face> faces;
    std::vector<int> faceIds; ///< the creator's tags, such as the cell that a face was cut from

    std::vector<Edge> edges;
    std::vector<std::vector<int>> faceEdges; ///< for each corner, the edge to the next
    std::vector<std::vector<int>> vertexFaces;
    std::vector<Vector> faceNormals; ///< zero for a degenerate face
    std::vector<std::vector<int>> cornerNormalIds;
    std::vector<Vector> cornerNormals;
    std::vector<int> boundaryEdges;
    std::vector<int> nonManifoldEdges;
    std::vector<int> labelBorderEdges;

    MeshSurface() = default;
    /// Merges corners that agree within `tolerance`; the polygons' ids become the tags.
    MeshSurface(std::span<const CutPolygon> polygons, double tolerance);
    MeshSurface(const MeshSurface&) = default;
    MeshSurface(MeshSurface&&) = default;
    MeshSurface& operator=(const MeshSurface&) = default;
    MeshSurface& operator=(MeshSurface&&) = default;
    virtual ~MeshSurface() = default;
    virtual std::unique_ptr<MeshSurface> clone() const { return std::make_unique<MeshSurface>(*this); }

    // Files. Readers replace the geometry, and throw `std::runtime_error` for anything short, malformed or out of
    // range. Only the binary form holds the tags; the raw form is embedded in other files.

    void readFile(const std::string& path);
    void writeFile(const std::string& path) const;
    virtual void writeText(std::ostream& stream) const;
    virtual void readText(std::istream& stream);
    virtual void writeBinary(std::ostream& stream) const;
    virtual void readBinary(std::istream& stream);
    virtual std::ostream& writeRaw(std::ostream& stream) const;
    virtual void readRaw(std::istream& stream);

    // Geometry. A normal has unit length; there is none where the area is zero.

    std::vector<Point> pointsOf(const Face& face) const;
    std::optional<Vector> polygonNormal(const Face& face) const;
    std::optional<Vector> faceNormal(int face) const { return polygonNormal(faces[face]); }
    std::optional<Vector> surfaceNormal() const;
    double faceArea(int face) const;
    double totalArea() const;
    /// The areas facing -x, +x, -y, +y, -z and +z.
    std::array<double, 6> projectedAreas() const;
    Point faceCentroid(int face) const;
    double signedDistanceToFace(int face, const Point& point) const;
    Point vertexCentroid() const { return polygonCentroid(vertices); }
    /// Inverted when there are no vertices.
    Box boundingBox() const;
    Point boundingBoxCentre() const { return boundingBox().centre(); }
    int cornerCount() const;

    // Derived members. The `find` operations need `buildEdges`, and return their count.

    void buildVertexFaces();
    void buildEdges();
    /// The edge between two vertices that a face other than `skippedFace` already has, or -1.
    int findEdge(int a, int b, int skippedFace) const;
    int findBoundaryEdges();
    int findNonManifoldEdges();
    int findLabelBorderEdges(std::span<const int> faceLabels);
    /// Builds the edges and face normals, and finds the boundary and non-manifold edges.
    void classifyEdges();
    void computeFaceNormals();
    /// Averages, at each corner, the normals within about 30° of the face's own.
    void computeCornerNormals();

    // Editing

    /// Pieces of at most six corners that share the first.
    static std::vector<Face> splitPolygon(const Face& polygon);
    std::vector<Face> splitFace(int face) const { return splitPolygon(faces[face]); }
    /// Replaces each face with more corners by a fan about its centroid.
    void triangulateLargeFaces(int maxCorners);
    /// Also drops the faces that are left with fewer than three.
    void removeRepeatedCorners();
    /// Drops the vertices that no face uses; the others keep their order.
    void removeUnusedVertices();
    /// Adds each face again, turned over and on vertices of its own.
    void appendReversedCopy();

    /// Joins the surfaces, merging corners within `factor` of their smallest length, and drops faces that lie twice.
    void assembleFrom(std::span<const SizedMeshSurface> surfaces, double factor);
    /// Joins nearly coplanar neighbours where the result stays convex.
    void mergeCoplanarFaces();
    /// Drops the vertices that only divide the border between the same faces. Needs a tag for each face.
    void removeRedundantVertices();

private:
    void clearTopology();
    /// Drops the faces with fewer than three corners, and their tags.
    void removeCollapsedFaces();
    void removeContainedFaces();
    bool canJoinAcross(int edge) const;
    void joinAcross(int edge);
};

/// A surface and its scale, such as the diagonal of the cell that it was cut from.
struct SizedMeshSurface {
    MeshSurface surface;
    double length = 0;
};

} // namespace CFDGeometry
