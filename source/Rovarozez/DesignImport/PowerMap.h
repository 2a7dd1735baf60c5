#pragma once

#include "Geometry/Bound.h"
#include "Rovarozez/DesignImport/AreaPower.h"

namespace Quorvane {

/// A rectangle of a power map, with its share of the power or none.
struct PowerMapCell {
    Geometry::Bound2D area; ///< m
    std::unique_ptr<AreaPower> areaPower;
};

/// Rectangles rising to lie over one another: every rectangle added cuts the cells that its corners fall in, and all
/// pieces keep shares of the power by their areas, so that the cells tile the area and their powers add up. The cells
/// are kept in the order of their centres (x, then y), and no two have the same centre.
class PowerMap {
public:
    const std::vector<PowerMapCell>& cells() const { return cells_; }
    std::size_t size() const { return cells_.size(); }

    /// Some cell, and the first one has an area.
    bool hasValidArea() const;
    Geometry::Bound2D bounds() const;
    /// A cell of exactly the same centre keeps its rectangle and takes in the power.
    void insertOrMerge(PowerMapCell cell);
    /// Cuts the cells in which the rectangle's corners fall; the pieces of the rectangle that those cells cut.
    std::vector<Geometry::Bound2D> splitCellsAt(const Geometry::Bound2D& rectangle);
    /// Adds a rectangle with its power, cutting what it lies over.
    void addArea(const PowerMapCell& cell);
    /// Spans both maps' bounds, with the cells of both added again.
    void merge(const PowerMap& other);

private:
    std::vector<PowerMapCell> cells_;

    friend PowerMap makeSingleCellMap(const Geometry::Bound2D& rectangle);
};

PowerMap makeSingleCellMap(const Geometry::Bound2D& rectangle);
/// The pieces that a point in the rectangle cuts it into. A point within 1e-6 of an edge is taken to lie on it, so that
/// the pieces still tile the rectangle.
std::vector<Geometry::Bound2D> splitAtPoint(const Geometry::Bound2D& rectangle, Geometry::Vec2 point);
std::vector<Geometry::Bound2D> splitAtCorners(const Geometry::Bound2D& rectangle, const Geometry::Bound2D& other);
/// Of the centres, first by x and then by y, exactly.
bool centreLess(const Geometry::Bound2D& a, const Geometry::Bound2D& b);

} // namespace Quorvane
