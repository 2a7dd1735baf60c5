#pragma once

#include "CFDGeometry/Box.h"
#include "CFDGeometry/MGraph.h"

#include <array>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace Ventrix {

using CFDGeometry::Box;
using CFDGeometry::LevelMaps;
using CFDGeometry::MGraph;
using CFDGeometry::Point;
using CFDGeometry::Vector;

enum class GridKind { Structured = 0, MultiLevel = 1 };

/// A cell's sides along an axis.
inline constexpr int lowSide = 0;
inline constexpr int highSide = 1;

/// The place of a side among a cell's six: x low, x high, y low, y high, z low, z high.
constexpr int sideIndex(int dir, int side)
{
    return 2 * dir + side;
}

/// The faces first, first + 1, ..., end - 1.
struct FaceRun {
    int first;
    int end;
};

/// Adds a face, given in rising order, to the last run where it follows it, and else starts a run with it.
inline void addToRuns(std::vector<FaceRun>& runs, int face)
{
    if (runs.empty() || runs.back().end != face)
        runs.push_back({face, face + 1});
    else
        ++runs.back().end;
}

/// The cells on the negative and the positive side of a face; -1 where there is none.
struct FaceCells {
    int low = -1;
    int high = -1;
};

struct SideGradient {
    float gradient = 0;
    /// m; 0 when the side has no open face.
    float distance = 0;
};

struct FaceBox {
    Box bounds;
    int direction = 0;
};

struct AreaAndHalfWidth {
    float area = 0;      ///< m²
    float halfWidth = 0; ///< m, from the cell's centre to the face
};

struct AreaAndWidths {
    float area = 0;   ///< m²
    float widthA = 0; ///< m, normal to the face
    float widthB = 0;
};

/// The face opposite a point on each side of its cell, as [direction][side]; -1 where there is none.
using FacesAroundPoint = std::array<std::array<int, 2>, 3>;

/// Which cells a search accepts.
struct CellSearch {
    bool includeDummy = false;
    bool markedOnly = false;
};

struct CellHit {
    int cell = -1;
    /// The cell holds the point, rather than being the nearest acceptable one.
    bool exact = false;
};

/// Quadrilaterals over shared vertices.
struct QuadSurface {
    std::vector<Point> vertices;
    std::vector<std::array<int, 4>> quads;
};

/// Entries for people to read, by key.
using GridSummary = std::map<std::string, std::string>;

/// How multigrid levels are made.
struct CoarseningControl {
    /// The values are stored in files.
    enum class Agglomeration { LevelGrid = 0, LevelMatrixMaterials = 1, LevelMatrixCoefficients = 2 };

    Agglomeration agglomerationType = Agglomeration::LevelGrid;
    bool ignoreTopAmgCoarseLevel = false;
};

/// Multigrid levels with their graphs. The finest graph stays with the caller.
struct GraphLevels {
    /// One for each level; the last leads nowhere.
    LevelMaps maps;
    /// Entry k is the graph of level k + 1.
    std::vector<MGraph> coarseGraphs;
};

/// Which values of a field `sampleLevelPoints` turns into points, and on which level.
struct LevelPointSampleRequest {
    enum class Cells { Active = 0, Flow = 1, Solid = 2 };

    /// One value for each cell.
    std::span<const float> field;
    /// Subtracted from every value before it is filtered.
    double valueOffset = 0;
    double minValue = 0;
    double maxValue = 0;
    bool rejectBelowMin = false;
    bool rejectAboveMax = false;
    /// These two are for a `maxValue` below `minValue`: they keep only, or reject, the values between them.
    bool keepOnlyBetween = false;
    bool rejectBelowMinAndAboveMax = false;
    /// On level 0, spreads several points along a long cell.
    bool subdivide = false;
    int level = 0;
    Cells cellSelection = Cells::Active;
};

/// Sample i is entry i of each list.
struct LevelPointSamples {
    std::vector<Point> points;
    std::vector<double> sizes; ///< m
    std::vector<double> values;
};

} // namespace Ventrix
