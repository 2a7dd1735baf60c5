#pragma once

#include "CFDGeometry/Vector.h"

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace Ventrix {

/// The surface of an object or of a solution region as polygons, one for each grid face, with a variable's values.
struct ObjectField {
    std::string name = "None";
    std::string valueName = "None"; ///< of the variable
    int objectIndex = -1;           ///< the number of the region or of the solution region
    bool twoSidedObject = false;
    bool pairedFaceRegions = false;

    double minValue = 1e20f, maxValue = -1e20f; ///< of the elements
    double rangeMin = 1e20f, rangeMax = -1e20f; ///< of the whole variable, for colour scales
    double meanValue = 0;

    std::vector<CFDGeometry::Point> vertices;
    std::vector<double> vertexValues;
    // By element. A surface without a variable has no values and no faces.
    std::vector<std::vector<int>> elements; ///< the vertices, in order around the polygon
    std::vector<double> elementValues;
    std::vector<CFDGeometry::Vector> elementNormals;
    std::vector<int> elementFaces; ///< -1 for none

    /// Drops the elements, and makes room for so many.
    void reserve(int count);
    /// Replaces the elements by so many blank quadrilaterals.
    void resize(int count);

    /// The mean of its vertices; the origin when it has none.
    CFDGeometry::Point elementCentre(int element) const;
    /// The first element of each face. No program asks for it: the radiation set-up maps the faces to their regions
    /// itself and takes every element of a face (RadiationGeometryBuilder.cpp).
    std::map<int, int> mapFacesToElements() const;
    /// Gives each vertex the mean of the elements that it belongs to, or 0.
    void averageVertexValues();

    // Both forms hold the geometry only.
    void writeText(std::ostream& out) const;
    void writeBinary(std::ostream& out) const;
};

} // namespace Ventrix
