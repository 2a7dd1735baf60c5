#pragma once

#include "RayTracing/RayTracerGeometry.h"

#include <memory>

struct RTCDeviceTy;
struct RTCSceneTy;

namespace RayTracing {

/// A geometry made ready for rays, on Embree. A ray passes through the back of a triangle, so the two sides of a plate
/// may lie in one plane.
class TriangleScene {
public:
    /// Throws `std::runtime_error` when the ray engine fails.
    explicit TriangleScene(const RayTracerGeometry& geometry);

    /// The position of the surface that a ray meets first, or -1. The ray leaves a surface with that unit normal.
    int trace(const CFDGeometry::Point& origin, const CFDGeometry::Vector& normal,
              const CFDGeometry::Vector& direction) const;

private:
    std::unique_ptr<RTCDeviceTy, void (*)(RTCDeviceTy*)> device_;
    std::unique_ptr<RTCSceneTy, void (*)(RTCSceneTy*)> scene_;
    std::vector<int> surfaceOfTriangle_;
    // The engine works in single precision: coordinates are taken from the middle, and rays start clear of the noise.
    CFDGeometry::Point middle_;
    double clearance_ = 0;
};

} // namespace RayTracing
