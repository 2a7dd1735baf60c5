// The walls of the k-epsilon models: friction, heat transfer, and the turbulence of the cells beside them.

#include "Ventrix/ModelContext.h"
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
    wall.ComputeTangentialSpeeds({u.values, v.values, w.values});

    const std::span<const float> density = matrix().densities();
    wallReynolds_.assign(wall.size(), leastReynolds);
    for (int i = 0; i < wall.size(); ++i) {
        const int cell = wall.cells[i];
        wall.wallTangentialSpeeds[i] *= density[cell];
        if (!wall.grid->isFlowCell(cell))
            continue;
        fluid.moveTo(cell);
        wallReynolds_[i] += wall.wallTangentialSpeeds[i] * (wall.wallDistances[i] + offset) / fluid.viscosity;
    }
    return wallReynolds_;
}

/// The square root of each face's friction coefficient by the logarithmic law, from `wallReynolds_`.
std::span<const float> KETurbulence::solveWallFriction(const FaceRegion& wall, const Friction& surface)
{
    const float roughness = roughnessOf(surface);
    frictionRoots_.resize(wall.size());
    if (isFullyRough(surface)) {
        for (int i = 0; i < wall.size(); ++i)
            frictionRoots_[i] = std::sqrt(logLaw.fullyRoughFriction(wall.wallDistances[i] + roughness, roughness));
        return frictionRoots_;
    }

    const float largestStart = roughness > 0 ? 0.1f : 0.003f;
    for (int i = 0; i < wall.size(); ++i)
        frictionRoots_[i] = std::sqrt(std::min(1 / std::sqrt(wallReynolds_[i]), largestStart));
    if (roughness > 0) {
        roughReynolds_ = wallReynolds_;
        for (int i = 0; i < wall.size(); ++i)
            roughReynolds_[i] /= roughnessDivisor(wallReynolds_[i] * roughness / (wall.wallDistances[i] + roughness),
                                                  surface.roughnessConstant);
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
    const std::span<const float> roots = solveWallFriction(wall, surface);
    const std::span<const float> density = matrix().densities(), volumes = wall.grid->cellVolumes();
    const float energyPerStress = 1 / std::sqrt(constants.cMu), frictionAtSwitch = logLaw.frictionAtSwitch();

    for (int i = 0; i < wall.size(); ++i) {
        const int cell = wall.cells[i];
        if (!wall.grid->isFlowCell(cell))
            continue;
        fluid.moveTo(cell);
        const float yPlusValue = fullyRough ? fullyRoughYPlus : roots[i] * reynolds[i];
        const bool inSublayer = yPlusValue < logLaw.yPlusSwitch;
        float friction = roots[i] * roots[i];
        if (inSublayer && hasSublayer) {
            wall.wallFriction[i] = 1 / reynolds[i];
            wall.wallDissipation[i] = wall.wallGeneration[i] = 0;
            wall.wallHeatCoefficients[i] = fluid.laminarHeatCoefficient(reynolds[i]);
        } else {
            wall.wallFriction[i] = friction;
            if (inSublayer)
                friction = frictionAtSwitch;
            const float speed = wall.wallTangentialSpeeds[i] / density[cell], stress = friction * speed * speed;
            const float distance = wall.wallDistances[i] + roughness, mass = density[cell] * volumes[cell];
            wall.wallDissipation[i] = mass * equilibriumDissipation(stress * energyPerStress, distance);
            wall.wallGeneration[i] = mass * stress * speed / (2 * distance);
            wall.wallHeatCoefficients[i] = fluid.turbulentHeatCoefficient(friction, reynolds[i]);
        }
        outputs.show(cell, yPlusValue, friction);
    }
}

void KETurbulence::calculateWallFunctions()
{
    WallFluid fluid(matrix(), turbulentPrandtlNumber());
    const WallOutputs outputs = wallOutputs();
    for (FaceRegion* wall : model().GetRegionCntrl().frictionFaceRegions)
        calculateWall(*wall, fluid, outputs);
}

// ---- The cells beside the walls

void KETurbulence::replaceAtWalls(std::span<float> field, std::vector<float> FaceRegion::*values) const
{
    const auto& walls = model().GetRegionCntrl().frictionFaceRegions;
    for (const FaceRegion* wall : walls)
        for (const int cell : wall->cells)
            field[cell] = 0;
    for (const FaceRegion* wall : walls)
        for (int i = 0; i < wall->size(); ++i)
            if (wall->ownsFace(i))
                field[wall->cells[i]] += (wall->*values)[i];
}

/// A cell with several walls takes the mean of their values.
void KETurbulence::fixWallDissipation() const
{
    const auto& walls = model().GetRegionCntrl().frictionFaceRegions;
    const std::span<const float> k = kineticEnergy().floatValues();
    matrix().VisitEquation([&](auto equation) {
        for (const FaceRegion* wall : walls)
            equation.setSourcesOnCells(wall->cells, 0, 0);
        for (const FaceRegion* wall : walls)
            for (int i = 0; i < wall->size(); ++i)
                if (const int cell = wall->cells[i]; wall->ownsFace(i))
                    equation.addFixedValue(cell, fixedCoefficient,
                                           equilibriumDissipation(k[cell], wall->wallDistances[i]));
    });
}

} // namespace Ventrix
