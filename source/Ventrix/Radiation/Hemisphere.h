#pragma once

#include "CFDGeometry/Vector.h"
#include "RayTracing/FactorMap.h"

#include <span>
#include <vector>

namespace Ventrix {

/// The view from one point, by Nusselt's analogue: a polygon is projected onto the unit hemisphere over the point and
/// from there straight down onto its base. The share of that disc which the polygon covers is its view factor. The disc
/// is a square grid of cells, each of which keeps the polygon whose middle is nearest.
class Hemisphere {
public:
    struct View {
        RayTracing::FactorMap fractions; ///< by owner
        double seenSum = 0;
        double unseenFraction = 0;
    };

    /// `baseSize` cells lie along a side of the grid, at least one. An edge, which is curved on the disc, is cut into
    /// at most `edgeSubdivisions` pieces.
    Hemisphere(int baseSize, int edgeSubdivisions);

    int discCellCount() const { return discCellCount_; }

    /// Empties the grid for a new point, with a unit normal.
    void reset(const CFDGeometry::Point& centre, const CFDGeometry::Vector& normal);
    /// The polygon lies on or before the base plane; `owner` is not negative.
    void projectPolygon(std::span<const CFDGeometry::Point> polygon, int owner);
    View collectFractions();

private:
    struct DiscPoint {
        double x, y;
    };

    CFDGeometry::Vector onSphere(const CFDGeometry::Point& point) const { return normalized(point - centre_); }
    double cellCentre(int index) const { return (index + 0.5) * cellSize_ - 1; }
    /// Of the rows or columns; `baseSize_` when there is none.
    int firstCellFrom(double coordinate) const;
    void traceOutline(std::span<const CFDGeometry::Point> polygon);
    void fillRows(int owner, double depth);

    int baseSize_;
    int edgeSubdivisions_;
    double cellSize_;
    int discCellCount_ = 0;
    CFDGeometry::Point centre_;
    CFDGeometry::Vector firstAxis_, secondAxis_;
    std::vector<int> owner_;
    std::vector<double> depth_;

    // Scratch
    std::vector<DiscPoint> outline_;
    std::vector<double> crossings_;
    std::vector<int> cellsOfOwner_;
};

} // namespace Ventrix
