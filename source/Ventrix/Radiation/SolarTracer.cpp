#include "Ventrix/Radiation/SolarTracer.h"

#include "Foundation/Profiling/SolverProfiler.h"
#include "Ventrix/Attributes/Materials/Material.h"
#include "Ventrix/Grid/ComputationalGrid.h"
#include "Ventrix/Matrix/SolutionMatrix.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/Radiation/Glazing.h"
#include "Ventrix/Radiation/RadiationProgress.h"
#include "Ventrix/Radiation/SolarRadiationSettings.h"
#include "Ventrix/Radiation/SolarScene.h"
#include "Ventrix/Regions/RegionCntrl.h"

#include <utility>

namespace Ventrix {

namespace {

constexpr double grazing = SolarScene::grazing;

class SolarTracer {
public:
    SolarLoad load;

    SolarTracer(const SolutionMatrix& matrix, const SolarRadiationSettings& settings, RadiationProgress& progress)
        : settings_(settings), progress_(progress), scene_(matrix, sunDirection(settings)),
          adjustsAreas_(settings.useBackTracingMethod && matrix.GetProject().settings().adjustSolidObjectSurfaceArea)
    {
        load.dissipation.resize(grid_.cellCount());
    }

    /// Where the progress stands after each stage, of 100.
    static constexpr int stepsAfterTables = 5, stepsAfterBackTraces = 50, stepsAfterRays = 80, steps = 100;

    void run()
    {
        SolarStatistics& statistics = load.statistics;
        progress_.start("Calculating solar radiation...", steps);
        const ProfilerTimer tracing;
        if (settings_.useBackTracingMethod) {
            traceBackward();
        } else {
            progress_.step(stepsAfterTables);
            traceFromWindows();
        }
        for (int cell = 0; cell < grid_.cellCount(); ++cell)
            if (rayCount_[cell] > 0) {
                in_[cell] /= rayCount_[cell];
                out_[cell] /= rayCount_[cell];
            }
        statistics.rayTracingTime = tracing.elapsedSeconds();
        if (!settings_.useBackTracingMethod)
            progress_.step(stepsAfterRays);

        if (!settings_.useBackTracingMethod && settings_.maxNumberOfIterations > 0) {
            const ProfilerTimer correcting;
            fillGapsBetweenRays();
            statistics.correctionTime = correcting.elapsedSeconds();
        }
        const ProfilerTimer depositing;
        deposit();
        statistics.boundaryDissipationTime = depositing.elapsedSeconds();
        if (!settings_.useBackTracingMethod)
            statistics.numberOfDissipationFaces = static_cast<int>(load.boundaryDissipation.size());
        progress_.step(steps);
        if (settings_.useBackTracingMethod && settings_.diffuseIntensity > 0)
            addDiffuseSolar();
    }

private:
    // ---- A ray

    /// W, of a beam on a whole face.
    double powerOn(int face, double intensity) const
    {
        return intensity * std::abs(scene_.sun[grid_.faceDirection(face)]) * grid_.faceArea(face);
    }

    /// Returns what passes. The first ray that meets a face stands for all.
    double crossFace(int face, int fromCell, double intensity)
    {
        if (!(scene_.materialOf(face) && grid_.isFlowCell(fromCell)) && !scene_.glazingOf(face))
            return intensity;
        crossingPower_.try_emplace(face, powerOn(face, intensity));
        return scene_.opticsOf(face).transmitted * intensity;
    }

    void march(int cell, Point point, double intensity)
    {
        for (;;) {
            const SolarScene::Exit exit = scene_.exitOf(cell, point, scene_.sun);
            in_[cell] += intensity;
            intensity *= scene_.transmissionOf(cell, exit.length);
            out_[cell] += intensity;
            ++rayCount_[cell];
            if (!scene_.isTransmitting(exit.face))
                return;
            intensity = crossFace(exit.face, cell, intensity);
            cell = grid_.neighbourAcrossFace(exit.face, cell);
            point = exit.point;
        }
    }

    /// Calls `visit(window, face, cell)` where the sun shines through external glazing into the air.
    template <class Visit>
    void forEachSunlitWindowFace(Visit visit) const
    {
        for (const FaceRegion* window : scene_.windows)
            for (int i = 0; i < window->size(); ++i)
                if (const int face = window->faces[i], cell = window->cells[i];
                    grid_.isFlowCell(cell) && scene_.cosineInto(face, cell) > grazing)
                    visit(*window, face, cell);
    }

    /// The centre of the k-th of the count × count equal pieces of a face, row by row.
    Point samplePoint(int face, int k, int count) const
    {
        const auto [bounds, axis] = grid_.faceBox(face);
        const int u = CFDGeometry::firstTangent(axis), v = CFDGeometry::secondTangent(axis);
        Point point = bounds.min;
        point[u] += bounds.width(u) * (k % count + 0.5) / count;
        point[v] += bounds.width(v) * (k / count + 0.5) / count;
        return point;
    }

    // ---- From the windows

    void traceFromWindows()
    {
        const int count = std::max(settings_.faceSubdivision, 0);
        forEachSunlitWindowFace([&](const FaceRegion& window, int face, int cell) {
            const Glazing& glazing = *window.attribute<Glazing>();
            // Half of what the glass absorbs warms the room.
            const double absorbed =
                0.5 * powerOn(face, settings_.intensity * glazing.absorptance) * glazing.area / window.totalArea;
            load.statistics.numberOfRays += count * count;
            for (int k = 0; k < count * count && !progress_.isCancelled(); ++k) {
                const Point point = samplePoint(face, k, count);
                if (scene_.isShaded(point))
                    continue;
                dissipate(cell, absorbed / (count * count));
                const double intensity = settings_.intensity * glazing.transmittance;
                admittedPower_ += powerOn(face, intensity) / (count * count);
                march(cell, point, intensity);
            }
        });
    }

    /// Lights a dark cell whose neighbours towards the sun are all lit. False when it stays dark.
    bool lightFromUpstream(int cell)
    {
        std::vector<int> faces;
        for (int axis = 0; axis < 3; ++axis)
            if (const int side = scene_.entrySide(axis); side >= 0) {
                const std::size_t before = faces.size();
                grid_.addCellFace(cell, axis, side, faces);
                if (faces.size() == before)
                    return false; // on the edge of the grid
            }
        const auto bringsLight = [&](int face) {
            return scene_.isTransmitting(face) && in_[grid_.neighbourAcrossFace(face, cell)] > 0;
        };
        if (!std::ranges::all_of(faces, bringsLight))
            return false;
        const int upstream = grid_.neighbourAcrossFace(faces.back(), cell);
        in_[cell] = crossFace(faces.back(), upstream, out_[upstream]);
        out_[cell] = in_[cell] * scene_.transmissionOf(cell, grid_.cellSizeAlong(cell, scene_.sun));
        return in_[cell] > 0;
    }

    std::vector<int> nextLayer(std::span<const int> layer, BitSet& visited) const
    {
        std::vector<int> next, faces;
        for (const int cell : layer) {
            faces.clear();
            for (int axis = 0; axis < 3; ++axis)
                if (const int side = scene_.entrySide(axis); side >= 0)
                    grid_.addCellFace(cell, axis, 1 - side, faces);
            for (const int face : faces)
                if (const int beyond = grid_.neighbourAcrossFace(face, cell);
                    scene_.isTransmitting(face) && !visited[beyond]) {
                    visited.set(beyond);
                    next.push_back(beyond);
                }
        }
        return next;
    }

    void fillGapsBetweenRays()
    {
        BitSet visited(grid_.cellCount());
        for (const FaceRegion* window : scene_.windows) {
            std::vector<int> layer;
            std::ranges::copy_if(window->cells, std::back_inserter(layer), [&](int cell) { return in_[cell] > 0; });
            for (const int cell : layer)
                visited.set(cell);
            while (!(layer = nextLayer(layer, visited)).empty())
                for (auto [pass, changed] = std::pair(0, true); changed && pass < settings_.maxNumberOfIterations;
                     ++pass) {
                    changed = false;
                    for (const int cell : layer)
                        changed |= in_[cell] == 0 && lightFromUpstream(cell);
                }
        }
    }

    // ---- Back from the targets

    void traceBackward()
    {
        windowCells_.assign(grid_.cellCount());
        forEachSunlitWindowFace([&](const FaceRegion& window, int face, int cell) {
            windowOf_[{cell, grid_.faceDirection(face)}] = window.attribute<Glazing>();
            windowCells_.set(cell);
            const int count = std::max(settings_.faceSubdivision, 1);
            int sunlit = 0;
            for (int k = 0; k < count * count; ++k)
                sunlit += scene_.isShaded(samplePoint(face, k, count)) ? 0 : 1;
            admittedPower_ += powerOn(face, settings_.intensity * window.attribute<Glazing>()->transmittance) *
                              sunlit / (count * count);
        });
        progress_.step(stepsAfterTables);
        if (windowOf_.empty()) {
            progress_.step(stepsAfterBackTraces);
            return;
        }
        visited_.assign(grid_.cellCount());
        const bool toWalls = settings_.targetSurfaceType == wallsOnly;
        for (const FaceRegion* target : toWalls ? scene_.regions.frictionFaceRegions : scene_.regions.faceRegions)
            traceBackFromFaces(*target);
        for (int cell = 0; cell < grid_.cellCount() && !toWalls; ++cell)
            if (grid_.isFlowCell(cell) && !visited_[cell])
                traceBack(cell, grid_.cellCentre(cell));
        progress_.step(stepsAfterBackTraces);
    }

    void traceBackFromFaces(const FaceRegion& target)
    {
        const bool isFlat = target.AllFacesSameDirection();
        for (int i = 0; i < target.size(); ++i) {
            const int face = target.faces[i], cell = target.cells[i];
            if (!grid_.isFlowCell(cell) || !(scene_.cosineInto(face, cell) < -grazing))
                continue;
            bool isLit = traceBack(cell, grid_.faceCentre(face));
            // The steps of a slope shade each other: look again from the far side of the cell.
            Vector inward;
            inward[grid_.faceDirection(face)] = grid_.faceSign(face, cell);
            if (const auto exit = scene_.exitOf(cell, grid_.faceCentre(face), inward);
                !isFlat && scene_.isTransmitting(exit.face))
                isLit |= traceBack(grid_.neighbourAcrossFace(exit.face, cell), exit.point);
            if (target.ownsFace(i))
                darkFaces_.set(face, !isLit);
        }
    }

    /// Goes towards the sun and, where that ends at a sunlit window, sends a ray the same way back. Every trace that
    /// ends in a window's cell counts as a path, also one that leaves it by another side than the window's. False in
    /// the shade.
    bool traceBack(int cell, const Point& start)
    {
        if (progress_.isCancelled())
            return false;
        SolarScene::Exit exit = scene_.exitOf(cell, start, -scene_.sun);
        for (visited_.set(cell); scene_.isTransmitting(exit.face); visited_.set(cell)) {
            cell = grid_.neighbourAcrossFace(exit.face, cell);
            exit = scene_.exitOf(cell, exit.point, -scene_.sun);
        }
        if (!windowCells_[cell])
            return false;
        ++load.statistics.numberOfEstimatedDissipationFaces;
        const auto window = windowOf_.find({cell, exit.axis});
        if (window == windowOf_.end() || scene_.isShaded(exit.point))
            return false;
        march(cell, exit.point, settings_.intensity * window->second->transmittance);
        return true;
    }

    // ---- From intensities to heat

    void dissipate(int cell, double power) { load.dissipation[cell] += static_cast<float>(power); }

    /// Calls `visit(lit, behind)` when the face is one at which the light from the cell `lit` ends. Every face that
    /// stops the beam takes what reaches it: also one whose cell behind is lit from elsewhere, and one of a transparent
    /// material that the light cannot pass because the cell behind lets none through. Passing over either would lose
    /// that light, and the dissipated power would fall short of what the windows let in.
    template <class Visit>
    void ifLit(int face, Visit visit) const
    {
        const int side = scene_.entrySide(grid_.faceDirection(face));
        const int lit = side < 0 || scene_.transmittingFaces[face] ? -1 : grid_.faceCell(face, side);
        if (lit >= 0 && out_[lit] > 0 && !darkFaces_[face])
            visit(lit, grid_.faceCell(face, 1 - side));
    }

    /// Calls `visit(face, lit, behind)` for each face at which the light from the cell `lit` ends.
    template <class Visit>
    void forEachLitFace(Visit visit) const
    {
        for (int face = 0; face < grid_.faceCount(); ++face)
            ifLit(face, [&](int lit, int behind) { visit(face, lit, behind); });
    }

    /// W
    double attenuatedIn(int cell) const
    {
        double shadow = 0;
        for (int axis = 0; axis < 3 && in_[cell] != out_[cell]; ++axis)
            shadow += grid_.cellFaceArea(axis, cell) * std::abs(scene_.sun[axis]);
        return shadow * (in_[cell] - out_[cell]);
    }

    /// A ray from a window lights the whole of each cell that it clips, which widens an oblique beam; a trace back from
    /// a face lights the whole face where its centre sees the sun, so that the patch of sunlight on a surface is a whole
    /// number of faces, larger or smaller than the window's shadow. Returns the share of that light which the windows
    /// have let in. Traces back from every surface find all the light, so theirs is brought to what the windows let in
    /// either way; from the walls alone they miss what falls on other objects, and from the windows the rays leave the
    /// cells between them dark unless the gaps are filled, so only what is too much is taken away.
    double admittedShare() const
    {
        double caught = 0;
        for (const auto& [face, power] : crossingPower_)
            caught += (1 - scene_.opticsOf(face).transmitted) * power;
        forEachLitFace([&](int face, int lit, int) { caught += powerOn(face, out_[lit]); });
        for (int cell = 0; cell < grid_.cellCount(); ++cell)
            caught += attenuatedIn(cell);
        const bool findsAll = settings_.useBackTracingMethod && settings_.targetSurfaceType != wallsOnly;
        return caught > 0 && (findsAll || caught > admittedPower_) ? admittedPower_ / caught : 1;
    }

    void deposit()
    {
        const double share = admittedShare();
        for (const auto& [face, power] : crossingPower_)
            depositOnCrossedFace(face, share * power);
        depositOnLitFaces(share);
        for (int cell = 0; cell < grid_.cellCount(); ++cell)
            dissipate(cell, share * attenuatedIn(cell));
        load.irradiance.assign(out_.begin(), out_.end());
    }

    void depositOnCrossedFace(int face, double power)
    {
        const Optics optics = scene_.opticsOf(face);
        if (!settings_.ignoreReflectedRadiation)
            dissipate(grid_.faceCell(face, scene_.entrySide(grid_.faceDirection(face))), optics.reflected * power);
        const double absorbed = optics.absorbed * power;
        if (!(absorbed > 0))
            return;
        const auto [low, high] = grid_.faceCells(face);
        if (scene_.compositeBoundaryFaces[face])
            load.boundaryDissipation.try_emplace(face, absorbed);
        else if (scene_.thinConductingFaces[face] && !scene_.glazingOf(face))
            dissipate(out_[low] > 0 ? low : high, absorbed);
        else
            for (const int cell : {low, high})
                dissipate(cell, absorbed / 2);
    }

    void depositOnLitFaces(double share)
    {
        if (!adjustsAreas_)
            return forEachLitFace([&](int face, int lit, int behind) {
                depositOnFace(face, lit, behind, share * powerOn(face, out_[lit]), 1);
            });
        // The faces of the objects, each once: a stair-stepped one takes the share of its true surface.
        BitSet done(grid_.faceCount());
        for (const FaceRegion* region : scene_.regions.faceRegions)
            for (int i = 0; i < region->size(); ++i)
                if (const int face = region->faces[i]; !done[face]) {
                    done.set(face);
                    const double trueShare = i < std::ssize(region->faceNormals)
                                                 ? region->scaleB * std::abs(dot(region->faceNormals[i], scene_.sun))
                                                 : 1;
                    ifLit(face, [&](int lit, int behind) {
                        depositOnFace(face, lit, behind, share * powerOn(face, out_[lit]), trueShare);
                    });
                }
    }

    void depositOnFace(int face, int lit, int behind, double power, double trueShare)
    {
        const bool isOuter = !scene_.isInModel(behind);
        if (isOuter && !scene_.blockingFaces[face])
            return;
        const Optics optics = scene_.opticsOf(face);
        const double absorbed = optics.absorbed * power * trueShare;
        if (!settings_.ignoreReflectedRadiation)
            dissipate(lit, optics.reflected * power);

        const bool onSolid = !isOuter && grid_.isSolidCell(behind);
        if (scene_.compositeBoundaryFaces[face] || (settings_.allowSkyRadiation && !onSolid)) {
            load.boundaryDissipation.try_emplace(face, absorbed);
        } else if (onSolid) {
            dissipate(behind, absorbed);
        } else if (isOuter || scene_.thinConductingFaces[face]) {
            dissipate(lit, scene_.glazingOf(face) ? absorbed / 2 : absorbed);
        } else {
            dissipate(lit, absorbed / 2);
            dissipate(behind, absorbed / 2);
        }
    }

    // ---- Diffuse light

    BitSet airBehindWindows() const
    {
        BitSet reached(grid_.cellCount());
        std::vector<int> pending, faces;
        const auto reach = [&](int cell) {
            if (cell >= 0 && grid_.isFlowCell(cell) && !reached[cell]) {
                reached.set(cell);
                pending.push_back(cell);
            }
        };
        for (const FaceRegion* window : scene_.windows)
            std::ranges::for_each(window->cells, reach);
        while (!pending.empty()) {
            const int cell = pending.back();
            pending.pop_back();
            faces.clear();
            grid_.cellFaces(cell, faces);
            for (const int face : faces)
                if (grid_.isFaceOpen(face))
                    reach(grid_.neighbourAcrossFace(face, cell));
        }
        return reached;
    }

    /// The top region is no object, and its members' materials are not the wall's.
    static double absorptanceOf(const FaceRegion& wall)
    {
        const Material* material = wall.attribute<Material>();
        if (!material && wall.parent && wall.parent->parent)
            material = wall.parent->GetMaterial();
        return material ? 1 - material->solarReflectance : 1;
    }

    void addDiffuseSolar()
    {
        const BitSet reached = airBehindWindows();
        BitSet done(grid_.faceCount());
        for (const FaceRegion* wall : scene_.regions.frictionFaceRegions) {
            const double flux = settings_.diffuseIntensity * absorptanceOf(*wall);
            for (int i = 0; i < wall->size() && flux > 0; ++i) {
                const int face = wall->faces[i], cell = wall->cells[i];
                if (!reached[cell] || done[face])
                    continue;
                done.set(face);
                load.diffuseFlux[cell] = static_cast<float>(flux);
                const double share = wall->HasFaceNormals()
                                         ? wall->scaleB * std::abs(wall->faceNormals[i][grid_.faceDirection(face)])
                                         : 1;
                const double power = flux * share * grid_.faceArea(face);
                if (const int behind = grid_.neighbourAcrossFace(face, cell);
                    scene_.isInModel(behind) && grid_.isSolidCell(behind))
                    dissipate(behind, power);
                else if (settings_.allowSkyRadiation)
                    load.boundaryDissipation[face] += static_cast<float>(power);
                else
                    dissipate(cell, power);
            }
        }
    }

    static constexpr int wallsOnly = 1; ///< of the back traces' targets

    const SolarRadiationSettings& settings_;
    RadiationProgress& progress_;
    SolarScene scene_;
    const ComputationalGrid& grid_ = scene_.grid;
    const bool adjustsAreas_;

    // By cell: the intensities with which the rays enter and leave it, W/m². They are sums first, and then means.
    std::vector<double> in_ = std::vector<double>(grid_.cellCount()), out_ = in_;
    std::vector<int> rayCount_ = std::vector<int>(grid_.cellCount());
    std::map<int, double> crossingPower_; ///< W that meet each face that lets light through
    double admittedPower_ = 0;            ///< W that the windows let in where the sun reaches them

    std::map<std::pair<int, int>, const Glazing*> windowOf_; ///< by cell and axis
    BitSet windowCells_;                                     ///< the cells of `windowOf_`
    BitSet visited_;
    /// Their own traces found no sun, so a ray that only clips the cell before them does not light them: else a beam
    /// would light each whole face of every cell that it clips, and walls would take more than the windows let in.
    BitSet darkFaces_ = BitSet(grid_.faceCount());
};

} // namespace

Vector sunDirection(const SolarRadiationSettings& settings)
{
    const Vector direction{settings.direction[0], settings.direction[1], settings.direction[2]};
    if (!(vectorLength(direction) >= grazing))
        throw std::runtime_error("Length of solar direction vector below threshold!\n");
    return normalized(direction);
}

SolarLoad solveSolarRadiation(const SolutionMatrix& matrix, const SolarRadiationSettings& settings,
                              RadiationProgress& progress)
{
    SolarTracer tracer(matrix, settings, progress);
    tracer.run();
    return std::move(tracer.load);
}

} // namespace Ventrix
