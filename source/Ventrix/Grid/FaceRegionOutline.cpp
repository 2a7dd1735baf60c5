#include "Ventrix/Grid/FaceRegionOutline.h"

#include "Foundation/Maths/BoxCorners.h"

namespace Ventrix {
namespace {

/// The share of the area below which the faces have no common direction.
constexpr double leastNetArea = 1e-6;

Vector unitAxis(int axis)
{
    Vector unit;
    unit[axis] = 1;
    return unit;
}

bool takesPart(const FaceEntries& entries, std::size_t entry)
{
    return !entries.selected || (*entries.selected)[entry];
}

/// The whole side of the entry's cell.
Box sideOf(const ComputationalGrid& grid, const FaceEntries& entries, std::size_t entry)
{
    const int face = entries.faces[entry], cell = entries.cells[entry];
    return grid.cellBounds(cell).face(grid.faceDirection(face), grid.faceSide(face, cell));
}

/// The corners of the x and y extent of `extent`, laid out from `origin` along `u` and `v`.
std::vector<Point> rectangle(const Point& origin, const Vector& u, const Vector& v, const Box& extent)
{
    if (extent.width(0) < 0)
        return {};
    const auto corner = [&](const Point& a, const Point& b) { return origin + a.x * u + b.y * v; };
    return {corner(extent.min, extent.min), corner(extent.max, extent.min), corner(extent.max, extent.max),
            corner(extent.min, extent.max)};
}

FaceGeometry alignedOutline(const ComputationalGrid& grid, const FaceEntries& entries, bool flowCellsOnly)
{
    const int dir = entries.direction, u = dir == 0 ? 1 : 0, v = dir == 2 ? 1 : 2;
    Box extent = Box::inverted();
    for (std::size_t entry = 0; entry < entries.cells.size(); ++entry) {
        if (!takesPart(entries, entry) || (flowCellsOnly && !grid.isFlowCell(entries.cells[entry])))
            continue;
        const Box bounds = grid.cellBounds(entries.cells[entry]);
        extent.expand({bounds.min[u], bounds.min[v], 0});
        extent.expand({bounds.max[u], bounds.max[v], 0});
    }
    const double plane = grid.cellBounds(entries.cells[0]).face(dir, entries.sign > 0 ? lowSide : highSide).min[dir];
    return {entries.sign * unitAxis(dir), rectangle(plane * unitAxis(dir), unitAxis(u), unitAxis(v), extent)};
}

FaceGeometry freeOutline(const ComputationalGrid& grid, const FaceEntries& entries)
{
    double area = 0;
    Vector netArea, moment;
    for (std::size_t entry = 0; entry < entries.cells.size(); ++entry) {
        if (!takesPart(entries, entry))
            continue;
        const int face = entries.faces[entry], cell = entries.cells[entry];
        const double faceArea = grid.faceAreaSeenFrom(face, cell);
        area += faceArea;
        netArea[grid.faceDirection(face)] += grid.faceSign(face, cell) * faceArea;
        moment += faceArea * sideOf(grid, entries, entry).centre();
    }
    if (!(vectorLength(netArea) > leastNetArea * area))
        return {};

    const Vector normal = normalized(netArea);
    const Point centroid = moment / area;
    const int across = std::min({0, 1, 2}, [&](int a, int b) { return std::abs(normal[a]) < std::abs(normal[b]); });
    const Vector u = normalized(cross(unitAxis(across), normal)), v = cross(normal, u);

    // On the multi-level grid the entries that take no part widen the rectangle all the same.
    Box extent = Box::inverted();
    for (std::size_t entry = 0; entry < entries.cells.size(); ++entry) {
        if (grid.kind() == GridKind::Structured && !takesPart(entries, entry))
            continue;
        const Box side = sideOf(grid, entries, entry);
        for (const Point& corner : Utilities::boxCornerPoints(side.min, side.max))
            extent.expand({dot(corner - centroid, u), dot(corner - centroid, v), 0});
    }
    return {normal, rectangle(centroid, u, v, extent)};
}

} // namespace

FaceGeometry computeFaceRegionGeometry(const ComputationalGrid& grid, const FaceEntries& entries, bool flowCellsOnly)
{
    if (entries.cells.empty())
        return {};
    return entries.direction >= 0 && entries.direction < 3 ? alignedOutline(grid, entries, flowCellsOnly)
                                                           : freeOutline(grid, entries);
}

} // namespace Ventrix
