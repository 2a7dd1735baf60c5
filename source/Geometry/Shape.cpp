#include "Geometry/Shape.h"

#include "CFDGeometry/Surfaces/ClosedSurface.h"
#include "CFDGeometry/Surfaces/TriangleSurface.h"
#include "CFDGeometry/Surfaces/TriangularMeshSurface.h"

#include <map>
#include <stdexcept>
#include <utility>

namespace Geometry {

namespace {

using CFDGeometry::Triangle;
using Outline = std::vector<Vec2>;

constexpr double pi = std::numbers::pi;

double signedArea(const Outline& outline)
{
    double twice = 0;
    for (std::size_t i = 1; i + 1 < outline.size(); ++i)
        twice += cross(outline[i] - outline[0], outline[i + 1] - outline[0]);
    return twice / 2;
}

/// Positive when `p` is to the left of the line from `a` to `b`.
double side(const Vec2& a, const Vec2& b, const Vec2& p)
{
    return cross(b - a, p - a);
}

bool isOnSegment(const Vec2& a, const Vec2& b, const Vec2& p)
{
    return side(a, b, p) == 0 && dot(p - a, p - b) <= 0;
}

/// Touching counts.
bool crossesItself(const Outline& outline)
{
    const std::size_t n = outline.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            const Vec2 &a = outline[i], &b = outline[(i + 1) % n], &c = outline[j], &d = outline[(j + 1) % n];
            if (j == i || j == (i + 1) % n)
                continue;
            if (isOnSegment(a, b, c) || (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0))
                return true;
        }
    return false;
}

/// Cuts ears off an anticlockwise outline, which may be concave.
std::vector<std::array<Vec2, 3>> triangulate(Outline outline)
{
    const double flat = 1e-12 * signedArea(outline); // a corner this close to an ear's edge is on it
    std::vector<std::array<Vec2, 3>> triangles;
    for (std::size_t i = 0, failures = 0; outline.size() >= 3 && failures < outline.size(); ++i) {
        const std::size_t n = outline.size();
        i %= n;
        const Vec2 a = outline[(i + n - 1) % n], b = outline[i], c = outline[(i + 1) % n];
        const auto blocks = [&](const Vec2& p) {
            return p != a && p != b && p != c && side(a, b, p) >= -flat && side(b, c, p) >= -flat &&
                   side(c, a, p) >= -flat;
        };
        if (side(a, b, c) <= flat || std::ranges::any_of(outline, blocks)) {
            ++failures;
            continue;
        }
        triangles.push_back({a, b, c});
        outline.erase(outline.begin() + static_cast<std::ptrdiff_t>(i));
        failures = 0;
    }
    return triangles;
}

/// A loop without repeated corners; throws when it has no area or crosses itself.
Outline cleanLoop(Outline loop)
{
    loop.erase(std::unique(loop.begin(), loop.end()), loop.end());
    if (loop.size() > 1 && loop.front() == loop.back())
        loop.pop_back();
    if (crossesItself(loop) || signedArea(loop) == 0)
        throw std::invalid_argument("its outline crosses itself, or has no area");
    return loop;
}

/// Boundary included.
bool isInLoop(const Outline& loop, const Vec2& p)
{
    bool inside = false;
    for (Vec2 a = loop.back(); const Vec2& b : loop) {
        if (isOnSegment(a, b, p))
            return true;
        if ((a.y > p.y) != (b.y > p.y) && (side(a, b, p) > 0) == (b.y > a.y))
            inside = !inside;
        a = b;
    }
    return inside;
}

/// Whether an edge of one loop touches or crosses an edge of the other.
bool loopsMeet(const Outline& first, const Outline& second)
{
    for (std::size_t i = 0; i < first.size(); ++i)
        for (std::size_t j = 0; j < second.size(); ++j) {
            const Vec2 &a = first[i], &b = first[(i + 1) % first.size()];
            const Vec2 &c = second[j], &d = second[(j + 1) % second.size()];
            if (isOnSegment(a, b, c) || isOnSegment(c, d, a) ||
                (side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0))
                return true;
        }
    return false;
}

/// Joins a clockwise hole to the anticlockwise loop that holds it by a slit, a pair of edges from the hole's corner of
/// highest x to a corner of the loop that it sees, so that the two become one loop that ears can be cut from.
void bridge(Outline& loop, const Outline& hole)
{
    const std::size_t m = static_cast<std::size_t>(
        std::ranges::max_element(hole, [](const Vec2& a, const Vec2& b) { return a.x < b.x; }) - hole.begin());
    const Vec2 from = hole[m];
    // The nearest edge that a ray along +x leaves the solid by; on an anticlockwise loop such an edge runs up.
    double nearest = HUGE_VAL;
    std::size_t hit = loop.size();
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Vec2 &a = loop[i], &b = loop[(i + 1) % loop.size()];
        if (!(a.y <= from.y && from.y <= b.y && a.y < b.y))
            continue;
        const double x = a.x + (from.y - a.y) * (b.x - a.x) / (b.y - a.y);
        if (x >= from.x && x < nearest) {
            nearest = x;
            hit = i;
        }
    }
    if (hit == loop.size())
        throw std::invalid_argument("a hole of its outline is not inside it");
    const Vec2 onEdge{nearest, from.y};
    const std::size_t next = (hit + 1) % loop.size();
    std::size_t to = loop[next] == onEdge || (loop[hit] != onEdge && loop[next].x > loop[hit].x) ? next : hit;
    // A corner inside the triangle of the ray would hide that one: take the one closest in angle to the ray.
    if (loop[to] != onEdge) {
        const Vec2 corner = loop[to];
        const bool upper = corner.y > from.y;
        double best = HUGE_VAL;
        for (std::size_t i = 0; i < loop.size(); ++i) {
            const Vec2& p = loop[i];
            const bool inside = upper ? side(from, onEdge, p) >= 0 && side(onEdge, corner, p) >= 0 &&
                                            side(corner, from, p) >= 0
                                      : side(from, corner, p) >= 0 && side(corner, onEdge, p) >= 0 &&
                                            side(onEdge, from, p) >= 0;
            if (i == to || p == corner || !inside || p.x <= from.x)
                continue;
            const double slope = std::abs(p.y - from.y) / (p.x - from.x);
            if (slope < best) {
                best = slope;
                to = i;
            }
        }
    }
    Outline joined(loop.begin(), loop.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    for (std::size_t k = 0; k <= hole.size(); ++k)
        joined.push_back(hole[(m + k) % hole.size()]);
    joined.insert(joined.end(), loop.begin() + static_cast<std::ptrdiff_t>(to), loop.end());
    loop = std::move(joined);
}

} // namespace

Shape Shape::cuboid(const Bound& bound)
{
    Shape shape;
    shape.bound_ = bound;
    return shape;
}

Shape Shape::cylinder(double diameter, double height)
{
    Shape shape = cuboid({{}, {diameter, height, diameter}});
    shape.form_ = Form::Cylinder;
    return shape;
}

Shape Shape::prism(std::vector<Vec2> outline, double height, std::vector<std::vector<Vec2>> holes)
{
    outline = cleanLoop(std::move(outline));
    if (signedArea(outline) < 0)
        std::ranges::reverse(outline);
    for (std::size_t i = 0; i < holes.size(); ++i) {
        Outline& hole = holes[i] = cleanLoop(std::move(holes[i]));
        if (signedArea(hole) > 0)
            std::ranges::reverse(hole);
        if (loopsMeet(outline, hole) || !std::ranges::all_of(hole, [&](const Vec2& p) { return isInLoop(outline, p); }))
            throw std::invalid_argument("a hole of its outline is not inside it");
        for (std::size_t j = 0; j < i; ++j)
            if (loopsMeet(hole, holes[j]) || isInLoop(holes[j], hole.front()) || isInLoop(hole, holes[j].front()))
                throw std::invalid_argument("two holes of its outline meet");
    }

    Shape shape;
    shape.form_ = Form::Prism;
    for (const Vec2& corner : outline)
        shape.bound_.unite(Bound({corner.x, 0, corner.y}, {corner.x, height, corner.y}));
    shape.outline_ = std::move(outline);
    shape.holes_ = std::move(holes);
    return shape;
}

Shape Shape::mesh(std::vector<Triangle> triangles)
{
    const CFDGeometry::ClosedSurface given(triangles);
    // In a closed surface that is wound one way, each edge is run once in each direction.
    std::map<std::pair<int, int>, int> runs;
    for (const auto& face : CFDGeometry::TriangularMeshSurface(triangles, 1e-9).faces)
        for (std::size_t i = 0; i < face.size(); ++i) {
            const int from = face[i], to = face[(i + 1) % face.size()];
            runs[std::minmax(from, to)] += (from < to) - (to < from);
        }
    const double volume = given.volume();
    if (!(std::abs(volume) > 0) || std::ranges::any_of(runs, [](const auto& edge) { return edge.second != 0; }))
        throw std::invalid_argument("its surface is not closed round a volume");

    const Vec3 low = given.bounds().min;
    for (Triangle& triangle : triangles) {
        if (volume < 0)
            std::swap(triangle.vertex1, triangle.vertex2);
        triangle = Triangle::fromCorners(triangle.vertex0 - low, triangle.vertex1 - low, triangle.vertex2 - low);
    }
    Shape shape;
    shape.form_ = Form::Mesh;
    shape.bound_ = Bound({}, given.bounds().size());
    shape.mesh_ = std::make_shared<CFDGeometry::ClosedSurface>(std::move(triangles));
    return shape;
}

Bound Shape::getPlacedBound(const Transform& placement) const
{
    if (form_ == Form::Cuboid || placement.isAxisAligned())
        return bound_.transformedBound(placement);
    Bound placed;
    if (mesh_)
        for (const Triangle& triangle : getTriangles(placement))
            for (const Vec3& corner : triangle.corners())
                placed.unite(corner);
    for (const double y : {bound_.getLow().y, bound_.getHigh().y}) {
        for (const Vec2& corner : outline_)
            placed.unite(placement.transformedVector({corner.x, y, corner.y}));
        if (form_ == Form::Cylinder) { // a disc reaches r sqrt(1 - n²) along an axis on which its normal has n
            const double radius = bound_.getSize().x / 2;
            const Vec3 normal = placement.rotatedVector({0, 1, 0});
            const Vec3 centre = placement.transformedVector({radius, y, radius});
            const Vec3 reach = radius * Vec3{std::hypot(normal.y, normal.z), std::hypot(normal.z, normal.x),
                                             std::hypot(normal.x, normal.y)};
            placed.unite(Bound(centre - reach, centre + reach));
        }
    }
    return placed;
}

bool Shape::isSheet() const
{
    const Vec3 size = bound_.getSize();
    return size.x == 0 || size.y == 0 || size.z == 0;
}

std::vector<Vec2> Shape::footprint() const
{
    const Vec3& low = bound_.getLow();
    const Vec3& high = bound_.getHigh();
    if (form_ == Form::Cuboid)
        return {{low.x, low.z}, {high.x, low.z}, {high.x, high.z}, {low.x, high.z}};
    Outline outline = outline_;
    for (int i = 0; form_ == Form::Cylinder && i < cylinderSides; ++i) {
        const double angle = 2 * pi * i / cylinderSides;
        outline.push_back(high.x / 2 * Vec2{1 + std::cos(angle), 1 + std::sin(angle)});
    }
    return outline;
}

double Shape::footprintArea() const
{
    const Vec3 size = bound_.getSize();
    if (form_ == Form::Cylinder)
        return pi / 4 * size.x * size.x;
    double area = signedArea(footprint());
    for (const Outline& hole : holes_)
        area += signedArea(hole);
    return area;
}

double Shape::getArea() const
{
    if (mesh_)
        return CFDGeometry::TriangleSurface(mesh_->triangles()).totalArea();
    double perimeter = pi * bound_.getSize().x;
    if (form_ != Form::Cylinder) {
        perimeter = 0;
        std::vector<Outline> loops = holes_;
        loops.push_back(footprint());
        for (const Outline& loop : loops)
            for (Vec2 previous = loop.back(); const Vec2& corner : loop) {
                const Vec2 edge = corner - std::exchange(previous, corner);
                perimeter += std::hypot(edge.x, edge.y);
            }
    }
    const double closed = 2 * footprintArea() + perimeter * bound_.getSize().y;
    return isSheet() ? closed / 2 : closed;
}

double Shape::getVolume() const
{
    return mesh_ ? mesh_->volume() : footprintArea() * bound_.getSize().y;
}

bool Shape::contains(const Vec3& point) const
{
    if (!bound_.box().contains(point))
        return false;
    if (form_ == Form::Cuboid)
        return true;
    if (mesh_)
        return mesh_->contains(point);
    if (const double radius = bound_.getSize().x / 2; form_ == Form::Cylinder)
        return std::hypot(point.x - radius, point.z - radius) <= radius;

    const Vec2 p{point.x, point.z};
    // The edge of a hole is the body's.
    const auto inHole = [&](const Outline& hole) {
        return isInLoop(hole, p) && std::ranges::none_of(hole, [&, a = hole.back()](const Vec2& b) mutable {
                   return isOnSegment(std::exchange(a, b), b, p);
               });
    };
    return isInLoop(outline_, p) && std::ranges::none_of(holes_, inHole);
}

std::vector<Triangle> Shape::getTriangles(const Transform& placement) const
{
    const double bottom = bound_.getLow().y;
    const double top = bound_.getHigh().y;
    const auto at = [&](const Vec2& p, double y) { return placement.transformedVector({p.x, y, p.y}); };
    std::vector<Triangle> triangles;
    if (mesh_) {
        for (const Triangle& own : mesh_->triangles())
            triangles.push_back(Triangle::fromCorners(placement.transformedVector(own.vertex0),
                                                      placement.transformedVector(own.vertex1),
                                                      placement.transformedVector(own.vertex2)));
        return triangles;
    }
    const auto addWall = [&](const Vec2& a, const Vec2& b) {
        triangles.push_back(Triangle::fromCorners(at(a, bottom), at(a, top), at(b, top)));
        triangles.push_back(Triangle::fromCorners(at(a, bottom), at(b, top), at(b, bottom)));
    };

    const Outline outline = footprint();
    if (isSheet() && top > bottom) { // upright, and facing +x or +z
        const bool facesX = bound_.getSize().x == 0;
        addWall(outline[facesX ? 0 : 2], outline[facesX ? 2 : 0]);
        return triangles;
    }
    Outline cap = outline;
    std::vector<const Outline*> holes;
    for (const Outline& hole : holes_)
        holes.push_back(&hole);
    std::ranges::sort(holes, [](const Outline* a, const Outline* b) {
        const auto highest = [](const Outline& loop) {
            return std::ranges::max(loop, {}, [](const Vec2& p) { return p.x; }).x;
        };
        return highest(*a) > highest(*b);
    });
    for (const Outline* hole : holes)
        bridge(cap, *hole);
    // Anticlockwise in (x, z) faces down.
    for (const auto& [a, b, c] : triangulate(cap)) {
        triangles.push_back(Triangle::fromCorners(at(c, top), at(b, top), at(a, top)));
        if (top > bottom)
            triangles.push_back(Triangle::fromCorners(at(a, bottom), at(b, bottom), at(c, bottom)));
    }
    std::vector<Outline> loops = holes_;
    loops.push_back(outline);
    for (const Outline& loop : loops) // a hole's walls, wound the other way, face into it
        for (std::size_t i = 0; top > bottom && i < loop.size(); ++i)
            addWall(loop[i], loop[(i + 1) % loop.size()]);
    return triangles;
}

} // namespace Geometry
