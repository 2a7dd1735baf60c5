#include "Ventrix/Radiation/HemisphereViewFactorCalculator.h"

#include "RayTracing/RayTracerGeometry.h"
#include "Ventrix/Radiation/HeatRadiationSettings.h"
#include "Ventrix/Radiation/Hemisphere.h"
#include "Ventrix/Radiation/RadiationProgress.h"

#include <deque>
#include <utility>

namespace Ventrix {

using namespace CFDGeometry;

namespace {

/// A flat piece of a region, or its mirror image.
struct Patch {
    FaceGeometry shape;
    int region;
    bool isImage;
    bool buried;
    int otherSide; ///< the region that this one never sees: the other side of the same thin object
    std::vector<FaceGeometry> leaves = {};
};

std::vector<Patch> patchesOfFaces(const RadiationScene& scene)
{
    std::vector<Patch> patches;
    for (const auto& [region, shape] : scene.shapes)
        for (const FaceGeometry& patch : shape.patches)
            patches.push_back({patch, region, false, shape.buried, shape.otherSide});
    for (const Plane& plane : scene.symmetryPlanes)
        for (Patch image : std::vector(patches)) {
            for (Point& vertex : image.shape.vertices)
                vertex = mirrorPoint(vertex, plane.point, plane.normal);
            image.shape.normal = mirrorPoint(image.shape.normal, {}, plane.normal);
            image.isImage = true;
            patches.push_back(std::move(image));
        }
    return patches;
}

FaceGeometry faceOf(const Triangle& triangle)
{
    return {triangle.normal, {triangle.vertex0, triangle.vertex1, triangle.vertex2}};
}

std::vector<Patch> patchesOfOutline(const RadiationScene& scene)
{
    std::vector<Patch> patches;
    for (const auto& entry : scene.geometry->surfaces()) {
        const auto shape = scene.shapes.find(entry.regionId);
        const bool known = shape != scene.shapes.end();
        const bool buried = known && shape->second.buried;
        const int otherSide = known ? shape->second.otherSide : -1;
        for (const auto* triangles : {&entry.surface.triangles, &entry.images})
            for (const Triangle& triangle : *triangles)
                patches.push_back({faceOf(triangle), entry.regionId, triangles == &entry.images, buried, otherSide});
    }
    return patches;
}

/// Looks at all patches from the leaves of one after the other.
class Viewer {
public:
    Viewer(const HeatRadiationSettings& settings, const RadiationScene& scene, RadiationProgress& progress)
        : hemisphere_(settings.hemisphereBaseSize, settings.polygonRefinement), progress_(progress),
          level_(std::max(settings.surfaceRefinementLevel, 0)),
          fromOutline_(settings.useGeometricalOutline && scene.geometry),
          // The Full level keeps no view of a single point.
          debug_(settings.debug && settings.simplified),
          patches_(fromOutline_ ? patchesOfOutline(scene) : patchesOfFaces(scene))
    {
        for (Patch& patch : patches_) {
            patch.leaves = refined(patch.shape);
            seenAreas_.resize(std::max<std::size_t>(seenAreas_.size(), patch.region + 1));
        }
    }

    /// By region.
    FactorMap viewFrom(RadiationSurface& surface)
    {
        double area = 0;
        leafCount_ = 0;
        for (const Patch& patch : patches_)
            if (patch.region == surface.regionIndex && !patch.isImage) {
                area += patch.shape.area();
                lookFrom(patch);
            }
        if (debug_ && leafCount_ == 1)
            surface.debugStatistics = {last_.seenSum, static_cast<double>(hemisphere_.discCellCount()),
                                       last_.unseenFraction};
        FactorMap factors;
        for (int region = 0; region < std::ssize(seenAreas_); ++region)
            if (const double seen = std::exchange(seenAreas_[region], 0.0); seen > 0)
                factors.set(region, seen / area);
        return factors;
    }

private:
    /// A patch as far as it lies before the plane of the viewing one.
    struct Candidate {
        const Patch* patch;
        const std::vector<FaceGeometry>* leaves;
    };

    std::vector<FaceGeometry> refined(FaceGeometry shape) const
    {
        std::vector<FaceGeometry> leaves;
        if (fromOutline_) {
            for (const auto& [a, b, c, unused] : shape.triangulate())
                for (const Triangle& leaf : subdivideTriangle({a, b, c, shape.normal}, level_))
                    leaves.push_back(faceOf(leaf));
            return leaves;
        }
        shape.subdivide(level_);
        std::vector<const FaceGeometry*> found;
        shape.collectLeaves(found);
        for (const FaceGeometry* leaf : found)
            leaves.push_back(*leaf);
        return leaves;
    }

    /// All leaves of a patch lie in its plane, so the others are clipped once for all of them.
    void findCandidates(const Patch& from)
    {
        const FaceGeometry& viewing = from.shape;
        constexpr double flatness = 1e-9, contactGap = 1e-3;
        const Point& origin = viewing.vertices.front();
        const double size = viewing.centroidToFirstVertexDistance();
        candidates_.clear();
        covers_.clear();
        clippedLeaves_.clear();
        // The viewing region's own other patches are candidates as well: a region that folds round, or a hollow one,
        // sees itself, and leaving them out would lose from every row what the surface sends to itself.
        for (const Patch& patch : patches_) {
            // The other side lies on the same faces: it neither hides this one where it touches no air, nor is seen
            // where a true surface stands off the faces.
            if (patch.region == from.otherSide)
                continue;
            const auto heightOf = [&](const Point& vertex) { return dot(vertex - origin, viewing.normal); };
            const auto [low, high] = std::ranges::minmax(patch.shape.vertices, {}, heightOf);
            const double lowest = heightOf(low) / size, highest = heightOf(high) / size;
            // Only a patch that touches no air covers the viewing one where it lies on it. An exposed patch as
            // close has air between the two, however thin, and the two see each other across it.
            if (patch.buried && lowest >= -flatness && highest < contactGap &&
                dot(patch.shape.normal, viewing.normal) < 0)
                covers_.push_back(&patch.shape);
            if (highest <= flatness)
                continue;
            const bool whole = lowest >= -flatness;
            if (!whole)
                clippedLeaves_.push_back(refined(patch.shape.clipByPlane(origin, viewing.normal)));
            candidates_.push_back({&patch, whole ? &patch.leaves : &clippedLeaves_.back()});
        }
    }

    void lookFrom(const Patch& viewing)
    {
        const Vector& normal = viewing.shape.normal;
        findCandidates(viewing);
        for (const FaceGeometry& leaf : viewing.leaves) {
            const Point point = leaf.vertexCentroid();
            const auto covers = [&](const FaceGeometry* cover) { return cover->rayPlaneIntersection(point, normal); };
            if (progress_.isCancelled() || std::ranges::any_of(covers_, covers))
                continue;
            hemisphere_.reset(point, normal);
            for (const auto& [patch, leaves] : candidates_)
                if (dot(patch->shape.normal, point - patch->shape.vertices.front()) > 0)
                    for (const FaceGeometry& seen : *leaves)
                        hemisphere_.projectPolygon(seen.vertices, patch->region);
            last_ = hemisphere_.collectFractions();
            ++leafCount_;
            // A surface's view factor is the mean of its points' ones over its area. Leaves, and the triangles of an
            // outline above all, differ in size: a plain mean over them would weigh a sliver as much as a large
            // piece, and the factors of two surfaces would no longer answer each other by their areas.
            const double area = leaf.area();
            for (const auto [region, fraction] : last_.fractions)
                seenAreas_[region] += area * fraction;
        }
    }

    Hemisphere hemisphere_;
    RadiationProgress& progress_;
    const int level_;
    const bool fromOutline_;
    const bool debug_;
    std::vector<Patch> patches_;

    std::vector<Candidate> candidates_;
    std::deque<std::vector<FaceGeometry>> clippedLeaves_;
    std::vector<const FaceGeometry*> covers_; ///< lie on the viewing patch, which sees nothing there
    std::vector<double> seenAreas_;           ///< by region
    Hemisphere::View last_;
    int leafCount_ = 0;
};

} // namespace

void HemisphereViewFactorCalculator::calculate(RadiationSurfaces& surfaces, const RadiationScene& scene,
                                               RadiationProgress& progress)
{
    progress.start("Calculating radiation view factor on CPU...", static_cast<int>(surfaces.size()));
    std::unordered_map<int, int> positionOfRegion;
    for (int position = 0; const RadiationSurface& surface : surfaces)
        positionOfRegion[surface.regionIndex] = position++;

    Viewer viewer(settings_, scene, progress);
    for (int step = 0; RadiationSurface & surface : surfaces) {
        // After a cancel no surface keeps factors from before: the one under way and those after it are left empty.
        FactorMap byRegion = progress.wasCancelled() ? FactorMap() : viewer.viewFrom(surface);
        surface.viewFactors = {};
        if (progress.wasCancelled())
            continue;
        if (settings_.simplified) {
            surface.viewFactors = std::move(byRegion);
        } else {
            for (const auto [region, factor] : byRegion)
                if (const auto found = positionOfRegion.find(region); found != positionOfRegion.end())
                    surface.viewFactors.set(found->second, factor);
        }
        progress.step(++step);
    }
}

} // namespace Ventrix
