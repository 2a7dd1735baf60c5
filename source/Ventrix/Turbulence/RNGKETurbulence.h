#pragma once

#include "Ventrix/Turbulence/KETurbulence.h"

namespace Ventrix {

/// The renormalisation-group k-epsilon model: rapid strain lowers the destruction of epsilon.
class RNGKETurbulence final : public KETurbulence {
public:
    static constexpr KEConstants rngConstants{
        .cMu = 0.0845f, .c1 = 1.42f, .c2 = 1.68f, .sigmaK = 0.7194f, .sigmaEpsilon = 0.7194f};

    RNGKETurbulence() : KETurbulence("RNG_KE", rngConstants) {}

private:
    void addDissipationSources() override;
};

} // namespace Ventrix
