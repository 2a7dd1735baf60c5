#include "RayTracing/RayTracerGeometry.h"

#include "CFDGeometry/MeshObjects/SurfaceMeshObject.h"
#include "CFDGeometry/Shapes/Polygon.h"
#include "CFDGeometry/Surfaces/TriangularMeshSurface.h"
#include "Foundation/FileSystem/File.h"

#include <algorithm>

namespace RayTracing {

using namespace CFDGeometry;

RayTracerGeometry RayTracerGeometry::Read(const std::string& path)
{
    RayTracerGeometry geometry;
    if (!FileSystem::File::exists(path))
        return geometry;
    CompositeMeshObject root;
    root.readFile(path);
    std::vector<MeshObject*> objects;
    root.collectObjects(objects);
    for (const MeshObject* listed : objects)
        if (const auto* object = dynamic_cast<const SurfaceMeshObject*>(listed); object && object->solidId >= 0) {
            geometry.addSurface(object->solidId, {}, object->name, 1);
            for (const MeshSurface::Face& face : object->surface->faces)
                for (const Triangle& triangle : polygonTriangles(object->surface->pointsOf(face)))
                    geometry.getTrianglesOfRegion(object->solidId)
                        .addTriangle(Triangle::fromCorners(triangle.vertex0, triangle.vertex1, triangle.vertex2));
        }
    return geometry;
}

void RayTracerGeometry::Write(const std::string& path) const
{
    CompositeMeshObject root;
    root.setName("Radiation Geometry");
    for (const Surface& source : surfaces_) {
        auto mesh = std::make_unique<TriangularMeshSurface>();
        for (const auto* triangles : {&source.surface.triangles, &source.images})
            for (const auto& [a, b, c, normal] : *triangles) {
                const int first = static_cast<int>(mesh->vertices.size());
                std::ranges::copy(OrderedEdge(a, b, c, normal).corners(), std::back_inserter(mesh->vertices));
                mesh->faces.push_back({first, first + 1, first + 2});
            }
        auto object = std::make_unique<SurfaceMeshObject>();
        object->setName(source.name);
        object->solidId = source.regionId;
        object->surface = std::move(mesh);
        root.addObject(std::move(object));
    }
    root.writeFile(path);
}

void RayTracerGeometry::addSurface(int regionId, std::span<const Triangle> triangles, std::string name,
                                   double emissivity)
{
    const auto [place, isNew] = positions_.try_emplace(regionId, static_cast<int>(surfaces_.size()));
    if (isNew)
        surfaces_.push_back({regionId, std::move(name), emissivity});
    std::vector<Triangle>& list = surfaces_[place->second].surface.triangles;
    list.insert(list.end(), triangles.begin(), triangles.end());
}

void RayTracerGeometry::addMirrorImages(const Plane& plane)
{
    for (Surface& entry : surfaces_) {
        std::vector<Triangle> originals = entry.surface.triangles;
        originals.insert(originals.end(), entry.images.begin(), entry.images.end());
        for (const Triangle& original : originals) {
            const Triangle image = mirrorTriangle(original, plane.point, plane.normal);
            entry.images.push_back(OrderedEdge(image.vertex0, image.vertex1, image.vertex2,
                                               mirrorPoint(original.normal, {}, plane.normal)));
        }
    }
}

std::uint64_t RayTracerGeometry::sizeInBytes() const
{
    std::uint64_t bytes = 0;
    for (const Surface& entry : surfaces_)
        bytes += sizeof entry + (entry.surface.triangleCount() + entry.images.size()) * sizeof(Triangle);
    return bytes;
}

void RayTracerGeometry::sortByRegionNumber()
{
    std::ranges::sort(surfaces_, {}, &Surface::regionId);
    updatePositions();
}

void RayTracerGeometry::partitionZeroEmissivities()
{
    std::ranges::stable_partition(surfaces_, [](const Surface& entry) { return entry.emissivity != 0; });
    updatePositions();
}

void RayTracerGeometry::updatePositions()
{
    for (int position = 0; position < std::ssize(surfaces_); ++position)
        positions_[surfaces_[position].regionId] = position;
}

} // namespace RayTracing
