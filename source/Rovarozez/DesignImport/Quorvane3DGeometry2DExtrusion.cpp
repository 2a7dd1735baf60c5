#include "Rovarozez/DesignImport/Quorvane3DGeometry2DExtrusion.h"

#include "Rovarozez/DesignImport/Quorvane2DGeometryPolygon.h"
#include "Rovarozez/DesignImport/Quorvane2DGeometryRectangle.h"
#include "Rovarozez/DesignImport/QuorvaneTolerance.h"

#include <numbers>

namespace Quorvane {

using Geometry::Transform;
using Geometry::Vec2;
using Geometry::Vec3;

Quorvane3DGeometry2DExtrusion::Quorvane3DGeometry2DExtrusion(std::unique_ptr<Quorvane2DGeometry> profile, double baseZ,
                                                             double height)
    : profile_(std::move(profile)), height_(std::abs(height)),
      transform_(Transform::createTranslation({0, 0, height < 0 ? baseZ + height : baseZ}))
{
}

Quorvane3DGeometry2DExtrusion::Quorvane3DGeometry2DExtrusion(const Quorvane3DGeometry2DExtrusion& other)
    : Quorvane3DGeometry(other), profile_(other.profile_ ? other.profile_->clone() : nullptr), height_(other.height_),
      transform_(other.transform_)
{
}

Vec3 Quorvane3DGeometry2DExtrusion::extrusionDirection() const
{
    return transform_.rotatedVector({0, 0, 1});
}

Points3D Quorvane3DGeometry2DExtrusion::bottomCorners() const
{
    Points3D corners;
    if (profile_)
        for (const Vec2& point : profile_->points())
            corners.push_back(transform_.transformedVector({point.x, point.y, 0}));
    return corners;
}

Points3D Quorvane3DGeometry2DExtrusion::corners() const
{
    Points3D corners = bottomCorners();
    const std::size_t bottom = corners.size();
    const Vec3 rise = height_ * extrusionDirection();
    for (std::size_t i = 0; i < bottom; ++i)
        corners.push_back(corners[i] + rise);
    return corners;
}

Geometry::Bound Quorvane3DGeometry2DExtrusion::bound() const
{
    const Points3D all = corners();
    if (all.empty())
        return Geometry::Bound(Vec3{});
    Geometry::Bound box(all.front());
    for (const Vec3& corner : all)
        box.unite(corner);
    return box;
}

std::optional<Vec2> Quorvane3DGeometry2DExtrusion::project(const Vec3& point) const
{
    const Vec3 local = transform_.inverse().transformedVector(point);
    if (nearlyEqual(local.z, height_) || nearlyEqual(local.z, 0) || (0 <= local.z && local.z <= height_))
        return Vec2{local.x, local.y};
    return std::nullopt;
}

bool Quorvane3DGeometry2DExtrusion::isOnBoundary(const Vec3& point) const
{
    const auto flat = profile_ ? project(point) : std::nullopt;
    return flat && profile_->isOnBoundary(*flat);
}

bool Quorvane3DGeometry2DExtrusion::containsPoint(const Vec3& point) const
{
    const auto flat = profile_ ? project(point) : std::nullopt;
    return flat && profile_->containsPoint(*flat, true);
}

bool Quorvane3DGeometry2DExtrusion::touches(const Quorvane3DGeometry& other) const
{
    if (!profile_)
        return false;
    for (const Vec3& corner : other.corners())
        if (isOnBoundary(corner))
            return true;
    return false;
}

bool Quorvane3DGeometry2DExtrusion::containsAll(const Quorvane3DGeometry& other) const
{
    if (!profile_)
        return false;
    for (const Vec3& corner : other.corners())
        if (!containsPoint(corner))
            return false;
    return true;
}

bool Quorvane3DGeometry2DExtrusion::intersects(const Quorvane3DGeometry& other) const
{
    if (!profile_)
        return false;
    for (const Vec3& corner : other.corners())
        if (containsPoint(corner))
            return true;
    for (const Vec3& corner : corners())
        if (other.containsPoint(corner))
            return true;
    return false;
}

bool Quorvane3DGeometry2DExtrusion::merge(const Quorvane3DGeometry& other)
{
    const auto* extrusion = dynamic_cast<const Quorvane3DGeometry2DExtrusion*>(&other);
    if (!extrusion || !profile_ || !extrusion->profile_)
        return false;
    if (!(transform_.getRotationMatrix() == extrusion->transform_.getRotationMatrix()))
        return false;
    const double base = dot(extrusionDirection(), extrusion->transform_.getTranslation() - transform_.getTranslation());

    if (nearlyEqual(base, 0)) {
        // Side by side: one body only when both are as high, or the union would gain or lose the difference.
        if (!nearlyEqual(height_, extrusion->height_))
            return false;
        Points2D projected;
        for (const Vec2& point : extrusion->profile_->points()) {
            const auto flat = project(extrusion->transform_.transformedVector({point.x, point.y, 0}));
            if (!flat)
                return false;
            projected.push_back(*flat);
        }
        if (!profile_->isVertexBased()) {
            auto polygon = profile_->toPolygon();
            if (!polygon)
                return false;
            profile_ = std::move(polygon);
        }
        return profile_->unite(Quorvane2DGeometryPolygon(std::move(projected)));
    }
    if (nearlyEqual(base, height_)) {
        if (!profile_->samePoints(*extrusion->profile_))
            return false;
        height_ += extrusion->height_;
        return true;
    }
    if (nearlyEqual(base, -extrusion->height_)) {
        if (!profile_->samePoints(*extrusion->profile_))
            return false;
        height_ += extrusion->height_;
        transform_ = extrusion->transform_;
        return true;
    }
    return false;
}

std::unique_ptr<Quorvane3DGeometry> Quorvane3DGeometry2DExtrusion::clone() const
{
    return std::make_unique<Quorvane3DGeometry2DExtrusion>(*this);
}

void Quorvane3DGeometry2DExtrusion::transform(const Transform& t)
{
    transform_ = Transform::multiply(t, transform_);
}

std::unique_ptr<Quorvane3DGeometry2DExtrusion> Quorvane3DGeometry2DExtrusion::transformedCopy(const Transform& t) const
{
    auto copy = std::make_unique<Quorvane3DGeometry2DExtrusion>(*this);
    copy->transform(t);
    return copy;
}

bool Quorvane3DGeometry2DExtrusion::simplifyToRectangle()
{
    if (profile_ && profile_->isVertexBased() && profile_->isPrimitiveShape())
        if (auto rectangle = profile_->toRectangle())
            profile_ = std::move(rectangle);
    return profile_ && profile_->isPrimitiveShape();
}

Transform Quorvane3DGeometry2DExtrusion::profilePlacement() const
{
    if (!profile_)
        return {};
    const Geometry::Transform2D p = profile_->placement();
    constexpr double degreesPerRadian = 180 / std::numbers::pi; // the plane gives radians, a rotation takes degrees
    const Transform own =
        Transform::multiply(Transform::createTranslation({p.getTranslation().x, p.getTranslation().y, 0}),
                            Transform::createRotation(p.getRotationAngle() * degreesPerRadian, {0, 0, 1}));
    return Transform::multiply(Transform::multiply(transform_, own), transform_.inverse());
}

} // namespace Quorvane
