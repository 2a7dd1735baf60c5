#include "Ostrevan/PlanDrawing.h"

#include "Geometry/Part.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

namespace Ostrevan {

namespace {

struct PlanPoint {
    double x;
    double y;
    auto operator<=>(const PlanPoint&) const = default;
};

double turn(const PlanPoint& o, const PlanPoint& a, const PlanPoint& b)
{
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

/// Anticlockwise, by Andrew's monotone chain; the outline of a part from above is that of its corners.
std::vector<PlanPoint> convexHull(std::vector<PlanPoint> points)
{
    std::ranges::sort(points);
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3)
        return points;
    std::vector<PlanPoint> hull(2 * points.size());
    std::size_t k = 0;
    for (const PlanPoint& p : points) {
        while (k >= 2 && turn(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k - 1);
    return hull;
}

void writePart(const Geometry::Part& part, std::ostream& out)
{
    if (part.getGeometry()) {
        std::vector<PlanPoint> corners;
        for (const CFDGeometry::Triangle& triangle : part.getTriangles())
            for (const CFDGeometry::Point& p : triangle.corners())
                corners.push_back({p.x, -p.z});
        const std::vector<PlanPoint> outline = convexHull(std::move(corners));
        if (outline.size() >= 2) {
            const std::string layer = part.getType().getElementName();
            out << fmt::format("0\nPOLYLINE\n8\n{}\n66\n1\n70\n1\n", layer);
            for (const PlanPoint& p : outline)
                out << fmt::format("0\nVERTEX\n8\n{}\n10\n{}\n20\n{}\n30\n0\n", layer, p.x, p.y);
            out << fmt::format("0\nSEQEND\n8\n{}\n", layer);
        }
    }
    for (const auto& child : part.getChildren())
        writePart(*child, out);
}

} // namespace

void writePlanDxf(const Geometry::Part& root, std::ostream& out)
{
    out << "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n6\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
    writePart(root, out);
    out << "0\nENDSEC\n0\nEOF\n";
}

} // namespace Ostrevan
