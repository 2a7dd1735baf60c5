#include "Ventrix/Turbulence/RNGKETurbulence.h"

#include <cmath>

namespace Ventrix {

void RNGKETurbulence::addDissipationSources()
{
    constexpr float eta0 = 4.38f, beta = 0.012f;
    constexpr float largestEta = 1e6f; // its fourth power must stay a number
    addDissipationTerms(Walls::ByWallFunctions, [=, c = constants, c3 = settings.c3](const Fields& f, int cell) {
        const float rate = f.epsilon[cell] / f.k[cell];
        const float strain = std::sqrt(f.shear[cell] / (std::max(f.viscosity[cell], leastViscosity) * f.volume[cell]));
        const float eta = std::min(strain / rate, largestEta), cube = eta * eta * eta;
        const float c2 = c.c2 + c.cMu * cube * (1 - eta / eta0) / (1 + beta * cube);
        return DissipationSource{c.c1 * (f.shear[cell] + c3 * f.unstableBuoyancy(cell)) * rate,
                                 c2 * f.sink[cell] * rate};
    });
}

} // namespace Ventrix
