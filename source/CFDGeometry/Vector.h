#pragma once

#include <cmath>

namespace CFDGeometry {

/// A vector in space. Components are also reached by axis: 0 = x, 1 = y, 2 = z.
struct Vector {
    double x = 0;
    double y = 0;
    double z = 0;

    constexpr double& operator[](int axis) { return axis == 0 ? x : axis == 1 ? y : z; }
    constexpr double operator[](int axis) const { return axis == 0 ? x : axis == 1 ? y : z; }

    friend constexpr Vector operator+(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Vector operator-(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr Vector operator-(const Vector& a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr Vector operator*(double s, const Vector& a) { return {s * a.x, s * a.y, s * a.z}; }
    friend constexpr Vector operator*(const Vector& a, double s) { return s * a; }
    friend constexpr Vector operator/(const Vector& a, double s) { return {a.x / s, a.y / s, a.z / s}; }

    constexpr Vector& operator+=(const Vector& other) { return *this = *this + other; }
    constexpr Vector& operator-=(const Vector& other) { return *this = *this - other; }
    constexpr Vector& operator*=(double s) { return *this = *this * s; }
    constexpr Vector& operator/=(double s) { return *this = *this / s; }

    bool operator==(const Vector&) const = default;
};

/// A position, in m.
using Point = Vector;

/// The two axes that lie in a plane normal to `axis`, in right-handed order.
constexpr int firstTangent(int axis)
{
    return (axis + 1) % 3;
}

constexpr int secondTangent(int axis)
{
    return (axis + 2) % 3;
}

constexpr double dot(const Vector& a, const Vector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

constexpr Vector cross(const Vector& a, const Vector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

constexpr Vector componentMin(const Vector& a, const Vector& b)
{
    return {b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y, b.z < a.z ? b.z : a.z};
}

constexpr Vector componentMax(const Vector& a, const Vector& b)
{
    return -componentMin(-a, -b);
}

inline double vectorLength(const Vector& v)
{
    return std::sqrt(dot(v, v));
}

inline double distance(const Point& a, const Point& b)
{
    return vectorLength(a - b);
}

/// The point a fraction `t` of the way from `a` to `b`.
constexpr Point pointBetween(const Point& a, const Point& b, double t)
{
    return a + t * (b - a);
}

/// Scales `v` to unit length, in place. A zero vector stays zero.
inline Vector& normalizeVector(Vector& v)
{
    if (const double length = vectorLength(v); length > 0)
        v *= 1 / length;
    return v;
}

inline Vector normalized(Vector v)
{
    return normalizeVector(v);
}

/// The mirror image of `point` in a plane with a unit normal.
constexpr Point mirrorPoint(const Point& point, const Point& planePoint, const Vector& planeNormal)
{
    return point + 2 * dot(planePoint - point, planeNormal) * planeNormal;
}

/// The axis of the largest absolute component; ties go to the later axis.
int largestComponentAxis(const Vector& v);

/// From 0 to 180; 0 when either vector is shorter than 1e-6.
double angleBetweenVectorsDegrees(const Vector& a, const Vector& b);

} // namespace CFDGeometry
