// The walls of the k-epsilon models: friction, heat transfer, and the turbulence of the cells beside them.

#include "Ventrix/HybridCells/HybridCellCntrl.h"
#include "Ventrix/ModelContext.h"
#include "Ventrix/MovingGeometry/MovingGeometryCntrl.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Turbulence/KETurbulence.h"
#include "Ventrix/Turbulence/WallFluid.h"
#include "Ventrix/Variables/VariableCntrl.h"

#include <cmath>

namespace Ventrix {
namespace {

/// C_mu^0.75 / kappa of the standard model; the variants keep it.
constexpr float wallDissipationConstant = 0.37770113f;
constexpr float leastReynolds = 1e-20f;
/// Shown for a fully rough wall, which has no viscous length.
constexpr float fullyRoughYPlus = 100;

/// Epsilon (m²/s³) in equilibrium with k at a distance from the wall.
float equilibriumDissipation(float k, float distance)
{
    return wallDissipationConstant * k * std::sqrt(k) / distance;
}

float roughnessOf(const Friction& surface)
{
    return std::max(surface.roughnessLength, 0.0f);
}

bool isFullyRough(const Friction& surface)
{
    return roughnessOf(surface) > 0 && surface.roughnessType == Friction::RoughnessType::FullyRough;
}

} // namespace

void KETurbulence::prepareWallData()
{
    for (FaceRegion* wall : model().GetRegionCntrl().frictionFaceRegions)
        wall->AllocateWallArrays();
}

KETurbulence::WallOutputs KETurbulence::wallOutputs()
{
    Variable* friction =
        model().settings().useGenericScalar ? model().GetVariableCntrl().findVariable("FrictionFactor") : nullptr;
    return {storeYPlus() ? yPlus.floatValues() : std::span<float>(),
            friction ? friction->floatValues() : std::span<float>()};
}

void KETurbulence::WallOutputs::show(int cell, float yPlusValue, float friction) const
{
    if (!yPlus.empty())
        yPlus[cell] = yPlusValue;
    if (!frictionFactor.empty())
        frictionFactor[cell] = friction;
}

std::span<const float> KETurbulence::updateWallReynoldsNumbers(FaceRegion& wall, WallFluid& fluid, float offset)
{
    const auto& [u, v, w] = model().GetVariableCntrl().cellVelocity;
    wall.ComputeTangentialSpeeds({u.values, v.values, w.values}, motionOfWall(model(), wall));

    const float* const density = matrix().densities().data();
    wallReynolds_.assign(wall.size(), leastReynolds);
    const ComputationalGrid& grid = *wall.grid;
    const int* const cells = wall.cells.data();
    const float* const distances = wall.wallDistances.data();
    float *const speeds = wall.wallTangentialSpeeds.data(), *const reynolds = wallReynolds_.data();
    // Each face: the numbers written, its cell, the speed read and written, the density, the cell's material, the
    // distance and the number read and written.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, wall.faces.size(), 1,
                         sizeof(int) + 7 * sizeof(float) + sizeof(Material*));
    for (int i = 0; i < wall.size(); ++i) {
        const int cell = cells[i];
        speeds[i] *= density[cell];
        if (!grid.isFlowCell(cell))
            continue;
        fluid.moveTo(cell);
        reynolds[i] += speeds[i] * (distances[i] + offset) / fluid.viscosity;
    }
    return wallReynolds_;
}

/// The square root of each face's friction coefficient by the logarithmic law, from `wallReynolds_`.
std::span<const float> KETurbulence::solveWallFriction(std::span<const float> distances, float offset,
                                                       const Friction& surface)
{
    const float roughness = roughnessOf(surface);
    frictionRoots_.resize(std::ssize(distances));
    // The distances or the Reynolds numbers to the first roots; where the wall is rough but not fully, the numbers
    // copied and then, with the distances, scaled in place.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, distances.size(),
                         roughness > 0 && !isFullyRough(surface) ? 6 : 2);
    if (isFullyRough(surface)) {
        // A face's wall lies a roughness height below its distance; a hybrid cell's at its distance.
        for (int i = 0; i < std::ssize(distances); ++i)
            frictionRoots_[i] = std::sqrt(logLaw.fullyRoughFriction(distances[i] + offset, roughness));
        return frictionRoots_;
    }

    const float largestStart = roughness > 0 ? 0.1f : 0.003f;
    for (int i = 0; i < std::ssize(distances); ++i)
        frictionRoots_[i] = std::sqrt(std::min(1 / std::sqrt(wallReynolds_[i]), largestStart));
    if (roughness > 0) {
        roughReynolds_ = wallReynolds_;
        for (int i = 0; i < std::ssize(distances); ++i)
            roughReynolds_[i] /=
                roughnessDivisor(wallReynolds_[i] * roughness / (distances[i] + offset), surface.roughnessConstant);
    }
    logLaw.solve(roughness > 0 ? roughReynolds_ : wallReynolds_, frictionRoots_);
    return frictionRoots_;
}

void KETurbulence::calculateWall(FaceRegion& wall, WallFluid& fluid, const WallOutputs& outputs)
{
    const Friction& surface = *wall.attribute<Friction>(Friction::listType);
    const float roughness = roughnessOf(surface);
    const bool fullyRough = isFullyRough(surface);
    const auto choice = settings.allowObjectWallFunction ? surface.wallFunctionType : settings.wallFunction;
    const bool hasSublayer = roughness > 0 ? !fullyRough : choice == Friction::WallFunction::Standard;

    const std::span<const float> reynolds = updateWallReynoldsNumbers(wall, fluid, roughness);
    const std::span<const float> roots = solveWallFriction(wall.wallDistances, roughness, surface);
    const float *const density = matrix().densities().data(), *const volumes = wall.grid->cellVolumes().data();
    const float energyPerStress = 1 / std::sqrt(constants.cMu), frictionAtSwitch = logLaw.frictionAtSwitch();
    const float yPlusSwitch = logLaw.yPlusSwitch;

    // Through plain pointers, which the calls in the loop do not make the compiler read again
    const ComputationalGrid& grid = *wall.grid;
    const int* const cells = wall.cells.data();
    const float *const speeds = wall.wallTangentialSpeeds.data(), *const distances = wall.wallDistances.data();
    float *const frictions = wall.wallFriction.data(), *const dissipations = wall.wallDissipation.data();
    float *const generations = wall.wallGeneration.data(), *const heatCoefficients = wall.wallHeatCoefficients.data();
    // Each face: its cell and the cell's material; the roots, Reynolds numbers, speeds, densities, distances and
    // volumes to the friction, dissipation, generation and heat coefficient; and the outputs that are shown.
    MemoryTraffic::count(MemoryTraffic::Pass::assembly, wall.faces.size(), 1,
                         sizeof(int) + sizeof(Material*) +
                             (10 + (outputs.yPlus.empty() ? 0 : 1) + (outputs.frictionFactor.empty() ? 0 : 1)) *
                                 sizeof(float));
    for (int i = 0; i < wall.size(); ++i) {
        const int cell = cells[i];
        if (!grid.isFlowCell(cell))
            continue;
        fluid.moveTo(cell);
        const float yPlusValue = fullyRough ? fullyRoughYPlus : roots[i] * reynolds[i];
        const bool inSublayer = yPlusValue < yPlusSwitch;
        float friction = roots[i] * roots[i];
        if (inSublayer && hasSublayer) {
            frictions[i] = 1 / reynolds[i];
            dissipations[i] = generations[i] = 0;
            heatCoefficients[i] = fluid.laminarHeatCoefficient(reynolds[i]);
        } else {
            frictions[i] = friction;
            if (inSublayer)
                friction = frictionAtSwitch;
            const float speed = speeds[i] / density[cell], stress = friction * speed * speed;
            const float distance = distances[i] + roughness, mass = density[cell] * volumes[cell];
            dissipations[i] = mass * equilibriumDissipation(stress * energyPerStress, distance);
            generations[i] = mass * stress * speed / (2 * distance);
            heatCoefficients[i] = fluid.turbulentHeatCoefficient(friction, reynolds[i]);
        }
        outputs.show(cell, yPlusValue, friction);
    }
}

void KETurbulence::calculateHybridWall(HybridCellRegion& wall, const Friction& surface, WallFluid& fluid,
                                       const WallOutputs& outputs)
{
    const auto& [u, v, w] = model().GetVariableCntrl().cellVelocity;
    const std::span<const float> density = matrix().densities();
    wall.AllocateWallArrays();
    wall.ComputeTangentialSpeeds({u.values, v.values, w.values});
    wallReynolds_.assign(wall.cells.size(), leastReynolds);
    for (std::size_t i = 0; i < wall.cells.size(); ++i) {
        wall.wallTangentialSpeeds[i] *= density[wall.airCell(i)];
        if (wall.grid->isSolidCell(wall.airCell(i)))
            continue;
        fluid.moveTo(wall.airCell(i));
        wallReynolds_[i] += wall.wallTangentialSpeeds[i] * wall.wallDistances[i] / fluid.viscosity;
    }
    const std::span<const float> roots = solveWallFriction(wall.wallDistances, 0, surface);
    for (std::size_t i = 0; i < wall.cells.size(); ++i) {
        const int cell = wall.airCell(i);
        if (wall.grid->isSolidCell(cell))
            continue;
        fluid.moveTo(cell);
        const float reynolds = wallReynolds_[i], friction = roots[i] * roots[i];
        const float yPlusValue = isFullyRough(surface) ? fullyRoughYPlus : roots[i] * reynolds;
        outputs.show(wall.cells[i], yPlusValue, friction);
        if (yPlusValue < logLaw.yPlusSwitch) {
            wall.wallFriction[i] = 1 / reynolds;
            wall.wallHeatCoefficients[i] = fluid.laminarHeatCoefficient(reynolds);
            continue;
        }
        const float speed = wall.wallTangentialSpeeds[i] / density[cell], stress = friction * speed * speed;
        const float massPerLength = density[cell] * wall.wallArea(i);
        wall.wallFriction[i] = friction;
        wall.wallDissipation[i] = 2 * massPerLength * equilibriumDissipation(stress / std::sqrt(constants.cMu), 1);
        wall.wallGeneration[i] = massPerLength * stress * speed;
        wall.wallHeatCoefficients[i] = fluid.turbulentHeatCoefficient(friction, reynolds);
    }
}

void KETurbulence::calculateWallFunctions()
{
    WallFluid fluid(matrix(), turbulentPrandtlNumber());
    const WallOutputs outputs = wallOutputs();
    for (FaceRegion* wall : model().GetRegionCntrl().frictionFaceRegions)
        calculateWall(*wall, fluid, outputs);
    const HybridCellCntrl* hybrid = model().GetHybridCellCntrl();
    if (!hybrid)
        return;
    const Friction smooth;
    for (HybridCellRegion* wall : model().GetRegionCntrl().hybridCellRegions)
        if (wall->has(Friction::listType))
            calculateHybridWall(*wall, smooth, fluid, {});
    for (const auto& wall : hybrid->ownCellRegions)
        calculateHybridWall(*wall, wall->has(Friction::listType) ? *wall->attribute<Friction>() : smooth, fluid,
                            outputs);
}

// ---- The cells beside the walls

void KETurbulence::replaceAtWalls(std::span<float> field, std::vector<float> FaceRegion::*values,
                                  std::vector<float> HybridCellRegion::*hybridValues) const
{
    const auto& walls = model().GetRegionCntrl().frictionFaceRegions;
    float* const out = field.data();
    for (const FaceRegion* wall : walls)
        for (const int cell : wall->cells)
            out[cell] = 0;
    for (const FaceRegion* wall : walls) {
        const int* const cells = wall->cells.data();
        const float* const value = (wall->*values).data();
        const int count = wall->size();
        // Each face: its cell twice, the cell's entry cleared and then read and written, the face's value (and the
        // flags of the faces that the wall owns).
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, wall->cells.size(), 1, 2 * sizeof(int) + 4 * sizeof(float));
        MemoryTraffic::countFlags(MemoryTraffic::Pass::assembly, wall->firstOwnerFlags.size());
        if (wall->firstOwnerFlags.empty()) {
            for (int i = 0; i < count; ++i)
                out[cells[i]] += value[i];
        } else {
            for (int i = 0; i < count; ++i)
                if (wall->firstOwnerFlags[i])
                    out[cells[i]] += value[i];
        }
    }
    for (const HybridCellRegion* wall : model().GetRegionCntrl().hybridCellRegions)
        for (std::size_t i = 0; i < (wall->*hybridValues).size(); ++i)
            if (wall->grid->isFlowCell(wall->cells[i]))
                field[wall->cells[i]] = (wall->*hybridValues)[i];
}

/// A cell with several walls takes the mean of their values.
void KETurbulence::fixWallDissipation() const
{
    const auto& walls = model().GetRegionCntrl().frictionFaceRegions;
    const std::span<const float> k = kineticEnergy().floatValues();
    // Each face: its cell twice, sp and su cleared, k, the distance, x, and sp and su read and written (and the flags
    // of the faces that the wall owns).
    for (const FaceRegion* wall : walls) {
        MemoryTraffic::count(MemoryTraffic::Pass::assembly, wall->cells.size(), 1, 2 * sizeof(int) + 9 * sizeof(float));
        MemoryTraffic::countFlags(MemoryTraffic::Pass::assembly, wall->firstOwnerFlags.size());
    }
    matrix().VisitEquation([&](auto equation) {
        for (const FaceRegion* wall : walls)
            equation.setSourcesOnCells(wall->cells, 0, 0);
        for (const FaceRegion* wall : walls)
            for (int i = 0; i < wall->size(); ++i)
                if (const int cell = wall->cells[i]; wall->ownsFace(i))
                    equation.addFixedValue(cell, fixedCoefficient,
                                           equilibriumDissipation(k[cell], wall->wallDistances[i]));
        for (const HybridCellRegion* wall : model().GetRegionCntrl().hybridCellRegions)
            for (std::size_t i = 0; i < wall->wallDistances.size(); ++i)
                if (const int cell = wall->cells[i]; wall->grid->isFlowCell(cell) && wall->wallDistances[i] > 0) {
                    equation.setSources(cell, 0, 0);
                    equation.addFixedValue(cell, fixedCoefficient,
                                           equilibriumDissipation(k[cell], wall->wallDistances[i]));
                }
    });
}

} // namespace Ventrix
