#include "Ventrix/Radiation/RadiationGeometryBuilder.h"

#include "CFDGeometry/Surfaces/SurfaceRemesher.h"
#include "Foundation/FileSystem/File.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Radiation/HeatRadiationSettings.h"
#include "Ventrix/Radiation/RadiationProgress.h"
#include "Ventrix/Radiation/RegionShapes.h"
#include "Ventrix/Radiation/SurfaceMeshMaker.h"
#include "Ventrix/Regions/ObjectField.h"
#include "Ventrix/Regions/ObjectFieldContext.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Store/ProjectStore.h"

#include <iostream>
#include <limits>

namespace Ventrix {

using namespace CFDGeometry;
using RayTracing::RayTracerGeometry;

namespace {

constexpr double wholeRegion = 0.99;     ///< the share of its area from which the outline stands for a region
constexpr double thinSideOffset = 1e-5;  ///< m
constexpr double sameDirectionAngle = 1; ///< degrees

using Regions = std::vector<const FaceRegion*>;

/// A region, and the position of a face in its lists.
using RegionFace = std::pair<const FaceRegion*, int>;

std::unordered_map<int, std::vector<RegionFace>> mapFacesToRegions(std::span<const FaceRegion* const> regions)
{
    std::unordered_map<int, std::vector<RegionFace>> map;
    for (const FaceRegion* region : regions)
        for (int i = 0; i < region->size(); ++i)
            map[region->faces[i]].emplace_back(region, i);
    return map;
}

/// A flat object may have been drawn the other way round than its regions face.
void orientLike(const Regions& regions, ObjectField& field)
{
    constexpr double oppositeAngle = 170;
    const Vector normal = regions.front()->outline(false, true).normal;
    const auto facesAlike = [&](const FaceRegion* region) {
        return !region->PairedRegion() &&
               angleBetweenVectorsDegrees(region->outline(false, true).normal, normal) < sameDirectionAngle;
    };
    Vector sum;
    for (const Vector& polygonNormal : field.elementNormals)
        sum += polygonNormal;
    if (!std::ranges::all_of(regions, facesAlike) || !(angleBetweenVectorsDegrees(sum, normal) > oppositeAngle))
        return;
    for (std::size_t i = 0; i < field.elements.size(); ++i) {
        field.elementNormals[i] = -field.elementNormals[i];
        std::ranges::reverse(field.elements[i]);
    }
}

TriangleSurface remeshed(TriangleSurface surface, const FaceRegion& region)
{
    // The mesh refuses a third triangle on an edge: let that be one of the slivers that close the gaps.
    std::ranges::stable_sort(surface.triangles, std::greater{}, [](const Triangle& t) { return triangleArea(t); });
    HalfEdgeTriangleSurface mesh;
    for (const Triangle& triangle : surface.triangles)
        mesh.addTriangle(triangle);
    SurfaceRemesher{mesh}.remesh(remeshingEdgeLength(region));
    return TriangleSurface(mesh);
}

/// Zero unless the triangles lie in one plane.
Vector commonNormal(const TriangleSurface& surface)
{
    const Vector& first = surface.triangles.front().normal;
    const auto agrees = [&](const Triangle& t) {
        return angleBetweenVectorsDegrees(t.normal, first) < sameDirectionAngle;
    };
    return std::ranges::all_of(surface.triangles, agrees) ? first : Vector{};
}

} // namespace

double remeshingEdgeLength(const FaceRegion& region)
{
    constexpr double edgesPerRadius = 8;
    if (const double radius = region.outline(false, true).centroidToFirstVertexDistance(); radius > 0)
        return radius / edgesPerRadius;
    // A region that faces every way has no outline: half the diagonal of the box around its faces stands in for it.
    Box bounds = Box::inverted();
    for (const int face : region.faces)
        for (const Point& corner : {region.grid->faceBounds(face).min, region.grid->faceBounds(face).max})
            bounds.expand(corner);
    return 0.5 * vectorLength(bounds.size()) / edgesPerRadius;
}

RayTracerGeometry shareOutAmong(std::span<const FaceRegion* const> regions, const ObjectField& field)
{
    RayTracerGeometry local;
    const auto faceMap = mapFacesToRegions(regions);
    for (std::size_t polygon = 0; polygon < field.elements.size(); ++polygon) {
        const auto candidates = faceMap.find(field.elementFaces[polygon]);
        if (candidates == faceMap.end())
            continue;
        // The polygon goes to the region whose cell it faces; the first of equals keeps it.
        const Vector& normal = field.elementNormals[polygon];
        double best = -2;
        RegionFace chosen = candidates->second.front();
        for (const RegionFace& candidate : candidates->second) {
            const auto [region, position] = candidate;
            const ComputationalGrid& grid = *region->grid;
            const int face = region->faces[position], cell = region->cells[position];
            const auto [low, high] = grid.faceCells(face);
            const int side = cell == high ? 1 : cell == low ? -1 : 0;
            if (const double score = normal[grid.faceDirection(face)] * side; score > best) {
                best = score;
                chosen = candidate;
            }
        }
        const auto [region, position] = chosen;
        if (!region->ownsFace(position))
            continue;
        const std::vector<int>& corners = field.elements[polygon];
        if (corners.size() < 3) {
            std::cerr << "Degenerate polygon in object field\n";
            continue;
        }
        for (std::size_t k = 2; k < corners.size(); ++k) {
            const Triangle triangle = OrderedEdge(field.vertices[corners[0]], field.vertices[corners[k - 1]],
                                                  field.vertices[corners[k]], normal);
            if (triangleArea(triangle) > std::numeric_limits<double>::epsilon())
                local.addSurface(region->index, {&triangle, 1}, {}, 1);
        }
    }
    return local;
}

namespace {

class RadiationGeometryBuilder {
public:
    RayTracerGeometry geometry;

    RadiationGeometryBuilder(ModelContext& project, const HeatRadiationSettings& settings, const RadiationScene& scene,
                             RadiationSurfaces& surfaces, RadiationProgress& progress)
        : project_(project), regions_(project.GetRegionCntrl()), settings_(settings), scene_(scene),
          surfaces_(surfaces), progress_(progress)
    {
    }

    void buildGeometry(RayTracerGeometry outline)
    {
        std::map<int, Regions> objectGroups;
        for (const auto& [index, shape] : scene_.shapes) {
            const FaceRegion& region = *regions_.region(index)->asFace();
            const RadiationSurface* surface = surfaceOf(region);
            const double exposed = surface ? surface->areaFraction : region.FirstOwnerFlowArea() / region.totalArea;
            const bool fromOutline = exposed >= wholeRegion && hasTriangles(outline, index);
            if (fromOutline)
                addTrueSurface(region, outline.getTrianglesOfRegion(index));
            // A side of a thin object stays in its group while its partner's triangles come from the object's surface:
            // the pieces that face this side must not go to the partner.
            const FaceRegion* partner = region.PairedRegion();
            if (!fromOutline || (partner && !outline.containsRegionId(partner->index)))
                objectGroups[regions_.findRegionIndex(region.regionId)].push_back(&region);
        }
        for (const auto& [objectIndex, group] : objectGroups)
            if (!progress_.isCancelled())
                addObject(objectIndex, group);

        geometry.sortByRegionNumber();
        geometry.partitionZeroEmissivities();
        for (const Plane& plane : scene_.symmetryPlanes)
            geometry.addMirrorImages(plane);
    }

private:
    static bool hasTriangles(RayTracerGeometry& source, int regionIndex)
    {
        return source.containsRegionId(regionIndex) && source.getTrianglesOfRegion(regionIndex).triangleCount() > 0;
    }

    RadiationSurface* surfaceOf(const FaceRegion& region) const
    {
        return region.radiationSurfaceIndex >= 0 ? &surfaces_[region.radiationSurfaceIndex] : nullptr;
    }

    void addObject(int objectIndex, const Regions& group)
    {
        RayTracerGeometry local = objectSurfaceGeometry(objectIndex, group);
        for (const FaceRegion* region : group) {
            if (geometry.containsRegionId(region->index))
                continue;
            if (hasTriangles(local, region->index)) {
                addTrueSurface(*region, local.getTrianglesOfRegion(region->index), settings_.useRemeshing);
                continue;
            }
            TriangleSurface triangles;
            for (const FaceGeometry& patch : scene_.shapes.at(region->index).patches)
                for (const Triangle& t : patch.triangulate())
                    triangles.addTriangle(OrderedEdge(t.vertex0, t.vertex1, t.vertex2, patch.normal));
            add(*region, std::move(triangles));
        }
    }

    void addTrueSurface(const FaceRegion& region, TriangleSurface triangles, bool remesh = false)
    {
        // The normal follows the true surface too, for the share of each face of the grid that radiates in the
        // coupling: a flat one gives it its slant, and a curved one has none, so that each face counts whole.
        if (RadiationSurface* surface = surfaceOf(region); surface && !triangles.triangles.empty()) {
            surface->area = triangles.totalArea();
            surface->normal = commonNormal(triangles);
        }
        add(region, remesh ? remeshed(std::move(triangles), region) : std::move(triangles));
    }

    void add(const FaceRegion& region, TriangleSurface triangles)
    {
        // Each side of a two-sided object stands off the other, so that neither hides it where the two coincide.
        if (region.PairedRegion())
            triangles.offsetAlongNormals(thinSideOffset);
        const RadiationSurface* surface = surfaceOf(region);
        geometry.addSurface(region.index, triangles.triangles, region.name, surface ? surface->emissivity : 0);
        progress_.step(static_cast<int>(geometry.getNumSurfaces()));
    }

    /// The true surface of an object, shared out among these of its regions. Empty when the store has none.
    RayTracerGeometry objectSurfaceGeometry(int objectIndex, const Regions& group) const
    {
        if (objectIndex < 0 || !FileSystem::File::exists(objectGeometryFileName(project_, objectIndex)))
            return {};
        // Only the shape counts here: no variable, and the faces that the temperature takes.
        ObjectField field;
        ObjectFieldContext(project_, nullptr, true).addObjectValues(field, objectIndex);
        SurfaceMeshMaker{project_}.makeSurfaceMesh(field);
        orientLike(group, field);

        return shareOutAmong(group, field);
    }

    ModelContext& project_;
    const RegionCntrl& regions_;
    const HeatRadiationSettings& settings_;
    const RadiationScene& scene_;
    RadiationSurfaces& surfaces_;
    RadiationProgress& progress_;
};

} // namespace

RayTracerGeometry prepareRadiationGeometry(ModelContext& project, const HeatRadiationSettings& settings,
                                           const RadiationScene& scene, RadiationSurfaces& surfaces,
                                           RadiationProgress& progress)
{
    progress.start("Preparing geometry for view factor calculation...", static_cast<int>(scene.shapes.size()));
    const ProjectData::ProjectStore& store = project.GetStore();
    RadiationGeometryBuilder builder(project, settings, scene, surfaces, progress);
    builder.buildGeometry(settings.useGeometricalOutline ? RayTracerGeometry::Read(store.getGeometryOutlineFileName())
                                                         : RayTracerGeometry());
    builder.geometry.Write(store.getFileName("radoutline.mobj"));
    return std::move(builder.geometry);
}

} // namespace Ventrix
