#include "Ventrix/Turbulence/RealizableKETurbulence.h"

#include <cmath>

namespace Ventrix {
namespace {

/// A_s U*, 1/s, with A_s = sqrt(6) cos(acos(sqrt(6) W) / 3), W = S_ij S_jk S_ki / |S|³ and U*² = |S|² + |Omega|².
float deformationRate(const VelocityGradients& gradients, int cell)
{
    float diagonal[3], shear[3]; // shear[i] is S_jk of the two other axes
    float strainSquared = 0, rotationSquared = 0;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const float rotation = 0.5f * (gradients[j][k][cell] - gradients[k][j][cell]);
        diagonal[i] = gradients[i][i][cell];
        shear[i] = 0.5f * (gradients[j][k][cell] + gradients[k][j][cell]);
        strainSquared += diagonal[i] * diagonal[i] + 2 * shear[i] * shear[i];
        rotationSquared += 2 * rotation * rotation;
    }
    float trace = 6 * shear[0] * shear[1] * shear[2]; // of S³
    for (int i = 0; i < 3; ++i)
        trace += diagonal[i] * diagonal[i] * diagonal[i] +
                 3 * shear[i] * shear[i] * (diagonal[(i + 1) % 3] + diagonal[(i + 2) % 3]);

    const float rootSix = std::sqrt(6.0f), strainCubed = strainSquared * std::sqrt(strainSquared);
    const float w = strainCubed > 0 ? trace / strainCubed : 0;
    return rootSix * std::cos(std::acos(std::clamp(rootSix * w, -1.0f, 1.0f)) / 3) *
           std::sqrt(strainSquared + rotationSquared);
}

} // namespace

void RealizableKETurbulence::updateTurbulentViscosity(bool)
{
    constexpr float a0 = 4.04f;
    matrix().GetCellVelocityGradients(gradients_);
    setTurbulentViscosity([this](const Fields& f, int cell) {
        const float k = f.k[cell];
        return f.density[cell] * k * k / (a0 * f.epsilon[cell] + deformationRate(gradients_, cell) * k);
    });
    // A halo cell lacks the neighbours for its gradients.
    matrix().ExchangeHaloValues(std::span(turbulentViscosity.values));
}

void RealizableKETurbulence::addDissipationSources()
{
    constexpr float leastC1 = 0.43f, c2 = 1.9f;
    const float buoyancyWeight = settings.c3 * constants.c1;
    addDissipationTerms(Walls::ByWallFunctions, [=, laminar = laminarViscosities()](const Fields& f, int cell) {
        const float k = f.k[cell], epsilon = f.epsilon[cell], density = f.density[cell], volume = f.volume[cell];
        const float strain = f.viscosity[cell] > 0 ? std::sqrt(f.shear[cell] / (volume * f.viscosity[cell])) : 0;
        const float c1 = std::max(leastC1, strain * k / (strain * k + 5 * epsilon)); // eta / (eta + 5)
        return DissipationSource{(c1 * strain * volume * density + buoyancyWeight * f.unstableBuoyancy(cell) / k) *
                                     epsilon,
                                 c2 * f.sink[cell] * epsilon / (k + std::sqrt(laminar[cell] / density * epsilon))};
    });
}

} // namespace Ventrix
