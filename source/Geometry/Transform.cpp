#include "Geometry/Transform.h"

#include <algorithm>

namespace Geometry {

namespace {

constexpr double tolerance = 1e-12;
constexpr double degreesPerRadian = 180 / std::numbers::pi;

/// (cosine, sine), exact for quarter turns: the edges of turned boxes must coincide with those of their neighbours.
Vec2 direction(double degrees)
{
    int quarters = 0;
    const double rest = std::remquo(degrees, 90.0, &quarters) / degreesPerRadian;
    Vec2 unit{std::cos(rest), std::sin(rest)};
    for (int turn = 0; turn < (quarters & 3); ++turn)
        unit = {-unit.y, unit.x};
    return unit;
}

} // namespace

Transform Transform::createTranslation(const Vec3& offset)
{
    Transform t;
    t.translation_ = offset;
    return t;
}

Transform Transform::createRotation(double degrees, const Vec3& axis)
{
    Transform t;
    if (axis == Vec3{})
        return t;
    const Vec3 n = axis / vectorLength(axis);
    const auto [cosine, sine] = direction(degrees);
    for (Vec3& v : t.axes_) { // Rodrigues' formula
        const Vec3 along = dot(n, v) * n;
        v = along + cosine * (v - along) + sine * cross(n, v);
    }
    return t;
}

Transform Transform::multiply(const Transform& a, const Transform& b)
{
    Transform t = b;
    for (Vec3& axis : t.axes_)
        axis = a.rotatedVector(axis);
    a.transform(t.translation_);
    return t;
}

Transform Transform::inverse() const
{
    Transform t;
    for (int i = 0; i < 3; ++i)
        t.axes_[i] = {axes_[0][i], axes_[1][i], axes_[2][i]};
    t.translation_ = -t.rotatedVector(translation_);
    return t;
}

Transform Transform::getRotationMatrix() const
{
    Transform t = *this;
    t.translation_ = {};
    return t;
}

void Transform::getRotationAnglesFromTransform(const Transform& t, double& x, double& y, double& z)
{
    // The first row of Rx Ry Rz is (cy cz, -cy sz, sy), and its last column (sy, -sx cy, cx cy).
    const auto m = [&](int row, int column) { return t.axes_[column][row]; };
    const auto angle = [](double sine, double cosine) { return std::atan2(sine, cosine) * degreesPerRadian + 0.0; };
    const double cosineY = std::hypot(m(0, 0), m(0, 1));
    const bool locked = cosineY < 1e-9; // x and z then turn about one line
    y = angle(m(0, 2), cosineY);
    x = locked ? angle(m(2, 1), m(1, 1)) : angle(-m(1, 2), m(2, 2));
    z = locked ? 0 : angle(-m(0, 1), m(0, 0));
    if (std::abs(x) + std::abs(z) > 180 + 1e-9) {
        x -= std::copysign(180.0, x);
        z -= std::copysign(180.0, z);
        y = std::copysign(180.0, y) - y;
    }
}

bool Transform::operator==(const Transform& other) const
{
    const auto isNear = [](const Vec3& a, const Vec3& b) { return distance(a, b) <= tolerance; };
    return isNear(translation_, other.translation_) && std::ranges::equal(axes_, other.axes_, isNear);
}

bool Transform::isAxisAligned() const
{
    return std::ranges::all_of(
        axes_, [](const Vec3& v) { return std::abs(v.x) + std::abs(v.y) + std::abs(v.z) <= 1 + tolerance; });
}

Transform2D Transform2D::createTranslation(const Vec2& offset)
{
    Transform2D t;
    t.translation_ = offset;
    return t;
}

Transform2D Transform2D::multiply(const Transform2D& a, const Transform2D& b)
{
    Transform2D t(a.rotatedVector(b.xAxis_), a.rotatedVector(b.yAxis_));
    t.translation_ = a.transformedVector(b.translation_);
    return t;
}

Vec2 Transform2D::inverseTransformedVector(const Vec2& point) const
{
    return {dot(point - translation_, xAxis_), dot(point - translation_, yAxis_)};
}

} // namespace Geometry
