// The view factors of the Simplified level: one hemisphere at the centre of each surface, which sees the regions whose
// middle lies before it and faces it.

#include "Ventrix/Radiation/HeatRadiationSettings.h"
#include "Ventrix/Radiation/Hemisphere.h"
#include "Ventrix/Radiation/RadiationProgress.h"
#include "Ventrix/Radiation/ViewFactorCalculator.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace Ventrix {

using namespace CFDGeometry;

namespace {

/// The pieces of a region that lie in one plane, or their mirror image in a plane of symmetry.
struct Flat {
    int region;
    bool isImage;
    Vector normal;
    Point centre; ///< of the area
    double area = 0;
    std::vector<FaceGeometry> patches;
};

/// A region that is not flat is looked at, and looks, plane by plane: the middle of a fold lies in none of its planes,
/// and its normals cancel.
std::vector<Flat> planesOf(int region, const RadiationScene::Shape& shape)
{
    std::vector<Flat> planes;
    for (const FaceGeometry& patch : shape.patches) {
        const double size = std::sqrt(patch.area());
        const auto inPlane = [&](const Flat& plane) {
            return plane.normal == patch.normal &&
                   std::abs(dot(patch.normal, plane.patches.front().vertices.front() - patch.vertices.front())) <=
                       1e-9 * size;
        };
        auto found = std::ranges::find_if(planes, inPlane);
        if (found == planes.end())
            found = planes.insert(planes.end(), Flat{region, false, patch.normal, {}, 0, {}});
        found->patches.push_back(patch);
        found->area += patch.area();
        found->centre += patch.area() * patch.vertexCentroid();
    }
    for (Flat& plane : planes)
        plane.centre /= plane.area;
    return planes;
}

Flat imageOf(Flat plane, const CFDGeometry::Plane& mirror)
{
    for (FaceGeometry& patch : plane.patches) {
        for (Point& vertex : patch.vertices)
            vertex = mirrorPoint(vertex, mirror.point, mirror.normal);
        patch.normal = mirrorPoint(patch.normal, {}, mirror.normal);
    }
    plane.normal = mirrorPoint(plane.normal, {}, mirror.normal);
    plane.centre = mirrorPoint(plane.centre, mirror.point, mirror.normal);
    plane.isImage = true;
    return plane;
}

std::vector<Flat> planesOf(const RadiationScene& scene)
{
    std::vector<Flat> planes;
    for (const auto& [region, shape] : scene.shapes)
        std::ranges::move(planesOf(region, shape), std::back_inserter(planes));
    for (const CFDGeometry::Plane& mirror : scene.symmetryPlanes)
        for (const Flat& plane : std::vector(planes))
            planes.push_back(imageOf(plane, mirror));
    return planes;
}

struct ViewPoint {
    Point centre;
    Vector normal;
    double weight;
};

std::vector<ViewPoint> viewPointsOf(const RadiationSurface& surface, const std::vector<Flat>& planes)
{
    if (surface.normal != Vector{})
        return {{surface.centre, surface.normal, 1}};
    std::vector<ViewPoint> points;
    for (const Flat& plane : planes)
        if (plane.region == surface.regionIndex && !plane.isImage)
            points.push_back({plane.centre, plane.normal, plane.area / surface.area});
    return points;
}

} // namespace

void viewFromCentres(RadiationSurfaces& surfaces, const RadiationScene& scene, const HeatRadiationSettings& settings,
                     RadiationProgress& progress)
{
    progress.start("Calculating radiation view factor on CPU...", static_cast<int>(surfaces.size()));
    const std::vector<Flat> planes = planesOf(scene);
    Hemisphere hemisphere(settings.hemisphereBaseSize, settings.polygonRefinement);
    hemisphere.setNormaliseFractions(true); // all that a point gives goes to what it sees
    std::vector<double> seen;
    std::vector<const Flat*> visible;
    for (int step = 0; RadiationSurface & surface : surfaces) {
        surface.viewFactors = {};
        if (progress.isCancelled())
            continue;
        const std::vector<ViewPoint> points = viewPointsOf(surface, planes);
        Hemisphere::View view;
        for (const auto& [centre, normal, weight] : points) {
            // Round-off may put a plane through the centre a little before or behind it.
            const double flatness = 1e-9 * std::sqrt(surface.area);
            visible.clear();
            double nearest = 1e20; // m, to the middle of a plane that is seen
            for (const Flat& plane : planes) {
                const Vector towards = centre - plane.centre;
                if (dot(normal, towards) < -flatness && dot(plane.normal, towards) > flatness) {
                    visible.push_back(&plane);
                    nearest = std::min(nearest, vectorLength(towards));
                }
            }
            // The fractions do not depend on the size of the hemisphere, but for the round-off at cells whose centres
            // an outline passes through; this one lies within all that it sees.
            hemisphere.reset(centre, normal, nearest / 2);
            for (const Flat* plane : visible)
                // Only the part before the plane of the centre is seen: the hemisphere's disc would take the part
                // behind for its mirror image.
                for (const FaceGeometry& patch : plane->patches)
                    if (const FaceGeometry front = patch.clipByPlane(centre, normal); front.vertices.size() >= 3)
                        hemisphere.projectPolygon(front.vertices, plane->region);
            view = hemisphere.collectFractions();
            for (const auto [region, fraction] : view.fractions) {
                seen.resize(std::max<std::size_t>(seen.size(), region + 1));
                seen[region] += weight * fraction;
            }
        }
        for (int region = 0; region < std::ssize(seen); ++region)
            if (seen[region] > 0)
                surface.viewFactors.set(region, std::exchange(seen[region], 0.0));
        if (settings.debug && points.size() == 1)
            surface.debugStatistics = {view.seenSum, static_cast<double>(hemisphere.discCellCount()),
                                       view.unseenFraction};
        progress.step(++step);
    }
}

} // namespace Ventrix
