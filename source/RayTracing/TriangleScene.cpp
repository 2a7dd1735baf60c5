#include "RayTracing/TriangleScene.h"

#include "CFDGeometry/Box.h"

#include <embree3/rtcore.h>

#include <limits>
#include <numeric>
#include <stdexcept>

namespace RayTracing {

using namespace CFDGeometry;

namespace {

constexpr double relativeClearance = 5e-7;

void ignoreBackFaces(const RTCFilterFunctionNArguments* arguments)
{
    const RTCRay ray = rtcGetRayFromRayN(arguments->ray, arguments->N, 0);
    const RTCHit hit = rtcGetHitFromHitN(arguments->hit, arguments->N, 0);
    if (ray.dir_x * hit.Ng_x + ray.dir_y * hit.Ng_y + ray.dir_z * hit.Ng_z >= 0)
        arguments->valid[0] = 0;
}

void check(RTCDevice device)
{
    if (const RTCError error = rtcGetDeviceError(device); error != RTC_ERROR_NONE)
        throw std::runtime_error("The ray tracer failed with error " + std::to_string(error) + "!\n");
}

void addMesh(RTCDevice device, RTCScene scene, std::span<const Point> corners, const Point& middle)
{
    const std::unique_ptr<RTCGeometryTy, void (*)(RTCGeometry)> mesh(rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE),
                                                                     rtcReleaseGeometry);
    auto* coordinate = static_cast<float*>(rtcSetNewGeometryBuffer(
        mesh.get(), RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), corners.size()));
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        mesh.get(), RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), corners.size() / 3));
    check(device);
    for (const Point& corner : corners)
        for (int axis = 0; axis < 3; ++axis)
            *coordinate++ = static_cast<float>(corner[axis] - middle[axis]);
    std::iota(indices, indices + corners.size(), 0u);
    rtcSetGeometryIntersectFilterFunction(mesh.get(), ignoreBackFaces);
    rtcCommitGeometry(mesh.get());
    rtcAttachGeometry(scene, mesh.get());
}

} // namespace

TriangleScene::TriangleScene(const RayTracerGeometry& geometry)
    : device_(rtcNewDevice("threads=1"), rtcReleaseDevice), scene_(nullptr, rtcReleaseScene)
{
    check(device_.get());
    std::vector<Point> corners;
    Box bounds = Box::inverted();
    for (int position = 0; const RayTracerGeometry::Surface& entry : geometry.surfaces()) {
        for (const auto* triangles : {&entry.surface.triangles, &entry.images})
            for (const auto& [a, b, c, normal] : *triangles) {
                for (const Point& corner : OrderedEdge(a, b, c, normal).corners())
                    bounds.expand(corners.emplace_back(corner));
                surfaceOfTriangle_.push_back(position);
            }
        ++position;
    }
    middle_ = bounds.centre();
    clearance_ = relativeClearance * vectorLength(bounds.size());

    scene_.reset(rtcNewScene(device_.get()));
    rtcSetSceneFlags(scene_.get(), RTC_SCENE_FLAG_ROBUST); // no ray slips between neighbouring triangles
    if (!corners.empty())
        addMesh(device_.get(), scene_.get(), corners, middle_);
    rtcCommitScene(scene_.get());
    check(device_.get());
}

int TriangleScene::trace(const Point& origin, const Vector& normal, const Vector& direction) const
{
    const Point start = origin - middle_ + clearance_ * normal;
    RTCRayHit query{};
    query.ray.org_x = static_cast<float>(start.x);
    query.ray.org_y = static_cast<float>(start.y);
    query.ray.org_z = static_cast<float>(start.z);
    query.ray.dir_x = static_cast<float>(direction.x);
    query.ray.dir_y = static_cast<float>(direction.y);
    query.ray.dir_z = static_cast<float>(direction.z);
    query.ray.tfar = std::numeric_limits<float>::infinity();
    query.ray.mask = ~0u;
    query.hit.geomID = RTC_INVALID_GEOMETRY_ID;

    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    rtcIntersect1(scene_.get(), &context, &query);
    return query.hit.geomID == RTC_INVALID_GEOMETRY_ID ? -1 : surfaceOfTriangle_[query.hit.primID];
}

} // namespace RayTracing
