#pragma once

#include "CFDGeometry/MGraph.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace CFDGeometry {

/// The faces of a multi-level grid: a cell graph whose faces each have an axis. A face's low cell lies on its side of
/// lower coordinates, so a cell's lower faces are those on its low sides.
struct Connectivity {
    /// The version of the block that `writeBinary` writes.
    static constexpr int currentVersion = 4;

    struct Face {
        int low;
        int high;
        int direction;
        bool operator==(const Face&) const = default;
    };

    /// A run of faces; `last` is included.
    struct FaceRange {
        int first = 0;
        int last = -1;
        bool operator==(const FaceRange&) const = default;
    };

    MGraph graph;
    /// The axis normal to each face: 0, 1 or 2.
    std::vector<std::uint8_t> faceDirections;
    /// The split faces of hybrid cells end the face list and belong to no direction range.
    int trailingFaceCount = 0;
    /// The split faces are in the face list already.
    bool splitFacesAppended = false;
    std::array<FaceRange, 3> directionRanges;
    /// The grid has exactly one cell, whatever the graph's lists say.
    bool singleCell = false;

    int faceCount() const { return graph.numberOfFaces(); }
    int cellCount() const { return singleCell ? 1 : graph.lowerFaceStart.empty() ? 0 : graph.numberOfCells(); }
    int faceDirection(int face) const { return faceDirections[face]; }
    Face getFace(int face) const { return {graph.faceLowCell[face], graph.faceHighCell[face], faceDirection(face)}; }

    /// Replaces the faces by `count` faces of zeros.
    void resizeFaces(int count);
    /// Any code but 1 and 2 means x.
    void setFaceDirection(int face, int direction)
    {
        faceDirections[face] = direction == 1 || direction == 2 ? static_cast<std::uint8_t>(direction) : 0;
    }

    /// Builds the per-cell lists by side, with one face for each neighbour, and flags unordered faces. A `cellCount` of
    /// 0 or less is derived from the faces. A face whose high cell has the lower number is listed too, by its sides, as
    /// the level grid control lists it: the split faces of hybrid cells are such faces, and a face missing from the
    /// lists would carry no flow. No cells, or a face beyond them, is a `std::runtime_error`, which the solver's handler
    /// reports. The matrices take the lists that the level grid control builds, so no solve calls this.
    void setConnectivity(int cellCount);
    /// Needs the faces grouped by direction.
    void updateDirectionRanges();

    /// Compares the graph, the directions and their ranges.
    bool isEqual(const Connectivity& other) const;

    /// Reads a connectivity file, with or without its header. False when it is missing or empty; throws when corrupt.
    bool readFile(const std::string& path);
    /// Reads the faces, not the per-cell lists. Throws on a cut or corrupt block, and then changes nothing.
    void readBinary(std::istream& stream, int version);
    void writeBinary(std::ostream& stream) const;
};

} // namespace CFDGeometry
