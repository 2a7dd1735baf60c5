#include "Ventrix/Turbulence/LowReKETurbulence.h"

#include "Ventrix/ModelContext.h"
#include "Ventrix/Regions/RegionCntrl.h"
#include "Ventrix/Turbulence/WallFluid.h"

#include <cmath>

namespace Ventrix {

Damping lowReynoldsDamping(int type, float turbulenceReynolds, float wallReynolds)
{
    // The functions divide by Re_t and by f_mu, which both vanish at the wall.
    constexpr float leastReynolds = 1e-20f, leastFMu = 1e-4f;
    const float reT = std::max(turbulenceReynolds, leastReynolds);
    const auto rise = [](float x) { return -std::expm1(-x); }; // 1 - exp(-x)
    if (type == 0) {
        const float fMu = std::pow(rise(0.0165f * wallReynolds), 2.0f) * (1 + 20.5f / reT);
        const float ratio = 0.05f / std::max(fMu, leastFMu);
        return {fMu, 1 + ratio * ratio * ratio, std::max(0.01f, rise(reT * reT))};
    }
    const float power = reT * std::sqrt(std::sqrt(reT)); // Re_t^1.25
    if (type == 1) {
        const float fMu = std::min(1.0f, (1 + 4 / power) * std::tanh(0.008f * wallReynolds));
        return {fMu, 1, fMu};
    }
    return {std::pow(rise(0.0215f * wallReynolds), 2.0f) * (1 + 31.66f / power), 1,
            (1 - 0.01f * std::exp(-reT * reT)) * rise(0.0631f * wallReynolds)};
}

LowReKETurbulence::LowReKETurbulence() : KETurbulence("Low_Re_KE", {})
{
    wallLaw_.law = WallLawTable::Law::Spalding;
    wallLaw_.build();
}

auto LowReKETurbulence::dampingOfCells()
{
    return [type = settings.dampingFunction.value_or(0), laminar = laminarViscosities(),
            distance = model().GetWallDistances()](const Fields& f, int cell) {
        const float k = f.k[cell], nu = laminar[cell] / f.density[cell];
        const float y = distance.empty() ? 0 : distance[cell];
        return lowReynoldsDamping(type, k / f.epsilon[cell] * k / nu, std::sqrt(k) * y / nu);
    };
}

void LowReKETurbulence::updateTurbulentViscosity(bool)
{
    setTurbulentViscosity([cMu = constants.cMu, dampingAt = dampingOfCells()](const Fields& f, int cell) {
        return dampingAt(f, cell).fMu * cMu * f.density[cell] * f.k[cell] * f.k[cell] / (f.epsilon[cell] + tiny);
    });
}

// On either grid. The structured grid once kept the standard sources, whose wall cells take their generation and
// dissipation from wall functions that this model does not work out: k there was neither made nor destroyed, and a
// heated room came 4.8 % of its rise off the same room on the multi-level grid (17.8 % without gravity).
void LowReKETurbulence::addKineticEnergySources()
{
    addKineticEnergyTerms(Walls::Resolved);

    // k diffuses into the walls, where it vanishes.
    const std::span<const float> laminar = laminarViscosities(), turbulent = turbulentViscosity.values;
    const float atWall = kineticEnergy().minimumBound;
    matrix().VisitEquation([&](auto equation) {
        for (const FaceRegion* wall : model().GetRegionCntrl().frictionFaceRegions)
            for (int i = 0; i < wall->size(); ++i)
                if (const int cell = wall->cells[i]; wall->ownsFace(i) && wall->grid->isFlowCell(cell)) {
                    const float area = wall->grid->faceAreaSeenFrom(wall->faces[i], cell);
                    equation.addFixedValue(cell, (laminar[cell] + turbulent[cell]) * area / wall->wallDistances[i],
                                           atWall);
                }
    });
}

void LowReKETurbulence::addDissipationSources()
{
    addDissipationTerms(Walls::Resolved,
                        [c = constants, c3 = settings.c3, dampingAt = dampingOfCells()](const Fields& f, int cell) {
                            const Damping damping = dampingAt(f, cell);
                            const float rate = f.epsilon[cell] / f.k[cell];
                            // Over a vanishing k, the viscosity's floor would generate enough epsilon to keep k from
                            // ever recovering.
                            const float shear = f.viscosity[cell] > leastViscosity ? f.shear[cell] : 0;
                            return DissipationSource{c.c1 * (damping.f1 * shear + c3 * f.unstableBuoyancy(cell)) * rate,
                                                     damping.f2 * c.c2 * f.sink[cell] * rate};
                        });
}

void LowReKETurbulence::calculateWallFunctions()
{
    constexpr double largestFriction = 1e20;
    WallFluid fluid(matrix(), turbulentPrandtlNumber());
    const WallOutputs outputs = wallOutputs();
    for (FaceRegion* wall : model().GetRegionCntrl().frictionFaceRegions) {
        const std::span<const float> reynolds = updateWallReynoldsNumbers(*wall, fluid, 0);
        for (int i = 0; i < wall->size(); ++i) {
            const int cell = wall->cells[i];
            if (!wall->ownsFace(i) || !wall->grid->isFlowCell(cell))
                continue;
            fluid.moveTo(cell);
            const double yPlusValue = wallLaw_.interpolatedYPlus(reynolds[i]), root = yPlusValue / reynolds[i];
            const auto friction = static_cast<float>(std::min(root * root, largestFriction));
            wall->wallFriction[i] = friction;
            wall->wallHeatCoefficients[i] = fluid.turbulentHeatCoefficient(friction, reynolds[i]);
            outputs.show(cell, static_cast<float>(yPlusValue), friction);
        }
    }
}

} // namespace Ventrix
