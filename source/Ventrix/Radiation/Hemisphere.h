#pragma once

#include "CFDGeometry/Vector.h"
#include "RayTracing/FactorMap.h"

#include <span>
#include <vector>

namespace Ventrix {

/// The view from one point, by Nusselt's analogue: a polygon is projected onto a hemisphere over the point and from
/// there straight down onto its base. The share of that disc which the polygon covers is its view factor. The disc is
/// a square grid of cells, each of which keeps the polygon whose vertices lie nearest on average.
class Hemisphere {
public:
    struct View {
        RayTracing::FactorMap fractions; ///< by owner; scaled to sum to 1 when the hemisphere normalises
        double seenSum = 0;              ///< of the fractions before any scaling
        double unseenFraction = 0;       ///< of the disc cells that see no polygon
    };

    /// The largest base size whose grid can still be counted.
    static constexpr int largestBaseSize = 46340;

    /// `baseSize` cells lie along a side of the grid; one when it is not positive. An edge, which is curved on the
    /// disc, is cut into at most `edgeSubdivisions` pieces.
    Hemisphere(int baseSize, int edgeSubdivisions);

    int baseSize() const { return baseSize_; }
    /// The cells whose centre lies on or inside the rim of the disc.
    int discCellCount() const { return discCellCount_; }
    void setNormaliseFractions(bool normalise) { normaliseFractions_ = normalise; }

    /// Empties the grid for a new point, with a unit normal; the first call makes the grid.
    void reset(const CFDGeometry::Point& centre, const CFDGeometry::Vector& normal, double radius = 1.0);
    /// `owner` is not negative. The hemisphere has been placed by `reset`.
    void projectPolygon(std::span<const CFDGeometry::Point> polygon, int owner);
    View collectFractions() const;

private:
    struct DiscPoint {
        double x, y;
    };

    std::size_t cellCount() const;
    CFDGeometry::Vector onSphere(const CFDGeometry::Point& point) const;
    double cellCentre(int index) const { return (index + 0.5) * cellSize_ - radius_; }
    /// Of the rows or columns; `baseSize_` when there is none.
    int firstCellFrom(double coordinate) const;
    void markDisc();
    void traceOutline(std::span<const CFDGeometry::Point> polygon);
    void fillRows(int owner, double depth);

    int baseSize_;
    int edgeSubdivisions_;
    double radius_ = 1.0;
    double cellSize_;
    int discCellCount_ = 0;
    bool normaliseFractions_ = false;
    CFDGeometry::Point centre_;
    CFDGeometry::Vector firstAxis_, secondAxis_;
    std::vector<bool> insideDisc_;
    std::vector<int> owner_;
    std::vector<double> depth_;
    int maxOwner_ = -1;

    // Scratch
    std::vector<DiscPoint> outline_;
    std::vector<double> crossings_;
};

} // namespace Ventrix
