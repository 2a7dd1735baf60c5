#pragma once

#include "Geometry/Vec.h"

#include <array>
#include <numbers>

namespace Geometry {

/// A rigid motion: a rotation, then a translation. The default is the identity.
class Transform {
public:
    static Transform createTranslation(const Vec3& offset);
    /// Right-handed about an axis through the origin. Quarter turns about x, y and z are exact.
    static Transform createRotation(double degrees, const Vec3& axis);
    /// First `b`, then `a`.
    static Transform multiply(const Transform& a, const Transform& b);
    friend Transform operator*(const Transform& a, const Transform& b) { return multiply(a, b); }
    Transform inverse() const;

    /// Of a point: with the translation.
    Vec3 transformedVector(const Vec3& point) const { return rotatedVector(point) + translation_; }
    /// Of a direction: without it.
    Vec3 rotatedVector(const Vec3& v) const { return v.x * axes_[0] + v.y * axes_[1] + v.z * axes_[2]; }
    void transform(Vec3& point) const { point = transformedVector(point); }

    const Vec3& getTranslation() const { return translation_; }
    /// The rotation alone.
    Transform getRotationMatrix() const;
    /// The degrees about x, y and z that give the rotation when it is made about z first, then y, then x. Of the two
    /// answers it is the one with less about x and z, so a plain turn about y comes back as that.
    static void getRotationAnglesFromTransform(const Transform& t, double& x, double& y, double& z);

    /// These three allow for rounding (1e-12).
    bool operator==(const Transform& other) const;
    bool isIdentity() const { return *this == Transform(); }
    /// Whether it takes each axis onto an axis, and so a box onto a box.
    bool isAxisAligned() const;

private:
    std::array<Vec3, 3> axes_{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}; ///< the images of x, y and z
    Vec3 translation_;
};

/// The same in a plane.
class Transform2D {
public:
    static constexpr double pi = std::numbers::pi;

    Transform2D() = default;
    /// From the images of x and y: unit vectors at right angles.
    Transform2D(const Vec2& xAxis, const Vec2& yAxis) : xAxis_(xAxis), yAxis_(yAxis) {}
    static Transform2D createTranslation(const Vec2& offset);
    /// First `b`, then `a`.
    static Transform2D multiply(const Transform2D& a, const Transform2D& b);

    Vec2 transformedVector(const Vec2& point) const { return rotatedVector(point) + translation_; }
    Vec2 inverseTransformedVector(const Vec2& point) const;
    const Vec2& getTranslation() const { return translation_; }
    /// In radians, anticlockwise, from -pi to pi.
    double getRotationAngle() const { return std::atan2(xAxis_.y, xAxis_.x); }

private:
    Vec2 rotatedVector(const Vec2& v) const { return v.x * xAxis_ + v.y * yAxis_; }

    Vec2 xAxis_{1, 0};
    Vec2 yAxis_{0, 1};
    Vec2 translation_;
};

} // namespace Geometry
