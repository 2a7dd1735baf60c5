#pragma once

#include "Ventrix/Turbulence/RNGKETurbulence.h"

namespace Ventrix {

/// The realizable k-epsilon model: C_mu falls with strain and rotation, and epsilon has an equation of its own.
/// Its Prandtl numbers are those of the renormalisation-group model, not the published 1.0 and 1.2.
class RealizableKETurbulence final : public KETurbulence {
public:
    RealizableKETurbulence() : KETurbulence("Realizable_KE", RNGKETurbulence::rngConstants) {}

    /// Collective.
    void updateTurbulentViscosity(bool initial) override;

private:
    void addDissipationSources() override;

    VelocityGradients gradients_;
};

} // namespace Ventrix
