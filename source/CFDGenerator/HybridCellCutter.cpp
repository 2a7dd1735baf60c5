#include "CFDGenerator/HybridCellCutter.h"

#include "CFDGeometry/Shapes/Polygon.h"

namespace CFDGenerator {

using namespace CFDGeometry;

namespace {

/// Of a cell's size. A surface that lies this near to a side of the cell is on it.
constexpr double margin = 1e-6;

/// Integrals over the wall in a cell, with positions measured from the cell's low corner.
struct WallSums {
    double area = 0;
    Vector areaVector;
    Vector moment;      ///< ∫ x dA
    Vector firstFlux;   ///< ∫ x n dA, by component
    Vector secondFlux;  ///< ∫ x²/2 n dA
    Triangle largest{}; ///< of its pieces

    void add(const Triangle& piece, const Point& origin)
    {
        const Vector vector = 0.5 * piece.edgeProduct(), centre = piece.centroid() - origin;
        area += vectorLength(vector);
        areaVector += vector;
        moment += vectorLength(vector) * centre;
        for (int axis = 0; axis < 3; ++axis) {
            double squares = 9 * centre[axis] * centre[axis];
            for (const Point& corner : piece.corners())
                squares += (corner - origin)[axis] * (corner - origin)[axis];
            firstFlux[axis] += vector[axis] * centre[axis];
            secondFlux[axis] += vector[axis] * squares / 24;
        }
        if (vectorLength(vector) > triangleArea(largest))
            largest = piece;
    }
};

/// The share of the box's cross-section that the body fills at a position along the axis.
double filledShare(const ClosedSurface& body, Box box, int axis, double position)
{
    box.min[axis] = position;
    const double share = body.sectionArea(box, axis) / box.crossSection(axis);
    return share < margin ? 0 : share > 1 - margin ? 1 : share;
}

} // namespace

std::optional<Ventrix::HybridCell> cutHybridCell(const ClosedSurface& body, const Box& cell)
{
    const Vector inset = margin * cell.size();
    const Box box{cell.min + inset, cell.max - inset};
    Ventrix::HybridCell record;
    WallSums wall;
    for (const int triangle : body.trianglesNear(box)) {
        const double before = wall.area;
        if (const auto polygon = ClosedSurface::clipped(body.triangles()[triangle], box); polygon.size() > 2)
            for (const Triangle& piece : polygonTriangles(polygon))
                wall.add(piece, box.min);
        if (wall.area > before)
            record.triangles.push_back(triangle);
    }
    if (record.triangles.empty())
        return std::nullopt;

    Vector airCentre;
    for (int axis = 0; axis < 3; ++axis) {
        const double width = box.width(axis), top = filledShare(body, box, axis, box.max[axis]);
        const double openTop = (1 - top) * box.crossSection(axis), air = openTop * width - wall.firstFlux[axis];
        airCentre[axis] =
            air > 0 ? std::clamp((openTop * width * width / 2 - wall.secondFlux[axis]) / air, 0.0, width) : 0;
        record.objectAreaFractions[2 * axis] = std::max(filledShare(body, box, axis, box.min[axis]),
                                                        filledShare(body, box, axis, cell.min[axis] - inset[axis]));
        record.objectAreaFractions[2 * axis + 1] =
            std::max(top, filledShare(body, box, axis, cell.max[axis] + inset[axis]));
    }
    for (int corner = 0; corner < 8; ++corner)
        record.vertexStatus[corner] = body.contains(Ventrix::boxCorner(box, corner));
    record.wallArea = wall.area;
    record.wallNormal = normalized(wall.areaVector);
    record.wallPoint = wall.largest.centroid();
    // The shear between cells is taken between their centres, so that at the wall is taken from the centre too.
    const auto heightOf = [&](const Vector& at) { return dot(at - wall.moment / wall.area, record.wallNormal); };
    record.effectiveWallDistance = std::max(heightOf(0.5 * box.size()), 0.0);
    record.wallDistance = std::abs(heightOf(airCentre));
    return record;
}

} // namespace CFDGenerator
