#include "Rovarozez/DesignImport/Quorvane2DGeometryLine.h"

#include "Rovarozez/DesignImport/Quorvane2DGeometryPolygon.h"
#include "Rovarozez/DesignImport/Quorvane2DGeometryRectangle.h"
#include "Rovarozez/DesignImport/QuorvaneTolerance.h"

namespace Quorvane {

using Geometry::Vec2;

std::unique_ptr<Quorvane2DGeometryPolygon> Quorvane2DGeometryLine::toPolygon() const
{
    return nullptr;
}

std::unique_ptr<Quorvane2DGeometryRectangle> Quorvane2DGeometryLine::toRectangle() const
{
    return nullptr;
}

std::unique_ptr<Quorvane2DGeometry> Quorvane2DGeometryLine::clone() const
{
    return std::make_unique<Quorvane2DGeometryLine>(*this);
}

void Quorvane2DGeometryLine::transform(const Geometry::Transform2D& t)
{
    start_ = t.transformedVector(start_);
    end_ = t.transformedVector(end_);
}

Vec2 Quorvane2DGeometryLine::direction() const
{
    return unit(end_ - start_);
}

bool Quorvane2DGeometryLine::containsPoint(const Vec2& point) const
{
    if (nearlyEqual(point, start_) || nearlyEqual(point, end_))
        return true;
    const double size = length(end_ - start_), reach = length(point - start_);
    return nearlyEqual(direction(), unit(point - start_)) && (size >= reach || nearlyEqual(size, reach));
}

std::optional<Vec2> Quorvane2DGeometryLine::intersection(const Quorvane2DGeometryLine& other) const
{
    const Vec2 d = direction();
    const Vec2 normal = unit({d.y, -d.x});
    const double r = dot(normal, other.start_ - start_);
    if (nearlyEqual(r, 0))
        return std::nullopt;
    const Vec2 along = other.end_ - other.start_;
    const double s = r / dot(normal, along); // not finite for parallel lines, whose point then lies on no segment
    const Vec2 crossing = other.start_ - s * along;
    if (!std::isfinite(crossing.x) || !std::isfinite(crossing.y) || !containsPoint(crossing))
        return std::nullopt;
    return crossing;
}

std::vector<Quorvane2DGeometryLine> Quorvane2DGeometryLine::splitAt(const Vec2& point) const
{
    const double size = length(end_ - start_), reach = length(point - start_);
    if (nearlyEqual(direction(), unit(point - start_)) && (size >= reach || nearlyEqual(size, reach)))
        return {{start_, point}, {point, end_}};
    return {*this};
}

std::vector<Quorvane2DGeometryLine> Quorvane2DGeometryLine::splitAtAll(const Points2D& points) const
{
    std::vector<Quorvane2DGeometryLine> pieces{*this};
    for (const Vec2& point : points) {
        std::vector<Quorvane2DGeometryLine> split;
        for (const Quorvane2DGeometryLine& piece : pieces)
            for (const Quorvane2DGeometryLine& part : piece.splitAt(point))
                split.push_back(part);
        pieces = std::move(split);
    }
    return pieces;
}

std::vector<Quorvane2DGeometryLine> Quorvane2DGeometryLine::splitBy(const Quorvane2DGeometryLine& other) const
{
    if (const auto crossing = intersection(other))
        return splitAt(*crossing);
    if (hasSameDirection(other) || hasOppositeDirection(other))
        return splitAtAll({other.start_, other.end_});
    return {*this};
}

bool Quorvane2DGeometryLine::hasSameDirection(const Quorvane2DGeometryLine& other) const
{
    return nearlyEqual(direction(), other.direction());
}

bool Quorvane2DGeometryLine::hasOppositeDirection(const Quorvane2DGeometryLine& other) const
{
    return nearlyEqual(direction(), -1.0 * other.direction());
}

} // namespace Quorvane
