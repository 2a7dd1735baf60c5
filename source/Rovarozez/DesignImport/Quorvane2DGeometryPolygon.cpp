#include "Rovarozez/DesignImport/Quorvane2DGeometryPolygon.h"

#include "Rovarozez/DesignImport/Quorvane2DGeometryLine.h"
#include "Rovarozez/DesignImport/Quorvane2DGeometryRectangle.h"
#include "Rovarozez/DesignImport/QuorvaneTolerance.h"

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <map>
#include <numeric>

namespace Quorvane {

using Geometry::Vec2;

namespace {

// The union is exact on a lattice of a nanometre (in m); designs are given to a micrometre.
constexpr double latticeSteps = 1e9;

using LatticePoint = ClipperLib::IntPoint;
using LatticeRing = ClipperLib::Path;

LatticePoint toLattice(const Vec2& point)
{
    return {static_cast<ClipperLib::cInt>(std::llround(point.x * latticeSteps)),
            static_cast<ClipperLib::cInt>(std::llround(point.y * latticeSteps))};
}

LatticeRing toLattice(const Points2D& points)
{
    LatticeRing ring;
    for (const Vec2& point : points)
        if (const LatticePoint p = toLattice(point); ring.empty() || !(ring.back() == p))
            ring.push_back(p);
    while (ring.size() > 1 && ring.front() == ring.back())
        ring.pop_back();
    return ring;
}

/// The sign of the turn from a to b to c, exactly.
int turn(const LatticePoint& a, const LatticePoint& b, const LatticePoint& c)
{
    const __int128 value =
        static_cast<__int128>(b.X - a.X) * (c.Y - a.Y) - static_cast<__int128>(b.Y - a.Y) * (c.X - a.X);
    return (value > 0) - (value < 0);
}

bool isBetween(const LatticePoint& a, const LatticePoint& b, const LatticePoint& p)
{
    return std::min(a.X, b.X) <= p.X && p.X <= std::max(a.X, b.X) && std::min(a.Y, b.Y) <= p.Y &&
           p.Y <= std::max(a.Y, b.Y);
}

/// Touching counts.
bool segmentsMeet(const LatticePoint& a, const LatticePoint& b, const LatticePoint& c, const LatticePoint& d)
{
    const int abc = turn(a, b, c), abd = turn(a, b, d), cda = turn(c, d, a), cdb = turn(c, d, b);
    if (abc * abd < 0 && cda * cdb < 0)
        return true;
    return (abc == 0 && isBetween(a, b, c)) || (abd == 0 && isBetween(a, b, d)) || (cda == 0 && isBetween(c, d, a)) ||
           (cdb == 0 && isBetween(c, d, b));
}

bool outlinesMeet(const LatticeRing& first, const LatticeRing& second)
{
    for (std::size_t i = 0; i < first.size(); ++i)
        for (std::size_t j = 0; j < second.size(); ++j)
            if (segmentsMeet(first[i], first[(i + 1) % first.size()], second[j], second[(j + 1) % second.size()]))
                return true;
    return false;
}

double signedArea(const Points2D& points)
{
    double twice = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        twice += cross(points[i], points[(i + 1) % points.size()]);
    return twice / 2;
}

} // namespace

std::unique_ptr<Quorvane2DGeometryPolygon> Quorvane2DGeometryPolygon::toPolygon() const
{
    return std::make_unique<Quorvane2DGeometryPolygon>(*this);
}

std::unique_ptr<Quorvane2DGeometryRectangle> Quorvane2DGeometryPolygon::toRectangle() const
{
    if (!isRectangle())
        return nullptr;
    const Vec2 &a = vertices_[0], &c = vertices_[2], &d = vertices_[3];
    const Geometry::Transform2D basis(unit(vertices_[1] - a), unit(d - a));
    return std::make_unique<Quorvane2DGeometryRectangle>(a, basis.inverseTransformedVector(c - a), basis);
}

bool Quorvane2DGeometryPolygon::unite(const Quorvane2DGeometry& other)
{
    return uniteWith(Quorvane2DGeometryPolygon(other.points()));
}

std::unique_ptr<Quorvane2DGeometry> Quorvane2DGeometryPolygon::clone() const
{
    return std::make_unique<Quorvane2DGeometryPolygon>(*this);
}

double Quorvane2DGeometryPolygon::turningAngle() const
{
    if (vertices_.size() < 3)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        const auto [toPrevious, toNext] = cornerDirections(i);
        sum += std::asin(std::clamp(cross(toPrevious, toNext), -1.0, 1.0));
    }
    return sum;
}

void Quorvane2DGeometryPolygon::transform(const Geometry::Transform2D& t)
{
    for (Vec2& vertex : vertices_)
        vertex = t.transformedVector(vertex);
}

std::pair<Vec2, Vec2> Quorvane2DGeometryPolygon::cornerDirections(std::size_t index) const
{
    const std::size_t n = vertices_.size();
    const Vec2& corner = vertices_[index];
    return {unit(vertices_[(index + n - 1) % n] - corner), unit(vertices_[(index + 1) % n] - corner)};
}

bool Quorvane2DGeometryPolygon::isRectangle() const
{
    if (vertices_.size() != 4)
        return false;
    bool firstSign = false;
    for (std::size_t i = 0; i < vertices_.size(); ++i) {
        const auto [toPrevious, toNext] = cornerDirections(i);
        const double c = std::clamp(cross(toPrevious, toNext), -1.0, 1.0);
        if (i == 0)
            firstSign = c > 0;
        else if ((c > 0) != firstSign || !nearlyEqual(std::abs(c), 1))
            return false;
    }
    return true;
}

void Quorvane2DGeometryPolygon::simplify()
{
    for (std::size_t i = 0; i < vertices_.size();) {
        const std::size_t n = vertices_.size();
        const Vec2& corner = vertices_[i];
        const Vec2& next = vertices_[(i + 1) % n];
        const Vec2& previous = vertices_[(i + n - 1) % n];
        if (nearlyEqual(length(next - corner), 0) ||
            nearlyEqual(std::abs(dot(unit(next - corner), unit(previous - corner))), 1)) {
            vertices_.erase(vertices_.begin() + static_cast<std::ptrdiff_t>(i));
            i = 0;
        } else {
            ++i;
        }
    }
}

void Quorvane2DGeometryPolygon::insertCrossings(const Quorvane2DGeometryLine& line)
{
    for (std::size_t i = 0; i < vertices_.size();) {
        const Vec2 corner = vertices_[i];
        const Vec2 next = vertices_[(i + 1) % vertices_.size()];
        Points2D collected;
        for (const Quorvane2DGeometryLine& piece : Quorvane2DGeometryLine(corner, next).splitBy(line))
            for (const Vec2& point : {piece.start(), piece.end()})
                if (!nearlyEqual(point, collected.empty() ? corner : collected.front()) && !nearlyEqual(point, next))
                    collected.push_back(point);
        if (collected.empty()) {
            ++i;
            continue;
        }
        vertices_.insert(vertices_.begin() + static_cast<std::ptrdiff_t>(i) + 1, collected.begin(), collected.end());
        i = 0;
    }
}

void Quorvane2DGeometryPolygon::insertCrossingsWith(const Points2D& otherVertices)
{
    for (std::size_t i = 0; i < otherVertices.size(); ++i)
        insertCrossings({otherVertices[i], otherVertices[(i + 1) % otherVertices.size()]});
}

void Quorvane2DGeometryPolygon::removePointsInside(const Quorvane2DGeometryPolygon& other)
{
    insertCrossingsWith(other);
    std::erase_if(vertices_, [&](const Vec2& vertex) { return other.containsPoint(vertex, false); });
}

bool Quorvane2DGeometryPolygon::uniteWith(const Quorvane2DGeometryPolygon& other)
{
    // Made by clipping, not by walking one outline and splicing in the other's corners: that walk gave two crossing
    // bars a ring that crosses itself (area 12 for a union of 9) and outlines of opposite turning a wrong one. The
    // answers of the simple cases (a shared edge, an overlap, a stem, one inside or far away) are the same.
    const LatticeRing mine = toLattice(vertices_), theirs = toLattice(other.vertices_);
    if (mine.size() < 3 || theirs.size() < 3 || !outlinesMeet(mine, theirs))
        return false;

    ClipperLib::Clipper clipper;
    clipper.StrictlySimple(true);
    clipper.AddPath(mine, ClipperLib::ptSubject, true);
    clipper.AddPath(theirs, ClipperLib::ptClip, true);
    ClipperLib::Paths rings;
    if (!clipper.Execute(ClipperLib::ctUnion, rings, ClipperLib::pftNonZero, ClipperLib::pftNonZero) ||
        rings.size() != 1 || rings.front().size() < 3)
        return false;
    LatticeRing ring = std::move(rings.front());
    if (ClipperLib::Orientation(ring) != (signedArea(vertices_) > 0))
        std::ranges::reverse(ring);

    // Corners that were given keep their exact values; only new crossings lie on the lattice.
    std::map<std::pair<ClipperLib::cInt, ClipperLib::cInt>, Vec2> given;
    for (const Points2D* outline : {&other.vertices_, static_cast<const Points2D*>(&vertices_)})
        for (const Vec2& vertex : *outline) {
            const LatticePoint p = toLattice(vertex);
            given[{p.X, p.Y}] = vertex;
        }
    Points2D united;
    for (const LatticePoint& p : ring) {
        const auto found = given.find({p.X, p.Y});
        united.push_back(found != given.end()
                             ? found->second
                             : Vec2{static_cast<double>(p.X) / latticeSteps, static_cast<double>(p.Y) / latticeSteps});
    }
    Quorvane2DGeometryPolygon result(std::move(united));
    result.simplify();
    const auto kept = std::ranges::find_first_of(vertices_, result.vertices_);
    if (kept != vertices_.end())
        std::ranges::rotate(result.vertices_, std::ranges::find(result.vertices_, *kept));
    vertices_ = std::move(result.vertices_);
    return true;
}

} // namespace Quorvane
